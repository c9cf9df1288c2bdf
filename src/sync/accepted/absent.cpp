#include "sync/accepted/absent.hpp"

#include "journal/business_sync.hpp"
#include "journal/erase.hpp"
#include "journal/guard.hpp"
#include "decharges_batterie/decharges_batterie.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "fiches_travail/fiches_travail.hpp"
#include "fiches_vie_cables/fiches_vie_cables.hpp"
#include "maps/project_map.hpp"
#include "planning/planning.hpp"

#include <array>
#include <vector>

namespace business_sync::absent {
namespace {

namespace sp = sync_protocol;

constexpr std::array<std::string_view, 8> erasable_kinds = {
    "fiche_anomalie", "planning_event", "map_feature",    "fiche_maintenance",
    "battery_test",   "fiche_vie_cable", "fiche_travail", "cable_type"};

// `lost` is 0 while the entity waits for the replay, 1 once it ended
// without a state of it (or with older ones only) while local work waits,
// 2 while an entity so marked waits for a later replay: it stays marked
// whatever that replay brings, until the receipt that settles its work.
// `latest` the last replayed state older than the base.
constexpr std::string_view create_marks =
    "CREATE TABLE IF NOT EXISTS sync_replay(kind TEXT NOT NULL, entity_id TEXT NOT NULL, operation_id TEXT, "
    "lost INTEGER NOT NULL, latest TEXT, PRIMARY KEY(kind,entity_id)) WITHOUT ROWID";

bool table_exists(const sqlite::Connection& db) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='sync_replay')") !=
         0;
}

}  // namespace

bool erasable(std::string_view kind) {
  for (const std::string_view erasable_kind : erasable_kinds)
    if (kind == erasable_kind) return true;
  return false;
}

void erase_record(sqlite::Connection& db, const sp::Payload& payload, std::string_view entity) {
  const std::string_view kind = payload.kind();
  if (kind == "fiche_anomalie")
    fiches_anomalie::erase_local(db, entity);
  else if (kind == "planning_event")
    planning::erase_local(db, entity);
  else if (kind == "map_feature")
    maps::erase_local(db, entity);
  else if (kind == "fiche_maintenance")
    fiches_maintenance::erase_local(db, entity);
  else if (kind == "battery_test")
    decharges_batterie::erase_local(db, entity);
  else if (kind == "fiche_vie_cable")
    fiches_vie_cables::purge_local(db, entity);
  else if (kind == "fiche_travail")
    fiches_travail::purge_local(db, entity);
  else if (const auto* type = payload.get_if<sp::fiche_vie_cable::CableType>())
    // The catalogue's own identifier, from which the entity's is derived.
    fiches_vie_cables::erase_type(db, type->id);
}

void replay_begins(sqlite::Connection& db) {
  journal::storage_guard([&] {
    db.execute(create_marks);
    // A replay begun again starts from the service's first state too; an
    // entity marked lost waits as well, and keeps its mark.
    db.execute("UPDATE sync_replay SET lost=min(lost,1)*2,latest=NULL");
    std::string kinds;
    for (const std::string_view kind : erasable_kinds) kinds += (kinds.empty() ? "'" : ",'") + std::string(kind) + "'";
    db.execute(
        "INSERT INTO sync_replay(kind,entity_id,operation_id,lost) SELECT kind,entity_id,"
        "json_extract(state_json,'$.operationId'),0 FROM sync_bases WHERE kind IN(" +
        kinds + ") ON CONFLICT(kind,entity_id) DO UPDATE SET operation_id=excluded.operation_id");
  });
}

