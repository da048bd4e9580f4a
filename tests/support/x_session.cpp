// Children are started with fork and execve so that each gets SIGKILL when the test process dies:
// a crashed or timed-out test leaves no X server behind.
#include "tests/support/x_session.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string_view>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/prctl.h>
#include <sys/wait.h>

extern char** environ;

namespace kvtest {
namespace {

using std::chrono::milliseconds;

// Installed as the Xlib error handler so that failed requests, such as querying a window that has
// gone, are ignored instead of ending the process through Xlib's default handler.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Resolves a program the way a PATH search does, since execve does not search: names containing a
// slash are used as given, and an unfound name is returned unchanged so execve fails and the child
// exits with 127.
std::string FindInPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    // For PATH "/a::/b" the loop tries /a, then . for the empty entry, then /b; the last entry
    // leaves rest empty, which ends the loop.
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// For "HOME=/x" this gives "HOME"; an entry without '=' is its own name.
std::string NameOf(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

// Reads up to `length` 32-bit units of `property` on `window` and, when its items are
// `format`-bit ones, hands `use` the data and the item count.
template <typename Use>
void ReadProperty(Display* display, XWindow window, const char* property, long length, int format,
                  Use use) {
  Atom type = 0;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The delete argument is False, so reading leaves the property in place; data is freed even when
  // the format does not match.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, length, False,
                         AnyPropertyType, &type, &actual_format, &count, &after,
                         &data) == Success &&
      data != nullptr && actual_format == format) {
    use(data, count);
  }
  if (data != nullptr) XFree(data);
}

}  // namespace

// The child's environment is this process's minus every name listed in unset or set, with set's
// entries appended, so "DISPLAY=:5" in set replaces an inherited DISPLAY rather than adding a
// second one.
std::unique_ptr<SpawnedProcess> SpawnedProcess::Start(const std::vector<std::string>& argv,
                                                      const std::vector<std::string>& set,
                                                      const std::vector<std::string>& unset,
                                                      const std::filesystem::path& output,
                                                      int fd3) {
  if (argv.empty()) return nullptr;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = NameOf(*entry);
    bool drop = false;
    for (const std::string& gone : unset) drop = drop || gone == name;
    for (const std::string& changed : set) drop = drop || NameOf(changed) == name;
    if (!drop) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<char*> env_pointers;
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);
  // execve takes non-const char pointers, hence the mutable copies; these, the environment and the
  // program path are all built before fork because the child may only make async-signal-safe
  // calls.
  std::vector<std::string> arguments = argv;
  std::vector<char*> arg_pointers;
  for (std::string& argument : arguments) arg_pointers.push_back(argument.data());
  arg_pointers.push_back(nullptr);
  const std::string program = FindInPath(argv[0]);

  // The log descriptor closes on exec; the child's dup2 copies onto 1 and 2 do not, so only those
  // reach the program.
  const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return nullptr;
  // If the parent died between fork and prctl, no death signal would come; comparing getppid with
  // the pid saved before fork catches that case.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to execve.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null_input = open("/dev/null", O_RDONLY);
    if (null_input < 0 || dup2(null_input, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) {
      _exit(127);
    }
    if (fd3 >= 0 && dup2(fd3, 3) < 0) _exit(127);
    // When fd3 is already 3, dup2 changes nothing and the close-on-exec flag would stay, so it is
    // cleared here; dup2 onto another number clears it by itself.
    if (fd3 == 3) fcntl(3, F_SETFD, 0);
    execve(program.c_str(), arg_pointers.data(), env_pointers.data());
    // _exit rather than exit, so the child runs none of the parent's atexit handlers or inherited
    // buffer flushes.
    _exit(127);
  }
  // The parent's copy of the log descriptor is closed whether or not fork succeeded.
  close(out);
  if (pid < 0) return nullptr;
  return std::unique_ptr<SpawnedProcess>(new SpawnedProcess(pid));
}

SpawnedProcess::~SpawnedProcess() {
  // A child already reaped by Running is not signalled again; otherwise SIGTERM, up to five
  // seconds of waiting, then SIGKILL and a blocking waitpid.
  if (status_) return;
  kill(pid_, SIGTERM);
  if (!Wait(milliseconds(5000))) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::optional<int> SpawnedProcess::Wait(milliseconds timeout) {
  // status_ is set only when Running reaps the child, so the result stays empty while the child
  // still runs.
  PollUntil(timeout, [this] { return !Running(); });
  return status_;
}

bool SpawnedProcess::Running() {
  // The raw wait status is kept after the first successful waitpid, so later calls never wait on a
  // pid that may since have been reused.
  if (status_) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == pid_) status_ = status;
  return !status_;
}

