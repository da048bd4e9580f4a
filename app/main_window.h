// MainWindow: the program's only window, built from a static layout description (the window's
// properties, then its four controls in order) and shown by the program entry. Display only: no
// event handlers, no menu, no timers, no hot keys. Use from the message-loop thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/gdi.h"
#include "platform/window.h"

namespace app {

enum class ControlKind { kTransparentLabel, kPictureBox };

// One control of the description. A transparent label uses text..font; a picture box uses picture.
struct ControlDescription {
  std::string_view name = {};  // the control's name in its window
  ControlKind kind = ControlKind::kTransparentLabel;
  platform::Rect bounds = {};         // client coordinates
  std::string_view text = {};         // code page 936
  platform::COLORREF text_color = 0;  // COLORREF
  platform::UINT format = 0;          // DT_LEFT or DT_CENTER, with DT_SINGLELINE for one line
  platform::LOGFONTA font = {};
  std::span<const std::uint8_t> picture = {};  // JPEG bytes
};

struct MainWindowDescription {
  platform::Rect outer;    // stored position and outer size, frame and title bar included
  std::string_view title;  // code page 936
  platform::COLORREF background = 0;
  platform::WORD cursor = platform::IDC_ARROW;
  std::span<const std::uint8_t> icon;  // PNG bytes
  std::array<ControlDescription, 4> controls;
};

// The description MainWindow is built from. It opens at its stored position (50, 50), offers a
// minimize button, and draws the banner at its own size, cut off by its box and the client area.
const MainWindowDescription& MainWindowLayout();

// Builds the window and its controls from `description`, in order, and shows it. Pictures are
// decoded before the display is opened. On failure returns nullptr and puts in *error a sentence
// for the user: the icon or a picture cannot be decoded, or the display cannot be opened.
std::unique_ptr<platform::Window> LoadMainWindow(const MainWindowDescription& description,
                                                 std::string* error);

}  // namespace app
