// Lightening the settled journal, and putting its file bytes back: the
// chunk of a stored geo source or a stored notebook photo, checked against
// its SHA-256.
#include "journal/sync_light.hpp"

#include "journal/guard.hpp"
#include "domain/log.hpp"

#include "reference_protocol/fields.hpp"

#include "common/base64.hpp"
#include "common/log_event.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sync_light {
namespace {

// A view on the same memory, for the hash function that takes text; it must not outlive `bytes`.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `work(bytes)` on the first row's blob while its statement holds it; none
// without a row or when the bytes do not hash to `sha256`.
template <class Work>
auto with_checked_file(const sqlite::Connection& db, std::string_view sql, std::string_view sha256, Work&& work,
                       auto... arguments) -> std::optional<decltype(work(std::span<const std::uint8_t>()))> {
  // `row` has to live until `work` returns, because `bytes` points into the statement's current
  // row. The SQL must therefore put the blob in column 0, and `work` must not return a view of it.
  sqlite::CachedStatement row = db.cached(sql);
  row->bind_all(arguments...);
  if (!row->step()) return std::nullopt;
  const std::span<const std::uint8_t> bytes = row->column_blob_view(0);
  if (reference_protocol::hash(text_of(bytes)) != sha256) return std::nullopt;
  return work(bytes);
}

// For an answer that must outlive the statement or the cache the bytes were found in.
sqlite::Blob copy_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

namespace sp = sync_protocol;

constexpr const char* log_target = "corvantile_studio_lib::sync_light";

// One key column holds three forms: 'op:' with an operation id, 'base:' with kind and entity id
// (such as 'base:geo_source:e1'), and the name of the trigger set. The primary key is what lets
// INSERT OR IGNORE mark twice without an error.
constexpr std::string_view create_marks = "CREATE TABLE IF NOT EXISTS sync_light(key TEXT PRIMARY KEY);";

// The mark-removing triggers of the set "guards-v2".
constexpr std::string_view create_mark_triggers =
    "CREATE TRIGGER IF NOT EXISTS sync_light_base_insert AFTER INSERT ON sync_bases BEGIN "
    "DELETE FROM sync_light WHERE key='base:'||NEW.kind||':'||NEW.entity_id; END;"
    "CREATE TRIGGER IF NOT EXISTS sync_light_base_update AFTER UPDATE OF state_json ON sync_bases "
    "WHEN NEW.state_json IS NOT OLD.state_json BEGIN "
    "DELETE FROM sync_light WHERE key='base:'||NEW.kind||':'||NEW.entity_id; END;"
    "CREATE TRIGGER IF NOT EXISTS sync_light_receipt_insert AFTER INSERT ON sync_receipt_history BEGIN "
    "DELETE FROM sync_light WHERE key='op:'||NEW.operation_id; END;"
    "CREATE TRIGGER IF NOT EXISTS sync_light_outbox_update AFTER UPDATE OF receipt_json,status ON sync_outbox "
    "WHEN NEW.receipt_json IS NOT OLD.receipt_json OR NEW.status IS NOT OLD.status BEGIN "
    "DELETE FROM sync_light WHERE key='op:'||NEW.operation_id; END;";

// While these two triggers exist, rewriting request_json, base_json or a history row aborts, so
// the lightening can only run between this and create_update_guards.
constexpr std::string_view drop_update_guards =
    "DROP TRIGGER IF EXISTS sync_operation_immutable; DROP TRIGGER IF EXISTS sync_receipt_no_update;";

// The journal's and the receipt history's update guards, as the schema has them.
constexpr std::string_view create_update_guards =
    "CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,entity_id,project_id,kind,request_json,"
    "base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync operation'); END;"
    "CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history BEGIN "
    "SELECT RAISE(ABORT,'Immutable receipt history'); END;";

// Answers 1 or 0. Its conditions repeat those of Lightening::operations and Lightening::bases and
// must change along with them: a row selected there but not seen here would wait until some other
// row needs work.
constexpr std::string_view anything_unmarked =
    "SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND "
    "o.kind IN('geo_source','cahier_vt_photo') AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id)) "
    "OR EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind IN('geo_source','cahier_vt_photo') AND "
    "NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id))";

// Points into the payload itself, so the caller can empty or swap the text in place; null for a
// kind without embedded bytes.
std::string* embedded_data(sp::Payload& payload) {
  if (auto* chunk = payload.get_if<sp::geo::GeoSource>()) return &chunk->data;
  if (auto* photo = payload.get_if<sp::cahier_vt::CahierVtPhoto>()) return &photo->data;
  return nullptr;
}

// Signed, because the lengths are subtracted from one another and a rewritten text may be longer
// than the old one.
std::int64_t length_of(std::string_view text) { return static_cast<std::int64_t>(text.size()); }
template <class Text>
std::int64_t length_of(const std::optional<Text>& text) {
  return text ? length_of(*text) : 0;
}

// A journal text read without the terminator SQLite would add by copying it
// again.
std::optional<std::string_view> optional_view(const sqlite::Statement& row, int column) {
  // Keeps NULL apart from an empty text, so that a NULL column is written back as NULL. The view
  // holds only while the statement stays on this row.
  if (row.is_null(column)) return std::nullopt;
  return row.column_unterminated(column);
}

// One lightening: the file cache and the bytes saved so far.
class Lightening {
 public:
  // `saved` starts from the bytes the chunk cleanup freed, so the total covers both.
  Lightening(sqlite::Connection& db, std::int64_t saved) : db_(db), saved_(saved) {}

