// Handles are numbers in a process-wide table, not pointers: a closed or made-up handle is
// refused instead of being followed. Each open handle owns a shared object; a connection keeps
// its session's settings alive and a request its connection's, whatever is closed first.
#include "platform/internet.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/curl_engine.h"
#include "platform/header_lines.h"
#include "platform/http_transfer.h"
#include "platform/proxy_list.h"

namespace platform {
namespace {

// The kind tag is fixed at construction and is what Find compares before its static_pointer_cast,
// so each derived type must pass its own Kind.
struct InternetObject {
  enum class Kind { kSession, kConnection, kRequest };
  explicit InternetObject(Kind k) : kind(k) {}
  virtual ~InternetObject() = default;
  const Kind kind;
};

struct Session : InternetObject {
  Session() : InternetObject(Kind::kSession) {}
  std::optional<std::string> agent;
  std::optional<ProxyList> proxies;
};

struct Connection : InternetObject {
  Connection() : InternetObject(Kind::kConnection) {}
  std::shared_ptr<const Session> session;
  std::string host;  // IPv6 addresses in brackets
  INTERNET_PORT port = 0;
};

struct Request : InternetObject {
  explicit Request(RequestTarget target)
      : InternetObject(Kind::kRequest), transfer(std::move(target)) {}
  std::mutex mu;  // serialises the calls on this handle
  // Built from the request's target when the handle opens; Send, Read and QueryRawHeaders reach it
  // only while holding mu.
  HttpTransfer transfer;
};

class HandleTable {
 public:
  // Created on first use, once even when threads race; the constructor calls CurlEngine::Get
  // first, so the engine is destroyed after the table.
  static HandleTable& Get() {
    static HandleTable table;
    return table;
  }

  HINTERNET Add(std::shared_ptr<InternetObject> object) {
    std::lock_guard<std::mutex> lock(mu_);
    // Keys step by 4 from 0x1000, so the first handle is 0x1004 and the next 0x1008; no handle is
    // null, and the counter only grows, so a closed handle's number comes back only after it
    // wraps.
    next_ += 4;
    objects_.emplace(next_, std::move(object));
    return reinterpret_cast<HINTERNET>(next_);
  }

  // The open object behind `handle` when it is of `kind`; else null, with the last error set.
  template <typename T>
  std::shared_ptr<T> Find(HINTERNET handle, InternetObject::Kind kind) {
    std::lock_guard<std::mutex> lock(mu_);
    // The handle is only used as a number, so a closed or made-up value just misses the map and is
    // never dereferenced.
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (it->second->kind != kind) {
      SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      return nullptr;
    }
    // The cast relies on the caller passing the T that belongs to `kind`; the check above has
    // ruled out any other object.
    return std::static_pointer_cast<T>(it->second);
  }

  // Takes `handle` out of the table; null when it is not open.
  std::shared_ptr<InternetObject> Remove(HINTERNET handle) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end()) return nullptr;
    // The object is returned rather than destroyed here, so its destructor, which may tear down a
    // transfer, runs after mu_ is released.
    std::shared_ptr<InternetObject> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  // The engine outlives the table, so handles left open at exit still close cleanly.
  HandleTable() { CurlEngine::Get(); }

  std::mutex mu_;
  std::uintptr_t next_ = 0x1000;
  std::unordered_map<std::uintptr_t, std::shared_ptr<InternetObject>> objects_;
};

// Letters are tested case-folded: c | 0x20 maps 'A' (0x41) to 'a' (0x61) and leaves lower case
// alone.
bool IsHostChar(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' ||
         c == '.' || c == '_';
}

// The host as it stands in a URL: names and IPv4 addresses as given, IPv6 addresses bracketed;
// nullopt when the text is neither.
std::optional<std::string> UrlHost(std::string_view host) {
  // Brackets are stripped first, so "[::1]" and "::1" both come out as "[::1]"; a bracketed text
  // without a colon comes out unbracketed.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  // Any colon means an IPv6 address: only hex digits, colons and dots (for a trailing IPv4 part)
  // may appear.
  if (host.find(':') != std::string_view::npos) {
    for (char c : host) {
      const bool hex = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
      if (!hex && c != ':' && c != '.') return std::nullopt;
    }
    std::string bracketed(1, '[');
    bracketed.append(host).push_back(']');
    return bracketed;
  }
  // Names may not start with '-' or '.', so "-x" and ".x" are refused; every other character must
  // pass IsHostChar.
  if (host.front() == '-' || host.front() == '.') return std::nullopt;
  for (char c : host) {
    if (!IsHostChar(c)) return std::nullopt;
  }
  return std::string(host);
}

// The path as sent: bytes that may not stand in a request target are percent-encoded.
std::string EncodePath(std::string_view object) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path;
  // A path not starting with '/' gets one in front: "a b" becomes "/a%20b", and an empty object
  // becomes "/".
  if (object.empty() || object.front() != '/') path = "/";
  for (char c : object) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Space, control bytes, DEL and every non-ASCII byte are encoded, e.g. 0xC3 as "%C3"; '%'
    // itself passes through, so text already encoded is left as it is.
    if (u <= 0x20 || u >= 0x7f) {
      path += '%';
      path += kHex[u >> 4];
      path += kHex[u & 0xf];
    } else {
      path += c;
    }
  }
  return path;
}

