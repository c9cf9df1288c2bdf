// Targets, statements, work shares, acts, received acts and point states:
// their forms on every road (absent optional members written as null, the
// reserve number of a received act left out), their refusals, the order of
// targets, and the definition digest of a target in a notebook.
#include "sync_protocol/cahier_collaboration.hpp"

#include "roads.hpp"

#include <common/hash.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace cahier_collaboration_records_test {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

// The first text of a case is read and the second is what must be written back, or the error. A
// third text, given for a repeated key, is the other accepted outcome, where the duplicate goes
// unreported and the object reads as if the key stood once. Written members follow a fixed order
// whatever the order read, and an empty installation is a value, not an absence, so leaving it out
// is refused.
TEST(TargetForms, ObjectOrArrayOfThreeTexts) {
  const roads::Case cases[] = {
      {R"({"operation":"op1","fiche":"F1","installation":""})", R"({"fiche":"F1","installation":"","operation":"op1"})"},
      {R"(["F1","I1","op1"])", R"({"fiche":"F1","installation":"I1","operation":"op1"})"},
      {R"(["F1",""])", "error: invalid length 2, expected struct Target with 3 elements"},
      {R"([])", "error: invalid length 0, expected struct Target with 3 elements"},
      {"null", "error: invalid type: null, expected struct Target"},
      {R"("F1")", "error: invalid type: string \"F1\", expected struct Target"},
      {R"({"fiche":"F1","operation":"op1"})", "error: missing field `installation`"},
      {R"({"fiche":"F1","installation":null,"operation":"op1"})", "error: invalid type: null, expected a string"},
      {R"({"fiche":"F1","installation":"","operation":"op1","Fiche":"F1"})",
       "error: unknown field `Fiche`, expected one of `fiche`, `installation`, `operation`"},
      {R"({"fiche":"F1","fiche":"F1","installation":"","operation":"op1"})", "error: duplicate field `fiche`",
       R"({"fiche":"F1","installation":"","operation":"op1"})"},
  };
  EXPECT_ROADS(cc::Target, cases);
  // An array that is too long is checked apart from the table, and only by the start of its
  // message, so the rest of the wording is not pinned.
  EXPECT_TRUE(roads::from_text<cc::Target>(R"(["F1","","op1","x"])").starts_with("error: "));
}

// The members are compared in turn and a later one counts only when the earlier ones are equal.
// The empty installation of a unit point therefore sorts ahead of I1 even though op2 comes after
// op1.
TEST(TargetOrder, ByFicheInstallationThenOperationByteByByte) {
  const cc::Target unit_op2{"F1", "", "op2"};
  const cc::Target column_op1{"F1", "I1", "op1"};
  // F1 is a prefix of F10, so F10 comes later; plain byte order would also put F10 before F2,
  // since digits are not read as numbers.
  const cc::Target later_fiche{"F10", "", "a"};
  EXPECT_LT(unit_op2, column_op1);
  EXPECT_LT(column_op1, later_fiche);
  EXPECT_LT((cc::Target{"F1", "I1", "op9"}), (cc::Target{"F2", "", ""}));
  EXPECT_LT((cc::Target{"F1", "Z", "o"}), (cc::Target{"F1", "a", "o"}));         // capitals before small letters
  // The accented letter starts with byte C3 in UTF-8, above 7A for z. Comparing bytes as signed
  // values would turn this round.
  EXPECT_LT((cc::Target{"F1", "z", "o"}), (cc::Target{"F1", "\u00e9", "o"}));   // bytes, not code points of the locale
  // Texts are not trimmed: a single space names another target than the empty text.
  EXPECT_NE((cc::Target{"F1", "", "op1"}), (cc::Target{"F1", " ", "op1"}));
  EXPECT_EQ((cc::Target{"F1", "", "op1"}), common::from_text<cc::Target>(R"(["F1","","op1"])"));
  std::vector<cc::Target> sorted{later_fiche, column_op1, unit_op2};
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<cc::Target>{unit_op2, column_op1, later_fiche}));
}

constexpr const char* pointing = R"({"value":"C","name":"N","date":"2024-03-05","visa":"V"})";

// The extra members must be empty or begin with a comma, as they are pasted right after the
// record. The target is given as an array on purpose, so each case also shows it being written
// back as an object.
std::string statement_text(std::string_view members) {
  return R"({"target":["F1","","op1"],"definition":"d","record":)" + std::string(pointing) + std::string(members) + "}";
}

