// Wiping: every byte of the range becomes zero, and nothing around it moves.
#include "memory/secret.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace secret_test {


TEST(CipherSecret, WipeMemoryZeroesExactlyTheRange) {
  struct Range {
    std::size_t offset;
    std::size_t size;
  };
  // Unaligned starts and ends, lengths below and above a vector store, a page.
  for (const Range range : {Range{0, 0}, Range{3, 1}, Range{1, 7}, Range{5, 15}, Range{8, 64}, Range{7, 129},
                            Range{16, 4096}, Range{3, 4097}}) {
    SCOPED_TRACE(testing::Message() << "offset " << range.offset << ", size " << range.size);
    std::vector<std::uint8_t> buffer(range.offset + range.size + 32, 0xa5);
    memory::wipe_memory(buffer.data() + range.offset, range.size);
    for (std::size_t n = 0; n < buffer.size(); ++n) {
      const bool inside = n >= range.offset && n < range.offset + range.size;
      ASSERT_EQ(buffer[n], inside ? 0 : 0xa5) << "byte " << n;
    }
  }
  memory::wipe_memory(nullptr, 16);
}

}  // namespace secret_test
