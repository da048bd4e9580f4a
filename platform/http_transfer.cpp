/*
 * Runs one HTTP request on a libcurl easy handle borrowed from CurlEngine, driven through the
 * engine's multi handle, and follows redirects itself rather than through libcurl. Send checks the
 * caller's header lines, sets the options that stay fixed, starts the first hop and drives the
 * loop until a final response head arrives. Each hop's header callback collects the head, stores
 * cookies and decides whether another hop follows. Read then drains the body queue, pausing and
 * resuming libcurl to keep the queue bounded. Send must come first: Read and QueryRawHeaders
 * answer with state or not-found errors until it has succeeded, and Detach hands the slot back
 * once the last hop ends.
 */
#include "platform/http_transfer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/cookie_jar.h"
#include "platform/header_lines.h"
#include "platform/internet.h"

namespace platform {
namespace {

// A redirect response's body is read and thrown away so its connection can serve the next hop;
// one larger than this is cut off instead (the connection is then closed).
constexpr std::uint64_t kMaxDiscardedBody = std::uint64_t{1} << 20;

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// Gives an empty string when the part is missing or curl_url_get fails; any string it hands back
// is released through curl_free.
std::string GetPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  std::string result;
  if (curl_url_get(url, part, &text, flags) == CURLUE_OK && text != nullptr) result = text;
  curl_free(text);
  return result;
}

// "scheme://host:port" of a URL, the port always written; empty when it does not parse.
std::string OriginOf(const std::string& url_text) {
  Url url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), 0) != CURLUE_OK) return {};
  return GetPart(url.get(), CURLUPART_SCHEME) + "://" + GetPart(url.get(), CURLUPART_HOST) + ":" +
         GetPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// Unlike SplitHeaderLines, this counts tab as a control byte too.