TEST(StatementForms, AbsentOptionalMembersWrittenAsNull) {
  const std::string target = R"({"fiche":"F1","installation":"","operation":"op1"})";
  // The members come out in this order with all defaults filled in: null for the two optional
  // texts, false for the flag. It is the shared result of inputs that leave these out and inputs
  // that spell them out.
  const std::string written_plain = R"({"target":)" + target + R"(,"definition":"d","record":)" + pointing +
                                    R"(,"signature":null,"reserveId":null,"supersedes":[],"inheritedColumnSignature":false})";
  const std::string keys = "expected one of `target`, `definition`, `record`, `signature`, `reserveId`, `supersedes`, "
                           "`inheritedColumnSignature`";
  // Null stands for absence only in signature and reserveId. It is refused for supersedes, which
  // must be given even when empty, and for inheritedColumnSignature, which may be left out but not
  // nulled. An id read in capitals without hyphens is written in small letters with them. The
  // short target is reported before the missing record, because reading stops at the first bad
  // member. Unlike a target, a statement is not accepted as an array.
  const roads::Road cases[] = {
      {statement_text(R"(,"supersedes":[])"), written_plain},
      {statement_text(R"(,"supersedes":[],"signature":null,"reserveId":null,"inheritedColumnSignature":false)"), written_plain},
      {statement_text(R"(,"supersedes":["0F8FAD5BD9CB469FA16570867728950E"],"signature":"data:image/png;base64,AA","reserveId":"r1","inheritedColumnSignature":true)"),
       R"({"target":)" + target + R"(,"definition":"d","record":)" + pointing +
           R"(,"signature":"data:image/png;base64,AA","reserveId":"r1",)"
           R"("supersedes":["0f8fad5b-d9cb-469f-a165-70867728950e"],"inheritedColumnSignature":true})"},
      {statement_text(""), "error: missing field `supersedes`"},
      {statement_text(R"(,"supersedes":null)"), "error: invalid type: null, expected a sequence"},
      {statement_text(R"(,"supersedes":[],"inheritedColumnSignature":null)"), "error: invalid type: null, expected a boolean"},
      {statement_text(R"(,"supersedes":[],"signature":5)"), "error: invalid type: integer `5`, expected a string"},
      {statement_text(R"(,"supersedes":[],"Signature":null)"), "error: unknown field `Signature`, " + keys},
      {statement_text(R"(,"supersedes":[],"supersedes":[])"), "error: duplicate field `supersedes`", written_plain},
      {R"({"definition":"d","record":{"value":"C","name":"N","date":"d","visa":"V"},"supersedes":[]})",
       "error: missing field `target`"},
      {R"({"target":["F1"],"definition":"d"})", "error: invalid length 1, expected struct Target with 3 elements"},
      {R"([["F1","","op1"],"d",["C","N","d","V"],null,null,[],false])", "error: invalid type: sequence, expected struct Statement"},
      {"null", "error: invalid type: null, expected struct Statement"},
  };
  EXPECT_ROADS(cc::Statement, cases);
}

// Leaving out the installation and writing null give the same lot, which is written with null. An
// empty assigneeName is accepted but a missing one is not, and member names are matched with their
// capitals, so assigneename counts as unknown. The array form is refused here too.
TEST(LotForms, InstallationNullOrLeftOutReadAlike) {
  const std::string keys = "expected one of `fiche`, `installation`, `assignee`, `assigneeName`";
  const roads::Road cases[] = {
      {R"({"assigneeName":"Paul","assignee":"a","fiche":"F1"})",
       R"({"fiche":"F1","installation":null,"assignee":"a","assigneeName":"Paul"})"},
      {R"({"fiche":"F1","installation":null,"assignee":"a","assigneeName":""})",
       R"({"fiche":"F1","installation":null,"assignee":"a","assigneeName":""})"},
      {R"({"fiche":"F1","installation":"I2","assignee":"a","assigneeName":"P"})",
       R"({"fiche":"F1","installation":"I2","assignee":"a","assigneeName":"P"})"},
      {R"({"fiche":"F1","assignee":"a"})", "error: missing field `assigneeName`"},
      {R"({"installation":"I2","assignee":"a","assigneeName":"P"})", "error: missing field `fiche`"},
      {R"({"fiche":"F1","assignee":"a","assigneename":"P"})", "error: unknown field `assigneename`, " + keys},
      {R"({"fiche":"F1","assignee":"a","assignee":"a","assigneeName":"P"})", "error: duplicate field `assignee`",
       R"({"fiche":"F1","installation":null,"assignee":"a","assigneeName":"P"})"},
      {R"(["F1",null,"a","P"])", "error: invalid type: sequence, expected struct Lot"},
  };
  EXPECT_ROADS(cc::Lot, cases);
}

