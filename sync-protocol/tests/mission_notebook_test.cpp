// What missions hold on a notebook: the scope of a target, the notebook
// guard, the attested set built from entries (only the genuine, carried work
// of a mission's agent), and the notices of a mission seen after a pull.
#include "sync_protocol/mission/notebook.hpp"
#include "sync_protocol/mission/notices.hpp"

#include <gtest/gtest.h>

#include <common/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mission_notebook_test {

using namespace sync_protocol::mission;
namespace cv = sync_protocol::cahier_vt;

// Notebook and mission ids are parsed into Uuid before use, while accounts stay as text, because
// authors, signers and viewers are compared as strings.
constexpr std::string_view NOTEBOOK = "9a4e2f6c-0000-4000-8000-000000000001";
constexpr std::string_view OTHER_NOTEBOOK = "9a4e2f6c-0000-4000-8000-000000000002";
constexpr std::string_view MISSION_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view MANAGER = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view AGENT = "22222222-2222-4222-8222-222222222222";
// A third account, neither the agent nor the manager. One attestation case also borrows it as the
// id of a mission that is absent from the map.
constexpr std::string_view OTHER = "33333333-3333-4333-8333-333333333333";

// The text must be a valid UUID, since the parse result is dereferenced directly. It is meant for
// the constants above.
common::Uuid uuid(std::string_view text) { return *common::Uuid::parse(text); }

// Without an installation the target is the whole fiche; with one it is that single row of a group
// fiche.
Target target(std::string fiche, std::optional<std::string> installation = std::nullopt,
              std::string_view notebook = NOTEBOOK) {
  Target t;
  t.cahier_id = uuid(notebook);
  t.fiche = std::move(fiche);
  t.installation = std::move(installation);
  return t;
}

// An empty signer gives an unsigned pointing. The name stays "Alice" whoever signs, so a test that
// tells lines apart does so by signed_by or value and not by the displayed name.
cv::Record pointing(std::string value, std::string_view signer = {}) {
  cv::Record r;
  r.value = std::move(value);
  r.name = "Alice";
  r.visa = "AAG";
  r.signed_by = signer;
  return r;
}

cv::Installation row(std::string id, std::string_view signer = {}) {
  cv::Installation r;
  r.id = std::move(id);
  // Built from r.id because the parameter was moved from on the line before. Row "A" gets the
  // label "Poste A".
  r.label = "Poste " + r.id;
  r.cells = {{"o1", "C"}};
  r.signed_by = signer;
  return r;
}

// A notebook with a unit fiche F (of generic fiche GEN), a group fiche G with
// rows A, B and C, and a unit fiche H.
cv::CahierVt notebook() {
  // The tests address the parts by position: fiches[0] is F, fiches[1] is G, fiches[2] is H and
  // generics[0] is GEN. Reordering them here would make the cases below edit something else than
  // they say.
  cv::CahierVt n;
  n.state = "execution";
  cv::Fiche generic;
  generic.id = "GEN";
  generic.kind = "generic";
  generic.records["o1"] = pointing("C");
  cv::Fiche f;
  f.id = "F";
  f.kind = "unit";
  f.generic_id = "GEN";
  // Unsigned, which matters to the signature test: the agent's signed pointing replaces this one
  // there.
  f.records["o1"] = pointing("C");
  cv::Fiche g;
  g.id = "G";
  g.kind = "group";
  g.installations = {row("A"), row("B"), row("C")};
  cv::Fiche h;
  h.id = "H";
  h.kind = "unit";
  n.generics = {generic};
  n.fiches = {f, g, h};
  return n;
}

