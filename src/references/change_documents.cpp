// The change actions on documents, editions and their PDFs.
#include "references/change_actions.hpp"

#include "account/guard.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "ns1/uid.hpp"
#include "references/catalog_fields.hpp"
#include "references/catalog_rows.hpp"
#include "references/object_store.hpp"
#include "references/pdf_acceptance.hpp"
#include "references/usage_rules.hpp"

#include <fmt/format.h>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

// An SQL fragment for queries that name reference_documents `d`. Deletion leaves the document row
// in place, so a query that skips this test still finds deleted documents.
constexpr std::string_view not_deleted =
    "NOT EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument')";

// ?4 and ?5 each fill two columns, so a new document has the same user and time as creator and
// last editor.
void insert_document(ChangeRun& run, const std::string& id, const std::string& number, const std::string& title,
                     const std::string& at) {
  run.db.execute_cached(
      "INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_by,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?4,?5)",
      id, number, title, run.user.id, at);
}

void insert_edition(ChangeRun& run, const std::string& id, const std::string& document_id, const std::string& label,
                    const json& metadata, const std::string& at) {
  run.db.execute_cached(
      "INSERT INTO reference_editions (id,document_id,label,metadata_json,created_by,created_at,updated_by,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?5,?6)",
      id, document_id, label, common::write_json(metadata), run.user.id, at);
}

// A missing edition is stored as NULL and means the document as a whole: delete_edition() counts
// such a relation against each edition of that document.
void insert_associated_relation(ChangeRun& run, const std::string& source, const std::string& target,
                                const std::optional<std::string>& source_edition,
                                const std::optional<std::string>& target_edition, const std::string& provenance,
                                std::string_view qualification, const std::string& at) {
  run.db.execute_cached(
      "INSERT INTO reference_relations (id,source_id,target_id,edition_id,target_edition_id,kind,provenance,"
      "qualification,paragraph,created_by,created_at) VALUES(?1,?2,?3,?4,?5,'associated',?6,?7,'',?8,?9)",
      ns1::uid(), source, target, source_edition, target_edition, provenance, qualification, run.user.id, at);
}

// The statement must give one integer, such as SELECT EXISTS yields; anything but 0 counts as
// found.
bool exists(const sqlite::Connection& db, std::string_view sql, const std::string& first,
            const std::string& second = {}) {
  return db.query_int_cached(sql, first, second) != 0;
}

}  // namespace

// All payload fields are read before the first write. Creation leaves run.before at null, while an
// update checks the revision and keeps the old row there. The journal's after state is the row
// read back from the table, so it includes the raised revision and the columns the payload does
// not carry.
void change_document(ChangeRun& run) {
  const std::string number = required(run.data(), "number");
  const std::string title = required(run.data(), "title");
  const std::string aliases = aliases_json(run.data());
  const std::string index = text(run.data(), "userIndex");
  const std::string at = now();
  // Written, then read as stored: a RETURNING clause costs SQLite a
  // temporary table for each write, more than the read.
  if (!run.change.id) {
    run.db.execute_cached(
        "INSERT INTO reference_documents (id,number,title,aliases_json,user_index,created_by,created_at,updated_by,"
        "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?6,?7)",
        run.id, number, title, aliases, index, run.user.id, at);
  } else {
    run.before = read_checked_written(run, "reference_documents").text();
    run.db.execute_cached(
        "UPDATE reference_documents SET number=?2,title=?3,aliases_json=?4,user_index=?5,revision=revision+1,"
        "updated_by=?6,updated_at=?7 WHERE id=?1",
        run.id, number, title, aliases, index, run.user.id, at);
  }
  run.document_id = run.id;
  run.after = written_one(run.db, "reference_documents", run.id).text();
}

