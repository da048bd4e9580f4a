// A 64-bit counter in a small file that every process of the user maps into memory, so that one
// process can tell, with a single memory read, whether another has changed something since it
// last looked. Load and Increment may be called from several threads and processes at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SharedCounter {
 public:
  // Maps the counter kept in `path` (created with mode 0600 when missing). Returns nullptr when
  // the file cannot be made or mapped.
  static std::unique_ptr<SharedCounter> Open(const std::string& path);
  ~SharedCounter();
  SharedCounter(const SharedCounter&) = delete;
  SharedCounter& operator=(const SharedCounter&) = delete;

  // The counter's value now.
  std::uint64_t Load() const;
  // Adds one; every process that maps the file sees the new value at once.
  void Increment();

 private:
  explicit SharedCounter(void* mapping) : mapping_(mapping) {}

  void* mapping_;  // the counter is the mapping's first 8 bytes
};

}  // namespace platform
