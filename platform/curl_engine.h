// The process-wide libcurl state behind platform/internet.h: one share object (TLS sessions and
// resolved names) and a pool of multi handles, each with its own connection cache and loaded
// trust store. A transfer takes one multi handle for itself and gives it back when done, so a
// thread drives only the multi handle it holds. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace platform {

struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

class CurlEngine {
 public:
  // The one engine of the process, made on first use.
  static CurlEngine& Get();

  // The share object every easy handle of the layer is attached to.
  CURLSH* Share() const { return share_; }
  // Returns the most recently returned idle multi handle (its cached connections are the most
  // likely to be reused), or a new one; null when libcurl cannot make one.
  MultiHandle AcquireMulti();
  // Takes back a multi handle that no transfer is attached to any more.
  void ReleaseMulti(MultiHandle multi);

 private:
  CurlEngine();
  ~CurlEngine();
  static void Lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* easy, curl_lock_data data, void* self);

  CURLSH* share_ = nullptr;
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];
  std::mutex pool_mu_;
  std::vector<MultiHandle> idle_;
};

}  // namespace platform
