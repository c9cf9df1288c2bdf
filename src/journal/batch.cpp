// The push batch: the operations that may go now, in journal order, with
// their file bytes put back, within the count and byte limits of one push;
// and the two tests that hold a management document back.
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"
#include "journal/sync_light.hpp"

#include "reference_protocol/fields.hpp"

#include "common/base64.hpp"
#include "sync_protocol/payload.hpp"

#include <string>

namespace journal {
namespace {

namespace geo = sync_protocol::geo;
namespace pd = sync_protocol::project_document;

constexpr std::size_t batch_operations = 32;
constexpr std::size_t batch_budget = 0xFFFFF;
constexpr std::size_t batch_allowance = 32;
constexpr std::size_t alone_above = 0xFFFC0;

// The `data` text of a lightened chunk or photo, none for other kinds.
std::string* file_data(sync_protocol::Payload& payload) {
  if (auto* chunk = payload.get_if<geo::GeoSource>()) return &chunk->data;
  if (auto* photo = payload.get_if<sync_protocol::cahier_vt::CahierVtPhoto>()) return &photo->data;
  return nullptr;
}

// Whether every source the document cites is complete centrally and none
// was purged; a deleted document is not examined.
bool sources_ready(const sqlite::Connection& db, const sync_protocol::Operation& operation) {
  const auto* document = operation.payload.get_if<pd::ProjectDocument>();
  if (document == nullptr || document->deleted) return true;
  const std::string project = operation.project_id.to_string();
  for (const pd::DocumentVersion& version : document->versions) {
    for (const auto& [source, sha256] : version.sources()) {
      if (source_purged(db, source)) return false;
      if (!received_source_complete(db, project, source, sha256)) return false;
    }
  }
  return true;
}

}  // namespace

bool source_purged(const sqlite::Connection& db, const common::Uuid& source_id) {
  return storage_guard([&] {
    return db.query_int(
               "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE kind='geo_source' AND status IN('rejected','superseded') "
               "AND json_extract(receipt_json,'$.code')='source_purged' AND "
               "json_extract(request_json,'$.payload.data.sourceId')=?1)",
               source_id.to_string()) != 0;
  });
}

bool received_source_complete(const sqlite::Connection& db, std::string_view project_id,
                              const common::Uuid& source_id, std::string_view sha256) {
  return storage_guard([&] {
    sqlite::Statement look_up = db.prepare("SELECT state_json FROM sync_bases WHERE kind='geo_source' AND entity_id=?1");
    // Chunks that still carry their bytes are checked and decoded in one
    // pass, straight into the file; the states themselves are not kept.
    geo::SourceAssembly assembly;
    bool lightened = false;
    std::uint64_t count = 1;
    std::uint64_t size = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      look_up.reset();
      look_up.bind(1, geo::GeoSource::entity_of(source_id, i).to_string());
      if (!look_up.step()) return false;
      sync_protocol::State state = decode<sync_protocol::State>(look_up.column_view(0));
      const auto* chunk = state.payload.get_if<geo::GeoSource>();
      if (state.project_id.to_string() != project_id || chunk == nullptr) return false;
      if (chunk->source_id != source_id || chunk->index != i || chunk->hash != sha256) return false;
      if (chunk->data.empty())
        lightened = true;
      else if (!(lightened ? chunk->valid() : assembly.add(*chunk)))
        return false;
      if (i == 0) {
        count = geo::chunk_count(chunk->size);
        size = chunk->size;
      }
    }
    if (!lightened) {
      const auto whole = std::move(assembly).finish();
      return whole && whole->sha256 == sha256;
    }
    return sync_light::local_source_complete(db, project_id, sha256, size);
  });
}

std::vector<sync_protocol::Operation> pending(const sqlite::Connection& db) {
  return storage_guard([&] {
    std::vector<sync_protocol::Operation> batch;
    std::size_t running = batch_allowance;
    sync_light::Files files;  // for the whole call: chunks of one file share one read
    // The pending and the blocked rows merged in sequence order, each read
    // from the status index as the batch needs them: an OR of the two sorts
    // every pending row first, 100,000 after a restoration.
    sqlite::Statement rows = db.prepare(
        "SELECT request_json,sequence FROM sync_outbox WHERE status='pending' UNION ALL "
        "SELECT request_json,sequence FROM sync_outbox WHERE status='blocked' AND EXISTS(SELECT 1 FROM sync_outbox d "
        "WHERE d.operation_id=json_extract(sync_outbox.request_json,'$.dependency') AND d.status='accepted') "
        "ORDER BY sequence");
    while (rows.step()) {
      auto operation = decode<sync_protocol::Operation>(rows.column_text(0));
      if (std::string* data = file_data(operation.payload); data != nullptr && data->empty()) {
        const auto bytes = files.chunk(db, operation.project_id.to_string(), operation.entity_id.to_string(),
                                       operation.payload);
        if (!bytes) continue;
        *data = common::base64_encode(*bytes);
      }
      const std::size_t size = json(operation).size();
      if (!sources_ready(db, operation)) continue;
      if (size > alone_above && large_kind(operation.payload)) {
        if (batch.empty()) batch.push_back(std::move(operation));
        break;
      }
      if (running + size > batch_budget || batch.size() >= batch_operations) break;
      batch.push_back(std::move(operation));
      running += size + 1;
    }
    return batch;
  });
}

}  // namespace journal
