// The subject's Text form, and where each of the subject's UTF-16 code units lands in it, so that a
// position search can start at a match's own byte. Internal to the regular-expression object.
// Thread-safety: immutable once built; any number of threads may read one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "web/types.h"

namespace regex {

class SubjectText {
 public:
  // Builds the Text form of `subject` (its string as Wide text through WideToMultiByte, system
  // code page) and the map of its code units onto that text's bytes.
  explicit SubjectText(const platform::Variant& subject);

  // The same, taking `source` itself as the Text form when the subject's units are exactly the
  // characters of `source` read in code page 936 and each of them converts back to its own bytes
  // (the usual case for a subject made from `source`), which saves converting the subject back.
  SubjectText(const platform::Variant& subject, std::shared_ptr<const web::Text> source);

  // Marks a source that the subject was read from by MultiByteToWideChar with code page 936.
  struct ReadFrom {};
  // The same for a subject that is `source` read in code page 936, as the regular-expression
  // object makes it; this is trusted rather than checked. Then `source` is the Text form exactly
  // when each of the subject's units is whole (see ClassifyWholeUnits), which the units alone
  // tell, eight at a time; failing that, the form is made as the constructor above makes it.
  SubjectText(const platform::Variant& subject, std::shared_ptr<const web::Text> source, ReadFrom);

  // Returns the subject's Text form.
  const web::Text& text() const { return *text_; }

  // Returns the byte offset in text() at which the character holding code unit `index` begins:
  // the bytes of the units before it, the second half of a surrogate pair counting as part of
  // the pair's one character. Below 0 gives 0; at or beyond the last unit, text().size().
  std::size_t ByteOffset(long long index) const;

  // Returns what WideCharToMultiByte (system code page) makes of `part` when `part` lies within the
  // subject's own string and the Text form was taken from the caller's bytes: then every unit is a
  // whole character that converts back to its own bytes, so any run of units becomes exactly the
  // bytes between their offsets, and no conversion is needed. nullopt otherwise.
  std::optional<std::string_view> PartText(std::u16string_view part) const {
    if (!from_source_) return std::nullopt;
    const auto begin = reinterpret_cast<std::uintptr_t>(units_.string().data());
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    if (at < begin || (at - begin) / sizeof(char16_t) + part.size() > unit_count_) {
      return std::nullopt;
    }
    const std::size_t first = (at - begin) / sizeof(char16_t);
    const std::size_t from = ByteOffset(static_cast<long long>(first));
    const std::size_t to = ByteOffset(static_cast<long long>(first + part.size()));
    return std::string_view(*text_).substr(from, to - from);
  }

 private:
  // Takes `source` as the Text form when BuildFromSource accepts it, else converts the subject.
  void BuildChecked(std::shared_ptr<const web::Text> source);
  // Converts the subject back and maps its units from their byte lengths.
  void BuildFromUnits();
  // Maps the units from `source`'s characters, which must stand for all unit_count_ units one for
  // one; false (nothing kept) when they do not, or do not convert back to themselves.
  bool BuildFromSource(const web::Text& source);
  // Maps the units, all unit_count_ of them read from `source`, when each of them is whole; false
  // (nothing kept) otherwise.
  bool BuildFromWholeUnits(const web::Text& source);
  // Sums the bit maps into the byte offset of each word's first unit; returns the bytes of all.
  std::size_t SumWords();

  platform::Variant units_;  // shares the subject value's string
  std::size_t unit_count_;   // the units up to the first zero unit, as WideToMultiByte reads them
  std::shared_ptr<const web::Text> text_;
  bool from_source_ = false;  // text_ is the caller's bytes, each character a unit of its own
  // One bit a unit, 64 units a word: a unit that becomes two bytes, and one that becomes none
  // (the first half of a surrogate pair; empty when there is none). Every other unit is one byte.
  std::vector<std::uint64_t> two_bytes_;
  std::vector<std::uint64_t> no_bytes_;
  std::vector<std::size_t> word_offsets_;  // the byte offset of each word's first unit
};

}  // namespace regex