// The scope is a pair: the fiche, then its generic fiche or null. An unknown fiche gives no scope
// at all, which is different from a pair holding null.
TEST(MissionScope, CoversTheFicheItsGenericAndOnlyTheTargetsRow) {
  const cv::CahierVt n = notebook();
  EXPECT_FALSE(scope(n, target("X")).has_value());

  const auto whole = scope(n, target("F"));
  ASSERT_TRUE(whole.has_value());
  ASSERT_EQ(whole->size(), 2u);
  EXPECT_TRUE(common::json_equal((*whole)[0], common::to_value(n.fiches[0])));
  EXPECT_TRUE(common::json_equal((*whole)[1], common::to_value(n.generics[0])));

  // A generic_id that matches no generic fiche gives null in the second place, the same as H,
  // which has no generic_id at all.
  cv::CahierVt orphan = n;
  orphan.fiches[0].generic_id = "NONE";
  EXPECT_TRUE(scope(orphan, target("F"))->at(1).is_null());
  EXPECT_TRUE(scope(n, target("H"))->at(1).is_null());

  // Lists the row ids left in the covered fiche. Naming a row keeps just that row; an unknown row
  // such as "Z" leaves an empty list but the fiche is still covered; no row named keeps all three
  // in order.
  const auto rows_of = [&](const std::optional<std::string>& installation) {
    std::vector<std::string> ids;
    // Held in a local variable so that the loop below does not run over a part of a temporary that
    // is already destroyed.
    const nlohmann::json covered = *scope(n, target("G", installation));
    for (const auto& r : covered.at(0).at("installations")) ids.push_back(r.at("id"));
    return ids;
  };
  EXPECT_EQ(rows_of("B"), std::vector<std::string>{"B"});
  EXPECT_EQ(rows_of("Z"), std::vector<std::string>{});
  EXPECT_EQ(rows_of(std::nullopt), (std::vector<std::string>{"A", "B", "C"}));

  // The first fiche of that id is taken; the target's notebook is not compared.
  cv::CahierVt doubled = n;
  // Puts a second H at the end and marks it, so that the identification tells which copy was
  // taken. The empty one found below is the first.
  doubled.fiches.push_back(doubled.fiches[2]);
  doubled.fiches.back().identification = "second";
  EXPECT_EQ(scope(doubled, target("H", std::nullopt, OTHER_NOTEBOOK))->at(0).at("identification"), "");
}

// One change to a notebook and the answer of the guard. Stored and proposed start out equal, so
// whatever differs between them comes from the change.
struct GuardCase {
  const char* what;
  std::vector<Target> held;
  // Receives both versions because some cases depend on the earlier one: leaving the closed state,
  // for instance, is made by closing the stored version and not touching the proposed one.
  std::function<void(cv::CahierVt& stored, cv::CahierVt& proposed)> change;
  std::optional<std::string_view> refusal;
};

