// The mission records: their form on every road (objects, arrays, defaults,
// omissions and refusals, nested records failing the whole mission), the
// payload of kind "mission", the mission check with its target rules, the
// predicates on targets and missions, and the change rule with every code.
#include "sync_protocol/mission.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mission_test {

using roads::Road;
using roads::repeat;

using namespace sync_protocol::mission;

// Tail of the unknown-key message, compared character for character, so a key added to the record
// or moved changes the refusals below. The order matches the positions of the array form, where
// `transmission` is the seventh element.
const std::string MISSION_KEYS =
    "expected one of `number`, `assignee`, `assigneeName`, `instructions`, `targets`, `state`, `transmission`, "
    "`createdBy`, `createdByName`, `createdAt`, `updatedAt`";
// Here too the order is the one in which a target is written back: `installation`, then
// `withdrawn`, then `review`, whatever order the input had.
const std::string TARGET_KEYS = "expected one of `cahierId`, `fiche`, `installation`, `withdrawn`, `review`";

// A mission of the nine members always written, with `targets` standing as $T.
std::string mission_text(std::string_view targets = "[]", std::string_view number = "7") {
  // Both arguments are pasted in as raw JSON, not as values, so a caller can pass a negative
  // number, a fraction, `null` or a quoted string and get a text that is still JSON but wrong for
  // the field. `instructions` and `transmission` are left out because an empty or absent one is
  // not written.
  return R"({"number":)" + std::string(number) + R"(,"assignee":"A","assigneeName":"Agent","targets":)" +
         std::string(targets) +
         R"(,"state":"attribuee","createdBy":"M","createdByName":"Manager","createdAt":"c","updatedAt":"u"})";
}

