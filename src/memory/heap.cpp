// The program's operator new and delete: malloc and free, counted against
// the budget of the calling thread when it has one.
#include "memory/heap.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

namespace memory {
namespace {

thread_local Budget* current_budget = nullptr;

// The newest freed block of kept_block_from to free_heap_bytes, kept for the
// next allocation of its size: glibc maps a block above its largest mmap
// threshold afresh at every allocation (every page faulted in again) and
// unmaps it at every free, where it reuses a smaller one from its heap. The
// kept block goes back to the system with the heap's free memory.
class KeptBlock {
 public:
  void* take(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    if (block_ == nullptr || bytes_ < bytes || bytes_ / 2 > bytes) return nullptr;
    bytes_ = 0;
    return std::exchange(block_, nullptr);
  }
  // Whether `block` is kept; the block kept before is freed.
  bool keep(void* block, std::size_t usable) {
    if (usable < kept_block_from || usable > free_heap_bytes) return false;
    void* before = nullptr;
    {
      const std::lock_guard lock(mutex_);
      before = std::exchange(block_, block);
      bytes_ = usable;
    }
    std::free(before);
    return true;
  }
  std::size_t bytes() {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }
  void release() {
    void* block = nullptr;
    {
      const std::lock_guard lock(mutex_);
      block = std::exchange(block_, nullptr);
      bytes_ = 0;
    }
    std::free(block);
  }

 private:
  std::mutex mutex_;
  void* block_ = nullptr;
  std::size_t bytes_ = 0;
};

KeptBlock kept_block;

void* allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes == 0) bytes = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    // Under a budget a block is charged its usable size, which the kept
    // block would make up to twice the request.
    if (bytes >= kept_block_from && current_budget == nullptr) block = kept_block.take(bytes);
    if (block == nullptr) block = std::malloc(bytes);
  } else if (posix_memalign(&block, alignment, bytes) != 0) {
    block = nullptr;
  }
  if (block == nullptr) return nullptr;
  if (current_budget != nullptr && !current_budget->charge(malloc_usable_size(block))) {
    std::free(block);
    return nullptr;
  }
  return block;
}

void deallocate(void* block) noexcept {
  if (block == nullptr) return;
  const std::size_t usable = malloc_usable_size(block);
  if (current_budget != nullptr) current_budget->release(usable);
  if (!kept_block.keep(block, usable)) std::free(block);
}

void* allocate_or_throw(std::size_t bytes, std::size_t alignment) {
  void* block = allocate(bytes, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

Budget::Budget(std::size_t bytes) : limit_(static_cast<long long>(bytes)), outer_(current_budget) {
  current_budget = this;
}

Budget::~Budget() { current_budget = outer_; }

bool Budget::charge(std::size_t bytes) {
  used_ += static_cast<long long>(bytes);
  if (used_ <= limit_ || std::uncaught_exceptions() > 0) return true;
  used_ -= static_cast<long long>(bytes);
  exceeded_ = true;
  return false;
}

void give_back(std::size_t call_bytes) {
  // Pages malloc_trim hands back stay counted as free, so what counts is the
  // growth since the last trim (or since the free count last fell); the kept
  // block counts as free until it is handed back.
  static std::atomic<std::size_t> free_after_trim{0};
  const std::size_t heap_free = mallinfo2().fordblks;
  const std::size_t free_now = heap_free + kept_block.bytes();
  std::size_t since = free_after_trim.load(std::memory_order_relaxed);
  const auto trim = [] {
    kept_block.release();
    malloc_trim(0);
  };
  if (call_bytes >= large_call_bytes) {
    free_after_trim.store(heap_free, std::memory_order_relaxed);
    trim();
  } else if (free_now < since) {
    free_after_trim.compare_exchange_strong(since, free_now, std::memory_order_relaxed);
  } else if (free_now - since > free_heap_bytes &&
             free_after_trim.compare_exchange_strong(since, heap_free, std::memory_order_relaxed)) {
    trim();
  }
}

}  // namespace memory

void* operator new(std::size_t bytes) { return memory::allocate_or_throw(bytes, 0); }
void* operator new[](std::size_t bytes) { return memory::allocate_or_throw(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return memory::allocate_or_throw(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return memory::allocate_or_throw(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return memory::allocate(bytes, 0); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return memory::allocate(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return memory::allocate(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return memory::allocate(bytes, static_cast<std::size_t>(alignment));
}
void operator delete(void* block) noexcept { memory::deallocate(block); }
void operator delete[](void* block) noexcept { memory::deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { memory::deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { memory::deallocate(block); }
void operator delete(void* block, std::align_val_t) noexcept { memory::deallocate(block); }
void operator delete[](void* block, std::align_val_t) noexcept { memory::deallocate(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { memory::deallocate(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { memory::deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { memory::deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { memory::deallocate(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { memory::deallocate(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { memory::deallocate(block); }
