// Drives the platform conversions with arbitrary code pages, lengths and buffer sizes, and the
// three web conversions with arbitrary bytes, checking the invariants that hold for any input:
// the size query agrees with the conversion, a short buffer fails without writing past its end,
// and text survives the round trips that lose nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_check.h"
#include "platform/codepage.h"
#include "web/codepage.h"

namespace {

platform::UINT PickCodePage(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return platform::CP_ACP;
    case 1:
      return 936;
    case 2:
      return platform::CP_UTF8;
    default:
      return input.ConsumeIntegral<platform::UINT>();
  }
}

std::u16string Units(const std::string& bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t k = 0; k < units.size(); ++k) {
    units[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                     static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
  }
  return units;
}

std::u16string Decode(platform::UINT code_page, const std::string& bytes) {
  if (bytes.empty()) return {};
  const int n = platform::MultiByteToWideChar(code_page, 0, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  if (n > 0) {
    CHECK(platform::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        out.data(), n) == n);
  }
  return out;
}

std::string Encode(platform::UINT code_page, const std::u16string& units) {
  if (units.empty()) return {};
  const int m = platform::WideCharToMultiByte(
      code_page, 0, units.data(), static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(m), '\0');
  if (m > 0) {
    CHECK(platform::WideCharToMultiByte(code_page, 0, units.data(), static_cast<int>(units.size()),
                                        out.data(), m, nullptr, nullptr) == m);
  }
  return out;
}

std::string Spell(const std::string& raw) {
  static const char* const kTokens[] = {"a",
                                        "<p>",
                                        "\xE4\xB8\xAD",
                                        "\xE6\x96\x87",
                                        "\xC3\xA9",
                                        "\xF0\x9F\x98\x80",
                                        "\xD6\xD0",
                                        "\xCE\xC4",
                                        "\xB0\x61",
                                        "\xA1\xA1",
                                        "\xE0\x80\x80",
                                        "\xED\xA0\x80",
                                        "\xF4\x90\x80\x80",
                                        "\xC0",
                                        "\xFF",
                                        "\x80",
                                        "\xE4\xB8",
                                        "\x81"};
  std::string out;
  for (unsigned char c : raw) {
    // Mostly the first eight (well-formed UTF-8 or code page 936), now and then a fault.
    out += kTokens[c < 224 ? c % 8 : c % (sizeof kTokens / sizeof kTokens[0])];
  }
  return out;
}

