// UUIDs: version 4 generation and the standard text forms.
#include "common/uuid.hpp"

#include "common/record.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>
#include <vector>

namespace uuid_test {

// Checks that generated ids carry the version 4 marks and do not repeat, that parse reads several
// spellings while to_string writes a single one, and that ids pass through the record reader and
// writer. Refusals by that reader are held to their exact message and kind, so rewording one
// breaks a test. The last test covers std::hash, which the unordered sets of ids rely on.
TEST(Uuid, V4HasItsVersionAndVariantBitsAndDiffers) {
  std::set<common::Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    const common::Uuid uuid = common::Uuid::v4();
    EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
    // The top two bits are binary 10, so the first hex digit of this byte is 8, 9, a or b.
    EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
    const std::string text = uuid.to_string();
    EXPECT_EQ(text.size(), 36u);
    // Six bytes and two hyphens come first, 12 + 2 = 14 characters, so this is the high digit of
    // byte 6.
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(common::Uuid::parse(text), uuid);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Many at once: none, a few, and more than one draw of the random source
// holds (65,536 a draw), so that the last ones come from a second draw.
TEST(Uuid, ManyV4AtOnceAreAllRandomVersion4) {
  EXPECT_TRUE(common::Uuid::v4(0).empty());
  // 65,537 is one more than a draw holds, which leaves a single id for the second draw.
  for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{65'537}}) {
    const std::vector<common::Uuid> made = common::Uuid::v4(count);
    ASSERT_EQ(made.size(), count);
    std::unordered_set<common::Uuid> seen;
    for (const common::Uuid& uuid : made) {
      EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
      EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
      seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), count) << "every one differs, the last draw's too";
  }
}

TEST(Uuid, ReadsEveryStandardFormAndWritesOne) {
  const std::string canonical = "0f8fad5b-d9cb-469f-a165-70867728950e";
  for (const char* text : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                           "0f8fad5bd9cb469fa16570867728950e", "{0f8fad5b-d9cb-469f-a165-70867728950e}",
                           "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    const auto uuid = common::Uuid::parse(text);
    ASSERT_TRUE(uuid) << text;
    EXPECT_EQ(uuid->to_string(), canonical);
  }
  // Two of these keep the right length of 36 and fail on their hyphens alone: one lacks a hyphen
  // and has a digit more, the other has its last hyphen at the end. Braces are refused around the
  // form without hyphens, the prefix must be in lower case although the digits need not be, and a
  // leading space is not skipped.
  for (const char* refused : {"", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd9cb-469f-a165-70867728950e0",
                              "0f8fad5b-d9cb-469f-a165-70867728950g", "{0f8fad5bd9cb469fa16570867728950e}",
                              "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e", " 0f8fad5b-d9cb-469f-a165-70867728950e",
                              "0f8fad5b-d9cb-469f-a16570867728950e-"})
    EXPECT_FALSE(common::Uuid::parse(refused)) << refused;
}

TEST(Uuid, IsARecordMemberWrittenInItsCanonicalForm) {
  const auto uuid = common::from_text<common::Uuid>(R"("{0F8FAD5B-D9CB-469F-A165-70867728950E}")");
  EXPECT_EQ(common::to_text(uuid), R"("0f8fad5b-d9cb-469f-a165-70867728950e")");
  // The column is that of the value's last character, quotes included: 31 digits and two quotes
  // give column 33. Groups are counted from 0, so group 4 is the fifth.
  const struct {
    std::string_view text;
    std::string_view message;
    common::ReadErrorKind kind;
  } refusals[] = {
      {R"("x-1")",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `x` at 1 at line 1 column 5",
       common::ReadErrorKind::invalid_value},
      {R"("0f8fad5bd9cb469fa16570867728950")",
       "UUID parsing failed: invalid length: expected length 32 for simple format, found 31 at line 1 column 33",
       common::ReadErrorKind::invalid_value},
      {R"("0f8fad5b-d9cb-469f-a165-70867728950")",
       "UUID parsing failed: invalid group length in group 4: expected 12, found 11 at line 1 column 37",
       common::ReadErrorKind::invalid_value},
      {R"("0f8fad5b-d9cb-469f-a16570867728950e")",
       "UUID parsing failed: invalid group count: expected 5, found 4 at line 1 column 37",
       common::ReadErrorKind::invalid_value},
      {"7", "invalid type: integer `7`, expected a formatted UUID string at line 1 column 1",
       common::ReadErrorKind::invalid_type},
      {"null", "invalid type: null, expected a formatted UUID string at line 1 column 4",
       common::ReadErrorKind::invalid_type},
  };
  for (const auto& refusal : refusals) {
    try {
      common::from_text<common::Uuid>(refusal.text);
      // Reached only when nothing was thrown. It records the failure without throwing, so the
      // remaining refusals are still tried.
      ADD_FAILURE() << refusal.text;
    } catch (const common::ReadError& error) {
      // The expected message is a string_view, so the comparison is by content and not by pointer.
      EXPECT_EQ(error.what(), refusal.message);
      EXPECT_EQ(error.kind(), refusal.kind) << refusal.text;
    }
  }
}

// Ids chosen alike in one half (counted up, or derived) must still spread:
// a hash of one half would put them all in one bucket.
TEST(Uuid, HashesSpreadIdsThatDifferInOneHalfOnly) {
  // The half that starts at this byte varies while the other stays zero.
  for (const std::size_t varied : {0u, 8u}) {
    std::unordered_set<std::size_t> hashes;
    for (unsigned n = 0; n < 1000; ++n) {
      common::Uuid::Bytes bytes{};
      // The counter needs two bytes: 999 is 0x03E7, stored as 03 and E7.
      bytes[varied + 6] = static_cast<std::uint8_t>(n >> 8);
      bytes[varied + 7] = static_cast<std::uint8_t>(n);
      hashes.insert(std::hash<common::Uuid>{}(common::Uuid(bytes)));
    }
    // All 1,000 hashes must differ, not just most of them. A hash that ignored the varied half
    // would leave a single value.
    EXPECT_EQ(hashes.size(), 1000u) << "half at byte " << varied;
  }
}

}  // namespace uuid_test
