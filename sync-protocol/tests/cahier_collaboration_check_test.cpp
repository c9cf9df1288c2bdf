// The check of an act: a sound act of each variant, then each rule broken
// (or stretched to its limit) once, and the payload check of the kind
// "cahier_vt_act" that runs it.
#include "sync_protocol/cahier_collaboration.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace cahier_collaboration_check_test {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

// This one spelling, lower case with hyphens, serves as the event's actor, the pointing's signer
// and the lot's assignee. The signer cases depend on it: the same UUID in capitals is accepted as
// an actor but refused as signed_by when the actor is in lower case.
const std::string actor = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Fifteen bytes are fixed and only the last varies, so uuid(1) to uuid(8) are distinct and the
// result is not nil even for 0. Ids built here differ from those of many() in their first byte,
// 0x0f against 0x40.
common::Uuid uuid(std::uint8_t last) {
  common::Uuid::Bytes bytes{0x0f, 0x8f, 0xad, 0x5b, 0xd9, 0xcb, 0x46, 0x9f, 0xa1, 0x65, 0x70, 0x86, 0x77, 0x28, 0x95, 0};
  bytes[15] = last;
  return common::Uuid(bytes);
}

// `count` distinct UUIDs, none nil.
std::vector<common::Uuid> many(std::size_t count) {
  std::vector<common::Uuid> out;
  for (std::size_t i = 1; i <= count; ++i) {
    common::Uuid::Bytes bytes{};
    // A non-zero first byte keeps an id from being nil whatever the counter holds, so a refused
    // list of these ids can be put down to its length or to a repeat.
    bytes[0] = 0x40;
    // The counter is split over two bytes, high byte first: 10001 is 0x2711, which gives 0x27 here
    // and 0x11 in the last byte. One byte would repeat after 256 ids and break the limit cases
    // around 10000. Two bytes keep the ids distinct up to a count of 65536.
    bytes[14] = static_cast<std::uint8_t>(i >> 8);
    bytes[15] = static_cast<std::uint8_t>(i);
    out.emplace_back(bytes);
  }
  return out;
}

// Carries only the fields a valid notebook is given here, with no fiches or reserves. The
// activation of sound() takes it as its snapshot, and clearing the title alone is enough to make
// it invalid.
cv::CahierVt sound_notebook() {
  cv::CahierVt notebook;
  notebook.state = "preparation";
  notebook.creator = actor;
  notebook.creator_name = "Jean DUPONT";
  notebook.created_at = "2024-03-01T08:00:00.000Z";
  notebook.updated_at = "2024-03-01T08:00:00.000Z";
  notebook.header.title = "Poste de Lyon";
  notebook.header.number = "12";
  return notebook;
}

// The three texts are fiche, installation and operation. The installation is empty, which the
// target check accepts, while an empty operation is refused.
cc::Target point() { return {"F1", "", "op1"}; }

// The base for the statement cases: a "C" pointing with name, date and visa filled, signed by the
// same account as the event's actor, and no reserve. A case that changes one field therefore
// breaks one rule at a time; "C" is also the value that needs these fields, which "NA" may leave
// empty.
cc::Statement statement() {
  cc::Statement s;
  s.target = point();
  // A definition must be 64 hexadecimal digits, in either case. A repeated "a" meets the form
  // without being the digest of an operation, since the check of an act has no notebook to compare
  // it with.
  s.definition = std::string(64, 'a');
  s.pointing = cv::Record{"C", "DUPONT", "2024-03-05", "JDU", "", actor, "Jean DUPONT", "2024-03-05T10:12:00Z"};
  return s;
}

// Wraps any content in the same sound prelude. The act's own id is uuid(1) and the notebook's is
// uuid(2), so the contents refer to other acts from uuid(3) upwards and do not name the act
// itself.
cc::Event act(cc::Action::Content content) {
  return {uuid(1), uuid(2), actor, "Jean DUPONT", "2024-03-05T10:12:00.250Z", cc::Action{std::move(content)}};
}

