// The layout description of MainWindow and the loading that turns it into a shown window.
#include "app/main_window.h"

#include <utility>

#include "app/resources.h"
#include "platform/picture.h"

namespace app {
namespace {

using platform::DT_CENTER;
using platform::DT_LEFT;
using platform::DT_SINGLELINE;
using platform::LOGFONTA;
using platform::RGB;

// The label texts in code page 936, every blank kept. Readable, they are:
//   透明标签1: "F6: 无限子弹 《部分枪有效果》", "F7: 武器狂热 《一秒100发子弹》", "F8: 8倍射速
//   《只支持死亡猎手》" 透明标签3: "HOME键 显示/隐藏 功能菜单" 透明标签4: "", "F2: 完美透视
//   《敌人无处遁形》", ..., "F3: 完美无后 《部分枪没效果》", ...,
//              "F4: 自动瞄准 《  枪枪爆头  》", ...
// clang-format off
// 透明标签1, 111 bytes.
constexpr std::string_view kLabel1Text =
    "F6: \xCE\xDE\xCF\xDE\xD7\xD3\xB5\xAF \xA1\xB6\xB2\xBF\xB7\xD6\xC7\xB9\xD3\xD0\xD0\xA7\xB9\xFB\xA1\xB7\r\n"
    "\r\n"
    "\r\n"
    "F7: \xCE\xE4\xC6\xF7\xBF\xF1\xC8\xC8 \xA1\xB6\xD2\xBB\xC3\xEB" "100\xB7\xA2\xD7\xD3\xB5\xAF\xA1\xB7  \r\n"
    "\r\n"
    "\r\n"
    "F8: 8\xB1\xB6\xC9\xE4\xCB\xD9  \xA1\xB6\xD6\xBB\xD6\xA7\xB3\xD6\xCB\xC0\xCD\xF6\xC1\xD4\xCA\xD6\xA1\xB7 \r\n"
    "\r\n"
    "\r\n";

// 透明标签3, 25 bytes.
constexpr std::string_view kLabel3Text =
    "HOME\xBC\xFC \xCF\xD4\xCA\xBE/\xD2\xFE\xB2\xD8 \xB9\xA6\xC4\xDC\xB2\xCB\xB5\xA5";

// 透明标签4, 141 bytes.
constexpr std::string_view kLabel4Text =
    "\n"
    "F2: \xCD\xEA\xC3\xC0\xCD\xB8\xCA\xD3 \xA1\xB6\xB5\xD0\xC8\xCB\xCE\xDE\xB4\xA6\xB6\xDD\xD0\xCE\xA1\xB7  \r\n"
    "\r\n"
    "  \r\n"
    "F3: \xCD\xEA\xC3\xC0\xCE\xDE\xBA\xF3 \xA1\xB6\xB2\xBF\xB7\xD6\xC7\xB9\xC3\xBB\xD0\xA7\xB9\xFB\xA1\xB7  \r\n"
    " \r\n"
    "\r\n"
    "F4: \xD7\xD4\xB6\xAF\xC3\xE9\xD7\xBC \xA1\xB6  \xC7\xB9\xC7\xB9\xB1\xAC\xCD\xB7  \xA1\xB7\r\n"
    "  \r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "          \r\n"
    "\r\n";

// clang-format on

// Bold 12-pixel text in the system's default face for the GB2312 character set.
constexpr LOGFONTA kKeyListFont = {
    .lfHeight = -12,
    .lfWeight = platform::FW_BOLD,
    .lfCharSet = platform::GB2312_CHARSET,
    .lfOutPrecision = platform::OUT_DEFAULT_PRECIS,
    .lfClipPrecision = platform::CLIP_DEFAULT_PRECIS,
    .lfQuality = platform::DEFAULT_QUALITY,
    .lfPitchAndFamily = platform::DEFAULT_PITCH | platform::FF_DONTCARE,
    .lfFaceName = "",
};

// Bold 12-pixel "Times New Roman"; the characters it lacks come from the default Chinese face.
constexpr LOGFONTA kHeadingFont = {
    .lfHeight = -12,
    .lfWeight = platform::FW_BOLD,
    .lfCharSet = platform::ANSI_CHARSET,
    .lfOutPrecision = platform::OUT_STROKE_PRECIS,
    .lfClipPrecision = platform::CLIP_STROKE_PRECIS,
    .lfQuality = platform::DRAFT_QUALITY,
    .lfPitchAndFamily = platform::VARIABLE_PITCH | platform::FF_ROMAN,
    .lfFaceName = "Times New Roman",
};

// Black for the two key-list labels, purple for the single-line heading between them.
constexpr platform::COLORREF kBlack = RGB(0, 0, 0);
constexpr platform::COLORREF kPurple = RGB(128, 0, 128);

// Fills every field of the description. The icon and banner are spans over the data IconPng and
// BannerJpeg return, not copies, so they stay as long as that data does.
MainWindowDescription MakeLayout() {
  MainWindowDescription layout;
  // The outer size includes the frame and title bar, so the client area is smaller than 453 x 345.
  layout.outer = {.left = 50, .top = 50, .width = 453, .height = 345};
  layout.title = "Kestrovane  v1.2";
  layout.background = RGB(223, 174, 162);
  layout.cursor = platform::IDC_ARROW;
  layout.icon = IconPng();
  // LoadMainWindow adds the controls in this array order. The picture box is 504 pixels wide at
  // (0, 0), wider than the 453-pixel window, so the client area cuts it off. std::array takes at
  // most four entries here, so a fifth does not compile.
  layout.controls = {{
      {.name = "透明标签1",
       .kind = ControlKind::kTransparentLabel,
       .bounds = {.left = 232, .top = 208, .width = 224, .height = 168},
       .text = kLabel1Text,
       .text_color = kBlack,
       .format = DT_LEFT,
       .font = kKeyListFont},
      {.name = "图片框1",
       .kind = ControlKind::kPictureBox,
       .bounds = {.left = 0, .top = 0, .width = 504, .height = 152},
       .picture = BannerJpeg()},
      {.name = "透明标签3",
       .kind = ControlKind::kTransparentLabel,
       .bounds = {.left = 136, .top = 160, .width = 176, .height = 32},
       .text = kLabel3Text,
       .text_color = kPurple,
       .format = DT_CENTER | DT_SINGLELINE,
       .font = kHeadingFont},
      {.name = "透明标签4",
       .kind = ControlKind::kTransparentLabel,
       .bounds = {.left = 24, .top = 200, .width = 222, .height = 272},
       .text = kLabel4Text,
       .text_color = kBlack,
       .format = DT_LEFT,
       .font = kKeyListFont},
  }};
  return layout;
}

}  // namespace

// The first call builds the layout, and C++ runs that initialization once even across threads.
// Every later call returns the same object.
const MainWindowDescription& MainWindowLayout() {
  static const MainWindowDescription layout = MakeLayout();
  return layout;
}

std::unique_ptr<platform::Window> LoadMainWindow(const MainWindowDescription& description,
                                                 std::string* error) {
  // window_description.icon points at this local, so that pointer is valid only until
  // LoadMainWindow returns.
  platform::Picture icon;
  // An empty icon span means no icon. Decoding is skipped, and the window gets a null icon below.
  if (!description.icon.empty() &&
      !platform::DecodePng(description.icon.data(), description.icon.size(), &icon)) {
    *error = "cannot decode the program icon";
    return nullptr;
  }
  // There is one slot per control, indexed like controls. Only picture-box slots are filled; label
  // slots stay default-constructed and are never read.
  std::array<platform::Picture, std::tuple_size_v<decltype(description.controls)>> pictures;
  for (std::size_t i = 0; i < description.controls.size(); ++i) {
    const ControlDescription& control = description.controls[i];
    // Every picture is decoded before the window is created, so a bad JPEG fails before any
    // display is opened. With this layout, only 图片框1 reaches DecodeJpeg.
    if (control.kind != ControlKind::kPictureBox) continue;
    if (!platform::DecodeJpeg(control.picture.data(), control.picture.size(), &pictures[i])) {
      *error = "cannot decode the banner picture of " + std::string(control.name);
      return nullptr;
    }
  }

  platform::WindowDescription window_description;
  window_description.outer = description.outer;
  window_description.title = description.title;
  window_description.icon = description.icon.empty() ? nullptr : &icon;
  window_description.cursor = description.cursor;
  window_description.background = description.background;
  std::unique_ptr<platform::Window> window = platform::Window::Create(window_description);
  // GetLastError is read straight after Create fails, before another platform call can replace it.
  // ERROR_DEVICE_NOT_AVAILABLE chooses the display sentence; any other code gives the generic one.
  if (!window) {
    *error = platform::GetLastError() == platform::ERROR_DEVICE_NOT_AVAILABLE
                 ? "cannot open the X display (is DISPLAY set to a running X server?)"
                 : "cannot create the main window";
    return nullptr;
  }
  // Any kind other than kPictureBox is added as a transparent label with its text, font, colour
  // and format.
  for (std::size_t i = 0; i < description.controls.size(); ++i) {
    const ControlDescription& control = description.controls[i];
    if (control.kind == ControlKind::kPictureBox) {
      // The decoded picture is handed to the window by move, and its slot is not used again.
      window->AddPictureBox(control.bounds, std::move(pictures[i]));
    } else {
      window->AddTransparentLabel(control.bounds, control.text, control.font, control.text_color,
                                  control.format);
    }
  }
  // The window is shown only after all controls are added. On success, *error is left as the
  // caller passed it.
  window->Show();
  return window;
}

}  // namespace app