void change_edition(ChangeRun& run) {
  const std::string label = required(run.data(), "label");
  // A payload that is not an object is treated like one without the member: both give end(), and
  // metadata() then receives null.
  const auto given = run.data().is_object() ? run.data().find("metadata") : run.data().end();
  const json metadata_value = metadata(given == run.data().end() ? json() : *given);
  const std::string at = now();
  if (!run.change.id) {
    const std::string document_id = required(run.data(), "documentId");
    // Called for its refusal when the document does not exist; the row itself is not needed.
    one(run.db, "reference_documents", document_id);
    insert_edition(run, run.id, document_id, label, metadata_value, at);
    run.document_id = document_id;
  } else {
    // Read as an object rather than written text, because document_id is needed from it. An update
    // files its journal entry under the stored document and ignores any documentId in the payload,
    // so an edition cannot change documents here.
    const json before = read_checked(run, "reference_editions");
    run.db.execute_cached(
        "UPDATE reference_editions SET label=?2,metadata_json=?3,revision=revision+1,updated_by=?4,updated_at=?5 "
        "WHERE id=?1",
        run.id, label, common::write_json(metadata_value), run.user.id, at);
    run.document_id = text(before, "document_id");
    run.before = common::write_json(before);
  }
  run.after = written_one(run.db, "reference_editions", run.id).text();
}

void archive_document(ChangeRun& run) {
  run.before = read_checked_written(run, "reference_documents").text();
  const auto archived = run.data().is_object() ? run.data().find("archived") : run.data().end();
  // Just true and false are accepted; 1 or "true" is refused. run.after stays unset, so the
  // journal records the payload as the after state.
  if (archived == run.data().end() || !archived->is_boolean())
    throw AppError::validation("État d’archivage invalide.");
  run.db.execute_cached(
      "UPDATE reference_documents SET archived=?2,revision=revision+1,updated_by=?3,updated_at=?4 WHERE id=?1", run.id,
      archived->get<bool>() ? 1 : 0, run.user.id, now());
  run.document_id = run.id;
}

// The journal entry alone marks the document deleted for every reader.
void delete_document(ChangeRun& run) {
  json before = read_checked(run, "reference_documents");
  run.before = common::write_json(before);
  // No table is changed here. The entry that run_in_transaction() writes under the action name
  // deleteDocument is what not_deleted and retired_edition() look for, so renaming the action
  // would bring deleted documents back.
  run.after = common::write_json(json{{"deleted", true}, {"number", before["number"]}});
  run.document_id = run.id;
}

void delete_edition(ChangeRun& run) {
  const auto confirmation = run.data().is_object() ? run.data().find("confirmation") : run.data().end();
  // The word must match exactly, capitals included. A value that is not a string compares unequal
  // and is refused too.
  if (confirmation == run.data().end() || *confirmation != "SUPPRIMER")
    throw AppError::validation("Confirmation de suppression requise.");
  json before = read_checked(run, "reference_editions");
  const std::string document_id = text(before, "document_id");
  run.document_id = document_id;
  // Relations count in two ways: those naming this edition, and those of its document that name no
  // edition. A document with two editions and one relation to the document as a whole can
  // therefore lose neither of them.
  const bool held = exists(run.db,
                           "SELECT EXISTS(SELECT 1 FROM reference_usages WHERE edition_id=?1) "
                           "OR EXISTS(SELECT 1 FROM reference_published_usages WHERE edition_id=?1) "
                           "OR EXISTS(SELECT 1 FROM reference_relations WHERE edition_id=?1 OR target_edition_id=?1 "
                           "OR (source_id=?2 AND edition_id IS NULL) OR (target_id=?2 AND target_edition_id IS NULL)) "
                           "OR EXISTS(SELECT 1 FROM reference_validations WHERE edition_id=?1) "
                           "OR EXISTS(SELECT 1 FROM reference_version_usages WHERE edition_id=?1) "
                           "OR EXISTS(SELECT 1 FROM reference_rule_usages WHERE edition_id=?1)",
                           run.id, document_id);
  if (held) throw AppError::validation("Édition utilisée, liée ou validée : suppression refusée. Archivez la notice.");
  // The files are read before the deletion, while their links to the edition can still be
  // followed, so that the journal keeps what the edition held.
  before["files"] = rows(run.db,
                         "SELECT f.* FROM reference_files f JOIN reference_edition_files x ON x.file_id=f.id "
                         "WHERE x.edition_id=?1",
                         {run.id});
  run.before = common::write_json(before);
  run.db.execute_cached("DELETE FROM reference_editions WHERE id=?1", run.id);
  // Only local file rows go: the official catalogue stays as installed.
  run.db.execute_cached(
      "DELETE FROM reference_files WHERE created_by IS NOT NULL "
      "AND NOT EXISTS(SELECT 1 FROM reference_edition_files x WHERE x.file_id=reference_files.id)");
}

