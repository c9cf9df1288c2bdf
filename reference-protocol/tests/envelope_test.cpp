// Signed envelopes: the order of the checks and the message of each, the
// size limits at their exact bounds, and payloads signed here with OpenSSL.
#include "reference_protocol/builtin_keys.hpp"
#include "reference_protocol/envelope.hpp"
#include "signing.hpp"
#include "test_support.hpp"

#include "common/base64.hpp"

#include <gtest/gtest.h>

namespace envelope_test {

using common::VerifyingKey;
using reference_protocol_test::envelope;
using reference_protocol_test::from_hex;
using reference_protocol_test::key;
using reference_protocol_test::outcome;
using reference_protocol_test::public_1;
using reference_protocol_test::public_2;
using reference_protocol_test::sign;
using reference_protocol_test::signed_envelope;

// Folds both outcomes into one string. The prefix keeps a payload from being mistaken for an error
// message, and it makes an empty payload visible as a success.
std::string verify(std::string_view envelope_text, const char* public_hex = public_1,
                   std::uint64_t cap = reference_protocol::default_payload_cap) {
  const auto payload = reference_protocol::verify_payload_within(envelope_text, key(public_hex), cap);
  return payload ? "payload: " + *payload : std::string(payload.error().message);
}

TEST(VerifyPayload, ReturnsThePayloadOfAGoodSignature) {
  const std::string payload = "{\"libraryVersion\":3,\"titre\":\"Règle\"}\n";
  EXPECT_EQ(verify(signed_envelope(payload)), "payload: " + payload);
  EXPECT_EQ(verify(signed_envelope("")), "payload: ");
  // The explicit length is needed because the text starts with a zero byte; without it the string
  // would be empty. The payload is treated as plain bytes and need not be JSON or valid UTF-8.
  const std::string binary("\0\xff\x01", 3);
  EXPECT_EQ(verify(signed_envelope(binary)), "payload: " + binary);
  // The array form, and the keys in the other order with whitespace around.
  const std::string p = common::base64_encode(payload), s = common::base64_encode(sign(payload));
  EXPECT_EQ(verify("[\"" + p + "\",\"" + s + "\"]"), "payload: " + payload);
  EXPECT_EQ(verify(" {\"signatureBase64\" : \"" + s + "\", \"payloadBase64\":\"" + p + "\"}\r\n"), "payload: " + payload);
  const auto result = reference_protocol::verify_payload(signed_envelope(payload), key(public_1));
  EXPECT_EQ(outcome(result), "accepted");
}

// Several cases break more than one rule, and the message shows which check comes first. JSON and
// schema precede the text sizes, then the payload's Base64 is checked before the signature's, and
// the signature itself comes last.
TEST(VerifyPayload, RefusesEachBrokenStepWithItsMessage) {
  const std::string payload = "{}";
  const std::string p = common::base64_encode(payload), s = common::base64_encode(sign(payload));
  // A 64-byte signature takes 88 characters, the last two being padding. Replacing the padding
  // keeps the text length right but changes the decoded length, so these reach the later length
  // check. The "B=" case further down is refused earlier, since B sets bits that the padding
  // leaves unused.
  const std::string s_without_padding = s.substr(0, 86) + "AA";  // 88 characters, 66 bytes
  const std::string s_one_pad = s.substr(0, 86) + "A=";          // 88 characters, 65 bytes
  std::string s_outside_alphabet = s;
  s_outside_alphabet[0] = '*';
  const struct {
    std::string envelope;
    std::string_view message;
  } cases[] = {
      {R"({"payloadBase64":")" + p + R"(","payloadBase64":")" + p + R"(","signatureBase64":")" + s + R"("})",
       "JSON ambigu ou invalide"},
      {"\xef\xbb\xbf" + envelope(p, s), "JSON ambigu ou invalide"},
      {"", "JSON ambigu ou invalide"},
      {R"({"payloadBase64":")" + p + R"(","signatureBase64":")" + s + R"(","keyId":"k"})", "Schéma JSON invalide"},
      {R"({"payloadBase64":")" + p + R"("})", "Schéma JSON invalide"},
      {R"({"payloadBase64":null,"signatureBase64":")" + s + R"("})", "Schéma JSON invalide"},
      {"[\"" + p + "\"]", "Schéma JSON invalide"},
      {"[\"" + p + "\",\"" + s + "\",\"\"]", "Schéma JSON invalide"},
      {envelope(p, s.substr(0, 87)), "Taille de signature/payload invalide"},
      {envelope(p, s + "A"), "Taille de signature/payload invalide"},
      {envelope(p, s_without_padding), "Signature tronquée ou payload excessif"},
      {envelope(p, s_one_pad), "Signature tronquée ou payload excessif"},
      {envelope("e30", s), "Base64 invalide"},                 // padding missing
      {envelope("e3-=", s), "Base64 invalide"},                // URL-safe alphabet
      {envelope("e30=\\ne30=", s), "Base64 invalide"},         // broken over lines
      {envelope("e31=", s), "Base64 invalide"},                // unused bits set
      {envelope("e3-=", s_outside_alphabet), "Base64 invalide"},  // both broken: the payload first
      {envelope(p, s_outside_alphabet), "Signature Base64 invalide"},
      {envelope(p, s.substr(0, 86) + "B="), "Signature Base64 invalide"},
      {envelope(common::base64_encode("{} "), s), "Échec de vérification de la signature"},
      {envelope(p, common::base64_encode(sign(p))), "Échec de vérification de la signature"},  // over the text
  };
  for (const auto& c : cases) EXPECT_EQ(verify(c.envelope), c.message) << c.envelope;
  // The envelope is intact and only the key differs, so the failure comes from the signature
  // check.
  EXPECT_EQ(verify(envelope(p, s), public_2), "Échec de vérification de la signature");
}

// Adding the group order L to S leaves the curve equation unchanged, because the base point has
// order L. A verifier that skipped the range check S < L would accept this second form of the same
// signature.
TEST(VerifyPayload, RefusesSAboveTheGroupOrder) {
  const std::string payload = "{}";
  std::string signature = sign(payload);
  // S + L, little-endian, where L = 2^252 + 27742317777372353535851937790883648493.
  const auto order = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  // S is the second half of the 64-byte signature, lowest byte first, so the carry moves upwards.
  // The cast to unsigned char keeps bytes above 127 from turning negative. S and L are both below
  // 2^253, so the sum fits in 32 bytes and the final carry must be zero.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(signature[32 + i]) + order[i] + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(verify(envelope(common::base64_encode(payload), common::base64_encode(signature))),
            "Échec de vérification de la signature");
}

