// The fiche check, its field predicates, and the filter keeping one
// installation row of a fiche.
#include "sync_protocol/cahier_vt/fiche.hpp"

#include "fiche_walk.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>

namespace sync_protocol::cahier_vt {

namespace {

// Checks the form of one fiche and returns the first problem as a message in French, or nothing.
// Both entry points share one sequence: the fiche's own members, its sections, which contents its
// kind allows, then pointings, installations and materials. The order matters, since the sections
// fill the set of operation ids that the pointings are matched against. A caller may also pass a
// collector that notes the first citation of an unknown reserve without making the fiche fail.
constexpr std::array<bool, 256> identifier_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  table['-'] = table['_'] = true;
  return table;
}();

}  // namespace

// Accepts 1 to 64 bytes. The refusal of an empty text matters to `IdSet`, where an empty view
// marks a free slot.
bool id_ok(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  // The cast keeps bytes above 127 from becoming negative indexes where `char` is signed.
  for (const char c : text)
    if (!identifier_bytes[static_cast<unsigned char>(c)]) return false;
  return true;
}

bool date_or_empty(std::string_view text) { return text.empty() || common::parse_date(text).has_value(); }

bool signatory_ok(const Signatory& signatory) {
  return common::text_ok(signatory.name, 300) && common::text_ok(signatory.function, 300) &&
         date_or_empty(signatory.date) && common::text_ok(signatory.visa, 40);
}

// The rows kept stay in order; when none has that id, the vector ends up empty.
void keep_installation(std::vector<Installation>& installations, std::string_view installation_id) {
  std::erase_if(installations, [&](const Installation& row) { return row.id != installation_id; });
}

namespace {

using Issue = std::optional<std::string>;

// A generic fiche passes only where one is asked for, and the other three kinds only where it is
// not.
bool kind_fits(const Fiche& fiche, bool generic) {
  if (generic) return fiche.kind == "generic";
  return fiche.kind == "unit" || fiche.kind == "group" || fiche.kind == "releve";
}

// Runs first, so the later steps can count on a known kind and on bounded numbers of sections,
// rows and materials.
Issue check_own_members(const Fiche& fiche, bool generic) {
  if (!kind_fits(fiche, generic) || !id_ok(fiche.id) || fiche.template_number > 999)
    return "type ou identifiant de fiche invalide";
  if (!common::text_ok(fiche.template_title, 300) || !common::text_ok(fiche.identification, 300))
    return "identification trop longue (300 caractères maximum)";
  if (!common::text_ok(fiche.observations, 4000)) return "observations trop longues (4 000 caractères maximum)";
  if (!common::text_ok(fiche.created_by, 100)) return "auteur de fiche invalide";
  if (!common::text_ok(fiche.centre, 300) || (fiche.approval && !signatory_ok(*fiche.approval)))
    return "centre ou approbation de la fiche invalide";
  if (!date_or_empty(fiche.planned_date) || !date_or_empty(fiche.done_date))
    return "date de remise prévue ou réalisée invalide";
  if (fiche.sections.size() > 40) return "trop de rubriques (40 maximum)";
  if (fiche.installations.size() > 200) return "trop d’installations (200 maximum par regroupement)";
  if (fiche.material.size() > 1000) return "trop de matériels (1 000 maximum)";
  const std::string& nature = fiche.material_kind;
  if (!nature.empty() && nature != "function" && nature != "removed" && nature != "new")
    return "nature du relevé invalide";
  return std::nullopt;
}

// A set of identifiers of known most size, without a node per entry: open
// addressing over a table at least twice that size. Holds non-empty texts.
class IdSet {
 public:
  // For 100 identifiers the capacity doubles from 16 to 256, the first power of two not below 200.
  // At least half the slots stay free, which lets each search end, and the power of two allows a
  // mask instead of a remainder.
  explicit IdSet(std::size_t most) {
    std::size_t capacity = 16;
    while (capacity < 2 * most) capacity *= 2;
    slots_.resize(capacity);
  }
  // False when the set held `id` already.
  bool insert(std::string_view id) {
    std::string_view& slot = find(id);
    if (!slot.empty()) return false;
    slot = id;
    return true;
  }
  // `find` hands out a writable slot for `insert`; here the slot is only read, so the cast alters
  // nothing.
  bool contains(std::string_view id) const { return !const_cast<IdSet*>(this)->find(id).empty(); }