// Adds a PDF as a new edition, to a new document or to the one named by the change. Refusals that
// depend on the payload, the catalogue or the PDF come first, then the rows, and the object is
// stored last. A refusal at any step leaves through the caller's transaction before its commit.
void import_pdf(ChangeRun& run) {
  const json& data = run.data();
  const std::string number = required(data, "number");
  const std::string title = required(data, "title");
  std::string label = text(data, "label");
  if (common::is_blank(label)) label = "Non renseignée";
  const std::optional<std::string> source = given_text(data, "sourceId");
  const std::optional<std::string> source_edition = given_text(data, "editionId");
  // An editionId without a sourceId is not looked at: it scopes the relation to the source, and
  // without a source no relation is written.
  if (source) {
    one(run.db, "reference_documents", *source);
    if (source_edition)
      require_edition_of(run.db, *source_edition, *source, "Version du document associé invalide.");
  }
  // The document's own id is left out of the search, so a further PDF can be added under the
  // number it already has. The number of a deleted document is free again.
  if (exists(run.db,
             fmt::format("SELECT EXISTS(SELECT 1 FROM reference_documents d WHERE d.number=?1 AND d.id<>?2 AND {})",
                         not_deleted),
             number, run.id))
    throw AppError::validation(
        "Cette référence existe déjà. Ouvrez sa fiche, puis ajoutez le PDF dans Documents et liens.");
  const std::string path = required(data, "path");
  const std::vector<std::uint8_t> bytes = read_chosen_pdf(path);
  const CheckedPdf checked = check_pdf(bytes);
  const std::uint32_t pages = checked.accepted_pages();
  const std::string& digest = checked.digest;
  const std::string name = std::filesystem::path(path).filename().string();
  // The path is JSON text, so its last component is UTF-8 whenever there is one.
  if (name.empty()) throw AppError::validation("Nom de PDF invalide.");
  // The same name with the same content passes and leads to the existing file row below; the same
  // name with other content is refused.
  if (exists(run.db, "SELECT EXISTS(SELECT 1 FROM reference_files WHERE original_name=?1 AND sha256<>?2)", name,
             digest))
    throw AppError::validation(
        "Un PDF différent porte déjà ce nom. Renommez le nouveau fichier avant de l’importer.");
  // Files are recognised by digest, so importing known content again reuses its row. If several
  // rows share the digest, the one with the lowest rowid is taken.
  const std::string file_id =
      run.db.query_optional_text_cached("SELECT id FROM reference_files WHERE sha256=?1 ORDER BY rowid LIMIT 1", digest)
          .value_or(ns1::uid());
  const std::string edition_id = ns1::uid();
  const std::string at = now();
  // For an existing document this just confirms that it is there; its stored number and title stay
  // as they are.
  if (!run.change.id) insert_document(run, run.id, number, title, at);
  else one(run.db, "reference_documents", run.id);
  insert_edition(run, edition_id, run.id, label, json{{"provenance", "Import administrateur"}}, at);
  // OR IGNORE lets a reused file_id keep its row, with the title, name and creator of the first
  // import.
  run.db.execute_cached(
      "INSERT OR IGNORE INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
      "original_name,notes,created_by,created_at) VALUES(?1,?2,?3,?4,'','document','',?5,?6,?7,'',?8,?9)",
      file_id, number, title, label, static_cast<std::int64_t>(pages), digest, name, run.user.id, at);
  run.db.execute_cached("INSERT INTO reference_edition_files (edition_id,file_id) VALUES(?1,?2)", edition_id, file_id);
  // With accounts switched off, the import approves its own edition; otherwise approval is left to
  // a separate validation.
  const bool approved = !account::enabled();
  if (approved)
    run.db.execute_cached(
        "INSERT INTO reference_validations (id,edition_id,edition_revision,document_revision,decision,scope,actor_id,"
        "created_at) SELECT ?1,?2,1,revision,'approved','Import administrateur',?3,?4 FROM reference_documents "
        "WHERE id=?5",
        ns1::uid(), edition_id, run.user.id, at, run.id);
  if (source)
    insert_associated_relation(run, *source, run.id, source_edition, edition_id, "Import administrateur",
                               "Document associé", at);
  // Placed after the database writes, so that a failing statement leaves no object behind, and
  // before the commit, so that a failure to store the object undoes the rows.
  store_object(run.objects, digest, bytes);
  run.document_id = run.id;
  // Replaces the payload in the journal: the path on the user's machine is left out, and the
  // identifiers and digest produced here are recorded.
  run.after = common::write_json(json{{"number", number},   {"title", title},   {"edition", edition_id},
                                      {"file", file_id},    {"sha256", digest}, {"approvedByAdmin", approved}});
}