// Code page 936 text read one character at a time, each on its own call: what the whole text
// must read as, however many characters a call takes at once.
std::u16string Decode936OneByOne(const std::string& bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const int length =
        b >= 0x81 && b <= 0xFE && next >= 0x40 && next != 0x7F && next != 0xFF ? 2 : 1;
    char16_t unit = 0;
    CHECK(platform::MultiByteToWideChar(936, 0, bytes.data() + i, length, &unit, 1) == 1);
    out += unit;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The whole text with room for one unit per byte, as callers that skip the size query give.
std::u16string Decode936Roomy(const std::string& bytes) {
  if (bytes.empty()) return {};
  std::u16string out(bytes.size() + 1, u'#');
  const int n = platform::MultiByteToWideChar(936, 0, bytes.data(), static_cast<int>(bytes.size()),
                                              out.data(), static_cast<int>(out.size()));
  CHECK(n > 0 && out.substr(static_cast<std::size_t>(n)) ==
                     std::u16string(out.size() - static_cast<std::size_t>(n), u'#'));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// The units with every unpaired surrogate replaced by U+FFFD.
std::u16string Mended(const std::u16string& units) {
  std::u16string out = units;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const bool high = out[k] >= 0xD800 && out[k] <= 0xDBFF;
    if (high && k + 1 < out.size() && out[k + 1] >= 0xDC00 && out[k + 1] <= 0xDFFF) {
      ++k;
    } else if (IsSurrogate(out[k])) {
      out[k] = 0xFFFD;
    }
  }
  return out;
}

// Platform calls with arbitrary lengths: a size query, then a buffer of arbitrary room, allocated
// to exactly that room so that any write past it is caught.
void CheckPlatformCalls(FuzzedDataProvider& input, const std::string& bytes) {
  const platform::UINT code_page = PickCodePage(input);
  const bool whole = input.ConsumeBool();  // -1: up to and including the zero
  const int length = whole ? -1 : static_cast<int>(bytes.size());
  const int slack = input.ConsumeIntegralInRange(-3, 3);

  const int n = platform::MultiByteToWideChar(code_page, 0, bytes.c_str(), length, nullptr, 0);
  if (n > 0) {
    const int room = std::max(1, n + slack);
    auto buffer = std::make_unique<char16_t[]>(static_cast<std::size_t>(room));
    const int written =
        platform::MultiByteToWideChar(code_page, 0, bytes.c_str(), length, buffer.get(), room);
    CHECK(room >= n
              ? written == n
              : written == 0 && platform::GetLastError() == platform::ERROR_INSUFFICIENT_BUFFER);
  }

  const std::u16string units = Units(bytes);
  const int wide_length = whole ? -1 : static_cast<int>(units.size());
  const int m = platform::WideCharToMultiByte(code_page, 0, units.c_str(), wide_length, nullptr, 0,
                                              nullptr, nullptr);
  if (m > 0) {
    const int room = std::max(1, m + slack);
    auto buffer = std::make_unique<char[]>(static_cast<std::size_t>(room));
    const int written = platform::WideCharToMultiByte(code_page, 0, units.c_str(), wide_length,
                                                      buffer.get(), room, nullptr, nullptr);
    CHECK(room >= m
              ? written == m
              : written == 0 && platform::GetLastError() == platform::ERROR_INSUFFICIENT_BUFFER);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string control = input.ConsumeBytesAsString(3);
  FuzzedDataProvider choices(reinterpret_cast<const std::uint8_t*>(control.data()), control.size());
  const bool from_tokens = input.ConsumeBool();
  const std::string raw = input.ConsumeRemainingBytesAsString();
  // Random bytes are rarely well-formed for long, so half the runs spell the input out of
  // characters and broken sequences instead: long stretches of valid text reach the block-wise
  // size queries and the several-characters-at-once conversions.
  const std::string bytes = from_tokens ? Spell(raw) : raw;

  CheckPlatformCalls(choices, bytes);

  // UTF-8 decoding yields well-formed UTF-16, which goes to UTF-8 and back without loss.
  const std::u16string from_utf8 = Decode(platform::CP_UTF8, bytes);
  CHECK(Decode(platform::CP_UTF8, Encode(platform::CP_UTF8, from_utf8)) == from_utf8);
  // Arbitrary UTF-16 survives the trip through UTF-8 except for its unpaired surrogates.
  const std::u16string units = Units(bytes);
  CHECK(Decode(platform::CP_UTF8, Encode(platform::CP_UTF8, units)) == Mended(units));
  // Code page 936 decoding yields characters that the page encodes back to themselves, except
  // U+FFFD (for bytes that were no character), which the page lacks.
  const std::u16string from_936 = Decode(936, bytes);
  CHECK(from_936 == Decode936OneByOne(bytes));
  CHECK(Decode936Roomy(bytes) == from_936);
  std::u16string expected = from_936;
  for (char16_t& u : expected) {
    if (u == 0xFFFD) u = u'?';
  }
  CHECK(Decode(936, Encode(936, from_936)) == expected);

  // The web conversions: one zero unit at the end, nothing past the first zero byte.
  const web::Bytes wide = web::MultiByteToWide(bytes);
  CHECK(wide.size() >= 2 && wide.size() % 2 == 0 && wide[wide.size() - 1] == 0 &&
        wide[wide.size() - 2] == 0);
  const web::Bytes wide_936 = web::MultiByteToWide(bytes, 936);
  const web::Text back = web::WideToMultiByte(wide_936);
  CHECK(back.find('\0') == std::string::npos);
  CHECK(web::Utf8To936(bytes) == web::WideToMultiByte(wide, 936));
  CHECK(web::WideToMultiByte(web::Bytes(bytes.begin(), bytes.end()), 65001).find('\0') ==
        std::string::npos);
  return 0;
}
