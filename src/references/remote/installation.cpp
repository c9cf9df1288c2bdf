// Authentication and installation of signed catalogues (store.hpp).
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "reference_protocol/decode.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/history.hpp"
#include "reference_protocol/library.hpp"
#include "references/remote/ns1.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/purge.hpp"
#include "references/remote/search.hpp"
#include "references/remote/store.hpp"

#include "common/date.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace references::remote::store {
namespace {

using reference_protocol::Catalog;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const sqlite::Blob& blob) { return {reinterpret_cast<const char*>(blob.data()), blob.size()}; }

std::string official(std::string_view id) { return "official-" + std::string(id); }

std::optional<std::string> official_or_null(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return official(*id);
}

std::int64_t version_of(const Catalog& catalog) { return static_cast<std::int64_t>(catalog.library_version); }

void require(const reference_protocol::Check& check) {
  if (!check) throw invalid(std::string(check.error().message));
}

void write_categories(sqlite::Connection& db, const Catalog& catalog) {
  for (const auto& category : catalog.categories)
    db.execute_cached(
        "INSERT INTO reference_categories(id,name,kind) VALUES(?1,?2,?3) "
        "ON CONFLICT(id) DO UPDATE SET name=excluded.name,kind=excluded.kind",
        official(category.id), category.name, category.kind);
  for (const auto& category : catalog.categories)
    db.execute_cached("UPDATE reference_categories SET parent_id=?1 WHERE id=?2", official_or_null(category.parent_id),
                      official(category.id));
}

std::string pair_key(std::string_view first, std::string_view second) {
  std::string key(first);
  key += '\0';
  key += second;
  return key;
}

// The official rows as they stand, read once per installation and kept in
// step with every statement run after: a statement that would store the
// values a row already holds is skipped, so an unchanged catalogue writes
// almost nothing. Only values of the storage class the statements bind are
// compared; any other row is written as before.
class StoredRows {
 public:
  explicit StoredRows(const sqlite::Connection& db) {
    for (sqlite::Statement row = db.prepare(
             "SELECT kind,remote_id,author_json FROM reference_remote_entities "
             "WHERE typeof(kind)='text' AND typeof(remote_id)='text' AND typeof(author_json)='text'");
         row.step();)
      authors_[row.column_text(0)].emplace(row.column_text(1), row.column_text(2));
    for (sqlite::Statement row = db.prepare(
             "SELECT id,number,title,aliases_json,revision,updated_at,"
             "CASE WHEN typeof(user_index)='text' THEN user_index END FROM reference_documents "
             "WHERE typeof(id)='text' AND typeof(number)='text' AND typeof(title)='text' "
             "AND typeof(aliases_json)='text' AND typeof(revision)='integer' AND typeof(updated_at)='text'");
         row.step();)
      documents_.emplace(row.column_text(0), DocumentRow{row.column_text(1), row.column_text(2), row.column_text(3),
                                                         row.column_int(4), row.column_text(5),
                                                         row.column_optional_text(6)});
    for (sqlite::Statement row = db.prepare(
             "SELECT document_id,category_id,typeof(category_id)='text' FROM reference_classification "
             "WHERE typeof(document_id)='text'");
         row.step();) {
      Classification& held = classification_[row.column_text(0)];
      if (row.column_int(2) == 0)
        held.comparable = false;
      else
        held.categories.insert(row.column_text(1));
    }
    for (sqlite::Statement row = db.prepare(
             "SELECT id,label,metadata_json,revision,updated_at FROM reference_editions "
             "WHERE typeof(id)='text' AND typeof(label)='text' AND typeof(metadata_json)='text' "
             "AND typeof(revision)='integer' AND typeof(updated_at)='text'");
         row.step();)
      editions_.emplace(row.column_text(0),
                        EditionRow{row.column_text(1), row.column_text(2), row.column_int(3), row.column_text(4)});
    for (sqlite::Statement row = db.prepare("SELECT id FROM reference_files WHERE typeof(id)='text'"); row.step();)
      files_.insert(row.column_text(0));
    for (sqlite::Statement row = db.prepare(
             "SELECT edition_id,file_id FROM reference_edition_files "
             "WHERE typeof(edition_id)='text' AND typeof(file_id)='text'");
         row.step();)
      edition_files_.insert(pair_key(row.column_view(0), row.column_view(1)));
    for (sqlite::Statement row = db.prepare("SELECT id FROM reference_validations WHERE typeof(id)='text'");
         row.step();)
      validations_.insert(row.column_text(0));
  }

