// JPEG through libjpeg with a bounded memory source; PNG through libpng's simplified reader.
// libjpeg reports fatal errors by calling back; the callback jumps back to the one frame that set
// the jump point, and that frame holds no object with a destructor, so nothing is skipped.
#include "platform/picture.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <limits>
#include <memory>
#include <png.h>

namespace platform {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the whole
  std::jmp_buf jump;
};

[[noreturn]] void JumpOnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Counts warnings (corrupt or truncated data) without printing anything.
void CountJpegWarning(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

void IgnoreJpegMessage(j_common_ptr) {}

struct JpegDecompressor {
  jpeg_decompress_struct info{};
  JpegErrors errors{};
  bool created = false;
  ~JpegDecompressor() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

bool Fail() {
  SetLastError(ERROR_INVALID_DATA);
  return false;
}

// Every libjpeg call that may fail happens below the jump point; `out` belongs to the caller.
bool ReadJpeg(JpegDecompressor& jpeg, const std::uint8_t* data, std::size_t size, Picture* out) {
  jpeg_decompress_struct* info = &jpeg.info;
  info->err = jpeg_std_error(&jpeg.errors.manager);
  jpeg.errors.manager.error_exit = JumpOnJpegError;
  jpeg.errors.manager.emit_message = CountJpegWarning;
  jpeg.errors.manager.output_message = IgnoreJpegMessage;
  if (setjmp(jpeg.errors.jump)) return false;
  jpeg_create_decompress(info);
  jpeg.created = true;
  jpeg_mem_src(info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) return false;
  if (info->image_width == 0 || info->image_height == 0 || info->image_width > kMaxPictureSide ||
      info->image_height > kMaxPictureSide) {
    return false;
  }
  info->out_color_space = JCS_RGB;
  jpeg_start_decompress(info);
  if (info->output_components != 3) return false;
  const std::size_t stride = std::size_t{info->output_width} * 3;
  out->width = static_cast<int>(info->output_width);
  out->height = static_cast<int>(info->output_height);
  out->rgb.resize(stride * info->output_height);
  while (info->output_scanline < info->output_height) {
    JSAMPROW row = out->rgb.data() + stride * info->output_scanline;
    if (jpeg_read_scanlines(info, &row, 1) != 1) return false;
    if (info->err->num_warnings > 0) return false;
  }
  jpeg_finish_decompress(info);
  return info->err->num_warnings == 0;
}

}  // namespace

bool DecodeJpeg(const std::uint8_t* data, std::size_t size, Picture* out) {
  if (data == nullptr || size == 0 || size > std::numeric_limits<unsigned long>::max() ||
      out == nullptr) {
    return Fail();
  }
  Picture picture;
  {
    JpegDecompressor jpeg;
    if (!ReadJpeg(jpeg, data, size, &picture)) return Fail();
  }
  *out = std::move(picture);
  return true;
}

bool DecodePng(const std::uint8_t* data, std::size_t size, Picture* out) {
  if (data == nullptr || size == 0 || out == nullptr) return Fail();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return Fail();
  std::unique_ptr<png_image, void (*)(png_imagep)> guard(&image, png_image_free);
  if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide ||
      image.height > kMaxPictureSide) {
    return Fail();
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return Fail();

  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  const std::size_t pixels = std::size_t{image.width} * image.height;
  picture.rgb.resize(pixels * 3);
  picture.mask.resize(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    picture.rgb[i * 3] = rgba[i * 4];
    picture.rgb[i * 3 + 1] = rgba[i * 4 + 1];
    picture.rgb[i * 3 + 2] = rgba[i * 4 + 2];
    picture.mask[i] = rgba[i * 4 + 3] >= 128 ? 1 : 0;
  }
  *out = std::move(picture);
  return true;
}

}  // namespace platform