// Creates a document known by its references, with no PDF, and relates it to the source. Two
// journal entries result: document_declared, under the new document, and the general one from
// run_in_transaction(), under the source. change() still answers with the new document's id, held
// in run.id.
void declare_associated(ChangeRun& run) {
  const json& data = run.data();
  const std::string source = required(data, "sourceId");
  one(run.db, "reference_documents", source);
  const std::optional<std::string> source_edition = given_text(data, "editionId");
  if (source_edition) require_edition_of(run.db, *source_edition, source, "Portée d’édition invalide.");
  const std::string number = required(data, "number");
  const std::string title = required(data, "title");
  const std::string provenance = required(data, "provenance");
  const std::string at = now();
  insert_document(run, run.id, number, title, at);
  const std::string label = text(data, "label");
  // A blank label means that no edition is known: the document is then created without one. The
  // relation names no target edition in either case.
  if (!common::is_blank(label)) insert_edition(run, ns1::uid(), run.id, label, json{{"provenance", provenance}}, at);
  insert_associated_relation(run, source, run.id, source_edition, std::nullopt, provenance, "À qualifier", at);
  history(run.db, run.user, run.id, "document_declared", json(), data);
  run.document_id = source;
}

std::string prepare_official_update(sqlite::Connection& db, const domain::User& user, const Change& change) {
  if (!change.id) throw AppError::validation("Document source requis");
  const std::string& official = *change.id;
  if (!official_identifier(official)) throw AppError::validation("Document officiel requis");
  // The identifier test above guarantees the nine characters of the prefix. From
  // official-document-42 come the rest document-42, the draft draft-document-42 and the legacy id
  // 42; from official-abc come draft-abc and abc.
  const std::string rest = official.substr(9);
  const std::string draft = "draft-" + rest;
  const std::string legacy = rest.size() > 8 && rest.starts_with("document-") ? rest.substr(9) : rest;
  try {
    sqlite::Transaction transaction(db);
    const json before = one(db, "reference_documents", official);
    check_revision(before, change.revision);
    if (before["archived"] == 1) throw AppError::validation("Document archivé");
    // Looks for a local draft under either id. The comparison in ORDER BY is 1 for the new form
    // and 0 for the legacy one, so descending order prefers the new form when both exist.
    const std::optional<std::string> existing = db.query_optional_text_cached(
        fmt::format("SELECT d.id FROM reference_documents d WHERE d.created_by IS NOT NULL AND d.id IN (?1,?2) "
                    "AND {} ORDER BY d.id=?1 DESC LIMIT 1",
                    not_deleted),
        draft, legacy);
    if (existing) return *existing;  // nothing written, no journal entry
    const std::string at = now();
    // The draft takes over the official revision number. Its created_by is the user, which is what
    // lets the query above find it on a later call.
    db.execute_cached(
        "INSERT OR IGNORE INTO reference_documents (id,number,title,aliases_json,user_index,revision,created_by,"
        "created_at,updated_by,updated_at) SELECT ?1,number,title,aliases_json,user_index,revision,?2,?3,?2,?3 "
        "FROM reference_documents WHERE id=?4",
        draft, user.id, at, official);
    db.execute_cached(
        "INSERT OR IGNORE INTO reference_classification (document_id,category_id) "
        "SELECT ?1,category_id FROM reference_classification WHERE document_id=?2",
        draft, official);
    // Filed under the draft, with the official row as the before state, so the draft's history
    // shows what it was copied from.
    history(db, user, draft, "prepareOfficialUpdate", before, json{{"draft", draft}, {"source", official}});
    transaction.commit();
    return draft;
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

}  // namespace references::catalog
