// Build step: packs the web build's output folder into the asset table — one
// brotli stream per distinct file, a perfect hash over the paths and the
// script hashes — as a C++ source that includes the packed blob by reference.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "asset_table.hpp"
#include "jeq_host/files.hpp"
#include "jeq_schema/siphash.hpp"

namespace fs = std::filesystem;
using app_context::Displacement;

namespace {

struct File {
  std::string path;
  std::string bytes;
  std::size_t block = 0;
};

std::string compress(const std::string& bytes) {
  // The largest files (the engine module) would take long at the top quality.
  const int quality = bytes.size() > (1u << 20) ? 9 : BROTLI_MAX_QUALITY;
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  std::string b64(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(len));
  b64.resize(static_cast<std::size_t>(n));
  return "'sha256-" + b64 + "'";
}

// Any seed sequence serves; a fixed one keeps builds reproducible.
std::uint64_t next_key(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

struct Perfect {
  std::uint64_t key = 0;
  std::vector<Displacement> pairs;
  std::vector<std::size_t> order;  // order[slot] = index into the files
};

std::optional<Perfect> try_key(const std::vector<File>& files, std::uint64_t key) {
  const std::size_t n = files.size();
  const std::size_t bucket_count = (n + 4) / 5;
  struct H {
    std::uint32_t g, f1, f2;
  };
  std::vector<H> hashes;
  for (const auto& f : files) {
    jeq_schema::SipHasher13 hasher(0, key, jeq_schema::SipHasher13::Width::Bits128);
    hasher.write(f.path);
    const auto h = hasher.finish128();
    hashes.push_back({static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
                      static_cast<std::uint32_t>(h.high)});
  }
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> by_size(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) by_size[b] = b;
  std::stable_sort(by_size.begin(), by_size.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });

  Perfect p{key, std::vector<Displacement>(bucket_count, {0, 0}), std::vector<std::size_t>(n, SIZE_MAX)};
  std::vector<std::uint64_t> tried(n, 0);
  std::uint64_t generation = 0;
  for (std::size_t b : by_size) {
    bool placed = buckets[b].empty();
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        ++generation;
        std::vector<std::size_t> slots;
        bool ok = true;
        for (std::size_t i : buckets[b]) {
          const std::uint32_t index = d2 + hashes[i].f1 * d1 + hashes[i].f2;
          const std::size_t s = index % n;
          if (p.order[s] != SIZE_MAX || tried[s] == generation) {
            ok = false;
            break;
          }
          tried[s] = generation;
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) p.order[slots[k]] = buckets[b][k];
        p.pairs[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return p;
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "gen_assets: %s\n", message.c_str());
  return 1;
}

// Every regular file below root, by path; the build must have an index.html.
std::expected<std::vector<File>, std::string> collect(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::unexpected(root.string() + ": not a directory");
  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto bytes = jeq_host::read_file(it->path().string(), jeq_host::Follow::links, SIZE_MAX);
    if (!bytes) return std::unexpected(it->path().string() + ": cannot be read");
    files.push_back({"/" + fs::relative(it->path(), root).generic_string(), std::move(*bytes)});
  }
  if (ec) return std::unexpected(root.string() + ": " + ec.message());
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
  if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.path == "/index.html"; }))
    return std::unexpected(root.string() + ": the web build has no index.html");
  return files;
}

struct Blob {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::size_t>> blocks;  // offset, length in the blob
};

// Compresses each distinct file once, 16-byte aligned, and sets every file's block.
std::expected<Blob, std::string> pack(std::vector<File>& files) {
  std::map<std::string, std::size_t> block_of;
  Blob blob;
  for (auto& f : files) {
    auto [it, fresh] = block_of.try_emplace(f.bytes, blob.blocks.size());
    if (fresh) {
      std::string packed = compress(f.bytes);
      if (packed.empty()) return std::unexpected(f.path + ": brotli failed");
      blob.bytes.append((16 - blob.bytes.size() % 16) % 16, '\0');
      blob.blocks.emplace_back(blob.bytes.size(), packed.size());
      blob.bytes += packed;
    }
    f.block = it->second;
  }
  return blob;
}

