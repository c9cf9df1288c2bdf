/*
 * Takes one catalogue edit from request to answer. change() checks the user's rights, then the
 * guards on the payload, then runs the action found by name in a transaction that also holds its
 * journal entry. The action and the journal share a ChangeRun: the action fills in the states and
 * the document, and the journal reads them afterwards. prepareOfficialUpdate leaves this path
 * after the rights check, because it has its own transaction and journal entry. The helpers after
 * the unnamed namespace serve the actions.
 */
#include "references/change.hpp"

#include "account/rights.hpp"
#include "common/json.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "ns1/uid.hpp"
#include "references/catalog.hpp"
#include "references/catalog_fields.hpp"
#include "references/catalog_rows.hpp"
#include "references/change_actions.hpp"
#include "references/usage_rules.hpp"

#include <map>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

using Action = void (*)(ChangeRun&);

// Built once, on first use. prepareOfficialUpdate is absent because change() handles it earlier; a
// name not listed here is refused in run_in_transaction().
const std::map<std::string, Action, std::less<>>& actions() {
  static const std::map<std::string, Action, std::less<>> table = {
      {"document", &change_document},
      {"edition", &change_edition},
      {"archive", &archive_document},
      {"deleteDocument", &delete_document},
      {"deleteEdition", &delete_edition},
      {"importPdf", &import_pdf},
      {"declareAssociated", &declare_associated},
      {"relation", &add_relation},
      {"unlink", &unlink_relation},
      {"category", &change_category},
      {"deleteCategory", &delete_category},
      {"classify", &classify_document},
      {"usage", &declare_usage},
      {"removeUsage", &remove_usage},
      {"ruleUsage", &declare_rule_usage},
      {"validate", &validate_edition},
      {"grantValidation", &grant_validation},
  };
  return table;
}

void require_rights(const sqlite::Connection& db, const domain::User& user, std::string_view action) {
  if (user.role == domain::Role::reader)
    throw AppError::forbidden("La bibliothèque est en lecture seule pour ce compte.");
  // Validation depends on can_validate() alone and returns before the administrator test, so a
  // user who is not an administrator can validate when that call allows it.
  if (action == "validate") {
    bool may_validate = false;
    try {
      may_validate = account::can_validate(db, user);
    } catch (const sqlite::Error& failure) {
      throw AppError::from(failure);
    }
    if (!may_validate) throw AppError::forbidden("Permission de validation métier requise.");
    return;
  }
  account::require_editor_permission("references.edit");
  if (user.role != domain::Role::admin)
    throw AppError::forbidden("Gestion documentaire réservée aux administrateurs.");
}

// The edition belongs to a document that is archived, purged, withdrawn
// (under its own or its official twin's name) or deleted.
bool retired_edition(const sqlite::Connection& db, const std::string& edition_id) {
  try {
    // The second withdrawal test adds the official prefix: a local document 42 is also retired by
    // a withdrawal of official-document-42. An unknown edition matches no row and counts as not
    // retired.
    return db.query_int_cached(
               "SELECT EXISTS(SELECT 1 FROM reference_editions e JOIN reference_documents d ON d.id=e.document_id "
               "WHERE e.id=?1 AND (d.archived=1 "
               "OR EXISTS(SELECT 1 FROM reference_remote_purges p WHERE p.document_id=d.id) "
               "OR EXISTS(SELECT 1 FROM reference_remote_withdrawals w "
               "WHERE w.document_id=d.id OR w.document_id='official-document-'||d.id) "
               "OR EXISTS(SELECT 1 FROM reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument')))",
               edition_id) != 0;
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

// The payload written as compact JSON, once the guards have passed.
std::string require_guards(const sqlite::Connection& db, const Change& change) {
  // These two actions may cite an official edition without changing it, so they skip the read-only
  // guard and are tested for retirement instead.
  const bool cites_edition = change.action == "usage" || change.action == "ruleUsage";
  if (!cites_edition && touches_official(change))
    throw AppError::validation(
        "Le catalogue officiel est en lecture seule. Modifiez les brouillons locaux puis publiez explicitement.");
  if (cites_edition && retired_edition(db, text(change.data, "editionId")))
    throw AppError::validation("Retiré du catalogue courant : aucun nouvel usage autorisé.");
  std::string payload = common::write_json(change.data);
  // The limit is inclusive and counts bytes, not characters: 64000 pass, 64001 are refused.
  if (payload.size() > max_change_payload_bytes) throw AppError::validation("Saisie trop volumineuse.");
  return payload;
}

// The transaction of one change: the action, its journal entry, the commit.
ChangeRun run_in_transaction(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
                             const Change& change, std::int64_t now_seconds, SheetCited sheet_cited,
                             const std::string& payload) {
  try {
    sqlite::Transaction transaction(db);
    // Without an id in the change a new one is made here. Actions tell creation from update by
    // run.change.id, since run.id is set in both cases.
    ChangeRun run{db, objects, user, change, now_seconds, sheet_cited, change.id ? *change.id : ns1::uid()};
    const auto action = actions().find(change.action);
    if (action == actions().end()) throw AppError::validation("Opération documentaire inconnue.");
    action->second(run);
    // Comes after the action, which sets before, after and document_id, and before the commit, so
    // that an edit and its journal entry stand or fall together.
    written_history(db, user, run.document_id, change.action, run.before, run.after ? *run.after : payload);
    transaction.commit();
    return run;
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

}  // namespace

json read_checked(ChangeRun& run, std::string_view table) {
  json row = one(run.db, table, run.id);
  check_revision(row, run.change.revision);
  return row;
}

WrittenRow read_checked_written(ChangeRun& run, std::string_view table) {
  WrittenRow row = written_one(run.db, table, run.id);
  check_revision(row.integer("revision"), run.change.revision);
  return row;
}

std::optional<std::string> given_text(const json& data, std::string_view key) {
  if (!data.is_object()) return std::nullopt;
  const auto found = data.find(key);
  // The order of the tests matters: get_ref needs a string, so the type is checked first. A string
  // of blanks is not empty and is returned.
  if (found == data.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

void require_edition_of(const sqlite::Connection& db, std::string_view edition_id, std::string_view document_id,
                        const char* message) {
  // A missing edition is refused with one()'s own text; `message` is for an edition of another
  // document.
  if (text(one(db, "reference_editions", edition_id), "document_id") != document_id)
    throw AppError::validation(message);
}

json change(sqlite::Connection& db, const std::filesystem::path& objects, const domain::User& user,
            const Change& change, std::int64_t now_seconds, SheetCited sheet_cited) {
  require_rights(db, user, change.action);
  // Must come before require_guards(), which would refuse the official identifier this action
  // works on.
  if (change.action == "prepareOfficialUpdate") return json{{"id", prepare_official_update(db, user, change)}};
  const std::string payload = require_guards(db, change);
  const ChangeRun run = run_in_transaction(db, objects, user, change, now_seconds, sheet_cited, payload);
  if (change.action == "deleteEdition") {
    // The edition is gone for good; objects left behind go at the next start.
    try {
      // Runs after the commit, so a failure can no longer undo the deletion; it is logged and the
      // caller still gets the id.
      recover(db, objects);
    } catch (const AppError& failure) {
      domain::logger()->error("Reference objects not cleaned after deleting edition {}: {}", run.id, failure.message());
    }
  }
  return json{{"id", run.id}};
}

}  // namespace references::catalog
