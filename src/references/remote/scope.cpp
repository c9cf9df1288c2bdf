/*
 * Builds a catalogue in memory from database rows and object contents. export_scope copies the
 * installed one, raises its version, lays the local documents and then the local categories over
 * it, and branches. With a selection, select_documents starts again from the installed catalogue
 * and takes the chosen documents from that working copy; without one, relations are rebuilt and
 * the NS1 library is added. Both branches end with the catalogue checks. Local identifiers go
 * through remote_id before they are compared with published ones. Documents come before relations,
 * because a local relation is added only when both its documents are present.
 */
#include "references/remote/scope.hpp"

#include "database/stamps.hpp"
#include "reference_protocol/history.hpp"
#include "domain/app_error.hpp"
#include "references/object_store.hpp"
#include "references/remote/ns1.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_set>

namespace references::remote::store {
namespace {

using reference_protocol::Catalog;
using reference_protocol::Category;
using reference_protocol::Document;
using reference_protocol::Edition;

// Used only when no catalogue is installed; otherwise the copy keeps the installed identifier.
constexpr std::string_view default_library_id = "com.corvantile.studio.references";
// Goes into the published catalogue with each withdrawal recorded here; a withdrawal already
// present keeps its own reason and date.
constexpr std::string_view withdrawal_reason = "Retrait explicite depuis les brouillons administrateur";
// 2,592,000 s / 86,400 s per day = 30 days between publication and expiry.
constexpr std::chrono::seconds validity{2'592'000};

// Replaces the element of the same identifier in place, else appends.
template <class T>
void merge_by_id(std::vector<T>& list, T value) {
  // Replacing in place keeps the published order, so an unchanged element does not move. Both
  // branches can invalidate or overwrite what a pointer from find_by_id refers to: finish with
  // such a pointer before merging into the same list.
  const auto same = std::ranges::find(list, value.id, &T::id);
  if (same != list.end())
    *same = std::move(value);
  else
    list.push_back(std::move(value));
}

// Linear search; the pointer refers into `list` and holds until that list is changed. Null when
// the identifier is absent.
template <class T>
const T* find_by_id(const std::vector<T>& list, std::string_view id) {
  const auto found = std::ranges::find(list, id, &T::id);
  return found == list.end() ? nullptr : &*found;
}

// Turns a failed catalogue rule into an `invalid` error carrying the rule's own message.
void checked(const reference_protocol::Check& check) {
  if (!check) throw invalid(std::string(check.error().message));
}

// A column that does not parse is reported as an internal error, not as invalid input.
nlohmann::json stored_json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    throw internal();
  }
}

// One element that is not a string fails the whole list; nothing is skipped or converted.
std::vector<std::string> aliases(const std::string& text) {
  const nlohmann::json value = stored_json(text);
  if (!value.is_array()) throw internal();
  std::vector<std::string> out;
  for (const nlohmann::json& alias : value) {
    if (!alias.is_string()) throw internal();
    out.push_back(alias.get<std::string>());
  }
  return out;
}

// The top level must be an object; its members keep their JSON values whatever their type.
reference_protocol::Metadata metadata(const std::string& text) {
  const nlohmann::json value = stored_json(text);
  if (!value.is_object()) throw internal();
  reference_protocol::Metadata out;
  for (const auto& [key, member] : value.items()) out.emplace(key, member);
  return out;
}

// A NULL column stays absent instead of becoming an identifier made from an empty text.
std::optional<std::string> remote_or_none(std::string_view kind, const std::optional<std::string>& local) {
  return local ? std::optional(remote_id(kind, *local)) : std::nullopt;
}

// Expects the columns id, parent_id, name, kind in this order; both category queries below must
// keep it.
Category category_row(const sqlite::Statement& row) {
  return {remote_id("category", row.column_text(0)), remote_or_none("category", row.column_optional_text(1)),
          row.column_text(2), row.column_text(3)};
}

// A local document as stored, with its local identifier; overlay_document maps it and parses the
// aliases.
struct DocumentRow {
  std::string id;
  std::string number;
  std::string title;
  std::string aliases_json;
  std::int64_t revision = 0;
  std::optional<std::string> updated_by;
  std::string updated_at;
  bool archived = false;
};

// A document counts as local when created_by is set. Archived rows are included on purpose:
// overlay_document needs them to withdraw a document already published. The order by id makes the
// order of appended documents repeatable.
std::vector<DocumentRow> local_documents(const sqlite::Connection& db) {
  std::vector<DocumentRow> rows;
  sqlite::Statement row = db.prepare(
      "SELECT id,number,title,aliases_json,revision,updated_by,updated_at,archived FROM reference_documents WHERE "
      "created_by IS NOT NULL ORDER BY id");
  while (row.step())
    rows.push_back({row.column_text(0), row.column_text(1), row.column_text(2), row.column_text(3),
                    row.column_int(4), row.column_optional_text(5), row.column_text(6), row.column_int(7) != 0});
  return rows;
}

