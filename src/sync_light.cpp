// Lightening the settled journal, and putting its file bytes back: the
// chunk of a stored geo source or a stored notebook photo, checked against
// its SHA-256.
#include "sync_light.hpp"

#include "business_sync/guard.hpp"
#include "domain/log.hpp"
#include "received_chunks.hpp"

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

// Borrows the blob's memory: the view is valid only while the blob lives and is unchanged.
std::string_view bytes_text(const sqlite::Blob& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first row's bytes are hashed again rather than trusting the sha256 column, so a row whose
// bytes no longer match gives none, just like a missing row.
std::optional<sqlite::Blob> checked_file(const sqlite::Connection& db, std::string_view sql,
                                         std::string_view sha256, auto... arguments) {
  sqlite::Statement row = db.prepare(sql);
  row.bind_all(arguments...);
  if (!row.step()) return std::nullopt;
  sqlite::Blob bytes = row.column_blob(0);
  if (reference_protocol::hash(bytes_text(bytes)) != sha256) return std::nullopt;
  return bytes;
}

namespace sp = sync_protocol;

constexpr const char* log_target = "corvantile_studio_lib::sync_light";

// A mark says that a row has been dealt with and can be skipped. Keys are 'op:' and the operation
// identifier, 'base:' with kind and entity identifier, and the single 'guards-v2'.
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

// These guards abort the very updates that lightening makes to request_json, base_json and the
// receipt history, so they are lifted for its duration.
constexpr std::string_view drop_update_guards =
    "DROP TRIGGER IF EXISTS sync_operation_immutable; DROP TRIGGER IF EXISTS sync_receipt_no_update;";

// The journal's and the receipt history's update guards, as the schema has them.
constexpr std::string_view create_update_guards =
    "CREATE TRIGGER sync_operation_immutable BEFORE UPDATE OF operation_id,entity_id,project_id,kind,request_json,"
    "base_json ON sync_outbox BEGIN SELECT RAISE(ABORT,'Immutable sync operation'); END;"
    "CREATE TRIGGER sync_receipt_no_update BEFORE UPDATE ON sync_receipt_history BEGIN "
    "SELECT RAISE(ABORT,'Immutable receipt history'); END;";

// Only settled operations count, and only the two kinds that embed file bytes. A row that could
// not be lightened stays unmarked, so this remains true and the next call tries it again.
constexpr std::string_view anything_unmarked =
    "SELECT EXISTS(SELECT 1 FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND "
    "o.kind IN('geo_source','cahier_vt_photo') AND NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id)) "
    "OR EXISTS(SELECT 1 FROM sync_bases b WHERE b.kind IN('geo_source','cahier_vt_photo') AND "
    "NOT EXISTS(SELECT 1 FROM sync_light WHERE key='base:'||b.kind||':'||b.entity_id))";

// Points into the payload itself, so clearing the text through it empties the payload; null for
// the kinds without embedded bytes.
std::string* embedded_data(sp::Payload& payload) {
  if (auto* chunk = payload.get_if<sp::geo::GeoSource>()) return &chunk->data;
  if (auto* photo = payload.get_if<sp::cahier_vt::CahierVtPhoto>()) return &photo->data;
  return nullptr;
}

std::int64_t length_of(const std::optional<std::string>& text) {
  return text ? static_cast<std::int64_t>(text->size()) : 0;
}

// One lightening: the file cache and the bytes saved so far.
class Lightening {
 public:
  // The count starts from what the earlier cleaning returned, so that the total covers both.
  Lightening(sqlite::Connection& db, std::int64_t saved) : db_(db), saved_(saved) {}

  void operations() {
    std::vector<std::string> ids;
    // The identifiers are gathered before the first rewrite, because operation() changes both
    // tables this query reads.
    sqlite::Statement rows = db_.prepare(
        "SELECT o.operation_id FROM sync_outbox o WHERE o.status IN('accepted','superseded') AND "
        "o.kind IN('geo_source','cahier_vt_photo') AND "
        "NOT EXISTS(SELECT 1 FROM sync_light WHERE key='op:'||o.operation_id) ORDER BY o.sequence");
    while (rows.step()) ids.push_back(rows.column_text(0));
    for (const std::string& id : ids) operation(id);
  }

  void bases() {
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
    // An empty text has to be answered here: strip returns false for it, and a row that is already
    // light would never get its mark.
    const std::string* data = embedded_data(payload);
    if (data == nullptr || data->empty()) return true;
    return files_.strip(db_, project, entity, payload);
  }

  std::string lightened_receipt(std::string_view text, std::string_view project, std::string_view entity) {
    auto receipt = decode<sp::Receipt>(text);
    // The result is ignored on purpose of the flow: a state whose bytes cannot be matched keeps
    // them, and the receipt is still written out again.
    if (receipt.state) files_.strip(db_, project, entity, receipt.state->payload);
    return json(receipt);
  }

  void operation(const std::string& id) {
    sqlite::Statement row =
        db_.prepare("SELECT request_json,receipt_json,base_json FROM sync_outbox WHERE operation_id=?1");
    row.bind(1, id);
    if (!row.step()) return;
    const std::string request = row.column_text(0);
    const std::optional<std::string> receipt = row.column_optional_text(1);
    const std::optional<std::string> base = row.column_optional_text(2);
    auto operation = decode<sp::Operation>(request);
    const std::string project = operation.project_id.to_string();
    const std::string entity = operation.entity_id.to_string();
    // The request decides for the whole operation. If its bytes cannot be matched with a stored
    // file, nothing is written and no mark is set.
    if (!lightened(project, entity, operation.payload)) return;

    std::optional<std::string> new_receipt;
    if (receipt) new_receipt = lightened_receipt(*receipt, project, entity);
    std::optional<std::string> new_base;
    if (base) {
      auto state = decode<sp::State>(*base);
      files_.strip(db_, project, entity, state.payload);
      new_base = json(state);
    }
    const std::string new_request = json(operation);
    db_.execute("UPDATE sync_outbox SET request_json=?1,receipt_json=?2,base_json=?3 WHERE operation_id=?4",
                new_request, new_receipt, new_base, id);
    // Texts before minus texts after, an absent one counting 0. A request going from 9000 to 1000
    // bytes and a receipt from 8500 to 500, without a base, add 9000 + 8500 - 1000 - 500 = 16000.
    saved_ += static_cast<std::int64_t>(request.size()) + length_of(receipt) + length_of(base) -
              static_cast<std::int64_t>(new_request.size()) - length_of(new_receipt) - length_of(new_base);

    std::vector<std::pair<std::int64_t, std::string>> history;
    sqlite::Statement receipts = db_.prepare("SELECT id,receipt_json FROM sync_receipt_history WHERE operation_id=?1");
    receipts.bind(1, id);
    while (receipts.step()) history.emplace_back(receipts.column_int(0), receipts.column_text(1));
    for (const auto& [row_id, old_text] : history) {
      const std::string new_text = lightened_receipt(old_text, project, entity);
      if (new_text == old_text) continue;
      // OR IGNORE skips a row whose new text would break a uniqueness constraint; it then keeps
      // its old text, and its bytes are not counted as saved.
      if (db_.execute("UPDATE OR IGNORE sync_receipt_history SET receipt_json=?1 WHERE id=?2", new_text, row_id) == 1)
        saved_ += static_cast<std::int64_t>(old_text.size()) - static_cast<std::int64_t>(new_text.size());
    }
    // Must come after the update of sync_outbox: a changed receipt_json fires
    // sync_light_outbox_update, which deletes this same mark.
    db_.execute("INSERT OR IGNORE INTO sync_light VALUES('op:'||?1)", id);
  }

  void base(const std::string& kind, const std::string& entity) {
    const auto text = db_.query_optional_text("SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2", kind,
                                              entity);
    if (!text) return;
    auto state = decode<sp::State>(*text);
    if (!lightened(state.project_id.to_string(), entity, state.payload)) return;
    const std::string new_text = json(state);
    db_.execute("UPDATE sync_bases SET state_json=?1 WHERE kind=?2 AND entity_id=?3", new_text, kind, entity);
    // Set after the update for the same reason as for operations: the changed state_json fires the
    // trigger that removes the mark.
    db_.execute("INSERT OR IGNORE INTO sync_light VALUES('base:'||?1||':'||?2)", kind, entity);
    saved_ += static_cast<std::int64_t>(text->size()) - static_cast<std::int64_t>(new_text.size());
  }

  sqlite::Connection& db_;
  // One cache for the whole lightening, so a geo source split over many operations need not be
  // read and hashed for each chunk.
  Files files_;
  std::int64_t saved_;
};

}  // namespace

