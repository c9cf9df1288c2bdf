// The planning event: its form on every road (22 members, defaults,
// omissions, the array form of 20 to 22 elements, assignees), the payload of
// kind "planning_event", the check with each of its messages, the time
// values it compares, and the change rule with its five codes.
#include "sync_protocol/payload.hpp"
#include "sync_protocol/planning.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace planning_test {

using roads::Road;
using roads::repeat;

using namespace sync_protocol::planning;

// The smallest object that decodes here. The tests cut it by position and by search, so it must
// end with its closing brace and keep `createdAt` as the last member; otherwise `with` and the
// case that drops `,"createdAt"` would build broken JSON.
const std::string REQUIRED =
    R"({"kind":"essai","title":"Essai DCV","start":"2025-03-01T08:00","end":"2025-03-01T12:00","createdBy":"u1","createdAt":"c"})";
// The six required members written back with every member that is always written.
const std::string WRITTEN =
    R"({"kind":"essai","title":"Essai DCV","start":"2025-03-01T08:00","end":"2025-03-01T12:00","allDay":false,)"
    R"("location":"","notes":"","equipment":"","authorization":"","contact":"","cancelled":false,"cancelReason":"",)"
    R"("deleted":false,"createdBy":"u1","createdAt":"c","updatedBy":"","updatedAt":""})";
// The tail shared by the unknown-field refusals. The names stand in the order in which the compact
// text writes them, and case counts: `Kind` and `allday` are unknown. Adding, renaming or moving a
// member therefore changes this list and WRITTEN together.
const std::string KEYS =
    "expected one of `kind`, `title`, `start`, `end`, `allDay`, `baseId`, `posteId`, `location`, `assignees`, "
    "`cahierId`, `faIds`, `notes`, `equipment`, `authorization`, `contact`, `cancelled`, `cancelReason`, `deleted`, "
    "`createdBy`, `createdAt`, `updatedBy`, `updatedAt`";

// Drops the closing brace, then appends a comma, the members and a new brace. `members` must not
// be empty, or a trailing comma would remain. The addition follows the required six, so passing
// `"kind":"reunion"` gives a second `kind`: the text road refuses the duplicate, while a parsed
// value keeps the last one and reads "reunion".
std::string with(std::string_view members) { return REQUIRED.substr(0, REQUIRED.size() - 1) + "," + std::string(members) + "}"; }

// Builds the expected text when a member that is normally left out is present. Such a member has a
// fixed place in the output whatever its place in the input: with `,"location"` as the anchor and
// `,"baseId":""` as the addition, the result reads `"allDay":false,"baseId":"","location":""`.
std::string written_with(std::string_view before, std::string_view members) {
  std::string text = WRITTEN;
  // The anchor must occur in WRITTEN: a failed find gives npos, and insert then throws
  // std::out_of_range instead of letting the comparison fail.
  return text.insert(text.find(before), members);
}

