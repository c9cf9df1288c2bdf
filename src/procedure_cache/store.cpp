// The procedure cache tables written and read.
#include "procedure_cache/store.hpp"

#include "database/maintenance.hpp"
#include "procedure_cache/errors.hpp"
#include "procedure_cache/upkeep.hpp"
#include "sqlite/blob_view.hpp"

#include <common/json.hpp>
#include <common/record.hpp>
#include <reference_protocol/fields.hpp>
#include <reference_protocol/procedure_assets.hpp>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using nlohmann::json;

// The pointer leads into `object` and holds only while that value lives unchanged. A non-object, a
// missing member and a member that is not a string all give null, so callers have one case to
// handle.
const std::string* text_member(const json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

const std::string* procedure_id_of(const json& item) {
  if (!item.is_object()) return nullptr;
  const auto document = item.find("document");
  return document == item.end() ? nullptr : text_member(*document, "procedureId");
}

}  // namespace

void put_catalog(sqlite::Connection& db, const json& catalogue) {
  std::string record;
  try {
    // write_json of {"catalog": catalogue, "kind": cache_record_kind}, without copying the catalogue.
    record = "{\"catalog\":";
    // The whole record is built before any SQL runs: a value that cannot be written leaves the
    // stored row as it was.
    common::append_json(record, catalogue);
    record += ",\"kind\":";
    common::append_json(record, cache_record_kind);
    record += '}';
  } catch (const std::invalid_argument&) {  // a value with no JSON text
    throw invalid_copy();
  }
  const std::string* checked_at = text_member(catalogue, "checkedAt");
  on_database([&] {
    // The id is fixed at 1, so a second write lands on the conflict clause and replaces both
    // columns of the single row.
    db.execute(
        "INSERT INTO procedure_catalog_cache VALUES(1,?1,?2) ON CONFLICT(id) DO UPDATE SET "
        "envelope=excluded.envelope,checked_at=excluded.checked_at",
        sqlite::Blob(record.begin(), record.end()), checked_at ? *checked_at : std::string());
  });
}

void apply_catalog(sqlite::Connection& db, const json& catalogue) {
  on_database([&] {
    sqlite::Transaction transaction(db);
    // The row is already replaced when "items" is checked below; the throw leaves before the
    // commit, and the transaction undoes the replacement.
    put_catalog(db, catalogue);
    const auto items = catalogue.find("items");
    if (items == catalogue.end() || !items->is_array()) throw invalid_copy();
    json named = json::array();
    // Entries without a procedure id are skipped, which also keeps nulls out of the list: with a
    // null in it, NOT IN would be true for no row. An empty list is "[]", and both deletes then
    // empty their tables.
    for (const json& entry : *items)
      if (const std::string* procedure_id = procedure_id_of(entry)) named.push_back(*procedure_id);
    const std::string list = common::write_json(named);
    db.execute("DELETE FROM procedure_document_cache WHERE procedure_id NOT IN(SELECT value FROM json_each(?1))", list);
    db.execute("DELETE FROM procedure_preferences WHERE procedure_id NOT IN(SELECT value FROM json_each(?1))", list);
    // Comes after both deletes, because gc keeps documents by the preferences still there, and
    // images and sources by what is left.
    gc(db, now_seconds());
    transaction.commit();
    database::maintenance::compact_if_worth(db);
  });
}

json metadata(const sqlite::Connection& db) {
  const auto record = on_database([&] {
    auto statement = db.prepare("SELECT envelope FROM procedure_catalog_cache WHERE id=1");
    return statement.step() ? std::optional<std::string>(statement.column_text(0)) : std::nullopt;
  });
  // The empty "items" array lets catalogue() return an empty list on a new database, while item()
  // refuses any revision.
  if (!record) return json{{"checkedAt", nullptr}, {"items", json::array()}};
  json parsed;
  try {
    parsed = common::parse_json(*record);
  } catch (const common::ReadError&) {
    throw invalid_copy();
  }
  const std::string* kind = text_member(parsed, "kind");
  if (kind == nullptr || *kind != cache_record_kind) throw invalid_copy();
  const auto catalog = parsed.find("catalog");
  // A record of the right kind without "catalog" gives JSON null, not a refusal; catalogue() hands
  // that null on and item() refuses it.
  return catalog == parsed.end() ? json() : std::move(*catalog);
}