domain::AppError invalid() { return domain::AppError::validation("Synchronisation invalide."); }

std::int64_t lighten(sqlite::Connection& db) {
  const std::int64_t saved = business_sync::storage_guard([&] {
    db.execute_batch(create_marks);
    sqlite::Transaction transaction(db);
    db.execute_batch(create_mark_triggers);
    // The insert changes a row only the first time. The other marks are then dropped, as they may
    // date from before these triggers watched the rows, and everything is examined once more;
    // later calls keep the marks.
    if (db.execute("INSERT OR IGNORE INTO sync_light VALUES('guards-v2')") == 1)
      db.execute("DELETE FROM sync_light WHERE key <> 'guards-v2'");
    Lightening lightening(db, received_chunks::clean(db));
    // With nothing to examine, the guards are left in place; the commit still keeps the triggers,
    // the marks and the cleaning done above.
    if (db.query_int(anything_unmarked) == 0) {
      transaction.commit();
      return lightening.saved();
    }
    db.execute_batch(drop_update_guards);
    lightening.operations();
    lightening.bases();
    // Plain CREATE TRIGGER fails if a guard still exists, so the drop must come first. Both belong
    // to the transaction: an exception in between rolls back to the rows and guards as they were.
    db.execute_batch(create_update_guards);
    transaction.commit();
    return lightening.saved();
  });
  // Logged only after the commit, so the figure never describes work that was rolled back.
  if (saved > 0) domain::logger(log_target)->info(common::log_event("sync_lightened", {{"bytes", saved}}));
  return saved;
}

