// End to end: build/kestrovane on its own Xvfb display with openbox, checked from X properties
// and screenshots of its client area, then closed through the window manager.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "app/resources.h"
#include "platform/picture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/x_session.h"

namespace {

using kvtest::PollUntil;
using kvtest::Rgb;
using kvtest::Screenshot;
using kvtest::SpawnedProcess;
using kvtest::VirtualDisplay;
using kvtest::XWindow;
using namespace std::chrono_literals;

constexpr char kProgram[] = KV_BINARY_DIR "/kestrovane";
constexpr auto kTimeout = std::chrono::milliseconds(30s);
constexpr int kClientWidth = 447;
constexpr int kClientHeight = 320;
constexpr Rgb kBackground{223, 174, 162};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kPurple{128, 0, 128};

// Control rectangles in client coordinates, right and bottom exclusive.
struct Box {
  int left, top, right, bottom;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Box kLabel1{232, 208, 456, 376};
constexpr Box kLabel3{136, 160, 312, 192};
constexpr Box kLabel4{24, 200, 246, 472};
constexpr int kBannerBoxBottom = 152;

// Where a pixel lies on the line from `ink` (0) to the background (1), as antialiased text
// blends them; -1 when it is off that line, so some other colour.
double InkShare(Rgb pixel, Rgb ink) {
  const int p[3] = {pixel.r, pixel.g, pixel.b};
  const int i[3] = {ink.r, ink.g, ink.b};
  const int b[3] = {kBackground.r, kBackground.g, kBackground.b};
  double sum = 0;
  int used = 0;
  for (int c = 0; c < 3; ++c) {
    if (std::abs(b[c] - i[c]) < 60) continue;
    sum += double(p[c] - i[c]) / (b[c] - i[c]);
    ++used;
  }
  const double t = sum / used;
  if (t < -0.02 || t > 1.02) return -1;
  for (int c = 0; c < 3; ++c) {
    if (std::abs(i[c] + t * (b[c] - i[c]) - p[c]) > 6) return -1;
  }
  return t;
}

// First rows of the groups of rows that hold ink inside [left, right) x [top, bottom).
std::vector<int> LineTops(const Screenshot& shot, int left, int right, int top, int bottom) {
  std::vector<int> tops;
  bool previous = false;
  for (int y = top; y < std::min(bottom, shot.height); ++y) {
    bool ink = false;
    for (int x = left; x < std::min(right, shot.width) && !ink; ++x) {
      ink = !(shot.At(x, y) == kBackground);
    }
    if (ink && !previous) tops.push_back(y);
    previous = ink;
  }
  return tops;
}

// Leftmost column with ink inside [left, right) x [top, bottom); -1 when none.
int LeftmostInk(const Screenshot& shot, int left, int right, int top, int bottom) {
  for (int x = left; x < std::min(right, shot.width); ++x) {
    for (int y = top; y < std::min(bottom, shot.height); ++y) {
      if (!(shot.At(x, y) == kBackground)) return x;
    }
  }
  return -1;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    session_ = VirtualDisplay::Start(std::filesystem::path(dir_.Path()), &error);
    ASSERT_TRUE(session_) << error;
    app_ = SpawnedProcess::Start({kProgram}, session_->Environment(), {}, Log());
    ASSERT_TRUE(app_);
    window_ = session_->WaitForClient(app_->pid(), kTimeout);
    ASSERT_NE(window_, 0u) << "no window appeared; program output:\n" << ReadFile(Log());
    // Drawn once the spot right of 透明标签3 shows the background and two captures agree.
    const bool drawn = PollUntil(kTimeout, [&] {
      shot_ = session_->Capture(window_);
      return shot_.width == kClientWidth && shot_.height == kClientHeight &&
             shot_.At(440, 160) == kBackground && session_->Capture(window_) == shot_;
    });
    ASSERT_TRUE(drawn) << "the window was not drawn";
  }

  void TearDown() override {
    if (HasFailure() && shot_.width > 0) {
      const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      shot_.SavePpm(std::filesystem::path(KV_BINARY_DIR) / ("window-e2e-" + name + ".ppm"));
    }
  }

  std::filesystem::path Log() const {
    return std::filesystem::path(dir_.Path()) / "kestrovane.log";
  }

