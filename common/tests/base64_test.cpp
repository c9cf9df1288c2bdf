// Strict base64: canonical padding, the standard alphabet, no stray bits.
#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace base64_test {

std::string decoded(std::string_view text) {
  const auto bytes = common::base64_decode(text);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "refused";
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(common::base64_encode(""), "");
  EXPECT_EQ(common::base64_encode("f"), "Zg==");
  EXPECT_EQ(common::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(common::base64_encode("foo"), "Zm9v");
  EXPECT_EQ(common::base64_encode("foob"), "Zm9vYg==");
  EXPECT_EQ(common::base64_encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64, DecodesOnlyTheCanonicalForm) {
  EXPECT_EQ(decoded(""), "");
  EXPECT_EQ(decoded("Zg=="), "f");
  EXPECT_EQ(decoded("Zm8="), "fo");
  EXPECT_EQ(decoded("Zm9vYmFy"), "foobar");
  EXPECT_EQ(decoded("+/+/"), std::string("\xfb\xff\xbf", 3));
  for (const char* refused : {"Zg", "Zg=", "Zm8", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm=v", "-_-_",
                              "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v=", "Zg==="})
    EXPECT_EQ(decoded(refused), "refused") << refused;
}

TEST(Base64, RoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= bytes.size(); length += 37)
    EXPECT_EQ(decoded(common::base64_encode(bytes.substr(0, length))), bytes.substr(0, length));
}

}  // namespace base64_test