// Reads the content of each file of the edition, so the cost grows with the size of the files, not
// just their number.
std::vector<reference_protocol::File> edition_files(const sqlite::Connection& db,
                                                    const std::filesystem::path& objects,
                                                    const std::string& edition_id) {
  std::vector<reference_protocol::File> files;
  sqlite::Statement row = db.prepare(
      "SELECT f.id,f.sha256,f.pages,f.original_name,f.kind FROM reference_files f JOIN reference_edition_files x ON "
      "x.file_id=f.id WHERE x.edition_id=?1 ORDER BY f.id");
  row.bind(1, edition_id);
  while (row.step()) {
    const std::string local_id = row.column_text(0);
    // The size is that of the very bytes whose digest was checked.
    const std::uint64_t size = verified_bytes(located_object(db, objects, local_id)).size();
    files.push_back({remote_id("file", local_id), row.column_text(1), size,
                     static_cast<std::uint32_t>(row.column_int(2)), row.column_text(3), row.column_text(4)});
  }
  return files;
}

// Newest first, with rowid settling equal timestamps. merge_edition may append published
// validations behind these, so the order by date holds for the local part only.
std::vector<reference_protocol::Validation> edition_validations(const sqlite::Connection& db,
                                                                const std::string& edition_id) {
  std::vector<reference_protocol::Validation> validations;
  sqlite::Statement row = db.prepare(
      "SELECT id,edition_revision,document_revision,decision,scope,actor_id,created_at FROM reference_validations "
      "WHERE edition_id=?1 ORDER BY created_at DESC,rowid DESC");
  row.bind(1, edition_id);
  while (row.step())
    validations.push_back({remote_id("validation", row.column_text(0)), row.column_int(1), row.column_int(2),
                           row.column_text(3), row.column_text(4),
                           export_author(db, row.column_optional_text(5), std::nullopt), row.column_text(6)});
  return validations;
}

// The published files and validations the local edition lacks stay, after its own.
void merge_edition(std::vector<Edition>& editions, Edition edition) {
  if (const Edition* published = find_by_id(editions, edition.id)) {
    for (const reference_protocol::File& file : published->files)
      if (!find_by_id(edition.files, file.id)) edition.files.push_back(file);
    for (const reference_protocol::Validation& validation : published->validations)
      if (!find_by_id(edition.validations, validation.id)) edition.validations.push_back(validation);
  }
  merge_by_id(editions, std::move(edition));
}

// `editions` comes in holding the published editions. Each local row replaces its counterpart or
// is appended; a published edition without a local row stays as it was.
std::vector<Edition> document_editions(const sqlite::Connection& db, const std::filesystem::path& objects,
                                       const std::string& document_id, std::vector<Edition> editions) {
  sqlite::Statement row = db.prepare(
      "SELECT id,label,metadata_json,revision,updated_by,updated_at FROM reference_editions WHERE document_id=?1 "
      "ORDER BY id");
  row.bind(1, document_id);
  while (row.step()) {
    const std::string local_id = row.column_text(0);
    Edition edition{remote_id("edition", local_id), row.column_text(1), row.column_int(3),
                    metadata(row.column_text(2)), export_author(db, row.column_optional_text(4), std::nullopt),
                    row.column_text(5), {}, {}};
    edition.files = edition_files(db, objects, local_id);
    edition.validations = edition_validations(db, local_id);
    merge_edition(editions, std::move(edition));
  }
  return editions;
}

bool names(const std::vector<reference_protocol::Withdrawal>& withdrawals, std::string_view document_id) {
  return std::ranges::any_of(withdrawals, [&](const auto& w) { return w.document_id == document_id; });
}