// Empties the embedded text only when the store can give the same bytes back. True means emptied
// by this call; an already empty text, a kind without bytes or a missing file gives false and
// leaves the payload as it was.
bool Files::strip(const sqlite::Connection& db, std::string_view project_id, std::string_view entity_id,
                  sp::Payload& payload) {
  std::string* data = embedded_data(payload);
  if (data == nullptr || data->empty()) return false;
  const auto bytes = chunk(db, project_id, entity_id, payload);
  if (!bytes) return false;
  const auto embedded = common::base64_decode(*data);
  // The decoded bytes are compared in full with the stored chunk; text that is not valid base64 is
  // kept too.
  if (!embedded || *embedded != *bytes) return false;
  data->clear();
  return true;
}

std::optional<sqlite::Blob> Files::chunk(const sqlite::Connection& db, std::string_view project_id,
                                         std::string_view entity_id, const sync_protocol::Payload& payload) {
  return business_sync::storage_guard([&]() -> std::optional<sqlite::Blob> {
    // A photo is embedded whole, so its row is the answer; it is read anew each time, outside the
    // cache.
    if (const auto* photo = payload.get_if<sync_protocol::cahier_vt::CahierVtPhoto>())
      return checked_file(db, "SELECT bytes FROM cahier_vt_photos WHERE id=?1 AND project_id=?2 AND sha256=?3",
                          photo->sha256, entity_id, project_id, std::string_view(photo->sha256));
    const auto* source = payload.get_if<sync_protocol::geo::GeoSource>();
    if (source == nullptr) return std::nullopt;
    // The chunk index is not part of the key: one cached file serves all its chunks.
    Key key{std::string(project_id), source->hash, source->kind};
    auto found = files_.find(key);
    if (found == files_.end()) {
      // Checked before loading, so the cache may exceed cache_bytes by the last file read. It is
      // then emptied whole at the next miss, which invalidates the iterator; the emplace below
      // sets it again.
      if (held_ >= cache_bytes) {
        files_.clear();
        held_ = 0;
      }
      auto file = checked_file(
          db, "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 AND length(bytes)=?4 LIMIT 1",
          source->hash, project_id, std::string_view(source->hash), std::string_view(source->kind),
          static_cast<std::int64_t>(std::min<std::uint64_t>(source->size, INT64_MAX)));
      if (file) held_ += file->size();
      // A file not found is remembered as well, at no cost in held_. Until the cache is emptied,
      // this object will not notice such a file being stored later.
      found = files_.emplace(std::move(key), std::move(file)).first;
    }
    if (!found->second) return std::nullopt;
    const sqlite::Blob& file = *found->second;
    // The range comes from the real file size and the chunk's index; an index without a range
    // gives none instead of reading past the end.
    const auto range = sync_protocol::geo::chunk_range(file.size(), source->index);
    if (!range) return std::nullopt;
    const auto start = file.begin() + static_cast<std::ptrdiff_t>(range->offset);
    // Returned as a copy, so the caller's bytes survive a later emptying of the cache.
    return sqlite::Blob(start, start + static_cast<std::ptrdiff_t>(range->length));
  });
}

bool local_source_complete(const sqlite::Connection& db, std::string_view project_id, std::string_view sha256,
                           std::uint64_t size) {
  return business_sync::storage_guard([&] {
    // The length narrows the rows before any hashing. A size above INT64_MAX is capped, as the
    // cast would otherwise turn it negative; no stored blob is that long, so the answer is false.
    return checked_file(db, "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND length(bytes)=?3 LIMIT 1",
                        sha256, project_id, sha256, static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)))
        .has_value();
  });
}

}  // namespace sync_light
