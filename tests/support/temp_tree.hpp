#pragma once
// Test trees live in fresh temporary directories with no project file above
// them, and every test starts with the JEQ_ variables cleared.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/workspace.hpp"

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

// A temporary directory (jeq_test::TempDir) that also makes sure no project
// file lies above it, with paths as text.
class TempTree {
 public:
  TempTree() {
    for (auto dir = dir_.path(); dir != dir.parent_path(); dir = dir.parent_path())
      for (const char* name : {"jeq.json", ".jeq.json"})
        if (std::filesystem::exists(dir.parent_path() / name))
          ADD_FAILURE() << "a project file lies above the test tree: " << (dir.parent_path() / name);
  }

  std::string path(const std::string& relative = "") const {
    return relative.empty() ? dir_.path().string() : (dir_ / relative).string();
  }
  std::string write(const std::string& relative, const std::string& text) const {
    jeq_test::write_file(dir_ / relative, text);
    return path(relative);
  }
  std::string mkdir(const std::string& relative) const {
    std::filesystem::create_directories(dir_ / relative);
    return path(relative);
  }
  std::string read(const std::string& relative) const { return jeq_test::read_file(dir_ / relative); }

 private:
  jeq_test::TempDir dir_;
};

// Every test of the standard starts from a clean environment.
class CleanEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { clear_jeq_environment(); }
  void TearDown() override { clear_jeq_environment(); }
  static void set(const char* name, const char* value) { ::setenv(name, value, 1); }
};

}  // namespace jeq_score::testing
