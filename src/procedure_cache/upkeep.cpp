// The procedure cache upkeep: migration of an earlier form, collection,
// compaction and the maintenance report.
#include "procedure_cache/upkeep.hpp"

#include "database/maintenance.hpp"
#include "domain/log.hpp"
#include "procedure_cache/decode.hpp"
#include "procedure_cache/errors.hpp"
#include "procedure_cache/store.hpp"

#include <common/log_event.hpp>
#include <common/record.hpp>
#include <reference_protocol/procedure_assets.hpp>

#include <chrono>
#include <optional>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using nlohmann::json;

// Pages times page size, free pages included: 1,000 pages of 4,096 bytes give 4,096,000. Deleting
// rows alone does not lower it.
std::int64_t database_bytes(const sqlite::Connection& db) {
  return db.query_int(
      "SELECT CAST(page_count AS INTEGER)*CAST(page_size AS INTEGER) FROM pragma_page_count,pragma_page_size");
}

/// The stored row when it is not a cache record: its bytes, or an empty
/// text when it is larger than any list the decoder reads (refused unread).
/// A row that is not even JSON is an earlier form too, refused by decoding.
std::optional<std::string> earlier_form(const sqlite::Connection& db) {
  // json_extract raises an error on text that is not JSON, hence the json_valid guard around it.
  // Invalid JSON and a missing "kind" both become '' through coalesce, which differs from the
  // record kind, so the row is selected. A current record selects nothing.
  auto statement = db.prepare(
      "SELECT length(envelope)<=?1, CASE WHEN length(envelope)<=?1 THEN envelope END FROM procedure_catalog_cache "
      "WHERE id=1 AND coalesce(CASE WHEN json_valid(CAST(envelope AS TEXT)) THEN "
      "json_extract(CAST(envelope AS TEXT),'$.kind') END,'')<>'corvantile.procedure-metadata-cache'");
  statement.bind(1, static_cast<std::int64_t>(procedure_cache::max_stored_list));
  if (!statement.step()) return std::nullopt;
  return statement.column_int(0) != 0 ? statement.column_text(1) : std::string();
}

/// The decoded earlier list with its published items only, each document
/// reduced to its summary and marked "legacy".
json migrated_catalogue(std::string_view stored) {
  json catalogue = procedure_cache::decode(stored);
  json kept = json::array();
  for (json& entry : catalogue["items"]) {
    const auto state = entry.find("state");
    if (!state->is_string() || state->get_ref<const std::string&>() != "published") continue;
    procedures::Document document;
    try {
      // One published document that does not read refuses the whole list, not just its entry.
      // Entries in another state are skipped before this and cannot cause it.
      document = common::from_value<procedures::Document>(entry["document"]);
    } catch (const common::ReadError&) {
      throw invalid_copy();
    }
    entry["document"] = reference_protocol::procedure_assets::metadata(document);
    entry["legacy"] = true;
    kept.push_back(std::move(entry));
  }
  // Only "items" is replaced; the other members stay, among them any "checkedAt" that put_catalog
  // reads.
  catalogue["items"] = std::move(kept);
  return catalogue;
}

}  // namespace

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The order matters: documents go first, since the sources and images to keep are worked out from
// the documents that remain.
void gc(sqlite::Connection& db, std::int64_t now) {
  on_database([&] {
    // With `now` at 1,000,000 the bound is 740,800: an unpinned procedure last opened at 740,800
    // is dropped, one opened at 740,801 stays. A document whose procedure has no preference row is
    // dropped however recently it was stored.
    db.execute(
        "DELETE FROM procedure_document_cache WHERE procedure_id NOT IN(SELECT procedure_id FROM procedure_preferences "
        "WHERE pinned=1 OR last_opened>?1)",
        now - retention_seconds);
    // The IS NOT NULL filters are needed: a single document without a source would put a null in
    // the list, NOT IN would then never be true, and no source would be deleted.
    db.execute(
        "DELETE FROM procedure_source_cache WHERE sha256 NOT IN(SELECT json_extract(document,'$.source.sha256') FROM "
        "procedure_document_cache WHERE json_extract(document,'$.source.sha256') IS NOT NULL) AND sha256 NOT IN("
        "SELECT json_extract(payload,'$.document.source.sha256') FROM procedure_sessions WHERE "
        "json_extract(payload,'$.document.source.sha256') IS NOT NULL)");
    db.execute(sweep_images);
  });
}

void maintain(sqlite::Connection& db) {
  const auto log = domain::logger(log_target);
  bool migrated = false;
  const std::int64_t before = on_database([&] {
    // Measured ahead of the migration and the collection, so that the report can set it against
    // the size after compaction.
    const std::int64_t bytes = database_bytes(db);
    const std::optional<std::string> stored = earlier_form(db);
    sqlite::Transaction transaction(db);
    if (stored) {
      try {
        // Decoding and serialising both finish before put_catalog runs its statement, so a refused
        // form has written nothing and the transaction can go on to the delete below.
        put_catalog(db, migrated_catalogue(*stored));
        migrated = true;
      } catch (const domain::AppError& refusal) {
        // Only a Validation refusal speaks against the stored form. Any other error leaves without
        // a commit, and the row is still there for the next opening.
        if (refusal.kind() != domain::ErrorKind::Validation) throw;
        log->warn("Earlier procedure cache refused and removed: {}", refusal.message());
        db.execute("DELETE FROM procedure_catalog_cache WHERE id=1");
      }
    }
    gc(db, now_seconds());
    transaction.commit();
    return bytes;
  });
  json report;
  try {
    // Runs once the transaction is committed, so a failure from here on costs the report but not
    // the migration or the collection.
    database::maintenance::compact_if_worth(db);
    on_database([&] {
      report = {{"afterBytes", database_bytes(db)},
                {"beforeBytes", before},
                {"documents", db.query_int("SELECT count(*) FROM procedure_document_cache")},
                {"images", db.query_int("SELECT count(*) FROM procedure_image_cache")},
                {"migrated", migrated}};
    });
  } catch (const domain::AppError& failure) {
    log->warn("Procedure cache report postponed: {}", failure.message());
    return;
  }
  if (log->should_log(spdlog::level::info)) log->info(common::log_event("procedure_cache_maintenance", report));
}

}  // namespace procedure_cache
