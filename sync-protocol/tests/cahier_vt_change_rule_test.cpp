// The notebook change rule, pure over (stored, proposed, account, standing,
// attested): each of its codes reached from one sound notebook, the
// allowed changes beside them, the signature and agent rules' edge cases,
// completeness, settlement and the neutral form of a closed notebook.
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace cahier_vt_change_rule_test {

namespace cv = sync_protocol::cahier_vt;
using namespace std::chrono_literals;

constexpr std::uint8_t agent = cv::authority::agent;
constexpr std::uint8_t manager = cv::authority::manager;
constexpr std::uint8_t admin = cv::authority::administrator;

// 2024-04-01T00:00:00Z: 30 days after 2024-03-02T00:00:00Z.
const auto now = std::chrono::sys_days(std::chrono::year(2024) / 4 / 1);

// Name, date, visa and signing time are constants, so two pointings built with the same arguments
// are equal, and a difference between two of them comes down to value, signer or measure.
cv::Record pointed(std::string value, std::string by, std::string measure = "") {
  return {std::move(value), "AGENT", "2024-03-05", "AGT", std::move(measure), std::move(by), "Ana AGENT", "2024-03-05T09:00:00.000Z"};
}

// In execution, created by the manager u1: a generic fiche g1; f1, a unit
// fiche of u1 pointed by agent a1 (u2 cites open reserve R3); f2, a group
// row signed by a1; f3, the agent's own unit fiche, not pointed yet (so the
// notebook is not complete). Reserve R4 is lifted by u1.
cv::CahierVt notebook() {
  cv::CahierVt n;
  n.state = "execution";
  n.creator = "u1";
  n.creator_name = "Jean DUPONT";
  n.created_at = "2024-03-01T08:00:00.000Z";
  n.updated_at = "2024-03-05T10:00:00.000Z";
  n.header.title = "Poste de Lyon";
  n.header.number = "12";
  n.header.responsible = {"DUPONT", "Responsable", "2024-03-01", "JDU"};

  cv::Fiche generic;
  generic.id = "g1";
  generic.kind = "generic";
  generic.template_title = "Signal";
  generic.identification = "FG (V7)";
  // The cells of f2's row use the ids o1 and o2 declared here. The row has no cell for o3, the
  // struck-out operation, and the notebook can still be complete.
  generic.sections = {{"S", {{"o1", "Point 1"}, {"o2", "Point 2"}, {"o3", "Barré", false, false}}}};
  n.generics = {generic};

  cv::Fiche f1;
  f1.id = "f1";
  f1.kind = "unit";
  f1.template_title = "Signal";
  f1.identification = "Poste 7";
  f1.created_by = "u1";
  f1.sections = {{"S", {{"u1", "P1"}, {"u2", "P2", true}}}};
  f1.records["u1"] = pointed("C", "a1");
  // The measure matters to the settlement cases: a settled pointing has to keep "12 V", and "13 V"
  // is refused.
  f1.records["u2"] = pointed("R3", "a1", "12 V");

  cv::Fiche f2;
  f2.id = "f2";
  f2.kind = "group";
  f2.template_number = 100;
  f2.template_title = "Regroupements";
  f2.identification = "Carré";
  // This link ties the rows of f2 to the operations of g1, from which their completeness is
  // judged.
  f2.generic_id = "g1";
  cv::Installation row;
  row.id = "i1";
  row.label = "Poste A";
  row.cells = {{"o1", "C"}, {"o2", "R3"}};
  row.name = "AGENT";
  row.date = "2024-03-05";
  row.visa = "AGT";
  row.signed_by = "a1";
  f2.installations = {row};

  cv::Fiche f3;
  f3.id = "f3";
  f3.kind = "unit";
  f3.template_title = "Signal";
  f3.identification = "Poste 9";
  f3.created_by = "a1";
  f3.sections = {{"S", {{"x1", "P"}}}};
  // The cases reach fiches by position, so this order has to hold: 0 is f1, 1 is f2 and 2 is f3.
  n.fiches = {f1, f2, f3};

  // Position 0 is the open reserve 3, position 1 the lifted reserve 4. The cases use these
  // positions, and those that shorten the list shift them.
  n.reserves = {{"res3", 3, "Câble", "", std::nullopt, std::nullopt, {}},
                {"res4", 4, "Lampe", "", true, cv::Lift{"2024-03-06", "DUPONT", "Chef", "JDU", "", "u1"}, {}}};
  return n;
}

// Everything but the signing account is fixed, so two lifts by the same account are equal and
// count as no change.
cv::Lift lift_by(std::string account) { return {"2024-03-20", "DUPONT", "Chef", "JDU", "", std::move(account)}; }

// f3 pointed by the manager: the notebook is then complete.
void complete(cv::CahierVt& n) { n.fiches[2].records["x1"] = pointed("C", "u1"); }

// Reserve 3 lifted by `account`, and what cites it settled in its name.
void settle_reserve3(cv::CahierVt& n, const std::string& account) {
  n.reserves[0].lift = lift_by(account);
  cv::Record& pointing = n.fiches[0].records["u2"];
  // The whole record is replaced, so the reserve number has to be set after this line or it would
  // be lost. The measure is passed again because a settlement must leave it unchanged.
  pointing = pointed("C", account, "12 V");
  pointing.lifted_reserve = 3;
  cv::Installation& row = n.fiches[1].installations[0];
  row.cells["o2"] = "C";
  row.lifted["o2"] = 3;
  // A row has one signature for all its cells, so settling o2 also puts the unchanged cell o1
  // under the new account's name.
  row.signed_by = account;
}

// A new notebook: in preparation, without reserves or what cites them.
void fresh(cv::CahierVt& n) {
  // The two citations of R3 become "C" because the emptied list no longer holds that reserve. The
  // work signed by a1 stays in place, and a creation by u1 is still allowed with it.
  n.state = "preparation";
  n.reserves.clear();
  n.fiches[0].records["u2"].value = "C";
  n.fiches[1].installations[0].cells["o2"] = "C";
}

using Edit = void (*)(cv::CahierVt& stored, cv::CahierVt& proposed);

// Each case starts from two equal notebooks. An edit to `stored` sets the scene, an edit to
// `proposed` is the change being judged, and a condition that already held, such as a closed
// state, must be set on both sides or it would itself count as a change.
struct Case {
  const char* what;
  Edit edit;
  const char* account;
  // Given apart from the account, so that the same account can be tried with several rights: u1
  // trashes the notebook as manager and is refused as agent.
  std::uint8_t standing;
  const char* code;  // nullptr: allowed
  // When true, the rule receives no stored notebook, and whatever the edit does to `stored` has no
  // effect on the answer.
  bool creation = false;
};

// Several cases break more than one rule at once, and the code they expect then fixes which check
// answers first. An invalid notebook created by an agent, for instance, is reported as invalid and
// not as lacking a manager.
const Case cases[] = {
    // Creation
    {"a creation by the manager", [](cv::CahierVt&, cv::CahierVt& p) { fresh(p); }, "u1", manager, nullptr, true},
    {"an invalid notebook, even created by an agent", [](cv::CahierVt&, cv::CahierVt& p) { p.kind = "VT"; }, "u1", agent,
     "cahier_invalid", true},
    {"a creation by an agent", [](cv::CahierVt&, cv::CahierVt& p) { fresh(p); }, "u1", agent,
     "cahier_project_manager_required", true},
    {"a creation holding reserves", [](cv::CahierVt&, cv::CahierVt& p) { p.state = "preparation"; }, "u1", manager,
     "cahier_invalid_creation", true},
    {"a creation naming another creator", [](cv::CahierVt&, cv::CahierVt& p) { fresh(p); }, "u2", admin,
     "cahier_invalid_creation", true},
    {"a creation in execution",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // `fresh` sets the state to preparation, so it has to run before the state is changed; the
       // other way round would leave an allowed creation.
       fresh(p);
       p.state = "execution";
     },
     "u1", manager, "cahier_invalid_creation", true},
    {"a creation in the trash",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // Everything else about the creation is sound, so the trash date alone causes the refusal.
       fresh(p);
       p.trashed_at = "2024-03-02T00:00:00Z";
     },
     "u1", manager, "cahier_invalid_creation", true},
    // Identity
    {"createdAt changed on a trashed notebook",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Both sides are in the trash, yet the answer concerns the creation date: identity is
       // checked before the trash rules.
       s.trashed_at = p.trashed_at = "2024-03-20T00:00:00Z";
       p.created_at = "2024-03-02T00:00:00Z";
     },
     "u1", manager, "cahier_identity_immutable"},
    {"a previous edition appearing", [](cv::CahierVt&, cv::CahierVt& p) { p.previous_edition = "e1"; }, "u1", admin,
     "cahier_identity_immutable"},
    {"another creator", [](cv::CahierVt&, cv::CahierVt& p) { p.creator = "u2"; }, "u1", admin, "cahier_identity_immutable"},
    // Trash and restore
    {"a trash by the creator", [](cv::CahierVt&, cv::CahierVt& p) { p.trashed_at = "2024-03-20T00:00:00Z"; }, "u1", manager,
     nullptr},
    {"a trash by an agent", [](cv::CahierVt&, cv::CahierVt& p) { p.trashed_at = "2024-03-20T00:00:00Z"; }, "u1", agent,
     "cahier_creator_required"},
    {"a trash by a manager who is not the creator", [](cv::CahierVt&, cv::CahierVt& p) { p.trashed_at = "2024-03-20T00:00:00Z"; },
     "u2", manager, "cahier_creator_required"},
    {"a trash by an administrator", [](cv::CahierVt&, cv::CahierVt& p) { p.trashed_at = "2024-03-20T00:00:00Z"; }, "u2", admin,
     nullptr},
    {"a trash of a closed notebook by its creator as administrator",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The account is both creator and administrator, so no right is lacking. The closed state
       // by itself forbids the trash.
       s.state = p.state = "closed";
       p.trashed_at = "2024-03-20T00:00:00Z";
     },
     "u1", admin, "cahier_closed_not_deletable"},
    {"a trash that also edits",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // Trashing has to be the only change in its save; a title edited along with it is refused
       // even for the creator.
       p.trashed_at = "2024-03-20T00:00:00Z";
       p.header.title = "Autre";
     },
     "u1", manager, "cahier_trash_only"},
    {"a trashed notebook saved with a new updatedAt",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The trash date is the same on both sides, so this is neither a trash nor a restore. A new
       // updatedAt is tolerated there, even from an agent.
       s.trashed_at = p.trashed_at = "2024-03-20T00:00:00Z";
       p.updated_at = "2024-03-21T00:00:00Z";
     },
     "u1", agent, nullptr},
    {"a trashed notebook saved with a new trashedAt",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // A different date on a notebook already in the trash would move the start of the 30 days,
       // and it is refused even for the creator.
       s.trashed_at = "2024-03-20T00:00:00Z";
       p.trashed_at = "2024-03-21T00:00:00Z";
     },
     "u1", manager, "cahier_trashed"},
    {"a restore 2 591 999 s after the trash", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-03-02T00:00:01Z"; },
     "u1", manager, nullptr},
    {"a restore 2 591 999.9 s after the trash", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-03-02T00:00:00.1Z"; },
     "u1", manager, nullptr},
    {"a restore 2 592 000 s after the trash", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-03-02T00:00:00Z"; },
     "u1", manager, "cahier_trash_expired"},
    {"a restore of a trash in another zone, 30 days on",
     [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-03-02T02:00:00+02:00"; }, "u1", manager,
     "cahier_trash_expired"},
    {"a restore of a trash dated in the future", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-05-01T00:00:00Z"; },
     "u1", manager, nullptr},
    {"a restore of an unreadable trash date", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "hier"; }, "u1", manager,
     "cahier_invalid"},
    {"a restore by a manager who is not the creator", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-03-20T00:00:00Z"; },
     "u2", manager, "cahier_creator_required"},
    {"a restore by an administrator", [](cv::CahierVt& s, cv::CahierVt&) { s.trashed_at = "2024-03-20T00:00:00Z"; }, "u2", admin,
     nullptr},
    {"a restore that edits a fiche",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // A trash date on the stored side alone makes the change a restore. This one dates from 12
       // days before `now`, so the time limit plays no part and the added observation is what gets
       // refused.
       s.trashed_at = "2024-03-20T00:00:00Z";
       p.fiches[2].observations = "Vu";
     },
     "u1", manager, "cahier_restore_only"},
    // The responsible
    {"the creator changes the responsible", [](cv::CahierVt&, cv::CahierVt& p) { p.responsible = "u3"; }, "u1", manager, nullptr},
    {"an agent changes the responsible", [](cv::CahierVt&, cv::CahierVt& p) { p.responsible = "u3"; }, "a1", agent,
     "cahier_creator_required"},
    {"an agent changes the responsible of a closed notebook",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Both the closed state and the agent's lack of rights stand in the way; the rule on the
       // responsible answers first.
       s.state = p.state = "closed";
       p.responsible = "u3";
     },
     "a1", agent, "cahier_creator_required"},
    // States
    {"preparation to execution", [](cv::CahierVt& s, cv::CahierVt&) { s.state = "preparation"; }, "u1", manager, nullptr},
    {"execution to preparation", [](cv::CahierVt&, cv::CahierVt& p) { p.state = "preparation"; }, "u2", manager, nullptr},
    {"an agent changes the state", [](cv::CahierVt&, cv::CahierVt& p) { p.state = "preparation"; }, "a1", agent,
     "cahier_manager_required"},
    {"preparation to closed",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The notebook is completed so that completeness cannot be the reason for the refusal:
       // preparation has to pass through execution before closing.
       s.state = "preparation";
       p.state = "closed";
       complete(p);
     },
     "u1", manager, "cahier_invalid_transition"},
    {"execution to archived", [](cv::CahierVt&, cv::CahierVt& p) { p.state = "archived"; }, "u1", manager,
     "cahier_invalid_transition"},
    {"a closure while a fiche is not pointed", [](cv::CahierVt&, cv::CahierVt& p) { p.state = "closed"; }, "u1", manager,
     "cahier_incomplete"},
    {"a closure of a complete notebook",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // Completeness is judged on the proposed notebook, so the last pointing and the closure can
       // arrive in the same save. That pointing is signed by u1, the saving account, as the
       // signature rule wants.
       p.state = "closed";
       complete(p);
     },
     "u1", manager, nullptr},
    {"a state change that forges a signature",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The move from preparation to execution is allowed in itself. The signatures are checked
       // as well, and the new pointing bears a1's name in a save by u1.
       s.state = "preparation";
       p.fiches[2].records["x1"] = pointed("C", "a1");
     },
     "u1", manager, "cahier_signature_forged"},
    // Closed notebooks
    {"closed to archived by the manager", [](cv::CahierVt& s, cv::CahierVt& p) { s.state = "closed"; p.state = "archived"; },
     "u1", manager, nullptr},
    {"archived back to closed by the manager", [](cv::CahierVt& s, cv::CahierVt& p) { s.state = "archived"; p.state = "closed"; },
     "u1", manager, nullptr},
    {"closed to archived by an agent", [](cv::CahierVt& s, cv::CahierVt& p) { s.state = "closed"; p.state = "archived"; },
     "a1", agent, "cahier_manager_required"},
    {"closed to execution", [](cv::CahierVt& s, cv::CahierVt&) { s.state = "closed"; }, "u1", admin, "cahier_closed"},
    {"a closed notebook's reserve lifted and settled",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Lifting a reserve and settling its citations stay possible after closure, although the
       // row and the pointing were signed by a1.
       s.state = p.state = "closed";
       settle_reserve3(p, "u1");
     },
     "u1", manager, nullptr},
    {"a closed notebook's reserve lifted and settled by an agent",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // a2 has signed nothing in this notebook and is only an agent, yet may lift and settle:
       // neither the manager's right nor the earlier signature is asked for.
       s.state = p.state = "closed";
       settle_reserve3(p, "a2");
     },
     "a2", agent, nullptr},
    {"a closed notebook's settled pointing with another measure",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The measure is not part of a settlement, so changing it counts as an edit of a closed
       // notebook. In execution the same edit is answered with cahier_signed_by_other.
       s.state = p.state = "closed";
       settle_reserve3(p, "u1");
       p.fiches[0].records["u2"].measure = "13 V";
     },
     "u1", manager, "cahier_closed"},
    {"a closed notebook losing a lift",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // A manager may reopen this same reserve in execution; closure takes that away, so lifts
       // can be added but not withdrawn.
       s.state = p.state = "closed";
       p.reserves[1].lift.reset();
     },
     "u1", manager, "cahier_closed"},
    {"a closed notebook's lift changed",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The lift is u1's own and could be corrected in execution. Once the notebook is closed, an
       // existing lift is fixed even for its signer.
       s.state = p.state = "closed";
       p.reserves[1].lift->observations = "Vu";
     },
     "u1", manager, "cahier_closed"},
    {"a closed notebook's reference line added",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       s.state = p.state = "closed";
       p.references.push_back({"ref1", "", "Plan", "", "", ""});
     },
     "u1", manager, "cahier_closed"},
    {"a closed notebook's reserve photo added",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Photos of a reserve stay open to change after closure, unlike the reference lines of the
       // case above.
       s.state = p.state = "closed";
       p.reserves[0].photos.push_back({"ph1", "a.jpg"});
     },
     "u1", manager, nullptr},
    {"a closed notebook's lift signed by another account",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The lift and the settlement would pass as they do for u1 alone. Only the signer u9
       // differs from the saving account, so the signature rule answers and not the closure.
       s.state = p.state = "closed";
       settle_reserve3(p, "u1");
       p.reserves[0].lift->signed_by = "u9";
     },
     "u1", manager, "cahier_signature_forged"},
    // The agent in the same state
    {"an agent adds a reserve",
     [](cv::CahierVt&, cv::CahierVt& p) { p.reserves.push_back({"res5", 5, "Nouvelle", "", std::nullopt, std::nullopt, {}}); },
     "a1", agent, nullptr},
    {"an agent edits and lifts an open reserve",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // The reserve is still open, which lets an agent edit it and lift it in one save. The
       // citations keep "R3" here: a lift does not oblige the same save to settle them.
       p.reserves[0].observations = "Mesure faite";
       p.reserves[0].blocking = false;
       p.reserves[0].photos.push_back({"ph1", "a.jpg"});
       p.reserves[0].lift = lift_by("a1");
     },
     "a1", agent, nullptr},
    {"an agent deletes a reserve", [](cv::CahierVt&, cv::CahierVt& p) { p.reserves.pop_back(); }, "a1", agent,
     "cahier_manager_required"},
    {"an agent renumbers a reserve",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // Both citations follow the new number and bear the signature of a1, the saving account, so
       // the renumbering itself is what needs a manager.
       p.reserves[0].number = 5;
       p.fiches[0].records["u2"].value = "R5";
       p.fiches[0].records["u2"].signed_by = "a1";
       p.fiches[1].installations[0].cells["o2"] = "R5";
     },
     "a1", agent, "cahier_manager_required"},
    {"an agent reopens a reserve", [](cv::CahierVt&, cv::CahierVt& p) { p.reserves[1].lift.reset(); }, "a1", agent,
     "cahier_manager_required"},
    {"a manager reopens a reserve", [](cv::CahierVt&, cv::CahierVt& p) { p.reserves[1].lift.reset(); }, "u1", manager, nullptr},
    {"an agent adds a fiche of another's", [](cv::CahierVt&, cv::CahierVt& p) {
       // The copy takes a new id, so it is an added fiche and not a change to f3. Its creator
       // counts like a signature: u1 named there in a save by a1 is a forgery, while the next case
       // keeps a1 and passes.
       p.fiches.push_back(p.fiches[2]);
       p.fiches.back().id = "f4";
       p.fiches.back().created_by = "u1";
     },
     "a1", agent, "cahier_signature_forged"},
    {"an agent adds a fiche of his own", [](cv::CahierVt&, cv::CahierVt& p) {
       p.fiches.push_back(p.fiches[2]);
       p.fiches.back().id = "f4";
     },
     "a1", agent, nullptr},
    {"an agent changes the cover page", [](cv::CahierVt&, cv::CahierVt& p) { p.header.location = "Lyon"; }, "a1", agent,
     "cahier_manager_required"},
    {"an agent changes a generic fiche", [](cv::CahierVt&, cv::CahierVt& p) { p.generics[0].sections[0].title = "T"; }, "a1",
     agent, "cahier_manager_required"},
    {"an agent changes another's planned date", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[0].planned_date = "2024-05-01"; },
     "a1", agent, "cahier_manager_required"},
    {"an agent reorders others' fiches", [](cv::CahierVt&, cv::CahierVt& p) { std::swap(p.fiches[0], p.fiches[1]); }, "a1", agent,
     "cahier_manager_required"},
    {"an agent points, observes and fills rows of others' fiches",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // An agent may do field work in fiches that others created. The pointing and the row
       // replaced here were signed by a1 himself, so the signature rule has no objection either.
       p.fiches[0].records["u1"] = pointed("NC", "a1");
       p.fiches[0].observations = "Vu";
       p.fiches[0].done_date = "2024-03-20";
       p.fiches[1].installations[0].cells["o1"] = "NC";
     },
     "a1", agent, nullptr},
    {"an agent deletes his own empty fiche", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches.pop_back(); }, "a1", agent, nullptr},
    {"an agent deletes his own pointed fiche",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Only the stored side is pointed, since the proposed side drops the fiche. An agent is
       // free with his own fiche only while it is empty; with one pointing in it, deleting it
       // takes a manager.
       s.fiches[2].records["x1"] = pointed("C", "a1");
       p.fiches.pop_back();
     },
     "a1", agent, "cahier_manager_required"},
    {"an agent renames a section of his own pointed fiche",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The same pointing is set on both sides so that the section title is the only difference.
       // In the next case, without that pointing, the same rename is allowed.
       s.fiches[2].records["x1"] = p.fiches[2].records["x1"] = pointed("C", "a1");
       p.fiches[2].sections[0].title = "Autre";
     },
     "a1", agent, "cahier_manager_required"},
    {"an agent renames a section of his own empty fiche",
     [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[2].sections[0].title = "Autre"; }, "a1", agent, nullptr},
    // The signature rule
    {"a pointing of another changed in his name", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[0].records["u1"].visa = "XYZ"; },
     "u1", manager, "cahier_signature_forged"},
    {"a pointing of another changed and re-signed", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[0].records["u1"] = pointed("NC", "u1"); },
     "u1", manager, "cahier_signed_by_other"},
    {"a pointing of another removed", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[0].records.erase("u1"); }, "u1", manager,
     "cahier_signed_by_other"},
    {"an unsigned pointing removed",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // With no signer the pointing belongs to nobody, so u1 may remove it; signed by a1, the
       // same removal is refused just above.
       s.fiches[0].records["u1"].signed_by = "";
       p.fiches[0].records.erase("u1");
     },
     "u1", manager, nullptr},
    {"an own pointing's visa changed", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[2].records["x1"] = pointed("C", "u1"); },
     "u1", manager, nullptr},
    {"an own pointing's visa changed and unsigned",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // The two pointings differ only by the signer. Even the owner cannot strip his name from a
       // pointing that stays: a changed one has to bear the saving account.
       s.fiches[2].records["x1"] = pointed("C", "u1");
       p.fiches[2].records["x1"] = pointed("C", "");
     },
     "u1", manager, "cahier_signature_forged"},
    {"a settlement of a newly lifted reserve", [](cv::CahierVt&, cv::CahierVt& p) { settle_reserve3(p, "u1"); }, "u1", manager,
     nullptr},
    {"a settlement to \" C\"",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // A settlement means exactly "C". With a leading space the change is an ordinary edit of a
       // pointing signed by a1, and the new signature of u1 does not make up for that.
       settle_reserve3(p, "u1");
       p.fiches[0].records["u2"].value = " C";
     },
     "u1", manager, "cahier_signed_by_other"},
    {"a settlement with another measure",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // The altered measure turns the settlement into an edit of a1's pointing, hence the refusal
       // although reserve 3 is lifted in the same save.
       settle_reserve3(p, "u1");
       p.fiches[0].records["u2"].measure = "13 V";
     },
     "u1", manager, "cahier_signed_by_other"},
    {"a settlement of a reserve lifted before",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Both sides already hold the same lift, and the helper then writes an equal one, so no
       // reserve is newly lifted. Replacing another account's pointing is only excused by a lift
       // made in the same save.
       s.reserves[0].lift = p.reserves[0].lift = lift_by("u1");
       settle_reserve3(p, "u1");
     },
     "u1", manager, "cahier_signed_by_other"},
    {"a new lift signed by another account", [](cv::CahierVt&, cv::CahierVt& p) { p.reserves[0].lift = lift_by("u9"); }, "u1",
     manager, "cahier_signature_forged"},
    {"a lift of a notebook that had no reserve, signed by another",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // With no stored reserve there is nothing to compare the lift with, so it counts as new and
       // must be signed by the saving account.
       s.reserves.clear();
       p.reserves.erase(p.reserves.begin());
       // Reserve 4 has moved to position 0, because reserve 3 was erased on the line before.
       p.reserves[0].lift->signed_by = "u9";
       // The citations of reserve 3, now gone, are replaced equally on both sides and so are not
       // part of the change.
       p.fiches[0].records["u2"] = s.fiches[0].records["u2"] = pointed("C", "a1");
       p.fiches[1].installations[0].cells["o2"] = s.fiches[1].installations[0].cells["o2"] = "C";
     },
     "u1", manager, "cahier_signature_forged"},
    {"a lift another account signed, changed",
     [](cv::CahierVt& s, cv::CahierVt& p) {
       // Setting u9 on both sides makes the lift an existing one by another account. Changing it
       // is refused as someone else's work, whereas u1's own lift in the next case may be
       // corrected.
       s.reserves[1].lift->signed_by = p.reserves[1].lift->signed_by = "u9";
       p.reserves[1].lift->observations = "Vu";
     },
     "u1", manager, "cahier_signed_by_other"},
    {"an own lift changed", [](cv::CahierVt&, cv::CahierVt& p) { p.reserves[1].lift->observations = "Vu"; }, "u1", manager,
     nullptr},
    {"a new row without cells or signer",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // A row that holds only an id and a label claims no work done, so it needs no signer.
       cv::Installation row;
       row.id = "i2";
       row.label = "Poste B";
       p.fiches[1].installations.push_back(row);
     },
     "u1", manager, nullptr},
    {"a new row with a cell and no signer",
     [](cv::CahierVt&, cv::CahierVt& p) {
       cv::Installation row;
       row.id = "i2";
       row.label = "Poste B";
       // One filled cell is enough to make the row signed work, and an empty signer is then
       // refused like a false one.
       row.cells["o1"] = "C";
       p.fiches[1].installations.push_back(row);
     },
     "u1", manager, "cahier_signature_forged"},
    {"another's row relabelled", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[1].installations[0].label = "Poste A'"; }, "u1",
     manager, nullptr},
    {"another's row re-signed with its cells", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[1].installations[0].signed_by = "u1"; },
     "u1", manager, nullptr},
    {"another's row re-signed with a cell added",
     [](cv::CahierVt&, cv::CahierVt& p) {
       // Taking over the signature with the cells unchanged is allowed by the case above; adding
       // o3 to it alters a1's work and is refused. A new label alone needs no signature at all.
       p.fiches[1].installations[0].signed_by = "u1";
       p.fiches[1].installations[0].cells["o3"] = "NA";
     },
     "u1", manager, "cahier_signed_by_other"},
    {"another's row changed in his name", [](cv::CahierVt&, cv::CahierVt& p) { p.fiches[1].installations[0].cells["o1"] = "NC"; },
     "u1", manager, "cahier_signature_forged"},
    {"a fiche only in the proposed version",
     [](cv::CahierVt& s, cv::CahierVt&) { s.fiches.erase(s.fiches.begin()); }, "u1", manager, nullptr},
};

