// The cable life sheet's change rule, its history lines between two
// versions, and its tombstone.
#include "sync_protocol/fiche_vie_cable/fiche.hpp"

#include <common/text.hpp>

#include <fmt/format.h>

#include <cstring>
#include <functional>
#include <unordered_map>

namespace sync_protocol::fiche_vie_cable {
namespace {

// Shortest digits, no exponent, a decimal comma: 120, 125,5.
std::string length_text(const std::optional<double>& metres) { return metres ? number_text(*metres) : std::string(); }

// The space between the two parts is trimmed off when one is empty. With both empty the result is
// empty, which compare reads as an end not filled in.
std::string end_text(const CableEnd& end) {
  return std::string(common::trim_unicode_whitespace(end.centre + " " + end.connection));
}

// Works on its own copy, so the stored state keeps its underscore: "en_service" is shown as "en
// service".
std::string state_text(std::string state) {
  for (char& c : state)
    if (c == '_') c = ' ';
  return state;
}

// Empty text stands for a value not filled in, which gives four outcomes: no line when equal,
// "Voie : 2" when filled in, "Voie effacé (2)" when emptied, "Voie : 1 → 2" when replaced.
void compare(std::vector<std::string>& out, std::string_view label, std::string_view before, std::string_view after) {
  if (before == after) return;
  std::string& line = out.emplace_back(label);
  // The 16 spare bytes cover the fixed text around the values. The longest is the "effacé" form at
  // 11 bytes, since "é" takes two in UTF-8.
  line.reserve(label.size() + before.size() + after.size() + 16);
  if (before.empty()) {
    line.append(" : ").append(after);
  } else if (after.empty()) {
    line.append(" effacé (").append(before).append(")");
  } else {
    line.append(" : ").append(before).append(" → ").append(after);
  }
}

// `compare` of the texts of two members, made only when the members differ:
// members equal by `same` have the same text.
template <class Member, class Same, class Text>
void compare_texts(std::vector<std::string>& out, std::string_view label, const Member& before, const Member& after,
                   Same same, Text text) {
  // The test must be no looser than the text: if it called two different texts equal, the history
  // line would be lost. A stricter test costs only the making of two texts, which compare then
  // finds equal.
  if (same(before, after)) return;
  compare(out, label, text(before), text(after));
}

// The same bits: the same text (0 and -0 differ in their texts).
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
  // One side missing is a difference and both missing is not. This must come before the memcmp,
  // which reads both values.
  if (!a || !b) return !a && !b;
  return std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

std::string pk_of(const std::optional<double>& km) { return km ? pk_text(*km) : std::string(); }

// Returns a reference, so the empty name has to be a static that outlives the call. An absent type
// thus compares as empty text.
const std::string& type_name(const std::optional<CableType>& type) {
  static const std::string none;
  return type ? type->name : none;
}

// The id is left out because count_changes has already paired the two segments by it.
bool same_segment(const Segment& a, const Segment& b) {
  return a.lot == b.lot && a.manufacturer == b.manufacturer &&
         common::Codec<std::optional<double>>::equal(a.length_m, b.length_m) && a.connection == b.connection &&
         a.added == b.added;
}

bool same_event(const CableEvent& a, const CableEvent& b) {
  return a.kind == b.kind && a.date == b.date && a.description == b.description && a.agent == b.agent &&
         a.entity == b.entity;
}

// Gives operator== the function-pointer shape that count_changes takes, for parts whose every
// difference counted by == is a modification.
template <class Part>
bool same_part(const Part& a, const Part& b) {
  return a == b;
}

// Added, removed and modified items of a list, matched by `id`.
template <class Part>
void count_changes(std::vector<std::string>& out, std::string_view label, const std::vector<Part>& before,
                   const std::vector<Part>& after, bool (*same)(const Part&, const Part&)) {
  if (before.empty() && after.empty()) return;
  // Keys are views of the ids held in the two lists, so both lists must stay unchanged while the
  // maps live. For a repeated id, emplace keeps the first part.
  std::unordered_map<std::string_view, const Part*> previous;
  for (const Part& part : before) previous.emplace(part.id, &part);
  std::unordered_map<std::string_view, const Part*> newer;
  for (const Part& part : after) newer.emplace(part.id, &part);

  std::size_t added = 0;
  std::size_t modified = 0;
  // Position plays no part, so reordering a list gives no line. From a, b, c to an altered b, c, d
  // this loop counts one added (d) and one modified (b), and the loop over `before` counts one
  // removed (a).
  for (const Part& part : after) {
    const auto found = previous.find(part.id);
    if (found == previous.end())
      ++added;
    else if (!same(*found->second, part))
      ++modified;
  }
  std::size_t removed = 0;
  for (const Part& part : before)
    if (!newer.contains(part.id)) ++removed;

  // A line is written only for a count above zero, so each list gives at most three lines, always
  // in this order.
  if (added > 0) out.push_back(fmt::format("{} : {} ajouté(s)", label, added));
  if (removed > 0) out.push_back(fmt::format("{} : {} retiré(s)", label, removed));
  if (modified > 0) out.push_back(fmt::format("{} : {} modifié(s)", label, modified));
}

}  // namespace

// Called on the incoming version, with the stored one or null when the sheet is new. Answers the
// code of the first rule broken, or nothing when the change may go ahead. Validity comes first, so
// the later rules can count on a deleted version being a bare tombstone.
std::optional<std::string_view> FicheVieCable::change_allowed(const FicheVieCable* stored,
                                                               std::string_view acting_user, bool is_manager) const {
  if (!valid()) return "cable_invalid";
  if (stored != nullptr) {
    // Deletion is final: once the stored sheet is a tombstone, no user can change or revive it,
    // managers included.
    if (stored->deleted) return "cable_deleted";
    // Author and creation time are fixed at creation. The tombstone copies both, so a deletion
    // passes this test too.
    if (created_by != stored->created_by || created_at != stored->created_at) return "cable_identity_immutable";
    if (deleted && !is_manager) return "cable_manager_required";
    return std::nullopt;
  }
  // A new sheet cannot start out deleted, and its author must be the user who sends it.
  if (deleted || created_by != acting_user) return "cable_invalid_creation";
  return std::nullopt;
}

// Called on the newer version with the older as argument. The lines follow the order of the calls
// below, and two versions equal in all the members compared give an empty list.
std::vector<std::string> FicheVieCable::changes(const FicheVieCable& previous) const {
  std::vector<std::string> out;
  compare(out, "Identification", previous.name, name);
  // The poste and the centre are listed too: a move from one to another is a change.
  compare(out, "Poste", previous.poste, poste);
  compare(out, "Centre", previous.centre, centre);
  compare(out, "Fiche n°", previous.sheet_number, sheet_number);
  // Types are compared by name alone.
  compare(out, "Type", type_name(previous.cable_type), type_name(cable_type));
  compare_texts(out, "Longueur (m)", previous.length_m, length_m, same_number, length_text);
  compare(out, "Voie", previous.track, track);
  compare_texts(out, "PK", previous.pk_km, pk_km, same_number, pk_of);
  compare_texts(out, "État", previous.state, state, std::equal_to<>(), state_text);
  compare(out, "Date de pose", previous.laid_on, laid_on);
  compare(out, "Schéma", previous.schema, schema);
  compare_texts(out, "Origine", previous.origin, origin, std::equal_to<>(), end_text);
  compare_texts(out, "Destination", previous.destination, destination, std::equal_to<>(), end_text);
  count_changes(out, "Tronçons", previous.segments, segments, &same_segment);
  count_changes(out, "Boîtes de jonction", previous.junctions, junctions, &same_part<Junction>);
  count_changes(out, "Vérifications", previous.checks, checks, &same_part<TechnicalCheck>);
  count_changes(out, "Interventions", previous.events, events, &same_event);
  // Only the fact of the change is recorded. The text can run to thousands of characters and would
  // swamp the history.
  if (previous.observations != observations) out.emplace_back("Observations modifiées");
  return out;
}

// Keeps what identifies and places the sheet and leaves all other members at their defaults. The
// name and state must stay because issue() refuses a blank name or an unknown state, and the
// creation pair because change_allowed compares it. valid() compares deleted sheets with this
// result, so a member added or dropped here changes which deletions are accepted.
FicheVieCable FicheVieCable::tombstone() const {
  FicheVieCable stone;
  stone.name = name;
  stone.poste_id = poste_id;
  stone.poste = poste;
  stone.centre_id = centre_id;
  stone.centre = centre;
  stone.state = state;
  stone.created_by = created_by;
  stone.created_at = created_at;
  stone.deleted = true;
  return stone;
}

}  // namespace sync_protocol::fiche_vie_cable
