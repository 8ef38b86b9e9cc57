#pragma once
// Test trees live in fresh temporary directories with no project file above
// them, and every test starts with the JEQ_ variables cleared.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace jeq_score::testing {

inline void clear_jeq_environment() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.starts_with("JEQ_")) names.push_back(entry.substr(0, entry.find('=')));
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
}

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "jeq-score-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (auto dir = root_; dir != dir.parent_path(); dir = dir.parent_path())
      for (const char* name : {"jeq.json", ".jeq.json"})
        if (std::filesystem::exists(dir.parent_path() / name))
          ADD_FAILURE() << "a project file lies above the test tree: " << (dir.parent_path() / name);
  }
  ~TempTree() { std::filesystem::remove_all(root_); }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string path(const std::string& relative = "") const {
    return relative.empty() ? root_.string() : (root_ / relative).string();
  }
  std::string write(const std::string& relative, const std::string& text) const {
    const auto file = root_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  std::string mkdir(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
    return path(relative);
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
};

// Every test of the standard starts from a clean environment.
class CleanEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { clear_jeq_environment(); }
  void TearDown() override { clear_jeq_environment(); }
  static void set(const char* name, const char* value) { ::setenv(name, value, 1); }
};

}  // namespace jeq_score::testing
