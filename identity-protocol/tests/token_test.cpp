// The pure parts of the token readers: unpadded URL-safe base64, the
// header's algorithm list, and the recent multi-factor rule.
#include "identity_protocol/token.hpp"

#include <gtest/gtest.h>

namespace token_test {

namespace token = identity_protocol::token;

TEST(TokenBase64url, IsStrictAndUnpadded) {
  // The bytes fb ff split into the six-bit values 62, 63 and 60, written "-", "_" and "8"; the
  // first two are where this alphabet differs from the standard one. The last character carries
  // two spare zero bits, and "9", which is 61, would set one of them.
  EXPECT_EQ(token::base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(token::base64url_decode("-_8"), "\xfb\xff");
  EXPECT_EQ(token::base64url_decode(""), "");
  for (const char* refused : {"-_8=", "+/8", "a", "ab c", "-_9"})  // padding, other alphabet, lengths, stray bits
    EXPECT_EQ(token::base64url_decode(refused), std::nullopt) << refused;
}

TEST(TokenHeader, NamesOneOfTheKnownAlgorithms) {
  const auto with = [](const std::string& header) { return token::base64url_encode(header) + ".e30.sig"; };
  // kid may be left out, as the next line shows, but if present it must be a text.
  EXPECT_EQ(token::read_header(with(R"({"alg":"RS256","kid":"k"})"))->kid, "k");
  EXPECT_EQ(token::read_header(with(R"({"alg":"EdDSA"})"))->alg, "EdDSA");
  for (const char* refused : {R"({"alg":"none"})", R"({"alg":"ES512"})", R"({"kid":"k"})", R"({"alg":5})",
                              R"({"alg":"RS256","kid":3})", R"({"alg":"RS256","alg":"RS256"})", "[]"})
    EXPECT_EQ(token::read_header(with(refused)), std::nullopt) << refused;
  EXPECT_EQ(token::read_header("e30.e30"), std::nullopt) << "fewer than two dots";
}

TEST(TokenClaims, RecentMfaNeedsAcrTwoAStrongMethodAndAFreshAuthentication) {
  const std::uint64_t now = 2'000'000'000;
  token::Claims claims;
  claims.acr = "2";
  claims.amr = {"pwd", "otp"};
  struct Row {
    const char* what;
    std::optional<std::string> acr;
    std::vector<std::string> amr;
    std::optional<std::uint64_t> auth_time;
    bool recent;
  };
  // An age of 300 seconds passes and 301 does not. Times are unsigned, so for a future auth_time
  // now - auth_time would wrap to a huge number. A password beside otp does no harm but does not
  // count alone.
  const std::vector<Row> rows{
      {"300 s ago", "2", {"pwd", "otp"}, now - 300, true},
      {"301 s ago", "2", {"pwd", "otp"}, now - 301, false},
      {"in the future", "2", {"otp"}, now + 1, false},
      {"webauthn", "2", {"webauthn"}, now, true},
      {"hwk", "2", {"hwk"}, now, true},
      {"password only", "2", {"pwd"}, now, false},
      {"acr 1", "1", {"otp"}, now, false},
      {"no acr", std::nullopt, {"otp"}, now, false},
      {"no auth_time", "2", {"otp"}, std::nullopt, false},
  };
  for (const Row& row : rows) {
    // All three fields are overwritten for each row, so nothing carries over from the row before.
    claims.acr = row.acr;
    claims.amr = row.amr;
    claims.auth_time = row.auth_time;
    EXPECT_EQ(claims.recent_mfa(now), row.recent) << row.what;
  }
  // The last row left auth_time empty, so the claims are made good again. The age is now 0, which
  // an "at most" comparison with 0 would let through.
  claims.acr = "2";
  claims.amr = {"otp"};
  claims.auth_time = now;
  EXPECT_FALSE(claims.recent_mfa_within(now, 0)) << "a maximum age of 0 never passes";
}

}  // namespace token_test