// Serves both as input and as the expected written form. Cases that add a member in front use
// `MISSION.substr(1)`, which drops the opening brace so that a new brace and member can be put
// before it. Cases that add one at the end cut the last character instead.
const std::string MISSION = mission_text();
// The same notebook identifier as the one spelled out in the JSON literals, and the default of the
// `target` helper, so targets built without a notebook share one.
constexpr std::string_view NOTEBOOK = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Reading and checking are separate steps. Number 0 and names such as `A` are read here without
// complaint, although the mission check further down refuses a zero number and an assignee that is
// no UUID. Only form is judged in this test: types, ranges, unknown, missing and repeated members.
TEST(MissionRecord, ReadsOnEveryRoadWithItsOmissions) {
  // A row holds the input and the expected text, which is either the mission written back or an
  // error. Written output has a fixed member order and drops empty `instructions` and a null
  // `transmission`, which is why the shuffled second row comes back as MISSION. The rows with a
  // repeated key carry a third text, the mission with the later value: there `annulee` has taken
  // the place of `attribuee`. Numbers 0 and 4294967295 are the two ends of the u32 range, and -1
  // and 4294967296 lie just outside it.
  const Road cases[] = {
      {MISSION, MISSION},
      {R"({"updatedAt":"u","createdAt":"c","createdByName":"Manager","createdBy":"M","transmission":null,)"
       R"("state":"attribuee","targets":[],"instructions":"","assigneeName":"Agent","assignee":"A","number":7})",
       MISSION},
      {R"({"instructions":"Voir le poste 2",)" + MISSION.substr(1),
       mission_text().insert(mission_text().find(R"("targets")"), R"("instructions":"Voir le poste 2",)")},
      {R"({"transmission":{"at":"t","saisies":[]},)" + MISSION.substr(1),
       mission_text().replace(mission_text().find(R"(,"createdBy")"), 0, R"(,"transmission":{"at":"t","saisies":[]})")},
      {mission_text("[]", "0"), mission_text("[]", "0")},
      {mission_text("[]", "4294967295"), mission_text("[]", "4294967295")},
      {mission_text("[]", "-1"), "error: invalid value: integer `-1`, expected u32"},
      {mission_text("[]", "1.5"), "error: invalid type: floating point `1.5`, expected u32"},
      {mission_text("[]", "4294967296"), "error: invalid value: integer `4294967296`, expected u32"},
      {mission_text("[]", R"("7")"), "error: invalid type: string \"7\", expected u32"},
      {R"({"instructions":null,)" + MISSION.substr(1), "error: invalid type: null, expected a string"},
      {mission_text().replace(mission_text().find(R"("A")"), 3, "null"), "error: invalid type: null, expected a string"},
      {R"({"transmission":"t",)" + MISSION.substr(1), "error: invalid type: string \"t\", expected struct Transmission"},
      {mission_text("null"), "error: invalid type: null, expected a sequence"},
      {R"({"id":"x",)" + MISSION.substr(1), "error: unknown field `id`, " + MISSION_KEYS},
      {R"({"Number":7,)" + MISSION.substr(1), "error: unknown field `Number`, " + MISSION_KEYS},
      {MISSION.substr(0, MISSION.size() - 1) + R"(,"state":"annulee"})", "error: duplicate field `state`",
       mission_text().replace(mission_text().find("attribuee"), 9, "annulee")},
      {R"({"state":"attribuee"})", "error: missing field `number`"},
      {R"({"number":7,"assignee":"A","assigneeName":"Agent","state":"s","createdBy":"M","createdByName":"N","createdAt":"c","updatedAt":"u"})",
       "error: missing field `targets`"},
      {R"({"number":7,"assignee":"A","assigneeName":"Agent","targets":[],"createdBy":"M","createdByName":"N","createdAt":"c","updatedAt":"u"})",
       "error: missing field `state`"},
      {mission_text().substr(0, mission_text().find(R"(,"updatedAt")")) + "}", "error: missing field `updatedAt`"},
      // Array form: all eleven positions, `transmission` given as null.
      {R"([7,"A","Agent","",[],"attribuee",null,"M","Manager","c","u"])", MISSION},
      {R"([7,"A","Agent","",[],"attribuee",null,"M","Manager","c"])",
       "error: invalid length 10, expected struct Mission with 11 elements"},
      // `instructions` and `transmission` stand before required positions:
      // the array cannot leave them off, and a short array names its length.
      {R"([7,"A","Agent"])", "error: invalid length 3, expected struct Mission with 11 elements"},
      {R"([7,"A","Agent","",[],"attribuee"])", "error: invalid length 6, expected struct Mission with 11 elements"},
      {"[]", "error: invalid length 0, expected struct Mission with 11 elements"},
      {"5", "error: invalid type: integer `5`, expected struct Mission"},
      {R"("mission")", "error: invalid type: string \"mission\", expected struct Mission"},
      // A fault in a nested record fails the whole mission.
      {mission_text(R"([{"cahierId":"0f8fad5b-d9cb-469f-a165-70867728950e","fiche":"F","Fiche":"G"}])"),
       "error: unknown field `Fiche`, " + TARGET_KEYS},
      {mission_text(R"([{"cahierId":"0f8fad5b-d9cb-469f-a165-70867728950e","fiche":"F","fiche":"G"}])"),
       "error: duplicate field `fiche`",
       mission_text(R"([{"cahierId":"0f8fad5b-d9cb-469f-a165-70867728950e","fiche":"G"}])")},
      {mission_text(R"([{"fiche":"F"}])"), "error: missing field `cahierId`"},
  };
  // Error texts in the table carry no position. The one check that includes it is made separately
  // below, on the text reader.
  EXPECT_ROADS(Mission, cases);

  // One element too many cannot share a table row, because the readers word it differently. The
  // text reader takes its eleven elements and then meets leftover characters, while the value
  // reader knows the full length of the array and reports 12.
  const std::string twelve = R"([7,"A","Agent","",[],"attribuee",null,"M","Manager","c","u","x"])";
  EXPECT_EQ(roads::without_place(roads::from_text<Mission>(twelve)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<Mission>(twelve), "error: invalid length 12, expected fewer elements in array");
  // The position points at the last character of the offending number: in `{"number":-1` the
  // brace, the quoted key and the colon fill columns 1 to 10, the minus sign is column 11 and the
  // digit column 12.
  EXPECT_EQ(roads::from_text<Mission>(mission_text("[]", "-1")),
            "error: invalid value: integer `-1`, expected u32 at line 1 column 12");
}

// Each nested record is read on its own here, since a fault in one inside a mission shows up as
// the fault of the mission. What differs between them is which members may be absent and whether
// those stand at the end, which decides how short an array may be.
TEST(MissionRecord, NestedRecordsReadOnEveryRoad) {
  // This text and the two after it have no closing brace, so a row can append further members and
  // must then close the object itself with `}`.
  const std::string target = R"({"cahierId":"0f8fad5b-d9cb-469f-a165-70867728950e","fiche":"F")";
  const std::string review = R"({"by":"M","byName":"Manager","at":"t","decision":"a_reprendre")";
  const std::string withdrawal = R"({"by":"M","byName":"Manager","at":"t")";
  // The notebook identifier is accepted in braces, as a URN, without hyphens and in capitals, and
  // is written back in lower case with hyphens. A null `installation` is dropped, but an empty
  // string is kept, because absent means the whole fiche and the two must stay distinct. The three
  // optional members stand last, so an array of two elements is complete, while one element lacks
  // the required `fiche` and is refused.
  const Road targets[] = {
      {target + "}", target + "}"},
      {target + R"(,"installation":null,"withdrawn":null,"review":null})", target + "}"},
      {R"({"fiche":"F","cahierId":"{0F8FAD5B-D9CB-469F-A165-70867728950E}"})", target + "}"},
      {R"({"fiche":"F","cahierId":"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"})", target + "}"},
      {R"({"fiche":"F","cahierId":"0F8FAD5BD9CB469FA16570867728950E"})", target + "}"},
      {target + R"(,"installation":""})", target + R"(,"installation":""})"},
      {target + R"(,"review":)" + review + R"(},"withdrawn":)" + withdrawal + R"(,"kept":true},"installation":"I2"})",
       target + R"(,"installation":"I2","withdrawn":)" + withdrawal + R"(,"kept":true},"review":)" + review + "}}"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","F"])", target + "}"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","F",null,null,null])", target + "}"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e"])", "error: invalid length 1, expected struct Target with 5 elements"},
      {target + R"(,"Installation":"I"})", "error: unknown field `Installation`, " + TARGET_KEYS},
      {target + R"(,"kept":true})", "error: unknown field `kept`, " + TARGET_KEYS},
      {R"({"cahierId":"poste-12","fiche":"F"})", "error: UUID parsing failed: " + std::string("$")},
      {R"({"cahierId":null,"fiche":"F"})", "error: invalid type: null, expected a formatted UUID string"},
      {R"({"cahierId":"0f8fad5b-d9cb-469f-a165-70867728950e"})", "error: missing field `fiche`"},
  };
  // The loop is written out instead of using the macro because one row can be compared by its
  // beginning alone.
  for (const Road& road : targets) {
    // A trailing `$` in the expected text marks such a row. The sign is cut off before the
    // comparison, so `error: UUID parsing failed: ` is what the result must begin with. An
    // ordinary expected text must therefore not end in `$`.
    if (road.expected.ends_with("$")) {
      // The UUID parser words its own fault; only its prefix is ours.
      EXPECT_TRUE(roads::from_text<Target>(road.input).starts_with(road.expected.substr(0, road.expected.size() - 1)))
          << roads::from_text<Target>(road.input);
      // The same prefix must come from the value reader. The row then skips the full comparison
      // below, which would look for a literal `$` in the message and fail.
      EXPECT_TRUE(roads::from_value<Target>(road.input).starts_with(road.expected.substr(0, road.expected.size() - 1)));
      continue;
    }
    // The callback below reports the road and the two texts but not the input, so the trace is
    // what tells which row failed.
    SCOPED_TRACE(road.input);
    // The comparison is passed in as a callback, so a mismatch is reported from this test, with
    // `on` naming the road on which it happened.
    roads::expect_roads<Target>(road, [](const std::string& got, const std::string& want, const char* on) {
      EXPECT_EQ(got, want) << on;
    });
  }
  // A sixth element is refused by both readers, but each has its own wording: the value reader
  // expects fewer elements, the content reader names the 5 it could take. They are therefore
  // checked one by one outside the table.
  const std::string six = R"(["0f8fad5b-d9cb-469f-a165-70867728950e","F",null,null,null,null])";
  EXPECT_EQ(roads::from_value<Target>(six), "error: invalid length 6, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<Target>(six), "error: invalid length 6, expected 5 elements in sequence");

  // `reason` stands last and may be absent, so four array elements make a whole review and three
  // do not. An empty reason counts as absent when written: the second row loses it and comes back
  // equal to the first. The other four members are required, and the rows each leave out one of
  // them.
  const Road reviews[] = {
      {review + "}", review + "}"},
      {review + R"(,"reason":""})", review + "}"},
      {review + R"(,"reason":"Photo floue"})", review + R"(,"reason":"Photo floue"})"},
      {R"({"by":"M","byName":"Manager","at":"t","decision":"validee"})", R"({"by":"M","byName":"Manager","at":"t","decision":"validee"})"},
      {R"(["M","Manager","t","a_reprendre"])", review + "}"},
      {R"(["M","Manager","t"])", "error: invalid length 3, expected struct Review with 5 elements"},
      {R"({"byName":"Manager","at":"t","decision":"validee"})", "error: missing field `by`"},
      {R"({"by":"M","at":"t","decision":"validee"})", "error: missing field `byName`"},
      {R"({"by":"M","byName":"Manager","decision":"validee"})", "error: missing field `at`"},
      {R"({"by":"M","byName":"Manager","at":"t"})", "error: missing field `decision`"},
      {review + R"(,"kept":false})", "error: unknown field `kept`, expected one of `by`, `byName`, `at`, `decision`, `reason`"},
  };
  EXPECT_ROADS(Review, reviews);

  // Here the optional `reason` stands before the required `kept`. An object may leave `reason`
  // out, but an array must give an empty string in its place: `["M","Manager","t","",true]` is
  // read, while the four elements without the flag are refused as too short. `kept` has no
  // default, takes neither null nor the string "true", and is written even when false.
  const Road withdrawals[] = {
      {withdrawal + R"(,"kept":false})", withdrawal + R"(,"kept":false})"},
      {withdrawal + R"(,"kept":true,"reason":"Poste fermé"})", withdrawal + R"(,"reason":"Poste fermé","kept":true})"},
      {withdrawal + R"(,"reason":"","kept":false})", withdrawal + R"(,"kept":false})"},
      {R"(["M","Manager","t","",true])", withdrawal + R"(,"kept":true})"},
      {R"(["M","Manager","t",""])", "error: invalid length 4, expected struct Withdrawal with 5 elements"},
      {R"(["M","Manager","t"])", "error: invalid length 3, expected struct Withdrawal with 5 elements"},
      {withdrawal + "}", "error: missing field `kept`"},
      {withdrawal + R"(,"kept":null})", "error: invalid type: null, expected a boolean"},
      {withdrawal + R"(,"kept":"true"})", "error: invalid type: string \"true\", expected a boolean"},
  };
  EXPECT_ROADS(Withdrawal, withdrawals);

  // Unlike the three texts above, this one is a complete object, so it can be used directly as an
  // expected result and placed inside a transmission.
  const std::string reference = R"({"entityId":"0f8fad5b-d9cb-469f-a165-70867728950e","digest":"d"})";
  // Both members are required, so there is no shorter array form. With just two known keys, the
  // refusal of an unknown one reads "expected `entityId` or `digest`" without the words "one of"
  // used for the larger records.
  const Road references[] = {
      {reference, reference},
      {R"({"digest":"d","entityId":"0F8FAD5B-D9CB-469F-A165-70867728950E"})", reference},
      {R"({"digest":"d","entityId":"{0f8fad5b-d9cb-469f-a165-70867728950e}"})", reference},
      {R"({"digest":"d","entityId":"0f8fad5bd9cb469fa16570867728950e"})", reference},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","d"])", reference},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e"])", "error: invalid length 1, expected struct SaisieRef with 2 elements"},
      {R"({"digest":"d"})", "error: missing field `entityId`"},
      {R"({"entityId":"0f8fad5b-d9cb-469f-a165-70867728950e","digest":"d","motif":""})",
       "error: unknown field `motif`, expected `entityId` or `digest`"},
  };
  EXPECT_ROADS(SaisieRef, references);
  // As with the twelve-element mission, the text reader stops after the last element it needs and
  // reports what follows as trailing characters.
  EXPECT_EQ(roads::without_place(roads::from_text<SaisieRef>(R"(["0f8fad5b-d9cb-469f-a165-70867728950e","d","x"])")),
            "error: trailing characters");
  // Only the beginning is compared, since the remainder of the message belongs to the UUID parser.
  EXPECT_TRUE(roads::from_text<SaisieRef>(R"({"entityId":"R12","digest":"d"})").starts_with("error: UUID parsing failed"));

  // `saisies` must be present, but it may be empty; null is not taken as an empty list. `motif`
  // stands last and may be missing, so `["t",[]]` is complete. The array form also works one level
  // down: an entry given as an array inside the list is written back as an object.
  const Road transmissions[] = {
      {R"({"at":"t","saisies":[]})", R"({"at":"t","saisies":[]})"},
      {R"({"saisies":[],"at":"t","motif":""})", R"({"at":"t","saisies":[]})"},
      {R"({"at":"t","saisies":[],"motif":"Fini"})", R"({"at":"t","saisies":[],"motif":"Fini"})"},
      {R"(["t",[]])", R"({"at":"t","saisies":[]})"},
      {R"(["t",[["0f8fad5b-d9cb-469f-a165-70867728950e","d"]],"Fini"])", R"({"at":"t","saisies":[)" + reference + R"(],"motif":"Fini"})"},
      {R"(["t"])", "error: invalid length 1, expected struct Transmission with 3 elements"},
      {R"({"at":"t"})", "error: missing field `saisies`"},
      {R"({"at":"t","saisies":null})", "error: invalid type: null, expected a sequence"},
  };
  EXPECT_ROADS(Transmission, transmissions);
}

