// The change argument's reader and the payload rules that need no database.
#include "references/change.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

#include <array>

namespace references::catalog {

// Maps the members of a change to a Change through a table built once, on first use, then judges
// the decoded value. The guard on official identifiers answers true or false, while the alias
// check throws a Validation or returns text to store. Neither keeps state, so they can run in any
// order once the change is read.
const common::Record<Change>& Change::record() {
  static const common::Record<Change> record{"Change",
                                             {
                                                 common::required("action", &Change::action),
                                                 common::optional("id", &Change::id).required_in_array(),
                                                 common::optional("revision", &Change::revision).required_in_array(),
                                                 common::required("data", &Change::data),
                                             }};
  return record;
}

// The prefix is nine characters long, so "official-" alone already counts; case matters.
bool official_identifier(std::string_view id) { return id.size() >= 9 && id.starts_with("official-"); }

bool touches_official(const Change& change) {
  if (change.id && official_identifier(*change.id)) return true;
  if (!change.data.is_object()) return false;
  static constexpr std::array<std::string_view, 7> members = {"documentId", "editionId",       "sourceId", "targetId",
                                                             "targetEditionId", "parentId", "categoryId"};
  // Looks at top-level members only; one that is absent or not a string is passed over.
  for (const std::string_view member : members) {
    const auto found = change.data.find(member);
    if (found != change.data.end() && found->is_string() && official_identifier(found->get_ref<const std::string&>()))
      return true;
  }
  return false;
}

std::string aliases_json(const nlohmann::json& data) {
  const auto aliases = data.is_object() ? data.find("aliases") : data.end();
  if (aliases == data.end() || !aliases->is_array()) throw domain::AppError::validation("Liste d’alias requise.");
  if (aliases->size() > 100) throw domain::AppError::validation("Alias invalides.");
  // The limit is in bytes of UTF-8: 250 "é" make 500 and pass, 251 make 502 and are refused. An
  // empty alias passes.
  for (const nlohmann::json& alias : *aliases)
    if (!alias.is_string() || alias.get_ref<const std::string&>().size() > 500)
      throw domain::AppError::validation("Alias invalides.");
  return common::write_json(*aliases);
}

}  // namespace references::catalog