  void operations() {
    // The ids are gathered before the first rewrite: operation() updates the very table this query
    // walks, and changing rows under a running SELECT leaves open which ones it still returns.
    std::vector<std::string> ids;
    sqlite::Statement rows = db_.prepare(
        "SELECT o.operation_id FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND "
        "o.kind IN('geo_source','cahier_vt_photo') AND "
        "NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id) ORDER BY o.sequence");
    while (rows.step()) ids.push_back(rows.column_text(0));
    for (const std::string& id : ids) operation(id);
  }

  void bases() {
    // Gathered first for the same reason as in operations(): base() updates sync_bases.
    std::vector<std::pair<std::string, std::string>> keys;
    sqlite::Statement rows = db_.prepare(
        "SELECT b.kind,b.entity_id FROM sync_bases b WHERE b.kind IN('geo_source','cahier_vt_photo') AND "
        "NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id)");
    while (rows.step()) keys.emplace_back(rows.column_text(0), rows.column_text(1));
    for (const auto& [kind, entity] : keys) base(kind, entity);
  }

  std::int64_t saved() const { return saved_; }

 private:
  // Whether the payload carries no embedded bytes any more: emptied now,
  // already empty, or of a kind without any.
  bool lightened(std::string_view project, std::string_view entity, sp::Payload& payload) {
    const std::string* data = embedded_data(payload);
    // True lets the caller rewrite and mark the row. False means the local file is missing or
    // differs; the row then stays unmarked and is tried again at the next lightening.
    if (data == nullptr || data->empty()) return true;
    return files_.strip(db_, project, entity, payload);
  }

  // The result of strip is not needed: a state whose bytes cannot be matched keeps them, and the
  // receipt is written out again either way.
  std::string lightened_receipt(std::string_view text, std::string_view project, std::string_view entity) {
    auto receipt = decode<sp::Receipt>(text);
    if (receipt.state) files_.strip(db_, project, entity, receipt.state->payload);
    return json(receipt);
  }

  // Rewrites one settled operation in three steps: the journal row, its receipt history, then the
  // mark. The inner scopes release each reading statement before the table it reads is updated.
  void operation(const std::string& id) {
    std::string new_request;
    std::optional<std::string> new_receipt;
    std::optional<std::string> new_base;
    std::string project;
    std::string entity;
    {
      // The texts are read in place, and the row let go before it is written.
      const sqlite::CachedStatement row =
          db_.cached("SELECT request_json,receipt_json,base_json FROM sync_outbox WHERE operation_id=?1");
      row->bind(1, id);
      if (!row->step()) return;
      const std::string_view request = row->column_unterminated(0);
      const std::optional<std::string_view> receipt = optional_view(*row, 1);
      const std::optional<std::string_view> base = optional_view(*row, 2);
      auto operation = decode<sp::Operation>(request);
      project = operation.project_id.to_string();
      entity = operation.entity_id.to_string();
      // The request decides for the whole operation: if its bytes cannot be found locally, the
      // receipt, the base and the history are left alone too.
      if (!lightened(project, entity, operation.payload)) return;

      if (receipt) new_receipt = lightened_receipt(*receipt, project, entity);
      if (base) {
        auto state = decode<sp::State>(*base);
        files_.strip(db_, project, entity, state.payload);
        new_base = json(state);
      }
      new_request = json(operation);
      // The emptied text keeps its memory for a while: freed at once, it
      // would leave the heap and the next chunk would touch fresh pages.
      if (std::string* data = embedded_data(operation.payload)) kept_.swap(*data);
      // Must be counted inside this scope, while the old texts are still readable in the row. A
      // request going from 350000 to 900 bytes, with a receipt staying at 1200 and no base, adds
      // 349100.
      saved_ += length_of(request) + length_of(receipt) + length_of(base) - length_of(new_request) -
                length_of(new_receipt) - length_of(new_base);
    }
    // This writes columns that sync_operation_immutable protects, hence the dropped guards. If
    // receipt_json changes, the trigger sync_light_outbox_update also deletes the operation's
    // mark.
    db_.execute_cached("UPDATE sync_outbox SET request_json=?1,receipt_json=?2,base_json=?3 WHERE operation_id=?4",
                       new_request, new_receipt, new_base, id);

    struct Lightened {
      std::int64_t row_id;
      std::string text;
      std::int64_t saved;
    };
    // New texts are collected first and written after the query has ended, as both concern the
    // same table.
    std::vector<Lightened> history;
    {
      const sqlite::CachedStatement receipts =
          db_.cached("SELECT id,receipt_json FROM sync_receipt_history WHERE operation_id=?1");
      receipts->bind(1, id);
      while (receipts->step()) {
        const std::string_view old_text = receipts->column_unterminated(1);
        std::string new_text = lightened_receipt(old_text, project, entity);
        // A receipt that comes out the same needs no write.
        if (new_text == old_text) continue;
        const std::int64_t saved = length_of(old_text) - length_of(new_text);
        history.push_back({receipts->column_int(0), std::move(new_text), saved});
      }
    }
    // OR IGNORE leaves a row as it is when its new text would break a uniqueness constraint. The
    // count is then not 1, and nothing is added to the savings.
    for (const Lightened& receipt : history)
      if (db_.execute_cached("UPDATE OR IGNORE sync_receipt_history SET receipt_json=?1 WHERE id=?2", receipt.text,
                             receipt.row_id) == 1)
        saved_ += receipt.saved;
    // Comes last: set before the update of sync_outbox, the mark would be deleted by the trigger
    // whenever the receipt changed.
    db_.execute_cached("INSERT OR IGNORE INTO sync_light VALUES('op:'||?1)", id);
  }