// A member order with `data` before `kind` means that the content is met before the type to read
// it into is known. The result must be the same as with `kind` first.
TEST(MissionRecord, TravelsAsThePayloadOfKindMissionWhicheverMemberComesFirst) {
  // The target is given in array form on purpose of the test: nested arrays have to survive both
  // member orders and the detour through a parsed JSON value.
  const std::string data = mission_text(R"([["0f8fad5b-d9cb-469f-a165-70867728950e","F"]])");
  const auto kind_first = common::from_text<sync_protocol::Payload>(R"({"kind":"mission","data":)" + data + "}");
  const auto data_first = common::from_text<sync_protocol::Payload>(R"({"data":)" + data + R"(,"kind":"mission"})");
  const auto as_value = common::from_value<sync_protocol::Payload>(
      common::parse_json(R"({"kind":"mission","data":)" + data + "}"));
  // These two comparisons tie the three readings together, so the closer look at the content below
  // needs to be taken on one of them alone.
  EXPECT_EQ(kind_first, data_first);
  EXPECT_EQ(kind_first, as_value);
  const Mission* parsed = kind_first.get_if<Mission>();
  // This has to be an assertion that ends the test, because the next line goes through the
  // pointer.
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->targets.at(0).fiche, "F");
  // Replacing zero characters at position 1 inserts the unknown member just after the opening
  // brace. The first 26 characters run from `error:` to the comma after the quoted key, which
  // leaves the list of known keys and the position out of the comparison.
  EXPECT_EQ(roads::from_text<sync_protocol::Payload>(R"({"data":)" + mission_text("[]").replace(1, 0, R"("zz":1,)") +
                                                     R"(,"kind":"mission"})")
                .substr(0, 26),
            "error: unknown field `zz`,");
  // The payload check is the mission check: these texts are no UUIDs.
  EXPECT_FALSE(kind_first.validate());
}


// A mission that passes the check: handed by MANAGER to AGENT, three
// targets of one notebook (a whole fiche, and two rows of another fiche).
constexpr std::string_view MANAGER = "11111111-1111-4111-8111-111111111111";
// The assignee of the sound mission, and the actor in the change cases where the agent acts for
// himself.
constexpr std::string_view AGENT = "22222222-2222-4222-8222-222222222222";
// Neither creator nor assignee of the sound mission. The change cases use it as a stranger acting
// or signing, and the lookup cases as a notebook that no target belongs to.
constexpr std::string_view OTHER = "33333333-3333-4333-8333-333333333333";