// Absent and null mean the same for the three optional ids, and an empty list is left out like an
// absent one. An empty `baseId` is a present value and is written back. Strings, booleans and
// lists may be absent but not null: `"location":null` is refused with a type error.
TEST(PlanningEventRecord, ReadsOnEveryRoadWithItsDefaultsAndOmissions) {
  // Twenty elements, up to `createdAt`, with the bracket left open so that a case can close it or
  // add more. Positions follow the declared order, so an absent optional id needs a null and an
  // absent list needs `[]` to keep the later elements in their places.
  const std::string twenty = R"(["essai","Essai DCV","2025-03-01T08:00","2025-03-01T12:00",false,null,null,"",[],null,[],)"
                             R"("","","","",false,"",false,"u1","c")";
  // A row holds the input, the expected result and, where the parsed value answers differently, a
  // third text for it. The array lengths in the refusals are the position of the first required
  // element not found. With four elements, positions 4 to 17 fall back to their defaults and
  // `createdBy` at 18 is missing, hence "invalid length 18"; with three, `end` at 3 is missing,
  // hence 3. Nineteen elements stop at `createdAt`.
  const Road cases[] = {
      {REQUIRED, WRITTEN},
      {with(R"("baseId":null,"posteId":null,"cahierId":null,"assignees":[],"faIds":[])"), WRITTEN},
      {with(R"("baseId":"")"), written_with(R"(,"location")", R"(,"baseId":"")")},
      {with(R"("posteId":"p2","baseId":"b1")"), written_with(R"(,"location")", R"(,"baseId":"b1","posteId":"p2")")},
      {with(R"("faIds":["fa2","fa1","fa2"],"cahierId":"c9","assignees":[{"name":"Ana","account":"a1"},["a2","Bob"]])"),
       written_with(R"(,"notes")",
                    R"(,"assignees":[{"account":"a1","name":"Ana"},{"account":"a2","name":"Bob"}],"cahierId":"c9","faIds":["fa2","fa1","fa2"])")},
      {"{}", "error: missing field `kind`"},
      {R"({"kind":"essai","title":"T","start":"s","end":"e"})", "error: missing field `createdBy`"},
      {REQUIRED.substr(0, REQUIRED.find(R"(,"createdAt")")) + "}", "error: missing field `createdAt`"},
      {with(R"("location":null)"), "error: invalid type: null, expected a string"},
      {with(R"("assignees":null)"), "error: invalid type: null, expected a sequence"},
      {with(R"("faIds":null)"), "error: invalid type: null, expected a sequence"},
      {with(R"("allDay":"true")"), "error: invalid type: string \"true\", expected a boolean"},
      {with(R"("allDay":1)"), "error: invalid type: integer `1`, expected a boolean"},
      {with(R"("cancelled":null)"), "error: invalid type: null, expected a boolean"},
      {with(R"("faIds":[3])"), "error: invalid type: integer `3`, expected a string"},
      {with(R"("id":"x")"), "error: unknown field `id`, " + KEYS},
      {with(R"("Kind":"essai")"), "error: unknown field `Kind`, " + KEYS},
      {with(R"("allday":true)"), "error: unknown field `allday`, " + KEYS},
      {with(R"("zz":null)"), "error: unknown field `zz`, " + KEYS},
      {with(R"("kind":"reunion")"), "error: duplicate field `kind`",
       WRITTEN.substr(0, 9) + "reunion" + WRITTEN.substr(14)},
      {with(R"("assignees":[{"account":"a1"}])"), "error: missing field `name`"},
      {with(R"("assignees":[{"name":"Ana"}])"), "error: missing field `account`"},
      {with(R"("assignees":[["a1"]])"), "error: invalid length 1, expected struct Assignee with 2 elements"},
      {with(R"("assignees":[{"account":"a1","name":"Ana","role":"x"}])"), "error: unknown field `role`, expected `account` or `name`"},
      {with(R"("assignees":["a1"])"), "error: invalid type: string \"a1\", expected struct Assignee"},
      {with(R"("assignees":[{"account":5,"name":"Ana"}])"), "error: invalid type: integer `5`, expected a string"},
      // Array form: 20 to 22 elements.
      {twenty + "]", WRITTEN},
      {twenty + R"(,"u2","t2"])",
       WRITTEN.substr(0, WRITTEN.find(R"("updatedBy")")) + R"("updatedBy":"u2","updatedAt":"t2"})"},
      {R"(["essai","T","s"])", "error: invalid length 3, expected struct PlanningEvent with 22 elements"},
      {R"(["essai","T","s","e"])", "error: invalid length 18, expected struct PlanningEvent with 22 elements"},
      {twenty.substr(0, twenty.rfind(',')) + "]", "error: invalid length 19, expected struct PlanningEvent with 22 elements"},
      {R"("essai")", "error: invalid type: string \"essai\", expected struct PlanningEvent"},
      {"5", "error: invalid type: integer `5`, expected struct PlanningEvent"},
      {"true", "error: invalid type: boolean `true`, expected struct PlanningEvent"},
      {"null", "error: invalid type: null, expected struct PlanningEvent"},
  };
  EXPECT_ROADS(PlanningEvent, cases);
  // An empty title decodes: the check judges it.
  std::string empty_title = REQUIRED;
  // Nine is the byte length of "Essai DCV", so the quotes and the member itself stay: this is an
  // empty title, not a missing one.
  empty_title.replace(empty_title.find("Essai DCV"), 9, "");
  EXPECT_EQ(common::from_text<PlanningEvent>(empty_title).title, "");

  // One element more than the record holds. The text reader takes 22 and then finds something
  // other than the closing bracket, whereas the value reader knows the array's size and reports
  // 23.
  const std::string twenty_three = twenty + R"(,"u2","t2","x"])";
  EXPECT_EQ(roads::from_value<PlanningEvent>(twenty_three), "error: invalid length 23, expected fewer elements in array");
  EXPECT_EQ(roads::without_place(roads::from_text<PlanningEvent>(twenty_three)), "error: trailing characters");
  // After the 22nd element a comma directly before the bracket has its own message. This case is
  // tried on text alone, because such input is not valid JSON and cannot become a parsed value.
  EXPECT_EQ(roads::without_place(roads::from_text<PlanningEvent>(twenty + R"(,"u2","t2",])")), "error: trailing comma");
  // The first fault met is reported: in the text's order, or by name in a value.
  const std::string both = with(R"("zz":1,"title":5)");
  // In this text `zz` precedes the second `title`, so reading ends before the duplicate or its
  // wrong type is met.
  EXPECT_EQ(roads::without_place(roads::from_text<PlanningEvent>(both)), "error: unknown field `zz`, " + KEYS);
  // The parsed value has one `title`, holding the last value, 5, and it is visited before `zz`
  // because names are sorted. The type error therefore comes first.
  EXPECT_EQ(roads::from_value<PlanningEvent>(both), "error: invalid type: integer `5`, expected a string");
  const std::string wrong_then_unknown = R"({"title":5,"zz":1})";
  const std::string unknown_then_wrong = R"({"zz":1,"title":5})";
  // Both short objects lack required members, yet the answer is the fault met during reading. A
  // missing field is reported after the members present have been read without error.
  EXPECT_EQ(roads::without_place(roads::from_text<PlanningEvent>(wrong_then_unknown)),
            "error: invalid type: integer `5`, expected a string");
  EXPECT_EQ(roads::without_place(roads::from_text<PlanningEvent>(unknown_then_wrong)), "error: unknown field `zz`, " + KEYS);
  EXPECT_EQ(roads::from_value<PlanningEvent>(unknown_then_wrong), "error: invalid type: integer `5`, expected a string");
  // Column 22 is the closing quote of the second `kind`: the brace is column 1, the first name 2
  // to 7, its value 9 to 15, the comma 16 and the second name 17 to 22. The duplicate is thus
  // refused on its name, before its value is read.
  EXPECT_EQ(roads::from_text<PlanningEvent>(R"({"kind":"essai","kind":"essai"})"),
            "error: duplicate field `kind` at line 1 column 22");
}

