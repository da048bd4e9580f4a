// Lays out a label's text for drawing: code page 936 in, lines of UTF-8 runs out, each run marked
// for the requested face or for the default Chinese face that draws what the requested face lacks.
// Faces come from fontconfig. Not thread-safe: call from the thread that draws.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi.h"

namespace platform {

// A face that fontconfig picked for a font request, with the characters it can draw.
class FontFace {
 public:
  // Resolves a request: a named face through fontconfig's match for that name (its aliases
  // included); an empty name with GB2312_CHARSET or CHINESEBIG5_CHARSET through the best face for
  // that language; any other empty name through "sans-serif". Empty when no font is installed.
  static std::optional<FontFace> Resolve(const LOGFONTA& font);
  // Resolves the default Chinese face with the weight and slant of `font`.
  static std::optional<FontFace> ResolveChinese(const LOGFONTA& font);

  // The family name (UTF-8) under which fontconfig finds this face again.
  const std::string& family() const { return family_; }
  bool bold() const { return bold_; }
  bool italic() const { return italic_; }
  // Returns true when the face has a glyph for the code point.
  bool Covers(char32_t code_point) const;

 private:
  friend class FontFaceBuilder;

  std::string family_;
  bool bold_ = false;
  bool italic_ = false;
  std::shared_ptr<void> charset_;  // FcCharSet, released with FcCharSetDestroy
};

// A stretch of one line drawn with one face.
struct TextRun {
  std::string utf8;
  bool fallback = false;  // true: drawn with the default Chinese face
  bool operator==(const TextRun&) const = default;
};
using TextLine = std::vector<TextRun>;

// Splits `text` (code page 936) into lines and runs. Lines end at each CR LF and each lone LF; a
// lone CR is dropped. With `single_line`, CR and LF are dropped and the result is one line. Each
// line is cut into maximal runs of code points that `covers` accepts (requested face) or refuses
// (fallback face). Blanks stay in their runs. An empty text gives one empty line.
std::vector<TextLine> LayOutText(std::string_view text, bool single_line,
                                 const std::function<bool(char32_t)>& covers);

}  // namespace platform
