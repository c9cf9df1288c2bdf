// Fuzzes the resolution of one conflict on random journals. The input's
// first line holds three control bytes: which open conflict, which choice
// ("local", "remote", "identical" or another text) and the compared
// revision; each further line is one row, two control bytes then a request
// text. A request that reads as an operation is stored under its row's own
// identifier, on one of three entities of the bound project, with a status,
// an earlier row as dependency, a conflict row (with or without a received
// state, the entity possibly absent on the service) and a base, as the
// controls say. The resolution runs in a savepoint, as the command's
// transaction: either a refusal of stored data, and the refusals of the
// comparison leave every row as it was; or exactly one pending operation
// resolves the conflict while every other row of its entity and kind is
// settled and no conflict of the entity stays open; or, for an entity
// absent on the service and erased here, no operation resolves it and
// nothing of its entity and kind is left unsettled or open.
#include "doors/project_access.hpp"
#include "journal/business_sync.hpp"
#include "sync/accepted/conflicts.hpp"
#include "sync/fuzz/bound_store.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace sp = sync_protocol;

constexpr std::size_t max_rows = 32;
constexpr std::size_t max_input = 4u << 20;
constexpr std::string_view device = "3b241101-e2bb-4255-8caf-4136c566a962";

constexpr std::array<std::string_view, 6> statuses = {"pending", "blocked", "conflict",
                                                      "accepted", "superseded", "rejected"};
constexpr std::array<std::string_view, 4> choices = {"local", "remote", "identical", "autre"};

common::Uuid numbered(std::uint8_t group, std::size_t number) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = group;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(number + 1);
  return common::Uuid(bytes);
}

sqlite::Connection& store() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = accepted_fuzzing::bound_store();
    made.execute("UPDATE cloud_profile_binding SET device_id=?1", device);
    made.execute(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES(?1,'Camille','Roux',?1,'cloud-login-disabled','technician','t')",
        accepted_fuzzing::account);
    const std::int64_t now = project_access::now();
    made.execute(
        "INSERT INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,expires_at,role) "
        "VALUES(?1,1,1,?2,?3,NULL)",
        accepted_fuzzing::project, now - 10, now + 400'000'000);
    return made;
  }();
  return db;
}

sp::State state_of(const sp::Operation& operation, std::int64_t revision) {
  sp::State state;
  state.entity_id = operation.entity_id;
  state.project_id = operation.project_id;
  state.revision = revision;
  state.payload = operation.payload;
  state.author_id = numbered(9, 0);
  state.author_name = "Autre";
  state.device_id = numbered(9, 1);
  state.operation_id = numbered(9, 2);
  state.accepted_at = "2026-01-01T00:00:00Z";
  return state;
}

void store_row(sqlite::Connection& db, std::size_t index, std::uint8_t first, std::uint8_t second,
               std::string_view text) {
  sp::Operation operation;
  try {
    operation = common::from_text<sp::Operation>(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return;
  }
  const std::string status(statuses[first % statuses.size()]);
  const std::size_t back = (first / statuses.size()) % 3;
  operation.operation_id = numbered(1, index);
  operation.organization_id = *common::Uuid::parse(accepted_fuzzing::organization);
  operation.project_id = *common::Uuid::parse(accepted_fuzzing::project);
  operation.entity_id = numbered(2, second % 3);
  operation.dependency = back > 0 && index >= back ? std::optional(numbered(1, index - back)) : std::nullopt;
  const std::string request = common::to_text(operation);
  const std::string entity = operation.entity_id.to_string();
  db.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,'t')",
      operation.operation_id.to_string(), entity, accepted_fuzzing::project, operation.payload.kind(), request, status);
  const std::int64_t revision = (first >> 4) % 4;
  if (status == "conflict" || (second & 4)) {
    const std::optional<std::string> remote =
        (second & 8) ? std::optional(common::to_text(state_of(operation, revision))) : std::nullopt;
    const std::string_view reason = (second & 32) ? business_sync::remote_absent : "revision_conflict";
    db.execute(
        "INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,reason) "
        "VALUES(?1,?2,NULL,?3,?4,?5)",
        operation.operation_id.to_string(), entity, request, remote, reason);
  }
  if (second & 16)
    db.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3)",
               operation.payload.kind(), entity, common::to_text(state_of(operation, revision + (second >> 6))));
}

