// Authentication and installation of signed catalogues (store.hpp).
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "local_storage/history_storage.hpp"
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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace references::remote::store {
namespace {

using reference_protocol::Catalog;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The journal's packed bytes of `payload`, whose SHA-256 is `digest` in
// hexadecimal; a refusal fails as the view's packing function would.
std::vector<std::uint8_t> packed(std::string_view payload, std::string_view digest) {
  common::Sha256Digest sum{};
  for (std::size_t i = 0; i < sum.size(); ++i) {
    const auto nibble = [&](std::size_t at) {
      const char c = digest[at];
      return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    };
    sum[i] = static_cast<std::uint8_t>(nibble(2 * i) << 4 | nibble(2 * i + 1));
  }
  try {
    return history_storage::pack(bytes_of(payload), sum);
  } catch (const history_storage::Error& refusal) {
    throw sqlite::Error(SQLITE_CONSTRAINT_FUNCTION, refusal.what());
  }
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

// Whether `row`'s column holds `value` as an INTEGER.
bool holds_int(const sqlite::Statement& row, int column, std::int64_t value) {
  return sqlite3_column_type(row.handle(), column) == SQLITE_INTEGER && row.column_int(column) == value;
}

constexpr std::string_view official_prefix = "official-";

// The official id in `row`'s column without its prefix; none for a value
// that is not a TEXT or not official.
std::optional<std::string_view> official_id(const sqlite::Statement& row, int column) {
  if (sqlite3_column_type(row.handle(), column) != SQLITE_TEXT) return std::nullopt;
  const std::string_view text = row.column_view(column);
  if (!text.starts_with(official_prefix)) return std::nullopt;
  return text.substr(official_prefix.size());
}

// Whether `row`'s column holds the official id of `id` as a TEXT.
bool holds_official(const sqlite::Statement& row, int column, std::string_view id) {
  const std::optional<std::string_view> stored = official_id(row, column);
  return stored && *stored == id;
}

// The official ids of catalogue ids, "official-" + id, written once into
// blocks that never move, so that the rows of a statement read them in place
// (a prefix joined in SQL makes SQLite allocate each value again).
class OfficialIds {
 public:
  std::string_view add(std::string_view id) {
    const std::size_t size = official_prefix.size() + id.size();
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(block_size, size));
    }
    std::string& block = blocks_.back();
    const std::size_t start = block.size();
    block.append(official_prefix).append(id);  // within its capacity: the block stays in place
    return std::string_view(block).substr(start, size);
  }
  std::optional<std::string_view> add_optional(const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    return add(*id);
  }

 private:
  static constexpr std::size_t block_size = 1 << 16;
  std::deque<std::string> blocks_;
};

// A key of one or two texts: an id, or an id and the kind or edition it
// goes with.
struct Key {
  std::string_view first, second;
  friend bool operator==(const Key&, const Key&) = default;
};

// The entries' keys sorted, each with the first eight bytes of its first
// text as a big-endian number beside it, so that most comparisons of a
// search read no text. Entries of one key stay in writing order.
class SortedKeys {
 public:
  explicit SortedKeys(const std::vector<Key>& keys) {
    sorted_.reserve(keys.size());
    for (std::size_t entry = 0; entry < keys.size(); ++entry)
      sorted_.push_back({prefix_of(keys[entry].first), keys[entry], entry});
    std::ranges::sort(sorted_, [](const Sorted& a, const Sorted& b) {
      if (less(a, b)) return true;
      return !less(b, a) && a.entry < b.entry;
    });
  }

  // The first entry of `key` in writing order, if any.
  std::optional<std::size_t> find(const Key& key) const {
    const Sorted probe{prefix_of(key.first), key, 0};
    const auto found = std::ranges::lower_bound(sorted_, probe, less);
    if (found == sorted_.end() || less(probe, *found)) return std::nullopt;
    return found->entry;
  }

  // Which entries repeat the key of an earlier one.
  std::vector<bool> repeated() const {
    std::vector<bool> repeated(sorted_.size(), false);
    for (std::size_t i = 1; i < sorted_.size(); ++i)
      repeated[sorted_[i].entry] = sorted_[i].key == sorted_[i - 1].key;
    return repeated;
  }

 private:
  struct Sorted {
    std::uint64_t prefix;
    Key key;
    std::size_t entry;
  };
  // Zero-padded: a shorter text sorts first, as in byte order.
  static std::uint64_t prefix_of(std::string_view text) {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < 8; ++i)
      prefix = prefix << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return prefix;
  }
  static bool less(const Sorted& a, const Sorted& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.key.first != b.key.first) return a.key.first < b.key.first;
    return a.key.second < b.key.second;
  }
  std::vector<Sorted> sorted_;
};

