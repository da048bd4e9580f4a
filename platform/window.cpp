// The window is an FLTK double-buffered top-level window whose client area has the size the
// classic frame metrics leave; labels and picture boxes are FLTK widgets that draw nothing but
// their text or picture, so the window's flat background shows through and around them.
// Xlib is opened here rather than by FLTK, so that a missing display is a failure we report and
// not FLTK's fatal exit.
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "platform/text_layout.h"

namespace platform {
namespace {

constexpr int kDefaultPixelSize = 12;

Fl_Color ToFlColor(COLORREF color) {
  return fl_rgb_color(GetRValue(color), GetGValue(color), GetBValue(color));
}

Fl_Cursor ToFlCursor(WORD cursor) {
  switch (cursor) {
    case IDC_IBEAM:
      return FL_CURSOR_INSERT;
    case IDC_WAIT:
      return FL_CURSOR_WAIT;
    case IDC_CROSS:
      return FL_CURSOR_CROSS;
    case IDC_HAND:
      return FL_CURSOR_HAND;
    default:
      return FL_CURSOR_ARROW;
  }
}

// A picture whose buffers match its size; anything else is drawn as nothing.
bool WellFormed(const Picture& picture) {
  const std::size_t pixels =
      picture.width > 0 && picture.height > 0
          ? static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)
          : 0;
  return pixels > 0 && picture.rgb.size() == pixels * 3 &&
         (picture.mask.empty() || picture.mask.size() == pixels);
}

bool OpenDisplay() {
  if (fl_display != nullptr) return true;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

// FLTK names Xft fonts by family with a one-letter style prefix and keeps a pointer to the name,
// so names live as long as the process.
Fl_Font RegisterFont(const FontFace& face) {
  static std::deque<std::string> names;
  static std::map<std::string, Fl_Font> fonts;
  static Fl_Font next = FL_FREE_FONT;
  const char style = face.bold() ? (face.italic() ? 'P' : 'B') : (face.italic() ? 'I' : ' ');
  std::string name = style + face.family();
  if (auto found = fonts.find(name); found != fonts.end()) return found->second;
  names.push_back(name);
  const Fl_Font font = next++;
  Fl::set_font(font, names.back().c_str());
  fonts.emplace(std::move(name), font);
  return font;
}

class TransparentLabel : public Fl_Widget {
 public:
  TransparentLabel(const Rect& bounds, std::vector<TextLine> lines, Fl_Font face, Fl_Font fallback,
                   LONG height, Fl_Color color, bool centred)
      : Fl_Widget(bounds.left, bounds.top, bounds.width, bounds.height),
        lines_(std::move(lines)),
        face_(face),
        fallback_(fallback),
        height_(height),
        color_(color),
        centred_(centred) {
    box(FL_NO_BOX);
    clear_visible_focus();
  }

  void draw() override {
    const int size = PixelSize();
    // Lines are one character height apart, as the platform spaces its default Chinese face,
    // which has no internal leading; the baseline keeps the faces' own ascent share.
    const int line_height = height_ > 0 ? static_cast<int>(height_) : size;
    int ascent = 0;
    for (Fl_Font font : {face_, fallback_}) {
      fl_font(font, size);
      const int cell = std::max(1, fl_height());
      ascent = std::max(ascent, (line_height * (cell - fl_descent()) + cell / 2) / cell);
    }
    fl_push_clip(x(), y(), w(), h());
    fl_color(color_);
    int top = y();
    for (const TextLine& line : lines_) {
      if (top >= y() + h()) break;
      double left = x();
      if (centred_) left += (w() - LineWidth(line, size)) / 2.0;
      for (const TextRun& run : line) {
        fl_font(run.fallback ? fallback_ : face_, size);
        const int length = static_cast<int>(run.utf8.size());
        fl_draw(run.utf8.data(), length, static_cast<int>(std::lround(left)), top + ascent);
        left += fl_width(run.utf8.data(), length);
      }
      top += line_height;
    }
    fl_pop_clip();
  }

 private:
  double LineWidth(const TextLine& line, int size) const {
    double width = 0;
    for (const TextRun& run : line) {
      fl_font(run.fallback ? fallback_ : face_, size);
      width += fl_width(run.utf8.data(), static_cast<int>(run.utf8.size()));
    }
    return width;
  }

  // A negative height is the character height; a positive one the cell height, met by the
  // largest size whose line fits in it.
  int PixelSize() {
    if (pixel_size_ > 0) return pixel_size_;
    if (height_ < 0) {
      pixel_size_ = static_cast<int>(-static_cast<long long>(height_));
    } else if (height_ == 0) {
      pixel_size_ = kDefaultPixelSize;
    } else {
      pixel_size_ = static_cast<int>(height_);
      for (; pixel_size_ > 1; --pixel_size_) {
        fl_font(face_, pixel_size_);
        if (fl_height() <= height_) break;
      }
    }
    return pixel_size_;
  }

  std::vector<TextLine> lines_;
  Fl_Font face_;
  Fl_Font fallback_;
  LONG height_;
  Fl_Color color_;
  bool centred_;
  int pixel_size_ = 0;
};

class PictureBox : public Fl_Widget {
 public:
  PictureBox(const Rect& bounds, Picture picture)
      : Fl_Widget(bounds.left, bounds.top, bounds.width, bounds.height),
        picture_(std::move(picture)),
        image_(picture_.rgb.data(), picture_.width, picture_.height, 3) {
    box(FL_NO_BOX);
    clear_visible_focus();
  }

  void draw() override {
    if (picture_.width == 0) return;
    fl_push_clip(x(), y(), w(), h());
    image_.draw(x(), y());
    fl_pop_clip();
  }

 private:
  Picture picture_;
  Fl_RGB_Image image_;
};

// Close by the window manager hides the window and so ends the loop; Esc does nothing.
void OnWindowCallback(Fl_Widget* widget, void*) {
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  widget->hide();
}

}  // namespace

struct Window::Impl {
  std::unique_ptr<Fl_Double_Window> window;
  std::unique_ptr<Fl_RGB_Image> icon;
  std::vector<std::uint8_t> icon_pixels;
  WORD cursor = IDC_ARROW;
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::Create(const WindowDescription& description) {
  const int client_width = description.outer.width - 2 * kFixedFrameWidth;
  const int client_height = description.outer.height - kCaptionHeight - 2 * kFixedFrameWidth;
  if (client_width <= 0 || client_height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!OpenDisplay()) {
    SetLastError(ERROR_DEVICE_NOT_AVAILABLE);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // FLTK asks for static gravity, so the client area lands where the classic frame puts it.
  impl->window = std::make_unique<Fl_Double_Window>(
      description.outer.left + kFixedFrameWidth,
      description.outer.top + kCaptionHeight + kFixedFrameWidth, client_width, client_height);
  Fl_Double_Window& window = *impl->window;
  window.end();
  window.box(FL_FLAT_BOX);
  window.color(ToFlColor(description.background));
  window.size_range(client_width, client_height, client_width, client_height);
  window.callback(OnWindowCallback);
  window.xclass("Kestrovane");
  const std::vector<TextLine> title =
      LayOutText(description.title, true, [](char32_t) { return true; });
  std::string utf8_title;
  for (const TextRun& run : title.front()) utf8_title += run.utf8;
  window.copy_label(utf8_title.c_str());
  if (description.icon != nullptr && WellFormed(*description.icon)) {
    const Picture& icon = *description.icon;
    const std::size_t pixels = std::size_t(icon.width) * std::size_t(icon.height);
    impl->icon_pixels.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      impl->icon_pixels[i * 4] = icon.rgb[i * 3];
      impl->icon_pixels[i * 4 + 1] = icon.rgb[i * 3 + 1];
      impl->icon_pixels[i * 4 + 2] = icon.rgb[i * 3 + 2];
      impl->icon_pixels[i * 4 + 3] = icon.mask.empty() || icon.mask[i] != 0 ? 255 : 0;
    }
    impl->icon =
        std::make_unique<Fl_RGB_Image>(impl->icon_pixels.data(), icon.width, icon.height, 4);
    window.icon(impl->icon.get());
  }
  impl->cursor = description.cursor;
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

int Window::client_width() const { return impl_->window->w(); }
int Window::client_height() const { return impl_->window->h(); }

void Window::AddTransparentLabel(const Rect& bounds, std::string_view text, const LOGFONTA& font,
                                 COLORREF color, UINT format) {
  std::optional<FontFace> face = FontFace::Resolve(font);
  std::optional<FontFace> chinese = FontFace::ResolveChinese(font);
  if (!face) face = chinese;
  if (!chinese) chinese = face;
  Fl_Font face_font = FL_HELVETICA;
  Fl_Font fallback_font = FL_HELVETICA;
  std::function<bool(char32_t)> covers = [](char32_t) { return true; };
  if (face) {
    face_font = RegisterFont(*face);
    fallback_font = RegisterFont(*chinese);
    if (face_font != fallback_font) {
      covers = [face = *face](char32_t code_point) { return face.Covers(code_point); };
    }
  }
  std::vector<TextLine> lines = LayOutText(text, (format & DT_SINGLELINE) != 0, covers);
  impl_->window->add(new TransparentLabel(bounds, std::move(lines), face_font, fallback_font,
                                          font.lfHeight, ToFlColor(color),
                                          (format & DT_CENTER) != 0));
}

void Window::AddPictureBox(const Rect& bounds, Picture picture) {
  if (!WellFormed(picture)) picture = Picture();
  impl_->window->add(new PictureBox(bounds, std::move(picture)));
}

void Window::Show() {
  Fl_Double_Window& window = *impl_->window;
  window.show();
  window.default_cursor(ToFlCursor(impl_->cursor));
}

int RunMessageLoop() {
  Fl::run();
  return 0;
}

void ExitProcess(UINT exit_code) {
  if (fl_display != nullptr) fl_close_display();
  std::exit(static_cast<int>(exit_code));
}

}  // namespace platform
