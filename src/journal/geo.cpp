// Records that rest on stored source files: a shared geo plan and a
// management document journal the chunks of the files they cite that the
// journal does not hold yet, each chunk after the operation journalled just
// before it, and the record last.
#include "journal/business_sync.hpp"
#include "journal/chunks.hpp"
#include "journal/guard.hpp"

#include "reference_protocol/fields.hpp"

#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace journal {
namespace {

namespace geo = sync_protocol::geo;
namespace pd = sync_protocol::project_document;

// The project's newest unsent record operation, where a chain of chunks starts.
std::optional<common::Uuid> newest_record_operation(const sqlite::Connection& db, std::string_view project_id) {
  // Only pending and blocked operations count here, fewer states than newest_unsettled accepts.
  // With none, the chain starts empty and enqueue_after looks for a dependency itself.
  return newest_operation_of(db,
                             "SELECT operation_id FROM sync_outbox WHERE project_id=?1 AND "
                             "kind IN('project','geo_source','geo_plan','project_document') AND "
                             "status IN('pending','blocked') ORDER BY sequence DESC LIMIT 1",
                             project_id);
}

// A superseded operation does not count, so a chunk whose only operation was superseded is
// journalled again. An accepted one counts, as does a base without any outbox row.
bool chunk_present(const sqlite::Connection& db, const std::string& entity) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind='geo_source' AND "
                             "status<>'superseded' UNION ALL SELECT 1 FROM sync_bases WHERE entity_id=?1 AND "
                             "kind='geo_source')",
                             entity) != 0;
}

// A stored file checked against the digest that cites it.
struct StoredFile {
  std::string name;
  std::string kind;
  sqlite::Blob bytes;
};

// `sql` must select name, kind and bytes in that order and take two parameters. A missing row is a
// database error, while bytes that no longer match the digest are invalid data; under
// storage_guard the first becomes a Storage error and the second passes unchanged.
StoredFile stored_file(const sqlite::Connection& db, std::string_view sql, std::string_view a, std::string_view b,
                       std::string_view expected_sha256) {
  sqlite::Statement row = db.prepare(sql);
  row.bind(1, a);
  row.bind(2, b);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no stored source file");
  StoredFile file{row.column_text(0), row.column_text(1), row.column_blob(2)};
  if (reference_protocol::hash(blob_text(file.bytes)) != expected_sha256) throw invalid();
  return file;
}

// The pointer leads into `object` and lives no longer than it. Null means that the key is absent
// or that `object` is not a JSON object; a key holding JSON null still gives a pointer.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

const std::string& text_member(const nlohmann::json& object, const char* name) {
  const nlohmann::json* value = member(object, name);
  if (value == nullptr || !value->is_string()) throw invalid();
  return value->get_ref<const std::string&>();
}

}  // namespace

std::optional<common::Uuid> optional_uuid(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return uuid(*text);
}

// `second` is bound only when given, so it must be present exactly when `sql` uses ?2. No row
// gives nullopt, whereas an id that does not parse throws invalid().
std::optional<common::Uuid> newest_operation_of(const sqlite::Connection& db, std::string_view sql,
                                                std::string_view parameter, std::optional<std::string_view> second) {
  sqlite::CachedStatement row = db.cached(sql);
  row->bind(1, parameter);
  if (second) row->bind(2, *second);
  if (!row->step()) return std::nullopt;
  return uuid(row->column_view(0));
}

// enqueue_after returns no id, so the chain reads it back from the highest sequence. This holds
// only straight after an append on the same connection, with nothing else written in between.
std::optional<common::Uuid> last_appended(const sqlite::Connection& db) {
  return optional_uuid(db.query_optional_text("SELECT operation_id FROM sync_outbox ORDER BY sequence DESC LIMIT 1"));
}

