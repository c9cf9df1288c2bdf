// Strict Ed25519: the RFC 8032 vectors, the refused signatures, keys and
// SubjectPublicKeyInfo texts.
#include "common/verifying_key.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace verifying_key_test {

using common::VerifyingKey;

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    throw std::invalid_argument("not hexadecimal");
  };
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hexadecimal length");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return bytes;
}

std::string text_of_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  return {bytes.begin(), bytes.end()};
}

/// The message of a refusal, or "accepted".
std::string_view outcome(const std::expected<VerifyingKey, common::KeyError>& result) {
  return result ? std::string_view("accepted") : result.error().message;
}

std::expected<VerifyingKey, common::KeyError> key_from_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  return VerifyingKey::from_bytes(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

bool verifies(std::string_view key_hex, std::string_view message_hex, std::string_view signature_hex) {
  const auto key = key_from_hex(key_hex);
  const auto signature = from_hex(signature_hex);
  EXPECT_TRUE(key.has_value());
  return key && key->verify(text_of_hex(message_hex), std::span<const std::uint8_t, 64>(signature.data(), 64));
}

struct Vector {
  const char* key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1, TEST 1 to TEST 3.
constexpr Vector rfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519Verify, AcceptsTheRfc8032VectorsAndNothingAltered) {
  for (const Vector& v : rfc8032) {
    EXPECT_TRUE(verifies(v.key, v.message, v.signature)) << v.key;
    EXPECT_FALSE(verifies(v.key, "00", v.signature)) << "other message";
    std::string flipped = v.signature;
    flipped[5] = flipped[5] == '0' ? '1' : '0';
    EXPECT_FALSE(verifies(v.key, v.message, flipped)) << "altered signature";
  }
  // A good signature under another key.
  EXPECT_FALSE(verifies(rfc8032[1].key, rfc8032[0].message, rfc8032[0].signature));
}

TEST(Ed25519Verify, RefusesSIncreasedByTheGroupOrder) {
  // TEST 1 with S + L in place of S: the same equation modulo L.
  EXPECT_FALSE(verifies(rfc8032[0].key, "",
                        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                        "4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b"));
}

TEST(Ed25519Verify, RefusesSmallOrderAndNonCanonicalR) {
  // R is the identity and S = k·a for the private scalar a of TEST 1: the
  // equation [S]B - [k]A = R holds, and plain verification accepts it.
  EXPECT_FALSE(verifies(rfc8032[0].key, "",
                        "0100000000000000000000000000000000000000000000000000000000000000"
                        "756cf9b1d6f0d7a979b9d2af3dc2bc1294ec7cb6daa20eaff534c024fc57920f"));
  // The identity again, written with y = p + 1.
  EXPECT_FALSE(verifies(rfc8032[0].key, "",
                        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"
                        "756cf9b1d6f0d7a979b9d2af3dc2bc1294ec7cb6daa20eaff534c024fc57920f"));
}

TEST(VerifyingKeyFromBytes, RefusesTheEightSmallOrderPointsAsWeak) {
  constexpr const char* small_order[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0000000000000000000000000000000000000000000000000000000000000080",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
  };
  for (const char* hex : small_order) EXPECT_EQ(outcome(key_from_hex(hex)), "Clé faible") << hex;
}

TEST(VerifyingKeyFromBytes, RefusesEncodingsThatAreNotCanonicalPoints) {
  constexpr const char* invalid[] = {
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p (that is 0)
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1 (the identity)
      "f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 3, on the curve
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y = p + 18, sign bit set
      "0100000000000000000000000000000000000000000000000000000000000080",  // x = 0 with the sign bit
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // x = 0 with the sign bit
      "0200000000000000000000000000000000000000000000000000000000000000",  // y = 2 is on no point
  };
  for (const char* hex : invalid) EXPECT_EQ(outcome(key_from_hex(hex)), "Clé Ed25519/SPKI invalide") << hex;
  EXPECT_EQ(outcome(key_from_hex(rfc8032[2].key)), "accepted");
}

std::string pem(std::string_view label, std::string_view body) {
  return "-----BEGIN " + std::string(label) + "-----\n" + std::string(body) + "\n-----END " + std::string(label) +
         "-----\n";
}

TEST(PublicKey, ReadsEd25519SubjectPublicKeyInfo) {
  // The SPKI of RFC 8032 TEST 1.
  const std::string text = pem("PUBLIC KEY", "MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  ASSERT_EQ(text.size(), 113u);
  const auto key = common::public_key(text);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(*key, *key_from_hex(rfc8032[0].key));
}

TEST(PublicKey, RefusesOtherTexts) {
  struct Case {
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      // an Ed25519 private key
      {pem("PRIVATE KEY", "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g"), "Clé Ed25519/SPKI invalide"},
      // the same key bytes under X25519 (1.3.101.110)
      {pem("PUBLIC KEY", "MCowBQYDK2VuAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="), "Clé Ed25519/SPKI invalide"},
      // Ed25519 with a NULL parameter after the algorithm
      {pem("PUBLIC KEY", "MCwwBwYDK2VwBQADIQDXWpgBgrEKt9VL/tPJZAc6DuFy89qmIyWvAhpo9wdRGg=="), "Clé Ed25519/SPKI invalide"},
      // a 31-byte key
      {pem("PUBLIC KEY", "MCkwBQYDK2VwAyAA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ=="), "Clé Ed25519/SPKI invalide"},
      // the identity point
      {pem("PUBLIC KEY", "MCowBQYDK2VwAyEAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="), "Clé faible"},
      {"", "Clé Ed25519/SPKI invalide"},
      {"MCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", "Clé Ed25519/SPKI invalide"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(common::public_key(c.text)), c.message) << c.text;
}

}  // namespace verifying_key_test