  void provenance(sqlite::Connection& db, std::string_view kind, const std::string& remote_id,
                  const reference_protocol::Author& author) {
    const std::string& text = author_text(author);
    auto of_kind = authors_.find(kind);
    if (of_kind == authors_.end()) of_kind = authors_.emplace(kind, TextsById()).first;
    auto held = of_kind->second.find(remote_id);
    if (held != of_kind->second.end() && held->second == text) return;
    store::provenance_json(db, kind, remote_id, text);
    if (held == of_kind->second.end())
      of_kind->second.emplace(remote_id, text);
    else
      held->second = text;
  }

  void document(sqlite::Connection& db, const reference_protocol::Document& document, const std::string& document_id) {
    const std::string aliases = compact_json(nlohmann::json(document.aliases));
    const auto held = documents_.find(document_id);
    if (held == documents_.end() || held->second.number != document.number || held->second.title != document.title ||
        held->second.aliases_json != aliases || held->second.revision != document.revision ||
        held->second.updated_at != document.updated_at) {
      // The update keeps user_index; a row not held may have been inserted with the default.
      std::optional<std::string> kept_index;
      if (held != documents_.end()) {
        kept_index = std::move(held->second.user_index);
        documents_.erase(held);
      }
      db.execute_cached(
          "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,updated_by,"
          "updated_at) VALUES(?1,?2,?3,?4,?5,NULL,?6,NULL,?6) ON CONFLICT(id) DO UPDATE SET number=excluded.number,"
          "title=excluded.title,aliases_json=excluded.aliases_json,revision=excluded.revision,"
          "updated_at=excluded.updated_at",
          document_id, document.number, document.title, aliases, document.revision, document.updated_at);
      documents_.emplace(document_id, DocumentRow{document.number, document.title, aliases, document.revision,
                                                  document.updated_at, std::move(kept_index)});
    }
    if (document.editions.empty()) return;
    const reference_protocol::Metadata& last = document.editions.back().metadata;
    const auto user_index = last.find("userIndex");
    if (user_index == last.end() || !user_index->second.is_string()) return;
    const std::string& index = user_index->second.get_ref<const std::string&>();
    std::optional<std::string>& held_index = documents_.at(document_id).user_index;
    if (held_index == index) return;
    db.execute_cached("UPDATE reference_documents SET user_index=?2 WHERE id=?1", document_id, index);
    held_index = index;
  }

  void classification(sqlite::Connection& db, const reference_protocol::Document& document,
                      const std::string& document_id) {
    std::set<std::string> categories;
    bool repeated = false;
    for (const std::string& category : document.category_ids) repeated |= !categories.insert(official(category)).second;
    Classification& held = classification_[document_id];
    if (!repeated && held.comparable && held.categories == categories) return;
    if (!held.comparable || !held.categories.empty())  // else the document has no classification row
      db.execute_cached("DELETE FROM reference_classification WHERE document_id=?1", document_id);
    for (const std::string& category : document.category_ids)
      db.execute_cached("INSERT INTO reference_classification(document_id,category_id) VALUES(?1,?2)", document_id,
                        official(category));
    held = {std::move(categories), true};
  }