TEST(PlanningEventRecord, TravelsAsThePayloadOfKindPlanningEventAndCopiesDeeply) {
  // The assignee is given in array form, so the payload comparisons below also pass through that
  // form inside a nested record.
  const std::string data = with(R"("assignees":[["a1","Ana"]],"faIds":["fa1"])");
  const auto kind_first = common::from_text<sync_protocol::Payload>(R"({"kind":"planning_event","data":)" + data + "}");
  // With `data` ahead of `kind`, the reader cannot yet know which record to build, so the order of
  // members must not change the result.
  const auto data_first = common::from_text<sync_protocol::Payload>(R"({"data":)" + data + R"(,"kind":"planning_event"})");
  const auto as_value = common::from_value<sync_protocol::Payload>(common::parse_json(R"({"data":)" + data + R"(,"kind":"planning_event"})"));
  EXPECT_EQ(kind_first, data_first);
  EXPECT_EQ(kind_first, as_value);
  // ASSERT rather than EXPECT: the pointer is dereferenced just below, so the test has to stop
  // here if the payload holds another type.
  ASSERT_NE(kind_first.get_if<PlanningEvent>(), nullptr);
  EXPECT_TRUE(kind_first.validate());
  PlanningEvent bad = *kind_first.get_if<PlanningEvent>();
  // "Essai" decodes as any string would, but the check compares kinds with case. This shows that
  // the payload's validate reaches the event's own check.
  bad.kind = "Essai";
  EXPECT_FALSE(sync_protocol::Payload(bad).validate());

  const PlanningEvent original = *kind_first.get_if<PlanningEvent>();
  PlanningEvent copy = original;
  EXPECT_EQ(copy, original);
  // One edit grows a list and the other changes an element in place. If the copy shared storage
  // with the original, one of the two expectations on the original would fail.
  copy.assignees.push_back({"a2", "Bob"});
  copy.fa_ids[0] = "fa9";
  EXPECT_EQ(original.assignees.size(), 1u);
  EXPECT_EQ(original.fa_ids[0], "fa1");
  // Equality is member by member; assignees in order.
  PlanningEvent two = original;
  two.assignees = {{"a1", "Ana"}, {"a2", "Bob"}};
  PlanningEvent swapped = two;
  std::swap(swapped.assignees[0], swapped.assignees[1]);
  EXPECT_NE(two, swapped);
  PlanningEvent present_empty = original;
  // An empty id and an absent one are different values, just as they are written differently, so
  // equality must not treat them alike.
  present_empty.base_id = "";
  EXPECT_NE(present_empty, original);
}

