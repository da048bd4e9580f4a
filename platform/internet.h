// The platform's internet functions for HTTP and HTTPS requests, over libcurl: a session, a
// connection and a request handle, a blocking send that returns once the final response's headers
// are in, and a body that streams through InternetReadFile with bounded memory.
// Every function may be called from any thread; calls on one request handle are serialised.
//
// What the layer does inside the calls:
// - The request goes out with the caller's header lines as given (empty lines skipped), the
//   session's agent as User-Agent unless a line carries one, and Host and Content-Length of the
//   layer's own (caller lines naming those two are dropped). No Accept, Expect or
//   Accept-Encoding lines are added and bodies are handed out as received, never decoded.
// - Without INTERNET_FLAG_NO_COOKIES every hop sends what platform/cookie_jar.h holds for its
//   URL and hands it every Set-Cookie it receives; with the flag the store is never consulted.
// - Redirects (301, 302, 303, 307, 308) are followed up to 20 times unless
//   INTERNET_FLAG_NO_AUTO_REDIRECT: 301/302 turn a POST, 303 anything but GET and HEAD, into a
//   GET without body; 307/308 keep method and body. http to https only with
//   INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS, https to http never, and no redirect to anything but
//   http and https; a redirect not followed (the 21st included) is the response the caller reads.
//   A caller's Authorization and Cookie lines are not sent to another scheme, host or port.
// - TLS always verifies the certificate and host name, against the system trust store or, when
//   the SSL_CERT_FILE variable names a file, against that file alone.
// - Connecting may take 60 s; a transfer that makes no progress for 30 s fails.
// - Idle connections, TLS sessions, resolved names and the loaded trust store are kept across
//   requests, so a later request to the same server skips the handshake.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

namespace platform {

using HINTERNET = void*;
using INTERNET_PORT = std::uint16_t;
using DWORD_PTR = std::uintptr_t;
using LPCVOID = const void*;

inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_PORT = 0;  // 80 for http, 443 for https

inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;     // no cache exists: no effect
inline constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;  // no cache exists: no effect
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;

inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;

// Last-error codes these functions set besides those of win_types.h.
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
inline constexpr DWORD ERROR_INTERNET_SECURE_FAILURE = 12175;

// Opens a session; `agent` (may be null: none) is its User-Agent. DIRECT ignores `proxy`; PROXY
// reads it as a proxy list (platform/proxy_list.h). The bypass list and flags are not used.
// Returns null (ERROR_INVALID_PARAMETER) for another access type or an unusable proxy list.
HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR proxy_bypass,
                        DWORD flags);

// Opens a connection to `server_name` (a host name, IPv4 or IPv6 address) at `server_port`
// (INTERNET_DEFAULT_PORT: the scheme's). Nothing goes over the network yet; user name, password,
// flags and context are not used. Returns null for a bad handle, a service other than
// INTERNET_SERVICE_HTTP (ERROR_INVALID_PARAMETER) or a malformed host (ERROR_INTERNET_INVALID_URL).
HINTERNET InternetConnectA(HINTERNET session, LPCSTR server_name, INTERNET_PORT server_port,
                           LPCSTR user_name, LPCSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context);

// Opens a request for `object_name` (null: "/"; bytes below 0x21, DEL and above 0x7f are sent
// percent-encoded; "#" starts a fragment that is not sent) with `verb` (null: "GET"), over https
// when `flags` holds INTERNET_FLAG_SECURE. `version` is null, "HTTP/1.1" or "HTTP/1.0";
// `referrer` and the null-terminated `accept_types` become Referer and Accept lines unless the
// sent lines carry them. Returns null for a bad handle, a verb that is not a token or another
// version (ERROR_INVALID_PARAMETER).
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object_name, LPCSTR version,
                           LPCSTR referrer, LPCSTR* accept_types, DWORD flags, DWORD_PTR context);

// Sends the request with the CRLF-separated `headers` (`headers_length` bytes; (DWORD)-1: up to
// the terminating zero) and `optional_length` body bytes, then waits for the final response's
// headers. A body goes out with any verb but HEAD; POST and PUT always carry a Content-Length.
// Returns FALSE when a header line is refused (ERROR_HTTP_INVALID_HEADER, nothing sent), when the
// request was sent before (ERROR_INTERNET_INCORRECT_HANDLE_STATE), or when no final response
// arrived (the error names why, e.g. ERROR_INTERNET_SECURE_FAILURE).
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPCVOID optional,
                      DWORD optional_length);

// Copies up to `bytes_to_read` body bytes into `buffer`, waiting until at least one is at hand;
// `*bytes_read` is set to 0 first, then to the count. TRUE with 0 at the end of the body; FALSE
// with 0 when the body cannot be read further (a failed or unsent request, a dropped connection).
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read);

// HTTP_QUERY_RAW_HEADERS_CRLF: writes the final response's status line and header lines, each
// ending in CRLF, then an empty line and a terminating zero, and sets `*buffer_length` to the
// length without the zero. When `*buffer_length` cannot hold them all: FALSE,
// ERROR_INSUFFICIENT_BUFFER, buffer untouched, `*buffer_length` set to the size needed with the
// zero. FALSE with ERROR_HTTP_HEADER_NOT_FOUND when no response is in; `index` is not used.
BOOL HttpQueryInfoA(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length,
                    LPDWORD index);

// Closes any handle, after a call in progress on it returns; a request still transferring is
// abandoned (its connection is not reused).
// A session or connection stays usable by the handles opened from it. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL InternetCloseHandle(HINTERNET handle);

}  // namespace platform