bool HasControlBytes(std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The status code of "HTTP/1.1 302 Found"; 0 when there is none.
int StatusOf(std::string_view status_line) {
  // For "HTTP/1.1 302 Found" the space is at 8, and the size of 18 is at least 12, so the digits
  // 3, 0 and 2 give 302. "HTTP/2 20" is too short and gives 0.
  const std::size_t space = status_line.find(' ');
  if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
  int status = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// The value of a "name: value" head line when its name is `name`.
std::optional<std::string_view> ValueIfNamed(std::string_view line, std::string_view name) {
  // The name before the colon is compared as is, untrimmed, so "Location :" does not match
  // "Location".
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !EqualsIgnoreCase(line.substr(0, colon), name)) {
    return std::nullopt;
  }
  return TrimBlanks(line.substr(colon + 1));
}

// Any libcurl result not listed here becomes ERROR_INTERNET_INTERNAL_ERROR.
DWORD ErrorFor(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return ERROR_INTERNET_SECURE_FAILURE;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// Turns curl_easy_setopt's result into a bool, so that a chain of options joined by && stops at
// the first one that fails.
template <typename T>
bool Set(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

HttpTransfer::HttpTransfer(RequestTarget target) : target_(std::move(target)) {}

HttpTransfer::~HttpTransfer() { Detach(); }

// Takes the easy handle out of the multi handle only while attached_, then always releases slot_.
// It runs from the destructor, from a failed Send and from EndHop of the last hop, so it can run
// more than once.
void HttpTransfer::Detach() {
  if (attached_) {
    curl_multi_remove_handle(Multi(), Easy());
    attached_ = false;
  }
  CurlEngine::Get().ReleaseSlot(std::move(slot_));
}

DWORD HttpTransfer::Send(std::string_view header_text, std::string_view body) {
  if (state_ != State::kNew) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  // The state is set to failed before any check, so every early return leaves the transfer failed,
  // and a second Send gets the state error.
  state_ = State::kFailed;
  const auto lines = SplitHeaderLines(header_text);
  if (!lines) return failure_ = ERROR_HTTP_INVALID_HEADER;
  for (const HeaderLine& line : *lines) {
    lines_.push_back(
        {std::string(TrimBlanks(line.line)), std::string(line.name), line.value.empty()});
  }
  body_.assign(body);
  url_ = target_.url;
  method_ = target_.verb;
  // Any method but HEAD sends a body when one was given. POST and PUT always send one, even an
  // empty one.
  send_body_ = method_ != "HEAD" && (!body_.empty() || method_ == "POST" || method_ == "PUT");

  slot_ = CurlEngine::Get().AcquireSlot();
  if (!slot_ || !SetFixedOptions()) {
    Detach();
    return failure_ = ERROR_INTERNET_INTERNAL_ERROR;
  }
  state_ = State::kActive;
  if (!StartHop()) {
    Detach();
    state_ = State::kFailed;
    return failure_ = ERROR_INTERNET_INTERNAL_ERROR;
  }
  // head_final_ still false after Drive means failure: either the libcurl error of the last hop,
  // or a hop that ended cleanly without a final head, reported as an invalid server response.
  Drive([this] { return head_final_; });
  if (head_final_) return ERROR_SUCCESS;
  state_ = State::kFailed;
  failure_ = hop_result_ != CURLE_OK ? ErrorFor(hop_result_) : ERROR_HTTP_INVALID_SERVER_RESPONSE;
  Detach();
  return failure_;
}

DWORD HttpTransfer::Read(char* out, std::size_t size, std::size_t* count) {
  *count = 0;
  if (state_ == State::kNew) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (state_ == State::kFailed) return failure_;
  if (size == 0) return ERROR_SUCCESS;
  // Drive runs only when nothing is queued. It returns once bytes arrive, or once the last hop has
  // ended, leaving the queue empty.
  if (body_queue_.empty()) Drive([this] { return !body_queue_.empty(); });
  if (!body_queue_.empty()) {
    *count = body_queue_.Take(out, size);
    // Resuming only after the queue drops below half its limit leaves room for several writes
    // before OnBody has to pause again.
    if (paused_ && body_queue_.size() < kBodyQueueLimit / 2) {
      paused_ = false;
      // May deliver held-back bytes at once. A transfer that cannot go on must end here: a
      // paused one would otherwise wait forever, as paused transfers have no time limit.
      const CURLcode resumed = curl_easy_pause(Easy(), CURLPAUSE_CONT);
      if (resumed != CURLE_OK) EndHop(resumed);
    }
    return ERROR_SUCCESS;
  }
  // When the queue is empty and the hop is done, CURLE_OK maps to ERROR_SUCCESS with *count 0,
  // which marks the end of the body.
  return ErrorFor(hop_result_);
}

DWORD HttpTransfer::QueryRawHeaders(char* buffer, DWORD* length) const {
  if (!head_final_) return ERROR_HTTP_HEADER_NOT_FOUND;
  // The needed length counts the terminating NUL, and on success *length leaves it out. For
  // example, 40 bytes of headers need 41, and with *length 41 the buffer receives 41 bytes and
  // *length becomes 40.
  const std::size_t needed = raw_headers_.size() + 1;
  if (buffer == nullptr || *length < needed) {
    *length = static_cast<DWORD>(needed);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, raw_headers_.c_str(), needed);
  *length = static_cast<DWORD>(raw_headers_.size());
  return ERROR_SUCCESS;
}

// Sets the options that are the same for every hop. Automatic redirects are off because Drive
// follows them itself. A transfer slower than 1 byte per second for 30 seconds is ended by
// libcurl.
bool HttpTransfer::SetFixedOptions() {
  CURL* easy = Easy();
  bool ok =
      Set(easy, CURLOPT_SHARE, CurlEngine::Get().Share()) && Set(easy, CURLOPT_NOSIGNAL, 1L) &&
      Set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
      Set(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
      Set(easy, CURLOPT_FOLLOWLOCATION, 0L) &&
      Set(easy, CURLOPT_HTTP_VERSION, target_.http_version) && Set(easy, CURLOPT_PATH_AS_IS, 1L) &&
      Set(easy, CURLOPT_CONNECTTIMEOUT, 60L) && Set(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) &&
      Set(easy, CURLOPT_LOW_SPEED_TIME, 30L) && Set(easy, CURLOPT_SSL_VERIFYPEER, 1L) &&
      Set(easy, CURLOPT_SSL_VERIFYHOST, 2L) && Set(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L) &&
      Set(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L) && Set(easy, CURLOPT_CA_CACHE_TIMEOUT, 86400L) &&
      Set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) &&
      // An empty list keeps no_proxy from the environment from bypassing the session's
      // proxy; CURLOPT_PROXY is always set per hop, which keeps http_proxy out likewise.
      Set(easy, CURLOPT_NOPROXY, "") &&
      Set(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::HeaderCallback) &&
      Set(easy, CURLOPT_HEADERDATA, this) &&
      Set(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::BodyCallback) &&
      Set(easy, CURLOPT_WRITEDATA, this);
  if (target_.agent && !target_.agent->empty()) {
    ok = ok && Set(easy, CURLOPT_USERAGENT, target_.agent->c_str());
  }
  // The trust store named by SSL_CERT_FILE replaces the system's, directory included.
  const char* ca_file = std::getenv("SSL_CERT_FILE");
  if (ca_file != nullptr && *ca_file != '\0') {
    ok = ok && Set(easy, CURLOPT_CAINFO, ca_file) &&
         Set(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) &&
         Set(easy, CURLOPT_PROXY_CAINFO, ca_file) &&
         Set(easy, CURLOPT_PROXY_CAPATH, static_cast<const char*>(nullptr));
  }
  return ok;
}

// Clears the state of the previous hop, then sets URL, proxy, method and headers again on the
// reused easy handle.
bool HttpTransfer::StartHop() {
  head_.clear();
  status_ = 0;
  next_url_.reset();
  discarded_ = 0;
  hop_done_ = false;
  hop_result_ = CURLE_OK;

  CURL* easy = Easy();
  const bool secure = url_.compare(0, 6, "https:") == 0;
  const ProxyServer* proxy = target_.proxies ? target_.proxies->For(secure) : nullptr;
  const std::string proxy_url = proxy != nullptr ? proxy->Url() : std::string();
  // An empty proxy string disables proxying in libcurl. HTTPGET together with a null CUSTOMREQUEST
  // first clears what an earlier hop set, so a POST that a redirect turned into GET sends no body.
  bool ok = Set(easy, CURLOPT_URL, url_.c_str()) && Set(easy, CURLOPT_PROXY, proxy_url.c_str()) &&
            Set(easy, CURLOPT_HTTPGET, 1L) &&
            Set(easy, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
  if (method_ == "HEAD") {
    ok = ok && Set(easy, CURLOPT_NOBODY, 1L);
  } else if (send_body_) {
    ok = ok && Set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())) &&
         Set(easy, CURLOPT_POSTFIELDS, body_.data());
    // POSTFIELDS makes libcurl send POST, so any other method with a body overrides the verb.
    if (method_ != "POST") ok = ok && Set(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  } else if (method_ != "GET") {
    ok = ok && Set(easy, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
  ok = ok && BuildHeaderList() && Set(easy, CURLOPT_HTTPHEADER, header_list_.get());
  // attached_ is set only after the add succeeds, so Detach and EndHop remove only a handle that
  // the multi handle holds.
  if (!ok || curl_multi_add_handle(Multi(), easy) != CURLM_OK) return false;
  attached_ = true;
  return true;
}

bool HttpTransfer::BuildHeaderList() {
  // Rebuilt on every hop. Cookie and Authorization lines from the caller are dropped once a
  // redirect leaves the first URL's origin, and the cookie store's cookies are looked up for the
  // current URL.
  const bool same_origin = redirects_ == 0 || OriginOf(url_) == OriginOf(target_.url);
  std::string cookies;
  if ((target_.flags & INTERNET_FLAG_NO_COOKIES) == 0) {
    cookies = CookieHeaderFor(url_);
    if (HasControlBytes(cookies)) cookies.clear();
  }
  bool has_accept = false, has_referer = false, has_expect = false, has_type = false;
  bool cookies_sent = cookies.empty();
  std::unique_ptr<curl_slist, ListFree> list;
  // If curl_slist_append fails, the old list stays owned by list and is freed with it. On success,
  // ownership moves to the returned head.
  auto append = [&list](const std::string& entry) {
    curl_slist* longer = curl_slist_append(list.get(), entry.c_str());
    if (longer == nullptr) return false;
    list.release();
    list.reset(longer);
    return true;
  };
  for (const CallerLine& line : lines_) {
    const std::string& name = line.name;
    // libcurl writes Host and Content-Length from the URL and the body, so the caller's lines for
    // them are skipped.
    if (EqualsIgnoreCase(name, "Host") || EqualsIgnoreCase(name, "Content-Length")) continue;
    const bool is_cookie = EqualsIgnoreCase(name, "Cookie");
    if (!same_origin && (is_cookie || EqualsIgnoreCase(name, "Authorization"))) continue;
    has_accept = has_accept || EqualsIgnoreCase(name, "Accept");
    has_referer = has_referer || EqualsIgnoreCase(name, "Referer");
    has_expect = has_expect || EqualsIgnoreCase(name, "Expect");
    has_type = has_type || EqualsIgnoreCase(name, "Content-Type");
    std::string entry;
    // Only the first Cookie line receives the store's cookies; any later ones pass through as
    // written. If there is no such line, the cookies get a line of their own below.
    if (is_cookie && !cookies_sent) {  // the store's cookies join the caller's Cookie line
      entry = line.empty_value ? name + ": " + cookies : line.line + "; " + cookies;
      cookies_sent = true;
    } else if (line.empty_value) {
      entry = name + ";";  // libcurl's way to send "name:" with nothing after it
    } else {
      entry = line.line;
    }
    if (!append(entry)) return false;
  }
  // An empty "name:" entry keeps libcurl from adding a line of its own.
  bool ok = (cookies_sent || append("Cookie: " + cookies)) &&
            append(target_.accept.empty() || has_accept ? std::string("Accept:")
                                                        : "Accept: " + target_.accept) &&
            (has_referer || target_.referrer.empty() || append("Referer: " + target_.referrer)) &&
            (has_expect || append("Expect:")) && (has_type || append("Content-Type:"));
  if (!ok) return false;
  header_list_ = std::move(list);
  return true;
}

template <typename Ready>
void HttpTransfer::Drive(Ready ready) {
  while (!ready()) {
    if (hop_done_) {
      if (!next_url_) return;
      const bool to_get = ((status_ == 301 || status_ == 302) && method_ == "POST") ||
                          (status_ == 303 && method_ != "GET" && method_ != "HEAD");
      if (to_get) {
        method_ = "GET";
        send_body_ = false;
      }
      ++redirects_;
      url_ = *next_url_;
      if (!StartHop()) {
        // next_url_ is cleared first, so that EndHop detaches and the loop returns on its next
        // pass.
        next_url_.reset();
        EndHop(CURLE_OUT_OF_MEMORY);
      }
      continue;
    }
    int running = 0;
    if (curl_multi_perform(Multi(), &running) != CURLM_OK) {
      // A multi-handle error ends the hop with an out-of-memory result instead of retrying the
      // perform.
      EndHop(CURLE_OUT_OF_MEMORY);
      continue;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(Multi(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == Easy()) {
        EndHop(message->data.result);  // may give the slot back: no more reading from it
        break;
      }
    }
    if (ready() || hop_done_) continue;
    // Waits up to one second for socket activity before calling perform again.
    curl_multi_poll(Multi(), nullptr, 0, 1000, nullptr);
  }
}

// Records the hop's result and takes the handle out of the multi handle. It is called from Drive,
// and from Read when resuming fails.
void HttpTransfer::EndHop(CURLcode result) {
  hop_done_ = true;
  hop_result_ = result;
  if (attached_) {
    curl_multi_remove_handle(Multi(), Easy());
    attached_ = false;
  }
  // The last hop leaves its connection in the multi handle's cache for the next request.
  if (!next_url_) Detach();
}

// libcurl passes one header line per call, CRLF included. The item size is taken as 1, and
// returning size tells libcurl that every byte was accepted.
std::size_t HttpTransfer::HeaderCallback(char* data, std::size_t, std::size_t size, void* self) {
  static_cast<HttpTransfer*>(self)->OnHeaderLine(std::string_view(data, size));
  return size;
}

std::size_t HttpTransfer::BodyCallback(char* data, std::size_t, std::size_t size, void* self) {
  // The return value goes back to libcurl: a count other than size aborts the transfer, and
  // CURL_WRITEFUNC_PAUSE pauses it.
  return static_cast<HttpTransfer*>(self)->OnBody(data, size);
}

void HttpTransfer::OnHeaderLine(std::string_view line) {
  if (head_final_) return;  // trailers of a chunked body
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    OnEndOfHead();
    return;
  }
  // A status line starts a new head and discards the lines of any earlier one. The empty line
  // after the CRLF is stripped ends the head.
  if (line.compare(0, 5, "HTTP/") == 0) {
    head_.clear();
    status_ = StatusOf(line);
  }
  head_.emplace_back(line);
}

void HttpTransfer::OnEndOfHead() {
  if (status_ >= 100 && status_ < 200) {  // an interim response; the real one follows
    head_.clear();
    return;
  }
  if ((target_.flags & INTERNET_FLAG_NO_COOKIES) == 0) {
    // head_[0] is the status line. Cookies from every non-interim head, redirects included, are
    // stored against the URL of that hop.
    for (std::size_t i = 1; i < head_.size(); ++i) {
      if (auto value = ValueIfNamed(head_[i], "Set-Cookie")) StoreSetCookie(url_, *value);
    }
  }
  next_url_ = RedirectTarget();
  if (next_url_) return;
  head_final_ = true;
  // Only the final head is kept, its lines joined with CRLF and closed by a blank line.
  for (const std::string& line : head_) raw_headers_.append(line).append("\r\n");
  raw_headers_.append("\r\n");
}

std::size_t HttpTransfer::OnBody(const char* data, std::size_t size) {
  if (!head_final_) {  // a redirect response's body
    discarded_ += size;
    // Returning 0 once a redirect body passes 1 MiB makes libcurl abort that hop.
    return discarded_ > kMaxDiscardedBody ? 0 : size;
  }
  // A paused write has not been accepted, so libcurl delivers the same chunk again after Read
  // resumes the transfer.
  if (body_queue_.size() >= kBodyQueueLimit) {
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  body_queue_.Append(data, size);
  return size;
}

std::optional<std::string> HttpTransfer::RedirectTarget() const {
  // Resolves Location against the current URL. It refuses non-http schemes and https-to-http
  // steps, and moves from http to https only when INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS is set.
  if ((target_.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) != 0 || redirects_ >= kMaxRedirects) {
    return std::nullopt;
  }
  if (status_ != 301 && status_ != 302 && status_ != 303 && status_ != 307 && status_ != 308) {
    return std::nullopt;
  }
  std::optional<std::string_view> location;
  // The first Location line wins.
  for (std::size_t i = 1; i < head_.size() && !location; ++i) {
    location = ValueIfNamed(head_[i], "Location");
  }
  if (!location || location->empty() || HasControlBytes(*location)) return std::nullopt;

  Url url(curl_url());
  const std::string location_text(*location);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, url_.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location_text.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Fragment and user credentials are removed before the URL is used for the next hop.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  const std::string scheme = GetPart(url.get(), CURLUPART_SCHEME);
  const bool from_secure = url_.compare(0, 6, "https:") == 0;
  if (scheme == "https") {
    if (!from_secure && (target_.flags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS) == 0) {
      return std::nullopt;
    }
  } else if (scheme != "http" || from_secure) {
    return std::nullopt;
  }
  std::string next = GetPart(url.get(), CURLUPART_URL);
  if (next.empty()) return std::nullopt;
  return next;
}

}  // namespace platform
