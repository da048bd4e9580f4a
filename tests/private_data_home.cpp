// Linked into every test program: each test starts on an empty data directory of its own, so no
// test reads or writes the user's cookie store, and cookies one test's requests receive (the
// session cookies a process keeps included) never reach another test. Everything goes when the
// program ends; tests that need their own directory set XDG_DATA_HOME themselves.
#include <filesystem>
#include <stdlib.h>
#include <string>

#include <gtest/gtest.h>

namespace {

class PrivateDataHome : public ::testing::EmptyTestEventListener {
 public:
  PrivateDataHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-test-data-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    root_ = pattern;
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  ~PrivateDataHome() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A new directory name per test: the store keeps session cookies per data directory.
  void OnTestStart(const ::testing::TestInfo&) override {
    std::string path = root_ + "/test-" + std::to_string(++tests_);
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }

 private:
  std::string root_;
  int tests_ = 0;
};

// Owned here rather than by gtest's listener list, so that it outlives every test and still
// removes the directory at exit.
PrivateDataHome& Home() {
  static PrivateDataHome home;
  return home;
}

class Forwarder : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& info) override { Home().OnTestStart(info); }
};

const bool registered = [] {
  Home();
  ::testing::UnitTest::GetInstance()->listeners().Append(new Forwarder);
  return true;
}();

}  // namespace