  void edition(sqlite::Connection& db, const std::string& edition_id, const std::string& document_id,
               const reference_protocol::Edition& edition) {
    const std::string metadata = compact_json(nlohmann::json(edition.metadata));
    const auto held = editions_.find(edition_id);
    if (held != editions_.end() && held->second.label == edition.label && held->second.metadata_json == metadata &&
        held->second.revision == edition.revision && held->second.updated_at == edition.updated_at)
      return;
    if (held != editions_.end()) editions_.erase(held);
    db.execute_cached(
        "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,NULL,?6,NULL,?6) ON CONFLICT(id) DO UPDATE SET label=excluded.label,"
        "metadata_json=excluded.metadata_json,revision=excluded.revision,updated_at=excluded.updated_at",
        edition_id, document_id, edition.label, metadata, edition.revision, edition.updated_at);
    editions_.emplace(edition_id, EditionRow{edition.label, metadata, edition.revision, edition.updated_at});
  }

  // INSERT OR IGNORE of a row whose key is `key` in `held`: skipped while
  // the key is held; the key is held once the row exists.
  template <typename... Args>
  static void insert_or_ignore(sqlite::Connection& db, std::unordered_set<std::string>& held, std::string key,
                               std::string_view sql, const Args&... args) {
    if (held.contains(key)) return;
    if (db.execute_cached(sql, args...) > 0) held.insert(std::move(key));
  }

  std::unordered_set<std::string>& files() { return files_; }
  std::unordered_set<std::string>& edition_files() { return edition_files_; }
  std::unordered_set<std::string>& validations() { return validations_; }

 private:
  struct DocumentRow {
    std::string number, title, aliases_json;
    std::int64_t revision;
    std::string updated_at;
    std::optional<std::string> user_index;  // none when unknown or not a text
  };
  struct EditionRow {
    std::string label, metadata_json;
    std::int64_t revision;
    std::string updated_at;
  };
  struct Classification {
    std::set<std::string> categories;
    bool comparable = true;  // false when a category is not a text
  };

  // Entities come with their editions' authors: the last author's text is
  // used again without a look-up.
  const std::string& author_text(const reference_protocol::Author& author) {
    if (last_author_ != nullptr && last_author_->id == author.id && last_author_->display_name == author.display_name)
      return *last_author_text_;
    const auto [text, added] = author_texts_.try_emplace(pair_key(author.id, author.display_name));
    if (added) text->second = common::to_text(author);
    last_author_ = &author;
    last_author_text_ = &text->second;
    return text->second;
  }

  // Looked up by a view of the key, without a copy.
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using TextsById = std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>>;

  std::unordered_map<std::string, TextsById, ViewHash, std::equal_to<>> authors_;  // kind -> remote id -> author_json
  std::unordered_map<std::string, std::string> author_texts_;
  const reference_protocol::Author* last_author_ = nullptr;
  const std::string* last_author_text_ = nullptr;
  std::unordered_map<std::string, DocumentRow> documents_;
  std::unordered_map<std::string, Classification> classification_;
  std::unordered_map<std::string, EditionRow> editions_;
  std::unordered_set<std::string> files_, edition_files_, validations_;
};

void write_edition(sqlite::Connection& db, StoredRows& stored, const reference_protocol::Document& document,
                   const std::string& document_id, const reference_protocol::Edition& edition) {
  const std::string edition_id = official(edition.id);
  stored.provenance(db, "edition", edition.id, edition.author);
  stored.edition(db, edition_id, document_id, edition);
  const auto version_date = edition.metadata.find("versionDate");
  const std::string date = version_date != edition.metadata.end() && version_date->second.is_string()
                               ? version_date->second.get<std::string>()
                               : std::string();
  for (const reference_protocol::File& file : edition.files) {
    const std::string file_id = official(file.id);
    stored.provenance(db, "file", file.id, edition.author);
    StoredRows::insert_or_ignore(
        db, stored.files(), file_id,
        "INSERT OR IGNORE INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
        "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,'',?7,?8,?9,'',NULL,?10)",
        file_id, document.number, document.title, edition.label, date, file.kind,
        static_cast<std::int64_t>(file.pages), file.sha256, file.original_name, edition.updated_at);
    StoredRows::insert_or_ignore(db, stored.edition_files(), pair_key(edition_id, file_id),
                                 "INSERT OR IGNORE INTO reference_edition_files(edition_id,file_id) VALUES(?1,?2)",
                                 edition_id, file_id);
  }
  for (const reference_protocol::Validation& validation : edition.validations | std::views::reverse) {
    const std::string validation_id = official(validation.id);
    stored.provenance(db, "validation", validation.id, validation.actor);
    StoredRows::insert_or_ignore(
        db, stored.validations(), validation_id,
        "INSERT OR IGNORE INTO reference_validations(id,edition_id,edition_revision,document_revision,decision,scope,"
        "actor_id,created_at) VALUES(?1,?2,?3,?4,?5,?6,NULL,?7)",
        validation_id, edition_id, validation.edition_revision, validation.document_revision, validation.decision,
        validation.scope, validation.created_at);
  }
}