bool marks_kept(const sqlite::Connection& db) {
  return journal::storage_guard(
      [&] { return table_exists(db) && db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_replay)") != 0; });
}

void forget(sqlite::Connection& db, std::string_view kind, std::string_view entity) {
  journal::storage_guard([&] {
    if (table_exists(db)) db.execute_cached("DELETE FROM sync_replay WHERE kind=?1 AND entity_id=?2", kind, entity);
  });
}

void went_past(sqlite::Connection& db, std::string_view kind, std::string_view entity, bool work_waits) {
  journal::storage_guard([&] {
    if (!table_exists(db)) return;
    if (!work_waits) return forget(db, kind, entity);
    db.execute_cached("DELETE FROM sync_replay WHERE kind=?1 AND entity_id=?2 AND lost=0", kind, entity);
    db.execute_cached("UPDATE sync_replay SET lost=1,latest=NULL WHERE kind=?1 AND entity_id=?2 AND lost=2", kind,
                      entity);
  });
}

void held_back(sqlite::Connection& db, const sp::State& state) {
  journal::storage_guard([&] {
    if (!table_exists(db)) return;
    const std::string_view kind = state.payload.kind();
    const std::string entity = state.entity_id.to_string();
    const std::string operation = state.operation_id.to_string();
    if (db.execute_cached("DELETE FROM sync_replay WHERE kind=?1 AND entity_id=?2 AND operation_id=?3 AND lost=0", kind,
                          entity, operation) != 0)
      return;
    // The base's own state: an entity marked lost waits no more, but keeps
    // its mark for the receipt of its work.
    if (db.execute_cached(
            "UPDATE sync_replay SET lost=1,latest=NULL WHERE kind=?1 AND entity_id=?2 AND operation_id=?3 AND lost=2",
            kind, entity, operation) != 0)
      return;
    // A receipt's state may come before older ones of the replay.
    db.execute_cached(
        "UPDATE sync_replay SET latest=?3 WHERE kind=?1 AND entity_id=?2 AND lost<>1 AND "
        "(latest IS NULL OR json_extract(latest,'$.revision')<=?4)",
        kind, entity, journal::json(state), state.revision);
  });
}

std::vector<sp::State> replay_ends(sqlite::Connection& db) {
  return journal::storage_guard([&] {
    struct Waiting {
      std::string kind;
      std::string entity;
      std::optional<std::string> latest;
    };
    std::vector<Waiting> waiting;
    {
      sqlite::Statement rows = db.prepare("SELECT kind,entity_id,latest FROM sync_replay WHERE lost<>1");
      while (rows.step()) waiting.push_back({rows.column_text(0), rows.column_text(1), rows.column_optional_text(2)});
    }
    std::vector<sp::State> behind;
    for (const auto& [kind, entity, latest] : waiting) {
      const std::optional<std::string> base =
          db.query_optional_text_cached("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2", kind, entity);
      journal::erase_base(db, kind, entity);
      // Work of this workstation that a reconciliation sends again.
      const bool journalled =
          db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
                              "status<>'superseded')",
                              entity, kind) != 0;
      if (latest) {
        // Work sent again may be accepted anew above that state: the
        // entity stays marked until a receipt settles it.
        sp::State& state = behind.emplace_back(journal::decode<sp::State>(*latest));
        if (journalled)
          db.execute_cached(
              "UPDATE sync_replay SET lost=1,operation_id=?3,latest=NULL WHERE kind=?1 AND entity_id=?2", kind, entity,
              state.operation_id.to_string());
        else
          db.execute_cached("DELETE FROM sync_replay WHERE kind=?1 AND entity_id=?2", kind, entity);
        continue;
      }
      if (journalled) {
        db.execute_cached("UPDATE sync_replay SET lost=1 WHERE kind=?1 AND entity_id=?2", kind, entity);
        continue;
      }
      if (base) erase_record(db, journal::decode<sp::State>(*base).payload, entity);
      db.execute_cached("DELETE FROM sync_replay WHERE kind=?1 AND entity_id=?2", kind, entity);
    }
    return behind;
  });
}

std::optional<std::string> lost_base_operation(const sqlite::Connection& db, std::string_view kind,
                                               std::string_view entity) {
  return journal::storage_guard([&]() -> std::optional<std::string> {
    if (!table_exists(db)) return std::nullopt;
    sqlite::CachedStatement row =
        db.cached("SELECT coalesce(operation_id,'') FROM sync_replay WHERE kind=?1 AND entity_id=?2 AND lost<>0");
    row->bind_all(kind, entity);
    if (!row->step()) return std::nullopt;
    return row->column_text(0);
  });
}

bool replay_ended(const sqlite::Connection& db, std::string_view kind, std::string_view entity) {
  return journal::storage_guard([&] {
    return table_exists(db) &&
           db.query_int_cached(
               "SELECT EXISTS(SELECT 1 FROM sync_replay WHERE kind=?1 AND entity_id=?2 AND lost=1)", kind, entity) != 0;
  });
}

}  // namespace business_sync::absent
