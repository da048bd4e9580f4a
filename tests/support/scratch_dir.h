// A private temporary directory for one fixture, removed with everything in it when the object
// goes. Not shared between threads.
#pragma once

#include <string>

namespace kvtest {

class ScratchDir {
 public:
  // Makes a new directory under $TMPDIR (else /tmp); throws std::runtime_error when it cannot.
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's absolute path, without a trailing slash.
  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes `content` to `path`, replacing it; throws std::runtime_error on failure.
void WriteFile(const std::string& path, const std::string& content);
// Returns the whole content of `path`; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace kvtest
