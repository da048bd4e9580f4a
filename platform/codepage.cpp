// Code page 936 goes through lookup tables that are filled once by asking glibc's iconv about
// every possible character (its "CP936" converter, the same as "GBK", maps 0x80 to the euro sign
// as code page 936 does). A conversion is then one table read per character, several times
// faster than calling iconv, and it can count without converting for the size query. UTF-8 is
// decoded and encoded by hand; that needs no table.
//
// Every converter is a template over whether it writes: the size query runs the same code without
// storing anything, so both calls always agree on the length.
#include "platform/codepage.h"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::uint16_t kUnmapped = 0xFFFF;  // no code page 936 character has these bytes
constexpr std::size_t kTrailCount = 0xFE - 0x40 + 1;

constexpr bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// Converts one whole input with iconv; false when iconv refuses any of it.
bool ConvertWhole(void* cd, const char* in, std::size_t in_size, std::string& out) {
  iconv(static_cast<iconv_t>(cd), nullptr, nullptr, nullptr, nullptr);
  char buffer[16];
  char* in_ptr = const_cast<char*>(in);
  char* out_ptr = buffer;
  std::size_t out_left = sizeof buffer;
  if (iconv(static_cast<iconv_t>(cd), &in_ptr, &in_size, &out_ptr, &out_left) ==
          static_cast<std::size_t>(-1) ||
      in_size != 0) {
    return false;
  }
  out.assign(buffer, out_ptr);
  return true;
}

// The single UTF-16 unit that a UTF-16LE byte string of length 2 holds; 0 for anything else.
char16_t OneUnit(const std::string& utf16le) {
  if (utf16le.size() != 2) return 0;
  return static_cast<char16_t>(static_cast<unsigned char>(utf16le[0]) |
                               static_cast<unsigned char>(utf16le[1]) << 8);
}

struct Cp936Tables {
  bool ready = false;
  // A byte on its own: ASCII, 0x80 (the euro sign), else U+FFFD.
  std::array<char16_t, 256> single{};
  // [lead - 0x81][trail - 0x40]: the character of a lead and a trail byte, U+FFFD when it has
  // none (the 0x7F column is never read: 0x7F is no trail byte).
  std::vector<char16_t> pairs;
  // [UTF-16 unit]: the character's bytes, one (< 0x100) or lead << 8 | trail; kUnmapped if none.
  std::vector<std::uint16_t> encode;
};

Cp936Tables BuildTables() {
  Cp936Tables tables;
  const IconvHandle decoder = OpenIconv("UTF-16LE", "CP936");
  const IconvHandle encoder = OpenIconv("CP936", "UTF-16LE");
  if (!decoder || !encoder) return tables;

  std::string out;
  for (unsigned b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    const char16_t u = ConvertWhole(decoder.get(), &in, 1, out) ? OneUnit(out) : 0;
    tables.single[b] = (u != 0 || b == 0) ? u : kReplacement;
  }
  tables.pairs.assign((0xFE - 0x81 + 1) * kTrailCount, kReplacement);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char16_t u = ConvertWhole(decoder.get(), in, 2, out) ? OneUnit(out) : 0;
      if (u != 0 && !IsHighSurrogate(u) && !IsLowSurrogate(u)) {
        tables.pairs[(lead - 0x81) * kTrailCount + (trail - 0x40)] = u;
      }
    }
  }
  tables.encode.assign(0x10000, kUnmapped);
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    const char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    if (!ConvertWhole(encoder.get(), in, 2, out)) continue;
    const auto b0 = out.empty() ? 0u : static_cast<unsigned char>(out[0]);
    if (out.size() == 1 && !IsLeadByte(static_cast<unsigned char>(b0))) {
      tables.encode[u] = static_cast<std::uint16_t>(b0);
    } else if (out.size() == 2 && IsLeadByte(static_cast<unsigned char>(b0)) &&
               IsTrailByte(static_cast<unsigned char>(out[1]))) {
      tables.encode[u] = static_cast<std::uint16_t>(b0 << 8 | static_cast<unsigned char>(out[1]));
    }
  }
  tables.ready = true;
  return tables;
}

const Cp936Tables& Tables() {
  static const Cp936Tables tables = BuildTables();  // built once, thread-safe
  return tables;
}