// Lays one local document over `working`. A live document replaces its published version and loses
// its withdrawal. A removed one that was published stays listed with its content and gets a
// withdrawal.
void overlay_document(const sqlite::Connection& db, const std::filesystem::path& objects, const DocumentRow& row,
                      Catalog& working, const std::string& withdrawn_at) {
  const std::string remote = remote_id("document", row.id);
  const Document* published = find_by_id(working.documents, remote);
  // Removed means archived or having a deleteDocument entry in the history; either one is enough.
  const bool removed = row.archived || db.query_int_cached(
      "SELECT EXISTS(SELECT 1 FROM reference_history WHERE document_id=?1 AND operation='deleteDocument')",
      row.id) != 0;
  // Nothing to withdraw if it was never published. This comes before the purge test, so a removed
  // draft that is not in the catalogue does not block the export even if its identifier was
  // purged.
  if (removed && !published) return;
  if (std::ranges::any_of(working.purges, [&](const auto& purge) { return purge.document_id == remote; }))
    throw invalid("La notice " + row.number +
                  " correspond à un référentiel supprimé définitivement du catalogue. Son ancien identifiant ne "
                  "peut pas être republié. Le PDF local est conservé.");
  // The published editions are copied, since `working` still owns them. Categories are not carried
  // over: category_ids starts empty and is filled from the local classification alone.
  Document document{remote,       row.number, row.title, aliases(row.aliases_json), row.revision,
                    export_author(db, row.updated_by, std::nullopt), row.updated_at, {},
                    published ? published->editions : std::vector<Edition>{}};
  sqlite::Statement category = db.prepare(
      "SELECT c.id,c.parent_id,c.name,c.kind FROM reference_categories c JOIN reference_classification x ON "
      "x.category_id=c.id WHERE x.document_id=?1");
  category.bind(1, row.id);
  while (category.step()) {
    Category mapped = category_row(category);
    document.category_ids.push_back(mapped.id);
    // The local row also replaces a published category of the same identifier. In a selection,
    // such a difference is what select_documents refuses later.
    merge_by_id(working.categories, std::move(mapped));
  }
  document.editions = document_editions(db, objects, row.id, std::move(document.editions));
  if (!removed)
    std::erase_if(working.withdrawals, [&](const auto& w) { return w.document_id == remote; });
  else if (!names(working.withdrawals, remote))
    working.withdrawals.push_back({remote, std::string(withdrawal_reason), withdrawn_at});
  // Last, because `published` points into this list and is no longer usable afterwards.
  merge_by_id(working.documents, std::move(document));
}

// `local_documents` holds remote identifiers, as relations do. Published relations that start from
// a local document are dropped and written again from the rows, so one deleted locally disappears.
// Only the source counts: a relation from another document towards a local one stays.
void rebuild_relations(const sqlite::Connection& db, Catalog& working,
                       const std::unordered_set<std::string>& local_documents) {
  std::erase_if(working.relations, [&](const reference_protocol::Relation& relation) {
    return local_documents.contains(relation.source_id) && relation.id.size() >= 9 &&
           relation.id.starts_with("relation-");
  });
  sqlite::Statement row = db.prepare(
      "SELECT id,source_id,target_id,edition_id,target_edition_id,kind,provenance,qualification,paragraph,"
      "created_by,created_at FROM reference_relations WHERE created_by IS NOT NULL ORDER BY id");
  std::vector<reference_protocol::Relation> local;
  while (row.step())
    local.push_back({remote_id("relation", row.column_text(0)), remote_id("document", row.column_text(1)),
                     remote_id("document", row.column_text(2)), remote_or_none("edition", row.column_optional_text(3)),
                     remote_or_none("edition", row.column_optional_text(4)), row.column_text(5), row.column_text(6),
                     row.column_text(7), row.column_text(8), export_author(db, row.column_optional_text(9), std::nullopt),
                     row.column_text(10)});
  // Skips, without an error, a relation with an end outside the catalogue, such as a removed draft
  // that overlay_document left out.
  for (reference_protocol::Relation& relation : local)
    if (find_by_id(working.documents, relation.source_id) && find_by_id(working.documents, relation.target_id))
      working.relations.push_back(std::move(relation));
}

Catalog working_copy(const std::optional<Catalog>& installed) {
  if (installed) return *installed;
  Catalog fresh;
  fresh.schema_version = 2;
  fresh.library_id = std::string(default_library_id);
  return fresh;
}

// Duplicates show as a smaller set: three identifiers with two equal give 2 against 3. An empty
// list passes that comparison, 0 against 0, hence the separate test. 100 documents are accepted,
// 101 refused.
std::set<std::string> chosen_set(const std::vector<std::string>& document_ids) {
  std::set<std::string> chosen;
  for (const std::string& id : document_ids) chosen.insert(remote_id("document", id));
  if (chosen.size() != document_ids.size() || chosen.empty() || chosen.size() > 100)
    throw invalid("Sélection documentaire vide, dupliquée ou trop grande.");
  return chosen;
}

}  // namespace