// The entries of one table in the order they are written, and for each
// whether its statement would leave the stored row as it is.
struct Entries {
  std::vector<Key> keys;
  std::vector<bool> held;      // the row of the key holds the entry's values
  std::vector<bool> repeated;  // an earlier entry has the key: written as it comes
  std::size_t written = 0;

  // Reads `rows` as they come, each met (`meet(row, entry)`) with the first
  // entry of its key (`key_of(row)`, none for a row no entry can have). Rows
  // written by an earlier installation come in the order of its entries:
  // the entry after the last one met is tried before a search. The entries
  // are sorted at the first such row: without one nothing is held, and
  // `repeated` is left false unless `repeats` asks for it all the same.
  template <class KeyOf, class Meet>
  void match(sqlite::Statement rows, KeyOf key_of, Meet meet, bool repeats = false) {
    held.assign(keys.size(), false);
    repeated.assign(keys.size(), false);
    std::optional<SortedKeys> sorted;
    const auto sort = [&] {
      sorted.emplace(keys);
      repeated = sorted->repeated();
    };
    if (repeats) sort();
    std::size_t next = 0;
    while (rows.step()) {
      const std::optional<Key> key = key_of(rows);
      if (!key) continue;
      if (!sorted) sort();
      std::optional<std::size_t> entry;
      if (next < keys.size() && keys[next] == *key && !repeated[next])
        entry = next;
      else
        entry = sorted->find(*key);
      if (!entry) continue;
      meet(rows, *entry);
      next = *entry + 1;
    }
  }
  // Whether the next entry's statement can be skipped.
  bool next_held() {
    const std::size_t entry = written++;
    return held[entry] && !repeated[entry];
  }
};

// The key of an official id in column 0.
std::optional<Key> official_key(const sqlite::Statement& row) {
  const std::optional<std::string_view> id = official_id(row, 0);
  if (!id) return std::nullopt;
  return Key{*id, {}};
}

// The official rows as they stand, compared once per installation with the
// catalogue's: each row is compared as it is read with the entry of its id,
// found among the catalogue's entries sorted by id. A statement that would store the
// values its row already holds is skipped, so an unchanged catalogue writes
// almost nothing; an entry whose key an earlier entry has is written as
// before. Only values of the storage class the statements bind are
// compared; any other row is written as before. The entries are listed in
// the order write_documents and write_relations_and_withdrawals write them.
class StoredRows {
 public:
  StoredRows(const sqlite::Connection& db, const Catalog& catalog) {
    for (const reference_protocol::Document& document : catalog.documents) list_document(document);
    for (const reference_protocol::Relation& relation : catalog.relations)
      list_entity("relation", relation.id, relation.author);

    // Each table read in its stored order, or in the order of the index that
    // holds every column read (a read in the order of an index lacking a
    // column costs a search of the table for each row).
    entities_.match(
        db.prepare("SELECT kind,remote_id,author_json FROM reference_remote_entities "
                   "WHERE typeof(kind)='text' AND typeof(remote_id)='text'"),
        [](const sqlite::Statement& row) { return std::optional(Key{row.column_view(1), row.column_view(0)}); },
        [&](const sqlite::Statement& row, std::size_t entry) {
          entities_.held[entry] = holds(row, 2, {author_text(*entity_authors_[entry])});
        });
    index_held_.assign(documents_.keys.size(), false);
    documents_.match(db.prepare("SELECT id,number,title,aliases_json,revision,updated_at,user_index "
                                "FROM reference_documents"),
                     official_key, [&](const sqlite::Statement& row, std::size_t entry) {
                       const reference_protocol::Document& document = *documents_listed_[entry];
                       documents_.held[entry] =
                           holds(row, 1, {document.number, document.title, aliases_[entry]}) &&
                           holds_int(row, 4, document.revision) && holds(row, 5, {document.updated_at});
                       index_held_[entry] = user_indexes_[entry] != nullptr && holds(row, 6, {*user_indexes_[entry]});
                     },
                     true);  // a document listed again rewrites its classification and index
    classification_rows_.assign(documents_.keys.size(), 0);
    std::vector<std::size_t> matched(documents_.keys.size(), 0);
    // The rows of a document come together, in byte order of their categories like the catalogue's list: they
    // are equal while they pair up.
    Entries classification{documents_.keys};
    classification.match(
        db.prepare("SELECT document_id,category_id FROM reference_classification "
                   "WHERE document_id>='official-' AND document_id<'official.' ORDER BY document_id,category_id"),
        official_key, [&](const sqlite::Statement& row, std::size_t entry) {
          const std::vector<std::string_view>& categories = categories_[entry];
          const std::size_t next = matched[entry];
          if (classification_rows_[entry]++ == next && next < categories.size() &&
              holds_official(row, 1, categories[next]))
            ++matched[entry];
        });
    classification_held_.resize(documents_.keys.size());
    for (std::size_t entry = 0; entry < documents_.keys.size(); ++entry)
      classification_held_[entry] = !categories_repeated_[entry] && classification_rows_[entry] == matched[entry] &&
                                    matched[entry] == categories_[entry].size();

    editions_.match(db.prepare("SELECT id,label,metadata_json,revision,updated_at FROM reference_editions"),
                    official_key, [&](const sqlite::Statement& row, std::size_t entry) {
                      const reference_protocol::Edition& edition = *editions_listed_[entry];
                      editions_.held[entry] = holds(row, 1, {edition.label, metadata_[entry]}) &&
                                              holds_int(row, 3, edition.revision) &&
                                              holds(row, 4, {edition.updated_at});
                    });
    const auto exists = [](Entries& entries) {
      return [&entries](const sqlite::Statement&, std::size_t entry) { entries.held[entry] = true; };
    };
    files_.match(db.prepare("SELECT id FROM reference_files WHERE id>='official-' AND id<'official.'"), official_key,
                 exists(files_));
    validations_.match(db.prepare("SELECT id FROM reference_validations WHERE id>='official-' AND id<'official.'"),
                       official_key, exists(validations_));
    edition_files_.match(
        db.prepare("SELECT edition_id,file_id FROM reference_edition_files"),
        [](const sqlite::Statement& row) -> std::optional<Key> {
          const std::optional<std::string_view> edition = official_id(row, 0), file = official_id(row, 1);
          if (!edition || !file) return std::nullopt;
          return Key{*file, *edition};
        },
        exists(edition_files_));
  }

