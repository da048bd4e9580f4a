// From process start to a drawn window on a virtual display (Xvfb with openbox), and resident
// memory once drawn: build/kestrovane against a bare FLTK window of the same client size and
// colour, the raw toolkit underneath. Compare the two rows; the goal for the program is < 0.5 s.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>
#include <string>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "tests/support/scratch_dir.h"
#include "tests/support/x_session.h"

namespace {

using kvtest::Rgb;
using kvtest::ScratchDir;
using kvtest::SpawnedProcess;
using kvtest::VirtualDisplay;
using kvtest::XWindow;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr Rgb kBackground{223, 174, 162};

// build/kestrovane of the build tree this benchmark belongs to (bench/ is one level down).
std::string ProgramPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
          "kestrovane")
      .string();
}

// Resident memory of a process in KiB, from /proc; 0 when unknown.
long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// One shared display for all runs: starting it is not what is measured.
VirtualDisplay* Session() {
  static ScratchDir dir;
  static std::unique_ptr<VirtualDisplay> session = [] {
    std::string error;
    auto started = VirtualDisplay::Start(dir.Path(), &error);
    if (!started) std::fprintf(stderr, "window_bench: %s\n", error.c_str());
    return started;
  }();
  return session.get();
}

// Waits for the window of `pid` and for its background at a spot nothing else covers; returns
// the window, 0 on timeout.
XWindow WaitUntilDrawn(VirtualDisplay& session, pid_t pid) {
  XWindow window = 0;
  kvtest::PollUntil(
      30s,
      [&] {
        if (window == 0) window = session.WaitForClient(pid, 0ms);
        if (window == 0) return false;
        const kvtest::Screenshot shot = session.Capture(window);
        return shot.width > 440 && shot.height > 160 && shot.At(440, 160) == kBackground;
      },
      2ms);
  return window;
}

// Measures one start each iteration with `start`, which returns the started child's pid.
template <typename Start, typename Stop>
void MeasureStarts(benchmark::State& state, Start start, Stop stop) {
  VirtualDisplay* session = Session();
  if (session == nullptr) {
    state.SkipWithError("no virtual display");
    return;
  }
  long rss = 0;
  for (auto _ : state) {
    const auto begin = Clock::now();
    const pid_t pid = start(*session);
    const XWindow window = pid > 0 ? WaitUntilDrawn(*session, pid) : 0;
    const auto end = Clock::now();
    if (window == 0) {
      state.SkipWithError("the window was not drawn");
      stop(*session, pid, window);
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    rss = ResidentKib(pid);
    stop(*session, pid, window);
  }
  state.counters["rss_kib"] = static_cast<double>(rss);
}

void BM_KestrovaneToDrawnWindow(benchmark::State& state) {
  std::unique_ptr<SpawnedProcess> app;
  MeasureStarts(
      state,
      [&](VirtualDisplay& session) {
        app = SpawnedProcess::Start({ProgramPath()}, session.Environment(), {}, "/dev/null");
        return app ? app->pid() : pid_t{-1};
      },
      [&](VirtualDisplay& session, pid_t, XWindow window) {
        if (window != 0) session.RequestFromWindowManager(window, "_NET_CLOSE_WINDOW", 0, 2);
        if (app) app->Wait(30s);
        app.reset();
      });
}
BENCHMARK(BM_KestrovaneToDrawnWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The baseline: a forked child that shows a bare FLTK window of the same size and colour.
void BM_BareFltkWindowToDrawnWindow(benchmark::State& state) {
  MeasureStarts(
      state,
      [](VirtualDisplay& session) {
        const std::string display = session.Environment()[0].substr(8);
        const pid_t pid = fork();
        if (pid == 0) {
          setenv("DISPLAY", display.c_str(), 1);
          auto* window = new Fl_Double_Window(53, 72, 447, 320, "bare");
          window->color(fl_rgb_color(223, 174, 162));
          window->end();
          window->show();
          Fl::run();
          _exit(0);
        }
        return pid;
      },
      [](VirtualDisplay&, pid_t pid, XWindow) {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
      });
}
BENCHMARK(BM_BareFltkWindowToDrawnWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
