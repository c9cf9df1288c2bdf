// Fuzzes the journal lightening on random files: each line of the input is
// one file, two control bytes then its bytes. The file is stored as the
// project's local copy, or as a copy with one byte changed, of another kind,
// or not at all; each of its chunks is journalled with a status, a receipt
// carrying the accepted state (on the row and in the history), a base_json
// and a base, as the controls say. After the lightening: either a refusal,
// with every text and both update guards as they were; or every text that
// changed lost only embedded bytes, nothing that cannot be put back was
// touched, and once every row is pending again the push batches give back
// each operation's first text.
#include "journal/business_sync.hpp"
#include "sync/fuzz/bound_store.hpp"
#include "geo/received_chunks.hpp"
#include "journal/sync_light.hpp"

#include "reference_protocol/fields.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace sp = sync_protocol;
namespace geo = sp::geo;

constexpr std::size_t max_files = 6;
constexpr std::size_t max_input = 1u << 20;

constexpr std::array<std::string_view, 7> statuses = {"accepted", "superseded", "pending", "blocked",
                                                      "conflict", "quarantined", "rejected"};

common::Uuid numbered(std::uint8_t group, std::size_t number) {
  std::array<std::uint8_t, 16> bytes{};
  bytes[0] = group;
  bytes[6] = 0x40;
  bytes[8] = 0x80;
  bytes[14] = static_cast<std::uint8_t>(number >> 8);
  bytes[15] = static_cast<std::uint8_t>(number);
  return common::Uuid(bytes);
}

// A fresh copy of the bound store for every input: the lightening commits.
sqlite::Connection& store() {
  static sqlite::Connection pristine = accepted_fuzzing::bound_store();
  static sqlite::Connection work = accepted_fuzzing::bound_store();
  sqlite3_backup* copy = sqlite3_backup_init(work.handle(), "main", pristine.handle(), "main");
  if (copy == nullptr || sqlite3_backup_step(copy, -1) != SQLITE_DONE) std::abort();
  sqlite3_backup_finish(copy);
  return work;
}

std::string hash_of(std::string_view bytes) { return reference_protocol::hash(bytes); }

void store_file(sqlite::Connection& db, std::size_t number, std::uint8_t first, std::uint8_t second,
                std::string_view content) {
  const std::vector<std::uint8_t> bytes(content.begin(), content.end());
  const geo::SourceFile file{numbered(1, number), "plan.pdf", hash_of(content), "pdf"};
  const std::string project(accepted_fuzzing::project);
  switch (first % 4) {
    case 0:
      db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
                 file.id.to_string(), project, file.hash, bytes);
      break;
    case 1: {
      std::vector<std::uint8_t> changed = bytes;
      changed[changed.size() / 2] ^= 0x01;
      db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
                 file.id.to_string(), project, file.hash, changed);
      break;
    }
    case 2:
      db.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'png',?4)",
                 file.id.to_string(), project, file.hash, bytes);
      break;
    default:
      break;
  }
  const auto chunks = geo::cut_source(file, bytes);
  for (std::size_t index = 0; index < chunks.size(); ++index) {
    const std::uint8_t controls = static_cast<std::uint8_t>(second + index * 37);
    sp::Operation operation;
    operation.operation_id = numbered(2, number * 512 + index);
    operation.organization_id = *common::Uuid::parse(accepted_fuzzing::organization);
    operation.project_id = *common::Uuid::parse(accepted_fuzzing::project);
    operation.entity_id = chunks[index].entity();
    operation.payload = chunks[index];
    sp::State state;
    state.entity_id = operation.entity_id;
    state.project_id = operation.project_id;
    state.revision = 1;
    state.payload = operation.payload;
    state.author_id = numbered(3, 0);
    state.author_name = "Autre";
    state.device_id = numbered(3, 1);
    state.operation_id = operation.operation_id;
    state.accepted_at = "2026-01-01T00:00:00Z";
    const std::string state_text = common::to_text(state);
    const std::optional<std::string> receipt =
        (controls & 8) ? std::optional(common::to_text(sp::Receipt{operation.operation_id, "accepted", std::nullopt,
                                                                   state}))
                       : std::nullopt;
    db.execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,base_json,status,receipt_json,"
        "created_at) VALUES(?1,?2,?3,'geo_source',?4,?5,?6,?7,'t')",
        operation.operation_id.to_string(), operation.entity_id.to_string(), project, common::to_text(operation),
        (controls & 16) ? std::optional(state_text) : std::nullopt, std::string(statuses[controls % statuses.size()]),
        receipt);
    if (receipt)
      db.execute("INSERT INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,'t')",
                 operation.operation_id.to_string(), *receipt);
    if (controls & 32)
      db.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES('geo_source',?1,?2)",
                 operation.entity_id.to_string(), state_text);
  }
}