// Relations, purges and documents outside the selection remain those of `installed`; the relations
// of `working` are not taken. The set is walked in sorted order, so the order in which the caller
// lists the documents does not change the result.
Catalog select_documents(const Catalog& installed, const Catalog& working, const std::vector<std::string>& document_ids) {
  const std::set<std::string> chosen = chosen_set(document_ids);
  Catalog result = installed;
  result.library_version = working.library_version;
  result.published_at = working.published_at;
  result.expires_at = working.expires_at;
  result.restores_version.reset();
  for (const std::string& id : chosen) {
    const Document* document = find_by_id(working.documents, id);
    if (!document) throw invalid("Document sélectionné absent du différentiel.");
    merge_by_id(result.documents, *document);
    // Replaces the document's withdrawals by those of `working`, so a withdrawal lifted there is
    // lifted here too.
    std::erase_if(result.withdrawals, [&](const auto& w) { return w.document_id == id; });
    for (const reference_protocol::Withdrawal& withdrawal : working.withdrawals)
      if (withdrawal.document_id == id) result.withdrawals.push_back(withdrawal);
  }
  // Walks from the categories of the chosen documents up to their roots. For a document in C,
  // whose parent is P, C is handled first and puts P on the list; P without a parent ends the
  // walk.
  std::vector<std::string> pending;
  for (const Document& document : result.documents)
    if (chosen.contains(document.id))
      pending.insert(pending.end(), document.category_ids.begin(), document.category_ids.end());
  std::unordered_set<std::string> seen;
  while (!pending.empty()) {
    const std::string id = std::move(pending.back());
    pending.pop_back();
    // Skips ancestors reached twice and stops the walk if parents form a cycle.
    if (!seen.insert(id).second) continue;
    const Category* category = find_by_id(working.categories, id);
    if (!category) throw invalid("Classification sélectionnée introuvable.");
    if (const Category* held = find_by_id(result.categories, id)) {
      // A category already installed may serve documents outside the selection, so any difference
      // is refused rather than published along with it.
      if (!(*held == *category))
        throw invalid("La sélection modifierait une catégorie partagée. Revoyez sa publication séparément.");
    } else {
      result.categories.push_back(*category);
    }
    // Done for categories already installed as well, so a changed ancestor is found even above an
    // unchanged category.
    if (category->parent_id) pending.push_back(*category->parent_id);
  }
  checked(result.validate());
  checked(reference_protocol::transition(installed, result));
  return result;
}

Catalog export_scope(const sqlite::Connection& db, const std::filesystem::path& objects,
                     const std::optional<std::vector<std::string>>& document_ids) {
  const std::optional<Catalog> installed = store::installed(db);
  // A selection needs an installed catalogue as its base; the dereference of `installed` in the
  // selection branch below relies on this test.
  if (document_ids && !installed)
    throw invalid("Actualisez le catalogue signé avant de sélectionner une publication.");
  try {
    // One reading of the clock serves the publication date, the expiry and new withdrawals, so
    // they agree with one another.
    const auto now = std::chrono::system_clock::now();
    const std::string now_text = database::rfc3339_utc(now);
    Catalog working = working_copy(installed);
    working.library_version += 1;
    working.published_at = now_text;
    working.expires_at = database::rfc3339_utc(now + validity);
    // The copy may carry this value from the installed catalogue; the new version must not inherit
    // it.
    working.restores_version.reset();

    const std::vector<DocumentRow> rows = local_documents(db);
    std::unordered_set<std::string> local_set;
    for (const DocumentRow& row : rows) local_set.insert(remote_id("document", row.id));
    // Limits the overlay, and with it the reading of files and the purge errors, to the chosen
    // documents. The size and duplicates of the selection are checked later, in select_documents.
    std::set<std::string> chosen;
    if (document_ids)
      for (const std::string& id : *document_ids) chosen.insert(remote_id("document", id));
    for (const DocumentRow& row : rows)
      if (!document_ids || chosen.contains(remote_id("document", row.id)))
        overlay_document(db, objects, row, working, now_text);

    // overlay_document adds a document's own categories but not their parents. This brings in the
    // remaining local ones, including those without documents, so that select_documents can find
    // local ancestors.
    sqlite::Statement category = db.prepare(
        "SELECT id,parent_id,name,kind FROM reference_categories WHERE id NOT LIKE 'official-%' ORDER BY id");
    while (category.step()) merge_by_id(working.categories, category_row(category));

    // Leaves before the relations and the NS1 library, which a selection does not publish.
    if (document_ids) return select_documents(*installed, working, *document_ids);
    rebuild_relations(db, working, local_set);
    // Before the checks, so that they cover what it adds to the catalogue.
    ns1::export_library(db, working);
    checked(working.validate());
    // A first catalogue has no predecessor to compare with and passes the catalogue rules alone.
    if (installed) checked(reference_protocol::transition(*installed, working));
    return working;
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace references::remote::store
