// The definition digest of a target: what its operation is in a notebook,
// hashed from a compact JSON array whose form is fixed here, not by the
// records' writers (so that a change of a writer cannot move the digests).
#include "definitions.hpp"

#include <common/hash.hpp>
#include <common/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace sync_protocol::cahier_collaboration {
namespace {

// Ids may repeat in a list; the first fiche in list order wins, the same rule DefinitionIndex
// keeps with try_emplace. The result points into the vector, so it holds only while the vector is
// neither changed nor destroyed.
const cahier_vt::Fiche* first_fiche(const std::vector<cahier_vt::Fiche>& fiches, std::string_view id) {
  const auto found = std::ranges::find(fiches, id, &cahier_vt::Fiche::id);
  return found == fiches.end() ? nullptr : &*found;
}

// Sections are walked in order, so an id repeated in a later section never hides the earlier one.
// operations_of fills its table in the same order and must keep doing so, or the two ways to a
// digest would differ.
const cahier_vt::Operation* first_operation(const std::vector<cahier_vt::Section>& sections, std::string_view id) {
  for (const cahier_vt::Section& section : sections)
    for (const cahier_vt::Operation& operation : section.operations)
      if (operation.id == id) return &operation;
  return nullptr;
}

void append_flag(std::string& out, bool flag) { out += flag ? "true" : "false"; }

// Where a target's operation is searched: the fiche's own sections, or its
// generic fiche's with the installation's label; nothing when it does not
// resolve that far.
struct Resolved {
  const cahier_vt::Fiche* sections_owner = nullptr;
  // Points into the target's own fiche, not the generic one. Null is normal for a unit fiche, so
  // failure is told by a null sections_owner and not by this member.
  const std::string* installation_label = nullptr;
};

// The rules of resolution are shared by the linear search and the index, which differ only in how
// they find a generic fiche by id.
template <class FindGeneric>
Resolved resolve(const cahier_vt::Fiche& fiche, const Target& target, FindGeneric find_generic) {
  if (fiche.kind == "group") {
    const auto installation = std::ranges::find(fiche.installations, target.installation, &cahier_vt::Installation::id);
    // A group target needs both its installation row, which gives the label, and a generic id,
    // which leads to the sections.
    if (installation == fiche.installations.end() || !fiche.generic_id) return {};
    const cahier_vt::Fiche* generic = find_generic(*fiche.generic_id);
    if (generic == nullptr) return {};
    return {generic, &installation->label};
  }
  // A unit target that names an installation does not resolve, nor does a fiche of any other kind.
  if (fiche.kind == "unit" && target.installation.empty()) return {&fiche, nullptr};
  return {};
}

}  // namespace

// A unit fiche F1, identification Pompe, template 3, with operation a gives
// ["F1","Pompe",3,null,{"id":"a","label":"Serrage","value":true,"applicable":true,"tolerance":"","added":false}].
// Moving a key or adding a space changes every digest, and statements already signed would then no
// longer match in statement_holds.
std::string definition_digest(const cahier_vt::Fiche& fiche, const std::string* installation_label,
                              const cahier_vt::Operation& operation) {
  std::string text = "[";
  common::append_quoted(text, fiche.id);
  text += ',';
  common::append_quoted(text, fiche.identification);
  text += ',' + std::to_string(fiche.template_number) + ',';
  // A unit fiche writes null and an installation with an empty label writes an empty string, so
  // the two never share a text.
  if (installation_label != nullptr)
    common::append_quoted(text, *installation_label);
  else
    text += "null";
  text += ",{\"id\":";
  common::append_quoted(text, operation.id);
  text += ",\"label\":";
  common::append_quoted(text, operation.label);
  text += ",\"value\":";
  append_flag(text, operation.value);
  text += ",\"applicable\":";
  append_flag(text, operation.applicable);
  text += ",\"tolerance\":";
  common::append_quoted(text, operation.tolerance);
  text += ",\"added\":";
  append_flag(text, operation.added);
  text += "}]";
  return common::sha256_hex(text);
}

std::optional<std::string> definition(const cahier_vt::CahierVt& notebook, const Target& target) {
  const cahier_vt::Fiche* fiche = first_fiche(notebook.fiches, target.fiche);
  if (fiche == nullptr) return std::nullopt;
  const Resolved resolved =
      resolve(*fiche, target, [&](std::string_view id) { return first_fiche(notebook.generics, id); });
  if (resolved.sections_owner == nullptr) return std::nullopt;
  const cahier_vt::Operation* operation = first_operation(resolved.sections_owner->sections, target.operation);
  if (operation == nullptr) return std::nullopt;
  // The digest takes the target's fiche, not the owner of the sections: two group fiches with one
  // generic fiche still get distinct digests, since their ids are part of the text.
  return definition_digest(*fiche, resolved.installation_label, *operation);
}

// Keys are views and values are pointers into the notebook, so nothing is copied, and changing its
// lists would leave them dangling. try_emplace ignores a repeated id, which keeps the first fiche.
DefinitionIndex::DefinitionIndex(const cahier_vt::CahierVt& notebook) {
  for (const cahier_vt::Fiche& fiche : notebook.fiches) fiches_.try_emplace(fiche.id, &fiche);
  for (const cahier_vt::Fiche& fiche : notebook.generics) generics_.try_emplace(fiche.id, &fiche);
}

// Each owner's table is filled at the first request and kept under the owner's address, so all
// group fiches of one generic fiche share one table. This const method writes to operations_, so
// threads sharing an index need their own locking.
const DefinitionIndex::Operations& DefinitionIndex::operations_of(const cahier_vt::Fiche& sections_owner) const {
  // The entry is made even for an owner without operations, so it is not scanned again.
  const auto [entry, added] = operations_.try_emplace(&sections_owner);
  if (added)
    for (const cahier_vt::Section& section : sections_owner.sections)
      for (const cahier_vt::Operation& operation : section.operations)
        entry->second.try_emplace(operation.id, &operation);
  return entry->second;
}

std::optional<std::string> DefinitionIndex::operator()(const Target& target) const {
  const auto fiche = fiches_.find(target.fiche);
  if (fiche == fiches_.end()) return std::nullopt;
  const Resolved resolved = resolve(*fiche->second, target, [&](std::string_view id) -> const cahier_vt::Fiche* {
    const auto generic = generics_.find(id);
    return generic == generics_.end() ? nullptr : generic->second;
  });
  if (resolved.sections_owner == nullptr) return std::nullopt;
  const Operations& operations = operations_of(*resolved.sections_owner);
  const auto operation = operations.find(target.operation);
  if (operation == operations.end()) return std::nullopt;
  return definition_digest(*fiche->second, resolved.installation_label, *operation->second);
}

}  // namespace sync_protocol::cahier_collaboration