  // Kept for write_entities, as provenance_json would write it.
  void provenance(std::string_view kind, const std::string& remote_id, const reference_protocol::Author& author) {
    if (entities_.next_held()) return;
    entity_rows_.add(kind, remote_id, official_ids_.add(remote_id), author_text(author));
  }

  void document(const reference_protocol::Document& document) {
    const std::size_t entry = documents_.written;
    if (!documents_.next_held())
      document_rows_.add(official_ids_.add(document.id), document.number, document.title, aliases_[entry],
                         static_cast<std::int64_t>(document.revision), document.updated_at);
    // The upsert keeps user_index, which the last edition's "userIndex" text sets.
    const std::string* index = user_indexes_[entry];
    if (index == nullptr || (index_held_[entry] && !documents_.repeated[entry])) return;
    user_index_rows_.add(document.id, *index);
  }

  void classification(sqlite::Connection& db, const reference_protocol::Document& document,
                      const std::string& document_id) {
    const std::size_t entry = classified_++;
    const bool repeated = documents_.repeated[entry];
    if (classification_held_[entry] && !repeated) return;
    if (classification_rows_[entry] > 0 || repeated) {  // else the document has no classification row
      write_kept_rows(db);  // the rows kept so far take their row ids before the delete
      db.execute_cached("DELETE FROM reference_classification WHERE document_id=?1", document_id);
    }
    for (const std::string& category : document.category_ids)
      classification_inserts_.add(official_ids_.add(document.id), official_ids_.add(category));
  }

  void edition(const reference_protocol::Document& document, const reference_protocol::Edition& edition) {
    const std::size_t entry = editions_.written;
    if (editions_.next_held()) return;
    edition_rows_.add(official_ids_.add(edition.id), official_ids_.add(document.id), edition.label, metadata_[entry],
                      static_cast<std::int64_t>(edition.revision), edition.updated_at);
  }

  void file(const reference_protocol::Document& document, const reference_protocol::Edition& edition,
            std::string_view version_date, const reference_protocol::File& file) {
    if (files_.next_held()) return;
    file_rows_.add(official_ids_.add(file.id), document.number, document.title, edition.label, version_date, file.kind,
                   static_cast<std::int64_t>(file.pages), file.sha256, file.original_name, edition.updated_at);
  }

