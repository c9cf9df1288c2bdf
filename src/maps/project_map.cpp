#include "maps/project_map.hpp"

#include "doors/actor.hpp"
#include "journal/business_sync.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "database/audit.hpp"
#include "database/schema.hpp"
#include "database/stamps.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"

#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "common/value_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace maps {
namespace {

using domain::AppError;

AppError invalid(std::string_view message) { return AppError::validation(std::string(message)); }

// The answer to a refusal code of the record's change rule.
AppError refused(std::string_view code, const MapFeature& feature) {
  if (code == "map_manager_required")
    return AppError::forbidden("La carte est gérée par le responsable VT du chantier ; les agents la consultent.");
  if (code == "map_identity_immutable" || code == "map_invalid_creation")
    return invalid("Repère incohérent : rechargez la carte.");
  if (code == "map_deleted") return invalid("Ce repère a été retiré de la carte.");
  return invalid("Repère incomplet : " + std::string(feature.issue().value_or("vérifiez les champs")) + ".");
}

std::string encode(const MapFeature& feature) {
  try {
    return common::to_text(feature);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid("Repère invalide.");
  }
}

// The standing of `user` on the project, an administrator only with both
// the local role and the central right.
project_access::Standing standing_of(const sqlite::Connection& db, const domain::User& user, bool administrator,
                                     std::string_view project_id, std::int64_t now) {
  return project_access::authority(db, project_id, administrator && user.role == domain::Role::admin, now);
}

// The status of each feature's newest map_feature operation, read in one
// pass over the journal's index of the project's operations, each entity's
// in their order: a later operation replaces an earlier one.
// The ids are kept one after another in one text; an open-addressed table,
// twice as large as the operations, holds where each id is and its status,
// so that a lookup reads its slot and the id alone. The few status texts
// are kept once each, quoted.
class NewestStatuses {
 public:
  NewestStatuses(const sqlite::Connection& db, std::string_view project_id) {
    std::vector<Slot> operations;
    sqlite::Statement rows = db.prepare("SELECT entity_id,status FROM sync_outbox WHERE project_id=?1 AND "
                                        "kind='map_feature' AND " +
                                        std::string(database::listed_journal_kinds) + " ORDER BY entity_id,sequence");
    rows.bind(1, project_id);
    while (rows.step()) {
      const std::string_view id = rows.column_view(0);
      operations.push_back({.offset = ids_.size(),
                            .size = static_cast<std::uint32_t>(id.size()),
                            .status = status_number(rows.column_view(1))});
      ids_ += id;
    }
    slots_.assign(std::bit_ceil(2 * operations.size() + 1), Slot{});
    constexpr std::size_t ahead = 8;  // operations whose slot is fetched before it is filled
    for (std::size_t k = 0; k < operations.size(); ++k) {
      if (k + ahead < operations.size()) prefetch(id_of(operations[k + ahead]));
      const Slot& operation = operations[k];
      Slot& slot = slots_[place_of(id_of(operation))];
      if (slot.status == 0) ++features_;
      slot = operation;
    }
  }

  // Brings the slot where the lookup of `id` starts into the cache.
  void prefetch(std::string_view id) const { __builtin_prefetch(&slots_[hash_of(id) & (slots_.size() - 1)]); }

  // The number of features with an operation.
  std::size_t features() const { return features_; }

  // The quoted status of the newest operation of `id`; empty without one.
  std::string_view of(std::string_view id) const {
    const Slot& slot = slots_[place_of(id)];
    return slot.status == 0 ? std::string_view() : statuses_[slot.status - 1];
  }

 private:
  struct Slot {
    std::size_t offset = 0;    // of the id in ids_
    std::uint32_t size = 0;    // of the id
    std::uint32_t status = 0;  // 1 + its place in statuses_; 0 for an empty slot
  };

  std::uint32_t status_number(std::string_view status) {
    std::string quoted;
    common::append_quoted(quoted, status);
    for (std::size_t k = 0; k < statuses_.size(); ++k)
      if (statuses_[k] == quoted) return static_cast<std::uint32_t>(k + 1);
    statuses_.push_back(std::move(quoted));
    return static_cast<std::uint32_t>(statuses_.size());
  }

  std::string_view id_of(const Slot& slot) const { return std::string_view(ids_).substr(slot.offset, slot.size); }

  // A hash of a text eight bytes at a time, each step mixing the high bits
  // into the low ones that choose a slot.
  static std::uint64_t hash_of(std::string_view id) {
    std::uint64_t hash = id.size();
    const auto mix = [&hash](std::uint64_t word) {
      hash = (hash ^ word) * 0xBF58476D1CE4E5B9u;
      hash ^= hash >> 31;
    };
    std::size_t at = 0;
    for (std::uint64_t word; at + 8 <= id.size(); at += 8) {
      std::memcpy(&word, id.data() + at, 8);
      mix(word);
    }
    std::uint64_t rest = 0;
    std::memcpy(&rest, id.data() + at, id.size() - at);
    mix(rest);
    return hash;
  }

  // The place of the slot holding `id`, or of the empty slot where it would go.
  std::size_t place_of(std::string_view id) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash_of(id) & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.status == 0 || id_of(slot) == id) return at;
    }
  }

  std::string ids_;
  std::vector<Slot> slots_;
  std::vector<std::string> statuses_;
  std::size_t features_ = 0;
};

// A stored payload decoded as decode does, telling in `written` whether it
// is the record's own writing of what it holds.
MapFeature decode_as_written(std::string_view payload, bool& written) {
  try {
    return common::from_text_as_written<MapFeature>(payload, written, common::WrittenNumbers::written_doubles);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid(unreadable_message);
  }
}

