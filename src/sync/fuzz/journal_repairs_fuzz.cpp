// Fuzzes the journal repairs of documents and their files on random
// journals: each line of the input is one row, two control bytes then the
// row's request text. A request that reads as an operation is given the
// row's own identifier and, by the controls, an earlier row as dependency,
// the bound project, a local copy of its file (a chunk holding a whole
// file), a local document (live or deleted) and an accepted state; a
// request that does not read is stored as it is. The five repairs run in a
// transaction rolled back afterwards: one of the two refusals of stored
// data, or no unsettled row lost (each one superseded is a chunk or a
// document, which the repairs retire, or has a pending copy of its entity),
// no row removed or edited, only statuses moved to `superseded`, and every
// appended row a pending operation that reads.
#include "geo/sources.hpp"
#include "journal/business_sync.hpp"
#include "management/documents.hpp"
#include "sync/fuzz/bound_store.hpp"

#include "common/record.hpp"
#include "reference_protocol/fields.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace sp = sync_protocol;

constexpr std::size_t max_rows = 48;
constexpr std::size_t max_input = 4u << 20;

constexpr std::array<std::string_view, 6> statuses = {"pending", "blocked", "rejected",
                                                      "accepted", "superseded", "conflict"};
constexpr std::array<const char*, 5> receipts = {
    nullptr, R"({"code":"source_purged"})", R"({"code":"source_incomplete"})", R"({"code":"vt_snapshot_changed"})",
    "{code"};

common::Uuid row_id(std::size_t row) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[15] = static_cast<std::uint8_t>(row + 1);
  return common::Uuid(bytes);
}

sqlite::Connection& store() {
  static sqlite::Connection db = accepted_fuzzing::bound_store();
  return db;
}

// One stored row as the checks see it.
struct Row {
  std::string entity;
  std::string kind;
  std::string request;
  std::string status;
};

std::map<std::int64_t, Row> journal_rows(const sqlite::Connection& db) {
  std::map<std::int64_t, Row> rows;
  sqlite::Statement statement = db.prepare("SELECT sequence,entity_id,kind,request_json,status FROM sync_outbox");
  while (statement.step())
    rows[statement.column_int(0)] = {statement.column_text(1), statement.column_text(2), statement.column_text(3),
                                     statement.column_text(4)};
  return rows;
}

bool unsettled(std::string_view status) { return status == "pending" || status == "blocked" || status == "rejected"; }

void store_row(sqlite::Connection& db, std::size_t index, std::uint8_t first, std::uint8_t second,
               std::string_view text) {
  const std::string status(statuses[first % statuses.size()]);
  const char* receipt = receipts[(first / statuses.size()) % receipts.size()];
  const std::size_t back = (first / (statuses.size() * receipts.size())) % 3;
  sp::Operation operation;
  try {
    operation = common::from_text<sp::Operation>(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
        "VALUES(?1,'e',?2,'sheet',?3,?4,?5,'t')",
        row_id(index).to_string(), accepted_fuzzing::project, text, status,
        receipt ? std::optional<std::string>(receipt) : std::nullopt);
    return;
  }
  operation.operation_id = row_id(index);
  if (back > 0) operation.dependency = index >= back ? std::optional(row_id(index - back)) : std::nullopt;
  if (second & 1) operation.project_id = *common::Uuid::parse(accepted_fuzzing::project);
  const std::string project = operation.project_id.to_string();
  db.execute(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,receipt_json,created_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,'t')",
      operation.operation_id.to_string(), operation.entity_id.to_string(), project, operation.payload.kind(),
      common::to_text(operation), status, receipt ? std::optional<std::string>(receipt) : std::nullopt);
  if (second & 2) {
    if (const auto* chunk = operation.payload.get_if<sp::geo::GeoSource>()) {
      const auto bytes = chunk->bytes();
      if (bytes && chunk->index == 0)
        db.execute("INSERT OR IGNORE INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,?3,?4,?5,?6)",
                   chunk->source_id.to_string(), project, chunk->name,
                   reference_protocol::hash(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())),
                   chunk->kind, *bytes);
    } else if (const auto* document = operation.payload.get_if<sp::project_document::ProjectDocument>()) {
      auto stored = *document;
      stored.deleted = (second & 4) != 0;
      db.execute(
          "INSERT OR REPLACE INTO project_documents(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
          operation.entity_id.to_string(), project, common::to_text(stored));
    }
  }
  if (second & 8) {
    sp::State state;
    state.entity_id = operation.entity_id;
    state.project_id = operation.project_id;
    state.revision = 1;
    state.payload = operation.payload;
    if (auto* document = state.payload.get_if<sp::project_document::ProjectDocument>(); document && (second & 16))
      *document = document->tombstone();
    db.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3)",
               operation.payload.kind(), operation.entity_id.to_string(), common::to_text(state));
  }
}

void check(const std::map<std::int64_t, Row>& before, const std::map<std::int64_t, Row>& after) {
  for (const auto& [sequence, row] : before) {
    const auto kept = after.find(sequence);
    if (kept == after.end() || kept->second.request != row.request) std::abort();
    if (kept->second.status == row.status) continue;
    if (kept->second.status != "superseded" || !unsettled(row.status)) std::abort();
    if (row.kind == "geo_source" || row.kind == "project_document") continue;
    bool copied = false;
    for (auto added = after.upper_bound(before.rbegin()->first); added != after.end() && !copied; ++added)
      copied = added->second.entity == row.entity && added->second.kind == row.kind;
    if (!copied) std::abort();
  }
  for (auto added = after.upper_bound(before.empty() ? 0 : before.rbegin()->first); added != after.end(); ++added) {
    if (added->second.status != "pending" && added->second.status != "superseded") std::abort();
    (void)common::from_text<sp::Operation>(added->second.request);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  sqlite::Connection& db = store();
  const sqlite::Transaction transaction(db);  // rolled back when left
  std::size_t index = 0;
  for (std::size_t start = 0; start < input.size() && index < max_rows; ++index) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.size() < 2) continue;
    store_row(db, index, static_cast<std::uint8_t>(line[0]), static_cast<std::uint8_t>(line[1]), line.substr(2));
  }
  const auto before = journal_rows(db);
  const std::string fingerprint = accepted_fuzzing::fingerprint(db);
  try {
    sqlite::Savepoint round(db, "repairs");
    journal::repair_document_activation_dependencies(db);
    journal::repair_purged_document_sources(db, {::geo::insert_source, management::rewrite_payload});
    journal::retire_unsendable_requests(db);
    journal::retire_deleted_document_uploads(db);
    journal::repair_incomplete_documents(db);
    check(before, journal_rows(db));
  } catch (const domain::AppError& error) {
    accepted_fuzzing::expect_refusal(error);
    if (accepted_fuzzing::fingerprint(db) != fingerprint) std::abort();
  }
  return 0;
}
