// The pictures built into the executable from app/resources/ at build time; nothing is read from
// files at run time. Read-only data, safe to use from any thread.
#pragma once

#include <cstdint>
#include <span>

namespace app {

// The banner picture: a baseline JFIF 1.01 JPEG, 489 x 154 pixels, 3 components, 96 dpi.
std::span<const std::uint8_t> BannerJpeg();

// The program icon: 48 x 48 pixels of 24-bit colour with a 1-bit mask (a PNG whose alpha is 0 or
// 255).
std::span<const std::uint8_t> IconPng();

}  // namespace app