// Where converted units go: nowhere (size query) or into a buffer of fixed capacity.
template <bool kWrite, typename Unit>
class Output {
 public:
  Output(Unit* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // Each Put appends all its units, or none when they do not fit.
  bool Put(Unit a) {
    if constexpr (kWrite) {
      if (size_ == capacity_) return false;
      buffer_[size_] = a;
    }
    ++size_;
    return true;
  }
  bool Put(Unit a, Unit b) {
    if constexpr (kWrite) {
      if (capacity_ - size_ < 2) return false;
      buffer_[size_] = a;
      buffer_[size_ + 1] = b;
    }
    size_ += 2;
    return true;
  }
  bool Put(const Unit* units, std::size_t count) {
    if constexpr (kWrite) {
      if (capacity_ - size_ < count) return false;
      std::memcpy(buffer_ + size_, units, count * sizeof(Unit));
    }
    size_ += count;
    return true;
  }
  // Appends 8 bytes known to be ASCII, widened as they are.
  bool PutAscii8(const unsigned char* s) {
    if constexpr (kWrite) {
      if (capacity_ - size_ < 8) return false;
      for (int k = 0; k < 8; ++k) buffer_[size_ + k] = static_cast<Unit>(s[k]);
    }
    size_ += 8;
    return true;
  }
  std::size_t size() const { return size_; }

 private:
  Unit* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

bool EightAscii(const unsigned char* s) {
  std::uint64_t v;
  std::memcpy(&v, s, sizeof v);
  return (v & 0x8080808080808080ULL) == 0;
}

// Each Decode/Encode returns false when the output ran out of room.

template <bool kWrite>
bool Decode936(const Cp936Tables& tables, const unsigned char* s, std::size_t n,
               Output<kWrite, char16_t>& out) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && EightAscii(s + i) && out.PutAscii8(s + i)) {
      i += 8;
      continue;
    }
    const unsigned char b = s[i];
    char16_t u;
    if (IsLeadByte(b) && i + 1 < n && IsTrailByte(s[i + 1])) {
      u = tables.pairs[(b - 0x81) * kTrailCount + (s[i + 1] - 0x40)];
      i += 2;
    } else {
      u = tables.single[b];
      i += 1;
    }
    if (!out.Put(u)) return false;
  }
  return true;
}

template <bool kWrite>
bool DecodeUtf8(const unsigned char* s, std::size_t n, Output<kWrite, char16_t>& out) {
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && EightAscii(s + i) && out.PutAscii8(s + i)) {
      i += 8;
      continue;
    }
    const unsigned char b = s[i];
    if (b < 0x80) {
      if (!out.Put(b)) return false;
      ++i;
      continue;
    }
    std::size_t need;
    std::uint32_t cp;
    unsigned char low = 0x80;  // the range allowed for the next byte
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0Fu;
      if (b == 0xE0) low = 0xA0;   // no overlong forms
      if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07u;
      if (b == 0xF0) low = 0x90;   // no overlong forms
      if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
      if (!out.Put(kReplacement)) return false;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool whole = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= n || s[j] < low || s[j] > high) {
        whole = false;
        break;
      }
      low = 0x80;
      high = 0xBF;
      cp = cp << 6 | (s[j] & 0x3Fu);
    }
    i = j;  // an invalid sequence's maximal valid prefix becomes one U+FFFD
    bool ok;
    if (!whole) {
      ok = out.Put(kReplacement);
    } else if (cp >= 0x10000) {
      ok = out.Put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                   static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      ok = out.Put(static_cast<char16_t>(cp));
    }
    if (!ok) return false;
  }
  return true;
}

// The character that stands for one the page lacks: one or two bytes.
struct DefaultChar {
  char bytes[2] = {'?', '\0'};
  std::size_t size = 1;
};

template <bool kWrite>
bool Encode936(const Cp936Tables& tables, const char16_t* s, std::size_t n,
               const DefaultChar& default_char, bool& used_default, Output<kWrite, char>& out) {
  std::size_t i = 0;
  while (i < n) {
    const char16_t u = s[i];
    if (u < 0x80) {
      if (!out.Put(static_cast<char>(u))) return false;
      ++i;
      continue;
    }
    std::uint16_t bytes = kUnmapped;
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      i += 2;  // one character beyond U+FFFF, which the page lacks
    } else {
      if (!IsHighSurrogate(u) && !IsLowSurrogate(u)) bytes = tables.encode[u];
      i += 1;
    }
    bool ok;
    if (bytes == kUnmapped) {
      used_default = true;
      ok = out.Put(default_char.bytes, default_char.size);
    } else if (bytes < 0x100) {
      ok = out.Put(static_cast<char>(bytes));
    } else {
      ok = out.Put(static_cast<char>(bytes >> 8), static_cast<char>(bytes & 0xFF));
    }
    if (!ok) return false;
  }
  return true;
}

