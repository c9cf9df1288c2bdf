// The received bytes of an object and their SHA-256, taken on another
// thread while chunks arrive: the digest covers every byte whatever the
// chunking around its wake-up points, the capacity is a hard limit, and an
// abandoned download stops the digest.
#include "common/hash.hpp"
#include "references/remote/received_object.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace received_object_test {

using references::remote::transfer::ReceivedObject;

TEST(ReceivedObject, TheDigestCoversEveryByteWhateverTheChunks) {
  constexpr std::size_t mib = 1u << 20;
  struct Case {
    std::size_t size;
    std::size_t chunk;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{mib - 1, 16384}, Case{mib, 16384}, Case{mib + 1, mib},
                        Case{3 * mib + 5, 65537}, Case{2 * mib, 2 * mib}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in chunks of " + std::to_string(c.chunk));
    std::string content(c.size, '\0');
    for (std::size_t at = 0; at < c.size; ++at) content[at] = static_cast<char>((at * 131) >> 3);
    ReceivedObject received(c.size);
    const std::span all(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    for (std::size_t at = 0; at < c.size; at += c.chunk) received.append(all.subspan(at, std::min(c.chunk, c.size - at)));
    EXPECT_EQ(received.size(), c.size);
    EXPECT_TRUE(std::ranges::equal(received.bytes(), all));
    EXPECT_EQ(received.sha256_hex(), common::sha256_hex(content));
  }
}

TEST(ReceivedObject, NeverHoldsMoreThanItsCapacityAndStopsWhenAbandoned) {
  const std::vector<std::uint8_t> bytes(10, 7);
  {
    ReceivedObject received(15);
    received.append(bytes);
    EXPECT_THROW(received.append(bytes), std::length_error);
    EXPECT_EQ(received.size(), 10u);
  }  // left without its digest: the thread stops and the scope ends
  ReceivedObject empty(0);
  EXPECT_THROW(empty.append(std::span(bytes).first(1)), std::length_error);
}

}  // namespace received_object_test