// The index must follow the order of cc::action_types, which the first test verifies by comparing
// type() with the name at the same index. The default branch also answers an index beyond 7, so a
// ninth type without its own branch here would come back as a TakeOver and fail that comparison.
cc::Event sound(std::size_t variant) {
  switch (variant) {
    // The reason at the end is empty and still passes: a reserve change may go without one,
    // whereas withdrawals, decisions and take-overs are refused when their reason is blank.
    case 0: return act(cc::ReserveChange{{"r1", 3, "Câble coupé", "", std::nullopt, std::nullopt, {}}, {}, false, ""});
    case 1: return act(cc::Start{cc::Boxed<cv::CahierVt>(sound_notebook())});
    case 2: return act(statement());
    case 3: return act(cc::Withdraw{uuid(3), "Erreur de pointage"});
    // The single candidate uuid(3) is what the retained cases rely on: retaining uuid(3) passes,
    // retaining uuid(4) fails. Leaving out both the retained statement and the definition is sound
    // too.
    case 4: return act(cc::Decide{point(), {uuid(3)}, std::nullopt, std::nullopt, {}, "Arbitrage"});
    // An absent installation gives the whole fiche and passes, while an installation present but
    // empty is refused. The assignee's name differs from the actor's although the UUID is the
    // same, so the check does not tie the two names together.
    case 5: return act(cc::Assign{{"F1", std::nullopt, actor, "Paul MARTIN"}, {}});
    case 6: return act(cc::Transmit{uuid(3), {}});
    default: return act(cc::TakeOver{uuid(3), {uuid(4)}, "Agent absent"});
  }
}

// Returns a reference into the event, so assigning through it alters the act under test. std::get
// throws std::bad_variant_access when C is not the variant held, which stops a row whose index and
// change disagree instead of letting it pass unnoticed.
template <class C>
C& content(cc::Event& event) {
  return std::get<C>(event.action.content);
}

// One row: the index given to sound(), the single change made to that act, and the verdict
// expected afterwards. The changes may capture a test's local helpers by reference because
// expect_cases calls them before the test returns.
struct Case {
  const char* what;
  std::size_t variant;
  std::function<void(cc::Event&)> change;
  bool valid;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // A new act is built for every row, so a change cannot leak into the next one and the rows can
    // be reordered freely.
    cc::Event event = sound(c.variant);
    c.change(event);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the row's text
    // tells which rule gave the wrong verdict.
    EXPECT_EQ(event.valid(), c.valid) << c.what;
  }
}

TEST(ActCheck, ASoundActOfEachVariantPasses) {
  for (std::size_t variant = 0; variant < cc::action_types.size(); ++variant) {
    const cc::Event event = sound(variant);
    EXPECT_EQ(event.action.type(), cc::action_types[variant]);
    EXPECT_TRUE(event.valid()) << cc::action_types[variant];
  }
}

// Lengths are counted in bytes, not characters: 150 times "é" is 300 bytes and passes, 151 times
// is 302 bytes and fails although it has far fewer than 300 characters. Blank includes Unicode
// spaces such as the no-break space. The NUL case gives the length 6 explicitly, since a plain
// literal would be cut at the NUL and become a valid "Jean".
TEST(ActCheck, ThePreludeOfEveryAct) {
  // The index of Withdraw in sound(). Its content is small and stays sound in these rows, so the
  // verdict depends on the prelude alone.
  constexpr std::size_t withdraw = 3;
  expect_cases({
      {"nil id", withdraw, [](cc::Event& e) { e.id = common::Uuid(); }, false},
      {"nil notebook", withdraw, [](cc::Event& e) { e.cahier_id = common::Uuid(); }, false},
      {"actor in capitals", withdraw, [](cc::Event& e) { e.actor = "7C9E6679-7425-40DE-944B-E07FC1F90AE7"; }, true},
      {"actor in braces", withdraw, [](cc::Event& e) { e.actor = "{" + actor + "}"; }, true},
      {"actor behind the URN prefix", withdraw, [](cc::Event& e) { e.actor = "urn:uuid:" + actor; }, true},
      {"actor no UUID", withdraw, [](cc::Event& e) { e.actor = "u-4f1c"; }, false},
      {"at a date alone", withdraw, [](cc::Event& e) { e.at = "2024-03-05"; }, false},
      {"at with an offset", withdraw, [](cc::Event& e) { e.at = "2024-03-05T10:12:00+01:00"; }, true},
      {"at in Z", withdraw, [](cc::Event& e) { e.at = "2024-03-05T10:12:00Z"; }, true},
      {"at without offset", withdraw, [](cc::Event& e) { e.at = "2024-03-05T10:12:00"; }, false},
      {"name of three spaces", withdraw, [](cc::Event& e) { e.actor_name = "   "; }, false},
      {"name of no-break spaces", withdraw, [](cc::Event& e) { e.actor_name = "\u00a0\u3000"; }, false},
      {"name of 300 bytes", withdraw, [](cc::Event& e) { e.actor_name = std::string(300, 'a'); }, true},
      {"name of 301 bytes", withdraw, [](cc::Event& e) { e.actor_name = std::string(301, 'a'); }, false},
      {"name of 150 two-byte characters", withdraw, [](cc::Event& e) { e.actor_name = roads::repeat("é", 150); }, true},
      {"name of 151 two-byte characters", withdraw, [](cc::Event& e) { e.actor_name = roads::repeat("é", 151); }, false},
      {"name holding NUL", withdraw, [](cc::Event& e) { e.actor_name = std::string("Jean\0D", 6); }, false},
      {"empty name", withdraw, [](cc::Event& e) { e.actor_name.clear(); }, false},
  });
}

