// The mission entry: its form on every road, the payload of kind
// "mission_saisie", its check, the change rule of an agent's save with every
// outcome, its target, its derived identifier and its digest.
#include "sync_protocol/mission.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <common/hash.hpp>

#include <functional>
#include <string>

namespace mission_saisie_test {

using roads::Road;

using namespace sync_protocol::mission;
namespace cv = sync_protocol::cahier_vt;

// The entity identifiers expected at the end of this file are computed from MISSION_ID and
// NOTEBOOK, and IDS repeats both as literal text. Changing either one means changing IDS and
// recomputing those identifiers.
constexpr std::string_view MISSION_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view NOTEBOOK = "9a4e2f6c-0000-4000-8000-000000000001";
// The people stay text because the mission and the entry hold them as text. The change rule gets
// one of them as the actor and compares it with the assignee and the author.
constexpr std::string_view MANAGER = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view AGENT = "22222222-2222-4222-8222-222222222222";
constexpr std::string_view OTHER = "33333333-3333-4333-8333-333333333333";

// The fiche with only the members it is given here. Read and written back it becomes
// FICHE_WRITTEN, where the members left out appear with their empty values, so a case may feed
// FICHE and still expect BARE or FULL.
const std::string FICHE = R"({"id":"F1","kind":"unit","template":1,"templateTitle":"T","identification":"I"})";
const std::string FICHE_WRITTEN =
    R"({"id":"F1","kind":"unit","template":1,"templateTitle":"T","identification":"I","genericId":null,"sections":[],)"
    R"("records":{},"installations":[],"material":[],"materialKind":"","observations":"","controlsCompany":false,)"
    R"("controlsMoe":false,"plannedDate":"","doneDate":""})";
// Already in its written form: the empty observations and the null lift are spelled out, while
// photos and blocking are absent. FULL relies on this, since it must come back unchanged.
const std::string RESERVE = R"({"id":"r1","number":9001,"identification":"Capot","observations":"","lift":null})";

// Ends with a comma so that further members can follow directly. The case that puts the
// identifiers last in the object cuts that comma off.
const std::string IDS = R"("missionId":"0f8fad5b-d9cb-469f-a165-70867728950e","cahierId":"9a4e2f6c-0000-4000-8000-000000000001",)";
// BARE leaves out all five members that may be missing: installation, reserves, device, claim and
// late. FULL has all eleven in written order. The author "A" and the time "u" would not pass
// valid(), yet both texts read well, because reading checks the form only and leaves the rules on
// the values to valid().
const std::string BARE = "{" + IDS + R"("author":"A","authorName":"Alice","fiche":)" + FICHE_WRITTEN + R"(,"updatedAt":"u"})";
const std::string FULL = "{" + IDS + R"("installation":"I2","author":"A","authorName":"Alice","fiche":)" + FICHE_WRITTEN +
                         R"(,"reserves":[)" + RESERVE + R"(],"updatedAt":"u","device":"d1","claim":3,"late":true})";
// The names stand in the order of the array form and of the written text. An unknown field error
// quotes the whole list, so a new or moved member changes this text.
const std::string KEYS =
    "expected one of `missionId`, `cahierId`, `installation`, `author`, `authorName`, `fiche`, `reserves`, "
    "`updatedAt`, `device`, `claim`, `late`";

// The bare entry with `members` before its `updatedAt`.
std::string bare_with(std::string_view members) {
  // Works on a copy, so BARE stays whole for the other cases. The members land right after the
  // closing brace of the fiche and must therefore bring their own leading comma, as in
  // `,"claim":3`.
  std::string text = BARE;
  return text.insert(text.find(R"(,"updatedAt")"), members);
}

// Checks what is read and what is written back. Null, zero, false and an empty list are dropped on
// writing, but an empty installation is kept: "" and null are different values in the text. UUIDs
// in capitals, in braces, without hyphens or as a URN all come back in lower case with hyphens.
TEST(MissionSaisieRecord, ReadsOnEveryRoadWithItsOmissions) {
  // The closing bracket is left off so that a case can end the array here or add device, claim and
  // late. Null holds the place of the installation and [] that of the reserves, because an array
  // knows its values by position alone.
  const std::string eight = R"(["0f8fad5b-d9cb-469f-a165-70867728950e","9a4e2f6c-0000-4000-8000-000000000001",null,"A","Alice",)" +
                            FICHE + R"(,[],"u")";
  // Each case gives the input, then the text or the error expected. The claim is tried at the edge
  // of 32 bits: 4294967295 is the largest value that fits and comes back, 4294967296 fails. The
  // array of seven values is made by cutting `eight` at its last comma, which drops "u".
  const Road cases[] = {
      {BARE, BARE},
      {FULL, FULL},
      {R"({"late":true,"claim":3,"device":"d1","updatedAt":"u","reserves":[)" + RESERVE + R"(],"fiche":)" + FICHE +
           R"(,"authorName":"Alice","author":"A","installation":"I2",)" + IDS.substr(0, IDS.size() - 1) + "}",
       FULL},
      {bare_with(R"(,"reserves":[],"claim":0,"late":false,"installation":null,"device":null)"), BARE},
      {bare_with(R"(,"installation":"")"),
       BARE.substr(0, IDS.size() + 1) + R"("installation":"",)" + BARE.substr(IDS.size() + 1)},
      {bare_with(R"(,"claim":4294967295)"), BARE.substr(0, BARE.size() - 1) + R"(,"claim":4294967295})"},
      {bare_with(R"(,"claim":-1)"), "error: invalid value: integer `-1`, expected u32"},
      {bare_with(R"(,"claim":1.5)"), "error: invalid type: floating point `1.5`, expected u32"},
      {bare_with(R"(,"claim":4294967296)"), "error: invalid value: integer `4294967296`, expected u32"},
      {bare_with(R"(,"late":1)"), "error: invalid type: integer `1`, expected a boolean"},
      {bare_with(R"(,"reserves":null)"), "error: invalid type: null, expected a sequence"},
      {bare_with(R"(,"id":"x")"), "error: unknown field `id`, " + KEYS},
      {bare_with(R"(,"mission":"x")"), "error: unknown field `mission`, " + KEYS},
      {bare_with(R"(,"MissionId":"x")"), "error: unknown field `MissionId`, " + KEYS},
      {bare_with(R"(,"fiche":)" + FICHE), "error: duplicate field `fiche`", BARE},
      {BARE.substr(0, BARE.find(R"(,"updatedAt")")) + "}", "error: missing field `updatedAt`"},
      {"{" + IDS + R"("author":"A","authorName":"Alice","updatedAt":"u"})", "error: missing field `fiche`"},
      {R"({"missionId":"0F8FAD5B-D9CB-469F-A165-70867728950E","cahierId":"{9a4e2f6c-0000-4000-8000-000000000001}",)"
       R"("author":"A","authorName":"Alice","fiche":)" +
           FICHE + R"(,"updatedAt":"u"})",
       BARE},
      {R"({"missionId":"0f8fad5bd9cb469fa16570867728950e","cahierId":"urn:uuid:9a4e2f6c-0000-4000-8000-000000000001",)"
       R"("author":"A","authorName":"Alice","fiche":)" +
           FICHE + R"(,"updatedAt":"u"})",
       BARE},
      // A fault inside the fiche or a reserve fails the whole entry.
      {bare_with(R"(,"reserves":[{"id":"r1","number":9001}])"), "error: missing field `identification`"},
      {BARE.substr(0, BARE.find(R"("fiche")")) + R"("fiche":{"id":"F1"},"updatedAt":"u"})", "error: missing field `kind`"},
      // Array form: the eight first values; `installation` and `reserves`
      // stand before required positions and cannot be left off.
      {eight + "]", BARE},
      {eight + R"(,"d1",3,true])", BARE.substr(0, BARE.size() - 1) + R"(,"device":"d1","claim":3,"late":true})"},
      {eight.substr(0, eight.rfind(',')) + "]", "error: invalid length 7, expected struct MissionSaisie with 11 elements"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","9a4e2f6c-0000-4000-8000-000000000001"])",
       "error: invalid length 2, expected struct MissionSaisie with 11 elements"},
      {R"("entry")", "error: invalid type: string \"entry\", expected struct MissionSaisie"},
      {"7", "error: invalid type: integer `7`, expected struct MissionSaisie"},
  };
  EXPECT_ROADS(MissionSaisie, cases);
  // Eight values, three optional ones and one more make twelve, one above the eleven members. This
  // input stays out of the table because each of the three roads words its error differently.
  const std::string twelve = eight + R"(,"d1",3,true,1])";
  EXPECT_EQ(roads::without_place(roads::from_text<MissionSaisie>(twelve)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<MissionSaisie>(twelve), "error: invalid length 12, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<MissionSaisie>(twelve), "error: invalid length 12, expected 11 elements in sequence");
}

TEST(MissionSaisieRecord, TravelsAsThePayloadOfKindMissionSaisieWhicheverMemberComesFirst) {
  // With `data` first, the reader meets the entry before it knows which type to read it as. The
  // same entry must come out whichever way round the two members stand, from text as well as from
  // a parsed value.
  const auto kind_first = common::from_text<sync_protocol::Payload>(R"({"kind":"mission_saisie","data":)" + FULL + "}");
  const auto data_first = common::from_text<sync_protocol::Payload>(R"({"data":)" + FULL + R"(,"kind":"mission_saisie"})");
  const auto as_value = common::from_value<sync_protocol::Payload>(common::parse_json(R"({"data":)" + FULL + R"(,"kind":"mission_saisie"})"));
  EXPECT_EQ(kind_first, data_first);
  EXPECT_EQ(kind_first, as_value);
  const MissionSaisie* parsed = data_first.get_if<MissionSaisie>();
  // get_if gives a null pointer when the payload holds another type, so the test has to stop here
  // before the next line follows the pointer.
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->claim, 3u);
  // Written from the payload that was read with `data` first: the writer puts `kind` first,
  // whatever the order of the input.
  EXPECT_EQ(common::to_text(data_first), R"({"kind":"mission_saisie","data":)" + FULL + "}");
  // Unknown names are refused inside a payload too, and `Late` is not `late`. Only the first 28
  // characters are compared, exactly the length of the expected text, which leaves out the list of
  // known names and the place that follow.
  EXPECT_EQ(roads::from_text<sync_protocol::Payload>(R"({"data":)" + bare_with(R"(,"Late":true)") + R"(,"kind":"mission_saisie"})")
                .substr(0, 28),
            "error: unknown field `Late`,");
}

// The parse result is dereferenced without a test, so the text must be a valid UUID. Use it with
// the constants above, not with a text meant to fail.
common::Uuid uuid(std::string_view text) { return *common::Uuid::parse(text); }

// A target in NOTEBOOK, neither withdrawn nor reviewed. Without an installation it stands for the
// whole fiche.
Target target(std::string fiche, std::optional<std::string> installation = std::nullopt) {
  Target t;
  t.cahier_id = uuid(NOTEBOOK);
  t.fiche = std::move(fiche);
  t.installation = std::move(installation);
  return t;
}

// The agent's mission: the whole fiche F1 and row I2 of fiche G1.
Mission mission() {
  Mission m;
  m.number = 4;
  m.assignee = AGENT;
  m.assignee_name = "Alice Agent";
  // F1 must stay first: the cases of the change rule withdraw, validate or send back targets[0]
  // and expect this to touch the target of entry().
  m.targets = {target("F1"), target("G1", "I2")};
  m.state = "attribuee";
  m.created_by = MANAGER;
  m.created_by_name = "Marc Manager";
  m.created_at = "2026-05-01T08:00:00Z";
  m.updated_at = "2026-05-01T08:00:00Z";
  return m;
}

// Blocking, photos, lift and observations keep their defaults, so that a case sets just the member
// it is about. Two reserves of one entry need different ids and different numbers.
cv::Reserve reserve(std::string id, std::uint32_t number) {
  cv::Reserve r;
  r.id = std::move(id);
  r.number = number;
  r.identification = "Capot fendu";
  return r;
}

// A sound entry of AGENT for the whole fiche F1 of the mission.
MissionSaisie entry() {
  MissionSaisie s;
  s.mission_id = uuid(MISSION_ID);
  s.cahier_id = uuid(NOTEBOOK);
  s.author = AGENT;
  s.author_name = "Alice Agent";
  s.fiche = common::from_text<cv::Fiche>(FICHE);
  // 9001 is the lowest number the check accepts; 9000 is refused.
  s.reserves = {reserve("r1", 9001)};
  s.updated_at = "2026-05-02T10:00:00Z";
  s.device = "poste-7";
  return s;
}

// One departure from the sound entry. `change` edits a fresh entry() in place, and `what` names
// the case when the expectation fails.
struct ValidCase {
  const char* what;
  std::function<void(MissionSaisie&)> change;
  bool valid;
};

TEST(MissionSaisieCheck, HoldsEveryRuleOfTheEntryAndItsReserves) {
  const ValidCase cases[] = {
      {"the sound entry", [](MissionSaisie&) {}, true},
      {"nil mission", [](MissionSaisie& s) { s.mission_id = common::Uuid{}; }, false},
      {"nil notebook", [](MissionSaisie& s) { s.cahier_id = common::Uuid{}; }, false},
      {"fiche id of 64 bytes", [](MissionSaisie& s) { s.fiche.id = std::string(64, 'f'); }, true},
      {"fiche id of 65 bytes", [](MissionSaisie& s) { s.fiche.id = std::string(65, 'f'); }, false},
      {"blank fiche id", [](MissionSaisie& s) { s.fiche.id = " \t"; }, false},
      {"installation of spaces", [](MissionSaisie& s) { s.installation = "  "; }, false},
      {"empty installation", [](MissionSaisie& s) { s.installation = ""; }, false},
      {"installation with NUL", [](MissionSaisie& s) { s.installation = std::string("I\0", 2); }, false},
      {"device of spaces", [](MissionSaisie& s) { s.device = "   "; }, false},
      {"no device", [](MissionSaisie& s) { s.device.reset(); }, true},
      {"author not a UUID", [](MissionSaisie& s) { s.author = "alice"; }, false},
      {"author name of 301 bytes", [](MissionSaisie& s) { s.author_name = std::string(301, 'a'); }, false},
      {"blank author name", [](MissionSaisie& s) { s.author_name = "\u3000"; }, false},
      {"update time without offset", [](MissionSaisie& s) { s.updated_at = "2026-05-02T10:00"; }, false},
      {"no reserve", [](MissionSaisie& s) { s.reserves.clear(); }, true},
      {"reserve numbered 9000", [](MissionSaisie& s) { s.reserves[0].number = 9000; }, false},
      {"two reserves numbered 9001", [](MissionSaisie& s) { s.reserves.push_back(reserve("r2", 9001)); }, false},
      {"two reserves named r1", [](MissionSaisie& s) { s.reserves.push_back(reserve("r1", 9002)); }, false},
      {"two distinct reserves", [](MissionSaisie& s) { s.reserves.push_back(reserve("r2", 9002)); }, true},
      {"a lifted reserve", [](MissionSaisie& s) { s.reserves[0].lift = cv::Lift{}; }, false},
      {"blank reserve id", [](MissionSaisie& s) { s.reserves[0].id = " "; }, false},
      {"blank identification", [](MissionSaisie& s) { s.reserves[0].identification = "\n"; }, false},
      {"identification of 4001 bytes", [](MissionSaisie& s) { s.reserves[0].identification = std::string(4001, 'i'); }, false},
      {"observations of 4000 bytes", [](MissionSaisie& s) { s.reserves[0].observations = std::string(4000, 'o'); }, true},
      {"observations of 4001 bytes", [](MissionSaisie& s) { s.reserves[0].observations = std::string(4001, 'o'); }, false},
      {"blocking is not judged", [](MissionSaisie& s) { s.reserves[0].blocking = true; }, true},
      {"3 photos", [](MissionSaisie& s) { s.reserves[0].photos.assign(3, {"p", "photo.jpg"}); }, true},
      {"4 photos", [](MissionSaisie& s) { s.reserves[0].photos.assign(4, {"p", "photo.jpg"}); }, false},
      {"photo name of 200 bytes", [](MissionSaisie& s) { s.reserves[0].photos = {{"p", std::string(200, 'n')}}; }, true},
      {"photo name of 201 bytes", [](MissionSaisie& s) { s.reserves[0].photos = {{"p", std::string(201, 'n')}}; }, false},
      {"blank photo id", [](MissionSaisie& s) { s.reserves[0].photos = {{"", "photo.jpg"}}; }, false},
      {"100 reserves",
       [](MissionSaisie& s) {
         // The reserve r1 of entry() has to go first, or the loop would add a second r1 with the
         // number 9002. The ids then run from r0 to r99 and the numbers from 9001 to 9100, all
         // distinct.
         s.reserves.clear();
         for (std::uint32_t i = 0; i < 100; ++i) s.reserves.push_back(reserve("r" + std::to_string(i), 9001 + i));
       },
       true},
      {"101 reserves",
       [](MissionSaisie& s) {
         // Ids and numbers are again all distinct, up to r100 and 9101, so no repetition can
         // account for the refusal.
         s.reserves.clear();
         for (std::uint32_t i = 0; i < 101; ++i) s.reserves.push_back(reserve("r" + std::to_string(i), 9001 + i));
       },
       false},
  };
  for (const ValidCase& c : cases) {
    // A new entry for each case, so that no change carries over into the next one.
    MissionSaisie s = entry();
    c.change(s);
    EXPECT_EQ(s.valid(), c.valid) << c.what;
  }

  // The bound on the written entry, at its exact edge: the observations of
  // the fiche fill it up to 921,600 bytes.
  MissionSaisie big = entry();
  // The size is taken while the observations of the fiche are empty but already written as "".
  // Each added x then costs exactly one byte, and 921600 - base of them bring the text to the
  // bound.
  const std::size_t base = common::to_text(big).size();
  big.fiche.observations = std::string(921600 - base, 'x');
  EXPECT_EQ(common::to_text(big).size(), 921600u);
  EXPECT_TRUE(big.valid());
  big.fiche.observations.push_back('x');
  EXPECT_FALSE(big.valid());
  // An escaped character counts as written: "\n" takes two bytes.
  big.fiche.observations.resize(big.fiche.observations.size() - 1);
  // The string is as long as the one accepted above, but its last x is now a newline, written as a
  // backslash and an n: 921600 - 1 + 2 = 921601. The bound therefore applies to the written text
  // and not to the lengths of the strings in memory.
  big.fiche.observations.back() = '\n';
  EXPECT_EQ(common::to_text(big).size(), 921601u);
  EXPECT_FALSE(big.valid());
}

// `setup` receives, in this order, the proposed entry, the stored one (empty for a first save),
// the mission and the entity identifier. `actor` is who saves, apart from the author written in
// the entry, so the two can disagree.
struct ChangeCase {
  const char* what;
  std::function<void(MissionSaisie&, std::optional<MissionSaisie>&, Mission&, common::Uuid&)> setup;
  std::string_view actor;
  SaisieVerdict verdict;
};

// Where two outcomes could apply, the cases fix which one wins: an invalid entry before a
// validated target, a wrong actor before the binding of the stored entry, a validated target
// before a cancelled mission, and a withdrawn target before a transmitted mission. Reordering the
// checks in change_allowed breaks these cases.
TEST(MissionSaisieChangeRule, AnswersEveryOutcomeInItsOrder) {
  const auto refused = [](std::string_view code) { return SaisieVerdict{code, false}; };
  const SaisieVerdict allowed{};
  // Carries no refusal code, yet differs from `allowed` by its flag. A cancelled mission and a
  // withdrawn target give this verdict, whereas a transmitted mission with an open target gives a
  // refusal.
  const SaisieVerdict closed{std::nullopt, true};
  const auto transmitted = [](Mission& m) {
    m.state = "transmise";
    m.transmission = Transmission{"2026-05-03T10:00:00Z", {}, ""};
  };
  const auto withdraw = [](Target& t) { t.withdrawn = Withdrawal{std::string(MANAGER), "Marc", "2026-05-03T10:00:00Z", "", false}; };
  // The verdict "validee" is what shuts the target to further saves. A review with "a_reprendre"
  // leaves it open, as the last case shows.
  const auto validate = [](Target& t) { t.review = Review{std::string(MANAGER), "Marc", "2026-05-03T10:00:00Z", "validee", ""}; };
  // Cases that change the fiche or the installation also recompute the identifier; otherwise it
  // would disagree with the entry and hide whether the mission holds that target. The assignee in
  // braces is the same UUID as AGENT but is refused, so people are compared as text and not as
  // parsed identifiers.
  const ChangeCase cases[] = {
      {"a first save", [](auto&, auto&, auto&, auto&) {}, AGENT, allowed},
      {"a later save of the same agent", [](auto& s, auto& stored, auto&, auto&) { stored = s, stored->updated_at = "2026-05-01T09:00:00Z"; },
       AGENT, allowed},
      {"an invalid entry", [](auto& s, auto&, auto&, auto&) { s.reserves[0].number = 12; }, AGENT, refused("saisie_invalid")},
      {"an invalid entry on a validated target",
       [validate](auto& s, auto&, auto& m, auto&) { s.author_name = "", validate(m.targets[0]); }, AGENT,
       refused("saisie_invalid")},
      {"a fiche the mission does not hold", [](auto& s, auto&, auto&, auto& e) { s.fiche.id = "H1", e = saisie_entity(s.mission_id, s.target()); },
       AGENT, refused("saisie_binding")},
      {"the right fiche with a row the target does not name",
       [](auto& s, auto&, auto&, auto& e) { s.installation = "I1", e = saisie_entity(s.mission_id, s.target()); }, AGENT,
       refused("saisie_binding")},
      {"a whole-fiche entry for a row target",
       [](auto& s, auto&, auto&, auto& e) { s.fiche.id = "G1", e = saisie_entity(s.mission_id, s.target()); }, AGENT,
       refused("saisie_binding")},
      {"the row entry of a row target",
       [](auto& s, auto&, auto&, auto& e) { s.fiche.id = "G1", s.installation = "I2", e = saisie_entity(s.mission_id, s.target()); },
       AGENT, allowed},
      {"an identifier computed for another installation",
       [](auto& s, auto&, auto&, auto& e) {
         // The entry itself is right, since the mission holds row I2 of G1. Only the identifier is
         // wrong, computed from a copy of the target that names I3, so the refusal shows that the
         // identifier is checked against the entry.
         s.fiche.id = "G1", s.installation = "I2";
         Target other = s.target();
         other.installation = "I3";
         e = saisie_entity(s.mission_id, other);
       },
       AGENT, refused("saisie_binding")},
      {"an identifier computed for another mission",
       [](auto& s, auto&, auto&, auto& e) { e = saisie_entity(uuid(OTHER), s.target()); }, AGENT, refused("saisie_binding")},
      {"the manager saves for the agent", [](auto& s, auto&, auto&, auto&) { s.author = MANAGER; }, MANAGER, refused("not_assignee")},
      {"an entry signed for another author", [](auto&, auto&, auto&, auto&) {}, OTHER, refused("not_assignee")},
      {"the assignee saves an entry of another author", [](auto& s, auto&, auto&, auto&) { s.author = OTHER; }, AGENT,
       refused("not_assignee")},
      {"the assignee written otherwise", [](auto& s, auto&, auto& m, auto&) { m.assignee = "{" + m.assignee + "}", s.author = m.assignee; },
       AGENT, refused("not_assignee")},
      {"replacing another author's entry", [](auto& s, auto& stored, auto&, auto&) { stored = s, stored->author = OTHER; }, AGENT,
       refused("saisie_binding")},
      // The actor is judged before the stored entry's binding.
      {"the manager replacing another author's entry",
       [](auto& s, auto& stored, auto&, auto&) { stored = s, stored->author = OTHER, s.author = MANAGER; }, MANAGER,
       refused("not_assignee")},
      {"replacing an entry of another mission",
       [](auto& s, auto& stored, auto&, auto&) { stored = s, stored->mission_id = uuid(OTHER); }, AGENT, refused("saisie_binding")},
      {"a validated target", [validate](auto&, auto&, auto& m, auto&) { validate(m.targets[0]); }, AGENT, refused("mission_validated")},
      {"a validated target of a cancelled mission",
       [validate](auto&, auto&, auto& m, auto&) { validate(m.targets[0]), m.state = "annulee"; }, AGENT,
       refused("mission_validated")},
      {"a cancelled mission", [](auto&, auto&, auto& m, auto&) { m.state = "annulee"; }, AGENT, closed},
      {"a withdrawn target", [withdraw](auto&, auto&, auto& m, auto&) { withdraw(m.targets[0]); }, AGENT, closed},
      {"a withdrawn target of a transmitted mission",
       [withdraw, transmitted](auto&, auto&, auto& m, auto&) { withdraw(m.targets[0]), transmitted(m); }, AGENT, closed},
      {"an open target of a transmitted mission", [transmitted](auto&, auto&, auto& m, auto&) { transmitted(m); }, AGENT,
       refused("mission_transmitted")},
      {"an open target sent back for rework",
       [](auto&, auto&, auto& m, auto&) {
         m.targets[0].review = Review{std::string(MANAGER), "Marc", "2026-05-03T10:00:00Z", "a_reprendre", "Refaire"};
       },
       AGENT, allowed},
  };
  for (const ChangeCase& c : cases) {
    MissionSaisie proposed = entry();
    // Stays empty unless the setup fills it, and the call below then passes a null pointer, which
    // stands for a first save.
    std::optional<MissionSaisie> stored;
    Mission m = mission();
    // Matches entry() as it is built, before the setup runs. A setup that moves the entry to
    // another target has to replace it.
    common::Uuid entity = saisie_entity(uuid(MISSION_ID), target("F1"));
    c.setup(proposed, stored, m, entity);
    EXPECT_EQ(proposed.change_allowed(stored ? &*stored : nullptr, m, entity, c.actor), c.verdict) << c.what;
  }
}

TEST(MissionSaisie, ItsTargetIdentifierAndDigestDependOnlyOnWhatTheyShould) {
  MissionSaisie s = entry();
  // Set so that the target has an installation to take over; entry() leaves it out.
  s.installation = "I2";
  const Target t = s.target();
  EXPECT_EQ(t.cahier_id, uuid(NOTEBOOK));
  EXPECT_EQ(t.fiche, "F1");
  EXPECT_EQ(t.installation, "I2");
  // A target derived from an entry says only where the entry belongs. Withdrawal and review are
  // kept in the targets of the mission.
  EXPECT_FALSE(t.withdrawn || t.review);

  // Values recomputed by python3's hashlib (see the outside check).
  const common::Uuid mission_id = uuid(MISSION_ID);
  // Fixed values, so that a change in the way the identifier is derived shows here even if the
  // code still agrees with itself. Entries already stored under such identifiers would no longer
  // match.
  const struct {
    std::string fiche;
    std::optional<std::string> installation;
    std::string_view entity;
  } entities[] = {
      {"F1", std::nullopt, "223b5b0a-073c-fd27-cce6-c8af4b8afe60"},
      {"F1", "", "223b5b0a-073c-fd27-cce6-c8af4b8afe60"},  // no installation and an empty one give the same
      {"F1", "I2", "2cee6115-22c2-9cda-af53-fe3b5d380aad"},
      {"F1I2", std::nullopt, "a603d1cc-b126-868f-04af-e2c70b597c19"},  // the zero byte keeps them apart
  };
  for (const auto& e : entities) {
    Target target_of = target(e.fiche, e.installation);
    EXPECT_EQ(saisie_entity(mission_id, target_of).to_string(), e.entity) << e.fiche;
    target_of.withdrawn = Withdrawal{"x", "y", "z", "", true};  // withdrawal and review do not count
    EXPECT_EQ(saisie_entity(mission_id, target_of).to_string(), e.entity) << e.fiche;
  }
  // The same fiche in another mission gets another identifier, so entries of two missions do not
  // share one.
  EXPECT_NE(saisie_entity(uuid(OTHER), target("F1")).to_string(), entities[0].entity);

  // The digest is SHA-256 of the compact text, `late` taken as false.
  const MissionSaisie base = entry();
  // The base entry is not late, so its digest is simply the hash of its own text.
  EXPECT_EQ(base.digest(), common::sha256_hex(common::to_text(base)));
  MissionSaisie late = base;
  // A late entry is written with `"late":true` and its text differs, but its digest does not.
  // Hashing the written text of a late entry directly would therefore give a value other than
  // digest().
  late.late = true;
  EXPECT_NE(common::to_text(late), common::to_text(base));
  EXPECT_EQ(late.digest(), base.digest());
  // Every change must show in the digest, even small ones. A reserve with blocking set to false
  // differs from one where it is not set, and a missing device differs from a named one.
  const std::function<void(MissionSaisie&)> changes[] = {
      [](MissionSaisie& x) { x.claim = 1; },
      [](MissionSaisie& x) { x.device = "poste-8"; },
      [](MissionSaisie& x) { x.device.reset(); },
      [](MissionSaisie& x) { x.updated_at = "2026-05-02T10:00:01Z"; },
      [](MissionSaisie& x) { x.reserves[0].blocking = false; },
      [](MissionSaisie& x) { x.fiche.records["o1"].value = "C"; },
  };
  for (const auto& change : changes) {
    MissionSaisie changed = base;
    change(changed);
    EXPECT_NE(changed.digest(), base.digest());
  }
  // Read back from any member order, the entry keeps its digest.
  const nlohmann::json value = common::to_value(base);
  EXPECT_EQ(common::from_text<MissionSaisie>(common::write_json(value)).digest(), base.digest());
  // SHA-256 gives 32 bytes, written as two hexadecimal digits each.
  EXPECT_EQ(base.digest().size(), 64u);
}

}  // namespace mission_saisie_test
