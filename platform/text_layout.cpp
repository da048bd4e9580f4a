// Font linking the way the platform does it: the requested face draws every character it has, the
// default Chinese face draws the others, so mostly-Chinese text in a Latin face still reads.
#include "platform/text_layout.h"

#include <algorithm>
#include <utility>

#include <fontconfig/fontconfig.h>

#include "platform/codepage.h"

namespace platform {
namespace {

// Narrow text, both face names and laid-out strings, is read as code page 936.
constexpr UINT kCodePage936 = 936;
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// Uses two calls: the first measures the needed units, the second writes them. A failure in either
// call leaves an empty result.
std::u16string ToWide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(kCodePage936, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const int written =
      MultiByteToWideChar(kCodePage936, 0, text.data(), length, wide.data(), needed);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

// Same two-call pattern as ToWide, here from UTF-16 to UTF-8.
std::string ToUtf8(std::u16string_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string utf8(static_cast<std::size_t>(needed), '\0');
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
  utf8.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return utf8;
}

// Cuts one line of UTF-16 into runs by coverage; a lone surrogate counts as U+FFFD.
TextLine CutRuns(std::u16string_view line, const std::function<bool(char32_t)>& covers) {
  TextLine runs;
  std::size_t start = 0;
  // Holds whether the run begun at `start` needs the fallback face.
  bool run_fallback = false;
  for (std::size_t i = 0; i < line.size();) {
    char32_t code_point = line[i];
    std::size_t units = 1;
    // A high surrogate followed by a low one forms one code point. For example D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (code_point >= 0xD800 && code_point <= 0xDBFF && i + 1 < line.size() &&
        line[i + 1] >= 0xDC00 && line[i + 1] <= 0xDFFF) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (line[i + 1] - 0xDC00);
      units = 2;
    } else if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      code_point = 0xFFFD;
    }
    const bool fallback = !covers(code_point);
    // The i > start test lets the first character set run_fallback without emitting an empty run.
    // Runs split only between whole code points, so a surrogate pair is never cut.
    if (i > start && fallback != run_fallback) {
      runs.push_back({ToUtf8(line.substr(start, i - start)), run_fallback});
      start = i;
    }
    run_fallback = fallback;
    i += units;
  }
  // An empty line gives a TextLine with no runs.
  if (start < line.size()) runs.push_back({ToUtf8(line.substr(start)), run_fallback});
  return runs;
}

std::optional<FontFace> Match(FcPattern* request, bool bold, bool italic);

}  // namespace

class FontFaceBuilder {
 public:
  // FcCharSetCopy takes the face's own reference, which the deleter drops when the last copy of
  // the face goes. This way the charset outlives the match pattern that owned it.
  static FontFace Make(std::string family, bool bold, bool italic, FcCharSet* charset) {
    FontFace face;
    face.family_ = std::move(family);
    face.bold_ = bold;
    face.italic_ = italic;
    face.charset_ = std::shared_ptr<void>(
        FcCharSetCopy(charset), [](void* set) { FcCharSetDestroy(static_cast<FcCharSet*>(set)); });
    return face;
  }
};

namespace {

std::optional<FontFace> Match(FcPattern* request, bool bold, bool italic) {
  // Weight and slant are added before substitution, so the configuration rules and defaults see
  // them.
  FcPatternAddInteger(request, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(request, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (!FcConfigSubstitute(nullptr, request, FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(request);
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, request, &result), FcPatternDestroy);
  if (!match) return std::nullopt;
  FcChar8* family = nullptr;
  FcCharSet* charset = nullptr;
  // The family string and charset belong to `match`, which is destroyed on return. Make therefore
  // gets the family converted to a std::string and copies the charset.
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
      FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch) {
    return std::nullopt;
  }
  return FontFaceBuilder::Make(reinterpret_cast<const char*>(family), bold, italic, charset);
}

// Only the two Chinese charsets map to a language; every other charset gives nullptr.
const char* LanguageOf(BYTE charset) {
  switch (charset) {
    case GB2312_CHARSET:
      return "zh-cn";
    case CHINESEBIG5_CHARSET:
      return "zh-tw";
    default:
      return nullptr;
  }
}

}  // namespace

std::optional<FontFace> FontFace::Resolve(const LOGFONTA& font) {
  Pattern request(FcPatternCreate(), FcPatternDestroy);
  if (!request) return std::nullopt;
  // lfFaceName may fill all LF_FACESIZE bytes without a NUL. find then gives npos, and min clamps
  // the length to the array.
  const std::size_t face_length = std::string_view(font.lfFaceName, LF_FACESIZE).find('\0');
  const std::string name = ToUtf8(
      ToWide(std::string_view(font.lfFaceName, std::min<std::size_t>(face_length, LF_FACESIZE))));
  const char* language = LanguageOf(font.lfCharSet);
  // A face name wins. Without one, a Chinese charset asks for a font by language, and anything
  // else asks for "sans-serif".
  if (!name.empty()) {
    FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  } else if (language != nullptr) {
    FcPatternAddString(request.get(), FC_LANG, reinterpret_cast<const FcChar8*>(language));
  } else {
    FcPatternAddString(request.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  }
  // Weight 700 counts as bold and 400 as regular, since the cut is at 600. Any non-zero lfItalic
  // asks for italic.
  return Match(request.get(), font.lfWeight >= 600, font.lfItalic != 0);
}

// Clearing the name and setting GB2312 sends Resolve down the "zh-cn" language branch, while
// weight and italic are kept.
std::optional<FontFace> FontFace::ResolveChinese(const LOGFONTA& font) {
  LOGFONTA chinese = font;
  chinese.lfFaceName[0] = '\0';
  chinese.lfCharSet = GB2312_CHARSET;
  return Resolve(chinese);
}

// A face without a charset covers nothing, so all its text takes the fallback face.
bool FontFace::Covers(char32_t code_point) const {
  return charset_ && FcCharSetHasChar(static_cast<const FcCharSet*>(charset_.get()),
                                      static_cast<FcChar32>(code_point));
}

std::vector<TextLine> LayOutText(std::string_view text, bool single_line,
                                 const std::function<bool(char32_t)>& covers) {
  const std::u16string wide = ToWide(text);
  std::vector<TextLine> lines;
  std::u16string line;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    // A lone CR is always dropped, so "a\rb" gives "ab". In single-line mode CR LF is dropped too,
    // so "a\r\nb" gives "ab".
    if (unit == kCr) {
      const bool crlf = i + 1 < wide.size() && wide[i + 1] == kLf;
      if (crlf && !single_line) {
        lines.push_back(CutRuns(line, covers));
        line.clear();
        ++i;
      }
      continue;
    }
    if (unit == kLf) {
      if (!single_line) {
        lines.push_back(CutRuns(line, covers));
        line.clear();
      }
      continue;
    }
    line.push_back(unit);
  }
  // The last line is always pushed. An empty text therefore gives one empty line, and a trailing
  // line break gives a trailing empty line.
  lines.push_back(CutRuns(line, covers));
  return lines;
}

}  // namespace platform