TEST(ActCheck, Statements) {
  constexpr std::size_t s = 2;
  // The explicit reference return type matters: with a deduced type the lambda would return a
  // copy, the changes would be lost and the rows expecting false would fail.
  const auto pointing = [](cc::Event& e) -> cv::Record& { return content<cc::Statement>(e).pointing; };
  const auto statement_of = [](cc::Event& e) -> cc::Statement& { return content<cc::Statement>(e); };
  // The value decides what else is needed. "R" requires a reserve that is not blank, "C" and "NC"
  // refuse one, and "NA" may leave name, visa and date empty. A lifted reserve is refused in a
  // statement that is sent, though statements implied by an activation can carry one. For the
  // signature, the prefix is 22 bytes long, so 40000 - 22 characters after it reach exactly 40000
  // bytes.
  expect_cases({
      {"value in lower case", s, [&](cc::Event& e) { pointing(e).value = "c"; }, false},
      {"value R12", s, [&](cc::Event& e) { pointing(e).value = "R12"; }, false},
      {"R without reserve", s, [&](cc::Event& e) { pointing(e).value = "R"; }, false},
      {"R with a reserve", s, [&](cc::Event& e) { pointing(e).value = "R"; statement_of(e).reserve_id = "r1"; }, true},
      {"R with a blank reserve", s, [&](cc::Event& e) { pointing(e).value = "R"; statement_of(e).reserve_id = " "; }, false},
      {"R with a reserve of 65 bytes", s,
       [&](cc::Event& e) { pointing(e).value = "R"; statement_of(e).reserve_id = std::string(65, 'r'); }, false},
      {"C with a reserve", s, [&](cc::Event& e) { statement_of(e).reserve_id = "r1"; }, false},
      {"NC with a reserve", s, [&](cc::Event& e) { pointing(e).value = "NC"; statement_of(e).reserve_id = "r1"; }, false},
      {"NA with empty name, visa and date", s,
       [&](cc::Event& e) {
         // The whole record is replaced so that value, name, date and visa change together.
         // Signer, signer's name and signing time stay filled, so the row excuses only the other
         // three fields.
         pointing(e) = cv::Record{"NA", "", "", "", "", actor, "Jean DUPONT", "2024-03-05T10:12:00Z"};
       },
       true},
      {"NC with an empty date", s, [&](cc::Event& e) { pointing(e).value = "NC"; pointing(e).date.clear(); }, false},
      {"C with a date that does not exist", s, [&](cc::Event& e) { pointing(e).date = "2024-02-30"; }, false},
      {"C with a blank visa", s, [&](cc::Event& e) { pointing(e).visa = " "; }, false},
      {"C with a visa of 101 bytes", s, [&](cc::Event& e) { pointing(e).visa = std::string(101, 'v'); }, false},
      {"signed by another account", s,
       [&](cc::Event& e) { pointing(e).signed_by = "0f8fad5b-d9cb-469f-a165-70867728950e"; }, false},
      {"signed by the actor in capitals", s,
       [&](cc::Event& e) { pointing(e).signed_by = "7C9E6679-7425-40DE-944B-E07FC1F90AE7"; }, false},
      {"signer name blank", s, [&](cc::Event& e) { pointing(e).signed_name = "  "; }, false},
      {"signed at a date alone", s, [&](cc::Event& e) { pointing(e).signed_at = "2024-03-05"; }, false},
      {"measure of 4000 bytes", s, [&](cc::Event& e) { pointing(e).measure = std::string(4000, '1'); }, true},
      {"measure of 4001 bytes", s, [&](cc::Event& e) { pointing(e).measure = std::string(4001, '1'); }, false},
      {"a lifted reserve", s, [&](cc::Event& e) { pointing(e).lifted_reserve = 3; }, false},
      {"definition in capitals", s, [&](cc::Event& e) { statement_of(e).definition = std::string(64, 'F'); }, true},
      {"definition of 63 digits", s, [&](cc::Event& e) { statement_of(e).definition = std::string(63, 'a'); }, false},
      {"definition of 65 digits", s, [&](cc::Event& e) { statement_of(e).definition = std::string(65, 'a'); }, false},
      {"definition holding g", s, [&](cc::Event& e) { statement_of(e).definition = std::string(63, 'a') + "g"; }, false},
      {"signature the bare prefix", s, [&](cc::Event& e) { statement_of(e).signature = "data:image/png;base64,"; }, true},
      {"signature of 40000 bytes", s,
       [&](cc::Event& e) { statement_of(e).signature = "data:image/png;base64," + std::string(40000 - 22, 'A'); }, true},
      {"signature of 40001 bytes", s,
       [&](cc::Event& e) { statement_of(e).signature = "data:image/png;base64," + std::string(40001 - 22, 'A'); }, false},
      {"signature a JPEG data URL", s, [&](cc::Event& e) { statement_of(e).signature = "data:image/jpeg;base64,AAAA"; }, false},
      {"signature empty", s, [&](cc::Event& e) { statement_of(e).signature = ""; }, false},
      {"supersedes two ids", s, [&](cc::Event& e) { statement_of(e).supersedes = {uuid(5), uuid(6)}; }, true},
      {"supersedes an id twice", s, [&](cc::Event& e) { statement_of(e).supersedes = {uuid(5), uuid(6), uuid(5)}; }, false},
      {"supersedes the nil UUID", s, [&](cc::Event& e) { statement_of(e).supersedes = {common::Uuid()}; }, false},
      {"supersedes 10000 ids", s, [&](cc::Event& e) { statement_of(e).supersedes = many(10000); }, true},
      {"supersedes 10001 ids", s, [&](cc::Event& e) { statement_of(e).supersedes = many(10001); }, false},
      {"target on a blank fiche", s, [&](cc::Event& e) { statement_of(e).target.fiche = " "; }, false},
      {"target on a blank installation", s, [&](cc::Event& e) { statement_of(e).target.installation = " "; }, true},
      {"target on an installation of 65 bytes", s,
       [&](cc::Event& e) { statement_of(e).target.installation = std::string(65, 'i'); }, false},
      {"target on an operation of 65 bytes", s,
       [&](cc::Event& e) { statement_of(e).target.operation = std::string(65, 'o'); }, false},
      {"inherited column signature", s, [&](cc::Event& e) { statement_of(e).inherited_column_signature = true; }, true},
  });
}

