// Entities, their check and list orders, and record locators.
#include "knowledge/entity.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace knowledge {

namespace {

constexpr std::array<std::string_view, 5> entity_kinds = {"instance", "equipment", "equipmentType", "documentConcept",
                                                          "pedagogicalExample"};

// Counts bytes, not characters, and refuses text that is blank as well as text that is too long.
bool is_short_label(std::string_view text) { return text.size() <= 200 && !common::is_blank(text); }

}  // namespace

// The kind must match a listed name exactly, case included, and the id takes 1 to 128 bytes. The
// scope is not examined here; check_entities tests it for a release.
Checked Entity::validate() const {
  const bool kind_known = std::find(entity_kinds.begin(), entity_kinds.end(), kind) != entity_kinds.end();
  if (id.empty() || id.size() > 128 || !is_short_label(label) || !is_short_label(installation) || !kind_known)
    return std::unexpected(Error::invalid("identité ou nature d’entité invalide"));
  return {};
}

const common::Record<Entity>& Entity::record() {
  static const common::Record<Entity> declaration{"Entity", {
      common::required("id", &Entity::id),
      common::required("installation", &Entity::installation),
      common::required("label", &Entity::label),
      common::required("kind", &Entity::kind),
      common::required("scope", &Entity::scope),
  }};
  return declaration;
}

// Returns copies, independent of the source map. Source and result are of the same map type, so
// entries arrive in the order the result keeps, and the hint at its end spares a search per
// insertion.
EntityMap visible_entities(const EntityMap& entities, const Access& access) {
  EntityMap visible;
  for (const auto& [id, entity] : entities)
    if (access.permits(entity.scope)) visible.emplace_hint(visible.end(), id, entity);
  return visible;
}

// The result follows the order of the id set. An id absent from visible is skipped without an
// error, so the caller cannot tell a hidden entity from an unknown one.
std::vector<Entity> entities_of(const std::set<std::string>& ids, const EntityMap& visible) {
  std::vector<Entity> found;
  for (const std::string& id : ids)
    if (const auto entity = visible.find(id); entity != visible.end()) found.push_back(entity->second);
  return found;
}

const common::Record<RecordLocator>& RecordLocator::record() {
  static const common::Record<RecordLocator> declaration{"RecordLocator", {
      common::required("versionId", &RecordLocator::version_id),
      common::required("field", &RecordLocator::field),
      common::required("part", &RecordLocator::part),
      common::required("archivedAt", &RecordLocator::archived_at),
  }};
  return declaration;
}

}  // namespace knowledge
