// Password hashing: the policy bounds, the stored form, and which stored
// strings verify. Strings made by another Argon2 implementation are checked
// from outside (outside/password_check.py).
#include "shell/security_password.hpp"

#include "domain/app_error.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace password_test {

using domain::AppError;
using domain::ErrorKind;

const std::string policy_message = "Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets).";

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(PasswordHash, PolicyCountsCharactersAtLeastAndBytesAtMost) {
  struct Case {
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {repeated("a", 11), false},
      {repeated("a", 12), true},
      {repeated("é", 11), false},                 // 22 bytes, 11 characters
      {repeated("é", 12), true},                  // 24 bytes
      {repeated("a", 1024), true},
      {repeated("a", 1025), false},
      {repeated("é", 512) + "a", false},          // 1025 bytes, 513 characters
      {repeated("€", 341) + "a", true},           // 1024 bytes
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.password.size()) + " bytes");
    if (c.accepted) {
      EXPECT_TRUE(security::verify(c.password, security::hash(c.password)));
      continue;
    }
    try {
      security::hash(c.password);
      ADD_FAILURE() << "hashed";
    } catch (const AppError& error) {
      EXPECT_EQ(error, AppError::validation(policy_message));
    }
  }
}

TEST(PasswordHash, WritesArgon2idWithItsSettingsAndAFreshSalt) {
  const std::string password = "une phrase de passe";
  const std::string first = security::hash(password);
  const std::string second = security::hash(password);
  const std::regex form(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_EQ(first.size(), 97u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(security::verify(password, first));
  EXPECT_TRUE(security::verify(password, second));
  EXPECT_FALSE(security::verify("une phrase de passe ", first));
  EXPECT_FALSE(security::verify("Une phrase de passe", first));

  const auto phc = security::PhcHash::parse(first);
  ASSERT_TRUE(phc);
  EXPECT_EQ(phc->variant, security::PhcHash::Variant::argon2id);
  EXPECT_EQ(phc->version, 19u);
  EXPECT_EQ(phc->memory_kib, 19456u);
  EXPECT_EQ(phc->passes, 2u);
  EXPECT_EQ(phc->lanes, 1u);
  EXPECT_EQ(phc->salt.size(), 16u);
  EXPECT_EQ(phc->output.size(), 32u);
  EXPECT_EQ(phc->to_string(), first);
}

// Each text stands in place of the hash of `password`, made by hash().
TEST(PasswordVerify, ReadsThePhcStringItselfAndTurnsDownTheRest) {
  const std::string password = "correct horse battery";
  const std::string stored = security::hash(password);
  const std::string params = "$m=19456,t=2,p=1$";
  const std::size_t salt_at = stored.find(params) + params.size();
  const std::string salt = stored.substr(salt_at, 22);
  const std::string output = stored.substr(salt_at + 23);
  auto with = [](std::string head, const std::string& tail) { return head + tail; };

  struct Case {
    std::string stored;
    bool verifies;
    const char* why;
  };
  const Case cases[] = {
      {stored, true, "as written"},
      {with("$argon2id", params + salt + "$" + output), true, "no version field: 19"},
      {with("$argon2id$v=16", params + salt + "$" + output), false, "version 16 computes otherwise"},
      {with("$argon2id$v=17", params + salt + "$" + output), false, "version 17"},
      {with("$argon2id$v=019", params + salt + "$" + output), false, "leading zero"},
      {with("$argon2i$v=19", params + salt + "$" + output), false, "another variant computes otherwise"},
      {with("$argon2$v=19", params + salt + "$" + output), false, "unknown algorithm"},
      {with("$Argon2id$v=19", params + salt + "$" + output), false, "algorithm in capitals"},
      {"$argon2id$v=19$t=2,m=19456,p=1$" + salt + "$" + output, false, "parameters out of order"},
      {"$argon2id$v=19$m=19456,t=2$" + salt + "$" + output, false, "lanes missing"},
      {"$argon2id$v=19$m=19456,t=2,p=1,x=1$" + salt + "$" + output, false, "extra parameter"},
      {"$argon2id$v=19$m=019456,t=2,p=1$" + salt + "$" + output, false, "leading zero in a cost"},
      {"$argon2id$v=19$m=4,t=2,p=1$" + salt + "$" + output, false, "memory below eight blocks per lane"},
      {"$argon2id$v=19$m=19456,t=0,p=1$" + salt + "$" + output, false, "no pass"},
      {"$argon2id$v=19$m=19456,t=2,p=0$" + salt + "$" + output, false, "no lane"},
      {"$argon2id$v=19$m=19456,t=2,p=1$" + salt + "=$" + output, false, "padded salt"},
      {"$argon2id$v=19$m=19456,t=2,p=1$$" + output, false, "empty salt"},
      {"$argon2id$v=19$m=19456,t=2,p=1$" + salt.substr(0, 10) + "$" + output, false, "salt below 8 bytes"},
      {"$argon2id$v=19$m=19456,t=2,p=1$" + salt + "$", false, "no output"},
      {"$argon2id$v=19$m=19456,t=2,p=1$" + salt, false, "output field missing"},
      {stored + "$", false, "trailing field"},
      {stored.substr(0, stored.size() - 1), false, "output cut short"},
      {stored.substr(1), false, "no leading dollar"},
      {"cloud-login-disabled", false, "central accounts' marker"},
      {"", false, "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(security::verify(password, c.stored), c.verifies) << c.why << ": " << c.stored;
}

}  // namespace password_test
