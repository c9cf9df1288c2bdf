// The notebook change rule with its signature and agent rules, and the
// skeletons they compare: the structure of a notebook and the neutral form
// of a closed one.
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <common/date.hpp>

#include <algorithm>

namespace sync_protocol::cahier_vt {
namespace {

using Code = std::optional<std::string>;
using Numbers = std::set<std::uint32_t>;

// Equal once `trashedAt` and/or `updatedAt` are set aside.
bool equal_setting_aside(const CahierVt& a, const CahierVt& b, bool trashed_at) {
  // Blanking the dates on copies leaves the notebook equality to judge the rest, so an edit sent
  // along with a trash or a restore shows up as a difference.
  CahierVt left = a;
  CahierVt right = b;
  left.updated_at.clear();
  right.updated_at.clear();
  if (trashed_at) {
    left.trashed_at.reset();
    right.trashed_at.reset();
  }
  return left == right;
}

// A trash, a restore or a change of `responsible`: the creator as VT
// manager, or an administrator.
bool creator_may(const CahierVt& stored, std::string_view account, std::uint8_t standing) {
  // An agent is refused even as the creator, a manager has to be the creator, and any other
  // standing passes whatever the account.
  if (standing == authority::agent) return false;
  return standing != authority::manager || stored.creator == account;
}

bool cites_one_of(std::string_view text, const Numbers& numbers) {
  const auto cited = reserve_reference(text);
  return cited && numbers.contains(*cited);
}

// The pointer leads into `items` and holds only while that vector is unchanged. With repeated ids
// the first one wins.
template <class T, class Id>
const T* first_with_id(const std::vector<T>& items, const Id& id) {
  const auto found = std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// The lifts that the proposal adds: with 2 and 5 lifted in the proposal and 2 in the stored
// notebook, the result is {5}. A reserve lifted earlier thus gives no leave to rewrite the
// pointings of others.
Numbers newly_lifted(const CahierVt& proposed, const CahierVt& stored) {
  Numbers numbers = proposed.lifted_numbers();
  for (const std::uint32_t number : stored.lifted_numbers()) numbers.erase(number);
  return numbers;
}

// Expects `stored.trashed_at` to be set, since it is read without a test. A proposal that still
// carries a trash date must match the stored notebook but for `updated_at`; one without is a
// restore.
Code restore_or_stay_trashed(const CahierVt& proposed, const CahierVt& stored, std::string_view account,
                             std::uint8_t standing, std::chrono::system_clock::time_point now) {
  if (proposed.trashed_at) {
    if (equal_setting_aside(proposed, stored, false)) return std::nullopt;
    return "cahier_trashed";
  }
  if (!creator_may(stored, account, standing)) return "cahier_creator_required";
  const auto trashed = common::parse_rfc3339(*stored.trashed_at);
  if (!trashed) return "cahier_invalid";
  using std::chrono::nanoseconds;
  const auto elapsed = std::chrono::duration_cast<nanoseconds>(now - trashed->seconds) - nanoseconds(trashed->nanoseconds);
  // The division drops the fraction: 2,591,999.9 seconds still pass, while 2,592,000, exactly 30
  // days, are refused.
  if (elapsed.count() / 1'000'000'000 > 2'591'999) return "cahier_trash_expired";
  if (equal_setting_aside(proposed, stored, true)) return std::nullopt;
  return "cahier_restore_only";
}

Code trash(const CahierVt& proposed, const CahierVt& stored, std::string_view account, std::uint8_t standing) {
  if (!creator_may(stored, account, standing)) return "cahier_creator_required";
  // The stored state is the one tested, so a proposal that also moves a closed notebook back to
  // execution does not open the way to the trash.
  if (stored.state != "execution" && stored.state != "preparation") return "cahier_closed_not_deletable";
  if (equal_setting_aside(proposed, stored, true)) return std::nullopt;
  return "cahier_trash_only";
}

// A closed notebook may go to archived and back, though not by an agent, and otherwise change only
// in what `neutralize` levels. The signature rules come last, over the few edits that this
// comparison lets through.
Code closed(const CahierVt& proposed, const CahierVt& stored, std::string_view account, std::uint8_t standing,
            const Attested& attested) {
  if (proposed.state != "closed" && proposed.state != "archived") return "cahier_closed";
  if (proposed.state != stored.state && standing == authority::agent) return "cahier_manager_required";
  // `neutralize` drops every lift, so the comparison below cannot see one that was removed or
  // altered; this loop does.
  for (const Reserve& kept : stored.reserves) {
    if (!kept.lift) continue;
    const Reserve* now = first_with_id(proposed.reserves, kept.id);
    if (now == nullptr || !now->lift || !(*now->lift == *kept.lift)) return "cahier_closed";
  }
  // Both sides are levelled with the same numbers, those lifted by this very proposal; an edit
  // tied to an older lift stays visible and is refused.
  const Numbers lifted = newly_lifted(proposed, stored);
  if (!(proposed.neutralize(lifted) == stored.neutralize(lifted))) return "cahier_closed";
  return CahierVt::signatures_respected(proposed, stored, account, attested);
}

// The limits an agent meets beyond the signatures: a new fiche must bear the agent's own account,
// and a stored reserve must keep its number and any lift it has. Only stored reserves are looped
// over, so adding one is not refused here.
Code agent_same_state(const CahierVt& proposed, const CahierVt& stored, std::string_view account) {
  for (const Fiche& fiche : proposed.fiches)
    if (first_with_id(stored.fiches, fiche.id) == nullptr && fiche.created_by != account)
      return "cahier_signature_forged";
  if (auto code = CahierVt::agent_fiches_respected(proposed, stored, account)) return code;
  for (const Reserve& kept : stored.reserves) {
    const Reserve* now = first_with_id(proposed.reserves, kept.id);
    if (now == nullptr || now->number != kept.number) return "cahier_manager_required";
    if (kept.lift && (!now->lift || !(*now->lift == *kept.lift))) return "cahier_manager_required";
  }
  return std::nullopt;
}

// With reserve 5 newly lifted, a value citing 5 is settled when it becomes exactly "C", bears a
// mark among the new lifts and keeps its measure. A deleted pointing is not a settled one.
bool pointing_settled(const Record& kept, const Record* now, const Numbers& lifted) {
  return cites_one_of(kept.value, lifted) && now != nullptr && now->value == "C" && now->lifted_reserve &&
         lifted.contains(*now->lifted_reserve) && now->measure == kept.measure;
}

// `now` is null for a removed pointing and `kept` for an added one. What is written must be signed
// by the account or attested; what it replaces must be unsigned, the account's own or settled by a
// lift. A replacement meets both tests, so signing it oneself is not enough to overwrite another's
// pointing.
Code pointing_respected(const Fiche& proposed, std::string_view key, const Record* now, const Record* kept,
                        std::string_view account, const Attested& attested, const Numbers& lifted) {
  // Unchanged pointings leave before the signature tests, otherwise an ordinary save would be
  // refused for the signatures of others it merely carries along.
  if (now != nullptr && kept != nullptr && *now == *kept) return std::nullopt;
  if (now != nullptr && now->signed_by != account && !attested.record(proposed.id, key, *now))
    return "cahier_signature_forged";
  if (kept != nullptr && !kept->signed_by.empty() && kept->signed_by != account && !pointing_settled(*kept, now, lifted))
    return "cahier_signed_by_other";
  return std::nullopt;
}

// Both maps walked together in ascending key order.
Code pointings_respected(const Fiche& proposed, const Fiche& stored, std::string_view account,
                         const Attested& attested, const Numbers& lifted) {
  // With keys a and c proposed against a and b stored, the walk compares a with a, then takes b as
  // removed and c as added. It relies on both maps sharing one key order.
  auto now = proposed.records.begin();
  auto kept = stored.records.begin();
  while (now != proposed.records.end() || kept != stored.records.end()) {
    Code code;
    // The end tests come before the key comparisons, so an iterator at the end of its map is not
    // dereferenced.
    if (kept == stored.records.end() || (now != proposed.records.end() && now->first < kept->first)) {
      code = pointing_respected(proposed, now->first, &now->second, nullptr, account, attested, lifted);
      ++now;
    } else if (now == proposed.records.end() || kept->first < now->first) {
      code = pointing_respected(proposed, kept->first, nullptr, &kept->second, account, attested, lifted);
      ++kept;
    } else {
      code = pointing_respected(proposed, now->first, &now->second, &kept->second, account, attested, lifted);
      ++now;
      ++kept;
    }
    if (code) return code;
  }
  return std::nullopt;
}

// Leaving the label out lets a row be renamed without a new signature. A member added to the row
// has to be listed here too, or a change to it alone would pass for no change.
bool rows_equal_but_label(const Installation& a, const Installation& b) {
  return a.id == b.id && a.cells == b.cells && a.name == b.name && a.date == b.date && a.visa == b.visa &&
         a.signed_by == b.signed_by && a.signed_name == b.signed_name && a.signed_at == b.signed_at &&
         a.lifted == b.lifted;
}

// Only the cells settled by a newly lifted reserve may change in a row
// another account signed.
bool cell_settled(const Installation& now, const std::string& key, const std::string& kept_cell,
                  const std::string& now_cell, const Numbers& lifted) {
  // An untouched cell passes whatever it holds; a changed one needs its mark under the same key in
  // the proposed row.
  if (now_cell == kept_cell) return true;
  const auto mark = now.lifted.find(key);
  return cites_one_of(kept_cell, lifted) && now_cell == "C" && mark != now.lifted.end() && lifted.contains(mark->second);
}

// Only the cells settled by a newly lifted reserve may change in a row
// another account signed; none may be added or removed.
bool cells_settled_only(const Installation& now, const Installation& kept, const Numbers& lifted) {
  // Equal sizes allow the two maps to be stepped together, and a key swapped for another then
  // shows as a mismatch.
  if (now.cells.size() != kept.cells.size()) return false;
  for (auto a = now.cells.begin(), b = kept.cells.begin(); a != now.cells.end(); ++a, ++b)
    if (a->first != b->first || !cell_settled(now, a->first, b->second, a->second, lifted)) return false;
  return true;
}

// Rows are paired by id. A new row without cells needs no signature, while one with cells needs
// the account's own or an attestation. A changed row needs the same, and must also respect whoever
// signed it before.
Code rows_respected(const Fiche& proposed, const Fiche& stored, std::string_view account, const Attested& attested,
                    const Numbers& lifted) {
  for (const Installation& now : proposed.installations) {
    const Installation* kept = first_with_id(stored.installations, now.id);
    if (kept == nullptr) {
      if (!now.cells.empty() && now.signed_by != account && !attested.installation(proposed.id, now))
        return "cahier_signature_forged";
      continue;
    }
    if (rows_equal_but_label(now, *kept)) continue;
    if (now.signed_by != account && !attested.installation(proposed.id, now)) return "cahier_signature_forged";
    // The earlier signature decides here, even when the new one is the account's own: a lift lets
    // the account sign the row again, but not alter its other cells.
    if (!kept->signed_by.empty() && kept->signed_by != account && !cells_settled_only(now, *kept, lifted))
      return "cahier_signed_by_other";
  }
  return std::nullopt;
}

// The value, the measure and the lift mark are left for the caller to deal with.
void unsign(Record& pointing) {
  pointing.name.clear();
  pointing.date.clear();
  pointing.visa.clear();
  pointing.signed_by.clear();
  pointing.signed_name.clear();
  pointing.signed_at.clear();
}

void unsign(Installation& row) {
  row.name.clear();
  row.date.clear();
  row.visa.clear();
  row.signed_by.clear();
  row.signed_name.clear();
  row.signed_at.clear();
}

// Rows keep their id and label while their contents and signatures go. `same_fiche_structure`
// compares the members that remain, so the two have to change together.
Fiche fiche_structure(const Fiche& fiche) {
  Fiche skeleton = fiche;
  skeleton.records.clear();
  skeleton.material.clear();
  skeleton.observations.clear();
  skeleton.done_date.clear();
  skeleton.controls_company = false;
  skeleton.controls_moe = false;
  for (Installation& row : skeleton.installations) {
    row.cells.clear();
    row.lifted.clear();
    unsign(row);
  }
  return skeleton;
}

// Presence is what counts: a record or cell with an empty text also makes the fiche a pointed one.
bool holds_pointed(const Fiche& fiche) {
  return !fiche.records.empty() || std::any_of(fiche.installations.begin(), fiche.installations.end(),
                                               [](const Installation& row) { return !row.cells.empty(); });
}

// `fiche_structure(a) == fiche_structure(b)` without the copies.
bool same_fiche_structure(const Fiche& a, const Fiche& b) {
  // `fiche_structure` empties the rest of a row, hence only id and label. The four-iterator
  // `std::equal` also fails on unequal lengths, so adding, removing or reordering rows counts as a
  // change.
  const auto same_rows = [](const Installation& x, const Installation& y) { return x.id == y.id && x.label == y.label; };
  return a.id == b.id && a.kind == b.kind && a.template_number == b.template_number &&
         a.template_title == b.template_title && a.identification == b.identification && a.generic_id == b.generic_id &&
         a.sections == b.sections &&
         std::equal(a.installations.begin(), a.installations.end(), b.installations.begin(), b.installations.end(),
                    same_rows) &&
         a.material_kind == b.material_kind && a.planned_date == b.planned_date && a.created_by == b.created_by &&
         a.centre == b.centre && a.approval == b.approval;
}

// `a.agent_structure(account) == b.agent_structure(account)` without the copies.
bool same_agent_structure(const CahierVt& a, const CahierVt& b, std::string_view account) {
  if (a.kind != b.kind || a.template_name != b.template_name || a.state != b.state || a.trashed_at != b.trashed_at ||
      a.creator != b.creator || a.creator_name != b.creator_name || a.responsible != b.responsible ||
      a.created_at != b.created_at || a.previous_edition != b.previous_edition || !(a.header == b.header) ||
      a.references != b.references || a.aide_memoire != b.aide_memoire || a.generics != b.generics)
    return false;
  const auto others = [&](const Fiche& fiche) { return fiche.created_by != account; };
  // The account's own fiches are stepped over on both sides. Stored A, own, B against proposed A,
  // B, own still matches, because the others read A, B in both; swapping A and B would not.
  auto x = std::find_if(a.fiches.begin(), a.fiches.end(), others);
  auto y = std::find_if(b.fiches.begin(), b.fiches.end(), others);
  while (x != a.fiches.end() && y != b.fiches.end()) {
    if (!same_fiche_structure(*x, *y)) return false;
    x = std::find_if(x + 1, a.fiches.end(), others);
    y = std::find_if(y + 1, b.fiches.end(), others);
  }
  // Both walks have to run out together; a fiche left on one side was added or removed.
  return x == a.fiches.end() && y == b.fiches.end();
}

}  // namespace

// The empty set attests nothing, so an added or changed pointing needs the account's own
// signature.
std::optional<std::string> CahierVt::change_allowed(const CahierVt& proposed, const CahierVt* stored,
                                                    std::string_view account, std::uint8_t standing,
                                                    std::chrono::system_clock::time_point now) {
  return change_allowed_attested(proposed, stored, account, standing, now, Attested{});
}

// Runs the rules in order and returns the code of the first refusal, or nothing when the change
// may stand. Each step narrows the case for the next: past the trash and closed branches, the
// stored notebook is in neither condition, and the remaining rules deal with a change of state or
// with edits inside one state.
std::optional<std::string> CahierVt::change_allowed_attested(const CahierVt& proposed, const CahierVt* stored,
                                                             std::string_view account, std::uint8_t standing,
                                                             std::chrono::system_clock::time_point now,
                                                             const Attested& attested) {
  if (!proposed.valid()) return "cahier_invalid";
  if (stored == nullptr) {
    if (standing == authority::agent) return "cahier_project_manager_required";
    if (proposed.state == "preparation" && !proposed.trashed_at && proposed.creator == account &&
        proposed.reserves.empty())
      return std::nullopt;
    return "cahier_invalid_creation";
  }
  // Tested ahead of the branches, so neither a trash nor a restore can carry a new creator along.
  if (proposed.creator != stored->creator || proposed.created_at != stored->created_at ||
      proposed.previous_edition != stored->previous_edition)
    return "cahier_identity_immutable";
  if (stored->trashed_at) return restore_or_stay_trashed(proposed, *stored, account, standing, now);
  if (proposed.trashed_at) return trash(proposed, *stored, account, standing);

  if (proposed.responsible != stored->responsible && !creator_may(*stored, account, standing))
    return "cahier_creator_required";
  if (stored->state == "closed" || stored->state == "archived")
    return closed(proposed, *stored, account, standing, attested);
  if (proposed.state != stored->state) {
    if (standing == authority::agent) return "cahier_manager_required";
    const std::string& from = stored->state;
    const std::string& to = proposed.state;
    // Completeness is asked of the proposal and only on closing, so the last missing pointing may
    // arrive in the same change.
    if (from == "execution" && to == "closed") {
      if (!proposed.completeness_issues().empty()) return "cahier_incomplete";
    } else if (!(from == "preparation" && to == "execution") && !(from == "execution" && to == "preparation")) {
      return "cahier_invalid_transition";
    }
    return signatures_respected(proposed, *stored, account, attested);
  }
  if (auto code = signatures_respected(proposed, *stored, account, attested)) return code;
  // Signatures bind every standing; past them, only an agent meets further limits.
  if (standing != authority::agent) return std::nullopt;
  return agent_same_state(proposed, *stored, account);
}

// Lifts are judged first: one left as it was passes, an altered one must have been signed by the
// account before, and a new one must be signed by it now. Pointings and rows follow, for fiches
// found on both sides.
std::optional<std::string> CahierVt::signatures_respected(const CahierVt& proposed, const CahierVt& stored,
                                                          std::string_view account, const Attested& attested) {
  const Numbers lifted = newly_lifted(proposed, stored);
  for (const Reserve& reserve : proposed.reserves) {
    if (!reserve.lift) continue;
    const Reserve* kept = stored.reserves.empty() ? nullptr : first_with_id(stored.reserves, reserve.id);
    if (kept != nullptr && kept->lift) {
      if (*kept->lift == *reserve.lift) continue;
      if (kept->lift->signed_by != account) return "cahier_signed_by_other";
    } else if (reserve.lift->signed_by != account) {
      return "cahier_signature_forged";
    }
  }
  if (proposed.fiches.empty() || stored.fiches.empty()) return std::nullopt;
  for (const Fiche& fiche : proposed.fiches) {
    const Fiche* kept = first_with_id(stored.fiches, fiche.id);
    if (kept == nullptr) continue;
    if (auto code = pointings_respected(fiche, *kept, account, attested, lifted)) return code;
    if (auto code = rows_respected(fiche, *kept, account, attested, lifted)) return code;
  }
  return std::nullopt;
}

// The first comparison leaves out the account's own fiches, hence the loop: once the stored
// version of one holds pointings, it can no longer be removed or restructured. Without pointings
// it may still be rewritten or dropped.
std::optional<std::string> CahierVt::agent_fiches_respected(const CahierVt& proposed, const CahierVt& stored,
                                                            std::string_view account) {
  if (!same_agent_structure(proposed, stored, account)) return "cahier_manager_required";
  for (const Fiche& kept : stored.fiches) {
    if (kept.created_by != account || !holds_pointed(kept)) continue;
    const Fiche* now = first_with_id(proposed.fiches, kept.id);
    if (now == nullptr || !same_fiche_structure(*now, kept)) return "cahier_manager_required";
  }
  return std::nullopt;
}

CahierVt CahierVt::structure() const {
  CahierVt skeleton = *this;
  skeleton.updated_at.clear();
  skeleton.reserves.clear();
  skeleton.signatures.clear();
  for (Fiche& fiche : skeleton.fiches) fiche = fiche_structure(fiche);
  return skeleton;
}

// What remains is the part of the notebook an agent may not touch. `same_agent_structure` gives
// the same verdict without building it, and has to follow a change made here.
CahierVt CahierVt::agent_structure(std::string_view account) const {
  CahierVt skeleton = structure();
  std::erase_if(skeleton.fiches, [&](const Fiche& fiche) { return fiche.created_by == account; });
  return skeleton;
}

// Brings the states before and after a lift to one form. For {5}, a stored value citing 5 and its
// settled "C" marked with 5 both end as an unsigned, unmarked "C", so the comparison sees only
// edits that the lift does not explain.
CahierVt CahierVt::neutralize(const std::set<std::uint32_t>& numbers) const {
  CahierVt neutral = *this;
  // With the state emptied, closed and archived compare equal; `closed` has judged that move
  // beforehand.
  neutral.state.clear();
  neutral.updated_at.clear();
  for (Fiche& fiche : neutral.fiches) {
    for (auto& [key, pointing] : fiche.records) {
      // Two tests are needed because the stored side still cites the reserve, while the proposed
      // side carries the mark.
      const bool settled = cites_one_of(pointing.value, numbers) ||
                           (pointing.lifted_reserve && numbers.contains(*pointing.lifted_reserve));
      if (!settled) continue;
      // The measure stays, so a lift that alters it still shows as a difference.
      pointing.value = "C";
      pointing.lifted_reserve.reset();
      unsign(pointing);
    }
    for (Installation& row : fiche.installations) {
      bool marked = false;
      for (auto& [key, cell] : row.cells) {
        const auto mark = row.lifted.find(key);
        if (cites_one_of(cell, numbers) || (mark != row.lifted.end() && numbers.contains(mark->second))) {
          cell = "C";
          marked = true;
        }
      }
      // Marks with other numbers are kept, so a change to an earlier settlement remains visible.
      std::erase_if(row.lifted, [&](const auto& entry) { return numbers.contains(entry.second); });
      // One signature covers the whole row, so a single levelled cell is enough to clear it; the
      // other rows keep theirs.
      if (marked) unsign(row);
    }
  }
  // Lifts and photos go for all reserves, not just for `numbers`. The reserves themselves stay, so
  // adding or removing one still counts.
  for (Reserve& reserve : neutral.reserves) {
    reserve.lift.reset();
    reserve.photos.clear();
  }
  return neutral;
}

}  // namespace sync_protocol::cahier_vt
