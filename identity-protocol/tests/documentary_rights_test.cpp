// The documentary rights record: exactly four booleans, read in any order,
// written in table order.
#include "identity_protocol/documentary_rights.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace documentary_rights_test {

using identity_protocol::DocumentaryRights;

// Turns a read into a text that can be compared: the ReadError's message, or "read" when nothing
// was thrown, so an input accepted by mistake shows up as a mismatch. An exception of another type
// escapes and fails the test.
std::string refusal(std::string_view text) {
  try {
    common::from_value<DocumentaryRights>(common::parse_json(text));
  } catch (const common::ReadError& error) {
    return error.what();
  }
  return "read";
}

TEST(DocumentaryRights, ReadsAnyOrderAndWritesTableOrder) {
  const auto rights =
      common::from_text<DocumentaryRights>(R"({"knowledge":true,"ns1":false,"references":true,"procedures":false})");
  // The initialiser goes by position in table order: procedures, ns1, references, knowledge. The
  // input names knowledge first, so a reader that filled fields in order of arrival would give
  // true, false, true, false.
  EXPECT_EQ(rights, (DocumentaryRights{false, false, true, true}));
  EXPECT_EQ(common::to_text(rights), R"({"procedures":false,"ns1":false,"references":true,"knowledge":true})");
  EXPECT_EQ(common::from_value<DocumentaryRights>(common::to_value(rights)), rights);
}

TEST(DocumentaryRights, RefusesAnythingButTheFourBooleans) {
  EXPECT_EQ(refusal(R"({"procedures":true,"ns1":true,"references":true})"), "missing field `knowledge`");
  EXPECT_EQ(refusal(R"({"procedures":true,"ns1":true,"references":true,"knowledge":true,"zorvin":true})"),
            "unknown field `zorvin`, expected one of `procedures`, `ns1`, `references`, `knowledge`");
  EXPECT_EQ(refusal(R"({"procedures":1,"ns1":true,"references":true,"knowledge":true})"),
            "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(refusal(R"({"procedures":"true","ns1":true,"references":true,"knowledge":true})"),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(refusal(R"({"procedures":null,"ns1":true,"references":true,"knowledge":true})"),
            "invalid type: null, expected a boolean");
  // Here the outermost value has the wrong shape. The list holds four booleans, the right number
  // and type, and is still refused: the rights are read by name and not by position.
  for (const auto& [text, refused] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"null", "invalid type: null, expected struct DocumentaryRights"},
           {"true", "invalid type: boolean `true`, expected struct DocumentaryRights"},
           {"[true,false,true,false]", "invalid type: sequence, expected struct DocumentaryRights"},
           {"1", "invalid type: integer `1`, expected struct DocumentaryRights"},
           {R"("procedures")", "invalid type: string \"procedures\", expected struct DocumentaryRights"},
       })
    EXPECT_EQ(refusal(text), refused) << text;
  // The repeated ns1 carries the same value twice, so the repetition alone must cause the refusal.
  // Only the exception's type is checked here.
  EXPECT_THROW(common::from_text<DocumentaryRights>(R"({"procedures":true,"ns1":true,"ns1":true,"references":true,"knowledge":true})"),
               common::ReadError);
}

}  // namespace documentary_rights_test