  void edition_file(const reference_protocol::Edition& edition, const reference_protocol::File& file) {
    if (edition_files_.next_held()) return;
    edition_file_rows_.add(official_ids_.add(edition.id), official_ids_.add(file.id));
  }

  void validation(const reference_protocol::Edition& edition, const reference_protocol::Validation& validation) {
    if (validations_.next_held()) return;
    validation_rows_.add(official_ids_.add(validation.id), official_ids_.add(edition.id), static_cast<std::int64_t>(validation.edition_revision),
                         static_cast<std::int64_t>(validation.document_revision), validation.decision,
                         validation.scope, validation.created_at);
  }

  // The rows kept so far, each table written by one statement in the order
  // its rows came, parents first: the same rows, row ids and refusals as one
  // statement a row (a parent's row in a statement of many rows looks for
  // children only once a key is missing). Texts are read in place.
  void write_kept_rows(sqlite::Connection& db) {
    write_kept(db, document_rows_,
               "INSERT INTO reference_documents(id,number,title,aliases_json,revision,created_by,created_at,"
               "updated_by,updated_at) SELECT c0,c1,c2,c3,c4,NULL,c5,NULL,c5 FROM memory_rows(?1) "
               "WHERE true ON CONFLICT(id) DO UPDATE SET number=excluded.number,title=excluded.title,"
               "aliases_json=excluded.aliases_json,revision=excluded.revision,updated_at=excluded.updated_at");
    // One statement each: a document listed twice takes its last index, as in turn.
    for (std::size_t row = 0; row < user_index_rows_.size(); ++row)
      db.execute_cached("UPDATE reference_documents SET user_index=?2 WHERE id='official-'||?1",
                        std::get<std::string_view>(user_index_rows_.at(row, 0)),
                        std::get<std::string_view>(user_index_rows_.at(row, 1)));
    user_index_rows_.clear();
    write_kept(db, edition_rows_,
               "INSERT INTO reference_editions(id,document_id,label,metadata_json,revision,created_by,created_at,"
               "updated_by,updated_at) SELECT c0,c1,c2,c3,c4,NULL,c5,NULL,c5 "
               "FROM memory_rows(?1) WHERE true ON CONFLICT(id) DO UPDATE SET label=excluded.label,"
               "metadata_json=excluded.metadata_json,revision=excluded.revision,updated_at=excluded.updated_at");
    write_kept(db, file_rows_,
               "INSERT OR IGNORE INTO reference_files(id,number,title,version,version_date,kind,category,pages,"
               "sha256,original_name,notes,created_by,created_at) "
               "SELECT c0,c1,c2,c3,c4,c5,'',c6,c7,c8,'',NULL,c9 FROM memory_rows(?1)");
    write_kept(db, edition_file_rows_,
               "INSERT OR IGNORE INTO reference_edition_files(edition_id,file_id) SELECT c0,c1 FROM memory_rows(?1)");
    write_kept(db, validation_rows_,
               "INSERT OR IGNORE INTO reference_validations(id,edition_id,edition_revision,document_revision,decision,"
               "scope,actor_id,created_at) SELECT c0,c1,c2,c3,c4,c5,NULL,c6 "
               "FROM memory_rows(?1)");
    write_kept(db, classification_inserts_,
               "INSERT INTO reference_classification(document_id,category_id) SELECT c0,c1 FROM memory_rows(?1)");
  }
  static void write_kept(sqlite::Connection& db, sqlite::Rows& rows, std::string_view sql) {
    if (rows.empty()) return;
    db.execute_cached(sql, rows);
    rows.clear();
  }
  void write_entities(sqlite::Connection& db) {
    if (entity_rows_.empty()) return;
    db.execute(
        "INSERT INTO reference_remote_entities(kind,remote_id,local_id,author_json) "
        "SELECT c0,c1,c2,c3 FROM memory_rows(?1) WHERE true "
        "ON CONFLICT(kind,remote_id) DO UPDATE SET author_json=excluded.author_json",
        entity_rows_);
  }

 private:
  void list_entity(std::string_view kind, std::string_view remote_id, const reference_protocol::Author& author) {
    entities_.keys.push_back({remote_id, kind});
    entity_authors_.push_back(&author);
  }

