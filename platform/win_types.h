// The basic value types and the last-error code of the platform layer, in the platform's own terms.
// GetLastError/SetLastError are per thread; everything else here is a plain type.
#pragma once

#include <cstdint>

namespace platform {

using BOOL = int;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPDWORD = DWORD*;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;

inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// Returns the calling thread's last error code, as set by the most recent failing platform call.
DWORD GetLastError();
// Sets the calling thread's last error code.
void SetLastError(DWORD code);

}  // namespace platform
