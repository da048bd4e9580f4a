/*
 * Starts a program with its standard output on a pipe, then collects everything it writes and its
 * exit status. The constructor only spawns; Wait drains the pipe before reaping the child, and the
 * destructor calls Wait so the child is reaped even when a test never calls it.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <sys/wait.h>

extern char** environ;

namespace kvtest {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto standard output gives the child a descriptor without close-on-exec, while both
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read report end of file once the child exits.
  close(fds[1]);
  out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() { Wait(); }

ChildResult ChildProcess::Wait() {
  if (out_fd_ >= 0) {
    char buffer[4096];
    ssize_t n;
    // The pipe is drained before waitpid, so a child writing more than the pipe holds is not left
    // blocked.
    while ((n = read(out_fd_, buffer, sizeof buffer)) > 0) {
      result_.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(out_fd_);
    out_fd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
      result_.exit_code = WEXITSTATUS(status);
    }
    pid_ = -1;
  }
  return result_;
}

ChildResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return ChildProcess(program, args).Wait();
}

}  // namespace kvtest
