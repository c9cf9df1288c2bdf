/*
 * Checks the SHA-256 hex function against two known digests, and the syntax check against texts
 * that are nearly a digest.
 */
#include "common/hash.hpp"

#include <gtest/gtest.h>

namespace hash_test {

TEST(Sha256Hex, MatchesKnownDigests) {
  EXPECT_EQ(common::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(common::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Hex, SyntaxCheckAcceptsOnlyLowercaseHexOf64) {
  const std::string good(64, 'a');
  struct Case { std::string text; bool ok; };
  // The long refused texts each break one rule: 63 or 65 characters, an uppercase A, or g, the
  // first letter past the hex digits.
  const Case cases[] = {
      {good, true},
      {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(63, 'a') + "A", false},
      {std::string(63, 'a') + "g", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(common::is_sha256_hex(c.text), c.ok) << c.text;
}

}  // namespace hash_test