std::map<std::string, std::string> requests(const sqlite::Connection& db) {
  std::map<std::string, std::string> out;
  sqlite::Statement rows = db.prepare("SELECT operation_id,request_json FROM sync_outbox");
  while (rows.step()) out[rows.column_text(0)] = rows.column_text(1);
  return out;
}

std::string texts(const sqlite::Connection& db) {
  std::string out;
  for (const char* sql : {"SELECT request_json||coalesce(receipt_json,'')||coalesce(base_json,'')||status FROM "
                          "sync_outbox ORDER BY sequence",
                          "SELECT receipt_json FROM sync_receipt_history ORDER BY id",
                          "SELECT state_json FROM sync_bases ORDER BY kind,entity_id",
                          "SELECT name FROM sqlite_master WHERE name IN('sync_operation_immutable',"
                          "'sync_receipt_no_update') ORDER BY name"}) {
    sqlite::Statement rows = db.prepare(sql);
    while (rows.step()) out += rows.column_text(0) + "\n";
  }
  return out;
}

// Whether `after` is `before` with nothing but its chunk's data emptied.
bool lightened_copy(const std::string& before, const std::string& after) {
  auto original = common::from_text<sp::Operation>(before);
  auto light = common::from_text<sp::Operation>(after);
  auto* chunk = light.payload.get_if<geo::GeoSource>();
  if (chunk == nullptr || !chunk->data.empty()) return false;
  chunk->data = original.payload.get_if<geo::GeoSource>()->data;
  return light == original;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  sqlite::Connection& db = store();
  std::size_t number = 0;
  for (std::size_t start = 0; start < input.size() && number < max_files;) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    if (line.size() < 3) continue;
    store_file(db, number++, static_cast<std::uint8_t>(line[0]), static_cast<std::uint8_t>(line[1]), line.substr(2));
  }
  const auto first = requests(db);
  const std::string before = texts(db);
  try {
    sync_light::lighten(db, received_chunks::clean);
  } catch (const domain::AppError& error) {
    accepted_fuzzing::expect_refusal(error);
    if (texts(db) != before) std::abort();
    return 0;
  }
  const auto after = requests(db);
  for (const auto& [id, text] : first)
    if (after.at(id) != text && !lightened_copy(text, after.at(id))) std::abort();

  db.execute("UPDATE sync_outbox SET status='pending'");
  for (;;) {
    const auto batch = journal::pending(db);
    if (batch.empty()) break;
    for (const sp::Operation& operation : batch) {
      const std::string id = operation.operation_id.to_string();
      if (common::to_text(operation) != first.at(id)) std::abort();
      db.execute("UPDATE sync_outbox SET status='accepted' WHERE operation_id=?1", id);
    }
  }
  // What stays unsent is only what could not be put back: never a row the
  // lightening changed.
  for (const auto& [id, text] : requests(db))
    if (db.query_int("SELECT status='pending' FROM sync_outbox WHERE operation_id=?1", id) != 0 && text != first.at(id))
      std::abort();
  return 0;
}