void write_documents(sqlite::Connection& db, StoredRows& stored, const Catalog& catalog) {
  for (const reference_protocol::Document& document : catalog.documents) {
    const std::string document_id = official(document.id);
    stored.provenance(db, "document", document.id, document.author);
    stored.document(db, document, document_id);
    stored.classification(db, document, document_id);
    for (const reference_protocol::Edition& edition : document.editions)
      write_edition(db, stored, document, document_id, edition);
  }
}

// Whether `row`'s columns from `first` on hold `values` in order: a text as
// a TEXT value of the same bytes, none as NULL.
bool holds(const sqlite::Statement& row, int first, std::initializer_list<std::optional<std::string_view>> values) {
  int column = first;
  for (const std::optional<std::string_view>& value : values) {
    const int type = sqlite3_column_type(row.handle(), column);
    if (value ? type != SQLITE_TEXT || row.column_view(column) != *value : type != SQLITE_NULL) return false;
    ++column;
  }
  return true;
}

// Whether deleting rows and inserting `items` in order would leave the table
// as it stands: `rows_sql` reads the rows the delete removes in rowid order,
// the rowid first, and each holds its item (`holds_item`) under the row id
// its insert would take, counted from one above `kept_rowid`, the highest
// row id the delete keeps.
template <class Item, class HoldsItem>
bool rewrite_changes_nothing(const sqlite::Connection& db, std::int64_t kept_rowid, std::string_view rows_sql,
                             const std::vector<Item>& items, HoldsItem holds_item) {
  auto item = items.begin();
  std::int64_t rowid = kept_rowid;
  for (sqlite::Statement row = db.prepare(rows_sql); row.step(); ++item)
    if (item == items.end() || row.column_int(0) != ++rowid || !holds_item(row, *item)) return false;
  return item == items.end();
}

bool relations_unchanged(const sqlite::Connection& db, const Catalog& catalog) {
  const std::int64_t kept_rowid =
      db.query_int("SELECT coalesce(max(rowid),0) FROM reference_relations WHERE created_by IS NOT NULL");
  return rewrite_changes_nothing(
      db, kept_rowid,
      "SELECT rowid,id,source_id,target_id,edition_id,target_edition_id,kind,provenance,qualification,paragraph,"
      "created_at FROM reference_relations WHERE created_by IS NULL ORDER BY rowid",
      catalog.relations, [](const sqlite::Statement& row, const reference_protocol::Relation& relation) {
        return holds(row, 1,
                     {official(relation.id), official(relation.source_id), official(relation.target_id),
                      official_or_null(relation.edition_id), official_or_null(relation.target_edition_id),
                      relation.kind, relation.provenance, relation.qualification, relation.paragraph,
                      relation.created_at});
      });
}

bool withdrawals_unchanged(const sqlite::Connection& db, const Catalog& catalog) {
  return rewrite_changes_nothing(
      db, 0, "SELECT rowid,document_id,reason,withdrawn_at,library_version FROM reference_remote_withdrawals ORDER BY rowid",
      catalog.withdrawals, [&](const sqlite::Statement& row, const reference_protocol::Withdrawal& withdrawal) {
        return holds(row, 1, {official(withdrawal.document_id), withdrawal.reason, withdrawal.withdrawn_at}) &&
               sqlite3_column_type(row.handle(), 4) == SQLITE_INTEGER && row.column_int(4) == version_of(catalog);
      });
}