// The rule returns an error code, or nothing when the change is allowed. Both outcomes are turned
// into text, with "allowed" for nothing, so that a failure shows the two answers side by side with
// the case's description.
TEST(ChangeRule, AnswersEachCodeAndAllowsWhatTheRulesLeave) {
  for (const Case& c : cases) {
    cv::CahierVt stored = notebook();
    cv::CahierVt proposed = notebook();
    c.edit(stored, proposed);
    // The copies are taken after the edit and before the call, so the last check sees whether the
    // rule itself altered either notebook.
    const cv::CahierVt stored_before = stored;
    const cv::CahierVt proposed_before = proposed;
    // `now` is fixed so that the limit can be met to the second: 30 × 86 400 = 2 592 000 s. A
    // trash at 2024-03-02T00:00:00Z reaches it exactly and has expired, one dated a second later
    // has 2 591 999 s and may be restored, and 02:00 at +02:00 is the same instant as midnight
    // UTC.
    const auto code = cv::CahierVt::change_allowed(proposed, c.creation ? nullptr : &stored, c.account, c.standing, now);
    EXPECT_EQ(code.value_or("allowed"), c.code ? c.code : "allowed") << c.what;
    EXPECT_TRUE(stored == stored_before && proposed == proposed_before) << c.what << ": an input changed";
  }
}