// The view borrows the blob's memory, so the blob must outlive it.
std::string_view blob_text(const sqlite::Blob& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `current` is both input and result: the operation the next append must follow. Starting from P
// with two absent chunks, chunk 0 depends on P, chunk 1 on chunk 0, and the caller gets chunk 1's
// operation back.
void journal_chunks(sqlite::Connection& db, std::string_view project_id, const geo::SourceFile& file,
                    const sqlite::Blob& bytes, OnPresent on_present, std::optional<common::Uuid>& current) {
  const std::uint64_t count = geo::chunk_count(bytes.size());
  for (std::uint64_t index = 0; index < count; ++index) {
    // The entity id is derived from the file id and the index, which lets a later call recognise
    // the chunks it has already journalled.
    const std::string entity = geo::GeoSource::entity_of(file.id, index).to_string();
    if (chunk_present(db, entity)) {
      // Under follow_unsettled, a chunk still on its way becomes the link that the next operation
      // waits for. If it is accepted, or known only by its base, `current` stays as it was. Under
      // keep, a present chunk never changes the chain.
      if (on_present == OnPresent::follow_unsettled) {
        if (auto unsettled = newest_operation_of(db,
                                                 "SELECT operation_id FROM sync_outbox WHERE entity_id=?1 AND "
                                                 "kind='geo_source' AND status NOT IN('accepted','superseded') "
                                                 "ORDER BY sequence DESC LIMIT 1",
                                                 entity))
          current = unsettled;
      }
      continue;
    }
    enqueue_after(db, project_id, entity, *geo::cut_chunk(file, bytes, index), current);
    current = last_appended(db);
  }
}

// Path separators and NUL bytes become underscores, then the name is held to 255 bytes, counted in
// bytes and not characters.
std::string chunk_name(std::string_view stored) {
  std::string name(stored);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name.size() <= 255) return name;
  // The cut moves back while it points at a UTF-8 continuation byte, so no character is split.
  // With 254 ASCII bytes followed by a three-byte character, byte 255 is a continuation, the cut
  // moves to 254 and the whole character is dropped.
  std::size_t cut = 255;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

void enqueue_geo(sqlite::Connection& db, const nlohmann::json& plan) {
  // Without a binding enqueue_after appends nothing, and last_appended would then return an
  // unrelated operation; the test has to come before the chain starts.
  if (!bound(db)) return;
  const nlohmann::json* shared = member(plan, "shared");
  // A plan whose `shared` is missing, not a boolean or false is passed over silently. Once it is
  // shared, a missing or mistyped field throws instead.
  if (shared == nullptr || !shared->is_boolean() || !shared->get<bool>()) return;
  const std::string& project_id = text_member(plan, "projectId");
  storage_guard([&] {
    std::optional<common::Uuid> current = newest_record_operation(db, project_id);
    const nlohmann::json* sources = member(plan, "sources");
    if (sources == nullptr || !sources->is_array()) throw invalid();
    for (const nlohmann::json& source : *sources) {
      const std::string& id = text_member(source, "id");
      // The project is part of the look-up, so a plan cannot cite a source stored under another
      // project.
      sqlite::Statement row = db.prepare("SELECT name,sha256,kind,bytes FROM geo_sources WHERE id=?1 AND project_id=?2");
      row.bind(1, id);
      row.bind(2, project_id);
      if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no stored plan source");
      const std::string name = row.column_text(0);
      const std::string sha256 = row.column_text(1);
      const std::string kind = row.column_text(2);
      const sqlite::Blob bytes = row.column_blob(3);
      if (reference_protocol::hash(blob_text(bytes)) != sha256) throw invalid();
      // An empty file has no chunk to send, but it is skipped only after its digest has been
      // checked.
      if (bytes.empty()) continue;
      const geo::SourceFile file{uuid(id), chunk_name(name), sha256, kind};
      journal_chunks(db, project_id, file, bytes, OnPresent::keep, current);
    }
    // The plan goes last and depends on the last chunk appended, or on the project's newest unsent
    // record operation when no chunk was new.
    const std::string& plan_id = text_member(plan, "id");
    enqueue_after(db, project_id, plan_id, geo::GeoPlan{plan}, current);
  });
}

// The sources of every version are walked, not just those of the newest, so one file may come up
// several times; chunk_present keeps its chunks from being journalled twice.
void project_document(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                      const pd::ProjectDocument& document) {
  if (!bound(db)) return;
  storage_guard([&] {
    std::optional<common::Uuid> current = newest_record_operation(db, project_id);
    for (const pd::DocumentVersion& version : document.versions) {
      for (const auto& [source, sha256] : version.sources()) {
        // The file is looked up by digest within the project, and its bytes are hashed against
        // that same digest. The chunks take the document's `source` as file id, not the id of the
        // stored row.
        const StoredFile stored = stored_file(db, "SELECT name,kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2",
                                              project_id, sha256, sha256);
        const geo::SourceFile file{source, chunk_name(stored.name), std::string(sha256), stored.kind};
        journal_chunks(db, project_id, file, stored.bytes, OnPresent::follow_unsettled, current);
      }
    }
    // The service takes a change of the document only on the state its
    // previous operation makes: behind a chunk's operation it would carry a
    // stale base, so the document's own unsettled operation comes first.
    const auto own = newest_unsettled(db, document_id, "project_document");
    // If the document has an operation in conflict and two chunks were just appended, it depends
    // on the conflicting operation and not on the second chunk. `current` serves only when the
    // document has nothing unsettled.
    enqueue_after(db, project_id, document_id, document, own ? own : current);
  });
}

}  // namespace journal
