// Collaboration actions: the eight variants in their one written form, read
// with "type" and "data" in either order or as a two-element array, every
// refusal of the reader with its message on every road, and equality.
#include "sync_protocol/cahier_collaboration.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

namespace cahier_collaboration_action_test {

namespace cc = sync_protocol::cahier_collaboration;
using roads::Road;

// Pins down how a collaboration action is read, written and compared. Short patterns with marks
// are expanded by filled(), and road() pairs an input with the text or error expected of it, which
// EXPECT_ROADS then checks. The tests cover the accepted forms, then the refusals with their exact
// messages, and finally equality, where the order of members in the input must not matter but the
// order of list elements must.
constexpr std::string_view id1 = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view id2 = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// The object form of a target, in the member order the writer uses. One decide case gives the same
// target as the array ["F1","","op1"] and expects this text back.
constexpr std::string_view target = R"({"fiche":"F1","installation":"","operation":"op1"})";
// Already in written form, with its null lift spelled out, so the same text serves as input and as
// expected output.
constexpr std::string_view reserve = R"({"id":"r1","number":3,"identification":"I","observations":"","lift":null})";
// Leaves out trashedAt, the notebook's own responsible and previousEdition. The written form below
// has all three as null, so the pair shows that absent members come back explicitly.
constexpr std::string_view notebook =
    R"({"state":"preparation","creator":"u","creatorName":"U","createdAt":"t","updatedAt":"t","header":)"
    R"({"title":"T","number":"1","indice":"","editionDate":"","establishmentId":null,"establishment":"",)"
    R"("logoHash":null,"uo":"","chantier":"","line":"","location":"","centre":"","perimeter":"",)"
    R"("externalControl":false,"preparation":{"name":"","function":"","date":"","visa":""},)"
    R"("responsible":{"name":"","function":"","date":"","visa":""},"moe":null},)"
    R"("references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[]})";
// The notebook as its writer gives it.
constexpr std::string_view notebook_written =
    R"({"state":"preparation","trashedAt":null,"creator":"u","creatorName":"U","responsible":null,"createdAt":"t",)"
    R"("updatedAt":"t","previousEdition":null,"header":)"
    R"({"title":"T","number":"1","indice":"","editionDate":"","establishmentId":null,"establishment":"",)"
    R"("logoHash":null,"uo":"","chantier":"","line":"","location":"","centre":"","perimeter":"",)"
    R"("externalControl":false,"preparation":{"name":"","function":"","date":"","visa":""},)"
    R"("responsible":{"name":"","function":"","date":"","visa":""},"moe":null},)"
    R"("references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[]})";
// Goes in and comes out unchanged as the record of a statement; only the members around it are
// reordered or filled in.
constexpr std::string_view pointing = R"({"value":"C","name":"N","date":"2024-03-05","visa":"V"})";

// Replaces $1, $2, $T, $R, $N, $W and $P by the texts above.
std::string filled(std::string_view pattern) {
  std::string text(pattern);
  // The marks are replaced one after the other over the whole text, so a value holding a later
  // mark would itself be expanded. None of these values holds a mark.
  const std::pair<std::string_view, std::string_view> marks[] = {
      {"$1", id1}, {"$2", id2}, {"$T", target}, {"$R", reserve}, {"$N", notebook}, {"$W", notebook_written}, {"$P", pointing}};
  // The search resumes after the inserted value, not at its start, so a replacement is never
  // scanned again for its own mark and the loop ends.
  for (const auto& [mark, value] : marks)
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  return text;
}

Road road(std::string_view input, std::string_view expected, std::string_view value = {}) {
  // An expected error is kept as written, while an expected JSON text has its marks filled. The
  // third text is not filled either, so callers that use marks there call filled() themselves.
  return {filled(input), expected.starts_with("error: ") ? std::string(expected) : filled(expected), std::string(value)};
}