json catalogue(const sqlite::Connection& db) {
  json listed = metadata(db);
  // A catalogue that is not an object, or has no "items" array, is returned unmarked.
  if (!listed.is_object()) return listed;
  const auto items = listed.find("items");
  if (items == listed.end() || !items->is_array()) return listed;
  // Both tables are read once into sets, so marking an item costs two lookups and no query of its
  // own.
  const auto [pinned, available] = on_database([&] {
    std::pair<std::set<std::string>, std::set<std::string>> found;
    auto preferences = db.prepare("SELECT procedure_id,pinned FROM procedure_preferences");
    while (preferences.step())
      if (preferences.column_int(1) != 0) found.first.insert(preferences.column_text(0));
    auto cached = db.prepare("SELECT id FROM procedure_document_cache");
    while (cached.step()) found.second.insert(cached.column_text(0));
    return found;
  });
  for (json& entry : *items) {
    const std::string* procedure_id = procedure_id_of(entry);
    if (procedure_id == nullptr) throw invalid_copy();
    const std::string* id = text_member(entry, "id");
    if (id == nullptr) throw invalid_copy();
    // Pins go by procedure, availability by revision: with revision A of a pinned procedure cached
    // and B listed, the item gets "pinned" true and "available" false. Adding these keys does not
    // move the strings `procedure_id` and `id` point at, as nlohmann::json keeps its members in a
    // std::map.
    entry["pinned"] = pinned.contains(*procedure_id);
    entry["available"] = available.contains(*id);
  }
  return listed;
}

// Searches a freshly parsed copy of the catalogue, so the matching entry can be moved out without
// touching what is stored.
json item(const sqlite::Connection& db, std::string_view revision_id) {
  json listed = metadata(db);
  const auto items = listed.find("items");
  if (items != listed.end() && items->is_array())
    for (json& entry : *items)
      if (const std::string* id = text_member(entry, "id"); id && *id == revision_id) return std::move(entry);
  throw invalid_copy();
}

void store(sqlite::Connection& db, std::string_view revision_id, std::string_view envelope,
           std::string_view envelope_sha256, const procedures::Document& document, const ImageBytes& images) {
  // The revision must be listed and its digest must match before the transaction opens, so a
  // refusal here writes nothing.
  const json listed = item(db, revision_id);
  const std::string* sha256 = text_member(listed, "sha256");
  if (sha256 == nullptr || *sha256 != envelope_sha256) throw invalid_copy();
  on_database([&] {
    sqlite::Transaction transaction(db);
    // Deleted by procedure, not by revision: storing B removes A of the same procedure, and
    // storing A again first removes its old row, which the plain INSERT below would otherwise
    // meet.
    db.execute("DELETE FROM procedure_document_cache WHERE procedure_id=?1", document.procedure_id);
    db.execute("INSERT INTO procedure_document_cache VALUES(?1,?2,?3,?4)", revision_id, document.procedure_id,
               sqlite::blob_of(envelope), common::to_text(document));
    // Each statement prepared once for all its rows.
    sqlite::Statement image = db.prepare("INSERT OR IGNORE INTO procedure_image_cache VALUES(?1,?2)");
    // An image another revision already brought is left as it is by OR IGNORE.
    for (const auto& [digest, bytes] : images) {
      image.bind_all_in_place(digest, sqlite::blob_of(bytes)).run();
      // SQLite takes new bindings only on a statement that has been reset, so each pass ends with
      // this.
      image.reset();
    }
    sqlite::Statement reference = db.prepare("INSERT OR IGNORE INTO procedure_image_refs VALUES(?1,?2)");
    for (const auto& shown : reference_protocol::procedure_assets::images(document)) {
      reference.bind_all_in_place(revision_id, shown.get().sha256).run();
      reference.reset();
    }
    // Has to follow the reference rows: until they are written, the images inserted above are
    // named by nothing and would be swept. It also removes those passed in `images` that the
    // document does not name.
    db.execute(sweep_images);
    transaction.commit();
  });
}

std::optional<procedures::Document> document(const sqlite::Connection& db, std::string_view revision_id) {
  return on_database([&]() -> std::optional<procedures::Document> {
    sqlite::Statement statement = db.prepare("SELECT document FROM procedure_document_cache WHERE id=?1");
    statement.bind_all(revision_id);
    if (!statement.step()) return std::nullopt;
    try {
      // The view is valid only while `statement` stays on this row, so the document is fully read
      // before the lambda returns.
      return common::from_text<procedures::Document>(statement.column_view(0));  // read in place, not copied
    } catch (const common::ReadError&) {
      throw invalid_copy();
    }
  });
}

}  // namespace procedure_cache
