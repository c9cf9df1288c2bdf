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
                              "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v=", "Zg===",
                              "Zm9\nZm9v", "Zm9vZ=9vZm9v", "Zg==Zm9v", "Zm9vZm9vZm9vZm9vZm9vZm9vZm9vZm-v"})
    EXPECT_EQ(decoded(refused), "refused") << refused;
}

TEST(Base64, RoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t length = 0; length <= bytes.size(); length += 37)
    EXPECT_EQ(decoded(common::base64_encode(bytes.substr(0, length))), bytes.substr(0, length));
}

// Every short length (the string grows out of its inline room at some of
// them), alone and appended to a text already there.
TEST(Base64, EncodesAndAppendsEveryShortLengthExactly) {
  std::string bytes;
  for (std::size_t length = 0; length <= 64; bytes.push_back(static_cast<char>(0x5a + 7 * length++))) {
    const std::string letters = common::base64_encode(bytes);
    EXPECT_EQ(letters.size(), common::base64_length(length)) << length;
    EXPECT_EQ(decoded(letters), bytes) << length;
    std::string text = "déjà:";
    common::base64_append(text, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(text, "déjà:" + letters) << length;
  }
}

// Every byte value at every place outside the last group, inside and past
// the blocks decoded 32 letters at a time: a letter of the alphabet gives
// bytes that encode back to the same text, any other byte is refused.
TEST(Base64, ClassesEveryByteAtEveryPlace) {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 60; ++i) bytes.push_back(static_cast<char>(i * 37 + 11));
  const std::string text = common::base64_encode(bytes);  // 80 letters, 20 groups
  for (std::size_t place = 0; place + 4 < text.size(); ++place)
    for (int byte = 0; byte < 256; ++byte) {
      std::string changed = text;
      changed[place] = static_cast<char>(byte);
      const auto decoded_bytes = common::base64_decode(changed);
      if (alphabet.find(static_cast<char>(byte)) == std::string_view::npos) {
        EXPECT_FALSE(decoded_bytes) << place << " " << byte;
      } else {
        ASSERT_TRUE(decoded_bytes) << place << " " << byte;
        EXPECT_EQ(common::base64_encode(*decoded_bytes), changed) << place << " " << byte;
      }
    }
}

// A file arriving in pieces: each piece appended to what is there, within the
// capacity reserved for the whole, a refused piece leaving the buffer as it was.
TEST(Base64, AppendsPiecesIntoOneBuffer) {
  std::vector<std::uint8_t> out;
  out.reserve(8);
  const std::uint8_t* const start = out.data();
  EXPECT_TRUE(common::base64_decode_append("Zm9v", out));
  EXPECT_TRUE(common::base64_decode_append("YmE=", out));
  EXPECT_FALSE(common::base64_decode_append("Zm=v", out));
  EXPECT_FALSE(common::base64_decode_append("Zg=", out));
  EXPECT_FALSE(common::base64_decode_append("Zh==", out));
  EXPECT_TRUE(common::base64_decode_append("cg==", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "foobar");
  EXPECT_TRUE(common::base64_decode_append("YWI=", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "foobarab");
  EXPECT_EQ(out.data(), start);  // never grown past the reserved eight bytes
}

// A string buffer takes every byte value, and a refused text leaves it as it was.
TEST(Base64, AppendsIntoAStringAsIntoBytes) {
  std::string out = "x";
  EXPECT_TRUE(common::base64_decode_append("+/+/", out));
  EXPECT_EQ(out, "x\xfb\xff\xbf");
  EXPECT_FALSE(common::base64_decode_append("Zh==", out));
  EXPECT_FALSE(common::base64_decode_append("Zm9", out));
  EXPECT_EQ(out, "x\xfb\xff\xbf");
}

// The comparison as it decodes: the same texts refused as by the decoding,
// and one differing byte found wherever it lies, also past the first block
// of a long text.
TEST(Base64, DecodesToExactlyTheExpectedBytes) {
  const auto as_bytes = [](std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  struct Case {
    std::string_view text;
    std::string_view expected;
    bool same;
  };
  for (const Case& c : {Case{"", "", true}, Case{"", "f", false}, Case{"Zg==", "f", true}, Case{"Zm8=", "fo", true},
                        Case{"Zm9vYmFy", "foobar", true}, Case{"Zm9vYmFy", "goobar", false},
                        Case{"Zm9vYmFy", "foobaz", false}, Case{"Zm9vYmFy", "fooba", false},
                        Case{"Zm9vYmFy", "foobarr", false}, Case{"Zh==", "f", false}, Case{"Zg=", "f", false},
                        Case{"Zm=v", "fo", false}, Case{"Zm9v\n", "foo", false}, Case{"-_-_", "\xfb\xff\xbf", false}})
    EXPECT_EQ(common::base64_decodes_to(c.text, as_bytes(c.expected)), c.same) << c.text << " / " << c.expected;

  std::string long_bytes;
  for (int i = 0; i < 10000; ++i) long_bytes.push_back(static_cast<char>(i * 7));
  const std::string text = common::base64_encode(long_bytes);
  EXPECT_TRUE(common::base64_decodes_to(text, as_bytes(long_bytes)));
  for (const std::size_t changed : {std::size_t{0}, std::size_t{3071}, std::size_t{3072}, std::size_t{9000},
                                    long_bytes.size() - 1}) {
    std::string other = long_bytes;
    other[changed] = static_cast<char>(other[changed] ^ 1);
    EXPECT_FALSE(common::base64_decodes_to(text, as_bytes(other))) << changed;
  }
  std::string spoilt = text;
  spoilt[5000] = '-';
  EXPECT_FALSE(common::base64_decodes_to(spoilt, as_bytes(long_bytes)));
}

}  // namespace base64_test