// Each variant written in its one form, with every field, from inputs that
// leave out what may be left out, reorder members or use the array form.
TEST(ActionForms, EveryVariantReadsAndWritesInItsOneForm) {
  // Ids may arrive in braces and capitals, as in the withdraw case, or with a urn:uuid: prefix, as
  // in the third decide case; both come back plain and in lower case. A reason missing from
  // reserve_change is written as an empty string, while a missing signature, reserveId, retained,
  // definition or installation is written as null. Inputs with data before type must give the same
  // text as those with type first.
  const Road cases[] = {
      road(R"({"data":{"deleted":false,"parents":[],"reserve":$R},"type":"reserve_change"})",
           R"({"type":"reserve_change","data":{"reserve":$R,"parents":[],"deleted":false,"reason":""}})"),
      road(R"(["reserve_change",{"reserve":$R,"parents":["$1"],"deleted":true,"reason":"Doublon"}])",
           R"({"type":"reserve_change","data":{"reserve":$R,"parents":["$1"],"deleted":true,"reason":"Doublon"}})"),
      road(R"({"type":"start","data":{"snapshot":$N}})", R"({"type":"start","data":{"snapshot":$W}})"),
      road(R"({"type":"statement","data":{"supersedes":[],"record":$P,"definition":"d","target":$T}})",
           R"({"type":"statement","data":{"target":$T,"definition":"d","record":$P,"signature":null,)"
           R"("reserveId":null,"supersedes":[],"inheritedColumnSignature":false}})"),
      road(R"({"type":"withdraw","data":{"reason":"R","statement":"{7C9E6679-7425-40DE-944B-E07FC1F90AE7}"}})",
           R"({"type":"withdraw","data":{"statement":"$2","reason":"R"}})"),
      road(R"({"type":"decide","data":{"target":["F1","","op1"],"candidates":["$1"],"replaces":[],"reason":"R"}})",
           R"({"type":"decide","data":{"target":$T,"candidates":["$1"],"retained":null,"definition":null,)"
           R"("replaces":[],"reason":"R"}})"),
      road(R"({"type":"decide","data":{"target":$T,"candidates":[],"retained":null,"definition":null,"replaces":[],"reason":""}})",
           R"({"type":"decide","data":{"target":$T,"candidates":[],"retained":null,"definition":null,)"
           R"("replaces":[],"reason":""}})"),
      road(R"({"type":"decide","data":{"target":$T,"candidates":["$1","$2"],"retained":"urn:uuid:$2","definition":"D","replaces":["$1"],"reason":"R"}})",
           R"({"type":"decide","data":{"target":$T,"candidates":["$1","$2"],"retained":"$2","definition":"D",)"
           R"("replaces":["$1"],"reason":"R"}})"),
      road(R"({"type":"assign","data":{"replaces":[],"lot":{"fiche":"F1","assignee":"a","assigneeName":"A"}}})",
           R"({"type":"assign","data":{"lot":{"fiche":"F1","installation":null,"assignee":"a","assigneeName":"A"},"replaces":[]}})"),
      road(R"(["transmit",{"assignment":"$1","statements":["$2"]}])",
           R"({"type":"transmit","data":{"assignment":"$1","statements":["$2"]}})"),
      road(R"({"data":{"reason":"R","statements":[],"assignment":"$1"},"type":"take_over"})",
           R"({"type":"take_over","data":{"assignment":"$1","statements":[],"reason":"R"}})"),
  };
  EXPECT_ROADS(cc::Action, cases);
  // The expected texts alone would not show a field lost both in writing and in comparing input
  // with output, so each action is also read back and compared as an object.
  for (const Road& c : cases) {
    // The input was already expanded by road(), so it can be parsed as it stands.
    const cc::Action action = common::from_text<cc::Action>(c.input);
    EXPECT_EQ(common::from_text<cc::Action>(common::to_text(action)), action) << c.input;
    // The JSON value does not keep the written order, so this also shows that reading does not
    // depend on where the members stand.
    EXPECT_EQ(common::from_value<cc::Action>(common::to_value(action)), action) << c.input;
  }
}

