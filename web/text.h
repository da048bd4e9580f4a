// The text routines everything else stands on: searches, trimming, splitting, replacing, and
// cutting a piece out of a text around markers. Stateless: safe on any thread without a lock.
//
// Texts are code page 936 bytes; positions are 1-based byte positions, -1 meaning "not found".
// Choices that hold for every routine here:
// - An occurrence counts only where it begins on a character boundary: a lead byte (0x81-0xFE)
//   followed by a trail byte (0x40-0x7E, 0x80-0xFE) is one character (see web/cp936.h).
// - Ignoring case folds only the single-byte letters A-Z/a-z, never a trail byte or a full-width
//   letter.
// - An empty `what` occurs at the start position of FindText (so an empty match has a position of
//   its own) and nowhere else: FindTextFromEnd gives -1, ReplaceText and SplitText leave the text
//   whole, and the four cutting routines give "" for an empty marker.
// - Every routine runs in time linear in the length of its text (plus its other arguments).
// - A position that does not fit in an int is never reported: such occurrences count as absent.
#pragma once

#include <optional>
#include <string_view>

#include "web/types.h"

namespace web {

// Returns the position of the first occurrence of `what` that begins at or after `start` (a start
// of 0 or below means 1); -1 when there is none. An empty `what` answers the start itself while it
// lies within the text or just behind it.
int FindText(std::string_view text, std::string_view what, int start = 1,
             bool caseInsensitive = false);

// Returns the position of the last occurrence of `what` that begins before `start` (every
// occurrence counts when `start` is omitted); -1 when there is none or `what` is empty.
int FindTextFromEnd(std::string_view text, std::string_view what,
                    std::optional<int> start = std::nullopt, bool caseInsensitive = false);

// Returns `text` without its leading and trailing blanks: space, tab, CR, LF and the ideographic
// space A1 A1 (a whole character only).
Text TrimBlanks(std::string_view text);

// Returns `text` with every blank (as for TrimBlanks) removed.
Text RemoveAllBlanks(std::string_view text);

// Returns the pieces of `text` between the occurrences of `separator`, in order. Empty pieces are
// kept ("a;;b" gives "a", "", "b"; ";a;" gives "", "a", ""); the empty text gives no piece; an
// empty separator gives the whole text as one piece.
TextList SplitText(std::string_view text, std::string_view separator);

// Returns a copy of `text` in which the occurrences of `what`, taken from left to right without
// overlap, are each replaced once by `by`; an empty `what` leaves the text unchanged.
Text ReplaceText(std::string_view text, std::string_view what, std::string_view by = {},
                 bool caseSensitive = true);

// Returns the bytes between the first `leftMarker` at or after `start` and the first `rightMarker`
// after it; "" when either is missing. "#引号" in a marker stands for a double quote.
Text TextBetween(std::string_view text, std::string_view leftMarker, std::string_view rightMarker,
                 int start = 0, bool caseInsensitive = false);

// Returns the bytes after the first ":", without leading and trailing blanks; "" without a ":".
Text TextAfterColon(std::string_view text);

// Returns the bytes before the first `marker` at or after `start` (0 or below means 1), from the
// first byte of `text` on; "" when there is none.
Text TextBefore(std::string_view text, std::string_view marker, int start = 1,
                bool caseInsensitive = false);

// Returns the bytes after the last `marker` that begins before `reverseStart` (omitted: the length
// of `text`, so a marker in the last byte does not count); "" when there is none.
Text TextAfterLast(std::string_view text, std::string_view marker,
                   std::optional<int> reverseStart = std::nullopt, bool caseInsensitive = false);

}  // namespace web