  void list_document(const reference_protocol::Document& document) {
    list_entity("document", document.id, document.author);
    documents_.keys.push_back({document.id, {}});
    documents_listed_.push_back(&document);
    aliases_.push_back(compact_json(nlohmann::json(document.aliases)));
    const std::string* index = nullptr;
    if (!document.editions.empty()) {
      const reference_protocol::Metadata& last = document.editions.back().metadata;
      const auto user_index = last.find("userIndex");
      if (user_index != last.end() && user_index->second.is_string())
        index = &user_index->second.get_ref<const std::string&>();
    }
    user_indexes_.push_back(index);
    std::vector<std::string_view> categories(document.category_ids.begin(), document.category_ids.end());
    std::ranges::sort(categories);
    categories_repeated_.push_back(std::ranges::adjacent_find(categories) != categories.end());
    categories_.push_back(std::move(categories));
    for (const reference_protocol::Edition& edition : document.editions) {
      list_entity("edition", edition.id, edition.author);
      editions_.keys.push_back({edition.id, {}});
      editions_listed_.push_back(&edition);
      metadata_.push_back(compact_json(nlohmann::json(edition.metadata)));
      for (const reference_protocol::File& file : edition.files) {
        list_entity("file", file.id, edition.author);
        files_.keys.push_back({file.id, {}});
        edition_files_.keys.push_back({file.id, edition.id});
      }
      for (const reference_protocol::Validation& validation : edition.validations | std::views::reverse) {
        list_entity("validation", validation.id, validation.actor);
        validations_.keys.push_back({validation.id, {}});
      }
    }
  }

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

  Entries entities_;  // by remote id and kind
  std::vector<const reference_protocol::Author*> entity_authors_;
  Entries documents_;
  std::vector<const reference_protocol::Document*> documents_listed_;
  std::vector<std::string> aliases_;
  std::vector<const std::string*> user_indexes_;  // none unless the last edition's "userIndex" is a text
  std::vector<bool> index_held_;
  std::vector<std::vector<std::string_view>> categories_;  // each document's, in byte order
  std::vector<bool> categories_repeated_, classification_held_;
  std::vector<std::size_t> classification_rows_;
  std::size_t classified_ = 0;
  Entries editions_;
  std::vector<const reference_protocol::Edition*> editions_listed_;
  std::vector<std::string> metadata_;
  Entries files_, validations_;
  Entries edition_files_;  // by file and edition
  OfficialIds official_ids_;  // read by the rows below
  sqlite::Rows entity_rows_{4}, document_rows_{6}, user_index_rows_{2}, edition_rows_{6}, file_rows_{10},
      edition_file_rows_{2}, validation_rows_{7}, classification_inserts_{2};
  std::unordered_map<std::string, std::string> author_texts_;
  const reference_protocol::Author* last_author_ = nullptr;
  const std::string* last_author_text_ = nullptr;
};

void write_edition(StoredRows& stored, const reference_protocol::Document& document,
                   const reference_protocol::Edition& edition) {
  stored.provenance("edition", edition.id, edition.author);
  stored.edition(document, edition);
  const auto version_date = edition.metadata.find("versionDate");
  const std::string_view date = version_date != edition.metadata.end() && version_date->second.is_string()
                                    ? std::string_view(version_date->second.get_ref<const std::string&>())
                                    : std::string_view("");
  for (const reference_protocol::File& file : edition.files) {
    stored.provenance("file", file.id, edition.author);
    stored.file(document, edition, date, file);
    stored.edition_file(edition, file);
  }
  for (const reference_protocol::Validation& validation : edition.validations | std::views::reverse) {
    stored.provenance("validation", validation.id, validation.actor);
    stored.validation(edition, validation);
  }
}

void write_documents(sqlite::Connection& db, StoredRows& stored, const Catalog& catalog) {
  for (const reference_protocol::Document& document : catalog.documents) {
    const std::string document_id = official(document.id);
    stored.provenance("document", document.id, document.author);
    stored.document(document);
    stored.classification(db, document, document_id);
    for (const reference_protocol::Edition& edition : document.editions) write_edition(stored, document, edition);
  }
  stored.write_kept_rows(db);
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
  for (const reference_protocol::Relation& relation : catalog.relations)
    stored.provenance("relation", relation.id, relation.author);
  stored.write_entities(db);
  if (!relations_kept) {
    db.execute("DELETE FROM reference_relations WHERE created_by IS NULL");
    // One statement for all, in catalogue order; an absent edition stays NULL.
    OfficialIds ids;
    sqlite::Rows rows(10);
    for (const reference_protocol::Relation& relation : catalog.relations)
      rows.add(ids.add(relation.id), ids.add(relation.source_id), ids.add(relation.target_id),
               ids.add_optional(relation.edition_id), ids.add_optional(relation.target_edition_id), relation.kind, relation.provenance,
               relation.qualification, relation.paragraph, relation.created_at);
    if (!rows.empty())
      db.execute(
          "INSERT INTO reference_relations(id,source_id,target_id,edition_id,target_edition_id,kind,provenance,"
          "qualification,paragraph,created_by,created_at) SELECT c0,c1,c2,c3,c4,c5,c6,c7,c8,NULL,c9 "
          "FROM memory_rows(?1)",
          rows);
  }
  if (withdrawals_unchanged(db, catalog)) return;
  db.execute("DELETE FROM reference_remote_withdrawals");
  for (const reference_protocol::Withdrawal& withdrawal : catalog.withdrawals)
    db.execute_cached("INSERT INTO reference_remote_withdrawals VALUES(?1,?2,?3,?4)", official(withdrawal.document_id),
                      withdrawal.reason, withdrawal.withdrawn_at, version_of(catalog));
}