// The starting point of the check cases and the change cases: a timed event of four hours with one
// agent, created by "u1", that has no problem. It must stay valid, because a case changes one
// thing and expects the answer to come from that change. The accounts "a1" and "u1" are relied on
// by the duplicate-agent and creation cases.
PlanningEvent sound() {
  PlanningEvent e;
  e.kind = "intervention";
  e.title = "Remplacement relais";
  e.start = "2025-03-01T08:00";
  e.end = "2025-03-01T12:00";
  e.assignees = {{"a1", "Ana"}};
  e.created_by = "u1";
  e.created_at = "2025-02-20T10:00:00Z";
  return e;
}

// One edit applied to a fresh sound event, and the message expected afterwards. `what` appears in
// the failure output, since the loop has no other way to tell the cases apart.
struct IssueCase {
  const char* what;
  std::function<void(PlanningEvent&)> change;
  std::string_view issue;  // empty: none
};

// These twelve texts are compared byte for byte with what issue() answers, accents included, so a
// change of wording in the check must be made here too.
constexpr std::string_view KIND = "type d'événement inconnu";
constexpr std::string_view TITLE = "intitulé manquant ou trop long";
constexpr std::string_view SPAN = "début ou fin invalide";
constexpr std::string_view ORDER = "la fin doit suivre le début";
constexpr std::string_view LONG = "événement trop long (62 jours au plus)";
constexpr std::string_view LEAVE = "congé ou absence sans agent";
constexpr std::string_view AGENTS = "agents affectés invalides";
constexpr std::string_view TWICE = "agent affecté deux fois";
constexpr std::string_view PLACE = "lieu invalide";
constexpr std::string_view LINKS = "liens cahier VT / FA invalides (30 FA au plus)";
constexpr std::string_view TEXT = "texte trop long";
constexpr std::string_view REASON = "motif d'annulation sans annulation";

