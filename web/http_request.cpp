// HttpRequest runs its steps in a fixed order: verb, secure switch, user agent, session,
// connection, request, header completion, send, body, raw headers, closing, Set-Cookie
// gathering, merge, result. The caller's variables are read before anything is opened and
// written only at the end, in that order, so a failure to open (or running out of memory) leaves
// every one of them as it was, and a text argument that views a caller's variable stays valid.
//
// The body arrives in 1024-byte reads. Up to kDirectLimit it is read straight into the tail of
// the result, which grows by doubling; beyond that it goes into blocks and is copied once into a
// result of the exact size, each block freed as soon as it is copied, so that a large body costs
// its own size plus one block at most rather than the two copies a doubling buffer holds while
// it moves.
#include "web/http_request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/internet.h"
#include "web/cookie_text.h"
#include "web/http_request_steps.h"
#include "web/url.h"

namespace web {
namespace {

using platform::DWORD;
using platform::HINTERNET;

constexpr DWORD kReadChunk = 1024;
constexpr DWORD kRawHeaderBuffer = 5000;

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { platform::InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// Collects a body of any size without a reallocation per read (see the top of this file).
class BodyCollector {
 public:
  // Growing the direct buffer past this would hold two copies of a large body while it moves.
  static constexpr std::size_t kDirectLimit = std::size_t{32} << 20;
  // Larger than any threshold below which the allocator serves blocks from its heap, so that
  // each block is a mapping of its own: resident only as far as it is written, and returned to
  // the system as soon as it is freed.
  static constexpr std::size_t kBlockSize = std::size_t{40} << 20;

  // Returns room for the next read of `size` (at most kReadChunk) bytes.
  std::uint8_t* Room(std::size_t size) {
    if (blocks_.empty() && direct_.size() + size <= kDirectLimit) {
      const std::size_t needed = direct_.size() + size;
      if (needed > direct_.capacity()) {
        direct_.reserve(std::min(
            kDirectLimit, std::max({needed, direct_.capacity() * 2, std::size_t{kReadChunk}})));
      }
      pending_ = direct_.size();
      direct_.resize(pending_ + size);
      return direct_.data() + pending_;
    }
    if (blocks_.empty() || blocks_.back().used + size > kBlockSize) {
      blocks_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize), 0});
    }
    return blocks_.back().data.get() + blocks_.back().used;
  }

  // Keeps the first `count` bytes of the room last returned.
  void Keep(std::size_t count) {
    if (blocks_.empty()) {
      direct_.resize(pending_ + count);
    } else {
      blocks_.back().used += count;
    }
  }

  // Returns the whole body and leaves the collector empty.
  Bytes Take() {
    if (blocks_.empty()) return std::move(direct_);
    std::size_t total = direct_.size();
    for (const Block& block : blocks_) total += block.used;
    Bytes body;
    body.reserve(total);
    body.insert(body.end(), direct_.begin(), direct_.end());
    Bytes().swap(direct_);
    for (Block& block : blocks_) {
      body.insert(body.end(), block.data.get(), block.data.get() + block.used);
      block.data.reset();
    }
    blocks_.clear();
    return body;
  }

 private:
  struct Block {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t used;
  };

  Bytes direct_;
  std::size_t pending_ = 0;  // the size of direct_ before the room last returned
  std::vector<Block> blocks_;
};

// What one call hands back through the caller's variables, gathered before any is written.
struct Outcome {
  Text header_text;
  std::optional<Bytes> post_bytes;  // set when the body was taken from postText
  Text returned_headers;
  Text returned_cookies;
  std::optional<Text> cookie_text;  // set when the caller supplied one
  Bytes body;
};