// The official relations and the withdrawals replaced by the catalogue's,
// unless replacing them would leave every row, and its row id, as it is.
void write_relations_and_withdrawals(sqlite::Connection& db, StoredRows& stored, const Catalog& catalog) {
  const bool relations_kept = relations_unchanged(db, catalog);
  if (!relations_kept) db.execute("DELETE FROM reference_relations WHERE created_by IS NULL");
  for (const reference_protocol::Relation& relation : catalog.relations) {
    stored.provenance(db, "relation", relation.id, relation.author);
    if (relations_kept) continue;
    db.execute_cached(
        "INSERT INTO reference_relations(id,source_id,target_id,edition_id,target_edition_id,kind,provenance,"
        "qualification,paragraph,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,NULL,?10)",
        official(relation.id), official(relation.source_id), official(relation.target_id),
        official_or_null(relation.edition_id), official_or_null(relation.target_edition_id), relation.kind, relation.provenance,
        relation.qualification, relation.paragraph, relation.created_at);
  }
  if (withdrawals_unchanged(db, catalog)) return;
  db.execute("DELETE FROM reference_remote_withdrawals");
  for (const reference_protocol::Withdrawal& withdrawal : catalog.withdrawals)
    db.execute_cached("INSERT INTO reference_remote_withdrawals VALUES(?1,?2,?3,?4)", official(withdrawal.document_id),
                      withdrawal.reason, withdrawal.withdrawn_at, version_of(catalog));
}

}  // namespace

RemoteState remote_state(const sqlite::Connection& db) {
  sqlite::Statement row = db.prepare("SELECT max_version,max_digest,last_observed_at FROM reference_remote_state WHERE id=1");
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
  return {static_cast<std::uint64_t>(row.column_int(0)), row.column_text(1), row.column_optional_text(2)};
}

reference_protocol::Check fresh(const Catalog& catalog, const std::optional<std::string>& last_observed_at) {
  const common::Timestamp now{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), 0};
  return catalog.fresh(now, last_observed_at ? common::parse_rfc3339(*last_observed_at) : std::nullopt);
}

std::string compact_json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    throw internal();
  }
}

void monotone_scoped(const sqlite::Connection& db, const Catalog& catalog, std::string_view payload,
                     std::uint64_t max_version, std::string_view max_digest) {
  const reference_protocol::Check check =
      reference_protocol::monotone_reference(catalog, payload, max_version, max_digest);
  if (check) return;
  if (catalog.library_version == max_version) {
    try {
      sqlite::Statement row = db.prepare("SELECT payload FROM reference_sync_journal WHERE version=?1 AND digest=?2");
      row.bind(1, static_cast<std::int64_t>(max_version)).bind(2, max_digest);
      if (row.step() && !row.is_null(0)) {
        const std::string journalled = text_of(row.column_blob(0));
        if (reference_protocol::hash(journalled) == max_digest) {
          auto earlier = reference_protocol::decode<Catalog>(journalled, reference_protocol::library_payload_cap);
          if (!earlier) throw invalid(std::string(earlier.error().message));
          Catalog candidate = catalog;
          if (!candidate.ns1 || !earlier->ns1) {
            candidate.ns1.reset();
            earlier->ns1.reset();
          }
          if (candidate == *earlier) return;
        }
      }
    } catch (const sqlite::Error& failure) {
      throw domain::AppError::from(failure);
    }
  }
  throw invalid(std::string(check.error().message));
}