// Any byte below 0x20 (CR, LF and tab included) or DEL counts; space does not. The callers use it
// on text that becomes header values.
bool HasControlBytes(std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

HINTERNET Fail(DWORD code) {
  SetLastError(code);
  return nullptr;
}

// The last error is set only on failure; success leaves whatever value the thread already had.
BOOL Result(DWORD code) {
  if (code == ERROR_SUCCESS) return kTrue;
  SetLastError(code);
  return kFalse;
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD access_type, LPCSTR proxy, LPCSTR, DWORD) {
  auto session = std::make_shared<Session>();
  if (agent != nullptr) {
    // Every check runs before Add, so a refused call leaves nothing in the table.
    if (HasControlBytes(agent)) return Fail(ERROR_INVALID_PARAMETER);
    session->agent = agent;
  }
  if (access_type == INTERNET_OPEN_TYPE_PROXY) {
    // A null proxy string is read as empty text, so what ParseProxyList makes of that decides the
    // outcome.
    session->proxies = ParseProxyList(proxy != nullptr ? proxy : "");
    if (!session->proxies) return Fail(ERROR_INVALID_PARAMETER);
  } else if (access_type != INTERNET_OPEN_TYPE_DIRECT) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return HandleTable::Get().Add(std::move(session));
}

HINTERNET InternetConnectA(HINTERNET session_handle, LPCSTR server_name, INTERNET_PORT server_port,
                           LPCSTR, LPCSTR, DWORD service, DWORD, DWORD_PTR) {
  auto session = HandleTable::Get().Find<Session>(session_handle, InternetObject::Kind::kSession);
  if (!session) return nullptr;
  if (service != INTERNET_SERVICE_HTTP) return Fail(ERROR_INVALID_PARAMETER);
  std::optional<std::string> host = UrlHost(server_name != nullptr ? server_name : "");
  if (!host) return Fail(ERROR_INTERNET_INVALID_URL);
  auto connection = std::make_shared<Connection>();
  connection->session = std::move(session);
  connection->host = std::move(*host);
  connection->port = server_port;
  return HandleTable::Get().Add(std::move(connection));
}

HINTERNET HttpOpenRequestA(HINTERNET connection_handle, LPCSTR verb, LPCSTR object_name,
                           LPCSTR version, LPCSTR referrer, LPCSTR* accept_types, DWORD flags,
                           DWORD_PTR) {
  auto connection =
      HandleTable::Get().Find<Connection>(connection_handle, InternetObject::Kind::kConnection);
  if (!connection) return nullptr;
  RequestTarget target;
  target.verb = verb != nullptr ? verb : "GET";
  if (!IsHttpToken(target.verb)) return Fail(ERROR_INVALID_PARAMETER);
  if (version == nullptr || std::strcmp(version, "HTTP/1.1") == 0) {
    target.http_version = CURL_HTTP_VERSION_1_1;
  } else if (std::strcmp(version, "HTTP/1.0") == 0) {
    target.http_version = CURL_HTTP_VERSION_1_0;
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (referrer != nullptr) target.referrer = referrer;
  for (LPCSTR* type = accept_types; type != nullptr && *type != nullptr; ++type) {
    if (!target.accept.empty()) target.accept += ", ";
    target.accept += *type;
  }
  if (HasControlBytes(target.referrer) || HasControlBytes(target.accept)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const bool secure = (flags & INTERNET_FLAG_SECURE) != 0;
  const INTERNET_PORT default_port = secure ? 443 : 80;
  const INTERNET_PORT port =
      connection->port == INTERNET_DEFAULT_PORT ? default_port : connection->port;
  target.url = std::string(secure ? "https://" : "http://") + connection->host;
  if (port != default_port) target.url += ":" + std::to_string(port);
  std::string_view object = object_name != nullptr ? object_name : "/";
  // The fragment is cut before encoding: "/a b#top" is sent as "/a%20b".
  target.url += EncodePath(object.substr(0, object.find('#')));
  // The session's agent and proxies are copied into the target now; the request keeps no pointer
  // to the session or connection.
  target.agent = connection->session->agent;
  target.proxies = connection->session->proxies;
  target.flags = flags;
  return HandleTable::Get().Add(std::make_shared<Request>(std::move(target)));
}

BOOL HttpSendRequestA(HINTERNET request_handle, LPCSTR headers, DWORD headers_length,
                      LPCVOID optional, DWORD optional_length) {
  auto request = HandleTable::Get().Find<Request>(request_handle, InternetObject::Kind::kRequest);
  if (!request) return kFalse;
  // A null header pointer is accepted with length 0 or (DWORD)-1, and a null body only with length
  // 0.
  if ((headers == nullptr && headers_length != 0 && headers_length != static_cast<DWORD>(-1)) ||
      (optional == nullptr && optional_length != 0)) {
    return Result(ERROR_INVALID_PARAMETER);
  }
  std::string_view header_text;
  if (headers != nullptr) {
    header_text = headers_length == static_cast<DWORD>(-1)
                      ? std::string_view(headers)
                      : std::string_view(headers, headers_length);
  }
  std::string_view body(static_cast<const char*>(optional),
                        optional != nullptr ? optional_length : 0);
  // The lock is held for the whole blocking send, so another call on this handle, a close
  // included, waits until it returns.
  std::lock_guard<std::mutex> lock(request->mu);
  return Result(request->transfer.Send(header_text, body));
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read) {
  // The count is zeroed before any check, so every failure, a bad handle included, reports 0
  // bytes.
  if (bytes_read != nullptr) *bytes_read = 0;
  auto request = HandleTable::Get().Find<Request>(file, InternetObject::Kind::kRequest);
  if (!request) return kFalse;
  if (bytes_read == nullptr || (buffer == nullptr && bytes_to_read != 0)) {
    return Result(ERROR_INVALID_PARAMETER);
  }
  std::lock_guard<std::mutex> lock(request->mu);
  std::size_t count = 0;
  const DWORD code = request->transfer.Read(static_cast<char*>(buffer), bytes_to_read, &count);
  *bytes_read = static_cast<DWORD>(count);
  return Result(code);
}

BOOL HttpQueryInfoA(HINTERNET request_handle, DWORD info_level, LPVOID buffer,
                    LPDWORD buffer_length, LPDWORD) {
  auto request = HandleTable::Get().Find<Request>(request_handle, InternetObject::Kind::kRequest);
  if (!request) return kFalse;
  if (buffer_length == nullptr) return Result(ERROR_INVALID_PARAMETER);
  if (info_level != HTTP_QUERY_RAW_HEADERS_CRLF) return Result(ERROR_HTTP_HEADER_NOT_FOUND);
  std::lock_guard<std::mutex> lock(request->mu);
  return Result(request->transfer.QueryRawHeaders(static_cast<char*>(buffer), buffer_length));
}

BOOL InternetCloseHandle(HINTERNET handle) {
  // Removing first means no later Find can reach the handle while the close waits below.
  std::shared_ptr<InternetObject> object = HandleTable::Get().Remove(handle);
  if (!object) return Result(ERROR_INVALID_HANDLE);
  if (object->kind == InternetObject::Kind::kRequest) {
    // Wait for a call in progress on another thread before the transfer goes.
    auto request = std::static_pointer_cast<Request>(object);
    std::lock_guard<std::mutex> lock(request->mu);
  }
  // A session or connection is only dropped from the table; connections still hold their session
  // through a shared pointer, and requests hold copies of what they need.
  return kTrue;
}

}  // namespace platform
