// The platform's code-page conversions between multi-byte text and UTF-16: code page 936 (also
// the system code page), and UTF-8. Thread-safe: the code page 936 tables are derived from iconv
// once, at first use, and only read afterwards.
//
// Contract shared by both calls: a size query first (dst null, dstLen 0) answers the number of
// units the result needs; a second call converts. srcLen -1 means "up to and including the
// terminating zero", which then counts in the answer; any other length is taken as given, zeros
// included, and nothing is added. On failure the answer is 0 and GetLastError() says why:
// ERROR_INVALID_PARAMETER for an unknown code page, flags other than 0, a null source, a srcLen of
// 0 or below -1, a negative dstLen, a null dst with dstLen > 0, or a result longer than INT_MAX;
// ERROR_INSUFFICIENT_BUFFER when dstLen is too small (what dst then holds within dstLen is
// unspecified). Room beyond the result, and beyond dstLen, is never written. Code page 936 counts
// as unknown when iconv cannot provide its tables.
#pragma once

#include "platform/win_types.h"

namespace platform {

// The system's ANSI code page; this system takes it to be 936.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr UINT kSystemCodePage = 936;

// Converts multi-byte text read in codePage (CP_ACP, 936 or CP_UTF8) to UTF-16 and answers the
// number of UTF-16 units. A byte sequence that is no character of the page becomes U+FFFD: in
// code page 936 a lead byte (0x81-0xFE) with a trail byte (0x40-0x7E, 0x80-0xFE) that maps to
// nothing as one U+FFFD, a lead byte without a trail byte on its own; in UTF-8 each maximal
// invalid subsequence, as Unicode recommends. Surrogate code points in UTF-8 are invalid.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);

// Converts UTF-16 to multi-byte text in codePage (CP_ACP, 936 or CP_UTF8) and answers the number
// of bytes. For code page 936 a character the page lacks (also any character beyond U+FFFF, and
// a lone surrogate) becomes the first character of defaultChar, "?" when defaultChar is null, and
// *usedDefault (when given) tells whether that happened. For UTF-8 a lone surrogate becomes
// U+FFFD, and defaultChar and usedDefault must be null.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, BOOL* usedDefault);

}  // namespace platform
