// The regular-expression object: compiles a pattern with its options against a code page 936
// subject through the platform's "VBScript.RegExp" engine, then answers match counts, match and
// sub-match texts with their byte positions in the subject, and replacements.
// Thread-safety: an object is made, used and destroyed on one thread, whose COM initialisation
// count it holds one step of while it lives; different objects may live on different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/com.h"
#include "web/types.h"

namespace regex {

class SubjectText;

// Choices where the behaviour was open:
// - Positions are searched from the match's own byte (the byte length of the subject's Text form
//   before its first code unit), never from a byte in front of it, so a match reports where it
//   stands and a sub-match the first occurrence of its text at or after its match's start.
// - The position search always compares case-sensitively: the case switch is taken from the
//   engine's IgnoreCase read back as text ("True" or "False"), which is never "0".
// - A CoInitialize that fails is not answered by a CoUninitialize, and an object destroyed on a
//   thread other than the one that made it leaves that thread's COM count alone.
class RegexObject {
 public:
  // Makes an object with empty members and initialises COM for this thread.
  RegexObject();
  // The same as Clone(): names the same engine object and match collection, copies the subject.
  RegexObject(const RegexObject& other);
  // Takes over what `other` names and holds, as Clone() would; this object's COM initialisation
  // stays its own.
  RegexObject& operator=(const RegexObject& other);
  // Releases the members, then ends this object's COM initialisation.
  virtual ~RegexObject();

  // Returns a new object that names this one's engine object and match collection and holds a
  // copy of its subject; later Creates on either leave the other unchanged.
  virtual RegexObject Clone() const;

  // Makes a new engine with the options, compiles `pattern` (with every "#引号" turned into a
  // double quote when `quoteToken` is set) and executes it on `subject`. Returns true when the
  // execution gave a match collection, also one without matches; false when the engine could not
  // be made or refused the pattern.
  virtual bool Create(std::string_view pattern, std::string_view subject,
                      bool caseSensitive = false, bool multiLine = true, bool global = true,
                      bool quoteToken = false);

  // Does nothing.
  virtual void Nothing() const;

  // Returns the pattern as the engine holds it; "" when there is no engine object.
  virtual web::Text PatternText() const;

  // Returns the subject with the matches replaced by `replacement` ($& $1 ... as the engine
  // reads them); "" when there is no engine object or it refuses.
  virtual web::Text Replace(std::string_view replacement = {}) const;

  // Returns the number of matches; 0 when there is no match collection.
  virtual int MatchCount() const;

  // Returns the text of match `matchNumber` (1-based); "" when there is none. When `position` is
  // given, writes the match's 0-based byte offset in the subject into it (-2 when not found; a
  // missing match gives 0).
  virtual web::Text MatchText(int matchNumber, int* position = nullptr) const;

  // Returns the text of sub-match `subMatchNumber` (1-based) of match `matchNumber`; "" when
  // there is none or it did not take part. When `position` is given, writes the 0-based byte
  // offset of the first occurrence of that text at or after its match's start (-2 when not
  // found; an empty or missing sub-match gives its match's offset).
  virtual web::Text SubMatchText(int matchNumber, int subMatchNumber,
                                 int* position = nullptr) const;

  // Returns the number of sub-matches of the first match; 0 when there is no match.
  virtual int SubMatchCount() const;

 private:
  friend class RegexObjectTestPeer;

  // Initialises COM for this thread, once per object.
  void Init();
  // Releases the engine object, the match collection and the subject, then ends COM.
  void Finalize();
  // Returns the 0-based byte offset of the first occurrence of `found` at or after the start of
  // `match` in the subject's Text form; -2 when there is none.
  int FindPosition(const platform::ObjectRef& match, std::string_view found) const;
  // Returns the text a string value read from the engine converts to, as the part of the subject's
  // Text form that it is, when it is one (see SubjectText::PartText); the form is built first
  // when `build_form` is set, and otherwise used only when it has been built. nullopt otherwise.
  std::optional<std::string_view> SubjectPart(const platform::Variant& value,
                                              bool build_form) const;
  // Returns the subject's Text form with its code-unit map, built at the first need.
  const SubjectText& SubjectTextForm() const;

  platform::ObjectRef engine_;
  platform::ObjectRef matches_;
  platform::Variant subject_;
  // The subject bytes of the latest Create up to their first zero byte, until the Text form is
  // built from them (they are usually that form already).
  mutable std::shared_ptr<const web::Text> subject_source_;
  // Derived from subject_ only, so it is kept until the next Create and shared with clones.
  mutable std::shared_ptr<const SubjectText> subject_text_;
  std::uint64_t com_thread_ = 0;  // the thread whose COM count this object holds a step of
  bool com_initialised_ = false;
};

// Returns `text` (up to its first zero byte) read in code page 936 as Wide text: UTF-16LE units
// and one zero unit; "" gives 00 00, and a text the platform cannot take the empty buffer.
web::Bytes AnsiToWide936(std::string_view text);

}  // namespace regex