// Sets the flag and both dates together because the flag decides the accepted form: a bare date
// for an all-day event, a date with hours and minutes for a timed one. Changing the flag alone on
// sound() would leave times where dates are expected and give SPAN.
void all_day(PlanningEvent& e, std::string start, std::string end) {
  e.all_day = true;
  e.start = std::move(start);
  e.end = std::move(end);
}

TEST(PlanningEventCheck, ReportsTheFirstProblem) {
  // Both length cases share one limit of 62 days, 62 × 1440 = 89,280 minutes. An all-day end
  // counts its whole day: 1 March to 1 May is 31 + 30 + 1 = 62 days and passes, 2 May makes 63.
  // That is also why equal all-day dates are valid while equal times give ORDER. Text limits count
  // bytes before trimming: 290 letters and 11 spaces make 301 and are refused, and 150 two-byte
  // letters fill 300 exactly.
  const IssueCase cases[] = {
      {"the sound event", [](PlanningEvent&) {}, ""},
      {"kind with a capital", [](PlanningEvent& e) { e.kind = "Essai"; }, KIND},
      {"kind with an accent", [](PlanningEvent& e) { e.kind = "congé"; }, KIND},
      {"astreinte", [](PlanningEvent& e) { e.kind = "astreinte"; }, ""},
      {"an unknown kind before a bad title", [](PlanningEvent& e) { e.kind = "x", e.title = ""; }, KIND},
      {"title of 300 bytes", [](PlanningEvent& e) { e.title = std::string(300, 't'); }, ""},
      {"title of 301 bytes ending in spaces", [](PlanningEvent& e) { e.title = std::string(290, 't') + std::string(11, ' '); }, TITLE},
      {"title of three spaces", [](PlanningEvent& e) { e.title = "   "; }, TITLE},
      {"title with NUL", [](PlanningEvent& e) { e.title = std::string("a\0b", 3); }, TITLE},
      {"one all-day day", [](PlanningEvent& e) { all_day(e, "2025-03-01", "2025-03-01"); }, ""},
      {"62 all-day days", [](PlanningEvent& e) { all_day(e, "2025-03-01", "2025-05-01"); }, ""},
      {"63 all-day days", [](PlanningEvent& e) { all_day(e, "2025-03-01", "2025-05-02"); }, LONG},
      {"an all-day start carrying a time", [](PlanningEvent& e) { all_day(e, "2025-03-01T08:00", "2025-03-01"); }, SPAN},
      {"a timed end that is a bare date", [](PlanningEvent& e) { e.end = "2025-03-01"; }, SPAN},
      {"a start with seconds", [](PlanningEvent& e) { e.start = "2025-03-01T08:00:00"; }, SPAN},
      {"a start with an offset", [](PlanningEvent& e) { e.start = "2025-03-01T08:00Z"; }, SPAN},
      {"30 February", [](PlanningEvent& e) { e.start = "2025-02-30T08:00"; }, SPAN},
      {"hour 24", [](PlanningEvent& e) { e.end = "2025-03-01T24:00"; }, SPAN},
      {"month 13", [](PlanningEvent& e) { all_day(e, "2025-13-01", "2025-13-02"); }, SPAN},
      {"an end equal to the start", [](PlanningEvent& e) { e.end = e.start; }, ORDER},
      {"an end before the start", [](PlanningEvent& e) { e.end = "2025-03-01T07:59"; }, ORDER},
      {"an all-day end the day before", [](PlanningEvent& e) { all_day(e, "2025-03-02", "2025-03-01"); }, ORDER},
      {"exactly 89,280 timed minutes", [](PlanningEvent& e) { e.end = "2025-05-02T08:00"; }, ""},
      {"one minute more", [](PlanningEvent& e) { e.end = "2025-05-02T08:01"; }, LONG},
      {"across a leap day", [](PlanningEvent& e) { all_day(e, "2024-02-28", "2024-03-01"); }, ""},
      {"a leave without agent", [](PlanningEvent& e) { e.kind = "conge", e.assignees.clear(); }, LEAVE},
      {"an absence without agent", [](PlanningEvent& e) { e.kind = "absence", e.assignees.clear(); }, LEAVE},
      {"a test without agent", [](PlanningEvent& e) { e.kind = "essai", e.assignees.clear(); }, ""},
      {"60 agents",
       [](PlanningEvent& e) {
         // Without this, the "a1" of sound() would stay: the list would hold 61 agents and the
         // loop's own "a1" would be a repeat.
         e.assignees.clear();
         for (int i = 0; i < 60; ++i) e.assignees.push_back({"a" + std::to_string(i), "Agent"});
       },
       ""},
      {"61 agents",
       [](PlanningEvent& e) {
         e.assignees.clear();
         // The accounts a0 to a60 are distinct, so the count is the one fault and the answer is
         // AGENTS, not TWICE.
         for (int i = 0; i < 61; ++i) e.assignees.push_back({"a" + std::to_string(i), "Agent"});
       },
       AGENTS},
      {"an empty account", [](PlanningEvent& e) { e.assignees[0].account = ""; }, AGENTS},
      {"an account of 65 bytes", [](PlanningEvent& e) { e.assignees[0].account = std::string(65, 'a'); }, AGENTS},
      {"an account of spaces passes", [](PlanningEvent& e) { e.assignees[0].account = "  "; }, ""},
      {"a blank name", [](PlanningEvent& e) { e.assignees[0].name = "\t"; }, AGENTS},
      {"a name of 301 bytes", [](PlanningEvent& e) { e.assignees[0].name = std::string(301, 'n'); }, AGENTS},
      {"the same account twice", [](PlanningEvent& e) { e.assignees.push_back({"a1", "Autre nom"}); }, TWICE},
      {"the same account apart", [](PlanningEvent& e) { e.assignees = {{"b", "B"}, {"a", "A"}, {"b", "C"}}; }, TWICE},
      {"accounts differing in case", [](PlanningEvent& e) { e.assignees.push_back({"A1", "Ana"}); }, ""},
      {"an empty poste", [](PlanningEvent& e) { e.poste_id = ""; }, PLACE},
      {"a base of 65 bytes", [](PlanningEvent& e) { e.base_id = std::string(65, 'b'); }, PLACE},
      {"a base of 64 bytes", [](PlanningEvent& e) { e.base_id = std::string(64, 'b'); }, ""},
      {"an empty notebook link", [](PlanningEvent& e) { e.cahier_id = ""; }, LINKS},
      {"30 FA", [](PlanningEvent& e) { e.fa_ids.assign(30, "fa"); }, ""},
      {"31 FA", [](PlanningEvent& e) { e.fa_ids.assign(31, "fa"); }, LINKS},
      {"an FA of 65 bytes", [](PlanningEvent& e) { e.fa_ids = {std::string(65, 'f')}; }, LINKS},
      {"notes of 8000 bytes", [](PlanningEvent& e) { e.notes = std::string(8000, 'n'); }, ""},
      {"notes of 8001 bytes", [](PlanningEvent& e) { e.notes = std::string(8001, 'n'); }, TEXT},
      {"a location with NUL", [](PlanningEvent& e) { e.location = std::string("a\0", 2); }, TEXT},
      {"a location of 150 two-byte letters", [](PlanningEvent& e) { e.location = repeat("é", 150); }, ""},
      {"a location of 151 two-byte letters", [](PlanningEvent& e) { e.location = repeat("é", 151); }, TEXT},
      {"equipment of 8001 bytes", [](PlanningEvent& e) { e.equipment = std::string(8001, 'e'); }, TEXT},
      {"an authorisation of 301 bytes", [](PlanningEvent& e) { e.authorization = std::string(301, 'a'); }, TEXT},
      {"a contact of 301 bytes", [](PlanningEvent& e) { e.contact = std::string(301, 'c'); }, TEXT},
      {"a creator of 101 bytes", [](PlanningEvent& e) { e.created_by = std::string(101, 'u'); }, TEXT},
      {"a creation time of 65 bytes", [](PlanningEvent& e) { e.created_at = std::string(65, 't'); }, TEXT},
      {"an updater of 101 bytes", [](PlanningEvent& e) { e.updated_by = std::string(101, 'u'); }, TEXT},
      {"an update time of 65 bytes", [](PlanningEvent& e) { e.updated_at = std::string(65, 't'); }, TEXT},
      {"a cancel reason of 8001 bytes", [](PlanningEvent& e) { e.cancelled = true, e.cancel_reason = std::string(8001, 'r'); },
       TEXT},
      {"a cancel reason without cancellation", [](PlanningEvent& e) { e.cancel_reason = "Pluie"; }, REASON},
      {"a cancellation without reason", [](PlanningEvent& e) { e.cancelled = true; }, ""},
      {"a deleted event is still checked", [](PlanningEvent& e) { e.deleted = true, e.title = ""; }, TITLE},
  };
  for (const IssueCase& c : cases) {
    // A new event for each case, so that no edit carries over to the next one.
    PlanningEvent e = sound();
    c.change(e);
    const auto issue = e.issue();
    // No problem comes back as an empty optional, which value_or turns into the empty text that
    // the table uses for "none".
    EXPECT_EQ(issue.value_or(""), c.issue) << c.what;
  }
}

