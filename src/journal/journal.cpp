// The journal's own routines: the binding test, the generic enqueue with its
// base and dependency, and the checked append every writer of the journal
// goes through.
#include "journal/business_sync.hpp"
#include "journal/chunks.hpp"
#include "journal/guard.hpp"

#include "database/stamps.hpp"

#include "sync_protocol/payload.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <variant>

namespace journal {
namespace {

// The kinds that follow their project's own pending or blocked operation
// when they have no unsettled operation of their own.
constexpr std::array<std::string_view, 9> project_following_kinds = {
    "sheet",           "map_feature",     "battery_test", "fiche_maintenance", "maintenance_settings",
    "fiche_vie_cable", "cable_settings",  "cable_type",   "fiche_travail",
};

}  // namespace

domain::AppError invalid() { return domain::AppError::validation(std::string(invalid_data)); }

common::Uuid uuid(std::string_view text) {
  const auto id = common::Uuid::parse(text);
  if (!id) throw invalid();
  return *id;
}

bool bound(const sqlite::Connection& db) {
  return storage_guard(
      [&] { return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)") != 0; });
}

std::optional<std::string> bound_organization(const sqlite::Connection& db) {
  return db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
}

bool large_kind(const sync_protocol::Payload& payload) {
  const std::string_view kind = payload.kind();
  if (kind == "cahier_vt" || kind == "battery_test") return true;
  const auto* act = payload.get_if<sync_protocol::cahier_collaboration::Received>();
  return act != nullptr && act->event.action.type() == "start";
}

std::optional<common::Uuid> newest_unsettled(const sqlite::Connection& db, std::string_view entity_id,
                                             std::string_view kind) {
  return newest_operation_of(db,
                             "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND "
                             "status IN('pending','blocked','conflict','quarantined','rejected') "
                             "ORDER BY sequence DESC LIMIT 1",
                             entity_id, kind);
}

namespace {

// Appends `operation`, whose text is `request`; the payload check runs
// unless its caller has just run it.
enum class Check : bool { run, done };

void append(sqlite::Connection& db, const sync_protocol::Operation& operation, std::string_view request,
            std::optional<std::string_view> base, Check check) {
  const std::size_t limit = large_kind(operation.payload) ? large_request_limit : request_limit;
  if (request.size() > limit) throw invalid();
  if (check == Check::run && !operation.payload.validate()) throw invalid();
  storage_guard([&] {
    db.execute_cached(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,created_at) "
        "VALUES(?1,?2,?3,?4,?5,?6,'pending',?7)",
        operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
        operation.payload.kind(), request, base, database::rfc3339_utc_now());
  });
}

// The text of `operation` holding `payload`, made in the buffer of
// `record_text`, its record's compact text: the payload is the envelope's
// last member and the record the payload's, so the envelope written around
// an empty record of the same kind ends with that record's text and two
// closing braces; what comes before it goes in front of `record_text`.
std::string text_around(sync_protocol::Operation& operation, const sync_protocol::Payload& payload,
                        std::string record_text) {
  const std::string empty = std::visit(
      [&](const auto& record) {
        using Same = std::remove_cvref_t<decltype(record)>;
        operation.payload = Same{};
        return json(Same{});
      },
      payload.record());
  const std::string envelope = json(operation);
  const std::size_t front = envelope.size() - empty.size() - 2;
  record_text.reserve(record_text.size() + front + 2);
  record_text.insert(0, envelope, 0, front);
  record_text.append("}}");
  return record_text;
}

// `record_text`, when given, is the compact text of the payload's record,
// which the caller has just found valid.
void enqueue(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
             sync_protocol::Payload payload, std::optional<common::Uuid> dependency,
             std::optional<std::string> record_text) {
  storage_guard([&] {
    // The binding row answers both whether to journal and the organisation.
    // Every statement is kept on the connection: each is run once per
    // operation, and the look-ups of the dependency are index searches.
    const auto organization =
        db.query_optional_text_cached("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
    if (!organization) return;
    const std::string_view kind = payload.kind();

    const auto base = db.query_optional_text_cached("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2",
                                                    kind, entity_id);
    const std::int64_t base_revision = base ? decode<sync_protocol::State>(*base).revision : 0;

    auto found = newest_unsettled(db, entity_id, kind);
    if (!found && std::ranges::find(project_following_kinds, kind) != project_following_kinds.end())
      found = newest_operation_of(db,
                                  "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND kind='project' AND "
                                  "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1",
                                  project_id);

    sync_protocol::Operation operation;
    operation.operation_id = common::Uuid::v4();
    operation.organization_id = uuid(*organization);
    operation.project_id = uuid(project_id);
    operation.entity_id = uuid(entity_id);
    operation.base_revision = base_revision;
    operation.dependency = dependency ? dependency : found;
    const bool checked = record_text.has_value();
    std::string request;
    if (checked) request = text_around(operation, payload, std::move(*record_text));
    operation.payload = std::move(payload);
    if (!checked) request = json(operation);
    append(db, operation, request, base, checked ? Check::done : Check::run);
  });
}

}  // namespace

void enqueue_after(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                   sync_protocol::Payload payload, std::optional<common::Uuid> dependency) {
  enqueue(db, project_id, entity_id, std::move(payload), dependency, std::nullopt);
}

void enqueue_checked_after(sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                           sync_protocol::Payload payload, std::string record_text) {
  enqueue(db, project_id, entity_id, std::move(payload), std::nullopt, std::move(record_text));
}

void insert_operation(sqlite::Connection& db, const sync_protocol::Operation& operation,
                      std::optional<std::string_view> base) {
  append(db, operation, json(operation), base, Check::run);
}

}  // namespace journal
