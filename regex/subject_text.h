// The subject's Text form, and where each of the subject's UTF-16 code units lands in it, so that a
// position search can start at a match's own byte. Internal to the regular-expression object.
// Thread-safety: immutable once built; any number of threads may read one.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com.h"
#include "web/types.h"

namespace regex {

class SubjectText {
 public:
  // Builds the Text form of `subject` (its string as Wide text through WideToMultiByte, system
  // code page) and the map of its code units onto that text's bytes.
  explicit SubjectText(const platform::Variant& subject);

  // Returns the subject's Text form.
  const web::Text& text() const { return text_; }

  // Returns the byte offset in text() at which the character holding code unit `index` begins:
  // the bytes of the units before it, the second half of a surrogate pair counting as part of
  // the pair's one character. Below 0 gives 0; at or beyond the last unit, text().size().
  std::size_t ByteOffset(long long index) const;

 private:
  platform::Variant units_;  // shares the subject value's string
  std::size_t unit_count_;   // the units up to the first zero unit, as WideToMultiByte reads them
  web::Text text_;
  std::vector<std::size_t> checkpoints_;  // the byte offset of every kStride-th unit
};

}  // namespace regex