// The second argument says whether the all-day form is expected, the third whether the value is an
// end. The count starts at 1970-01-01T00:00, and times before it are negative. No time zone enters
// the calculation.
TEST(PlanningEventCheck, CountsMinutesOfWallClockTimes) {
  EXPECT_EQ(minutes("1970-01-01", true, false), 0);
  // An all-day end is moved to the midnight that closes its day, 24 × 60 = 1440 minutes later, so
  // a one-day event has a positive length.
  EXPECT_EQ(minutes("1970-01-01", true, true), 1440);
  EXPECT_EQ(minutes("1970-01-01T00:01", false, false), 1);
  EXPECT_EQ(minutes("1969-12-31T23:00", false, true), -60);  // an end is not moved when timed
  // 2025-03-01 is day 20,148 after 1970-01-01, and 20,148 × 1440 = 29,013,120; 08:00 adds 8 × 60 =
  // 480.
  EXPECT_EQ(minutes("2025-03-01T08:00", false, false), 29013120 + 480);
  EXPECT_EQ(minutes("2025-03-01", true, false), 29013120);
  // A date without time is refused in the timed form, and below a date with time in the all-day
  // form: the flag must match the text, nothing is completed or cut.
  EXPECT_EQ(minutes("2025-03-01", false, false), std::nullopt);
  EXPECT_EQ(minutes("2025-03-01T08:00", true, false), std::nullopt);
  EXPECT_EQ(minutes("2025-02-29", true, false), std::nullopt);
  EXPECT_EQ(minutes("", true, false), std::nullopt);
  EXPECT_TRUE(PlanningEvent::is_leave("conge"));
  EXPECT_TRUE(PlanningEvent::is_leave("absence"));
  EXPECT_FALSE(PlanningEvent::is_leave("Conge"));
  EXPECT_FALSE(PlanningEvent::is_leave("formation"));
  // An id has 1 to 64 bytes and no NUL. Blanks are not looked at, which is why an account of two
  // spaces passes the check above.
  EXPECT_TRUE(id_ok(std::string(64, 'x')));
  EXPECT_FALSE(id_ok(std::string(65, 'x')));
  EXPECT_FALSE(id_ok(""));
  EXPECT_FALSE(id_ok(std::string("a\0", 2)));
  // The limit is inclusive and blank text is acceptable here; that a title or an agent's name must
  // not be blank is a separate condition.
  EXPECT_TRUE(text("", 0));
  EXPECT_TRUE(text("   ", 3));
  EXPECT_FALSE(text("abcd", 3));
}

