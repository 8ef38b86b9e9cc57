/*
 * Builds the directories, environment variables and repositories a test needs, and takes them down
 * again in destructors. The larger helpers are made of TempDir and ScopedEnv members, so member
 * order matters: a directory must be declared before a variable that names it. The environment
 * belongs to the whole process, so overlapping ScopedEnv objects for one name must end in reverse
 * order for the first value to come back.
 */
#pragma once
// Test scaffolding for the workspace modules: throw-away directories, a
// private configuration home, and real Git repositories.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/os/git/run.hpp"

namespace jeq_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's in this buffer, so path_ is taken from tmpl
    // afterwards.
    std::string tmpl = (fs::temp_directory_path() / "jeq-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken away the owner's rights, which remove_all needs to empty the
    // directory. Errors go to ec because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Sets (or with nullopt unsets) one environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change below, since setenv may invalidate what getenv returned.
    if (const char* old = getenv(name_.c_str())) old_ = old;
    if (value) setenv(name_.c_str(), value->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Nothing here means the variable was unset, so the destructor unsets it instead of leaving it
  // empty.
  std::optional<std::string> old_;
};

// A configuration home of its own: XDG_CONFIG_HOME points into a temp dir.
struct ConfigHome {
  TempDir dir;
  ScopedEnv xdg{"XDG_CONFIG_HOME", dir.path().string()};
  ScopedEnv home{"HOME", dir.path().string()};
  fs::path jeq() const { return dir.path() / "jeq"; }
};

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that is missing reads as an empty string.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sets a file's modification time to `seconds` after the epoch.
inline void set_mtime(const fs::path& path, long seconds) {
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  utimes(path.c_str(), times);
}

// A real Git repository with a fixed identity and no user configuration.
class Repo {
 public:
  // Both variables are set, and dir_ is made, before this body runs, so the first git command
  // already ignores the user's and the system's configuration.
  Repo() : global_("GIT_CONFIG_GLOBAL", "/dev/null"), system_("GIT_CONFIG_NOSYSTEM", "1") {
    git({"init", "-q", "-b", "main"});
  }
  const fs::path& root() const { return dir_.path(); }
  fs::path operator/(const fs::path& rel) const { return dir_.path() / rel; }
  void write(const fs::path& rel, std::string_view bytes) const { write_file(root() / rel, bytes); }
  std::string git(std::vector<std::string> args) const {
    std::vector<std::string> full{"-c", "user.name=t", "-c", "user.email=t@example.com", "-c",
                                  "commit.gpgsign=false"};
    full.insert(full.end(), args.begin(), args.end());
    auto ran = app_lib::git::run(root(), full);
    // A failure marks the test as failed but does not stop it; the output is returned either way.
    EXPECT_TRUE(ran.ok()) << "git failed: " << args.front();
    return ran.out;
  }
  void commit_all(const std::string& message = "c") const {
    git({"add", "-A"});
    git({"commit", "-q", "-m", message});
  }

 private:
  ScopedEnv global_;
  ScopedEnv system_;
  TempDir dir_;
};

}  // namespace jeq_test