// The manager may save work signed by a1 when the attested set recognises it. Without that set the
// same proposal is a forgery.
TEST(ChangeRule, AttestedEntriesLetTheManagerBringInAnAgentsSignedWork) {
  const cv::CahierVt stored = notebook();
  cv::CahierVt proposed = stored;
  // This is the pointing as signed, under R9001, while the proposal carries R3. Both citations
  // reduce to "R" in the key, so the two match.
  cv::Record from_field = pointed("R9001", "a1");
  proposed.fiches[2].records["x1"] = pointed("R3", "a1");
  cv::Installation row;
  row.id = "i2";
  row.label = "Poste B";
  row.cells = {{"o1", "C"}, {"o2", "R9002"}};
  row.signed_by = "a1";
  // The label and the cited number differ from the attested row, and neither counts in the key;
  // the ids, cells and signer do, and they are left alone.
  cv::Installation copied = row;
  copied.label = "Poste B (relevé)";
  copied.cells["o2"] = "R3";
  proposed.fiches[1].installations.push_back(copied);

  EXPECT_EQ(cv::CahierVt::change_allowed(proposed, &stored, "u1", manager, now).value_or("allowed"),
            "cahier_signature_forged");
  cv::Attested attested;
  attested.add_record("f3", "x1", from_field);
  attested.add_installation("f2", row);
  EXPECT_FALSE(cv::CahierVt::change_allowed_attested(proposed, &stored, "u1", manager, now, attested).has_value());

  // The visa is part of the key, so one altered letter code makes the pointing unknown again and
  // the ordinary signature rule applies.
  cv::CahierVt other_visa = proposed;
  other_visa.fiches[2].records["x1"].visa = "XYZ";
  EXPECT_EQ(cv::CahierVt::change_allowed_attested(other_visa, &stored, "u1", manager, now, attested).value_or("allowed"),
            "cahier_signature_forged");
  // The content equals the attested pointing, but it sits under f1 and u9 where f3 and x1 were
  // attested: an entry vouches for one place only.
  cv::CahierVt other_fiche = stored;
  other_fiche.fiches[0].records["u9"] = pointed("R3", "a1");
  // The operation is added too, so that the new pointing has an operation to stand under.
  other_fiche.fiches[0].sections[0].operations.push_back({"u9", "P9"});
  EXPECT_EQ(cv::CahierVt::change_allowed_attested(other_fiche, &stored, "u1", manager, now, attested).value_or("allowed"),
            "cahier_signature_forged");
}

