// The field checks of the catalogue: hashes, identifiers, bounded texts and
// editorial identities, at their bounds.
#include "reference_protocol/fields.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace fields_test {

using namespace reference_protocol;
using reference_protocol_test::outcome;

// Each case hands one value to a check and compares either its boolean or, through `outcome`, the
// exact refusal message. Pairs that differ by one byte or one letter pin each limit from both
// sides.
TEST(Fields, HashesAndIdentifiers) {
  EXPECT_EQ(hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(valid_hash(hash("x")));
  EXPECT_FALSE(valid_hash(std::string(64, 'A')));
  EXPECT_FALSE(valid_hash(std::string(63, 'a')));
  EXPECT_FALSE(valid_hash(std::string(63, 'a') + " "));
  EXPECT_TRUE(valid_id(std::string(128, 'a')));
  EXPECT_FALSE(valid_id(std::string(129, 'a')));
  for (const char* id : {"", "a.b", "a b", "é"}) EXPECT_FALSE(valid_id(id)) << id;
}

TEST(Fields, TextsAndAuthors) {
  std::string two_byte_letters;
  // In UTF-8 "é" takes two bytes, so 100 of them fill a limit of 200 exactly. One more makes 202
  // bytes and is refused at only 101 letters: the limit counts bytes.
  for (int i = 0; i < 100; ++i) two_byte_letters += "é";
  EXPECT_EQ(outcome(text(two_byte_letters, 200)), "accepted");
  EXPECT_EQ(outcome(text(two_byte_letters + "é", 200)), "Texte invalide");
  EXPECT_EQ(outcome(text("", 0)), "accepted");
  EXPECT_EQ(outcome(text("a\nb", 10)), "accepted");
  for (const char* refused : {"\t", "\r", "\x7f", "\u0085"}) EXPECT_EQ(outcome(text(refused, 10)), "Texte invalide");

  // Blankness is judged before the text rules, so a lone tab gets the identity message. Length
  // counts outer spaces: one space and 200 letters make 201 bytes.
  const struct {
    Author author;
    std::string_view outcome;
  } authors[] = {
      {{"a-1", "  Anne  "}, "accepted"},
      {{"a-1", "   "}, "Identité éditoriale invalide"},
      {{"a-1", "\t"}, "Identité éditoriale invalide"},
      {{"a 1", "Anne"}, "Identité éditoriale invalide"},
      {{"a-1", "Anne\tRoy"}, "Texte invalide"},
      {{"a-1", " " + std::string(199, 'a')}, "accepted"},
      {{"a-1", " " + std::string(200, 'a')}, "Texte invalide"},
  };
  for (const auto& c : authors) EXPECT_EQ(outcome(author(c.author)), c.outcome) << c.author.display_name;
}

}  // namespace fields_test