// The argument must be a well-formed UUID, because the parse result is dereferenced without a look
// at whether it holds a value.
common::Uuid uuid(std::string_view text) { return *common::Uuid::parse(text); }

// Without an installation the target stands for the whole fiche, with one for a single row of it.
// The result is neither withdrawn nor reviewed, hence open.
Target target(std::string fiche, std::optional<std::string> installation = std::nullopt,
              std::string_view notebook = NOTEBOOK) {
  Target t;
  t.cahier_id = uuid(notebook);
  t.fiche = std::move(fiche);
  t.installation = std::move(installation);
  return t;
}

// The values are given by position: signer, name, time, reason, kept. A reordering of the record's
// fields would silently mix up the neighbouring strings. The manager is the default signer because
// the change rule compares the signer with the actor.
Withdrawal withdrawal(std::string_view by = MANAGER) {
  return {std::string(by), "Marc Manager", "2026-05-02T09:00:00Z", "", true};
}

// With the default empty reason, `validee` makes a valid review and `a_reprendre` an invalid one,
// since sending a target back requires a reason. The time carries an offset of two hours, so valid
// reviews also show that a time need not end in `Z`.
Review review(std::string decision, std::string reason = {}, std::string_view by = MANAGER) {
  return {std::string(by), "Marc Manager", "2026-05-03T09:00:00+02:00", std::move(decision), std::move(reason)};
}

// Each call returns an equal value, with a digest of exactly 64 hexadecimal characters. Cases that
// need another transmission must therefore change a member after the call.
Transmission transmission() {
  SaisieRef ref{uuid("44444444-4444-4444-8444-444444444444"), std::string(64, 'a')};
  return {"2026-05-02T17:00:00Z", {ref}, "Tout est fait"};
}

// Cases address the targets by index, so their order matters: 0 is the whole fiche F1, 1 and 2 are
// the rows I1 and I2 of G1. The update time, 08:00:00.5 at offset +01:00, is 07:00:00.5 in UTC and
// so lies before the creation time. The mission is valid all the same, so the check sets no order
// between the two times.
Mission sound_mission() {
  Mission m;
  m.number = 7;
  m.assignee = AGENT;
  m.assignee_name = "Alice Agent";
  m.targets = {target("F1"), target("G1", "I1"), target("G1", "I2")};
  m.state = "attribuee";
  m.created_by = MANAGER;
  m.created_by_name = "Marc Manager";
  m.created_at = "2026-05-01T08:00:00Z";
  m.updated_at = "2026-05-01T08:00:00.5+01:00";
  return m;
}

// State and transmission are set together, as the check refuses `transmise` without a transmission
// and `attribuee` with one.
Mission transmitted() {
  Mission m = sound_mission();
  m.state = "transmise";
  m.transmission = transmission();
  return m;
}

TEST(MissionRecord, PassesThePayloadCheckExactlyWhenValid) {
  Mission mission = sound_mission();
  EXPECT_TRUE(sync_protocol::Payload(mission).validate());
  // A copy of the first target breaks the rule of distinct targets while each target taken alone
  // remains sound, so the refusal has to come from the check over the whole list.
  mission.targets.push_back(mission.targets[0]);
  EXPECT_FALSE(sync_protocol::Payload(mission).validate());
}

// `change` edits a fresh sound mission, and `valid` is the verdict expected afterwards. `what`
// appears in the failure message and plays no part in the check.
struct ValidCase {
  const char* what;
  std::function<void(Mission&)> change;
  bool valid;
};

