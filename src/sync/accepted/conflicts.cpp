// Conflicts the central service answered, and their settlement: the list
// with the three versions a user compares, the resolution with the user's
// choice (or, in a push round, every conflict whose two versions carry the
// same payload), and the acknowledgement of a server restoration.
#include "journal/business_sync.hpp"
#include "sync/accepted/absent.hpp"
#include "sync/accepted/conflicts.hpp"
#include "sync/accepted/states.hpp"
#include "journal/guard.hpp"
#include "journal/reissue.hpp"
#include "journal/settling.hpp"
#include "journal/visible_projects.hpp"

#include "database/stamps.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace business_sync {
namespace {

namespace sp = sync_protocol;

std::string payload_text(const sp::Payload& payload) {
  return common::write_json(common::parse_json(journal::json(payload)));
}

// The entity's newest journal operation of each kind, for the entities that
// have an open conflict: one pass over the journal.
std::map<std::pair<std::string, std::string>, std::string> newest_operations(const sqlite::Connection& db) {
  std::map<std::pair<std::string, std::string>, std::string> newest;
  sqlite::Statement rows = db.prepare(
      "SELECT entity_id,kind,request_json FROM sync_outbox WHERE entity_id IN("
      "SELECT entity_id FROM sync_conflicts WHERE resolved_by IS NULL) ORDER BY sequence");
  while (rows.step()) newest[{rows.column_text(0), rows.column_text(1)}] = rows.column_text(2);
  return newest;
}

nlohmann::json value_of(const std::optional<std::string>& text) {
  return text ? journal::decode<nlohmann::json>(*text) : nlohmann::json();
}

template <class T>
T record_from(const nlohmann::json& value) {
  try {
    return common::from_value<T>(value);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw journal::invalid();
  }
}

const std::string& operation_id_of(const nlohmann::json& conflict) {
  const nlohmann::json& id = conflict.at("operationId");
  if (!id.is_string()) throw journal::invalid();
  return id.get_ref<const std::string&>();
}

bool plan_deleted(const nlohmann::json& document) {
  if (!document.is_object()) return false;
  const auto found = document.find("deleted");
  return found != document.end() && *found == true;
}

// The payload kept by `choice`, or the refusal of the choice.
sp::Payload chosen_payload(std::string_view choice, const sp::Operation& local, const sp::State& remote) {
  if (choice == "local") {
    const auto* local_plan = local.payload.get_if<sp::geo::GeoPlan>();
    const auto* remote_plan = remote.payload.get_if<sp::geo::GeoPlan>();
    if (local_plan != nullptr && remote_plan != nullptr && plan_deleted(remote_plan->document) &&
        !plan_deleted(local_plan->document))
      throw domain::AppError::validation(std::string(deleted_plan_kept));
    const auto* local_session = local.payload.get_if<sp::procedure::ProcedureSession>();
    const auto* remote_session = remote.payload.get_if<sp::procedure::ProcedureSession>();
    if (local_session != nullptr && remote_session != nullptr && remote_session->state != "draft" &&
        remote_session->state != "review_required" && !(*local_session == *remote_session))
      throw domain::AppError::validation(std::string(submitted_session_kept));
    return local.payload;
  }
  if (choice == "remote") return remote.payload;
  if (choice == "identical") {
    if (!identical_payloads(local.payload, remote.payload))
      throw domain::AppError::validation(std::string(versions_differ));
    return remote.payload;
  }
  throw journal::invalid();
}

// The payload kept by `choice` for an entity the service holds no version
// of; none when the choice erases the local record and sends nothing (a
// deletion sent would erase the version another workstation sends again).
std::optional<sp::Payload> absent_choice(std::string_view choice, const sp::Operation& local) {
  if (choice == "local") return local.payload;
  if (choice == "remote") {
    if (absent::erasable(local.payload.kind())) return std::nullopt;
    throw domain::AppError::validation(std::string(absent_kept_only));
  }
  if (choice == "identical") throw domain::AppError::validation(std::string(versions_differ));
  throw journal::invalid();
}

// The unsettled operations of the entity and kind, read as identifiers
// before any of them is touched.
std::vector<common::Uuid> unsettled_operations(const sqlite::Connection& db, const std::string& entity,
                                               std::string_view kind) {
  std::vector<common::Uuid> ids;
  sqlite::Statement rows = db.prepare(
      "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
      "status NOT IN('accepted','superseded') ORDER BY sequence");
  rows.bind_all(entity, kind);
  while (rows.step()) ids.push_back(journal::uuid(rows.column_view(0)));
  return ids;
}

// Moves every pending or blocked operation that waited behind a replaced
// one behind its replacement, in journal order, so that a whole chain
// follows in one pass.
void rechain(sqlite::Connection& db, std::map<common::Uuid, std::optional<common::Uuid>>& replaced) {
  const std::vector<journal::StoredOperation> queued = journal::stored_operations(
      db, "SELECT request_json,base_json FROM sync_outbox WHERE status IN('pending','blocked') ORDER BY sequence");
  for (const journal::StoredOperation& row : queued) {
    const auto operation = journal::decode<sp::Operation>(row.request);
    if (!operation.dependency) continue;
    const auto found = replaced.find(*operation.dependency);
    if (found == replaced.end()) continue;
    const common::Uuid copy = journal::issue_again(db, operation, found->second, row.base);
    replaced[operation.operation_id] = copy;
  }
}

// The service holds nothing and the user keeps that: the entity's unsent
// operations and open conflicts go, then its local row. An operation of
// another entity that waited behind one of them follows what it followed.
void erase_absent(sqlite::Connection& db, const sp::Operation& local) {
  const std::string entity = local.entity_id.to_string();
  const std::string_view kind = local.payload.kind();
  std::map<common::Uuid, std::optional<common::Uuid>> followed;
  {
    sqlite::Statement rows = db.prepare(
        "SELECT request_json FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
        "status NOT IN('accepted','superseded') ORDER BY sequence");
    rows.bind_all(entity, kind);
    while (rows.step()) {
      const auto operation = journal::decode<sp::Operation>(rows.column_text(0));
      std::optional<common::Uuid> dependency = operation.dependency;
      if (dependency)
        if (const auto erased = followed.find(*dependency); erased != followed.end()) dependency = erased->second;
      followed[operation.operation_id] = dependency;
    }
  }
  journal::drop_unsent(db, kind, entity);
  rechain(db, followed);
  absent::erase_record(db, local.payload, entity);
}

// The bound account and device, and the account's first name.
struct BoundAuthor {
  common::Uuid account;
  common::Uuid device;
  std::string name;
};

BoundAuthor bound_author(const sqlite::Connection& db) {
  sqlite::Statement binding = db.prepare("SELECT account_id,device_id FROM cloud_profile_binding WHERE id=1");
  if (!binding.step()) throw sqlite::Error(sqlite::Error::no_row, "no binding");
  BoundAuthor author{journal::uuid(binding.column_view(0)), journal::uuid(binding.column_view(1)), ""};
  sqlite::Statement user = db.prepare("SELECT first_name FROM users WHERE id=?1");
  user.bind(1, author.account.to_string());
  if (!user.step()) throw sqlite::Error(sqlite::Error::no_row, "no user for the bound account");
  author.name = user.column_text(0);
  return author;
}

}  // namespace

