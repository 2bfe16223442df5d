// A single-producer single-consumer ring of fixed capacity: one thread pushes, one other
// thread pops, neither waits, locks or allocates after construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace platform::audio {

template <class T>
class SpscRing {
 public:
  // `slots` is rounded up to a power of two (at least 2).
  explicit SpscRing(size_t slots) {
    size_t n = 2;
    while (n < slots) n <<= 1;
    mask_ = n - 1;
    items_ = std::make_unique<T[]>(n);
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t capacity() const { return mask_ + 1; }

  // Producer: false when the ring is full.
  bool Push(const T& item) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) > mask_) return false;
    items_[tail & mask_] = item;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer: false when the ring is empty.
  bool Pop(T& item) {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    item = items_[head & mask_];
    head_.store(head + 1, std::memory_order_release);
    return true;
  }

 private:
  size_t mask_ = 0;
  std::unique_ptr<T[]> items_;
  alignas(64) std::atomic<size_t> head_{0};
  alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace platform::audio