  // The same treatment for one base: read, strip, write, mark. A base with NULL text, or one whose
  // bytes do not match, returns early without a mark.
  void base(const std::string& kind, const std::string& entity) {
    std::string new_text;
    {
      const sqlite::CachedStatement row = db_.cached("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2");
      row->bind_all(kind, entity);
      if (!row->step()) return;
      const std::optional<std::string_view> text = optional_view(*row, 0);
      if (!text) return;
      auto state = decode<sp::State>(*text);
      if (!lightened(state.project_id.to_string(), entity, state.payload)) return;
      new_text = json(state);
      saved_ += length_of(*text) - length_of(new_text);
    }
    // The trigger sync_light_base_update removes the mark when the text changes, so the mark
    // follows this update.
    db_.execute_cached("UPDATE sync_bases SET state_json=?1 WHERE kind=?2 AND entity_id=?3", new_text, kind, entity);
    db_.execute_cached("INSERT OR IGNORE INTO sync_light VALUES('base:'||?1||':'||?2)", kind, entity);
  }

  sqlite::Connection& db_;
  // Shared by all rows of the run, so that several chunks of one source usually read and hash the
  // file once.
  Files files_;
  std::string kept_;
  std::int64_t saved_;
};

}  // namespace

domain::AppError invalid() { return domain::AppError::validation("Synchronisation invalide."); }

// Everything after the creation of the mark table happens in one transaction: triggers, chunk
// cleanup, rewriting and marks stand or fall together.
std::int64_t lighten(sqlite::Connection& db,
                     const std::function<std::int64_t(sqlite::Connection&)>& clean_received_chunks) {
  const std::int64_t saved = journal::storage_guard([&] {
    db.execute_batch(create_marks);
    sqlite::Transaction transaction(db);
    db.execute_batch(create_mark_triggers);
    // The insert changes a row only the first time this trigger set is met. Marks made earlier
    // were not watched by these triggers and may be stale, so they are all dropped and the rows
    // examined again.
    if (db.execute("INSERT OR IGNORE INTO sync_light VALUES('guards-v2')") == 1)
      db.execute("DELETE FROM sync_light WHERE key <> 'guards-v2'");
    // Runs after the triggers are in place, so that a change the cleanup makes to a watched row
    // removes its mark, and before the check below, which then sees that row.
    Lightening lightening(db, clean_received_chunks(db));
    // With nothing to do, the guards are not dropped and created again, which would change the
    // schema each time. The commit is still needed for the cleanup and the new marks.
    if (db.query_int(anything_unmarked) == 0) {
      transaction.commit();
      return lightening.saved();
    }
    // Dropping and recreating are part of the transaction, since SQLite rolls back schema changes
    // as well: a failure in between brings the guards back. The later CREATE TRIGGER has no IF NOT
    // EXISTS, so it relies on this drop.
    db.execute_batch(drop_update_guards);
    lightening.operations();
    lightening.bases();
    db.execute_batch(create_update_guards);
    transaction.commit();
    return lightening.saved();
  });
  // Logged only once the commit has succeeded.
  if (saved > 0) domain::logger(log_target)->info(common::log_event("sync_lightened", {{"bytes", saved}}));
  return saved;
}

