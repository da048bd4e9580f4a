// tinyproxy cannot be told to pick a port itself, so the fixture picks a free one and starts the
// proxy there, trying again with another port if something else took it in the meantime.
#include "tests/support/test_proxy.h"

#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>

#include "tests/support/ports.h"

extern char** environ;

namespace kvtest {

// Each attempt takes a new port, because another process can bind the one FreePort returned before
// tinyproxy does; after five failures the log of the last attempt is reported.
TestProxy::TestProxy() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int port = FreePort();
    if (port != 0 && Start(port)) {
      port_ = port;
      return;
    }
  }
  throw std::runtime_error("TestProxy: tinyproxy did not start; log:\n" +
                           ReadFile(dir_.File("tinyproxy.log")));
}

TestProxy::~TestProxy() { Stop(); }

bool TestProxy::Start(int port) {
  const std::string config = dir_.File("tinyproxy.conf");
  const std::string log = dir_.File("tinyproxy.log");
  // Config and log are rewritten on every attempt, the log truncated below, so the log shown on
  // failure belongs to the last port tried.
  WriteFile(config, "Port " + std::to_string(port) +
                        "\n"
                        "Listen 127.0.0.1\n"
                        "Timeout 600\n"
                        "MaxClients 100\n"
                        "Allow 127.0.0.1\n"
                        "LogLevel Connect\n");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // -d keeps tinyproxy in the foreground, so the spawned pid is the proxy itself, which Stop
  // signals and waits for.
  std::string program = "tinyproxy", flag_d = "-d", flag_c = "-c";
  char* argv[] = {program.data(), flag_d.data(), flag_c.data(), const_cast<char*>(config.c_str()),
                  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "tinyproxy", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // A spawn failure throws instead of returning false, since trying another port would not help.
  if (spawned != 0) throw std::runtime_error("TestProxy: cannot run tinyproxy (is it installed?)");
  pid_ = pid;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // waitpid with WNOHANG reaps the child once it has exited, so pid_ can be cleared without a
    // later wait.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // it quit: most likely the port was taken
      pid_ = -1;
      return false;
    }
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On the 10-second timeout the unresponsive proxy is stopped and the caller moves on to another
  // port.
  Stop();
  return false;
}

void TestProxy::Stop() {
  // A pid_ at or below zero means nothing runs, so a second call or a failed start does nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Polls every 5 ms for exit after SIGTERM; once 5 seconds pass it sends SIGKILL and blocks until
  // the process is reaped.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

std::string TestProxy::Address() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> TestProxy::RequestLines() const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(dir_.File("tinyproxy.log")));
  const std::string marker = "): ";
  for (std::string line; std::getline(log, line);) {
    // Keeps lines that begin with CONNECT and mention a request's file descriptor; a line ending
    // "(file descriptor 7): GET /x HTTP/1.1" yields "GET /x HTTP/1.1", the text after the first
    // "): ".
    if (line.rfind("CONNECT", 0) != 0 || line.find("Request (file descriptor") == line.npos) {
      continue;
    }
    lines.push_back(line.substr(line.find(marker) + marker.size()));
  }
  return lines;
}

}  // namespace kvtest