// Two refusals in a fixed order: a changed scope answers target_in_mission first, then closing,
// archiving or trashing answers cahier_in_mission. A fiche both changed and closed therefore gets
// the first.
TEST(MissionNotebookGuard, RefusesWhatTouchesAHeldTargetThenClosingTheNotebook) {
  const auto on_f = std::vector<Target>{target("F")};
  // Holding row A covers the rest of fiche G too, except its other rows. A change in row B passes,
  // while a new pointing on G itself is refused.
  const auto on_row_a = std::vector<Target>{target("G", "A")};
  // The same fiche id in another notebook. It must block nothing here, neither the changed
  // pointing nor the closing, so the guard has to compare the notebook id.
  const auto elsewhere = std::vector<Target>{target("F", std::nullopt, OTHER_NOTEBOOK)};
  // It is the step into closed, archived or the trash that is refused, not being there: staying
  // closed, returning to execution, restoring or getting a new trash date all pass, but closed to
  // archived is a new step. States are matched exactly, so "Closed" is not taken for closing. A
  // fiche missing from both versions counts as unchanged, yet its target still prevents closing.
  const GuardCase cases[] = {
      {"no target: closing", {}, [](auto&, auto& p) { p.state = "closed"; }, std::nullopt},
      {"no target: archiving and trashing", {}, [](auto&, auto& p) { p.state = "archived", p.trashed_at = "t"; }, std::nullopt},
      {"no target: any change of a fiche", {}, [](auto&, auto& p) { p.fiches[0].records["o1"].value = "NC"; }, std::nullopt},
      {"a target of another notebook", elsewhere, [](auto&, auto& p) { p.fiches[0].records["o1"].value = "NC", p.state = "closed"; },
       std::nullopt},
      {"a pointing of the held fiche", on_f, [](auto&, auto& p) { p.fiches[0].records["o1"].value = "NC"; }, "target_in_mission"},
      {"the held fiche deleted", on_f, [](auto&, auto& p) { p.fiches.erase(p.fiches.begin()); }, "target_in_mission"},
      {"the held fiche added back", on_f, [](auto& s, auto&) { s.fiches.erase(s.fiches.begin()); }, "target_in_mission"},
      {"its generic fiche changed", on_f, [](auto&, auto& p) { p.generics[0].observations = "x"; }, "target_in_mission"},
      {"its generic fiche removed", on_f, [](auto&, auto& p) { p.generics.clear(); }, "target_in_mission"},
      {"another fiche changed", on_f, [](auto&, auto& p) { p.fiches[2].observations = "x"; }, std::nullopt},
      {"the fiches reordered", on_f, [](auto&, auto& p) { std::swap(p.fiches[0], p.fiches[2]); }, std::nullopt},
      {"the held fiche missing from both versions", on_f,
       [](auto& s, auto& p) { s.fiches.erase(s.fiches.begin()), p.fiches.erase(p.fiches.begin()); }, std::nullopt},
      {"the held fiche missing from both, and closing", on_f,
       [](auto& s, auto& p) { s.fiches.erase(s.fiches.begin()), p.fiches.erase(p.fiches.begin()), p.state = "closed"; },
       "cahier_in_mission"},
      {"another row of the held row's fiche", on_row_a, [](auto&, auto& p) { p.fiches[1].installations[1].cells["o1"] = "NC"; },
       std::nullopt},
      {"the held row", on_row_a, [](auto&, auto& p) { p.fiches[1].installations[0].cells["o1"] = "NC"; }, "target_in_mission"},
      {"the held row's label", on_row_a, [](auto&, auto& p) { p.fiches[1].installations[0].label = "x"; }, "target_in_mission"},
      {"a pointing of the held row's fiche", on_row_a, [](auto&, auto& p) { p.fiches[1].records["o9"] = pointing("C"); },
       "target_in_mission"},
      {"the held fiche changed and closed", on_f, [](auto&, auto& p) { p.fiches[0].observations = "x", p.state = "closed"; },
       "target_in_mission"},
      {"execution to closed", on_f, [](auto&, auto& p) { p.state = "closed"; }, "cahier_in_mission"},
      {"preparation to archived", on_f, [](auto& s, auto& p) { s.state = "preparation", p.state = "archived"; }, "cahier_in_mission"},
      {"closed to archived", on_f, [](auto& s, auto& p) { s.state = "closed", p.state = "archived"; }, "cahier_in_mission"},
      {"staying closed while other parts change", on_f,
       [](auto& s, auto& p) { s.state = p.state = "closed", p.fiches[2].observations = "x"; }, std::nullopt},
      {"closed back to execution", on_f, [](auto& s, auto&) { s.state = "closed"; }, std::nullopt},
      {"execution to preparation", on_f, [](auto&, auto& p) { p.state = "preparation"; }, std::nullopt},
      {"a state in capitals", on_f, [](auto&, auto& p) { p.state = "Closed"; }, std::nullopt},
      {"moved to the trash", on_f, [](auto&, auto& p) { p.trashed_at = "2026-05-04T10:00:00Z"; }, "cahier_in_mission"},
      {"restored from the trash", on_f, [](auto& s, auto&) { s.trashed_at = "2026-05-04T10:00:00Z"; }, std::nullopt},
      {"in the trash with a new date", on_f,
       [](auto& s, auto& p) { s.trashed_at = "2026-05-04T10:00:00Z", p.trashed_at = "2026-05-05T10:00:00Z"; }, std::nullopt},
  };
  for (const GuardCase& c : cases) {
    // Two separate builds, so that editing the stored version leaves the proposed one as it was,
    // and the other way round.
    cv::CahierVt stored = notebook();
    cv::CahierVt proposed = notebook();
    c.change(stored, proposed);
    EXPECT_EQ(cahier_change_allowed(uuid(NOTEBOOK), stored, proposed, c.held), c.refusal) << c.what;
  }
}

// The mission of AGENT on the notebook: fiche F whole, row A of fiche G, and
// fiche H whole.
Mission mission() {
  // The targets are addressed by position in the cases: 0 is F, 1 is row A of G, 2 is H. All three
  // are open, with neither a review nor a withdrawal.
  Mission m;
  m.number = 7;
  m.assignee = AGENT;
  m.assignee_name = "Alice Agent";
  m.targets = {target("F"), target("G", "A"), target("H")};
  m.state = "transmise";
  // The middle member is the list of transmitted entries with their digests. Being empty, it names
  // no entry, so no content is compared unless a case fills it in.
  m.transmission = Transmission{"2026-05-03T17:00:00Z", {}, ""};
  m.created_by = MANAGER;
  m.created_by_name = "Marc Manager";
  m.created_at = "2026-05-01T08:00:00Z";
  m.updated_at = "2026-05-03T17:00:00Z";
  return m;
}

// Made by the manager with the reason "Refaire", whatever the decision. That reason comes back as
// the text of a notice when a fiche is sent back.
Review review(std::string decision) {
  return {std::string(MANAGER), "Marc Manager", "2026-05-04T09:00:00Z", std::move(decision), "Refaire"};
}

