// The definition digest of a target: what its operation is in a notebook,
// hashed from a compact JSON array whose form is fixed here, not by the
// records' writers (so that a change of a writer cannot move the digests).
#include "sync_protocol/cahier_collaboration/target.hpp"

#include <common/hash.hpp>
#include <common/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

namespace sync_protocol::cahier_collaboration {
namespace {

const cahier_vt::Fiche* first_fiche(const std::vector<cahier_vt::Fiche>& fiches, std::string_view id) {
  const auto found = std::ranges::find(fiches, id, &cahier_vt::Fiche::id);
  return found == fiches.end() ? nullptr : &*found;
}

const cahier_vt::Operation* first_operation(const std::vector<cahier_vt::Section>& sections, std::string_view id) {
  for (const cahier_vt::Section& section : sections)
    for (const cahier_vt::Operation& operation : section.operations)
      if (operation.id == id) return &operation;
  return nullptr;
}

void append_flag(std::string& out, bool flag) { out += flag ? "true" : "false"; }

}  // namespace

std::optional<std::string> definition(const cahier_vt::CahierVt& notebook, const Target& target) {
  const cahier_vt::Fiche* fiche = first_fiche(notebook.fiches, target.fiche);
  if (fiche == nullptr) return std::nullopt;
  const std::vector<cahier_vt::Section>* sections = nullptr;
  const std::string* installation_label = nullptr;  // null in the text for a unit fiche
  if (fiche->kind == "group") {
    const auto installation = std::ranges::find(fiche->installations, target.installation, &cahier_vt::Installation::id);
    if (installation == fiche->installations.end() || !fiche->generic_id) return std::nullopt;
    const cahier_vt::Fiche* generic = first_fiche(notebook.generics, *fiche->generic_id);
    if (generic == nullptr) return std::nullopt;
    sections = &generic->sections;
    installation_label = &installation->label;
  } else if (fiche->kind == "unit") {
    if (!target.installation.empty()) return std::nullopt;
    sections = &fiche->sections;
  } else {
    return std::nullopt;
  }
  const cahier_vt::Operation* operation = first_operation(*sections, target.operation);
  if (operation == nullptr) return std::nullopt;

  std::string text = "[";
  common::append_quoted(text, fiche->id);
  text += ',';
  common::append_quoted(text, fiche->identification);
  text += ',' + std::to_string(fiche->template_number) + ',';
  if (installation_label != nullptr)
    common::append_quoted(text, *installation_label);
  else
    text += "null";
  text += ",{\"id\":";
  common::append_quoted(text, operation->id);
  text += ",\"label\":";
  common::append_quoted(text, operation->label);
  text += ",\"value\":";
  append_flag(text, operation->value);
  text += ",\"applicable\":";
  append_flag(text, operation->applicable);
  text += ",\"tolerance\":";
  common::append_quoted(text, operation->tolerance);
  text += ",\"added\":";
  append_flag(text, operation->added);
  text += "}]";
  return common::sha256_hex(text);
}

}  // namespace sync_protocol::cahier_collaboration