TEST(MissionCheck, HoldsEveryRuleOfTheMissionAndItsTargets) {
  // Length limits count bytes, not letters: 32 times the two-byte `é` fills the 64 bytes of a
  // fiche, 33 times makes 66 and is refused. Spaces count too, so a name of 290 letters and 11
  // spaces is 301 bytes long and too long. Blank includes Unicode spaces. A NUL is refused in the
  // reason of `a_reprendre`, where a reason is required, but accepted in that of `validee`, where
  // the 2000-byte limit still holds. Expressions such as `(x = withdrawal())->at` fill the
  // optional first and then change one member of it.
  const ValidCase cases[] = {
      {"the sound mission", [](Mission&) {}, true},
      {"transmitted", [](Mission& m) { m = transmitted(); }, true},
      {"cancelled", [](Mission& m) { m.state = "annulee"; }, true},
      // Rule 1: 1 to 200 targets.
      {"no target", [](Mission& m) { m.targets.clear(); }, false},
      {"200 targets",
       [](Mission& m) {
         // The three targets of the sound mission go first, so that the loop alone sets the total.
         m.targets.clear();
         // The names F0 to F199 are distinct, so neither the duplicate rule nor the rule on whole
         // fiches can interfere with the upper limit being tested.
         for (int i = 0; i < 200; ++i) m.targets.push_back(target("F" + std::to_string(i)));
       },
       true},
      {"201 targets",
       [](Mission& m) {
         m.targets.clear();
         // The 201 targets, F0 to F200, are distinct and sound one by one, which leaves their
         // number as the one reason for refusal.
         for (int i = 0; i < 201; ++i) m.targets.push_back(target("F" + std::to_string(i)));
       },
       false},
      // Rule 2: each target.
      {"nil notebook", [](Mission& m) { m.targets[0].cahier_id = common::Uuid{}; }, false},
      {"fiche of 64 bytes", [](Mission& m) { m.targets[0].fiche = std::string(64, 'f'); }, true},
      {"fiche of 65 bytes", [](Mission& m) { m.targets[0].fiche = std::string(65, 'f'); }, false},
      {"fiche of 32 two-byte letters", [](Mission& m) { m.targets[0].fiche = repeat("é", 32); }, true},
      {"fiche of 33 two-byte letters", [](Mission& m) { m.targets[0].fiche = repeat("é", 33); }, false},
      {"blank fiche", [](Mission& m) { m.targets[0].fiche = "   "; }, false},
      {"fiche of no-break spaces", [](Mission& m) { m.targets[0].fiche = "\u00a0\u3000"; }, false},
      {"fiche with NUL", [](Mission& m) { m.targets[0].fiche = std::string("F\0x", 3); }, false},
      {"empty installation", [](Mission& m) { m.targets[1].installation = ""; }, false},
      {"installation of 65 bytes", [](Mission& m) { m.targets[1].installation = std::string(65, 'i'); }, false},
      {"sound withdrawal", [](Mission& m) { m.targets[0].withdrawn = withdrawal(); }, true},
      {"withdrawal by no UUID", [](Mission& m) { m.targets[0].withdrawn = withdrawal("marc"); }, false},
      {"withdrawal by a braced UUID",
       [](Mission& m) { m.targets[0].withdrawn = withdrawal("{11111111-1111-4111-8111-111111111111}"); }, true},
      {"withdrawal signed by blank name", [](Mission& m) { (m.targets[0].withdrawn = withdrawal())->by_name = " "; }, false},
      {"withdrawal at no time stamp",
       [](Mission& m) { (m.targets[0].withdrawn = withdrawal())->at = "2026-05-02 09:00"; }, false},
      {"withdrawal reason of 2000 bytes",
       [](Mission& m) { (m.targets[0].withdrawn = withdrawal())->reason = std::string(2000, 'r'); }, true},
      {"withdrawal reason of 2001 bytes",
       [](Mission& m) { (m.targets[0].withdrawn = withdrawal())->reason = std::string(2001, 'r'); }, false},
      {"withdrawal reason blank", [](Mission& m) { (m.targets[0].withdrawn = withdrawal())->reason = "  "; }, true},
      {"review validee without reason", [](Mission& m) { m = transmitted(), m.targets[0].review = review("validee"); }, true},
      {"review a_reprendre with reason",
       [](Mission& m) { m = transmitted(), m.targets[0].review = review("a_reprendre", "Photo floue"); }, true},
      {"review a_reprendre without reason",
       [](Mission& m) { m = transmitted(), m.targets[0].review = review("a_reprendre"); }, false},
      {"review a_reprendre with blank reason",
       [](Mission& m) { m = transmitted(), m.targets[0].review = review("a_reprendre", " \t"); }, false},
      {"review a_reprendre with NUL in reason",
       [](Mission& m) { m = transmitted(), m.targets[0].review = review("a_reprendre", std::string("a\0b", 3)); },
       false},
      {"review validee with NUL in reason",
       [](Mission& m) { m = transmitted(), m.targets[0].review = review("validee", std::string("a\0b", 3)); }, true},
      {"review validee with reason of 2001 bytes",
       [](Mission& m) { m = transmitted(), m.targets[0].review = review("validee", std::string(2001, 'r')); }, false},
      {"review with another decision", [](Mission& m) { m = transmitted(), m.targets[0].review = review("Validee"); },
       false},
      {"review by no UUID", [](Mission& m) { m = transmitted(), m.targets[0].review = review("validee", "", "M"); },
       false},
      // Rule 3: distinct targets; a whole-fiche target excludes other open ones.
      {"same whole fiche twice", [](Mission& m) { m.targets.push_back(target("F1")); }, false},
      {"same row twice, one withdrawn",
       [](Mission& m) {
         m.targets.push_back(target("G1", "I1"));
         // The withdrawn row still counts as a duplicate. To put a row back in play, a second
         // target with the same notebook, fiche and installation is no way round the withdrawal.
         m.targets[1].withdrawn = withdrawal();
       },
       false},
      {"same whole fiche twice, one withdrawn",
       [](Mission& m) {
         // The same holds for a whole fiche: withdrawing the first F1 does not make room for
         // another one.
         m.targets[0].withdrawn = withdrawal();
         m.targets.push_back(target("F1"));
       },
       false},
      {"whole fiche and a row of it, both open", [](Mission& m) { m.targets.push_back(target("F1", "I1")); }, false},
      {"row then the whole fiche, both open", [](Mission& m) { m.targets.push_back(target("G1")); }, false},
      {"whole fiche withdrawn, then a row of it",
       [](Mission& m) {
         // Withdrawal closes the whole-fiche target, and the overlap rule looks at open targets.
         // The row I1 appended next is a different target from the whole fiche, so it does not
         // fall under the duplicate rule either.
         m.targets[0].withdrawn = withdrawal();
         m.targets.push_back(target("F1", "I1"));
       },
       true},
      {"whole fiche validated, then a row of it",
       [](Mission& m) {
         m = transmitted();
         // A validated target is closed just as a withdrawn one is, so a row of the same fiche may
         // follow.
         m.targets[0].review = review("validee");
         m.targets.push_back(target("F1", "I1"));
       },
       true},
      {"whole fiche sent back, then a row of it",
       [](Mission& m) {
         m = transmitted();
         // Being sent back leaves the target open, so the appended row overlaps it and the mission
         // is refused. The decision is the difference from the case before.
         m.targets[0].review = review("a_reprendre", "Refaire");
         m.targets.push_back(target("F1", "I1"));
       },
       false},
      {"same fiche in two notebooks",
       [](Mission& m) { m.targets.push_back(target("F1", std::nullopt, "9a4e2f6c-0000-4000-8000-000000000001")); },
       true},
      {"installation differing only in case", [](Mission& m) { m.targets.push_back(target("G1", "i1")); }, true},
      // Rules 4 to 10.
      {"number 0", [](Mission& m) { m.number = 0; }, false},
      {"assignee not a UUID", [](Mission& m) { m.assignee = "alice"; }, false},
      {"assignee in upper case without hyphens",
       [](Mission& m) { m.assignee = "22222222222242228222222222222222"; }, true},
      {"assignee name of 300 bytes", [](Mission& m) { m.assignee_name = std::string(300, 'a'); }, true},
      {"assignee name of 301 bytes ending in spaces",
       [](Mission& m) { m.assignee_name = std::string(290, 'a') + std::string(11, ' '); }, false},
      {"blank assignee name", [](Mission& m) { m.assignee_name = "\n"; }, false},
      {"assignee name with NUL", [](Mission& m) { m.assignee_name = std::string("A\0", 2); }, false},
      {"instructions of 4000 bytes", [](Mission& m) { m.instructions = std::string(4000, 'i'); }, true},
      {"instructions of 4001 bytes", [](Mission& m) { m.instructions = std::string(4001, 'i'); }, false},
      {"blank instructions", [](Mission& m) { m.instructions = "   "; }, true},
      {"instructions with NUL", [](Mission& m) { m.instructions = std::string("a\0", 2); }, false},
      {"state validee", [](Mission& m) { m.state = "validee"; }, false},
      {"state a_reprendre", [](Mission& m) { m.state = "a_reprendre"; }, false},
      {"state in capitals", [](Mission& m) { m.state = "ATTRIBUEE"; }, false},
      {"transmise without transmission", [](Mission& m) { m.state = "transmise"; }, false},
      {"attribuee with a transmission", [](Mission& m) { m.transmission = transmission(); }, false},
      {"annulee with a transmission", [](Mission& m) { m.state = "annulee", m.transmission = transmission(); }, false},
      {"transmission with no entry", [](Mission& m) { m = transmitted(), m.transmission->saisies.clear(); }, true},
      {"transmission of 200 entries",
       [](Mission& m) { m = transmitted(), m.transmission->saisies.assign(200, transmission().saisies[0]); }, true},
      {"transmission of 201 entries",
       [](Mission& m) { m = transmitted(), m.transmission->saisies.assign(201, transmission().saisies[0]); }, false},
      {"transmission at no time stamp", [](Mission& m) { m = transmitted(), m.transmission->at = "hier"; }, false},
      {"motif of 2001 bytes", [](Mission& m) { m = transmitted(), m.transmission->motif = std::string(2001, 'm'); },
       false},
      {"nil entity", [](Mission& m) { m = transmitted(), m.transmission->saisies[0].entity_id = common::Uuid{}; },
       false},
      {"upper-case digest",
       [](Mission& m) { m = transmitted(), m.transmission->saisies[0].digest = std::string(64, 'F'); }, true},
      {"digest of 63 characters",
       [](Mission& m) { m = transmitted(), m.transmission->saisies[0].digest = std::string(63, 'a'); }, false},
      {"digest with a letter beyond f",
       [](Mission& m) { m = transmitted(), m.transmission->saisies[0].digest = std::string(63, 'a') + "g"; }, false},
      {"creator not a UUID", [](Mission& m) { m.created_by = "marc"; }, false},
      {"blank creator name", [](Mission& m) { m.created_by_name = ""; }, false},
      {"creation time without offset", [](Mission& m) { m.created_at = "2026-05-01T08:00:00"; }, false},
      {"update time on 30 February", [](Mission& m) { m.updated_at = "2026-02-30T08:00:00Z"; }, false},
  };
  for (const ValidCase& c : cases) {
    // Starting afresh for each case keeps changes from adding up, so a wrong verdict can be traced
    // to the one change named by the case.
    Mission mission = sound_mission();
    c.change(mission);
    EXPECT_EQ(mission.valid(), c.valid) << c.what;
  }
}