// Before most comparisons b is made equal to a again, so each inequality comes from one member
// alone. Without that reset an earlier difference would hide a member the comparison forgets.
TEST(StatementAndLotEquality, MemberByMemberWithoutFolding) {
  cc::Statement a = common::from_text<cc::Statement>(statement_text(R"(,"supersedes":[])"));
  cc::Statement b = a;
  EXPECT_EQ(a, b);
  // The optional text is now set but empty, while in a it is not set at all.
  b.signature = "";
  EXPECT_NE(a, b);  // absent differs from empty
  b = a;
  // Two fresh ids, given to a in reverse below: the same set in another order must not compare
  // equal.
  b.supersedes = {common::Uuid::v4(), common::Uuid::v4()};
  a.supersedes = {b.supersedes[1], b.supersedes[0]};
  EXPECT_NE(a, b);  // order counts
  a.supersedes = b.supersedes;
  EXPECT_EQ(a, b);
  // The pointing was read without this member, and setting it to zero must already make a
  // difference.
  b.pointing.lifted_reserve = 0;
  EXPECT_NE(a, b);
  b = a;
  b.pointing.name = "n";
  EXPECT_NE(a, b);
  b = a;
  b.inherited_column_signature = true;
  EXPECT_NE(a, b);

  const cc::Lot whole{"F1", std::nullopt, "a", "Paul"};
  EXPECT_EQ(whole, (cc::Lot{"F1", std::nullopt, "a", "Paul"}));
  // An installation set to the empty text is not the same share as one with no installation,
  // although both could pass for the whole fiche. The trailing space in the next line likewise
  // counts as a different name.
  EXPECT_NE(whole, (cc::Lot{"F1", "", "a", "Paul"}));
  EXPECT_NE(whole, (cc::Lot{"F1", std::nullopt, "a", "Paul "}));
}

// An action is written as an object with its kind under type and its members under data. It is
// kept as text so the same bytes can be pasted into every form of an act below.
constexpr const char* withdraw =
    R"({"type":"withdraw","data":{"statement":"7c9e6679-7425-40de-944b-e07fc1f90ae7","reason":"R"}})";

// The members stand in the order they are written back, so this text can serve both as input and
// as expected output.
std::string event_text() {
  return std::string(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","cahierId":"0f8fad5b-d9cb-469f-a165-70867728950f",)") +
         R"("actor":"u-4f1c","actorName":"Jean","at":"2024-03-05T10:12:00Z","action":)" + withdraw + "}";
}

TEST(EventForms, ReadInAnyOrderOrAsAnArray) {
  const std::string event = event_text();
  const std::string keys = "expected one of `id`, `cahierId`, `actor`, `actorName`, `at`, `action`";
  // The second case reverses the members and gives one id in braces and capitals and the other
  // without hyphens; the output is still the plain event. An array is accepted if it has all six
  // elements, the action last. With id given twice, the other outcome is a missing cahierId, the
  // first absent member in declared order. A number in place of an id is reported before any
  // missing member.
  const roads::Road cases[] = {
      {event, event},
      {std::string(R"({"action":)") + withdraw +
           R"(,"at":"2024-03-05T10:12:00Z","actorName":"Jean","actor":"u-4f1c","cahierId":"{0F8FAD5B-D9CB-469F-A165-70867728950F}","id":"0f8fad5bd9cb469fa16570867728950e"})",
       event},
      {std::string(R"(["0f8fad5b-d9cb-469f-a165-70867728950e","0f8fad5b-d9cb-469f-a165-70867728950f","u-4f1c","Jean","2024-03-05T10:12:00Z",)") +
           withdraw + "]",
       event},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","0f8fad5b-d9cb-469f-a165-70867728950f"])",
       "error: invalid length 2, expected struct Event with 6 elements"},
      {"5", "error: invalid type: integer `5`, expected struct Event"},
      {R"({"event":{}})", "error: unknown field `event`, " + keys},
      {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","id":"0f8fad5b-d9cb-469f-a165-70867728950e"})",
       "error: duplicate field `id`", "error: missing field `cahierId`"},
      {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","cahierId":"0f8fad5b-d9cb-469f-a165-70867728950f","actor":"a","at":"t","action":)" +
           std::string(withdraw) + "}",
       "error: missing field `actorName`"},
      {R"({"id":5})", "error: invalid type: integer `5`, expected a formatted UUID string"},
  };
  EXPECT_ROADS(cc::Event, cases);
  // Only the start is compared, as what follows depends on how the UUID parser words its
  // complaint.
  EXPECT_TRUE(roads::from_text<cc::Event>(R"({"id":"act-1"})").starts_with("error: UUID parsing failed: "));
}