TEST(VerifyPayload, HoldsTheSizeLimitsAtTheirExactBounds) {
  // With the 8 MiB cap: 11,185,834 bytes of envelope, 11,184,812 characters of payload text.
  const std::string payload = "{}";
  // Trailing spaces are legal JSON, so they lengthen the envelope without changing its meaning.
  // Both envelope limits in this test equal the cap times 4/3, rounded down, plus 1024: 8388608
  // gives 11184810 + 1024 = 11185834.
  const std::string good = signed_envelope(payload);
  const std::string padded = good + std::string(11185834 - good.size(), ' ');
  EXPECT_EQ(verify(padded), "payload: " + payload);
  EXPECT_EQ(verify(padded + " "), "JSON trop volumineux");

  const std::string s = common::base64_encode(sign(payload));
  // 11184812 characters without padding decode to 8388609 bytes, one above the cap. With one "="
  // they give exactly 8388608, so the next case passes the size checks and fails only at the
  // signature, which was made for another payload. One character more is refused by text length,
  // before decoding.
  EXPECT_EQ(verify(envelope(std::string(11184812, 'A'), s)), "Signature tronquée ou payload excessif");
  EXPECT_EQ(verify(envelope(std::string(11184811, 'A') + "=", s)), "Échec de vérification de la signature");
  EXPECT_EQ(verify(envelope(std::string(11184813, 'A'), s)), "Taille de signature/payload invalide");

  // The limits follow the cap: 33,619,968 bytes allow 44,827,648 bytes of envelope.
  const std::uint64_t large_cap = 33619968;
  const std::string large = good + std::string(44827648 - good.size(), ' ');
  EXPECT_EQ(verify(large, public_1, large_cap), "payload: " + payload);
  EXPECT_EQ(verify(large + " ", public_1, large_cap), "JSON trop volumineux");
  // A payload of exactly the cap passes; one byte more does not.
  EXPECT_EQ(verify(signed_envelope(std::string(10, 'x')), public_1, 10), "payload: " + std::string(10, 'x'));
  // Ten and eleven bytes both take 16 Base64 characters, so the text length can't tell them apart;
  // the decoded size has to be checked as well.
  EXPECT_EQ(verify(signed_envelope(std::string(11, 'x')), public_1, 10), "Signature tronquée ou payload excessif");
}

TEST(BuiltinKeys, AreValidKeysOf113Characters) {
  const reference_protocol::KeySettings settings;
  // Runs on the default settings, so changing a built-in key to text that doesn't parse, or to one
  // of another length, fails here.
  for (const std::string& text : {settings.documentary_service, settings.central_service}) {
    EXPECT_EQ(text.size(), 113u);
    EXPECT_EQ(outcome(common::public_key(text)), "accepted") << text;
  }
  // Guards against the same key being entered for both services, which the loop above would not
  // notice.
  EXPECT_NE(settings.documentary_service, settings.central_service);
}

}  // namespace envelope_test
