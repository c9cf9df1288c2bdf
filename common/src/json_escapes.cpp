// The 32-byte skip of runs that need no escape.
#include "json_escapes.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace common::detail {

bool wide_skips() {
  // Asked of the processor once; later calls reuse the stored answer.
  static const bool supported = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return supported;
}

__attribute__((target("avx2"))) std::size_t skip_wide(const unsigned char* bytes, std::size_t size,
                                                      std::size_t from, bool ascii_only) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i last_control = _mm256_set1_epi8(0x1f);
  for (; from + 32 <= size; from += 32) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + from));
    // The unsigned maximum equals 0x1f only for bytes up to 0x1f: 0x0a becomes 0x1f and matches,
    // 0x20 stays and does not.
    const __m256i control = _mm256_cmpeq_epi8(_mm256_max_epu8(block, last_control), last_control);
    const __m256i stops =
        _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(block, quote), _mm256_cmpeq_epi8(block, backslash)));
    auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(stops));
    // movemask gathers top bits, set exactly in bytes above 0x7f, so the block needs no
    // comparison.
    if (ascii_only) mask |= static_cast<std::uint32_t>(_mm256_movemask_epi8(block));
    // Bit k is byte k: from 64, mask 0x20 gives 69. The zero test matters, as __builtin_ctz(0) is
    // undefined.
    if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  // Fewer than 32 bytes are left, unexamined, for the caller.
  return from;
}

}  // namespace common::detail

#else

namespace common::detail {

bool wide_skips() { return false; }
std::size_t skip_wide(const unsigned char*, std::size_t, std::size_t from, bool) { return from; }

}  // namespace common::detail

#endif
