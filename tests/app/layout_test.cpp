// The static description MainWindow is built from: the window's properties, the controls in
// order, their colours, alignment and fonts, the label texts byte for byte in code page 936, and
// the forms of the embedded banner and icon.
#include <cstdint>
#include <iconv.h>
#include <memory>
#include <png.h>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/resources.h"
#include "platform/picture.h"

namespace {

using app::ControlKind;
using app::MainWindowLayout;
using platform::BYTE;
using platform::COLORREF;
using platform::LONG;
using platform::UINT;

// Converts UTF-8 to GBK (code page 936) with the C library, independently of the program.
std::string ToGbk(std::string_view utf8) {
  std::unique_ptr<void, int (*)(iconv_t)> converter(iconv_open("GBK", "UTF-8"), iconv_close);
  if (converter.get() == reinterpret_cast<iconv_t>(-1)) return "<no converter>";
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  if (iconv(converter.get(), &in, &in_left, &to, &out_left) == static_cast<std::size_t>(-1)) {
    return "<cannot convert>";
  }
  out.resize(out.size() - out_left);
  return out;
}

TEST(MainWindowLayoutTest, WindowProperties) {
  const app::MainWindowDescription& layout = MainWindowLayout();
  EXPECT_EQ(layout.outer.left, 50);
  EXPECT_EQ(layout.outer.top, 50);
  EXPECT_EQ(layout.outer.width, 453);
  EXPECT_EQ(layout.outer.height, 345);
  EXPECT_EQ(layout.title, "Kestrovane  v1.2");
  EXPECT_EQ(layout.background, 0x00A2AEDFu);
  EXPECT_EQ(layout.cursor, 32512);
}

TEST(MainWindowLayoutTest, ControlsInOrderWithTheirRectangles) {
  struct Case {
    std::string_view name;
    ControlKind kind;
    int left, top, width, height;
  };
  const Case kCases[] = {
      {"透明标签1", ControlKind::kTransparentLabel, 232, 208, 224, 168},
      {"图片框1", ControlKind::kPictureBox, 0, 0, 504, 152},
      {"透明标签3", ControlKind::kTransparentLabel, 136, 160, 176, 32},
      {"透明标签4", ControlKind::kTransparentLabel, 24, 200, 222, 272},
  };
  const auto& controls = MainWindowLayout().controls;
  ASSERT_EQ(controls.size(), std::size(kCases));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(controls[i].name, c.name);
    EXPECT_EQ(controls[i].kind, c.kind);
    EXPECT_EQ(controls[i].bounds.left, c.left);
    EXPECT_EQ(controls[i].bounds.top, c.top);
    EXPECT_EQ(controls[i].bounds.width, c.width);
    EXPECT_EQ(controls[i].bounds.height, c.height);
  }
  EXPECT_EQ(controls[1].picture.data(), app::BannerJpeg().data());
  EXPECT_EQ(MainWindowLayout().icon.data(), app::IconPng().data());
}

TEST(MainWindowLayoutTest, LabelColoursAlignmentAndFonts) {
  struct Case {
    std::size_t index;
    COLORREF color;
    UINT format;
    BYTE charset, out_precision, clip_precision, quality, pitch_and_family;
    std::string_view face;
  };
  const Case kCases[] = {
      {0, 0x000000, 0x00, 134, 0, 0, 0, 0x00, ""},
      {2, 0x800080, 0x01 | 0x20, 0, 3, 2, 1, 0x12, "Times New Roman"},
      {3, 0x000000, 0x00, 134, 0, 0, 0, 0x00, ""},
  };
  for (const Case& c : kCases) {
    const app::ControlDescription& label = MainWindowLayout().controls[c.index];
    SCOPED_TRACE(std::string(label.name));
    EXPECT_EQ(label.text_color, c.color);
    EXPECT_EQ(label.format, c.format);
    const platform::LOGFONTA& font = label.font;
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWidth, 0);
    EXPECT_EQ(font.lfEscapement, 0);
    EXPECT_EQ(font.lfOrientation, 0);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfItalic, 0);
    EXPECT_EQ(font.lfUnderline, 0);
    EXPECT_EQ(font.lfStrikeOut, 0);
    EXPECT_EQ(font.lfCharSet, c.charset);
    EXPECT_EQ(font.lfOutPrecision, c.out_precision);
    EXPECT_EQ(font.lfClipPrecision, c.clip_precision);
    EXPECT_EQ(font.lfQuality, c.quality);
    EXPECT_EQ(font.lfPitchAndFamily, c.pitch_and_family);
    EXPECT_EQ(std::string_view(font.lfFaceName), c.face);
  }
}

