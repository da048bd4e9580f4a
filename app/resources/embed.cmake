# Writes OUTPUT, a C++ source that holds the banner (BANNER) and the icon (ICON) as byte arrays.
# usage: cmake -DOUTPUT=file.cpp -DBANNER=banner.jpg -DICON=icon.png -P embed.cmake
function(kv_byte_array path variable)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  if(digits EQUAL 0)
    message(FATAL_ERROR "embed.cmake: ${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  set(${variable} "${bytes}" PARENT_SCOPE)
endfunction()

kv_byte_array(${BANNER} banner)
kv_byte_array(${ICON} icon)
file(WRITE ${OUTPUT}.tmp "// Generated at build time from app/resources/ by embed.cmake; do not edit.
#include \"app/resources.h\"

namespace app {
namespace {

const std::uint8_t kBanner[] = {
    ${banner}};

const std::uint8_t kIcon[] = {
    ${icon}};

}  // namespace

std::span<const std::uint8_t> BannerJpeg() { return kBanner; }
std::span<const std::uint8_t> IconPng() { return kIcon; }

}  // namespace app
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