void authenticated(sqlite::Connection& db, const Catalog& catalog, std::string_view payload) {
  try {
    const std::string digest = reference_protocol::hash(payload);
    std::optional<std::string> last_observed;
    {
      sqlite::Transaction transaction(db);
      const RemoteState state = remote_state(db);
      // The recorded version with its digest passes the check without hashing the payload again.
      if (catalog.library_version != state.max_version || digest != state.max_digest)
        monotone_scoped(db, catalog, payload, state.max_version, state.max_digest);
      db.execute("UPDATE reference_remote_state SET max_version=?1,max_digest=?2 WHERE id=1", version_of(catalog),
                 digest);
      transaction.commit();
      last_observed = state.last_observed_at;
    }
    require(fresh(catalog, last_observed));

    sqlite::Transaction transaction(db);
    // The same bytes decode to the same catalogue: an unchanged payload is
    // compared with itself without decoding it again.
    if (db.query_int("SELECT coalesce(installed_payload=?1,0) FROM reference_remote_state WHERE id=1",
                     bytes_of(payload)) != 0) {
      require(reference_protocol::transition(catalog, catalog));
    } else if (std::optional<Catalog> current = installed(db)) {
      if (!catalog.ns1) current->ns1.reset();
      require(reference_protocol::transition(*current, catalog));
    }
    const std::string now = database::rfc3339_utc_now();
    db.execute("UPDATE reference_remote_state SET last_observed_at=?1 WHERE id=1", now);
    // The journal's packed row is reset as its view's trigger would (the
    // stored payload kept when it unpacks to the same bytes, each packed
    // value unpacked and so checked), without the view's copy of the row.
    db.execute(
        "UPDATE reference_sync_journal_packed SET digest=?2,"
        "payload=CASE WHEN history_unpack(payload) IS ?3 THEN payload ELSE history_pack(?3) END,"
        "state='authenticated',signed_envelope=CASE WHEN history_unpack(signed_envelope) IS NULL THEN NULL END "
        "WHERE version=?1",
        version_of(catalog), digest, bytes_of(payload));
    db.execute(
        "INSERT INTO reference_sync_journal(version,digest,payload,state,created_at) "
        "SELECT ?1,?2,?3,'authenticated',?4 WHERE NOT EXISTS(SELECT 1 FROM reference_sync_journal WHERE version=?1)",
        version_of(catalog), digest, bytes_of(payload), now);
    std::unordered_set<std::string> pinned;  // an INSERT OR IGNORE of a pinned hash changes nothing
    for (sqlite::Statement row = db.prepare("SELECT sha256 FROM reference_object_pins WHERE typeof(sha256)='text'");
         row.step();)
      pinned.insert(row.column_text(0));
    for (const reference_protocol::File& file : catalog.files())
      StoredRows::insert_or_ignore(db, pinned, file.sha256,
                                   "INSERT OR IGNORE INTO reference_object_pins VALUES(?1,?2,?3,?4)", file.sha256,
                                   static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.pages), now);
    transaction.commit();
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

void activate_scoped(sqlite::Connection& db, const Catalog& catalog, std::string_view payload, bool restricted) {
  try {
    sqlite::Transaction transaction(db);
    const RemoteState state = remote_state(db);
    monotone_scoped(db, catalog, payload, state.max_version, state.max_digest);
    require(fresh(catalog, std::nullopt));
    write_categories(db, catalog);
    StoredRows stored(db);
    write_documents(db, stored, catalog);
    write_relations_and_withdrawals(db, stored, catalog);
    purge::apply(db, catalog);
    ns1::activate(db, catalog);
    db.execute(
        "UPDATE reference_remote_state SET installed_version=?1,last_success_at=?2,expires_at=?3,"
        "installed_payload=?4 WHERE id=1",
        version_of(catalog), database::rfc3339_utc_now(), catalog.expires_at, bytes_of(payload));
    // The state alone, on the packed row: through the view the payload would be unpacked and copied first.
    db.execute("UPDATE reference_sync_journal_packed SET state='installed' WHERE version=?1", version_of(catalog));
    search::activate_scoped(db, catalog, restricted);
    transaction.commit();
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace references::remote::store