TEST(ReceivedForms, TheReserveNumberLeftOutWhenNotSet) {
  const std::string event = event_text();
  // No reserveNumber appears here, not even as null, which differs from the optional members of a
  // statement. The empty receivedAt is a valid value and is kept.
  const std::string plain = R"({"event":)" + event + R"(,"receivedAt":"","late":false})";
  // 4294967295 is 2^32 - 1, the largest value the member can hold; the case with 4294967296 must
  // be refused rather than wrap to 0.
  const std::string numbered = R"({"event":)" + event + R"(,"receivedAt":"2024-03-05T10:12:01Z","late":true,"reserveNumber":4294967295})";
  const std::string keys = "expected one of `event`, `receivedAt`, `late`, `reserveNumber`";
  // The array form may stop after three elements, because the number at the end is optional, but
  // not after two, where late would be missing; the message still speaks of four elements. Null
  // for the number reads as not set. Negative and fractional numbers are refused rather than
  // converted, and so is the text "false" for a boolean.
  const roads::Road cases[] = {
      {plain, plain},
      {R"({"late":false,"receivedAt":"","reserveNumber":null,"event":)" + event + "}", plain},
      {numbered, numbered},
      {"[" + event + R"(,"",false])", plain},
      {"[" + event + R"(,"",false,null])", plain},
      {"[" + event + R"(,"2024-03-05T10:12:01Z",true,4294967295])", numbered},
      {"[" + event + R"(,""])", "error: invalid length 2, expected struct Received with 4 elements"},
      {R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":-1})",
       "error: invalid value: integer `-1`, expected u32"},
      {R"({"event":)" + event + R"(,"receivedAt":"","late":false,"reserveNumber":1.5})",
       "error: invalid type: floating point `1.5`, expected u32"},
      {R"({"event":)" + event + R"(,"receivedAt":"","late":"false"})", "error: invalid type: string \"false\", expected a boolean"},
      {R"({"event":)" + event + R"(,"receivedAt":""})", "error: missing field `late`"},
      {R"({"event":)" + event + R"(,"receivedAt":"","late":false,"received":1})", "error: unknown field `received`, " + keys},
      {"true", "error: invalid type: boolean `true`, expected struct Received"},
  };
  EXPECT_ROADS(cc::Received, cases);
  EXPECT_TRUE(roads::from_text<cc::Received>("[" + event + R"(,"",false,null,1])").starts_with("error: "));
  // a failed member fails the whole act: an action the reader refuses
  std::string broken = plain;
  // The 12 characters replaced are exactly "reason":"R", quotes and colon included. Only the type
  // of this deeply nested value changes, so the outer act remains well formed JSON.
  broken.replace(broken.find(R"("reason":"R")"), 12, R"("reason":7)");
  EXPECT_EQ(roads::without_place(roads::from_text<cc::Received>(broken)), "error: invalid type: integer `7`, expected a string");
  // an actor that is no UUID is read; only the check fails it
  const cc::Received read = common::from_text<cc::Received>(plain);
  EXPECT_EQ(read.event.actor, "u-4f1c");
  // Reading and checking are separate steps: an act can be read without error and still be
  // invalid, so callers cannot take a successful read as proof of validity.
  EXPECT_FALSE(read.event.valid());
  // Going through a JSON value sorts the members by name, so action comes first here, whereas the
  // direct text keeps the declared order. The unset reserve number is left out this way as well.
  EXPECT_EQ(common::write_json(common::to_value(read)),
            R"({"event":{"action":{"data":{"reason":"R","statement":"7c9e6679-7425-40de-944b-e07fc1f90ae7"},"type":"withdraw"},)"
            R"("actor":"u-4f1c","actorName":"Jean","at":"2024-03-05T10:12:00Z","cahierId":"0f8fad5b-d9cb-469f-a165-70867728950f",)"
            R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e"},"late":false,"receivedAt":""})");
  cc::Received copy = read;
  EXPECT_EQ(copy, read);
  // A number of 0 is a set number and differs from none.
  copy.reserve_number = 0;
  EXPECT_NE(copy, read);
}