TEST(MissionCheck, TellsOpenValidatedSameTargetsAndActiveMissions) {
  Target whole = target("F1");
  Target row = target("F1", "I1");
  // An empty installation is a value and not an absence, so this is not the whole fiche. The
  // mission check would refuse such a target, but the comparison must still tell the two apart.
  Target empty_row = target("F1", "");
  EXPECT_TRUE(whole.same(target("F1")));
  EXPECT_FALSE(whole.same(row));
  EXPECT_FALSE(whole.same(empty_row));
  EXPECT_FALSE(row.same(target("F1", "i1")));
  EXPECT_FALSE(whole.same(target("F1", std::nullopt, "9a4e2f6c-0000-4000-8000-000000000001")));
  // `same` looks at what the target points to: notebook, fiche and installation. The `!=` below
  // also sees the withdrawal and the review, which is how one target can be the same and yet not
  // equal.
  Target reviewed = row;
  reviewed.withdrawn = withdrawal();
  reviewed.review = review("validee");
  EXPECT_TRUE(reviewed.same(row));  // withdrawal and review do not count
  EXPECT_NE(reviewed, row);

  struct StateCase {
    std::optional<Withdrawal> withdrawn;
    std::optional<Review> review;
    bool open, validated;
  };
  // A target is open when it is neither withdrawn nor validated. The last row shows that the two
  // are independent: a validated target remains validated after withdrawal. The decision is
  // compared exactly, so `VALIDEE` validates nothing and the target stays open, as it does after
  // `a_reprendre`.
  const StateCase states[] = {
      {std::nullopt, std::nullopt, true, false},
      {withdrawal(), std::nullopt, false, false},
      {std::nullopt, review("validee"), false, true},
      {std::nullopt, review("a_reprendre", "Refaire"), true, false},
      {std::nullopt, review("VALIDEE"), true, false},
      {withdrawal(), review("validee"), false, true},
  };
  for (const StateCase& s : states) {
    Target t = whole;
    t.withdrawn = s.withdrawn;
    t.review = s.review;
    EXPECT_EQ(t.open(), s.open);
    EXPECT_EQ(t.validated(), s.validated);
  }

  // One open target is enough to keep the mission active. With target 0 withdrawn and target 1
  // validated, target 2 still holds it, and withdrawing that one as well ends it.
  Mission m = sound_mission();
  EXPECT_TRUE(m.active());
  m.targets[0].withdrawn = withdrawal();
  m.targets[1].review = review("validee");
  EXPECT_TRUE(m.active());
  m.targets[2].withdrawn = withdrawal();
  EXPECT_FALSE(m.active());
  m = sound_mission();
  // The three targets are open again at this point, so the cancelled state alone makes the mission
  // inactive.
  m.state = "annulee";
  EXPECT_FALSE(m.active());
  m.state = "attribuee";
  // The state is back to `attribuee`, but an empty list holds no open target and so gives no
  // activity.
  m.targets.clear();
  EXPECT_FALSE(m.active());

  m = sound_mission();
  // Appended before any address is taken, since growing the vector can move its elements. The
  // whole fiche G1 now stands behind two of its rows, a mix the check would refuse but the lookup
  // does not mind.
  m.targets.push_back(target("G1"));
  // The rows at index 1 and 2 share the fiche but have an installation, so the lookup passes them
  // by and returns the element at index 3. The result points into the mission's own list, not to a
  // copy.
  EXPECT_EQ(m.target(uuid(NOTEBOOK), "G1", std::nullopt), &m.targets[3]);
  EXPECT_EQ(m.target(uuid(NOTEBOOK), "G1", "I2"), &m.targets[2]);
  // A target for the whole fiche F1 does not answer for a row of it; the installation must match
  // as exactly as the notebook and the fiche, the latter down to upper and lower case.
  EXPECT_EQ(m.target(uuid(NOTEBOOK), "F1", "I1"), nullptr);
  EXPECT_EQ(m.target(uuid(NOTEBOOK), "G1", "I3"), nullptr);
  EXPECT_EQ(m.target(uuid(OTHER), "F1", std::nullopt), nullptr);
  EXPECT_EQ(m.target(uuid(NOTEBOOK), "f1", std::nullopt), nullptr);

  EXPECT_TRUE(text("Marc"));
  EXPECT_TRUE(text(std::string(300, 'x')));
  // The limit of 300 bytes is inclusive, and this is the first length beyond it.
  EXPECT_FALSE(text(std::string(301, 'x')));
  // An em space between two ordinary spaces: text made of white space counts as blank even when
  // some of it lies outside ASCII.
  EXPECT_FALSE(text(" \u2003 "));
  // The explicit length is needed, because a string built from the literal alone would end at the
  // NUL and be empty, and the test would then show nothing about the NUL itself.
  EXPECT_FALSE(text(std::string("\0", 1)));

  // Equality compares every field, lists in order.
  Review a = review("a_reprendre", "un");
  // Differs from the first review in the reason alone, so the comparison must reach the last
  // field.
  Review b = review("a_reprendre", "deux");
  EXPECT_NE(a, b);
  Transmission t1 = transmission();
  t1.saisies.push_back({uuid(OTHER), std::string(64, 'b')});
  Transmission t2 = t1;
  // Both lists now hold the same two entries, one with digest `a` repeated and one with `b`, in
  // opposite order. They count as different.
  std::swap(t2.saisies[0], t2.saisies[1]);
  EXPECT_NE(t1, t2);
}

