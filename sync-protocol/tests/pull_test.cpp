// Cursors, pull bodies and pages.
#include "sync_protocol/pull.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

namespace pull_test {

using sync_protocol::Cursor;
using sync_protocol::Page;
using sync_protocol::Pull;

// Serves both as input and as the exact text a cursor is written back to, so its member order and
// its lack of spaces matter to the comparisons below.
constexpr std::string_view CURSOR =
    R"({"prefixDigest":"","epoch":"0f8fad5b-d9cb-469f-a165-70867728950e","sequence":-4,"authorizationRevision":2,"organizationId":"0f8fad5b-d9cb-469f-a165-70867728950e","accountId":"0f8fad5b-d9cb-469f-a165-70867728950e"})";

// An absent `prefixDigest` reads as "" and is still written, but null is refused. The array form
// allows no omission here: five elements fail even though the digest is among them.
TEST(Cursor, ReadsWithoutPrefixDigestAndRefusesAnythingElseMissing) {
  // 9223372036854775808 is 2^63, one more than an i64 holds, and 1.0 is refused although it is
  // whole. A wrong value or unknown name is reported before missing members; among those, the
  // first in written order is named, so a lone digest yields `epoch`.
  const roads::Case cases[] = {
      {R"({"accountId":"0F8FAD5B-D9CB-469F-A165-70867728950E","organizationId":"{0f8fad5b-d9cb-469f-a165-70867728950e}","authorizationRevision":2,"sequence":-4,"epoch":"0f8fad5bd9cb469fa16570867728950e"})",
       CURSOR},
      {R"(["","0f8fad5b-d9cb-469f-a165-70867728950e",-4,2,"0f8fad5b-d9cb-469f-a165-70867728950e","0f8fad5b-d9cb-469f-a165-70867728950e"])",
       CURSOR},
      {R"(["","0f8fad5b-d9cb-469f-a165-70867728950e",-4,2,"0f8fad5b-d9cb-469f-a165-70867728950e"])",
       "error: invalid length 5, expected struct Cursor with 6 elements"},
      {R"({"prefixDigest":null})", "error: invalid type: null, expected a string"},
      {R"({"sequence":1.0})", "error: invalid type: floating point `1.0`, expected i64"},
      {R"({"sequence":"1"})", "error: invalid type: string \"1\", expected i64"},
      {R"({"sequence":9223372036854775808})", "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"prefixDigest":""})", "error: missing field `epoch`"},
      {R"({"prefixDigest":"","seventh":1})",
       "error: unknown field `seventh`, expected one of `prefixDigest`, `epoch`, `sequence`, `authorizationRevision`, `organizationId`, `accountId`"},
  };
  EXPECT_ROADS(Cursor, cases);
}

TEST(Pull, WritesTheFlagsOnlyWhenSetAndTheCursorAlways) {
  Pull pull;
  // The parse result is dereferenced unchecked, so the literal must be a well-formed UUID.
  pull.organization_id = *common::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  EXPECT_EQ(common::to_text(pull), R"({"organizationId":"0f8fad5b-d9cb-469f-a165-70867728950e","cursor":null,"limit":0})");
  pull.with_cables = pull.with_battery_tests = pull.with_fiches_travail = pull.with_missions = true;
  // The expected text below embeds CURSOR itself, which works only because a cursor read from it
  // is written back byte for byte.
  pull.cursor = common::from_text<Cursor>(CURSOR);
  pull.limit = 32;
  EXPECT_EQ(common::to_text(pull), R"({"withCables":true,"withBatteryTests":true,"withFichesTravail":true,"withMissions":true,"organizationId":"0f8fad5b-d9cb-469f-a165-70867728950e","cursor":)" +
                                       std::string(CURSOR) + R"(,"limit":32})");
  // A flag turned off again loses its name from the text, rather than being written as false; the
  // other three stay set.
  pull.with_battery_tests = false;
  EXPECT_EQ(common::to_text(pull).find("withBatteryTests"), std::string::npos);
}

// Unlike a cursor, a page passes over names it doesn't know, whatever value they hold.
// `resetReason` may be absent from an object and is written as null, but the array form needs all
// four places filled.
TEST(Page, SkipsUnknownMembersAndRequiresCursorEventsAndMore) {
  const std::string cursor(CURSOR);
  const std::string written = R"({"cursor":)" + cursor + R"(,"events":[],"more":false,"resetReason":null})";
  // The rows own their strings because the inputs are joined from pieces. A roads::Case holds only
  // views, which would dangle once those temporaries were gone.
  const std::string cases[][2] = {
      {R"({"fifth":[1,{"a":2}],"more":false,"events":[],"cursor":)" + cursor + "}", written},
      {R"({"cursor":)" + cursor + R"(,"events":[],"more":true,"resetReason":"server_restored"})",
       R"({"cursor":)" + cursor + R"(,"events":[],"more":true,"resetReason":"server_restored"})"},
      {"[" + cursor + ",[],false,null]", written},
      {"[" + cursor + ",[],false]", "error: invalid length 3, expected struct Page with 4 elements"},
      {R"({"cursor":)" + cursor + R"(,"events":[]})", "error: missing field `more`"},
      {R"({"cursor":)" + cursor + R"(,"events":[],"more":"true"})", "error: invalid type: string \"true\", expected a boolean"},
      {R"({"cursor":null,"events":[],"more":false})", "error: invalid type: null, expected struct Cursor"},
      {R"({"cursor":)" + cursor + R"(,"events":null,"more":false})", "error: invalid type: null, expected a sequence"},
      {R"({"cursor":)" + cursor + R"(,"events":[],"more":false,"more":false})", "error: duplicate field `more`"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    // Only the text road adds the place of a fault, so only its answer is cut at " at line "; the
    // other two are compared whole.
    EXPECT_EQ(roads::without_place(roads::from_text<Page>(input)), expected);
    EXPECT_EQ(roads::from_content<Page>(input), expected);
    // Parsing to a value keeps the last of a repeated name, so on that road the doubled `more` is
    // no fault and the page would read normally. The row is therefore checked on text and content
    // only.
    if (expected.find("duplicate") == std::string::npos) {
      EXPECT_EQ(roads::from_value<Page>(input), expected);
    }
  }
}

}  // namespace pull_test
