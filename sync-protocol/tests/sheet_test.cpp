// The calculation sheet payload and its frozen version.
#include "sync_protocol/sheet.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

namespace sheet_test {

using sync_protocol::FrozenVersion;
using sync_protocol::Project;
using sync_protocol::Sheet;

// `deleted` is written only when true, ahead of the title, while `completedAt` and `version`
// appear as null when unset. `result` takes any JSON, null included, yet its name must be present:
// leaving it out is a missing field. Inputs hold texts only, so {"k":1} is refused.
TEST(Sheet, ReadsOnEveryRoadAndWritesDeletedOnlyWhenSet) {
  // The empty array reports length 1, not 0: `deleted` may be left out, so the title at index 1 is
  // the first element found lacking. Names repeated inside `inputs` or `result` keep their last
  // value on the three roads, whereas a repeated `title` is refused on text and content and
  // accepted from a parsed value.
  const roads::Case cases[] = {
      {R"({"title":"T","inputs":{},"result":null})",
       R"({"title":"T","inputs":{},"result":null,"completedAt":null,"version":null})"},
      {R"({"version":{"createdAt":"c","id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}"},"deleted":true,"result":{"b":[1,2.5],"a":null},"inputs":{"b":"2","A":"1"},"title":"T","completedAt":"x"})",
       R"({"deleted":true,"title":"T","inputs":{"A":"1","b":"2"},"result":{"a":null,"b":[1,2.5]},"completedAt":"x","version":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","createdAt":"c"}})"},
      {R"({"deleted":false,"title":"T","inputs":{"k":"1","k":"2"},"result":{"r":1,"r":2},"completedAt":null})",
       R"({"title":"T","inputs":{"k":"2"},"result":{"r":2},"completedAt":null,"version":null})"},
      {R"([false,"T",{"a":"1"},7,null,null])", R"({"title":"T","inputs":{"a":"1"},"result":7,"completedAt":null,"version":null})"},
      {R"([true,"T",{},7,null,["0f8fad5b-d9cb-469f-a165-70867728950e","c"]])",
       R"({"deleted":true,"title":"T","inputs":{},"result":7,"completedAt":null,"version":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","createdAt":"c"}})"},
      {R"([false,"T",{},7,null])", "error: invalid length 5, expected struct Sheet with 6 elements"},
      {"[]", "error: invalid length 1, expected struct Sheet with 6 elements"},
      {R"({"title":"T","inputs":{}})", "error: missing field `result`"},
      {R"({"inputs":{}})", "error: missing field `title`"},
      {R"({"deleted":null,"title":"T","inputs":{},"result":1})", "error: invalid type: null, expected a boolean"},
      {R"({"title":"T","inputs":{"k":1},"result":1})", "error: invalid type: integer `1`, expected a string"},
      {R"({"title":"T","inputs":{},"result":1,"id":"x"})",
       "error: unknown field `id`, expected one of `deleted`, `title`, `inputs`, `result`, `completedAt`, `version`"},
      {R"({"title":"T","inputs":{},"result":1,"version":{"id":"0f8fad5b-d9cb-469f-a165-70867728950"}})",
       "error: UUID parsing failed: invalid group length in group 4: expected 12, found 11"},
      {R"({"title":"T","inputs":{},"result":1,"version":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})",
       "error: missing field `createdAt`"},
      {R"({"title":"T","inputs":{},"result":1,"version":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","createdAt":"c","x":1}})",
       "error: unknown field `x`, expected `id` or `createdAt`"},
      {R"({"title":"T","title":"T","inputs":{},"result":1})", "error: duplicate field `title`",
       R"({"title":"T","inputs":{},"result":1,"completedAt":null,"version":null})"},
      {"\"T\"", "error: invalid type: string \"T\", expected struct Sheet"},
  };
  EXPECT_ROADS(Sheet, cases);
}

// The roads word this refusal differently, so the shared table, with one message for text and
// content, can't hold it. The text answer is compared with its place included.
TEST(Sheet, AnArrayOfSevenIsRefusedOnEveryRoad) {
  const std::string_view input = R"([false,"T",{},7,null,null,1])";
  // Columns count from 1, and 27 is where the seventh element, the final 1, stands: the reader
  // stops there after taking its six.
  EXPECT_EQ(roads::from_text<Sheet>(input), "error: trailing characters at line 1 column 27");
  EXPECT_EQ(roads::from_value<Sheet>(input), "error: invalid length 7, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<Sheet>(input), "error: invalid length 7, expected 6 elements in sequence");
  // A project behaves alike with its own six members; its extra 1 stands at column 25.
  EXPECT_EQ(roads::from_text<Project>(R"(["N","1","s",{},null,[],1])"), "error: trailing characters at line 1 column 25");
}

// The sheet goes out and back once through text and once through a parsed value, with a non-ASCII
// key and a nested null that must survive both.
TEST(Sheet, EqualsAfterAWriteAndARead) {
  const Sheet sheet = common::from_text<Sheet>(R"({"title":"T","inputs":{"é":"1","a":"2"},"result":[1,{"z":true,"a":null}]})");
  EXPECT_EQ(common::from_text<Sheet>(common::to_text(sheet)), sheet);
  EXPECT_EQ(common::from_value<Sheet>(common::to_value(sheet)), sheet);
  Sheet changed = sheet;
  // `result` must be an array for this index to work, as it is in the text above. The nlohmann
  // comparison takes integer 1 and floating 1.0 as equal, so a sheet's own comparison has to tell
  // the number types apart for the next line to hold.
  changed.result[0] = 1.0;  // 1 and 1.0 are different values
  EXPECT_NE(changed, sheet);
}

}  // namespace sheet_test