// One step of the change rule: the stored version, the edit that makes the proposal, who acts and
// whether he is a manager. An absent `refusal` means that the change is allowed.
struct ChangeCase {
  const char* what;
  std::function<Mission()> stored;  // empty: a creation
  std::function<void(Mission&)> change;
  std::string_view actor;
  bool manager;
  std::optional<std::string_view> refusal;
};

// The stored version with a change, as a proposal.
Mission with(const Mission& m, const std::function<void(Mission&)>& change) {
  // The edit works on a copy, so the stored version stays as it was and can be compared with the
  // proposal.
  Mission copy = m;
  change(copy);
  return copy;
}

// State, transmission and update time are what a plain transmission changes. The assignee may do
// just this; with another edit added he is answered `mission_manager_required`. The manager gets
// `mission_not_assignee` for the plain form and `mission_invalid_transition` when he edits as
// well.
void transmit(Mission& m) {
  m.state = "transmise";
  m.transmission = transmission();
  m.updated_at = "2026-05-02T17:00:00Z";
}

TEST(MissionChangeRule, AnswersEveryRefusalInItsOrder) {
  // Leaves the proposal identical to the stored version. For a creation it proposes the sound
  // mission itself.
  const auto none = [](Mission&) {};
  const auto attribuee = [] { return sound_mission(); };
  const auto transmise = [] { return transmitted(); };
  // Built from the untransmitted mission, because a cancelled one must not carry a transmission.
  const auto annulee = [] { return with(sound_mission(), [](Mission& m) { m.state = "annulee"; }); };
  // Starting point for the cases in which a validation, once stored, can be neither altered nor
  // removed.
  const auto validated_first = [] {
    return with(transmitted(), [](Mission& m) { m.targets[0].review = review("validee"); });
  };
  // Starting point for the cases in which a stored withdrawal can be neither taken back nor
  // reworded.
  const auto withdrawn_first = [] {
    return with(sound_mission(), [](Mission& m) { m.targets[0].withdrawn = withdrawal(); });
  };
  // A proposal may break several rules, and the code given is that of the first one met. A
  // malformed edit of a cancelled mission is `mission_invalid`, and an agent touching a cancelled
  // mission gets `mission_cancelled` and not the refusal for lacking the manager's role. Identity
  // is compared as text: a creation time of 09:00 at +01:00 is the same instant as the stored
  // 08:00 in UTC, yet it counts as changed. Targets are held to their positions, so a swap is
  // answered like a removal, while appending is allowed.
  const ChangeCase cases[] = {
      // Creation.
      {"the manager creates", nullptr, none, MANAGER, true, std::nullopt},
      {"a malformed creation", nullptr, [](Mission& m) { m.number = 0; }, MANAGER, true, "mission_invalid"},
      {"an agent creates", nullptr, none, AGENT, false, "mission_manager_required"},
      {"created transmitted", nullptr, transmit, MANAGER, true, "mission_invalid_creation"},
      {"created for another creator", nullptr, none, OTHER, true, "mission_invalid_creation"},
      {"created with a withdrawn target", nullptr, [](Mission& m) { m.targets[0].withdrawn = withdrawal(); },
       MANAGER, true, "mission_invalid_creation"},
      {"created with a reviewed target", nullptr,
       [](Mission& m) { m.targets[0].review = review("a_reprendre", "x"); }, MANAGER, true,
       "mission_invalid_creation"},
      // Invalid first, identity, cancelled.
      {"a malformed change of a cancelled mission", annulee, [](Mission& m) { m.assignee_name = ""; }, MANAGER, true,
       "mission_invalid"},
      {"number changed", attribuee, [](Mission& m) { m.number = 8; }, MANAGER, true, "mission_identity_immutable"},
      {"assignee changed", attribuee, [](Mission& m) { m.assignee = OTHER; }, MANAGER, true,
       "mission_identity_immutable"},
      {"assignee written in capitals", attribuee,
       [](Mission& m) { m.assignee = "22222222-2222-4222-8222-22222222222A"; }, MANAGER, true,
       "mission_identity_immutable"},
      {"creator changed", attribuee, [](Mission& m) { m.created_by = OTHER; }, MANAGER, true,
       "mission_identity_immutable"},
      {"creation time changed", attribuee, [](Mission& m) { m.created_at = "2026-05-01T09:00:00+01:00"; }, MANAGER,
       true, "mission_identity_immutable"},
      {"a cancelled mission changed", annulee, [](Mission& m) { m.instructions = "x"; }, MANAGER, true,
       "mission_cancelled"},
      {"a cancelled mission cancelled again", annulee, none, MANAGER, true, "mission_cancelled"},
      {"the agent touches a cancelled mission", annulee, none, AGENT, false, "mission_cancelled"},
      // The agent's transmission.
      {"the assignee transmits", attribuee, transmit, AGENT, false, std::nullopt},
      {"another agent transmits", attribuee, transmit, OTHER, false, "mission_not_assignee"},
      {"the manager transmits for the agent", attribuee, transmit, MANAGER, true, "mission_not_assignee"},
      {"the assignee transmits and changes the instructions", attribuee,
       [](Mission& m) { transmit(m), m.instructions = "x"; }, AGENT, false, "mission_manager_required"},
      {"the assignee renames himself while transmitting", attribuee,
       [](Mission& m) { transmit(m), m.assignee_name = "Alice B."; }, AGENT, false, "mission_manager_required"},
      {"the agent edits the instructions", attribuee, [](Mission& m) { m.instructions = "x"; }, AGENT, false,
       "mission_manager_required"},
      // The manager's editing of the targets.
      {"the manager edits the instructions and names", attribuee,
       [](Mission& m) { m.instructions = "x", m.assignee_name = "A. Agent", m.created_by_name = "M."; }, MANAGER,
       true, std::nullopt},
      {"the manager appends a target", attribuee, [](Mission& m) { m.targets.push_back(target("H1")); }, MANAGER,
       true, std::nullopt},
      {"the last target removed", attribuee, [](Mission& m) { m.targets.pop_back(); }, MANAGER, true,
       "mission_target_removed"},
      {"two targets swapped", attribuee, [](Mission& m) { std::swap(m.targets[1], m.targets[2]); }, MANAGER, true,
       "mission_target_removed"},
      {"a target replaced", attribuee, [](Mission& m) { m.targets[0] = target("H1"); }, MANAGER, true,
       "mission_target_removed"},
      {"the manager withdraws a target", attribuee, [](Mission& m) { m.targets[0].withdrawn = withdrawal(); },
       MANAGER, true, std::nullopt},
      {"a withdrawal signed by another", attribuee,
       [](Mission& m) { m.targets[0].withdrawn = withdrawal(OTHER); }, MANAGER, true, "mission_wrong_signer"},
      {"a target un-withdrawn", withdrawn_first, [](Mission& m) { m.targets[0].withdrawn.reset(); }, MANAGER, true,
       "mission_withdrawal_immutable"},
      {"the reason of a withdrawal changed", withdrawn_first,
       [](Mission& m) { m.targets[0].withdrawn->reason = "Finalement"; }, MANAGER, true,
       "mission_withdrawal_immutable"},
      {"the review of a validated target changed", validated_first,
       [](Mission& m) { m.targets[0].review->reason = "Bien"; }, MANAGER, true, "mission_validation_immutable"},
      {"the review of a validated target removed", validated_first,
       [](Mission& m) { m.targets[0].review.reset(); }, MANAGER, true, "mission_validation_immutable"},
      {"a review added on an attribuee mission", attribuee,
       [](Mission& m) { m.targets[0].review = review("validee"); }, MANAGER, true, "mission_not_transmitted"},
      {"a review added on a withdrawn target",
       [] { return with(transmitted(), [](Mission& m) { m.targets[0].withdrawn = withdrawal(); }); },
       [](Mission& m) { m.targets[0].review = review("validee"); }, MANAGER, true, "mission_not_transmitted"},
      {"a review signed by another", transmise,
       [](Mission& m) { m.targets[0].review = review("validee", "", OTHER); }, MANAGER, true, "mission_wrong_signer"},
      {"a review removed",
       [] { return with(transmitted(), [](Mission& m) { m.targets[0].review = review("a_reprendre", "x"); }); },
       [](Mission& m) { m.targets[0].review.reset(); }, MANAGER, true, "mission_wrong_signer"},
      {"a target sent back then validated",
       [] { return with(transmitted(), [](Mission& m) { m.targets[0].review = review("a_reprendre", "x"); }); },
       [](Mission& m) { m.targets[0].review = review("validee"); }, MANAGER, true, std::nullopt},
      {"the manager validates every target", transmise,
       [](Mission& m) {
         // The reviews are signed by the manager, who is also the actor, as the signer rule
         // demands. The mission keeps its state and its transmission, so validating the last open
         // target needs no change of state.
         for (Target& t : m.targets) t.review = review("validee");
       },
       MANAGER, true, std::nullopt},
      {"an appended target already reviewed", attribuee,
       [](Mission& m) { (m.targets.emplace_back(target("H1"))).review = review("validee"); }, MANAGER, true,
       "mission_invalid_target"},
      {"an appended target already withdrawn", attribuee,
       [](Mission& m) { (m.targets.emplace_back(target("H1"))).withdrawn = withdrawal(); }, MANAGER, true,
       "mission_invalid_target"},
      // The change of state.
      {"the manager cancels an attribuee mission", attribuee, [](Mission& m) { m.state = "annulee"; }, MANAGER, true,
       std::nullopt},
      {"the manager cancels a transmitted mission", transmise,
       [](Mission& m) { m.state = "annulee", m.transmission.reset(); }, MANAGER, true, std::nullopt},
      {"the manager changes the motif", transmise, [](Mission& m) { m.transmission->motif = "x"; }, MANAGER, true,
       "mission_transmission_immutable"},
      {"the manager changes an entry's digest", transmise,
       [](Mission& m) { m.transmission->saisies[0].digest = std::string(64, 'b'); }, MANAGER, true,
       "mission_transmission_immutable"},
      {"the manager sends back with a target to rework", transmise,
       [](Mission& m) {
         // The transmission has to go in the same step as the state, otherwise the proposal would
         // fail as `mission_invalid` before the transition is looked at.
         m.state = "attribuee", m.transmission.reset();
         // One target to rework is enough to send the mission back. Targets 0 and 2 stay without a
         // review.
         m.targets[1].review = review("a_reprendre", "Refaire la ligne");
       },
       MANAGER, true, std::nullopt},
      {"the manager sends back with only validations", transmise,
       [](Mission& m) {
         m.state = "attribuee", m.transmission.reset();
         // Validations give the agent nothing to redo, so sending back is refused even though each
         // review is sound in itself and rightly signed.
         for (Target& t : m.targets) t.review = review("validee");
       },
       MANAGER, true, "mission_reason_required"},
      {"the manager sends back with nothing reviewed", transmise,
       [](Mission& m) { m.state = "attribuee", m.transmission.reset(); }, MANAGER, true, "mission_reason_required"},
      {"the manager transmits an attribuee mission while editing it", attribuee,
       [](Mission& m) { transmit(m), m.instructions = "x"; }, MANAGER, true, "mission_invalid_transition"},
  };
  // Each case is judged by itself, and the message names it, since the refusal codes repeat across
  // cases.
  for (const ChangeCase& c : cases) {
    // An empty function marks a creation. Otherwise the stored version is built once and kept in
    // this local, so the pointer handed to the rule below stays valid during the call.
    const std::optional<Mission> stored = c.stored ? std::optional<Mission>(c.stored()) : std::nullopt;
    // A creation has nothing stored to start from, so its edit is applied to the sound mission.
    const Mission proposed = with(stored ? *stored : sound_mission(), c.change);
    // The rule is asked on the proposal, with the stored version as argument. A null pointer tells
    // it that there is none and that the creation rules apply.
    const auto got = proposed.change_allowed(stored ? &*stored : nullptr, c.actor, c.manager);
    // Compares two optionals: an unexpected refusal, a missing one and a wrong code all fail here.
    EXPECT_EQ(got, c.refusal) << c.what;
  }
}