// Appends the live features of `rows` (id, revision, payload) to `out`,
// each as the text of its ListedFeature, separated by commas, with room for
// `after` bytes more: each payload is decoded, as strictly as ever, and its
// own text stands for its writing when they are the same.
void append_live_features(std::string& out, sqlite::Statement& rows, const NewestStatuses& statuses,
                          std::size_t after) {
  bool first = true;
  while (rows.step()) {
    const std::string_view id = rows.column_view(0);
    statuses.prefetch(id);  // while the payload is decoded
    const std::string_view payload = rows.column_view(2);
    bool written = false;
    const MapFeature event = decode_as_written(payload, written);
    if (event.deleted) continue;
    const std::size_t start = out.size();
    if (!first) out.push_back(',');
    out += R"({"id":)";
    common::append_quoted(out, id);
    out += R"(,"revision":)";
    std::array<char, 24> revision;
    out.append(revision.data(), std::to_chars(revision.begin(), revision.end(), rows.column_int(1)).ptr);
    out += R"(,"event":)";
    if (written)
      out += payload;
    else
      common::append_text(out, event);
    out += R"(,"sync":)";
    const std::string_view sync = statuses.of(id);
    out += sync.empty() ? "null" : sync;
    out.push_back('}');
    // Room for about as many as there are features with an operation, taken
    // once after the first.
    if (first) out.reserve(out.size() + (out.size() - start + 1) * statuses.features() + after);
    first = false;
  }
}

}  // namespace

std::string actor(const sqlite::Connection& db, const domain::User& user) { return doors::actor(db, user); }

MapFeature decode(std::string_view payload) {
  try {
    return common::from_text<MapFeature>(payload);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw invalid(unreadable_message);
  }
}

SavedFeature save(sqlite::Connection& db, const domain::User& user, bool administrator, SaveRequest request,
                  std::int64_t now) {
  projects::writer(user);
  projects::active_project(db, request.project_id, now);
  const bool manager = standing_of(db, user, administrator, request.project_id, now) != project_access::agent;
  const std::string me = actor(db, user);
  const std::string stamp = database::rfc3339_utc_now();
  sqlite::Transaction transaction(db);

  MapFeature& proposed = request.event;
  std::optional<MapFeature> previous;
  std::string id;
  if (request.id) {
    sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM map_features WHERE id=?1");
    row.bind(1, *request.id);
    if (!row.step()) throw invalid("Repère introuvable.");
    if (row.column_view(0) != request.project_id) throw invalid("Repère d’un autre chantier.");
    if (row.column_int(1) != request.expected_revision)
      throw invalid("La carte a changé entre-temps : rechargez-la avant de continuer.");
    previous = decode(row.column_view(2));
    id = std::move(*request.id);
  } else {
    proposed.created_by = me;
    proposed.created_at = stamp;
    id = database::random_uuid();
  }
  proposed.updated_by = me;
  proposed.updated_at = stamp;
  if (const auto code = proposed.change_allowed(previous ? &*previous : nullptr, me, manager))
    throw refused(*code, proposed);
  const std::int64_t revision = previous ? request.expected_revision + 1 : 1;
  const std::string payload = encode(proposed);
  if (previous)
    db.execute("UPDATE map_features SET revision=?1,payload=?2,updated_at=?3 WHERE id=?4", revision, payload, stamp,
               id);
  else
    db.execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5)", id,
               request.project_id, revision, payload, stamp);
  journal::saved_record(db, request.project_id, id, sync_protocol::Payload{proposed});
  database::audit(db, user.id, "map.save", "map_feature", id);
  transaction.commit();
  return SavedFeature{.id = std::move(id), .revision = revision, .event = std::move(proposed)};
}

std::string list(const sqlite::Connection& db, const domain::User& user, bool administrator,
                 std::string_view project_id, std::int64_t now) {
  const project_access::Standing standing = standing_of(db, user, administrator, project_id, now);
  const FeatureList without_items{.items = {},
                                  .me = actor(db, user),
                                  .role = std::string(project_access::role_word(standing)),
                                  .can_manage = standing != project_access::agent && user.role != domain::Role::reader};
  const NewestStatuses statuses(db, project_id);
  sqlite::Statement rows = db.prepare("SELECT id,revision,payload FROM map_features WHERE project_id=?1");
  rows.bind(1, project_id);
  // The record's own text with the items put in place of its empty list.
  const std::string around = common::to_text(without_items);
  constexpr std::size_t items_open = std::string_view(R"({"items":[)").size();
  std::string answer(around, 0, items_open);
  append_live_features(answer, rows, statuses, around.size() - items_open);
  answer.append(around, items_open);
  return answer;
}

const common::Record<SavedFeature>& SavedFeature::record() {
  static const common::Record<SavedFeature> record{"commands::project_map::SavedFeature", {
      common::required("id", &SavedFeature::id),
      common::required("revision", &SavedFeature::revision),
      common::required("event", &SavedFeature::event),
      common::required("sync", &SavedFeature::sync),
      common::required("changed", &SavedFeature::changed),
  }};
  return record;
}

const common::Record<ListedFeature>& ListedFeature::record() {
  static const common::Record<ListedFeature> record{"commands::project_map::ListedFeature", {
      common::required("id", &ListedFeature::id),
      common::required("revision", &ListedFeature::revision),
      common::required("event", &ListedFeature::event),
      common::optional("sync", &ListedFeature::sync),
  }};
  return record;
}

const common::Record<FeatureList>& FeatureList::record() {
  static const common::Record<FeatureList> record{"commands::project_map::FeatureList", {
      common::required("items", &FeatureList::items),
      common::required("me", &FeatureList::me),
      common::required("role", &FeatureList::role),
      common::required("canManage", &FeatureList::can_manage),
  }};
  return record;
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM map_features WHERE project_id=?1", project_id);
}

}  // namespace maps
