#include "bench_corpus/corpus.hpp"

#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

namespace bench_corpus {
namespace fs = std::filesystem;

namespace {

// About 20 lines of one of a few ordinary shapes.
std::string function(std::size_t p, std::size_t f, std::size_t n) {
  switch (n % 5) {
    case 0:
      return fmt::format(R"(/// Loads item {2} of module {1}.
pub fn load_{2}(path: &std::path::Path) -> Result<Vec<u8>, String> {{
    let bytes = std::fs::read(path).map_err(|e| e.to_string())?;
    if bytes.is_empty() {{
        return Err(format!("{{}} is empty", path.display()));
    }}
    Ok(bytes)
}}

)", p, f, n);
    case 1:
      return fmt::format(R"(pub fn run_{2}(args: &[String]) -> std::io::Result<std::process::ExitStatus> {{
    let tool = std::env::var("TOOL_{0}").unwrap_or_else(|_| "git".to_string());
    std::process::Command::new(tool)
        .arg("status")
        .args(args)
        .status()
}}

)", p, f, n);
    case 2:
      return fmt::format(R"(pub fn classify_{2}(kind: Kind{0}) -> u32 {{
    match kind {{
        Kind{0}::Small => 1,
        Kind{0}::Medium => {1} + 2,
        Kind{0}::Large => 3,
        _ => 0,
    }}
}}

)", p, f, n);
    case 3:
      return fmt::format(R"(#[allow(dead_code)]
struct Record{2} {{
    name: String,
    size: u64,
    owner: Option<String>,
}}

impl Record{2} {{
    fn describe(&self) -> String {{
        format!("{{{{\"name\": \"{{}}\", \"size\": {{}}}}}}", self.name, self.size)
    }}
}}

)", p, f, n);
    default:
      return fmt::format(R"(pub fn total_{2}(values: &[u64]) -> u64 {{
    let mut sum = 0u64;
    for v in values {{
        sum = sum.wrapping_add(*v * {1});
    }}
    sum
}}

)", p, f, n);
  }
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t count_lines(const std::string& text) { return std::size_t(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

Corpus generated(std::size_t lines) {
  std::string pattern = (fs::temp_directory_path() / "jeq-bench-scan-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  constexpr std::size_t packages = 20, lines_per_file = 400;
  const std::size_t files = std::max<std::size_t>(1, lines / lines_per_file);
  std::string members;
  for (std::size_t p = 0; p < packages; ++p) members += fmt::format("\"crates/p{}\", ", p);
  write(root / "Cargo.toml", fmt::format("[workspace]\nmembers = [{}]\n", members));
  for (std::size_t p = 0; p < packages; ++p) {
    const fs::path dir = root / fmt::format("crates/p{}", p);
    write(dir / "Cargo.toml",
          fmt::format("[package]\nname = \"p{}\"\nversion = \"0.1.0\"\n\n[dependencies]\nserde = \"1\"\n", p));
    std::string lib = fmt::format("pub enum Kind{} {{ Small, Medium, Large, Other }}\n\n", p);
    for (std::size_t f = p; f < files; f += packages) lib += fmt::format("pub mod m{};\n", f);
    write(dir / "src/lib.rs", lib);
    if (p % 4 == 0) write(dir / "src/main.rs", "fn main() {\n    std::process::exit(0);\n}\n");
  }
  for (std::size_t f = 0; f < files; ++f) {
    const std::size_t p = f % packages;
    std::string text = fmt::format("use crate::Kind{};\n\n", p);
    for (std::size_t n = 0; count_lines(text) < lines_per_file; ++n) text += function(p, f, f * 100 + n);
    write(root / fmt::format("crates/p{}/src/m{}.rs", p, f), text);
  }
  return {fmt::format("generated {}k lines", lines / 1000), root.string()};
}

Corpus one_file(std::size_t bytes) {
  std::string pattern = (fs::temp_directory_path() / "jeq-bench-file-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  write(root / "Cargo.toml", "[package]\nname = \"one\"\nversion = \"0.1.0\"\n");
  std::string text = "pub enum Kind0 { Small, Medium, Large, Other }\n\n";
  text.reserve(bytes + 4096);
  for (std::size_t m = 0; text.size() < bytes; ++m) {
    text += fmt::format("pub mod m{} {{\nuse crate::Kind0;\n\n", m);
    for (std::size_t n = 0; n < 20; ++n) text += function(0, m, m * 100 + n);
    text += "}\n\n";
  }
  write(root / "src/lib.rs", text);
  return {fmt::format("one file of {} MB", bytes >> 20), root.string()};
}

std::vector<Corpus> largest_local_crates(std::size_t count) {
  const fs::path registry = "/usr/share/cargo/registry";
  std::vector<std::pair<std::uintmax_t, fs::path>> sized;
  std::error_code ec;
  for (const auto& crate : fs::directory_iterator(registry, ec)) {
    if (!crate.is_directory()) continue;
    std::uintmax_t bytes = 0;
    for (auto it = fs::recursive_directory_iterator(crate.path(), ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->path().extension() == ".rs" && it->is_regular_file()) bytes += it->file_size();
    sized.emplace_back(bytes, crate.path());
  }
  std::sort(sized.begin(), sized.end(), std::greater<>());
  std::vector<Corpus> out;
  for (std::size_t i = 0; i < sized.size() && i < count; ++i)
    out.push_back({sized[i].second.filename().string(), sized[i].second.string()});
  return out;
}

namespace {

// kB of a /proc/self/status field.
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

}  // namespace

double added_peak_bytes(const std::function<bool()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kb("VmRSS:");
    const long peak = work() ? status_kb("VmHWM:") - before : 0;
    (void)!::write(fds[1], &peak, sizeof peak);
    _exit(0);
  }
  long peak = 0;
  (void)!::read(fds[0], &peak, sizeof peak);
  close(fds[0]);
  close(fds[1]);
  waitpid(child, nullptr, 0);
  return double(peak) * 1024;
}

double load_average() {
  double load = -1;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

}  // namespace bench_corpus