TEST(PointStateForms, WrittenWithRetainedAndReasonNullWhenAbsent) {
  // One candidate but nothing retained, and no reason: both absent members must still be written
  // as null, unlike the reserve number of a received act.
  cc::PointState state{{"F1", "", "op1"}, {common::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value()},
                       std::nullopt, false, std::nullopt};
  EXPECT_EQ(common::to_text(state),
            R"({"target":{"fiche":"F1","installation":"","operation":"op1"},"candidates":["0f8fad5b-d9cb-469f-a165-70867728950e"],)"
            R"("retained":null,"needsReview":false,"reason":null})");
  // With both members set and the value written through a JSON value, the same state comes out
  // with its members sorted by name at each level.
  state.retained = state.candidates[0];
  state.needs_review = true;
  state.reason = "Constats divergents";
  EXPECT_EQ(common::write_json(common::to_value(state)),
            R"({"candidates":["0f8fad5b-d9cb-469f-a165-70867728950e"],"needsReview":true,"reason":"Constats divergents",)"
            R"("retained":"0f8fad5b-d9cb-469f-a165-70867728950e","target":{"fiche":"F1","installation":"","operation":"op1"}})");
}

// A unit fiche, a group fiche over a generic one, a survey, and a later fiche
// reusing the unit's id.
cv::CahierVt notebook() {
  // The notebook holds a rival for each lookup: a repeated operation, a repeated installation and
  // a repeated fiche id. A search that took the last match instead of the first would give a
  // different digest or find one where none is expected.
  cv::CahierVt notebook;
  cv::Fiche generic;
  generic.id = "g1";
  generic.kind = "generic";
  generic.template_number = 7;
  generic.identification = "FG (V7)";
  // After id and label come value, applicable, tolerance and added, as the hashed texts below
  // show. The quotes and the sign outside ASCII test how the label and tolerance are put into the
  // hashed text.
  generic.sections = {{"Rubrique", {{"o1", "Serrage \"bornes\"", true, true, "± 5 %", false}}}};
  cv::Fiche unit;
  unit.id = "F1";
  unit.kind = "unit";
  unit.template_number = 12;
  unit.identification = "Carré C1\tvoie 2";
  // op1 appears again in the second section with another label; only Point 1 counts. The backslash
  // and the control character in op2 have to be escaped in the hashed text.
  unit.sections = {{"A", {{"op1", "Point 1"}}}, {"B", {{"op2", "Point 2\\\u0001", false, false, "", true}, {"op1", "Doublon"}}}};
  cv::Fiche group;
  group.id = "F2";
  group.kind = "group";
  group.template_number = 100;
  group.identification = "Regroupement";
  group.generic_id = "g1";
  // Two installations share the id I1, so a lookup by id must settle on Poste A.
  group.installations = {{"I1", "Poste A"}, {"I1", "Poste A bis"}};
  // The survey is a full copy of the unit with its operations, so its kind is the only thing that
  // can deny it a digest.
  cv::Fiche survey = unit;
  survey.id = "F3";
  survey.kind = "releve";
  cv::Fiche again = unit;
  // This fiche has the id F1 like the unit but holds only op9, which must stay out of reach: the
  // search ends at the first F1 and does not go on when the operation is missing there.
  again.sections = {{"C", {{"op9", "Ailleurs"}}}};
  notebook.generics = {generic};
  notebook.fiches = {unit, group, survey, again};
  return notebook;
}