TEST(MainWindowLayoutTest, LabelTextsAreTheQuotedCodePage936Bytes) {
  struct Case {
    std::size_t index;
    std::size_t length;
    std::string_view utf8;
  };
  const Case kCases[] = {
      {0, 111,
       "F6: 无限子弹 《部分枪有效果》\r\n\r\n\r\nF7: 武器狂热 《一秒100发子弹》  \r\n\r\n\r\n"
       "F8: 8倍射速  《只支持死亡猎手》 \r\n\r\n\r\n"},
      {2, 25, "HOME键 显示/隐藏 功能菜单"},
      {3, 141,
       "\nF2: 完美透视 《敌人无处遁形》  \r\n\r\n  \r\nF3: 完美无后 《部分枪没效果》  \r\n \r\n\r\n"
       "F4: 自动瞄准 《  枪枪爆头  》\r\n  \r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n          \r\n\r\n"},
  };
  for (const Case& c : kCases) {
    const app::ControlDescription& label = MainWindowLayout().controls[c.index];
    SCOPED_TRACE(std::string(label.name));
    EXPECT_EQ(label.text.size(), c.length);
    EXPECT_EQ(label.text, ToGbk(c.utf8));
  }
}

// Reads a big-endian 16-bit value.
int Be16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] << 8 | bytes[at + 1];
}

TEST(MainWindowLayoutTest, BannerIsA489By154BaselineJfifJpegAt96Dpi) {
  const std::span<const std::uint8_t> jpeg = app::BannerJpeg();
  EXPECT_EQ(jpeg.size(), 28692u);
  ASSERT_GT(jpeg.size(), 20u);
  ASSERT_EQ(Be16(jpeg, 0), 0xFFD8);
  ASSERT_EQ(Be16(jpeg, 2), 0xFFE0);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&jpeg[6]), 5),
            std::string_view("JFIF\0", 5));
  EXPECT_EQ(jpeg[11], 1) << "JFIF major version";
  EXPECT_EQ(jpeg[12], 1) << "JFIF minor version";
  EXPECT_EQ(jpeg[13], 1) << "density in dots per inch";
  EXPECT_EQ(Be16(jpeg, 14), 96);
  EXPECT_EQ(Be16(jpeg, 16), 96);

  // Walk the segments to the frame header: baseline (SOF0), not progressive or extended.
  std::size_t at = 2;
  int frame_marker = 0;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const int marker = jpeg[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      frame_marker = marker;
      break;
    }
    at += 2 + static_cast<std::size_t>(Be16(jpeg, at + 2));
  }
  ASSERT_EQ(frame_marker, 0xC0);
  ASSERT_LT(at + 10, jpeg.size());
  EXPECT_EQ(jpeg[at + 4], 8) << "bits per sample";
  EXPECT_EQ(Be16(jpeg, at + 5), 154) << "height";
  EXPECT_EQ(Be16(jpeg, at + 7), 489) << "width";
  EXPECT_EQ(jpeg[at + 9], 3) << "components";
}

TEST(MainWindowLayoutTest, IconIs48By48ColourWithAOneBitMask) {
  const std::span<const std::uint8_t> png = app::IconPng();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  EXPECT_EQ(image.width, 48u);
  EXPECT_EQ(image.height, 48u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  int transparent = 0, opaque = 0, partial = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    transparent += rgba[i] == 0 ? 1 : 0;
    opaque += rgba[i] == 255 ? 1 : 0;
    partial += rgba[i] != 0 && rgba[i] != 255 ? 1 : 0;
  }
  EXPECT_GT(transparent, 0);
  EXPECT_GT(opaque, 0);
  EXPECT_EQ(partial, 0);
}

TEST(LoadMainWindowTest, PictureThatDoesNotDecodeFailsWithAReason) {
  const std::span<const std::uint8_t> banner = app::BannerJpeg();
  const std::span<const std::uint8_t> icon = app::IconPng();
  struct Case {
    const char* name;
    std::span<const std::uint8_t> banner;
    std::span<const std::uint8_t> icon;
    std::string error;
  };
  const Case kCases[] = {
      {"banner cut short", banner.first(banner.size() / 2), icon,
       "cannot decode the banner picture of 图片框1"},
      {"no banner at all", {}, icon, "cannot decode the banner picture of 图片框1"},
      {"icon cut short", banner, icon.first(40), "cannot decode the program icon"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    app::MainWindowDescription description = MainWindowLayout();
    description.controls[1].picture = c.banner;
    description.icon = c.icon;
    std::string error;
    EXPECT_EQ(app::LoadMainWindow(description, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
