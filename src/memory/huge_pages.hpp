// Long buffers asked in huge pages. Here, as on many virtual machines, the
// first touch of each 4 KiB page traps to the kernel: filling 40 MiB of fresh
// memory costs some 150 ms, forty times the copy into memory already touched.
// With huge pages the traps are 512 times fewer. It is only advice: where the
// kernel gives none, the buffer works the same.
//
//   grow_in_huge_pages(bytes, length);   // instead of bytes.resize(length)
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace memory {

/// Below this, a buffer is left to the allocator as it is.
inline constexpr std::size_t huge_pages_from = std::size_t{4} << 20;

/// Advises the whole pages of [data, data + size) to be backed by huge pages;
/// worth it before they are first written.
inline void advise_huge_pages(void* data, std::size_t size) {
  if (size < huge_pages_from) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + size) & ~(page - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

/// Makes room for `size` elements in `buffer` (a vector or string of bytes),
/// the new room advised before it is touched.
template <typename Buffer>
void reserve_in_huge_pages(Buffer& buffer, std::size_t size) {
  if (size <= buffer.capacity()) return;
  buffer.reserve(size);
  advise_huge_pages(buffer.data() + buffer.size(), buffer.capacity() - buffer.size());
}

/// The same, then makes `buffer` `size` long.
template <typename Buffer>
void grow_in_huge_pages(Buffer& buffer, std::size_t size) {
  reserve_in_huge_pages(buffer, size);
  buffer.resize(size);
}

}  // namespace memory