TEST(ActCheck, DecisionsAssignmentsTransmissionsAndTakeOvers) {
  const auto decide = [](cc::Event& e) -> cc::Decide& { return content<cc::Decide>(e); };
  const auto lot = [](cc::Event& e) -> cc::Lot& { return content<cc::Assign>(e).lot; };
  // Lists of ids share the same rules, no nil id, no repeat and at most 10000 entries, but differ
  // on being empty: a decision needs at least one candidate, while a take-over or a transmission
  // may list no statement. A retained id must be one of the candidates. Reasons stop at 2000
  // bytes, hence the pair 2000 and 2001.
  expect_cases({
      {"decide retaining a candidate", 4, [&](cc::Event& e) { decide(e).retained = uuid(3); }, true},
      {"decide retaining no candidate", 4, [&](cc::Event& e) { decide(e).retained = uuid(4); }, false},
      {"decide without candidates", 4, [&](cc::Event& e) { decide(e).candidates.clear(); }, false},
      {"decide with a candidate twice", 4, [&](cc::Event& e) { decide(e).candidates = {uuid(3), uuid(3)}; }, false},
      {"decide with a definition", 4, [&](cc::Event& e) { decide(e).definition = std::string(64, '0'); }, true},
      {"decide with a short definition", 4, [&](cc::Event& e) { decide(e).definition = "0"; }, false},
      {"decide replacing the nil UUID", 4, [&](cc::Event& e) { decide(e).replaces = {common::Uuid()}; }, false},
      {"decide with a blank reason", 4, [&](cc::Event& e) { decide(e).reason = "\t\n"; }, false},
      {"decide with a reason of 2001 bytes", 4, [&](cc::Event& e) { decide(e).reason = std::string(2001, 'r'); }, false},
      {"decide on a blank operation", 4, [&](cc::Event& e) { decide(e).target.operation = ""; }, false},
      {"assign a column", 5, [&](cc::Event& e) { lot(e).installation = "i1"; }, true},
      {"assign an empty column", 5, [&](cc::Event& e) { lot(e).installation = ""; }, false},
      {"assign to no UUID", 5, [&](cc::Event& e) { lot(e).assignee = "paul"; }, false},
      {"assign to a blank name", 5, [&](cc::Event& e) { lot(e).assignee_name = " "; }, false},
      {"assign a fiche of 65 bytes", 5, [&](cc::Event& e) { lot(e).fiche = std::string(65, 'f'); }, false},
      {"assign replacing an id twice", 5, [&](cc::Event& e) { content<cc::Assign>(e).replaces = {uuid(7), uuid(7)}; }, false},
      {"transmit with statements", 6, [&](cc::Event& e) { content<cc::Transmit>(e).statements = {uuid(4), uuid(5)}; }, true},
      {"transmit an id twice", 6, [&](cc::Event& e) { content<cc::Transmit>(e).statements = {uuid(4), uuid(4)}; }, false},
      {"transmit 10001 ids", 6, [&](cc::Event& e) { content<cc::Transmit>(e).statements = many(10001); }, false},
      {"transmit of the nil assignment", 6, [&](cc::Event& e) { content<cc::Transmit>(e).assignment = common::Uuid(); }, false},
      {"take over with no statements", 7, [&](cc::Event& e) { content<cc::TakeOver>(e).statements.clear(); }, true},
      {"take over without reason", 7, [&](cc::Event& e) { content<cc::TakeOver>(e).reason.clear(); }, false},
      {"take over of the nil assignment", 7, [&](cc::Event& e) { content<cc::TakeOver>(e).assignment = common::Uuid(); }, false},
      {"withdraw of the nil statement", 3, [&](cc::Event& e) { content<cc::Withdraw>(e).statement = common::Uuid(); }, false},
      {"withdraw with a reason of 2000 bytes", 3,
       [&](cc::Event& e) { content<cc::Withdraw>(e).reason = std::string(2000, 'r'); }, true},
      {"withdraw with a blank reason", 3, [&](cc::Event& e) { content<cc::Withdraw>(e).reason = " "; }, false},
  });
}