bool Screenshot::SavePpm(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary);
  // Binary PPM: the P6 header with width, height and 255 as the largest value, then three bytes
  // per pixel in row order; the result tells whether every write succeeded.
  out << "P6\n" << width << " " << height << "\n255\n";
  for (const Rgb& pixel : pixels) out.put(char(pixel.r)).put(char(pixel.g)).put(char(pixel.b));
  return static_cast<bool>(out);
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start(const std::filesystem::path& work,
                                                      std::string* error) {
  // On a failure below, returning nullptr destroys the partial session, which stops whatever it
  // had started so far.
  std::unique_ptr<VirtualDisplay> session(new VirtualDisplay());
  session->work_ = work;
  std::filesystem::create_directories(work / "home");

  // Xvfb picks a free display number and writes it to descriptor 3 once it accepts clients.
  int pipe_fds[2];
  // Both ends close on exec; the write end reaches Xvfb only through its dup2 onto descriptor 3.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  session->server_ = SpawnedProcess::Start(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, {}, {},
      work / "xvfb.log", pipe_fds[1]);
  // With the parent's write end closed, Xvfb holds the only writer, so read returns 0 if it exits
  // without writing a number.
  close(pipe_fds[1]);
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(30000);
  // Reads until a full line arrives, the 30-second deadline passes or Xvfb could not be spawned;
  // polling in 100 ms steps lets the deadline be checked while nothing arrives.
  while (session->server_ && number.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {pipe_fds[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  if (number.find('\n') == std::string::npos) {
    *error = "Xvfb did not start (see " + (work / "xvfb.log").string() + ")";
    return nullptr;
  }
  // The number ends at the newline: "5\n" becomes the display name ":5".
  session->name_ = ":" + number.substr(0, number.find('\n'));
  // The handler is process-wide and is set before the first connection, so errors on that
  // connection are already covered.
  XSetErrorHandler(IgnoreXError);
  session->display_ = XOpenDisplay(session->name_.c_str());
  if (session->display_ == nullptr) {
    *error = "cannot connect to Xvfb on " + session->name_;
    return nullptr;
  }

  // openbox runs its start-up command once it takes windows in; a window mapped before that
  // would be left unmanaged.
  const std::filesystem::path ready = work / "openbox.ready";
  session->window_manager_ =
      SpawnedProcess::Start({"openbox", "--sm-disable", "--startup", "touch " + ready.string()},
                            session->Environment(), {"SESSION_MANAGER"}, work / "openbox.log");
  // The ready file shows openbox ran its start-up command, and the root's _NET_SUPPORTING_WM_CHECK
  // shows it announced itself; both are required.
  const bool managed = PollUntil(milliseconds(30000), [&] {
    return std::filesystem::exists(ready) &&
           !session->Cardinals(session->root(), "_NET_SUPPORTING_WM_CHECK").empty();
  });
  if (!session->window_manager_ || !managed) {
    *error = "openbox did not start (see " + (work / "openbox.log").string() + ")";
    return nullptr;
  }
  return session;
}

VirtualDisplay::~VirtualDisplay() {
  // Explicit resets close the X connection first, then stop openbox, and stop Xvfb last, after the
  // clients of its display.
  if (display_ != nullptr) XCloseDisplay(display_);
  window_manager_.reset();
  server_.reset();
}

std::vector<std::string> VirtualDisplay::Environment() const {
  const std::string home = (work_ / "home").string();
  // Children get HOME and XDG directories inside the work directory, apart from the user's own
  // settings.
  return {"DISPLAY=" + name_, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_CACHE_HOME=" + home + "/.cache"};
}

XWindow VirtualDisplay::root() const { return DefaultRootWindow(display_); }

XWindow VirtualDisplay::WaitForClient(pid_t pid, milliseconds timeout) {
  XWindow found = 0;
  PollUntil(timeout, [&] {
    // A match needs a client-list window whose _NET_WM_PID holds exactly this pid and that is
    // viewable; found stays 0 when the timeout passes first.
    for (long window : Cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
      const std::vector<long> owner = Cardinals(static_cast<XWindow>(window), "_NET_WM_PID");
      XWindowAttributes attributes;
      if (owner.size() == 1 && owner[0] == pid &&
          XGetWindowAttributes(display_, static_cast<XWindow>(window), &attributes) != 0 &&
          attributes.map_state == IsViewable) {
        found = static_cast<XWindow>(window);
        return true;
      }
    }
    return false;
  });
  return found;
}

bool VirtualDisplay::Geometry(XWindow window, int* left, int* top, int* width, int* height) {
  XWindowAttributes attributes;
  XWindow child = 0;
  // The window's origin is translated into root coordinates; the size comes from its attributes
  // and leaves out the border.
  if (XGetWindowAttributes(display_, window, &attributes) == 0 ||
      !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, left, top,
                             &child)) {
    return false;
  }
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

Screenshot VirtualDisplay::Capture(XWindow window) {
  Screenshot shot;
  int left = 0, top = 0, width = 0, height = 0;
  if (!Geometry(window, &left, &top, &width, &height)) return shot;
  // The image is taken from the root at the window's rectangle, so anything covering the window
  // appears in it; on failure an empty Screenshot is returned.
  XImage* image =
      XGetImage(display_, DefaultRootWindow(display_), left, top, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  auto channel = [](unsigned long pixel, unsigned long mask) {
    // Shifts the mask down to its lowest set bit and applies it: with red_mask 0xFF0000 the shift
    // is 16, so pixel 0x123456 gives red 0x12.
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<std::uint8_t>((pixel >> shift) & mask);
  };
  shot.width = width;
  shot.height = height;
  shot.pixels.reserve(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      shot.pixels.push_back({channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                             channel(pixel, image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return shot;
}

// Xlib hands 32-bit property items to clients as an array of long, hence the cast; up to 1 << 20
// units are read, and the vector is empty when the property is missing or not 32-bit.
std::vector<long> VirtualDisplay::Cardinals(XWindow window, const char* property) {
  std::vector<long> values;
  ReadProperty(display_, window, property, 1 << 20, 32,
               [&](const unsigned char* data, unsigned long count) {
                 const long* items = reinterpret_cast<const long*>(data);
                 values.assign(items, items + count);
               });
  return values;
}

std::vector<std::string> VirtualDisplay::AtomNames(XWindow window, const char* property) {
  std::vector<std::string> names;
  for (long atom : Cardinals(window, property)) {
    // Atoms whose name cannot be fetched are skipped, so the result can be shorter than the
    // property.
    char* name = XGetAtomName(display_, static_cast<Atom>(atom));
    if (name == nullptr) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

std::string VirtualDisplay::Text(XWindow window, const char* property) {
  std::string text;
  // Only 8-bit properties give text, up to 1 << 16 32-bit units, that is 256 KiB.
  ReadProperty(display_, window, property, 1 << 16, 8,
               [&](const unsigned char* data, unsigned long count) {
                 text.assign(reinterpret_cast<const char*>(data), count);
               });
  return text;
}

bool VirtualDisplay::SizeLimits(XWindow window, int* min_w, int* min_h, int* max_w, int* max_h) {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display_, window, &hints, &supplied) == 0) return false;
  // Both minimum and maximum must be present; otherwise the outputs stay untouched and false is
  // returned.
  if ((hints.flags & PMinSize) == 0 || (hints.flags & PMaxSize) == 0) return false;
  *min_w = hints.min_width;
  *min_h = hints.min_height;
  *max_w = hints.max_width;
  *max_h = hints.max_height;
  return true;
}

void VirtualDisplay::RequestFromWindowManager(XWindow window, const char* type, long d0, long d1,
                                              long d2, long d3) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = d0;
  event.xclient.data.l[1] = d1;
  event.xclient.data.l[2] = d2;
  event.xclient.data.l[3] = d3;
  // EWMH requests go to the root with these masks, which is how the window manager receives them;
  // the flush sends the event now instead of with the next request.
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
}

void VirtualDisplay::RequestResize(XWindow window, int width, int height) {
  // Flushed at once so the request reaches the server before the test checks the outcome.
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFlush(display_);
}

long VirtualDisplay::AtomOf(const char* name) {
  // Passing False makes the server create the atom when it does not exist yet.
  return static_cast<long>(XInternAtom(display_, name, False));
}

bool VirtualDisplay::Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Runs with the session's environment; the log is truncated on each call, so it holds only the
  // latest run.
  auto tool = SpawnedProcess::Start(argv, Environment(), {}, work_ / "xdotool.log");
  if (!tool) return false;
  const std::optional<int> status = tool->Wait(milliseconds(30000));
  // True only for a normal exit with status 0 within 30 seconds; on a timeout the tool's
  // destructor stops it.
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace kvtest