// Follows one mission over a second round: it was transmitted, sent back with a target to rework,
// and is transmitted again by its assignee.
TEST(MissionChangeRule, ASentBackMissionCanBeTransmittedAgainWithANewTransmission) {
  Mission sent_back = transmitted();
  // Brings the mission to the state in which the manager's return leaves it: assigned again,
  // without a transmission, with the reason kept in the review of the first target.
  sent_back.state = "attribuee";
  sent_back.transmission.reset();
  sent_back.targets[0].review = review("a_reprendre", "Refaire");
  // The copy keeps the `a_reprendre` review. The agent leaves it in place, since targets and their
  // reviews are not his to change while transmitting.
  Mission again = sent_back;
  again.state = "transmise";
  again.transmission = transmission();
  // The new transmission bears a later time than the first. The rule that a transmission cannot be
  // altered does not stand in the way, because the stored version no longer has one.
  again.transmission->at = "2026-05-04T10:00:00Z";
  EXPECT_EQ(again.change_allowed(&sent_back, AGENT, false), std::nullopt);
  // The whole round through the JSON text changes nothing the rule sees.
  const Mission read = common::from_text<Mission>(common::to_text(again));
  // Members dropped in writing, such as the empty instructions and the absent withdrawals, must be
  // read back as the same empty values, or the rule would take the difference for an edit by the
  // agent and refuse it.
  EXPECT_EQ(read, again);
  EXPECT_EQ(read.change_allowed(&sent_back, AGENT, false), std::nullopt);
}

}  // namespace mission_test
