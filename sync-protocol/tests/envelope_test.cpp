// Operations, pushes, accepted states and receipts: written forms, the three
// reading roads, the array forms and their refusals.
#include "sync_protocol/envelope.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace envelope_test {

using sync_protocol::Operation;
using sync_protocol::Receipt;
using sync_protocol::State;

// Already in canonical form, lower case with hyphens, so it is written back unchanged; other
// spellings of the same id must come out as this text.
constexpr std::string_view A = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Leaves out completedAt and version, which the written form below adds as null. Cases therefore
// take $P as input and expect $W.
constexpr std::string_view SHEET = R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":null}})";
constexpr std::string_view SHEET_WRITTEN =
    R"({"kind":"sheet","data":{"title":"t","inputs":{},"result":null,"completedAt":null,"version":null}})";

// Replaces every $A, $P and $W in a pattern. The search resumes after the inserted text, so an
// insertion is not scanned again for the same token: an id put at position 2 takes 36 characters
// and the next search starts at 38.
std::string fill(std::string_view pattern) {
  std::string text(pattern);
  for (auto [from, to] : {std::pair<std::string_view, std::string_view>{"$A", A}, {"$P", SHEET}, {"$W", SHEET_WRITTEN}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

// Owns the filled texts of one case. It is declared before the roads::Case built from it, so the
// texts outlive that case.
struct Filled {
  std::string input, expected, value;
};

// Fills the tokens of each case, then checks it as a T on the roads. A failure shows the filled
// input through the trace and the road through the callback, which tells apart cases that share
// one test.
template <class T>
void expect_cases(std::initializer_list<roads::Case> cases) {
  for (const roads::Case& c : cases) {
    const Filled f{fill(c.input), fill(c.expected), fill(c.value)};
    const roads::Case filled{f.input, f.expected, f.value};
    SCOPED_TRACE(f.input);
    roads::expect_roads<T>(filled, [](const std::string& got, const std::string& want, const char* road) {
      EXPECT_EQ(got, want) << road;
    });
  }
}

// Still a pattern: it must go through fill before being read or compared, as expect_cases does for
// its cases.
constexpr std::string_view OPERATION_WRITTEN =
    R"({"schema":1,"operationId":"$A","organizationId":"$A","projectId":"$A","entityId":"$A","baseRevision":0,"dependency":null,"resolves":null,"payload":$W})";

// Values are checked as they are read, before missing keys are looked for, so {"schema":-1}
// reports the number although eight keys are absent. 4294967296 is one above the u32 maximum and
// 9223372036854775808 one above that of i64. An array cannot skip dependency and resolves: without
// the two nulls, the payload falls in the dependency's place and is refused as a UUID. A repeated
// schema is refused by two roads; the parsed-value road has merged it and reports the next missing
// key, operationId.
TEST(Operation, ReadsOnEveryRoadAndWritesEveryKeyInDeclaredOrder) {
  expect_cases<Operation>({
      // absent dependency and resolves are written as null, between baseRevision and payload
      {R"({"schema":1,"operationId":"$A","organizationId":"$A","projectId":"$A","entityId":"$A","baseRevision":0,"payload":$P})",
       OPERATION_WRITTEN},
      // payload first reads the same; UUIDs of every form are written canonical
      {R"({"payload":$P,"schema":2,"operationId":"0F8FAD5BD9CB469FA16570867728950E","organizationId":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","projectId":"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e","entityId":"$A","baseRevision":-9223372036854775808,"dependency":"$A","resolves":null})",
       R"({"schema":2,"operationId":"$A","organizationId":"$A","projectId":"$A","entityId":"$A","baseRevision":-9223372036854775808,"dependency":"$A","resolves":null,"payload":$W})"},
      {R"([1,"$A","$A","$A","$A",0,null,null,$P])", OPERATION_WRITTEN},
      {R"([1,"$A","$A","$A","$A",0,$P])",
       "error: invalid type: map, expected a formatted UUID string"},
      {R"([1,"$A","$A","$A","$A",0,null,null])",
       "error: invalid length 8, expected struct Operation with 9 elements"},
      {R"({"schema":1,"operationId":"$A","organizationId":"$A","projectId":"$A","entityId":"$A","baseRevision":0,"payload":$P,"extra":1})",
       "error: unknown field `extra`, expected one of `schema`, `operationId`, `organizationId`, `projectId`, `entityId`, `baseRevision`, `dependency`, `resolves`, `payload`"},
      {R"({"schema":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"schema":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"schema":1.0})", "error: invalid type: floating point `1.0`, expected u32"},
      {R"({"schema":"1"})", "error: invalid type: string \"1\", expected u32"},
      {R"({"baseRevision":9223372036854775808})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"operationId":"$A"})", "error: missing field `schema`"},
      {R"({"schema":1,"operationId":"$A","organizationId":"$A","projectId":"$A","baseRevision":0,"payload":$P})",
       "error: missing field `entityId`"},
      {R"({"schema":1,"schema":1})", "error: duplicate field `schema`",
       "error: missing field `operationId`"},
      {"true", "error: invalid type: boolean `true`, expected struct Operation"},
  });
}

// A longer array is refused on every road, each in its own words.
TEST(Operation, ArraysTooLongAreRefused) {
  // Nine sound elements and a tenth, so that only the length can be the cause of the refusal.
  const std::string input = fill(R"([1,"$A","$A","$A","$A",0,null,null,$P,1])");
  // The text road's message carries a place in the input, which is removed before comparing.
  EXPECT_EQ(roads::without_place(roads::from_text<Operation>(input)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<Operation>(input), "error: invalid length 10, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<Operation>(input), "error: invalid length 10, expected 9 elements in sequence");
}

// The input has its keys out of order and lacks dependency and resolves, so the first writing must
// normalise it. From then on the text is stable: reading and writing it again changes no byte.
TEST(Operation, WritesTheSameBytesTwiceAndReadsBackEqual) {
  const Operation operation = common::from_text<Operation>(fill(
      R"({"payload":$P,"baseRevision":-5,"entityId":"$A","projectId":"$A","organizationId":"$A","operationId":"$A","schema":1})"));
  EXPECT_EQ(operation.base_revision, -5);
  const std::string text = common::to_text(operation);
  EXPECT_EQ(common::to_text(common::from_text<Operation>(text)), text);
  // Compares the records themselves, since equal texts alone would not show a field that is lost
  // on writing.
  EXPECT_EQ(common::from_text<Operation>(text), operation);
  EXPECT_EQ(common::from_value<Operation>(common::to_value(operation)), operation);
}

// An empty push still writes its list as [], not as null or an absent key.
TEST(Push, IsOneObjectOfItsOperationsInListOrder) {
  sync_protocol::Push push;
  EXPECT_EQ(common::to_text(push), R"({"operations":[]})");
  Operation first = common::from_text<Operation>(fill(OPERATION_WRITTEN));
  Operation second = first;
  // Makes the two operations differ, so that writing them in the wrong order would change the
  // text.
  second.base_revision = 7;
  push.operations = {first, second};
  EXPECT_EQ(common::to_text(push),
            R"({"operations":[)" + common::to_text(first) + "," + common::to_text(second) + "]}");
}

// acceptedAt holds a plain word: it is read and written as text, with no check that it is a date.
constexpr std::string_view STATE_WRITTEN =
    R"({"entityId":"$A","projectId":"$A","revision":3,"payload":$W,"authorId":"$A","authorName":"Jean","deviceId":"$A","operationId":"$A","acceptedAt":"hier"})";

// Unlike an operation, which refuses an unknown key, a state skips one along with everything
// nested in it. Repeated known keys are still refused, except on the parsed-value road, which goes
// on to report projectId as missing.
TEST(State, RequiresItsNineKeysAndSkipsOthers) {
  expect_cases<State>({
      {R"({"extra":{"deep":[1]},"entityId":"$A","projectId":"$A","revision":3,"payload":$P,"authorId":"$A","authorName":"Jean","deviceId":"$A","operationId":"$A","acceptedAt":"hier"})",
       STATE_WRITTEN},
      {R"(["$A","$A",3,$P,"$A","Jean","$A","$A","hier"])", STATE_WRITTEN},
      {R"(["$A","$A",3,$P,"$A","Jean","$A","$A"])",
       "error: invalid length 8, expected struct State with 9 elements"},
      {R"({"entityId":"$A","projectId":"$A","revision":3,"payload":$P,"authorId":"$A","authorName":null,"deviceId":"$A","operationId":"$A","acceptedAt":"x"})",
       "error: invalid type: null, expected a string"},
      {R"({"entityId":"$A","projectId":"$A","revision":3,"payload":$P,"authorId":"$A","authorName":"J","deviceId":"$A","operationId":"$A"})",
       "error: missing field `acceptedAt`"},
      {R"({"entityId":"$A","entityId":"$A"})", "error: duplicate field `entityId`",
       "error: missing field `projectId`"},
  });
}

// Code and state may be absent from an object but not from an array, where all four elements are
// needed, with null for an empty place. Unknown keys are skipped. A code of 5 is refused for its
// type before the missing status is noticed.
TEST(Receipt, ReadsWithoutCodeAndStateAndWritesAllFourKeys) {
  const std::string state = fill(STATE_WRITTEN);
  expect_cases<Receipt>({
      {R"({"operationId":"$A","status":"accepted"})", R"({"operationId":"$A","status":"accepted","code":null,"state":null})"},
      {R"({"operationId":"$A","status":"superseded","code":"x","other":1})",
       R"({"operationId":"$A","status":"superseded","code":"x","state":null})"},
      {R"(["$A","rejected","source_purged",null])", R"({"operationId":"$A","status":"rejected","code":"source_purged","state":null})"},
      {R"(["$A","rejected"])", "error: invalid length 2, expected struct Receipt with 4 elements"},
      {R"({"operationId":"$A","status":null})", "error: invalid type: null, expected a string"},
      {R"({"operationId":"$A","code":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"status":"accepted"})", "error: missing field `operationId`"},
      {"[]", "error: invalid length 0, expected struct Receipt with 4 elements"},
      {"5", "error: invalid type: integer `5`, expected struct Receipt"},
  });
  // The nested state is already in written form, with the payload's null keys present, so the
  // whole receipt must come back byte for byte.
  const std::string with_state = R"({"operationId":")" + std::string(A) + R"(","status":"accepted","code":null,"state":)" + state + "}";
  EXPECT_EQ(roads::from_text<Receipt>(with_state), with_state);
  EXPECT_EQ(roads::from_content<Receipt>(with_state), with_state);
}

}  // namespace envelope_test
