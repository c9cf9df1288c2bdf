// Entities of the knowledge graph and the locator of a proof inside an
// archived business record, with the orders in which entity lists are drawn.
#pragma once

#include "common/record.hpp"
#include "knowledge/error.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace knowledge {

struct Entity {
  std::string id;
  std::string installation;
  std::string label;
  std::string kind;  // "instance", "equipment", "equipmentType", "documentConcept" or "pedagogicalExample"
  Scope scope;

  /// Refuses with "identité ou nature d’entité invalide".
  Checked validate() const;

  static const common::Record<Entity>& record();
  friend bool operator==(const Entity& a, const Entity& b) { return common::record_equal(a, b); }
};

/// Entities by identifier, in ascending byte order.
using EntityMap = std::map<std::string, Entity, std::less<>>;

/// The entities whose scope `access` permits, keyed as in `entities`.
EntityMap visible_entities(const EntityMap& entities, const Access& access);

/// Copies of the entities of `ids` found in `visible`, in ascending order of
/// the identifiers; identifiers not found are skipped.
std::vector<Entity> entities_of(const std::set<std::string>& ids, const EntityMap& visible);

struct RecordLocator {
  std::string version_id;   // the archived version holding the quoted text
  std::string field;        // JSON Pointer of the field in that version's record
  std::uint32_t part = 0;   // piece of the field's text
  std::int64_t archived_at = 0;  // seconds since 1970-01-01T00:00:00Z

  static const common::Record<RecordLocator>& record();
  friend bool operator==(const RecordLocator& a, const RecordLocator& b) { return common::record_equal(a, b); }
};

}  // namespace knowledge