TEST(ActCheck, ReserveChangesAndActivations) {
  const auto reserve = [](cc::Event& e) -> cv::Reserve& { return content<cc::ReserveChange>(e).reserve; };
  // The last field is the signing time, which a lift cannot do without. Its date may be emptied,
  // but a date that is given must exist: 2023-02-29 fails because 2023 is not a leap year.
  const cv::Lift signed_lift{"2024-03-06", "MARTIN", "Chef", "PMA", "", "", "", "2024-03-06T09:00:00Z"};
  const auto photos = [](std::size_t count) {
    std::vector<cv::PhotoRef> out;
    // Ids run from "p0", so photos(6) gives p0 to p5. They are distinct and not blank, which
    // leaves the number of photos as the reason why seven are refused.
    for (std::size_t i = 0; i < count; ++i) out.push_back({"p" + std::to_string(i), "photo.jpg"});
    return out;
  };
  expect_cases({
      {"6 photos", 0, [&](cc::Event& e) { reserve(e).photos = photos(6); }, true},
      {"7 photos", 0, [&](cc::Event& e) { reserve(e).photos = photos(7); }, false},
      {"a photo of a blank id", 0, [&](cc::Event& e) { reserve(e).photos = {{" ", "a.jpg"}}; }, false},
      {"a photo named in 201 bytes", 0, [&](cc::Event& e) { reserve(e).photos = {{"p", std::string(201, 'n')}}; }, false},
      {"a signed lift", 0, [&](cc::Event& e) { reserve(e).lift = signed_lift; }, true},
      {"a lift without signing time", 0,
       [&](cc::Event& e) { reserve(e).lift = signed_lift; reserve(e).lift->signed_at.clear(); }, false},
      {"a lift without date", 0, [&](cc::Event& e) { reserve(e).lift = signed_lift; reserve(e).lift->date.clear(); }, true},
      {"a lift on a day that does not exist", 0,
       [&](cc::Event& e) { reserve(e).lift = signed_lift; reserve(e).lift->date = "2023-02-29"; }, false},
      {"a lift with a visa of 41 bytes", 0,
       [&](cc::Event& e) { reserve(e).lift = signed_lift; reserve(e).lift->visa = std::string(41, 'v'); }, false},
      {"a lift signed by anyone", 0,
       [&](cc::Event& e) { reserve(e).lift = signed_lift; reserve(e).lift->signed_by = "x"; }, true},
      {"a reason of 2000 bytes", 0, [&](cc::Event& e) { content<cc::ReserveChange>(e).reason = std::string(2000, 'r'); }, true},
      {"a reason of 2001 bytes", 0, [&](cc::Event& e) { content<cc::ReserveChange>(e).reason = std::string(2001, 'r'); }, false},
      {"a blank identification", 0, [&](cc::Event& e) { reserve(e).identification = "  "; }, false},
      {"observations of 4001 bytes", 0, [&](cc::Event& e) { reserve(e).observations = std::string(4001, 'o'); }, false},
      {"a blank reserve id", 0, [&](cc::Event& e) { reserve(e).id = ""; }, false},
      {"parents repeated", 0, [&](cc::Event& e) { content<cc::ReserveChange>(e).parents = {uuid(8), uuid(8)}; }, false},
      {"deleted, any number, blocking", 0,
       [&](cc::Event& e) {
         // Deletion, number 0 and the blocking mark are set on one act, and the combination
         // passes: the check of the act alone does not refuse a reserve for any of these values.
         content<cc::ReserveChange>(e).deleted = true;
         reserve(e).number = 0;
         reserve(e).blocking = true;
       },
       true},
      {"an activation of an unsound notebook", 1,
       [&](cc::Event& e) { content<cc::Start>(e).snapshot->header.title.clear(); }, false},
  });
  // Checks the notebook by itself, with the same title cleared as in the last row above. It shows
  // that the activation was refused because of its snapshot and not because of something else in
  // the act.
  EXPECT_TRUE(sound_notebook().valid());
  cv::CahierVt unsound = sound_notebook();
  unsound.header.title.clear();
  EXPECT_FALSE(unsound.valid());
}