void write_table(std::ostream& cpp, const std::string& function, const std::string& blob_symbol,
                 const std::vector<File>& files, const Blob& blob, const Perfect& perfect) {
  cpp << "// Generated by gen_assets from the web build's output; do not edit.\n"
      << "#include \"app/context/asset_table.hpp\"\n\n"
      << "extern \"C\" const std::uint8_t " << blob_symbol << "[];\n\n"
      << "namespace app_context {\nnamespace {\n\n";
  cpp << "constexpr Displacement pairs[] = {\n";
  for (const auto& d : perfect.pairs) cpp << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
  cpp << "};\n\nconst AssetEntry entries[] = {\n";
  for (std::size_t index : perfect.order) {
    const File& f = files[index];
    cpp << "    {" << c_string(f.path) << ", " << f.path.size() << ", " << blob_symbol << " + "
        << blob.blocks[f.block].first << ", " << blob.blocks[f.block].second << "},\n";
  }
  cpp << "};\n\n";
  std::vector<std::string> hashes;
  for (const auto& f : files)
    if (ends_with(f.path, ".js")) hashes.push_back(script_hash(f.bytes));
  if (!hashes.empty()) {
    cpp << "const ScriptHash scripts[] = {\n";
    for (const auto& h : hashes) cpp << "    {0, " << c_string(h) << ", " << h.size() << "},\n";
    cpp << "};\n\n";
  }
  cpp << "const AssetTable table{pairs, " << perfect.pairs.size() << ", entries, " << files.size() << ", "
      << perfect.key << "ull, " << (hashes.empty() ? "nullptr" : "scripts") << ", " << hashes.size()
      << ", nullptr, 0, nullptr, 0, " << perfect.key << "ull};\n\n"
      << "}  // namespace\n\nconst AssetTable& " << function << "() { return table; }\n\n"
      << "}  // namespace app_context\n";
}

// The assembler reads the blob itself: far faster to build than an array.
void write_blob_reference(std::ostream& cpp, const std::string& blob_symbol, const fs::path& blob_file) {
  cpp << "asm(R\"(\n  .section .rodata\n  .global " << blob_symbol << "\n  .hidden " << blob_symbol << "\n"
      << "  .type " << blob_symbol << ", @object\n  .balign 16\n" << blob_symbol << ":\n"
      << "  .incbin \"" << fs::absolute(blob_file).generic_string() << "\"\n"
      << "  .byte 0\n  .size " << blob_symbol << ", . - " << blob_symbol << "\n  .previous\n)\");\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return fail("usage: gen_assets OUTPUT_DIR TABLE.cpp BLOB.bin [FUNCTION]");
  // Tests build tables of their own beside the embedded one.
  const std::string function = argc == 5 ? argv[4] : "embedded_assets";
  const std::string blob_symbol = "jeq_" + function + "_blob";

  auto files = collect(argv[1]);
  if (!files) return fail(files.error());
  auto blob = pack(*files);
  if (!blob) return fail(blob.error());

  std::uint64_t seed = 0x6a6571;
  std::optional<Perfect> perfect;
  for (int attempt = 0; attempt < 10000 && !perfect; ++attempt) perfect = try_key(*files, next_key(seed));
  if (!perfect) return fail("no perfect hash found");

  std::ofstream cpp(argv[2], std::ios::trunc);
  write_table(cpp, function, blob_symbol, *files, *blob, *perfect);
  std::ofstream bin(argv[3], std::ios::binary | std::ios::trunc);
  bin.write(blob->bytes.data(), static_cast<std::streamsize>(blob->bytes.size()));
  write_blob_reference(cpp, blob_symbol, argv[3]);
  if (!cpp || !bin) return fail("cannot write the generated files");
  return 0;
}