// One proposal put to the change rule. `previous` yields the stored event, or nothing for a
// creation; `change` edits a copy of it, or of sound() when there is none. An empty `refusal`
// means that the change is allowed.
struct ChangeCase {
  const char* what;
  std::function<std::optional<PlanningEvent>()> previous;
  std::function<void(PlanningEvent&)> change;
  std::string_view actor;
  bool manager;
  std::optional<std::string_view> refusal;
};

// Several cases break two rules at once and so fix the order of the answers. An ill-formed event
// from someone who is not the manager gives "planning_invalid", so form comes before rights. A
// deleted event with another creator gives "planning_identity_immutable", so identity comes before
// deletion. A creation must name the actor as creator, with case; on an update, `updated_by` need
// not match the actor, as the plain deletion shows.
TEST(PlanningEventChangeRule, AnswersEachOfItsFiveCodes) {
  const auto none = [] { return std::optional<PlanningEvent>{}; };
  const auto stored = [] { return std::optional<PlanningEvent>(sound()); };
  const auto deleted = [] {
    PlanningEvent e = sound();
    e.deleted = true;
    return std::optional<PlanningEvent>(e);
  };
  // Proposes the stored event as it is. For a deleted event this identical resend is allowed,
  // while a new update stamp alone is refused.
  const auto keep = [](PlanningEvent&) {};
  const ChangeCase cases[] = {
      {"the manager creates", none, keep, "u1", true, std::nullopt},
      {"an ill-formed creation by anyone", none, [](PlanningEvent& e) { e.kind = "x"; }, "u2", false, "planning_invalid"},
      {"an agent creates", none, keep, "u1", false, "planning_manager_required"},
      {"a creation naming another creator", none, keep, "u2", true, "planning_invalid_creation"},
      {"a creator differing in case", none, keep, "U1", true, "planning_invalid_creation"},
      {"the manager changes the title", stored, [](PlanningEvent& e) { e.title = "Nouveau", e.updated_by = "u2"; }, "u2", true,
       std::nullopt},
      {"an agent changes the title", stored, [](PlanningEvent& e) { e.title = "Nouveau"; }, "u1", false,
       "planning_manager_required"},
      {"the creation time changed", stored, [](PlanningEvent& e) { e.created_at = "2025-02-21T10:00:00Z"; }, "u1", true,
       "planning_identity_immutable"},
      {"the creator changed", stored, [](PlanningEvent& e) { e.created_by = "u2"; }, "u2", true, "planning_identity_immutable"},
      {"the manager deletes", stored, [](PlanningEvent& e) { e.deleted = true; }, "u2", true, std::nullopt},
      {"a deleted event sent again unchanged", deleted, keep, "u2", true, std::nullopt},
      {"a deleted event brought back", deleted, [](PlanningEvent& e) { e.deleted = false; }, "u2", true, "planning_deleted"},
      {"a deleted event with a new update stamp", deleted, [](PlanningEvent& e) { e.updated_at = "2025-03-02T10:00:00Z"; }, "u2",
       true, "planning_deleted"},
      {"a deleted event's creator changed", deleted, [](PlanningEvent& e) { e.created_by = "u3"; }, "u2", true,
       "planning_identity_immutable"},
  };
  for (const ChangeCase& c : cases) {
    const std::optional<PlanningEvent> previous = c.previous();
    // The proposal is a separate copy, so editing it leaves the stored side as it was for the
    // comparison.
    PlanningEvent proposed = previous ? *previous : sound();
    c.change(proposed);
    // A null pointer tells the rule that nothing is stored yet and selects the creation rules.
    // Otherwise it points into the local `previous`, which outlives the call.
    EXPECT_EQ(proposed.change_allowed(previous ? &*previous : nullptr, c.actor, c.manager), c.refusal) << c.what;
  }
}

}  // namespace planning_test
