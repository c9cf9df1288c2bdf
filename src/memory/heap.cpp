// The program's operator new and delete: malloc and free, counted against
// the budget of the calling thread when it has one.
#include "memory/heap.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>

namespace memory {
namespace {

thread_local Budget* current_budget = nullptr;

void* allocate(std::size_t bytes, std::size_t alignment) {
  if (bytes == 0) bytes = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(bytes);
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
  if (current_budget != nullptr) current_budget->release(malloc_usable_size(block));
  std::free(block);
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
  // growth since the last trim (or since the free count last fell).
  static std::atomic<std::size_t> free_after_trim{0};
  const std::size_t free_now = mallinfo2().fordblks;
  std::size_t since = free_after_trim.load(std::memory_order_relaxed);
  if (call_bytes >= large_call_bytes) {
    free_after_trim.store(free_now, std::memory_order_relaxed);
    malloc_trim(0);
  } else if (free_now < since) {
    free_after_trim.compare_exchange_strong(since, free_now, std::memory_order_relaxed);
  } else if (free_now - since > free_heap_bytes &&
             free_after_trim.compare_exchange_strong(since, free_now, std::memory_order_relaxed)) {
    malloc_trim(0);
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