// Compares the embedded base64 with the bytes with_chunk finds and clears it only when they are
// equal. No local bytes count as not equal, so the only copy is never emptied. Data already empty
// answers false, as nothing was emptied now.
bool Files::strip(const sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                  sp::Payload& payload) {
  std::string* data = embedded_data(payload);
  if (data == nullptr || data->empty()) return false;
  const bool same = with_chunk(db, project_id, entity_id, payload, [&](std::span<const std::uint8_t> bytes) {
                      return common::base64_decodes_to(*data, bytes);
                    }).value_or(false);
  if (same) data->clear();
  return same;
}

std::optional<sqlite::Blob> Files::chunk(const sqlite::Connection& db, std::string_view project_id,
                                         std::string_view entity_id, const sync_protocol::Payload& payload) {
  // A copy, because a later call may empty the cache the bytes lie in.
  return with_chunk(db, project_id, entity_id, payload, copy_of);
}

// A photo is one whole blob, read from its row each time. A geo source is cut out of the whole
// file, which is loaded and hashed once and then served from the cache for its other chunks.
template <class Work>
auto Files::with_chunk(const sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                       const sync_protocol::Payload& payload, Work&& work)
    -> std::optional<std::invoke_result_t<Work, std::span<const std::uint8_t>>> {
  using Answer = std::optional<std::invoke_result_t<Work, std::span<const std::uint8_t>>>;
  return journal::storage_guard([&]() -> Answer {
    if (const auto* photo = payload.get_if<sync_protocol::cahier_vt::CahierVtPhoto>())
      return with_checked_file(db, "SELECT bytes FROM cahier_vt_photos WHERE id=?1 AND project_id=?2 AND sha256=?3",
                               photo->sha256, work, entity_id, project_id, std::string_view(photo->sha256));
    const auto* source = payload.get_if<sync_protocol::geo::GeoSource>();
    if (source == nullptr) return std::nullopt;
    Key key{std::string(project_id), source->hash, source->kind};
    auto found = files_.find(key);
    if (found == files_.end()) {
      // Tested before loading, and only for a file not yet known, so the cache can exceed the
      // limit by one file: with 60 MiB held, a file of 100 MiB is still added, and the next new
      // file empties it. Remembered absences go as well.
      if (held_ >= cache_bytes) {
        files_.clear();
        held_ = 0;
      }
      // Read straight into the cache: a whole source is up to 100 MiB.
      std::optional<sqlite::Blob> file;
      {
        const sqlite::CachedStatement row = db.cached(
            "SELECT rowid FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 AND length(bytes)=?4 LIMIT 1");
        // A size above INT64_MAX would turn negative in the cast; clamped, it matches no blob, as
        // none can be that long.
        row->bind_all(project_id, std::string_view(source->hash), std::string_view(source->kind),
                      static_cast<std::int64_t>(std::min<std::uint64_t>(source->size, INT64_MAX)));
        if (row->step()) file = db.read_blob("geo_sources", "bytes", row->column_int(0));
      }
      // A file with the wrong hash is stored as none, like a missing one, so its other chunks do
      // not read and hash it again. In return, a file that arrives later is not noticed by this
      // object until the cache is emptied.
      if (file && reference_protocol::hash(text_of(*file)) != source->hash) file.reset();
      if (file) held_ += file->size();
      found = files_.emplace(std::move(key), std::move(file)).first;
    }
    if (!found->second) return std::nullopt;
    const sqlite::Blob& file = *found->second;
    // Answers none when the file has no chunk of that index, so the subspan below stays within the
    // file.
    const auto range = sync_protocol::geo::chunk_range(file.size(), source->index);
    if (!range) return std::nullopt;
    return work(std::span(file).subspan(range->offset, range->length));
  });
}

// The row is found by project, hash and length, then the stored bytes are hashed: a row that
// merely claims the right sha256 is not enough. The callback's value is irrelevant; that it was
// called at all is the answer.
bool local_source_complete(const sqlite::Connection& db, std::string_view project_id, std::string_view sha256,
                           std::uint64_t size) {
  return journal::storage_guard([&] {
    return with_checked_file(
               db, "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND length(bytes)=?3 LIMIT 1",
               sha256, [](std::span<const std::uint8_t>) { return true; }, project_id, sha256,
               static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)))
        .has_value();
  });
}

}  // namespace sync_light