// The hashed text is a compact JSON array of fiche id, identification, template number,
// installation label or null, and the operation. For a column the label goes in rather than the id
// I1, and the number is the group's own 100, not the 7 of its generic fiche, which supplies just
// the operation.
TEST(Definition, TheDigestOfTheTextBuiltFromTheFirstFicheAndOperation) {
  const cv::CahierVt book = notebook();
  const struct {
    cc::Target target;
    std::optional<std::string> text;  // what is hashed, or no digest
  } cases[] = {
      {{"F1", "", "op1"}, R"(["F1","Carré C1\tvoie 2",12,null,{"id":"op1","label":"Point 1","value":false,"applicable":true,"tolerance":"","added":false}])"},
      {{"F1", "", "op2"}, R"(["F1","Carré C1\tvoie 2",12,null,{"id":"op2","label":"Point 2\\\u0001","value":false,"applicable":false,"tolerance":"","added":true}])"},
      {{"F2", "I1", "o1"}, R"(["F2","Regroupement",100,"Poste A",{"id":"o1","label":"Serrage \"bornes\"","value":true,"applicable":true,"tolerance":"± 5 %","added":false}])"},
      {{"F1", " ", "op1"}, std::nullopt},   // a unit fiche has no column
      {{"F1", "", "op9"}, std::nullopt},    // only in a later fiche of the same id
      {{"F2", "I2", "o1"}, std::nullopt},   // no such installation
      {{"F2", "I1", "op1"}, std::nullopt},  // not an operation of the generic fiche
      {{"F3", "", "op1"}, std::nullopt},    // a survey
      {{"g1", "", "o1"}, std::nullopt},     // generic fiches are no directory fiches
      {{"F9", "", "op1"}, std::nullopt},
  };
  // The trace names the target in any failure, since the cases share the same assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.fiche + "/" + c.target.installation + "/" + c.target.operation);
    const std::optional<std::string> digest = cc::definition(book, c.target);
    // Ends the test at once if the presence differs; otherwise the dereference below could read an
    // empty digest.
    ASSERT_EQ(digest.has_value(), c.text.has_value());
    if (c.text) {
      EXPECT_EQ(*digest, common::sha256_hex(*c.text));
    }
  }
  cv::CahierVt orphan = book;
  // A group fiche takes its operations from its generic fiche, so a generic id that matches
  // nothing, or none at all, must give no digest rather than fail.
  orphan.fiches[1].generic_id = "g2";
  EXPECT_FALSE(cc::definition(orphan, {"F2", "I1", "o1"}));
  orphan.fiches[1].generic_id.reset();
  EXPECT_FALSE(cc::definition(orphan, {"F2", "I1", "o1"}));
}

// Each step restarts from the untouched notebook and makes its own edits, then compares digests
// before and after. What must stay equal matters as much as what must change.
TEST(Definition, ChangesWithTheOperationAndItsFicheOnly) {
  const cv::CahierVt before = notebook();
  const cc::Target changed{"F1", "", "op1"};
  const cc::Target other{"F1", "", "op2"};
  const cc::Target column{"F2", "I1", "o1"};
  cv::CahierVt after = before;
  // A label belongs to its operation alone, so op2 of the same fiche keeps its digest.
  after.fiches[0].sections[0].operations[0].label = "Point 1 modifié";
  EXPECT_NE(cc::definition(after, changed), cc::definition(before, changed));
  EXPECT_EQ(cc::definition(after, other), cc::definition(before, other));
  EXPECT_EQ(cc::definition(after, column), cc::definition(before, column));
  after = before;  // pointings, reserves, titles and observations take no part
  after.fiches[0].records["op1"] = cv::Record{"C", "N", "2024-03-05", "V"};
  after.fiches[0].template_title = "Autre";
  after.fiches[0].sections[0].title = "Autre";
  // A result written into a cell changes the very installation that column names, yet only the
  // label of that installation enters the digest.
  after.fiches[1].installations[0].cells["o1"] = "C";
  after.reserves = {{"r1", 1, "I", "O"}};
  for (const cc::Target& target : {changed, other, column})
    EXPECT_EQ(cc::definition(after, target), cc::definition(before, target));
  after = before;
  // The label is part of the hashed text, so renaming the installation alters the digest even
  // though its id stays I1.
  after.fiches[1].installations[0].label = "Poste B";
  EXPECT_NE(cc::definition(after, column), cc::definition(before, column));
  after = before;
  // The template number belongs to the fiche, so the change reaches op2 although the operation
  // itself was not edited, while the column in F2 is untouched.
  after.fiches[0].template_number = 13;
  EXPECT_NE(cc::definition(after, other), cc::definition(before, other));
  EXPECT_EQ(cc::definition(after, column), cc::definition(before, column));
  after = before;
  // The edit is made in the generic fiche only and must still show in the digest of the group's
  // column.
  after.generics[0].sections[0].operations[0].tolerance = "± 6 %";
  EXPECT_NE(cc::definition(after, column), cc::definition(before, column));
}

}  // namespace cahier_collaboration_records_test