// Leaves the reason empty, so a notice falls back on its general sentence. The flag says whether
// the work already entered is kept, which decides if it is attested.
Withdrawal withdrawal(bool kept) { return {std::string(MANAGER), "Marc Manager", "2026-05-04T09:00:00Z", "", kept}; }

// AGENT's entry for fiche `fiche` (row `installation` when given), holding
// pointing o1 signed by `signer` and rows A and B signed by him.
MissionSaisie entry(std::string fiche, std::optional<std::string> installation = std::nullopt,
                    std::string_view author = AGENT, std::string_view signer = AGENT) {
  // The three pointings cover the possible signers: o1 by the given signer, o2 by a third person,
  // o3 by nobody. Row C likewise belongs to someone else, so a test can show that the agent's
  // entry does not vouch for lines he did not sign.
  MissionSaisie s;
  s.mission_id = uuid(MISSION_ID);
  s.cahier_id = uuid(NOTEBOOK);
  s.installation = std::move(installation);
  s.author = author;
  s.author_name = "Alice Agent";
  s.fiche.id = std::move(fiche);
  // A reserve number that differs from the R12 the notebook will hold. The match must look past
  // the number, or no reserve could be carried over once renumbered.
  s.fiche.records["o1"] = pointing("R9001", signer);
  s.fiche.records["o2"] = pointing("NC", OTHER);
  s.fiche.records["o3"] = pointing("C");
  s.fiche.installations = {row("A", signer), row("B", signer), row("C", OTHER)};
  s.updated_at = "2026-05-02T10:00:00Z";
  return s;
}