// A recorded signature must be a PNG data URL: an older notebook holding
// another image type can no longer be saved until it is signed again.
TEST(ChangeRule, ANotebookWithAJpegSignatureIsInvalid) {
  // The stored notebook holds the same signature, so the image is no change at all; the proposal
  // is still refused, because it is validated whole.
  cv::CahierVt stored = notebook();
  stored.signatures["JDU"] = "data:image/jpeg;base64,/9j/4AAQ";
  cv::CahierVt proposed = stored;
  EXPECT_EQ(proposed.issue().value_or(""), "signature du visa JDU invalide ou trop lourde");
  EXPECT_EQ(cv::CahierVt::change_allowed(proposed, &stored, "u1", manager, now).value_or("allowed"), "cahier_invalid");
  // Only the proposal is repaired. The stored notebook keeps its old image and the save goes
  // through, so the validity of the stored side does not block it.
  proposed.signatures["JDU"] = "data:image/png;base64,iVBORw0KGgo=";
  EXPECT_FALSE(cv::CahierVt::change_allowed(proposed, &stored, "u1", manager, now).has_value());
}

// Every edit to `worked` touches something left out of the structure, so the two structures stay
// equal. A row's label, changed afterwards, does belong to it.
TEST(Structure, LeavesOutWhatFieldWorkChanges) {
  const cv::CahierVt base = notebook();
  cv::CahierVt worked = base;
  worked.updated_at = "2024-03-30T00:00:00Z";
  worked.fiches[0].records.clear();
  worked.fiches[0].observations = "Vu";
  worked.fiches[0].done_date = "2024-03-30";
  worked.fiches[0].controls_company = worked.fiches[0].controls_moe = true;
  // The row stays and only its cells go: their content is field work, while the row itself, with
  // its label, is structure.
  worked.fiches[1].installations[0].cells.clear();
  worked.fiches[1].installations[0].lifted["o1"] = 3;
  worked.fiches[1].installations[0].signed_at = "t";
  worked.reserves.clear();
  worked.signatures["JDU"] = "data:image/png;base64,";
  EXPECT_EQ(worked.structure(), base.structure());
  cv::CahierVt relabelled = base;
  relabelled.fiches[1].installations[0].label = "Poste Z";
  EXPECT_FALSE(relabelled.structure() == base.structure());
  // The skeleton for a1 also leaves out f3, which a1 created and has not pointed. That leaves f1
  // and f2, and explains why an agent may rename or delete such a fiche.
  const cv::CahierVt skeleton = base.agent_structure("a1");
  // A fatal check, because the next line reads the second fiche and would run past the end of a
  // shorter list.
  ASSERT_EQ(skeleton.fiches.size(), 2u);
  EXPECT_EQ(skeleton.fiches[1].id, "f2");
  EXPECT_EQ(skeleton.generics, base.generics);
}

