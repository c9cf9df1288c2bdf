// The program's heap: a bound on what one thread allocates while a piece of
// work runs, and the free memory handed back after large calls.
//
// The bound is for work done by a library that reads outside bytes without
// limits of its own (qpdf): the allocation that takes the thread past its budget throws
// std::bad_alloc, and so does every later one while the work stays over it.
//
//   memory::Budget budget(64 << 20);
//   try { read_with_the_library(); } catch (const std::bad_alloc&) {}
//   if (budget.exceeded()) refuse();
//
// Allocations made while an exception unwinds are never refused, so that the
// library's destructors run. Kept to C++17: qpdf's readers include it.
#pragma once

#include <cstddef>

namespace memory {

class Budget {
 public:
  explicit Budget(std::size_t bytes);
  ~Budget();
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  /// Whether an allocation was refused since the budget began.
  bool exceeded() const { return exceeded_; }

  // Called by the program's operator new and delete.
  bool charge(std::size_t bytes);
  void release(std::size_t bytes) { used_ -= static_cast<long long>(bytes); }

 private:
  long long limit_;
  long long used_ = 0;
  bool exceeded_ = false;
  Budget* outer_;
};

/// Hands the heap's free memory back to the system (malloc_trim) once a call
/// is over: always after a call of at least `large_call_bytes` (its body,
/// refused or not, was let go just before), else when more than
/// `free_heap_bytes` became unused since it last did, as many calls leave it.
void give_back(std::size_t call_bytes);

inline constexpr std::size_t free_heap_bytes = std::size_t{64} << 20;
inline constexpr std::size_t large_call_bytes = std::size_t{4} << 20;
/// glibc's largest mmap threshold on 64 bits: from there a freed block is
/// kept for the next one of its size (up to `free_heap_bytes`) and handed
/// back with the heap's free memory.
inline constexpr std::size_t kept_block_from = std::size_t{32} << 20;

}  // namespace memory