TEST(ActionForms, TheJsonValueHoldsItsMembersSortedByName) {
  // The input puts type before data and statement before reason, the reverse of what the value
  // must show at both levels.
  const cc::Action action = common::from_text<cc::Action>(filled(R"({"type":"withdraw","data":{"statement":"$1","reason":"R"}})"));
  EXPECT_EQ(action.type(), "withdraw");
  // nlohmann's default object sorts its keys, so data comes before type here, whereas the text
  // writer puts type first. Code that compares texts must not mix the two.
  EXPECT_EQ(common::write_json(common::to_value(action)), filled(R"({"data":{"reason":"R","statement":"$1"},"type":"withdraw"})"));
}

TEST(ActionForms, RefusesWithTheReadersMessages) {
  // Shared by both unknown-variant cases, one with the type first and one with the data first.
  // Names are compared exactly, so "Withdraw" with a capital is as unknown as "note".
  const std::string variants =
      "expected one of `reserve_change`, `start`, `statement`, `withdraw`, `decide`, `assign`, `transmit`, `take_over`";
  // Still a pattern: the $1 is expanded once road() receives the assembled input.
  const std::string withdraw = R"({"statement":"$1","reason":"R"})";
  // The cases go from the envelope to the contents. When several members are missing, the first in
  // declared order is named: a decide without target and replaces reports `target`. The list of
  // expected names changes with its length: `snapshot` alone, two joined by "or", three or more
  // after "one of". An empty string is not an absent id, so "retained":"" fails as a UUID of
  // length 0. A start with null data names the struct variant, but a statement names its struct,
  // Statement.
  const Road cases[] = {
      road("null", "error: invalid type: null, expected adjacently tagged enum Action"),
      road(R"("withdraw")", "error: invalid type: string \"withdraw\", expected adjacently tagged enum Action"),
      road("{}", "error: missing field `type`"),
      road(R"({"type":"start"})", "error: missing field `data`"),
      road(R"({"data":{"snapshot":$N}})", "error: missing field `type`"),
      road(R"({"type":"start","data":null})", "error: invalid type: null, expected struct variant Action::Start"),
      road(R"({"type":"Withdraw","data":)" + withdraw + "}", "error: unknown variant `Withdraw`, " + variants),
      road(R"({"data":)" + withdraw + R"(,"type":"note"})", "error: unknown variant `note`, " + variants),
      road(R"({"type":5,"data":{}})", "error: invalid type: integer `5`, expected variant identifier"),
      // a third member stops the reading wherever it stands
      road(R"({"type":"withdraw","data":)" + withdraw + R"(,"id":1})",
           "error: invalid value: string \"id\", expected \"type\" or \"data\""),
      road(R"({"id":1,"type":"withdraw","data":)" + withdraw + "}",
           "error: invalid value: string \"id\", expected \"type\" or \"data\""),
      road(R"({"Type":"withdraw","data":)" + withdraw + "}",
           "error: invalid value: string \"Type\", expected \"type\" or \"data\""),
      // a name twice; a parsed value keeps the last one
      road(R"({"type":"withdraw","type":"withdraw","data":)" + withdraw + "}", "error: duplicate field `type`",
           filled(R"({"type":"withdraw","data":{"statement":"$1","reason":"R"}})")),
      road(R"({"type":"withdraw","data":)" + withdraw + R"(,"type":"withdraw"})", "error: duplicate field `type`",
           filled(R"({"type":"withdraw","data":{"statement":"$1","reason":"R"}})")),
      road(R"({"data":)" + withdraw + R"(,"data":)" + withdraw + R"(,"type":"withdraw"})", "error: duplicate field `data`",
           filled(R"({"type":"withdraw","data":{"statement":"$1","reason":"R"}})")),
      road(R"({"data":)" + withdraw + R"(,"type":"withdraw","data":)" + withdraw + "}", "error: duplicate field `data`",
           filled(R"({"type":"withdraw","data":{"statement":"$1","reason":"R"}})")),
      // the array form
      road("[]", "error: invalid length 0, expected adjacently tagged enum Action"),
      road(R"(["transmit"])", "error: invalid length 1, expected adjacently tagged enum Action"),
      road(R"([1,{}])", "error: invalid type: integer `1`, expected variant identifier"),
      // the contents
      road(R"({"type":"withdraw","data":["$1","R"]})", "error: invalid type: sequence, expected struct variant Action::Withdraw"),
      road(R"({"type":"take_over","data":"x"})", "error: invalid type: string \"x\", expected struct variant Action::TakeOver"),
      road(R"({"type":"reserve_change","data":true})",
           "error: invalid type: boolean `true`, expected struct variant Action::ReserveChange"),
      road(R"({"type":"decide","data":1})", "error: invalid type: integer `1`, expected struct variant Action::Decide"),
      road(R"({"type":"assign","data":[]})", "error: invalid type: sequence, expected struct variant Action::Assign"),
      road(R"({"type":"transmit","data":null})", "error: invalid type: null, expected struct variant Action::Transmit"),
      road(R"({"type":"statement","data":[]})", "error: invalid type: sequence, expected struct Statement"),
      road(R"({"type":"withdraw","data":{"statement":"$1","reason":"R","reserveId":"r"}})",
           "error: unknown field `reserveId`, expected `statement` or `reason`"),
      road(R"({"type":"start","data":{"snapshot":$N,"at":1}})", "error: unknown field `at`, expected `snapshot`"),
      road(R"({"type":"reserve_change","data":{"Reason":""}})",
           "error: unknown field `Reason`, expected one of `reserve`, `parents`, `deleted`, `reason`"),
      road(R"({"type":"decide","data":{"note":""}})",
           "error: unknown field `note`, expected one of `target`, `candidates`, `retained`, `definition`, `replaces`, `reason`"),
      road(R"({"type":"assign","data":{"lots":[]}})", "error: unknown field `lots`, expected `lot` or `replaces`"),
      road(R"({"type":"transmit","data":{"assignments":[]}})",
           "error: unknown field `assignments`, expected `assignment` or `statements`"),
      road(R"({"type":"take_over","data":{"x":1}})",
           "error: unknown field `x`, expected one of `assignment`, `statements`, `reason`"),
      road(R"({"type":"withdraw","data":{"statement":"$1","reason":"R","reason":"S"}})", "error: duplicate field `reason`",
           filled(R"({"type":"withdraw","data":{"statement":"$1","reason":"S"}})")),
      road(R"({"type":"withdraw","data":{"statement":"$1"}})", "error: missing field `reason`"),
      road(R"({"type":"take_over","data":{"assignment":"$1","statements":[]}})", "error: missing field `reason`"),
      road(R"({"type":"decide","data":{"candidates":[],"reason":"R"}})", "error: missing field `target`"),
      road(R"({"type":"decide","data":{"target":$T,"candidates":[],"replaces":[]}})", "error: missing field `reason`"),
      road(R"({"type":"reserve_change","data":{"reserve":$R,"deleted":false}})", "error: missing field `parents`"),
      road(R"({"type":"start","data":{}})", "error: missing field `snapshot`"),
      road(R"({"type":"transmit","data":{"assignment":"$1","statements":["x"]}})",
           "error: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
           "[0-9a-fA-F-], found `x` at 1"),
      road(R"({"type":"decide","data":{"target":$T,"candidates":[],"retained":"","replaces":[],"reason":""}})",
           "error: UUID parsing failed: invalid length: expected length 32 for simple format, found 0"),
      road(R"({"type":"assign","data":{"lot":{"fiche":"F1","assignee":"a","assigneename":"A"},"replaces":[]}})",
           "error: unknown field `assigneename`, expected one of `fiche`, `installation`, `assignee`, `assigneeName`"),
  };
  // Where a third text is given, the input repeats a name. Reading the text meets both and
  // refuses, but a JSON value parsed beforehand holds only the last, so the reason "R" followed by
  // "S" reads there as "S".
  EXPECT_ROADS(cc::Action, cases);
}

