// Runs another program as a separate process of the same user (for tests that check what
// processes share), capturing its standard output. One object per child; not shared between
// threads.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace kvtest {

struct ChildResult {
  int exit_code = -1;  // -1 when it could not start or did not exit normally
  std::string out;     // everything it wrote to standard output
};

class ChildProcess {
 public:
  // Starts `program` with `args` and this process's environment, without waiting for it.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  // Waits for the child if Wait has not.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the child's output to its end, waits for it to exit and returns both.
  ChildResult Wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  ChildResult result_;
};

// Runs `program` with `args` to its end.
ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args);

}  // namespace kvtest