  kvtest::ScratchDir dir_;
  std::unique_ptr<VirtualDisplay> session_;
  std::unique_ptr<SpawnedProcess> app_;
  XWindow window_ = 0;
  Screenshot shot_;
};

TEST_F(MainWindowTest, ShowsTitleIconFixedFrameAtStoredPosition) {
  EXPECT_EQ(session_->Text(window_, "_NET_WM_NAME"), "Kestrovane  v1.2");
  EXPECT_EQ(session_->Text(window_, "WM_NAME"), "Kestrovane  v1.2");

  // Outer corner (50, 50) less the classic 3-pixel frame and 19-pixel title bar.
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(session_->Geometry(window_, &left, &top, &width, &height));
  EXPECT_EQ(left, 50 + 3);
  EXPECT_EQ(top, 50 + 19 + 3);
  EXPECT_EQ(width, kClientWidth);
  EXPECT_EQ(height, kClientHeight);

  int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
  ASSERT_TRUE(session_->SizeLimits(window_, &min_w, &min_h, &max_w, &max_h));
  EXPECT_EQ(min_w, kClientWidth);
  EXPECT_EQ(min_h, kClientHeight);
  EXPECT_EQ(max_w, kClientWidth);
  EXPECT_EQ(max_h, kClientHeight);

  const std::vector<std::string> actions = session_->AtomNames(window_, "_NET_WM_ALLOWED_ACTIONS");
  for (const char* offered :
       {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MOVE"}) {
    EXPECT_TRUE(Contains(actions, offered)) << offered;
  }
  for (const char* refused :
       {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}) {
    EXPECT_FALSE(Contains(actions, refused)) << refused;
  }

  // One 48 x 48 icon: the embedded picture where its 1-bit mask is set, transparent elsewhere.
  platform::Picture icon;
  ASSERT_TRUE(platform::DecodePng(app::IconPng().data(), app::IconPng().size(), &icon));
  const std::vector<long> net_icon = session_->Cardinals(window_, "_NET_WM_ICON");
  ASSERT_EQ(net_icon.size(), 2u + 48u * 48u);
  EXPECT_EQ(net_icon[0], 48);
  EXPECT_EQ(net_icon[1], 48);
  int mismatches = 0;
  for (std::size_t i = 0; i < 48u * 48u; ++i) {
    const unsigned long argb = static_cast<unsigned long>(net_icon[2 + i]);
    const unsigned long alpha = (argb >> 24) & 0xFF;
    const unsigned long rgb = (static_cast<unsigned long>(icon.rgb[i * 3]) << 16) |
                              (static_cast<unsigned long>(icon.rgb[i * 3 + 1]) << 8) |
                              icon.rgb[i * 3 + 2];
    const bool same = icon.mask[i] ? alpha == 0xFF && (argb & 0xFFFFFF) == rgb : alpha == 0;
    mismatches += same ? 0 : 1;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(MainWindowTest, RefusesMaximizeAndResize) {
  session_->RequestFromWindowManager(window_, "_NET_WM_STATE", 1,
                                     session_->AtomOf("_NET_WM_STATE_MAXIMIZED_VERT"),
                                     session_->AtomOf("_NET_WM_STATE_MAXIMIZED_HORZ"), 2);
  session_->RequestResize(window_, 700, 500);
  // openbox handles requests in order: once a later, allowed request shows, the others are done.
  session_->RequestFromWindowManager(window_, "_NET_WM_STATE", 1,
                                     session_->AtomOf("_NET_WM_STATE_ABOVE"), 0, 2);
  ASSERT_TRUE(PollUntil(kTimeout, [&] {
    return Contains(session_->AtomNames(window_, "_NET_WM_STATE"), "_NET_WM_STATE_ABOVE");
  }));
  const std::vector<std::string> state = session_->AtomNames(window_, "_NET_WM_STATE");
  EXPECT_FALSE(Contains(state, "_NET_WM_STATE_MAXIMIZED_VERT"));
  EXPECT_FALSE(Contains(state, "_NET_WM_STATE_MAXIMIZED_HORZ"));
  int left = 0, top = 0, width = 0, height = 0;
  ASSERT_TRUE(session_->Geometry(window_, &left, &top, &width, &height));
  EXPECT_EQ(width, kClientWidth);
  EXPECT_EQ(height, kClientHeight);
}

TEST_F(MainWindowTest, DrawsBannerAndLabelsAsLaidOut) {
  // The banner at its own size from the top-left corner, cut by the client area's right edge
  // and by its box's bottom edge.
  platform::Picture banner;
  ASSERT_TRUE(platform::DecodeJpeg(app::BannerJpeg().data(), app::BannerJpeg().size(), &banner));
  ASSERT_EQ(banner.width, 489);
  int banner_mismatches = 0;
  for (int y = 0; y < kBannerBoxBottom; ++y) {
    for (int x = 0; x < kClientWidth; ++x) {
      const std::size_t at = (std::size_t(y) * 489 + std::size_t(x)) * 3;
      const Rgb expected{banner.rgb[at], banner.rgb[at + 1], banner.rgb[at + 2]};
      banner_mismatches += shot_.At(x, y) == expected ? 0 : 1;
    }
  }
  EXPECT_EQ(banner_mismatches, 0);

  // Below the banner: the background, purple text only inside 透明标签3, black text only inside
  // 透明标签1 and 透明标签4; nothing else (no scroll bar, no frame, no other colour).
  int stray = 0, purple_core = 0, black_core = 0;
  std::string first_stray;
  int purple_left = kClientWidth, purple_right = -1;
  for (int y = kBannerBoxBottom; y < kClientHeight; ++y) {
    for (int x = 0; x < kClientWidth; ++x) {
      const Rgb pixel = shot_.At(x, y);
      if (pixel == kBackground) continue;
      double share = -1;
      if (kLabel3.Contains(x, y)) {
        share = InkShare(pixel, kPurple);
        purple_core += share >= 0 && share < 0.3 ? 1 : 0;
        purple_left = std::min(purple_left, x);
        purple_right = std::max(purple_right, x);
      } else if (kLabel1.Contains(x, y) || kLabel4.Contains(x, y)) {
        share = InkShare(pixel, kBlack);
        black_core += share >= 0 && share < 0.3 ? 1 : 0;
      }
      if (share < 0 && stray++ == 0) {
        first_stray = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  EXPECT_EQ(stray, 0) << "first stray pixel at " << first_stray;
  EXPECT_GT(purple_core, 50);
  EXPECT_GT(black_core, 300);

  // The HOME line is centred between 透明标签3's edges.
  ASSERT_GE(purple_right, purple_left);
  EXPECT_LE(std::abs((purple_left - kLabel3.left) - (kLabel3.right - 1 - purple_right)), 3)
      << "ink from x = " << purple_left << " to " << purple_right;

  // Key lines start at their labels' left edges. 透明标签4's text ends well before x = 232.
  EXPECT_LE(std::abs(LeftmostInk(shot_, 0, 220, kLabel4.top, kClientHeight) - kLabel4.left), 2);
  EXPECT_LE(
      std::abs(LeftmostInk(shot_, 220, kClientWidth, kLabel4.top, kClientHeight) - kLabel1.left),
      2);

  // Three text lines each, lines from the top, three line heights apart (two empty lines
  // between); the F2 line is 透明标签4's second line, after the empty one the lone LF makes.
  // Measured on the "F" that starts every key line, so all tops have the same glyph offset.
  const std::vector<int> right =
      LineTops(shot_, kLabel1.left, kLabel1.left + 6, kLabel1.top, kClientHeight);
  const std::vector<int> left =
      LineTops(shot_, kLabel4.left, kLabel4.left + 6, kLabel4.top, kClientHeight);
  ASSERT_EQ(right.size(), 3u);
  ASSERT_EQ(left.size(), 3u);
  const int three_lines = right[1] - right[0];
  const int line = three_lines / 3;
  ASSERT_GT(line, 8);
  EXPECT_LE(std::abs(right[2] - right[1] - three_lines), 1);
  EXPECT_LE(std::abs(left[1] - left[0] - three_lines), 1);
  EXPECT_LE(std::abs(left[2] - left[1] - three_lines), 1);
  const int glyph_offset = right[0] - kLabel1.top;  // the F6 line is 透明标签1's first line
  EXPECT_LE(glyph_offset, line);
  EXPECT_LE(std::abs(left[0] - (kLabel4.top + line + glyph_offset)), 1)
      << "F2 line at y = " << left[0] << ", line height " << line;
}

TEST_F(MainWindowTest, FunctionKeysAndEscChangeNothingAndCloseEndsWithExitCodeZero) {
  ASSERT_TRUE(session_->Xdotool({"windowactivate", "--sync", std::to_string(window_)}));
  ASSERT_TRUE(PollUntil(kTimeout, [&] {
    const std::vector<long> active = session_->Cardinals(session_->root(), "_NET_ACTIVE_WINDOW");
    return active.size() == 1 && static_cast<XWindow>(active[0]) == window_;
  })) << "the window did not get the focus";
  ASSERT_TRUE(session_->Xdotool({"key", "Home", "F2", "F3", "F4", "F6", "F7", "F8", "Escape"}));
  // Nothing may change while the program takes the keys in: watch it for a second.
  const auto watch_until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < watch_until) {
    ASSERT_TRUE(app_->Running()) << "the program ended on a key";
    ASSERT_TRUE(session_->Capture(window_) == shot_) << "the window changed on a key";
    std::this_thread::sleep_for(50ms);
  }

  // As the close button does: the window manager sends WM_DELETE_WINDOW.
  session_->RequestFromWindowManager(window_, "_NET_CLOSE_WINDOW", 0, 2);
  const std::optional<int> status = app_->Wait(kTimeout);
  ASSERT_TRUE(status) << "the program did not end after close";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << ReadFile(Log());
  EXPECT_EQ(WEXITSTATUS(*status), 0) << ReadFile(Log());
}

TEST(MainWindowWithoutDisplayTest, SaysWhyOnStderrAndExitsWithOne) {
  kvtest::ScratchDir dir;
  const auto log = std::filesystem::path(dir.Path()) / "kestrovane.log";
  auto app = SpawnedProcess::Start({kProgram}, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, log);
  ASSERT_TRUE(app);
  const std::optional<int> status = app->Wait(kTimeout);
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(ReadFile(log).find("kestrovane: cannot open the X display"), std::string::npos)
      << ReadFile(log);
}

}  // namespace