template <bool kWrite>
bool EncodeUtf8(const char16_t* s, std::size_t n, Output<kWrite, char>& out) {
  std::size_t i = 0;
  while (i < n) {
    std::uint32_t cp = s[i];
    ++i;
    if (cp < 0x80) {
      if (!out.Put(static_cast<char>(cp))) return false;
      continue;
    }
    if (IsHighSurrogate(static_cast<char16_t>(cp)) && i < n && IsLowSurrogate(s[i])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i] - 0xDC00u);
      ++i;
    } else if (IsHighSurrogate(static_cast<char16_t>(cp)) ||
               IsLowSurrogate(static_cast<char16_t>(cp))) {
      cp = kReplacement;  // a lone surrogate is no character
    }
    char bytes[4];
    std::size_t count;
    if (cp < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | cp >> 6);
      count = 1;
    } else if (cp < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | cp >> 12);
      bytes[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      count = 2;
    } else {
      bytes[0] = static_cast<char>(0xF0 | cp >> 18);
      bytes[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      count = 3;
    }
    bytes[count++] = static_cast<char>(0x80 | (cp & 0x3F));
    if (!out.Put(bytes, count)) return false;
  }
  return true;
}

enum class Page { kUnknown, k936, kUtf8 };

Page Resolve(UINT code_page) {
  if (code_page == CP_UTF8) return Page::kUtf8;
  if ((code_page == CP_ACP || code_page == kSystemCodePage) && Tables().ready) return Page::k936;
  return Page::kUnknown;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
  const Page page = Resolve(codePage);
  if (page == Page::kUnknown || flags != 0 || src == nullptr || srcLen == 0 || srcLen < -1 ||
      dstLen < 0 || (dst == nullptr && dstLen != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const std::size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
  std::size_t size;
  if (dstLen == 0) {
    Output<false, char16_t> out(nullptr, 0);
    if (page == Page::k936) {
      Decode936(Tables(), s, n, out);
    } else {
      DecodeUtf8(s, n, out);
    }
    size = out.size();
  } else {
    Output<true, char16_t> out(dst, static_cast<std::size_t>(dstLen));
    const bool fits = page == Page::k936 ? Decode936(Tables(), s, n, out) : DecodeUtf8(s, n, out);
    if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    size = out.size();
  }
  if (size > INT_MAX) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<int>(size);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault) {
  const Page page = Resolve(codePage);
  if (page == Page::kUnknown || flags != 0 || src == nullptr || srcLen == 0 || srcLen < -1 ||
      dstLen < 0 || (dst == nullptr && dstLen != 0) ||
      (page == Page::kUtf8 && (defaultChar != nullptr || usedDefault != nullptr)) ||
      (defaultChar != nullptr && *defaultChar == '\0')) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  DefaultChar default_char;
  if (defaultChar != nullptr) {
    const auto lead = static_cast<unsigned char>(defaultChar[0]);
    const auto trail = static_cast<unsigned char>(defaultChar[1]);
    default_char.bytes[0] = defaultChar[0];
    default_char.bytes[1] = defaultChar[1];
    default_char.size = IsLeadByte(lead) && IsTrailByte(trail) ? 2 : 1;
  }
  const std::size_t n =
      srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<std::size_t>(srcLen);
  bool used_default = false;
  std::size_t size;
  if (dstLen == 0) {
    Output<false, char> out(nullptr, 0);
    if (page == Page::k936) {
      Encode936(Tables(), src, n, default_char, used_default, out);
    } else {
      EncodeUtf8(src, n, out);
    }
    size = out.size();
  } else {
    Output<true, char> out(dst, static_cast<std::size_t>(dstLen));
    const bool fits = page == Page::k936
                          ? Encode936(Tables(), src, n, default_char, used_default, out)
                          : EncodeUtf8(src, n, out);
    if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
    size = out.size();
  }
  if (size > INT_MAX) return Fail(ERROR_INVALID_PARAMETER);
  if (usedDefault != nullptr) *usedDefault = used_default ? kTrue : kFalse;
  return static_cast<int>(size);
}

}  // namespace platform