// "NA" is read trimmed in a unit fiche's pointing (" NA " is not applicable)
// but exactly in a group row's cell (" NA" is a real cell that needs a name).
TEST(Completeness, ListsWhatIsMissingInOrder) {
  cv::CahierVt n = notebook();
  // A missing date is enough for the cover page line, even though the name is there.
  n.header.responsible.date = "";
  // Struck out and without a pointing, u3 is not counted as missing.
  n.fiches[0].sections[0].operations.push_back({"u3", "Barré", false, false});
  n.fiches[0].sections[0].operations.push_back({"u4", "Barré pointé", false, false});
  // This is the one operation counted for Fiche 1: although struck out, u4 has a pointing, and a
  // pointing with a blank name is incomplete.
  n.fiches[0].records["u4"] = {"C", " ", "2024-03-05", "AGT"};
  n.fiches[0].sections[0].operations.push_back({"u5", "NA entouré"});
  n.fiches[0].records["u5"] = {" NA ", "", "", ""};
  // Every cell of i2 is exactly "NA", so the row needs no name, date or visa and is absent from
  // the list; i3 differs by one space and is reported as Poste C.
  n.fiches[1].installations.push_back({"i2", "Poste B", {{"o1", "NA"}, {"o2", "NA"}}, "", "", ""});
  n.fiches[1].installations.push_back({"i3", "Poste C", {{"o1", "NA"}, {"o2", " NA"}}, "", "", ""});
  // The row has a name and a date but neither a visa nor a cell for o2. It still gets a single
  // line.
  n.fiches[1].installations.push_back({"i4", "Poste D", {{"o1", "C"}}, "AGENT", "2024-03-05", ""});
  cv::Fiche survey;
  survey.id = "f4";
  survey.kind = "releve";
  survey.identification = "Relais";
  n.fiches.push_back(survey);
  // The copy is taken after i3 and i4 were added, so it holds the same incomplete rows. Its
  // generic fiche cannot be found, and the expected list has no line for it: the numbers go from
  // Fiche 4 to Fiche 6.
  cv::Fiche lost_group = n.fiches[1];
  lost_group.id = "f5";
  lost_group.generic_id = "gone";
  n.fiches.push_back(lost_group);
  // The link to g1 is kept, so the lack of rows is what gets reported for this one.
  cv::Fiche empty_group = n.fiches[1];
  empty_group.id = "f6";
  empty_group.identification = "Vide";
  empty_group.installations.clear();
  n.fiches.push_back(empty_group);
  // The comparison covers the order too: the cover page first, then the fiches by position, each
  // numbered from 1, with a fiche's rows in their own order.
  EXPECT_EQ(n.completeness_issues(), (std::vector<std::string>{
                                         "Page de garde : nom et date du responsable des VT",
                                         "Fiche 1 (Poste 7) : 1 opération(s) non pointée(s)",
                                         "Fiche 2 (Carré) / Poste C : pointage ou visa incomplet",
                                         "Fiche 2 (Carré) / Poste D : pointage ou visa incomplet",
                                         "Fiche 3 (Poste 9) : 1 opération(s) non pointée(s)",
                                         "Fiche 4 (Relais) : relevé vide",
                                         "Fiche 6 (Vide) : aucune installation",
                                     }));
  // Without fiches the list says so under its own heading, and a name made of one space counts as
  // missing even when the date is given.
  n.fiches.clear();
  n.header.responsible.name = " ";
  n.header.responsible.date = "2024-03-01";
  EXPECT_EQ(n.completeness_issues(), (std::vector<std::string>{"Page de garde : nom et date du responsable des VT",
                                                               "Pièce 4 : aucune fiche de VT"}));
}