// What the set attests of a fiche: pointing o1 as the notebook holds it once
// the reserve is numbered (R12), and which of rows A, B, C.
struct Seen {
  // Default comparison makes the expected and found values comparable as a whole: {true, false,
  // false, "AB"} reads as o1 attested, o2 and o3 not, rows A and B but not C.
  bool o1, o2, o3;
  std::string rows;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Asks the set about six lines as the notebook would hold them, with the signatures they bear
// there. It sees nothing outside these six, which is why the table loop also checks that the set
// is empty.
Seen seen(const cv::Attested& set, const std::string& fiche, std::string_view signer = AGENT) {
  Seen s{set.record(fiche, "o1", pointing("R12", signer)), set.record(fiche, "o2", pointing("NC", OTHER)),
         set.record(fiche, "o3", pointing("C")), ""};
  for (const char* id : {"A", "B", "C"}) {
    cv::Installation r = row(id, std::string_view(id) == "C" ? OTHER : signer);
    // The label is not part of what is attested. Changing it before asking shows that a row
    // renamed in the notebook still matches the agent's signed cells.
    r.label = "renamed in the notebook";
    if (set.installation(fiche, r)) s.rows += id;
  }
  return s;
}

// A mission, some entries and the fiche to look at. The state function edits a transmitted mission
// whose targets are open, so a case that leaves it alone expects nothing to be attested.
struct AttestCase {
  const char* what;
  std::function<void(Mission&)> mission_state;
  std::function<std::vector<MissionSaisie>(const Mission&)> entries;
  std::string fiche;
  Seen expected;
};

// An entry counts when it belongs to a known mission, is written by its agent, matches a target
// exactly, fiche and row, and its work is carried: target validated, withdrawn but kept, or entry
// marked late. Even then it vouches just for the lines the agent signed.
TEST(MissionAttestation, AttestsOnlyTheCarriedWorkOfTheMissionsAgent) {
  const Seen nothing{false, false, false, ""};
  // The most that entry() can yield for F: o1 and rows A and B, signed by the agent. Lines o2 and
  // C are signed by another and o3 by nobody.
  const Seen whole{true, false, false, "AB"};
  // Returns a function that validates target i. The index is captured by value because the
  // function runs later, in the loop, after this call has ended.
  const auto validate = [](std::size_t i) { return [i](Mission& m) { m.targets[i].review = review("validee"); }; };
  const auto one = [](MissionSaisie s) { return [s](const Mission&) { return std::vector<MissionSaisie>{s}; }; };
  // Marks work that came in late. With this mark an entry is attested even on a target withdrawn
  // without being kept or in a cancelled mission, where the same entry without it gives nothing.
  const auto late = [](MissionSaisie s) {
    s.late = true;
    return s;
  };
  // A row target yields that row and the pointings of the fiche, not the other rows: for G the
  // result is o1 and "A", though the agent signed row B too.
  const AttestCase cases[] = {
      {"no entry", validate(0), [](const Mission&) { return std::vector<MissionSaisie>{}; }, "F", nothing},
      {"a validated whole fiche: the agent's own lines", validate(0), one(entry("F")), "F", whole},
      {"lines signed by others or not at all attest nothing", validate(0),
       one(entry("F", std::nullopt, AGENT, OTHER)), "F", nothing},
      {"a signature differing in letter case", validate(0),
       one(entry("F", std::nullopt, AGENT, "22222222-2222-4222-8222-22222222222A")), "F", nothing},
      {"a validated row: that row and every pointing of the fiche", validate(1), one(entry("G", "A")), "G",
       {true, false, false, "A"}},
      // The entry must be the mission agent's genuine work on a target of it.
      {"an entry of an unknown mission", validate(0),
       [](const Mission&) {
         MissionSaisie s = entry("F");
         // A valid id that is not a key of the missions map, so the entry has no mission to vouch
         // for it, even though its author and signatures are right.
         s.mission_id = uuid(OTHER);
         return std::vector<MissionSaisie>{s};
       },
       "F", nothing},
      {"a fiche the mission does not hold", [](Mission& m) { m.targets[0].fiche = "X", m.targets[0].review = review("validee"); },
       one(entry("F")), "F", nothing},
      {"a row entry for a whole-fiche target", validate(0), one(entry("F", "A")), "F", nothing},
      {"another account's entry signed by himself", validate(0), one(entry("F", std::nullopt, OTHER, OTHER)), "F", nothing},
      {"another account's entry carrying the agent's signature", validate(0), one(entry("F", std::nullopt, OTHER, AGENT)),
       "F", nothing},
      // Only work that goes into the notebook.
      {"an open target", [](Mission&) {}, one(entry("F")), "F", nothing},
      {"a target sent back", [](Mission& m) { m.targets[0].review = review("a_reprendre"); }, one(entry("F")), "F", nothing},
      {"withdrawn, the entry kept", [](Mission& m) { m.targets[0].withdrawn = withdrawal(true); }, one(entry("F")), "F", whole},
      {"withdrawn, the entry not kept", [](Mission& m) { m.targets[0].withdrawn = withdrawal(false); }, one(entry("F")), "F",
       nothing},
      {"withdrawn, not kept, the entry late", [](Mission& m) { m.targets[0].withdrawn = withdrawal(false); },
       one(late(entry("F"))), "F", whole},
      {"cancelled, an open target", [](Mission& m) { m.state = "annulee", m.transmission.reset(); }, one(entry("F")), "F",
       nothing},
      {"cancelled, the entry late", [](Mission& m) { m.state = "annulee", m.transmission.reset(); }, one(late(entry("F"))),
       "F", whole},
      {"validated, then the mission sent back for another fiche",
       [](Mission& m) {
         // A validation belongs to the target and outlasts the mission's state. Sending H back
         // returns the mission to work and clears its transmission, yet F stays attested.
         m.targets[0].review = review("validee");
         m.targets[2].review = review("a_reprendre");
         m.state = "attribuee", m.transmission.reset();
       },
       one(entry("F")), "F", whole},
      {"validated, then cancelled", [](Mission& m) { m.targets[0].review = review("validee"), m.state = "annulee", m.transmission.reset(); },
       one(entry("F")), "F", whole},
      // Content changed since the transmission that names it.
      {"validated as transmitted",
       [](Mission& m) {
         m.targets[0].review = review("validee");
         std::string digest = entry("F").digest();
         // Puts the digest in capitals to show that letter case is ignored when it is compared.
         // The cast to unsigned char is needed because toupper is undefined for negative values.
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         // Keyed by the entity name derived from the mission and target, with the digest as value.
         // The entry found later must give the same digest to count as unchanged.
         m.transmission->saisies = {{saisie_entity(uuid(MISSION_ID), target("F")), digest}};
       },
       one(entry("F")), "F", whole},
      {"changed since transmitted",
       [](Mission& m) {
         m.targets[0].review = review("validee");
         MissionSaisie before = entry("F");
         // The update time is part of the digest, so altering it alone gives another one. The
         // entry no longer matches what was transmitted and attests nothing, even on a validated
         // target.
         before.updated_at = "2026-05-01T10:00:00Z";
         m.transmission->saisies = {{saisie_entity(uuid(MISSION_ID), target("F")), before.digest()}};
       },
       one(entry("F")), "F", nothing},
      {"a transmission naming only other entries",
       [](Mission& m) {
         m.targets[0].review = review("validee");
         // Names H and not F. An entry the transmission does not mention is not compared, so F is
         // attested whatever digest stands beside H.
         m.transmission->saisies = {{saisie_entity(uuid(MISSION_ID), target("H")), std::string(64, '0')}};
       },
       one(entry("F")), "F", whole},
      {"a late flag does not change the digest",
       [](Mission& m) {
         m.targets[0].review = review("validee");
         // This digest is taken from an entry without the late mark, while the entry examined has
         // it. If the mark entered the digest, the two would differ and the entry would look
         // changed since its transmission.
         m.transmission->saisies = {{saisie_entity(uuid(MISSION_ID), target("F")), entry("F").digest()}};
       },
       one(late(entry("F"))), "F", whole},
      // Several entries: one genuine among forged ones still attests its own lines.
      {"a genuine entry among others",
       validate(0),
       [](const Mission&) {
         // The forged entry comes first and must neither block nor replace the genuine one. The
         // entry for H is genuine too, but its target is still open and adds nothing.
         return std::vector<MissionSaisie>{entry("F", std::nullopt, OTHER, AGENT), entry("F"), entry("H")};
       },
       "F", whole},
  };
  for (const AttestCase& c : cases) {
    Mission m = mission();
    c.mission_state(m);
    // Built after the state function has run, because the map holds a copy of the mission and
    // would miss later edits.
    const std::map<common::Uuid, Mission> missions{{uuid(MISSION_ID), m}};
    const std::vector<MissionSaisie> entries = c.entries(m);
    const cv::Attested set = attested(entries, missions);
    EXPECT_EQ(seen(set, c.fiche), c.expected) << c.what;
    // Catches lines that seen() does not ask about, such as one attested under another signer:
    // where nothing is expected, the set must hold nothing at all.
    if (c.expected == nothing) {
      EXPECT_TRUE(set.empty()) << c.what;
    }
  }
}

// Entries add up and do not replace one another. Two versions of the same line both remain
// acceptable, and a third entry with the same content as the first does no harm.
TEST(MissionAttestation, KeepsEveryContentAttestedForALine) {
  Mission m = mission();
  m.targets[0].review = review("validee");
  MissionSaisie first = entry("F");
  MissionSaisie second = entry("F");
  // A plain "NC" in place of the reserve R9001, so that line o1 has two different attested
  // contents.
  second.fiche.records["o1"] = pointing("NC", AGENT);
  MissionSaisie same = entry("F");
  const std::vector<MissionSaisie> entries{first, second, same};
  const cv::Attested set = attested(entries, {{uuid(MISSION_ID), m}});
  // R3 matches the attested R9001, since any reserve number stands for the same answer. "C" below
  // matches neither content and is refused.
  EXPECT_TRUE(set.record("F", "o1", pointing("R3", AGENT)));
  EXPECT_TRUE(set.record("F", "o1", pointing("NC", AGENT)));
  EXPECT_FALSE(set.record("F", "o1", pointing("C", AGENT)));
  // No entry holds o4, so a known value and the right signer are not enough: the line itself must
  // have been attested.
  EXPECT_FALSE(set.record("F", "o4", pointing("NC", AGENT)));
  EXPECT_FALSE(set.record("G", "o1", pointing("NC", AGENT)));  // lines are keyed by their fiche
}

// The notebook's own signature rule, given the set: the manager carries the
// agent's signed pointing (its reserve now numbered R12) into the notebook.
TEST(MissionAttestation, IsWhatTheNotebooksSignatureRuleAcceptsAndNothingElse) {
  // In the stored version o1 is unsigned. The carried one bears the agent's signature although the
  // manager is the one writing, which the signature rule refuses unless the set attests that line.
  const cv::CahierVt stored = notebook();
  cv::CahierVt carried = stored;
  carried.fiches[0].records["o1"] = pointing("R12", AGENT);
  Mission m = mission();
  m.targets[0].review = review("validee");
  const std::map<common::Uuid, Mission> missions{{uuid(MISSION_ID), m}};

  const std::vector<MissionSaisie> genuine{entry("F")};
  EXPECT_EQ(cv::CahierVt::signatures_respected(carried, stored, MANAGER, attested(genuine, missions)), std::nullopt);
  // Written by another account but bearing the agent's signature. The signed text is the same as
  // in the genuine entry, so the author is what makes the difference.
  const std::vector<MissionSaisie> forged{entry("F", std::nullopt, OTHER, AGENT)};
  EXPECT_EQ(cv::CahierVt::signatures_respected(carried, stored, MANAGER, attested(forged, missions)),
            "cahier_signature_forged");
  // The entry is genuine here, but the target has not been validated. The agent's own signed work
  // does not enter the notebook before the manager has accepted it.
  Mission open = mission();
  EXPECT_EQ(cv::CahierVt::signatures_respected(carried, stored, MANAGER, attested(genuine, {{uuid(MISSION_ID), open}})),
            "cahier_signature_forged");
}

// Two versions of a mission, a viewer, and the notices expected in order. An empty list matters as
// much as a text: viewers are not told about what they did themselves or have already seen.
struct NoticeCase {
  const char* what;
  // Gives no value when the mission is seen for the first time. It is a function so that the
  // version is built afresh when the case runs.
  std::function<std::optional<Mission>()> previous;
  std::function<void(Mission&)> current;  // applied to the previous version, or to a new mission
  std::string_view viewer;
  // Whether the viewer has a manager's rights. This does not make him a party to the work: a
  // manager who is himself the assignee gets no notice of the transmission.
  bool manager;
  std::vector<Notice> expected;
};

// The mission as given to the agent, before he transmits. The transmission is cleared along with
// the state, so that going to "transmise" appears as a real change.
Mission handed() {
  Mission m = mission();
  m.state = "attribuee";
  m.transmission.reset();
  return m;
}

// The agent hears of new work, cancellation, withdrawals, returns and validations; the manager
// hears of a transmission. What is announced is the difference from the previous version, so a
// state that was already there gives no notice.
TEST(MissionNotices, WordWhatChangedForTheAgentOrTheManager) {
  const auto none = [] { return std::optional<Mission>{}; };
  // Turns an edit into a function that builds a previous version from handed(). The edit is
  // captured by value, as the function outlives this call.
  const auto was = [](std::function<void(Mission&)> change) {
    return [change] {
      Mission m = handed();
      change(m);
      return std::optional<Mission>(m);
    };
  };
  const auto as_handed = was([](Mission&) {});
  // Takes the transmission of mission(), so its time is fixed. The manager's case with an equal
  // transmission relies on that, and the next one moves the time alone to get a new notice.
  const auto transmitted = was([](Mission& m) { m.state = "transmise", m.transmission = mission().transmission; });
  const auto validate = [](Target& t) { t.review = review("validee"); };
  // Announcing a new mission counts its withdrawn fiches too: three targets with one withdrawn
  // still give "3 fiches". A cancellation replaces the other news, so a withdrawal made at the
  // same time gets no notice of its own. Validations are grouped into one notice with a count, or
  // into the closing message when no fiche remains open.
  const NoticeCase cases[] = {
      {"a new mission of three fiches, one withdrawn", none, [](Mission& m) { m.targets[2].withdrawn = withdrawal(false); },
       AGENT, false, {{"Nouvelle mission n° 7", "Marc Manager vous confie 3 fiches."}}},
      {"a new mission of one fiche", none, [](Mission& m) { m.targets.resize(1); }, AGENT, false,
       {{"Nouvelle mission n° 7", "Marc Manager vous confie 1 fiche."}}},
      {"a mission the agent made for himself", none, [](Mission& m) { m.created_by = AGENT; }, AGENT, false, {}},
      {"first seen transmitted", none, [](Mission& m) { m.state = "transmise", m.transmission = mission().transmission; }, AGENT,
       false, {}},
      {"first seen with nothing open", none,
       [](Mission& m) {
         // With all the targets withdrawn there is nothing left to do, so a mission seen for the
         // first time is not announced.
         for (Target& t : m.targets) t.withdrawn = withdrawal(true);
       },
       AGENT, false, {}},
      {"cancelled since the last pull", transmitted,
       [](Mission& m) { m.state = "annulee", m.transmission.reset(), m.targets[0].withdrawn = withdrawal(false); }, AGENT, false,
       {{"Mission n° 7 annulée", "Elle est retirée de votre travail."}}},
      {"already cancelled", was([](Mission& m) { m.state = "annulee"; }), [](Mission&) {}, AGENT, false, {}},
      {"a fiche withdrawn without reason", as_handed, [](Mission& m) { m.targets[1].withdrawn = withdrawal(false); }, AGENT,
       false, {{"Mission n° 7 : fiche retirée", "Le responsable a retiré une fiche."}}},
      {"a fiche withdrawn with its reason", as_handed,
       [](Mission& m) { (m.targets[1].withdrawn = withdrawal(false))->reason = "Poste fermé, voir avec Marc"; }, AGENT, false,
       {{"Mission n° 7 : fiche retirée", "Poste fermé, voir avec Marc"}}},
      {"a fiche already withdrawn", was([](Mission& m) { m.targets[1].withdrawn = withdrawal(false); }), [](Mission&) {}, AGENT,
       false, {}},
      {"a fiche sent back with its reason", transmitted,
       [](Mission& m) { m.state = "attribuee", m.transmission.reset(), m.targets[0].review = review("a_reprendre"); }, AGENT,
       false, {{"Mission n° 7 : fiche à reprendre", "Refaire"}}},
      {"a fiche sent back without reason", transmitted, [](Mission& m) { (m.targets[0].review = review("a_reprendre"))->reason = ""; },
       AGENT, false, {{"Mission n° 7 : fiche à reprendre", "Marc Manager vous la renvoie."}}},
      {"a review by the agent himself", transmitted,
       [](Mission& m) { (m.targets[0].review = review("a_reprendre"))->by = AGENT; }, AGENT, false, {}},
      {"an unchanged review", was([](Mission& m) { m.targets[0].review = review("a_reprendre"); }), [](Mission&) {}, AGENT,
       false, {}},
      {"two validations, another fiche open", transmitted,
       [validate](Mission& m) { validate(m.targets[0]), validate(m.targets[1]); }, AGENT, false,
       {{"Mission n° 7", "2 fiches validées."}}},
      {"one validation, another fiche open", transmitted, [validate](Mission& m) { validate(m.targets[0]); }, AGENT, false,
       {{"Mission n° 7", "1 fiche validée."}}},
      {"the last validations", was([](Mission& m) { m.targets[2].withdrawn = withdrawal(true); }),
       [validate](Mission& m) { validate(m.targets[0]), validate(m.targets[1]); }, AGENT, false,
       {{"Mission n° 7 validée", "Tout votre travail est validé."}}},
      {"a withdrawal, a return and a validation at once", transmitted,
       [validate](Mission& m) {
         // Three kinds of news in one pull give three notices in a fixed order: withdrawal,
         // return, validation. G still has to be redone, so the last one counts "1 fiche validée."
         // and does not declare the mission validated.
         m.targets[0].withdrawn = withdrawal(false);
         m.targets[1].review = review("a_reprendre");
         validate(m.targets[2]);
       },
       AGENT, false,
       {{"Mission n° 7 : fiche retirée", "Le responsable a retiré une fiche."},
        {"Mission n° 7 : fiche à reprendre", "Refaire"},
        {"Mission n° 7", "1 fiche validée."}}},
      {"a new target appended already validated", as_handed,
       [validate](Mission& m) { validate(m.targets.emplace_back(target("K"))); }, AGENT, false,
       {{"Mission n° 7", "1 fiche validée."}}},
      // The manager.
      {"the manager sees a transmission first", none,
       [](Mission& m) { m.state = "transmise", m.transmission = mission().transmission; }, MANAGER, true,
       {{"Mission n° 7 transmise", "Alice Agent a terminé son travail : à valider."}}},
      {"the manager sees it transmitted since the last pull", as_handed,
       [](Mission& m) { m.state = "transmise", m.transmission = mission().transmission; }, MANAGER, true,
       {{"Mission n° 7 transmise", "Alice Agent a terminé son travail : à valider."}}},
      {"the manager sees an equal transmission again", transmitted, [](Mission&) {}, MANAGER, true, {}},
      {"the manager sees a new transmission", transmitted, [](Mission& m) { m.transmission->at = "2026-05-05T08:00:00Z"; },
       MANAGER, true, {{"Mission n° 7 transmise", "Alice Agent a terminé son travail : à valider."}}},
      {"a manager who is the assignee", none, [](Mission& m) { m.state = "transmise", m.transmission = mission().transmission; },
       AGENT, true, {}},
      {"another viewer", transmitted, [validate](Mission& m) { validate(m.targets[0]); }, OTHER, false, {}},
      {"a manager who is not the assignee sees no validation notice", transmitted,
       [validate](Mission& m) { validate(m.targets[0]); }, MANAGER, true, {}},
  };
  for (const NoticeCase& c : cases) {
    const std::optional<Mission> previous = c.previous();
    // Starts from a copy of the previous version, so the two differ just by the case's edit. A
    // first sight starts from handed() instead.
    Mission current = previous ? *previous : handed();
    c.current(current);
    // A null pointer tells notices() that the viewer had not seen the mission before. Otherwise it
    // points into the local `previous`, which lives until the end of this turn of the loop.
    EXPECT_EQ(notices(previous ? &*previous : nullptr, current, c.viewer, c.manager), c.expected) << c.what;
  }
}

}  // namespace mission_notebook_test
