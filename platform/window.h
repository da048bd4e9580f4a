// The windowing layer: a top-level window with a fixed border, transparent labels and picture
// boxes at client coordinates, and the message loop; over FLTK 1.3 on X11 with Xft fonts.
// Single-threaded: every call must come from the one thread that runs the message loop.
#pragma once

#include <memory>
#include <string_view>

#include "platform/gdi.h"
#include "platform/picture.h"
#include "platform/win_types.h"

namespace platform {

// Classic metrics of a fixed frame; the client area is the outer size less these. The window
// manager draws the real decoration around the client area.
inline constexpr int kFixedFrameWidth = 3;
inline constexpr int kCaptionHeight = 19;

// Pixel rectangle: screen coordinates for a window, client coordinates for a child area.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct WindowDescription {
  Rect outer;                     // outer top-left corner and size, frame and title bar included
  std::string_view title;         // code page 936
  const Picture* icon = nullptr;  // optional; its mask gives the transparent pixels
  WORD cursor = IDC_ARROW;
  COLORREF background = RGB(255, 255, 255);
};

// A top-level window. Its border is fixed: the window manager offers move, minimize and close, but
// no resize and no maximize. It closes by its close button or window menu only; Esc and every
// other key do nothing, as with the platform's windows. Its client area stands where the classic
// frame would put it. Child areas draw in the order they were added, clipped to the client area.
class Window {
 public:
  // Opens the display on first use and creates the window, hidden. Returns nullptr and sets
  // ERROR_DEVICE_NOT_AVAILABLE when the display cannot be opened, ERROR_INVALID_PARAMETER when
  // the outer size leaves no client area.
  static std::unique_ptr<Window> Create(const WindowDescription& description);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // The client area's size: the outer size less the fixed frame and the title bar.
  int client_width() const;
  int client_height() const;

  // Adds a label that draws only its text (code page 936), in `font` and `color`, clipped to
  // `bounds`. `format` is DT_LEFT or DT_CENTER, plus DT_SINGLELINE for one line; otherwise lines
  // break at CR LF and lone LF. Lines stand from the top edge, one character height apart (the
  // cell height for a positive lfHeight), and never wrap. Characters the face lacks are drawn with
  // the default Chinese face.
  void AddTransparentLabel(const Rect& bounds, std::string_view text, const LOGFONTA& font,
                           COLORREF color, UINT format);
  // Adds a picture box that draws `picture` at its own size from the box's top-left corner,
  // clipped to the box; the window's background shows where the picture does not reach. A picture
  // whose buffers do not match its size draws nothing.
  void AddPictureBox(const Rect& bounds, Picture picture);
  // Shows the window at its outer position, not modal and without an owner.
  void Show();

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Runs the message loop until every shown window has been closed; returns 0.
int RunMessageLoop();

// Ends the process with `exit_code`, closing the display first. Destroy windows before.
[[noreturn]] void ExitProcess(UINT exit_code);

}  // namespace platform