bool identical_payloads(const sp::Payload& a, const sp::Payload& b) {
  try {
    return payload_text(a) == payload_text(b);
  } catch (const domain::AppError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    throw journal::invalid();
  }
}

nlohmann::json conflicts(const sqlite::Connection& db) {
  return journal::storage_guard([&] {
    journal::VisibleProjects visible(db);
    const auto newest = newest_operations(db);
    nlohmann::json list = nlohmann::json::array();
    sqlite::Statement rows = db.prepare(
        "SELECT operation_id,entity_id,base_json,local_json,remote_json,reason FROM sync_conflicts "
        "WHERE resolved_by IS NULL ORDER BY operation_id");
    while (rows.step()) {
      const std::string local_text = rows.column_text(3);
      const auto local = journal::decode<sp::Operation>(local_text);
      if (!visible.allowed(local.project_id.to_string())) continue;
      const std::string entity = local.entity_id.to_string();
      const std::string kind(local.payload.kind());
      const auto newer = newest.find({entity, kind});
      std::optional<std::string> remote = db.query_optional_text_cached(
          "SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2", kind, entity);
      if (!remote) remote = rows.column_optional_text(4);
      list.push_back({{"operationId", rows.column_text(0)},
                      {"base", value_of(rows.column_optional_text(2))},
                      {"local", journal::decode<nlohmann::json>(newer != newest.end() ? newer->second : local_text)},
                      {"remote", value_of(remote)},
                      {"reason", rows.column_text(5)}});
    }
    return list;
  });
}