TEST(ActCheck, SharedHelpers) {
  EXPECT_TRUE(cc::ids({}));
  EXPECT_TRUE(cc::ids(many(10000)));
  EXPECT_FALSE(cc::ids(many(10001)));
  std::vector<common::Uuid> repeated = many(10000);
  // The list keeps its allowed length of 10000, so only the repeat can make it fail. The two equal
  // ids stand at opposite ends, which a comparison of neighbours in the given order would miss.
  repeated.back() = repeated.front();
  EXPECT_FALSE(cc::ids(repeated));
  EXPECT_TRUE(cc::text("a", 1));
  EXPECT_FALSE(cc::text("ab", 1));
  EXPECT_FALSE(cc::text("", 1));
  // U+2028 takes three bytes in UTF-8, well within the limit of 10, so the refusal comes from its
  // being blank and not from its length.
  EXPECT_FALSE(cc::text("\u2028", 10));
  // The length 2 keeps the NUL in the string; without it the text would be a plain "a", which
  // passes.
  EXPECT_FALSE(cc::text(std::string("a\0", 2), 10));
  EXPECT_TRUE(cc::target_valid({"F", "", "o"}));
  EXPECT_FALSE(cc::target_valid({"F", "", "\u3000"}));
}

TEST(ActPayload, AcceptedExactlyWhenTheActPassesAndItsReceptionFits) {
  const auto payload = [](cc::Received received) { return sync_protocol::Payload(std::move(received)); };
  // An empty reception time and an absent reserve number are both accepted, so an act can be
  // validated before either has been filled in.
  const cc::Received received{sound(3), "", true, std::nullopt};
  EXPECT_EQ(payload(received).kind(), "cahier_vt_act");
  EXPECT_TRUE(payload(received).validate());
  cc::Received stamped = received;
  // Only the length of the reception time is limited: 64 digits are no date, yet they pass, and
  // the 65th character makes the payload fail.
  stamped.received_at = std::string(64, '9');
  stamped.reserve_number = 4;
  EXPECT_TRUE(payload(stamped).validate());
  stamped.received_at.push_back('9');
  EXPECT_FALSE(payload(stamped).validate());
  cc::Received unsound = received;
  unsound.event.actor = "u-4f1c";
  EXPECT_FALSE(payload(unsound).validate());
  // The payload is read back from its text form and compared with the one built directly, so the
  // kind must select the right type and every compared field must survive the writing, absent
  // optionals included.
  const sync_protocol::Payload read = common::from_text<sync_protocol::Payload>(
      "{\"kind\":\"cahier_vt_act\",\"data\":" + common::to_text(received) + "}");
  EXPECT_EQ(read, payload(received));
  EXPECT_TRUE(read.validate());
}

}  // namespace cahier_collaboration_check_test