TEST(ActionForms, AThirdArrayElementIsRefusedOnEveryRoad) {
  // The first two elements form a valid transmit on their own, so the refusal can only come from
  // the extra 1.
  const std::string text = filled(R"(["transmit",{"assignment":"$1","statements":[]},1])");
  // The text reader meets the extra element only after reading the two it wants, so it speaks of
  // trailing input rather than of a length. Only the start of the message is compared.
  EXPECT_TRUE(roads::from_text<cc::Action>(text).starts_with("error: trailing")) << roads::from_text<cc::Action>(text);
  // A parsed value knows its length beforehand, so the message can give the count of 3, and it is
  // compared in full.
  EXPECT_EQ(roads::from_value<cc::Action>(text), "error: invalid length 3, expected fewer elements in array");
  // Kept content also reports the length 3, but only that part of the wording is fixed here.
  EXPECT_TRUE(roads::from_content<cc::Action>(text).starts_with("error: invalid length 3")) << roads::from_content<cc::Action>(text);
}

TEST(ActionEquality, SameVariantAndEveryFieldEqualListsInOrder) {
  // Expands the marks before reading, so the comparisons below can stay in pattern form.
  const auto read = [](std::string_view pattern) { return common::from_text<cc::Action>(filled(pattern)); };
  const cc::Action transmit = read(R"(["transmit",{"assignment":"$1","statements":["$1","$2"]}])");
  // The same action as an object, with data before type and the members of data swapped. Equality
  // looks at what was read, not at how it was written.
  EXPECT_EQ(transmit, read(R"({"data":{"statements":["$1","$2"],"assignment":"$1"},"type":"transmit"})"));
  // Same two ids, other order: the statements are a list, not a set.
  EXPECT_NE(transmit, read(R"(["transmit",{"assignment":"$1","statements":["$2","$1"]}])"));
  // The assignment and statements are the same as in the transmit, so the variant and its
  // additional reason set the two apart.
  EXPECT_NE(transmit, read(R"(["take_over",{"assignment":"$1","statements":["$1","$2"],"reason":"R"}])"));
  // an absent `retained` differs from a present one, and an empty reason from a blank one
  const cc::Action decide = read(R"(["decide",{"target":$T,"candidates":["$1"],"replaces":[],"reason":""}])");
  // The retained id is the only candidate, yet leaving it out is not taken to mean it.
  EXPECT_NE(decide, read(R"(["decide",{"target":$T,"candidates":["$1"],"retained":"$1","replaces":[],"reason":""}])"));
  // A single space is kept as it is; reading does not trim the reason down to the empty one.
  EXPECT_NE(decide, read(R"(["decide",{"target":$T,"candidates":["$1"],"replaces":[],"reason":" "}])"));
  // two activations are equal only when their notebooks are
  const cc::Action start = read(R"(["start",{"snapshot":$N}])");
  // The snapshot is reached through a pointer-like member, so a plain copy could end up sharing
  // the notebook. The next lines rule that out.
  cc::Action other = start;
  EXPECT_EQ(other, start);
  // Only the copy's title changes. If both actions shared one notebook, the original would change
  // too and the two would still compare equal.
  std::get<cc::Start>(other.content).snapshot->header.title = "T2";
  EXPECT_NE(other, start);
  EXPECT_EQ(std::get<cc::Start>(start.content).snapshot->header.title, "T");  // copied whole, not shared
}

}  // namespace cahier_collaboration_action_test