void resolve(sqlite::Connection& db, std::string_view operation_id, std::string_view choice,
             std::int64_t remote_revision) {
  journal::storage_guard([&] {
    const nlohmann::json open = conflicts(db);
    const nlohmann::json* entry = nullptr;
    for (const nlohmann::json& conflict : open)
      if (operation_id_of(conflict) == operation_id) entry = &conflict;
    if (entry == nullptr) throw journal::invalid();
    const bool absent = entry->at("remote").is_null() && entry->at("reason") == remote_absent;
    if (entry->at("remote").is_null() && !absent) throw journal::invalid();
    const auto local = record_from<sp::Operation>(entry->at("local"));
    const std::optional<sp::State> remote =
        absent ? std::nullopt : std::optional<sp::State>(record_from<sp::State>(entry->at("remote")));
    if ((remote ? remote->revision : 0) != remote_revision)
      throw domain::AppError::validation(std::string(stale_remote));
    std::optional<sp::Payload> chosen =
        remote ? std::optional<sp::Payload>(chosen_payload(choice, local, *remote)) : absent_choice(choice, local);
    // The chosen version is shown now, whatever the receipt of its sending.
    absent::forget(db, local.payload.kind(), local.entity_id.to_string());
    if (!chosen) {
      erase_absent(db, local);
      return;
    }
    if (auto* sheet = chosen->get_if<sp::Sheet>())
      sheet->version = sp::FrozenVersion{common::Uuid::v4(), database::rfc3339_utc_now()};
    if (remote_revision == std::numeric_limits<std::int64_t>::max()) throw journal::invalid();

    sp::Operation resolving;
    resolving.operation_id = common::Uuid::v4();
    resolving.organization_id = local.organization_id;
    resolving.project_id = local.project_id;
    resolving.entity_id = local.entity_id;
    resolving.base_revision = remote_revision;
    resolving.resolves = journal::uuid(operation_id);
    resolving.payload = std::move(*chosen);
    const std::string entity = resolving.entity_id.to_string();
    const std::string kind(resolving.payload.kind());
    const std::vector<common::Uuid> superseded = unsettled_operations(db, entity, kind);

    journal::supersede_unsent(db, kind, entity);
    const std::string base = remote ? journal::json(*remote) : std::string();
    journal::insert_operation(db, resolving, remote ? std::optional<std::string_view>(base) : std::nullopt);
    std::map<common::Uuid, std::optional<common::Uuid>> replaced;
    for (const common::Uuid& id : superseded) replaced.emplace(id, resolving.operation_id);
    rechain(db, replaced);
    journal::resolve_conflicts(db, entity, resolving.operation_id.to_string());

    const BoundAuthor author = bound_author(db);
    sp::State shown;
    shown.entity_id = resolving.entity_id;
    shown.project_id = resolving.project_id;
    shown.revision = remote_revision + 1;
    shown.payload = resolving.payload;
    shown.author_id = author.account;
    shown.author_name = author.name;
    shown.device_id = author.device;
    shown.operation_id = resolving.operation_id;
    shown.accepted_at = database::rfc3339_utc_now();
    materialize(db, shown);
  });
}

void resolve_identical(sqlite::Connection& db) {
  journal::storage_guard([&] {
    std::set<std::pair<common::Uuid, std::string>> looked_at;
    for (const nlohmann::json& conflict : conflicts(db)) {
      const auto local = record_from<sp::Operation>(conflict.at("local"));
      if (!looked_at.emplace(local.entity_id, std::string(local.payload.kind())).second) continue;
      if (conflict.at("remote").is_null()) continue;
      const auto remote = record_from<sp::State>(conflict.at("remote"));
      if (!identical_payloads(local.payload, remote.payload)) continue;
      const std::string& id = operation_id_of(conflict);
      // A resolution marks every open conflict of its entity, of any kind.
      if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_conflicts WHERE operation_id=?1 AND resolved_by IS NULL)",
                       id) == 0)
        continue;
      resolve(db, id, "identical", remote.revision);
    }
  });
}

std::int64_t waiting_restorations(const sqlite::Connection& db) {
  return journal::storage_guard([&] {
    return db.query_int(
        "SELECT count(*) FROM sync_reconciliation WHERE reason='server_restored' AND acknowledged_at IS NULL");
  });
}

void reconcile(sqlite::Connection& db) {
  journal::storage_guard([&] {
    if (waiting_restorations(db) == 0) throw journal::invalid();
    journal::send_accepted_again(db);
    db.execute(
        "UPDATE sync_reconciliation SET acknowledged_at=?1 WHERE reason='server_restored' AND acknowledged_at IS NULL",
        database::rfc3339_utc_now());
  });
}

}  // namespace business_sync
