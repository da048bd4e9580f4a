// One request's exchange with the server, behind a request handle of platform/internet.h: the
// hops of its redirects, the final response's head, and its body streaming through a bounded
// queue. Not thread-safe: the owner serialises calls.
//
// The transfer runs on the caller's thread. It takes a slot (multi and easy handle) from
// CurlEngine for as long as it is in flight and drives it only while a call waits for something:
// Send for the final head, Read for body bytes. Each hop is a separate libcurl transfer on the same
// easy handle, so every hop gets its own Cookie line and hands its own Set-Cookie lines to the
// store. Body bytes beyond kBodyQueueLimit pause the transfer until the reader has taken half of
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "platform/byte_queue.h"
#include "platform/curl_engine.h"
#include "platform/proxy_list.h"
#include "platform/win_types.h"

namespace platform {

// What a request handle fixes before it is sent.
struct RequestTarget {
  std::optional<std::string> agent;  // the session's User-Agent; none: no line
  std::optional<ProxyList> proxies;  // none: direct
  std::string url;                   // "http[s]://host[:port]/path", path already encoded
  std::string verb;                  // a token
  long http_version = CURL_HTTP_VERSION_1_1;
  std::string referrer;  // empty: none
  std::string accept;    // empty: none
  DWORD flags = 0;       // INTERNET_FLAG_*
};

class HttpTransfer {
 public:
  static constexpr std::size_t kBodyQueueLimit = std::size_t{1} << 20;
  static constexpr int kMaxRedirects = 20;

  explicit HttpTransfer(RequestTarget target);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Sends with the caller's header text and body; returns ERROR_SUCCESS once the final response's
  // head is in, else the reason it is not.
  DWORD Send(std::string_view header_text, std::string_view body);
  // Moves up to `size` body bytes into `out`, waiting for at least one; `*count` 0 at the end.
  // Returns ERROR_SUCCESS, or the reason no more body can come.
  DWORD Read(char* out, std::size_t size, std::size_t* count);
  // Copies the final response's raw head, zero-terminated, as HttpQueryInfoA promises.
  DWORD QueryRawHeaders(char* buffer, DWORD* length) const;

 private:
  struct CallerLine {
    std::string line;
    std::string name;
    bool empty_value;
  };
  struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  static std::size_t HeaderCallback(char* data, std::size_t, std::size_t size, void* self);
  static std::size_t BodyCallback(char* data, std::size_t, std::size_t size, void* self);
  void OnHeaderLine(std::string_view line);
  void OnEndOfHead();
  std::size_t OnBody(const char* data, std::size_t size);
  std::optional<std::string> RedirectTarget() const;

  bool SetFixedOptions();
  bool StartHop();
  bool BuildHeaderList();
  template <typename Ready>
  void Drive(Ready ready);
  void EndHop(CURLcode result);
  void Detach();

  RequestTarget target_;
  enum class State { kNew, kActive, kFailed } state_ = State::kNew;
  DWORD failure_ = ERROR_SUCCESS;

  CURL* Easy() const { return slot_->easy.get(); }
  CURLM* Multi() const { return slot_->multi.get(); }

  std::unique_ptr<CurlSlot> slot_;  // held while the transfer is in flight
  bool attached_ = false;           // the slot's easy handle is in its multi handle
  std::unique_ptr<curl_slist, ListFree> header_list_;

  std::vector<CallerLine> lines_;
  std::string body_;

  // The hop in flight.
  std::string url_;
  std::string method_;
  bool send_body_ = false;
  int redirects_ = 0;
  std::vector<std::string> head_;  // the current response head, status line first
  int status_ = 0;
  std::optional<std::string> next_url_;  // where the current hop's response redirects to
  std::uint64_t discarded_ = 0;          // body bytes of a redirect response thrown away
  bool hop_done_ = false;
  CURLcode hop_result_ = CURLE_OK;

  // The final response.
  bool head_final_ = false;
  std::string raw_headers_;
  ByteQueue body_queue_;
  bool paused_ = false;
};

}  // namespace platform