// `settle` takes the numbers to act on and does not look at which reserves are lifted: 3 is still
// open here and gets settled, 4 is lifted and its citation stays.
TEST(Settlement, TurnsCitationsOfLiftedReservesIntoConformOnly) {
  cv::CahierVt n = notebook();
  // " r03 " is trimmed and read as 3, so it is settled like "R3"; "R3 bis" below is not a citation
  // and keeps its text.
  n.fiches[0].records["u1"] = {" r03 ", "AGENT", "d", "AGT", "1 V", "a1"};
  n.fiches[1].installations[0].cells = {{"o1", "R3"}, {"o2", "R4"}, {"o3", "R3 bis"}};
  // Generic fiches are left out of the settlement, so this citation has to survive.
  n.generics[0].records["o1"] = {"R3", "", "", ""};
  EXPECT_EQ(n.lifted_numbers(), (std::set<std::uint32_t>{4}));
  n.settle({3});
  // The value alone changes. Name, visa, measure and the signature of a1 stay, for the row as
  // well, whereas `neutralize` blanks the signer.
  EXPECT_EQ(n.fiches[0].records["u1"], (cv::Record{"C", "AGENT", "d", "AGT", "1 V", "a1"}));
  EXPECT_EQ(n.fiches[0].records["u2"].value, "C");
  EXPECT_EQ(n.fiches[1].installations[0].cells,
            (std::map<std::string, std::string>{{"o1", "C"}, {"o2", "R4"}, {"o3", "R3 bis"}}));
  EXPECT_EQ(n.fiches[1].installations[0].signed_by, "a1");
  EXPECT_EQ(n.generics[0].records["o1"].value, "R3");
}