bool comparison_refusal(const domain::AppError& error) {
  const std::string_view message = error.what();
  return message == business_sync::stale_remote || message == business_sync::deleted_plan_kept ||
         message == business_sync::submitted_session_kept || message == business_sync::versions_differ ||
         message == business_sync::absent_kept_only;
}

void check_resolved(const sqlite::Connection& db, const std::string& conflicted, std::int64_t rows_before) {
  sqlite::Statement resolving = db.prepare(
      "SELECT entity_id,kind,status,sequence FROM sync_outbox WHERE json_extract(request_json,'$.resolves')=?1 AND "
      "sequence>?2");
  resolving.bind_all(conflicted, rows_before);
  std::string entity;
  std::string kind;
  std::int64_t sequence = 0;  // the resolving operation's; none for an erased entity
  if (resolving.step()) {
    entity = resolving.column_text(0);
    kind = resolving.column_text(1);
    if (resolving.column_text(2) != "pending") std::abort();
    sequence = resolving.column_int(3);
    if (resolving.step()) std::abort();
  } else {
    if (db.query_int("SELECT count(*) FROM sync_conflicts WHERE operation_id=?1", conflicted) != 0) std::abort();
    sqlite::Statement erased = db.prepare("SELECT entity_id,kind FROM sync_outbox WHERE operation_id=?1");
    erased.bind(1, conflicted);
    if (!erased.step()) std::abort();
    entity = erased.column_text(0);
    kind = erased.column_text(1);
  }
  if (db.query_int("SELECT count(*) FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND sequence<>?3 AND "
                   "status NOT IN('accepted','superseded')",
                   entity, kind, sequence) != 0)
    std::abort();
  if (db.query_int("SELECT count(*) FROM sync_conflicts WHERE entity_id=?1 AND resolved_by IS NULL AND "
                   "(?2 OR json_extract(local_json,'$.payload.kind')=?3)",
                   entity, static_cast<std::int64_t>(sequence != 0), kind) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input || size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto which = static_cast<std::uint8_t>(input[0]);
  const std::string_view choice = choices[static_cast<std::uint8_t>(input[1]) % choices.size()];
  const std::int64_t revision = static_cast<std::uint8_t>(input[2]) % 6;
  sqlite::Connection& db = store();
  const sqlite::Transaction transaction(db);  // rolled back when left
  std::size_t index = 0;
  std::size_t start = input.find('\n');
  start = start == std::string_view::npos ? input.size() : start + 1;
  while (start < input.size() && index < max_rows) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.size() >= 2)
      store_row(db, index++, static_cast<std::uint8_t>(line[0]), static_cast<std::uint8_t>(line[1]), line.substr(2));
  }
  std::vector<std::string> open;
  {
    sqlite::Statement rows = db.prepare("SELECT operation_id FROM sync_conflicts WHERE resolved_by IS NULL ORDER BY 1");
    while (rows.step()) open.push_back(rows.column_text(0));
  }
  const std::string conflicted = open.empty() ? numbered(1, 0).to_string() : open[which % open.size()];
  const std::int64_t rows_before = db.query_int("SELECT coalesce(max(sequence),0) FROM sync_outbox");
  const std::string fingerprint = accepted_fuzzing::fingerprint(db);
  sqlite::Savepoint command(db, "resolve");
  try {
    business_sync::resolve(db, conflicted, choice, revision);
  } catch (const domain::AppError& error) {
    accepted_fuzzing::expect_refusal(error);
    if (comparison_refusal(error) && accepted_fuzzing::fingerprint(db) != fingerprint) std::abort();
    return 0;
  }
  check_resolved(db, conflicted, rows_before);
  return 0;
}
