/*
 * Holds the process's libcurl state: a share object for TLS sessions and DNS, guarded by one mutex
 * per data kind through Lock and Unlock, and a mutex-guarded stack of idle slots. AcquireSlot pops
 * the newest slot or builds one; ReleaseSlot pushes it back unless sixteen are already idle, in
 * which case the slot is destroyed.
 */
#include "platform/curl_engine.h"

namespace platform {
namespace {
// Idle slots kept beyond this are closed: one per thread that made requests at once.
constexpr std::size_t kMaxIdleSlots = 16;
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
    // The userdata lets the static callbacks reach this engine's mutexes.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  }
}

CurlEngine::~CurlEngine() {
  // Idle handles are freed before curl_global_cleanup runs.
  idle_.clear();
  if (share_ != nullptr) curl_share_cleanup(share_);
  curl_global_cleanup();
}

void CurlEngine::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  // The access kind is ignored, so even shared reads of one data kind exclude each other.
  static_cast<CurlEngine*>(self)->share_locks_[data].lock();
}

void CurlEngine::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<CurlEngine*>(self)->share_locks_[data].unlock();
}

std::unique_ptr<CurlSlot> CurlEngine::AcquireSlot() {
  {
    std::lock_guard<std::mutex> lock(pool_mu_);
    if (!idle_.empty()) {
      std::unique_ptr<CurlSlot> slot = std::move(idle_.back());
      idle_.pop_back();
      curl_easy_reset(slot->easy.get());
      return slot;
    }
  }
  // Built outside pool_mu_, so other threads are not blocked meanwhile.
  auto slot = std::make_unique<CurlSlot>();
  slot->multi.reset(curl_multi_init());
  slot->easy.reset(curl_easy_init());
  // A half-made slot frees its handle through the deleters.
  if (!slot->multi || !slot->easy) return nullptr;
  curl_multi_setopt(slot->multi.get(), CURLMOPT_MAXCONNECTS, kMaxConnectionsPerMulti);
  return slot;
}

void CurlEngine::ReleaseSlot(std::unique_ptr<CurlSlot> slot) {
  if (!slot) return;
  std::lock_guard<std::mutex> lock(pool_mu_);
  if (idle_.size() < kMaxIdleSlots) idle_.push_back(std::move(slot));
}

}  // namespace platform
