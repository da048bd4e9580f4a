// The process-wide libcurl state behind platform/internet.h: one share object (TLS sessions and
// resolved names) and a pool of slots, each a multi handle (with its connection cache and loaded
// trust store) and an easy handle (with its buffers). A transfer takes one slot for itself and
// gives it back when done, so a thread drives only the handles it holds. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace platform {

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// One transfer's libcurl handles; the easy handle is never left in the multi handle here.
struct CurlSlot {
  std::unique_ptr<CURLM, MultiCleanup> multi;
  std::unique_ptr<CURL, EasyCleanup> easy;
};

class CurlEngine {
 public:
  // The one engine of the process, made on first use.
  static CurlEngine& Get();

  // The share object every easy handle of the layer is attached to.
  CURLSH* Share() const { return share_; }
  // Returns the most recently returned idle slot (its cached connections are the most likely to
  // be reused) with its easy handle reset to the defaults, or a new slot; null when libcurl
  // cannot make one.
  std::unique_ptr<CurlSlot> AcquireSlot();
  // Takes back a slot whose easy handle is out of its multi handle.
  void ReleaseSlot(std::unique_ptr<CurlSlot> slot);

 private:
  CurlEngine();
  ~CurlEngine();
  static void Lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* easy, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  std::mutex pool_mu_;
  std::vector<std::unique_ptr<CurlSlot>> idle_;
};

}  // namespace platform