// A notebook before settlement and the same one after it come out alike here: R3 becomes "C", and
// the signer is blanked on both. The measure is kept, so a measure altered along the way still
// shows as a difference.
TEST(Neutralize, SettlesWithoutSignerAndDropsLiftsAndPhotos) {
  cv::CahierVt n = notebook();
  // This pointing is already "C" and is concerned only through the reserve number it remembers: 4
  // is among the numbers given, so its name, visa and signature are blanked.
  n.fiches[0].records["u1"].lifted_reserve = 4;
  // o1 remembers reserve 4 and loses that entry, while o3 remembers 8, which is not among the
  // numbers given, and keeps it.
  n.fiches[1].installations[0].lifted = {{"o1", 4}, {"o3", 8}};
  n.reserves[0].photos = {{"ph1", "a.jpg"}};
  const cv::CahierVt neutral = n.neutralize({3, 4});
  // State and update time are emptied, so two notebooks that differ in them alone have the same
  // neutral form.
  EXPECT_EQ(neutral.state, "");
  EXPECT_EQ(neutral.updated_at, "");
  EXPECT_EQ(neutral.fiches[0].records.at("u1"), (cv::Record{"C", "", "", "", "", "", "", ""}));
  EXPECT_EQ(neutral.fiches[0].records.at("u2"), (cv::Record{"C", "", "", "", "12 V", "", "", ""}));
  const cv::Installation& row = neutral.fiches[1].installations[0];
  EXPECT_EQ(row.cells, (std::map<std::string, std::string>{{"o1", "C"}, {"o2", "C"}}));
  EXPECT_EQ(row.lifted, (std::map<std::string, std::uint32_t>{{"o3", 8}}));
  EXPECT_EQ(row.signed_by, "");
  EXPECT_EQ(row.label, "Poste A");
  // Reserve 4 stays in the list without its lift, and reserve 3 without its photos.
  EXPECT_FALSE(neutral.reserves[1].lift.has_value());
  EXPECT_TRUE(neutral.reserves[0].photos.empty());
  // With no numbers given the row is not concerned and keeps its signer, so signatures are blanked
  // only where a settlement applies.
  const cv::CahierVt untouched = n.neutralize({});
  EXPECT_EQ(untouched.fiches[1].installations[0].signed_by, "a1");
  EXPECT_EQ(n.state, "execution") << "the notebook itself is not changed";
}

