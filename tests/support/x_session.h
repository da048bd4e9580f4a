// Test support for the window: temporary directories, child processes, a virtual X display (Xvfb)
// with the openbox window manager, X properties and screenshots.
// Not thread-safe: each test owns its objects and uses them from one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

struct _XDisplay;

namespace kvtest {

using XWindow = unsigned long;

// A child process, ended (SIGTERM, then SIGKILL) when the object goes unless it has ended before.
class SpawnedProcess {
 public:
  // Starts argv (argv[0] searched in PATH) with this process's environment less `unset` and with
  // `set` (NAME=value) added; stdout and stderr go to `output`. `fd3`, when not -1, becomes the
  // child's descriptor 3. Returns nullptr when the process cannot be started.
  static std::unique_ptr<SpawnedProcess> Start(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& set,
                                               const std::vector<std::string>& unset,
                                               const std::filesystem::path& output, int fd3 = -1);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits up to `timeout` for the process to end; returns its wait status, or nothing if it runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Returns true while the process has not ended.
  bool Running();

 private:
  explicit SpawnedProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::optional<int> status_;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Pixels of a screen area, rows from the top.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  bool operator==(const Screenshot&) const = default;
  // Writes the pixels as a binary PPM file (for looking at a failure).
  bool SavePpm(const std::filesystem::path& file) const;
};

// Xvfb on a free display number with openbox managing it; both end with the object.
class VirtualDisplay {
 public:
  // Starts both inside `work` (home and logs); nullptr with the reason in *error on failure.
  static std::unique_ptr<VirtualDisplay> Start(const std::filesystem::path& work,
                                               std::string* error);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // "DISPLAY=:N" and a private HOME, for the environment of programs run on this display.
  std::vector<std::string> Environment() const;
  _XDisplay* display() const { return display_; }
  // The root window of the display's screen.
  XWindow root() const;

  // Polls until a top-level window of process `pid` is managed and viewable; 0 on timeout.
  XWindow WaitForClient(pid_t pid, std::chrono::milliseconds timeout);
  // The client area of `window` as the screen shows it.
  Screenshot Capture(XWindow window);
  // The window's position on the screen and size.
  bool Geometry(XWindow window, int* left, int* top, int* width, int* height);

  // Property readers; empty when the property is absent.
  std::vector<long> Cardinals(XWindow window, const char* property);
  std::vector<std::string> AtomNames(XWindow window, const char* property);
  std::string Text(XWindow window, const char* property);
  // WM_NORMAL_HINTS minimum and maximum size; false when either is absent.
  bool SizeLimits(XWindow window, int* min_w, int* min_h, int* max_w, int* max_h);
  // Sends an EWMH request about `window` to the window manager (a client message to the root).
  void RequestFromWindowManager(XWindow window, const char* type, long d0 = 0, long d1 = 0,
                                long d2 = 0, long d3 = 0);
  // Asks the window manager to resize `window` as a client's ConfigureRequest does.
  void RequestResize(XWindow window, int width, int height);
  // The atom of `name`, as a number for requests.
  long AtomOf(const char* name);
  // Runs xdotool with `arguments` on this display; true when it succeeds.
  bool Xdotool(const std::vector<std::string>& arguments);

 private:
  VirtualDisplay() = default;
  std::filesystem::path work_;
  std::string name_;
  std::unique_ptr<SpawnedProcess> server_;
  std::unique_ptr<SpawnedProcess> window_manager_;
  _XDisplay* display_ = nullptr;
};

// Polls `done` every `interval` until it returns true or `timeout` passes; returns its last
// answer.
template <typename Done>
bool PollUntil(std::chrono::milliseconds timeout, Done done,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}
}  // namespace kvtest