// Whether reference_protocol::transition(catalog, catalog) accepts without
// running it: a catalogue holds each record of its own lists, so only a
// repeated document id, or a repeated edition id within a document, can
// make it find another record than the one it checks.
bool extends_itself(const Catalog& catalog) {
  std::unordered_set<std::string_view> documents, editions;
  documents.reserve(catalog.documents.size());
  for (const reference_protocol::Document& document : catalog.documents) {
    if (!documents.insert(document.id).second) return false;
    editions.clear();
    for (const reference_protocol::Edition& edition : document.editions)
      if (!editions.insert(edition.id).second) return false;
  }
  return true;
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

std::string authenticated(sqlite::Connection& db, const Catalog& catalog, std::string_view payload) {
  try {
    std::string digest = reference_protocol::hash(payload);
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
      if (!extends_itself(catalog)) require(reference_protocol::transition(catalog, catalog));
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
    // A version first met: its packed row as the view's trigger would write
    // it, the payload packed with the digest made above and not copied first.
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM reference_sync_journal_packed WHERE version=?1)",
                     version_of(catalog)) == 0)
      db.execute(
          "INSERT INTO reference_sync_journal_packed(version,digest,payload,state,created_at,signed_envelope) "
          "VALUES(?1,?2,?3,'authenticated',?4,NULL)",
          version_of(catalog), digest, packed(payload, digest), now);
    // An INSERT OR IGNORE of a pinned hash changes nothing.
    Entries pins;
    for (const reference_protocol::File& file : catalog.files()) pins.keys.push_back({file.sha256, {}});
    pins.match(db.prepare("SELECT sha256 FROM reference_object_pins WHERE typeof(sha256)='text'"),
               [](const sqlite::Statement& row) { return std::optional(Key{row.column_view(0), {}}); },
               [&](const sqlite::Statement&, std::size_t entry) { pins.held[entry] = true; });
    sqlite::Rows pin_rows(4);
    for (const reference_protocol::File& file : catalog.files())
      if (!pins.next_held())
        pin_rows.add(file.sha256, static_cast<std::int64_t>(file.size), static_cast<std::int64_t>(file.pages), now);
    if (!pin_rows.empty())
      db.execute("INSERT OR IGNORE INTO reference_object_pins SELECT c0,c1,c2,c3 FROM memory_rows(?1)", pin_rows);
    transaction.commit();
    return digest;
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

namespace {

// activate_scoped, with the payload's digest when authenticated answered it.
void activate(sqlite::Connection& db, const Catalog& catalog, std::string_view payload,
              std::optional<std::string_view> digest, bool restricted) {
  try {
    sqlite::Transaction transaction(db);
    const RemoteState state = remote_state(db);
    // The recorded version with its digest passes the check without hashing the payload again.
    if (!digest || catalog.library_version != state.max_version || *digest != state.max_digest)
      monotone_scoped(db, catalog, payload, state.max_version, state.max_digest);
    require(fresh(catalog, std::nullopt));
    write_categories(db, catalog);
    StoredRows stored(db, catalog);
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

}  // namespace

void activate_scoped(sqlite::Connection& db, const Catalog& catalog, std::string_view payload, bool restricted) {
  activate(db, catalog, payload, std::nullopt, restricted);
}

void activate_scoped(sqlite::Connection& db, const Catalog& catalog, std::string_view payload, std::string_view digest,
                     bool restricted) {
  activate(db, catalog, payload, digest, restricted);
}

}  // namespace references::remote::store