 private:
  // Probes one slot after another and wraps at the end: in a table of 16, a start at 15 goes on to
  // 0, then 1, until it meets the id or a free slot.
  std::string_view& find(std::string_view id) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::hash<std::string_view>{}(id) & mask;; i = (i + 1) & mask)
      if (slots_[i].empty() || slots_[i] == id) return slots_[i];
  }
  // Views into the strings of the fiche, which must outlive the set and stay unchanged meanwhile.
  std::vector<std::string_view> slots_;
};

// At most 40 sections of 120 operations reach the set: a longer section
// fails before its operations are read.
std::size_t operations_met(const Fiche& fiche) {
  std::size_t count = 0;
  for (const Section& section : fiche.sections) count += std::min<std::size_t>(section.operations.size(), 120);
  return count;
}

// Fills `operations` with the identifiers met, which the pointings use.
Issue check_sections(const Fiche& fiche, IdSet& operations) {
  for (const Section& section : fiche.sections) {
    if (!common::text_ok(section.title, 300) || section.operations.size() > 120)
      return "rubrique invalide ou trop d’opérations (120 maximum)";
    for (const Operation& operation : section.operations) {
      // The form is checked before the insertion, as an empty id would leave its slot looking
      // free. One set serves all sections, so an id repeated in another section is refused too.
      if (!id_ok(operation.id) || !operations.insert(operation.id)) return "opération en double";
      if (common::is_blank(operation.label)) return "une opération n’a pas de libellé";
      if (!common::text_ok(operation.label, 1000) || !common::text_ok(operation.tolerance, 300))
        return "libellé ou tolérance d’opération trop long";
    }
  }
  return std::nullopt;
}

constexpr const char* no_installations = "installations sur une fiche qui n’est pas un regroupement";
constexpr const char* no_material = "matériels sur une fiche qui n’est pas un relevé";
constexpr const char* no_pointings = "pointages sur une fiche qui n’est pas unitaire";
constexpr const char* no_operations = "un regroupement ou un relevé ne porte pas d’opérations";

// Operations belong to unit and generic fiches, pointings to unit ones, rows to groups and
// materials to the last kind. A `generic_id` or `material_kind` on its own already counts as
// contents. The final branch relies on `check_own_members` having limited the kinds.
Issue check_contents(const Fiche& fiche) {
  const bool installations = !fiche.installations.empty() || fiche.generic_id.has_value();
  const bool material = !fiche.material.empty() || !fiche.material_kind.empty();
  const bool pointings = !fiche.records.empty();
  if (fiche.kind == "unit" || fiche.kind == "generic") {
    if (installations) return no_installations;
    if (material) return no_material;
    if (fiche.kind == "generic" && pointings) return no_pointings;
  } else if (fiche.kind == "group") {
    if (!fiche.sections.empty()) return no_operations;
    // Only the form of the id is checked; the generic fiche itself is not looked up.
    if (!fiche.generic_id || !id_ok(*fiche.generic_id)) return "regroupement sans fiche générique";
    if (material) return no_material;
    if (pointings) return no_pointings;
  } else {  // "releve"
    if (!fiche.sections.empty()) return no_operations;
    if (installations) return no_installations;
    if (pointings) return no_pointings;
  }
  return std::nullopt;
}

// Needs the set that `check_sections` filled, so that a pointing left behind by a removed
// operation is found.
Issue check_pointings(const Fiche& fiche, const IdSet& operations, MissingCitation* missing) {
  for (const auto& [key, pointing] : fiche.records) {  // ascending byte order of the keys
    if (key.empty() || !operations.contains(key)) return "pointage d’une opération supprimée";
    if (!common::text_ok(pointing.value, 500) || !common::text_ok(pointing.measure, 200) ||
        !common::text_ok(pointing.name, 300) || !common::text_ok(pointing.visa, 40))
      return "pointage trop long (valeur, nom ou visa)";
    if (!date_or_empty(pointing.date)) return "date de pointage invalide";
    // The citation is noted, not refused, and the key order of the map settles which one comes
    // first.
    if (missing != nullptr) missing->look_at(pointing.value);
  }
  return std::nullopt;
}