// Steps 1 to 13; nullopt when the session, connection or request cannot be opened.
std::optional<Outcome> Exchange(std::string_view url, int method, std::string_view post_text,
                                const Text* cookie_text, std::string_view header_text,
                                bool no_redirect, const Bytes* post_bytes, std::string_view proxy) {
  const char* const verb = method == 1 ? "POST" : "GET";
  const bool secure = http_steps::IsSecureUrl(url);
  const Text agent = http_steps::ChooseUserAgent(header_text);

  std::string proxy_text;
  if (!proxy.empty()) proxy_text = secure ? std::string(proxy) : "http=" + std::string(proxy);
  InternetHandle session(platform::InternetOpenA(
      agent.c_str(),
      proxy.empty() ? platform::INTERNET_OPEN_TYPE_DIRECT : platform::INTERNET_OPEN_TYPE_PROXY,
      proxy.empty() ? nullptr : proxy_text.c_str(), proxy.empty() ? nullptr : "", 0));
  if (!session) return std::nullopt;

  const Text host = UrlHost(url);
  const int port = UrlPort(url);
  // The platform takes a 16-bit port and reads 0 as "the scheme's own": a port it cannot take
  // must not silently become another.
  if (port < 1 || port > 0xFFFF) return std::nullopt;
  InternetHandle connection(platform::InternetConnectA(
      session.get(), host.c_str(), static_cast<platform::INTERNET_PORT>(port), nullptr, nullptr,
      platform::INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return std::nullopt;

  DWORD flags = platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_NEED_FILE;
  if (cookie_text != nullptr) flags |= platform::INTERNET_FLAG_NO_COOKIES;
  if (no_redirect) flags |= platform::INTERNET_FLAG_NO_AUTO_REDIRECT;
  flags |=
      secure ? platform::INTERNET_FLAG_SECURE : platform::INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  const Text path = UrlPath(url);
  InternetHandle request(platform::HttpOpenRequestA(connection.get(), verb, path.c_str(),
                                                    "HTTP/1.1", nullptr, nullptr, flags, 0));
  if (!request) return std::nullopt;

  Outcome out;
  out.header_text = http_steps::CompleteHeaders(
      header_text, url,
      cookie_text != nullptr ? std::string_view(*cookie_text) : std::string_view());

  std::string_view body;
  if (method != 0) {
    if (post_bytes == nullptr || post_bytes->empty()) {
      out.post_bytes.emplace(post_text.begin(), post_text.end());
      body = std::string_view(reinterpret_cast<const char*>(out.post_bytes->data()),
                              out.post_bytes->size());
    } else {
      body =
          std::string_view(reinterpret_cast<const char*>(post_bytes->data()), post_bytes->size());
    }
  }
  // A length the platform cannot be told is not cut short: such a request is not sent, and the
  // reads below find nothing, as after any failed send.
  constexpr std::size_t kMaxLength = std::numeric_limits<DWORD>::max() - 1;
  if (out.header_text.size() <= kMaxLength && body.size() <= kMaxLength) {
    platform::HttpSendRequestA(
        request.get(), out.header_text.data(), static_cast<DWORD>(out.header_text.size()),
        body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()));
  }

  BodyCollector collector;
  DWORD count = 0;
  for (;;) {
    std::uint8_t* room = collector.Room(kReadChunk);
    platform::InternetReadFile(request.get(), room, kReadChunk, &count);
    collector.Keep(count);
    if (count == 0) break;
  }

  Text raw(kRawHeaderBuffer, ' ');
  DWORD length = kRawHeaderBuffer;
  platform::HttpQueryInfoA(request.get(), platform::HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(),
                           &length, nullptr);
  out.returned_headers = http_steps::ReadRawHeaders(raw);

  request.reset();
  connection.reset();
  session.reset();

  out.returned_cookies = http_steps::GatherSetCookies(out.returned_headers);
  if (cookie_text != nullptr) {
    out.cookie_text = *cookie_text;
    MergeCookies(*out.cookie_text, out.returned_cookies);
  }
  out.body = collector.Take();
  return out;
}

}  // namespace

Bytes HttpRequest(std::string_view url, int method, std::string_view postText, Text* cookieText,
                  Text* returnedCookies, Text* headerText, Text* returnedHeaders, bool noRedirect,
                  Bytes* postBytes, std::string_view proxy) {
  if (http_steps::HasControlBytes(url)) return {};
  std::optional<Outcome> out;
  try {
    out = Exchange(url, method, postText, cookieText,
                   headerText != nullptr ? std::string_view(*headerText) : std::string_view(),
                   noRedirect, postBytes, proxy);
  } catch (...) {  // out of memory: nothing may escape, and nothing has been written back
    return {};
  }
  if (!out) return {};
  if (headerText != nullptr) *headerText = std::move(out->header_text);
  if (postBytes != nullptr && out->post_bytes) *postBytes = std::move(*out->post_bytes);
  if (returnedHeaders != nullptr) *returnedHeaders = std::move(out->returned_headers);
  if (returnedCookies != nullptr) *returnedCookies = std::move(out->returned_cookies);
  if (cookieText != nullptr) *cookieText = std::move(*out->cookie_text);
  return std::move(out->body);
}

}  // namespace web
