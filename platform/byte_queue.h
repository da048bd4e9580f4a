// A first-in first-out queue of bytes: a request's received body waiting for its reader.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace platform {

class ByteQueue {
 public:
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return head_ == data_.size(); }

  // Adds `size` bytes at the back.
  void Append(const char* bytes, std::size_t size) {
    if (head_ > 0 && head_ >= data_.size() / 2) {  // reclaim the consumed front, amortised O(1)
      data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    data_.insert(data_.end(), bytes, bytes + size);
  }

  // Moves up to `size` bytes from the front into `out`; returns how many.
  std::size_t Take(char* out, std::size_t size) {
    const std::size_t n = size < this->size() ? size : this->size();
    if (n > 0) std::memcpy(out, data_.data() + head_, n);
    head_ += n;
    if (head_ == data_.size()) {
      data_.clear();
      head_ = 0;
    }
    return n;
  }

 private:
  std::vector<char> data_;
  std::size_t head_ = 0;
};

}  // namespace platform