// The agent rule compares skeletons without building them: for a change of
// each member, it must answer as the equality of the built structures does.
TEST(Structure, TheAgentRuleAgreesWithTheBuiltStructures) {
  using MemberEdit = void (*)(cv::CahierVt&);
  // Each edit touches one member, whether the skeleton keeps it or leaves it out. The table does
  // not say which: the expected answer comes from the built structures, so a member newly added to
  // the notebook needs an entry here to be compared.
  const MemberEdit edits[] = {
      [](cv::CahierVt& n) { n.kind = "controles"; },
      [](cv::CahierVt& n) { n.template_name = "marche"; },
      [](cv::CahierVt& n) { n.state = "preparation"; },
      [](cv::CahierVt& n) { n.trashed_at = "t"; },
      [](cv::CahierVt& n) { n.creator = "u2"; },
      [](cv::CahierVt& n) { n.creator_name = "X"; },
      [](cv::CahierVt& n) { n.responsible = "u3"; },
      [](cv::CahierVt& n) { n.created_at = "c"; },
      [](cv::CahierVt& n) { n.updated_at = "u"; },
      [](cv::CahierVt& n) { n.previous_edition = "e"; },
      [](cv::CahierVt& n) { n.header.zone = "poste"; },
      [](cv::CahierVt& n) { n.references.push_back({}); },
      [](cv::CahierVt& n) { n.aide_memoire.push_back({}); },
      [](cv::CahierVt& n) { n.generics[0].observations = "o"; },
      [](cv::CahierVt& n) { n.reserves.clear(); },
      [](cv::CahierVt& n) { n.signatures["A"] = "s"; },
      [](cv::CahierVt& n) { n.fiches.pop_back(); },
      [](cv::CahierVt& n) { std::swap(n.fiches[0], n.fiches[1]); },
      [](cv::CahierVt& n) { n.fiches[0].id = "z"; },
      [](cv::CahierVt& n) { n.fiches[0].kind = "group"; },
      [](cv::CahierVt& n) { n.fiches[0].template_number = 9; },
      [](cv::CahierVt& n) { n.fiches[0].template_title = "t"; },
      [](cv::CahierVt& n) { n.fiches[0].identification = "i"; },
      [](cv::CahierVt& n) { n.fiches[0].generic_id = "g"; },
      [](cv::CahierVt& n) { n.fiches[0].sections[0].operations[0].applicable = false; },
      [](cv::CahierVt& n) { n.fiches[0].records.clear(); },
      [](cv::CahierVt& n) { n.fiches[1].installations[0].label = "l"; },
      [](cv::CahierVt& n) { n.fiches[1].installations[0].id = "i9"; },
      [](cv::CahierVt& n) { n.fiches[1].installations.push_back({}); },
      [](cv::CahierVt& n) { n.fiches[1].installations[0].cells.clear(); },
      [](cv::CahierVt& n) { n.fiches[1].installations[0].visa = "v"; },
      [](cv::CahierVt& n) { n.fiches[0].material.resize(1); },
      [](cv::CahierVt& n) { n.fiches[0].material_kind = "new"; },
      [](cv::CahierVt& n) { n.fiches[0].observations = "o"; },
      [](cv::CahierVt& n) { n.fiches[0].controls_company = true; },
      [](cv::CahierVt& n) { n.fiches[0].controls_moe = true; },
      [](cv::CahierVt& n) { n.fiches[0].planned_date = "p"; },
      [](cv::CahierVt& n) { n.fiches[0].done_date = "d"; },
      [](cv::CahierVt& n) { n.fiches[0].created_by = "zz"; },
      [](cv::CahierVt& n) { n.fiches[0].centre = "c"; },
      [](cv::CahierVt& n) { n.fiches[0].approval = cv::Signatory{}; },
      [](cv::CahierVt& n) { n.fiches[2].observations = "own"; },
      [](cv::CahierVt& n) { n.fiches[2].sections.clear(); },
  };
  const cv::CahierVt stored = notebook();
  for (std::size_t i = 0; i < std::size(edits); ++i) {
    // Starting again from `stored` keeps the edits apart; if they piled up, an earlier difference
    // would hide what the current edit does.
    cv::CahierVt proposed = stored;
    edits[i](proposed);
    // A code must come back exactly when the skeletons differ. Editing f3's observations changes
    // nothing, since an empty fiche of a1 is in neither skeleton, while a new identification for
    // f1 does. The index is printed because the edits have no names.
    const bool same = proposed.agent_structure("a1") == stored.agent_structure("a1");
    EXPECT_EQ(cv::CahierVt::agent_fiches_respected(proposed, stored, "a1").has_value(), !same) << "edit " << i;
  }
}

}  // namespace cahier_vt_change_rule_test