std::string installation_name(const Installation& row) {
  return common::is_blank(row.label) ? std::string("sans nom") : row.label;
}

Issue check_installations(const Fiche& fiche, MissingCitation* missing) {
  std::unordered_set<std::string_view> seen;
  for (const Installation& row : fiche.installations) {
    // The text is built only when a check fails, so a valid row costs no message.
    const auto message = [&](std::string_view what) { return "installation " + installation_name(row) + std::string(what); };
    // A malformed id gets the same message as a repeated one.
    if (!id_ok(row.id) || !seen.insert(row.id).second) return message(" en double");
    if (!common::text_ok(row.label, 300) || !common::text_ok(row.name, 300) || !common::text_ok(row.visa, 40))
      return message(" : libellé, nom ou visa trop long");
    if (!date_or_empty(row.date)) return message(" : date invalide");
    if (row.cells.size() > 120) return message(" : case invalide");
    for (const auto& [key, cell] : row.cells) {  // ascending byte order of the keys
      // Keys are checked for form alone, since the operations they name belong to the generic
      // fiche and not to this one.
      if (!id_ok(key) || !common::text_ok(cell, 500)) return message(" : case invalide");
      if (missing != nullptr) missing->look_at(cell);
    }
  }
  return std::nullopt;
}

Issue check_material(const Fiche& fiche) {
  std::unordered_set<std::string_view> seen;
  for (const Material& row : fiche.material) {
    // Messages name a material by its function, or by its designation when the function is blank.
    const std::string& name = common::is_blank(row.function) ? row.designation : row.function;
    const auto message = [&](std::string_view what) { return "matériel " + name + std::string(what); };
    if (!id_ok(row.id) || !seen.insert(row.id).second) return message(" en double");
    for (const std::string* text : {&row.designation, &row.symbol, &row.maker, &row.series_letter, &row.series_number,
                                    &row.function, &row.line, &row.pk, &row.repere, &row.ns1_marker, &row.origin,
                                    &row.scan})
      if (!common::text_ok(*text, 300)) return message(" : champ trop long");
    if (!date_or_empty(row.manufactured) || !date_or_empty(row.function_date)) return message(" : date invalide");
    if (!row.scan_source.empty() && row.scan_source != "carton" && row.scan_source != "relais")
      return message(" : origine de lecture invalide");
  }
  return std::nullopt;
}

}  // namespace

namespace {

Issue check(const Fiche& fiche, bool generic, MissingCitation* missing) {
  if (auto problem = check_own_members(fiche, generic)) return problem;
  // The table does not grow, so it is sized for all the operations that can reach it before the
  // first insertion.
  IdSet operation_ids(operations_met(fiche));
  if (auto problem = check_sections(fiche, operation_ids)) return problem;
  if (auto problem = check_contents(fiche)) return problem;
  if (auto problem = check_pointings(fiche, operation_ids, missing)) return problem;
  if (auto problem = check_installations(fiche, missing)) return problem;
  return check_material(fiche);
}

}  // namespace

// With no collector, a citation of an unknown reserve goes unreported on this path.
std::optional<std::string> Fiche::issue(bool generic) const { return check(*this, generic, nullptr); }

void MissingCitation::look_at(const std::string& value) {
  // The first citation found is kept. With reserves 1 and 2 known, texts citing 2, 7 and 9 leave
  // the one citing 7 in `text` and 7 in `number`.
  if (text) return;
  const auto cited = reserve_reference(value);
  if (!cited || reserves.contains(*cited)) return;
  text = value;
  number = *cited;
}

// A citation already held by `missing` stays, so one collector passed over several fiches keeps
// the earliest. It may also be filled when a later check refuses the fiche.
std::optional<std::string> fiche_issue(const Fiche& fiche, bool generic, MissingCitation& missing) {
  return check(fiche, generic, &missing);
}

}  // namespace sync_protocol::cahier_vt
