#include "platform/curl_engine.h"

namespace platform {
namespace {
// Idle multi handles kept beyond this are closed: one per thread that made requests at once.
constexpr std::size_t kMaxIdleMultis = 16;
// Idle connections each multi handle keeps.
constexpr long kMaxConnectionsPerMulti = 16;
}  // namespace

CurlEngine& CurlEngine::Get() {
  static CurlEngine engine;
  return engine;
}

CurlEngine::CurlEngine() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  share_ = curl_share_init();
  if (share_ != nullptr) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlEngine::Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlEngine::Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
}

CurlEngine::~CurlEngine() {
  idle_.clear();
  if (share_ != nullptr) curl_share_cleanup(share_);
  curl_global_cleanup();
}

void CurlEngine::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<CurlEngine*>(self)->share_locks_[data].lock();
}

void CurlEngine::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlEngine*>(self)->share_locks_[data].unlock();
}

MultiHandle CurlEngine::AcquireMulti() {
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    if (!idle_.empty()) {
      MultiHandle multi = std::move(idle_.back());
      idle_.pop_back();
      return multi;
    }
  }
  MultiHandle multi(curl_multi_init());
  if (multi) curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, kMaxConnectionsPerMulti);
  return multi;
}

void CurlEngine::ReleaseMulti(MultiHandle multi) {
  if (!multi) return;
  std::lock_guard<std::mutex> lock(pool_mu_);
  if (idle_.size() < kMaxIdleMultis) idle_.push_back(std::move(multi));
}

}  // namespace platform
