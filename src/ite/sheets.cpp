// The ITE sheet store: loading, saving, listing, attaching, completing and
// removing zones and their versions.
#include "ite/sheets.hpp"

#include "journal/business_sync.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "references/usage_rules.hpp"

#include <array>
#include <utility>

namespace ite::sheets {
namespace {

using domain::AppError;

constexpr std::string_view history_kept =
    "L’historique synchronisé est conservé. Terminez ou archivez le chantier sans supprimer ses versions.";

AppError invalid(std::string_view message) { return AppError::validation(std::string(message)); }

// The project's name and number and its company's name and logo hash, empty
// texts for a project without company, written over the screen's values.
void write_project_names(const sqlite::Connection& db, std::string_view project_id, Inputs& inputs) {
  // The LEFT JOIN keeps a project that has no company; an inner join would give no row and end in
  // the error below.
  sqlite::Statement row = db.prepare(
      "SELECT p.name,p.number,COALESCE(c.name,''),COALESCE(c.logo_hash,'') FROM projects p "
      "LEFT JOIN companies c ON c.id=p.company_id WHERE p.id=?1");
  row.bind(1, project_id);
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no project for the ITE sheet");
  inputs["projectName"] = row.column_text(0);
  inputs["projectNumber"] = row.column_text(1);
  inputs["companyName"] = row.column_text(2);
  inputs["companyLogo"] = row.column_text(3);
}

// "<zone> · <line>", each as typed when it holds more than white space.
std::string title_of(const Inputs& inputs) {
  // The test uses value() but the output takes the text from the map. A zone "Nord" without a line
  // gives "Nord · Ligne à renseigner".
  const auto part = [&](const std::string& key, std::string_view fallback) {
    return value(inputs, key).empty() ? std::string(fallback) : inputs.at(key);
  };
  return part("zone", "Nouvelle zone") + " · " + part("line", "Ligne à renseigner");
}

// A new version of the sheet, numbered after its highest, with the sheet's
// reference usages frozen beside it.
void freeze_version(sqlite::Connection& db, std::string_view sheet_id, std::string_view input_json,
                    std::string_view result_json, std::string_view user_id, std::string_view stamp) {
  // The caller passes JSON already encoded and its own stamp, so a version carries exactly the
  // texts and time the caller gives. It must run inside the caller's transaction, or a failure
  // while freezing usages would leave a version without them.
  const std::string version_id = database::random_uuid();
  db.execute(
      "INSERT INTO ite_versions(id,sheet_id,version,input_json,result_json,created_by,created_at) "
      "SELECT ?1,?2,COALESCE(MAX(version),0)+1,?3,?4,?5,?6 FROM ite_versions WHERE sheet_id=?2",
      version_id, sheet_id, input_json, result_json, user_id, stamp);
  references::catalog::freeze_version_usages(db, sheet_id, version_id);
}

// The tables whose rows may still name a row of an ITE table.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> referring_tables = {{
    {"ite_sheets", "reference_usages WHERE sheet_id"},
    {"ite_versions", "reference_version_usages WHERE version_id"},
    {"ite_versions", "project_record_sources WHERE version_id"},
}};

// Deletes the rows of `table` matching `condition`; a refusal by a foreign
// key logs which tables still refer to them before it goes on.
template <class... Args>
int delete_rows(sqlite::Connection& db, std::string_view table, std::string_view condition, const Args&... args) {
  // The same text serves the DELETE and the check after a refusal, so placeholders and args keep
  // their meaning in both. Table and condition are spliced into the SQL and must be fixed texts of
  // this code; values go through args.
  const std::string rows = std::string(table) + " WHERE " + std::string(condition);
  try {
    return db.execute("DELETE FROM " + rows, args...);
  } catch (const sqlite::Error& error) {
    // The refused DELETE has undone its own changes, so its rows can still be queried. For
    // ite_versions with "sheet_id=?1", the check looks for reference_version_usages rows whose
    // version_id is among those versions' ids. The log takes the table name up to the first space.
    if (error.code() == SQLITE_CONSTRAINT_FOREIGNKEY)
      for (const auto& [target, referring] : referring_tables)
        if (target == table &&
            db.query_int("SELECT EXISTS(SELECT 1 FROM " + std::string(referring) + " IN (SELECT id FROM " + rows + "))",
                         args...) != 0)
          domain::logger()->error("ITE removal refused: rows of {} still refer to {}",
                                  referring.substr(0, referring.find(' ')), table);
    throw;
  }
}

// `removal` with the no-delete trigger of ite_versions lifted; the caller's
// transaction puts the trigger back should anything fail.
template <class Removal>
void with_history_lifted(sqlite::Connection& db, Removal&& removal) {
  // Needs an open transaction: if removal throws, the last statement is skipped, and only the
  // rollback, which in SQLite covers DROP TRIGGER too, brings the trigger back. Calls cannot be
  // nested, as the second DROP would find no trigger.
  db.execute_batch("DROP TRIGGER ite_version_no_delete;");
  removal();
  db.execute_batch(version_no_delete_trigger);
}

}  // namespace

// The common entry check of the other operations on a single sheet: it throws for an absent sheet,
// a sheet marked deleted, or a project the access check refuses. A sheet without a project skips
// the access check.
Sheet read(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  sqlite::Statement row = db.prepare(
      "SELECT id,title,input_json,result_json,revision,updated_at,project_id,completed_at FROM ite_sheets "
      "WHERE id=?1 AND deleted_at IS NULL");
  row.bind(1, id);
  if (!row.step()) throw invalid("Fiche introuvable.");
  Sheet sheet;
  sheet.project_id = row.column_optional_text(6);
  sheet.completed_at = row.column_optional_text(7);
  // Decided before the stored JSON is decoded, so a refused caller gets the access error even when
  // the texts are unreadable.
  if (sheet.project_id && !project_access::allowed(db, *sheet.project_id, now)) throw project_access::denied();
  sheet.id = row.column_text(0);
  sheet.title = row.column_text(1);
  sheet.inputs = decode<Inputs>(row.column_view(2));
  sheet.result = decode<Calculation>(row.column_view(3));
  sheet.revision = row.column_int(4);
  sheet.updated_at = row.column_text(5);
  return sheet;
}

// Creates a sheet when the request has no id, otherwise updates the one it names. Project checks,
// calculation and encoding come before the transaction, which then holds only the writes. now
// serves the project and access checks; the stored times come from a separate stamp.
Sheet save(sqlite::Connection& db, const domain::User& user, SaveRequest request, std::int64_t now) {
  if (user.role == domain::Role::reader) throw AppError::forbidden("Le compte lecteur ne peut pas modifier les fiches.");
  Inputs& inputs = request.inputs;
  const auto named = inputs.find("projectId");
  if (named == inputs.end()) throw invalid("Créez ou sélectionnez un chantier avant de saisir une fiche ITE.");
  const std::string project_id = named->second;
  projects::active_project(db, project_id, now);
  if (request.id) {
    const Sheet stored = read(db, *request.id, now);
    // A sheet without a project compares unequal as well, so it has to go through attach before it
    // can be saved.
    if (stored.project_id != project_id)
      throw invalid("Cette fiche appartient à un autre chantier ou doit d’abord être rattachée.");
    if (stored.completed_at) throw invalid("Cette zone est terminée. Reprenez-la avant de la modifier.");
  }
  // The column is written as NULL below, so the key must not survive in the stored inputs either.
  inputs.erase("interventionId");
  const auto installation = inputs.find("installationId");
  std::optional<std::string> installation_id;
  // An empty installationId counts as none: the column gets NULL and no project check is made.
  if (installation != inputs.end() && !installation->second.empty()) {
    installation_id = installation->second;
    projects::same_project(db, "installation", *installation_id, project_id);
  }
  // Must precede calculate, encode and title_of, so that the calculation and the stored JSON work
  // from the database's names and not the ones sent.
  write_project_names(db, project_id, inputs);
  const Calculation calculation = calculate(inputs);
  const std::string input_json = encode(inputs);
  const std::string result_json = encode(calculation);
  const std::string title = title_of(inputs);
  const std::string stamp = database::rfc3339_utc_now();
  const std::string id = request.id ? *request.id : database::random_uuid();

  // From here on, a throw leaves the transaction uncommitted, so row, version, audit entry and
  // journal entry are stored together or not at all.
  sqlite::Transaction transaction(db);
  if (!request.id) {
    db.execute(
        "INSERT INTO ite_sheets(id,title,input_json,result_json,revision,created_by,updated_by,created_at,"
        "updated_at,project_id,installation_id,intervention_id) VALUES(?1,?2,?3,?4,1,?5,?5,?6,?6,?7,?8,NULL)",
        id, title, input_json, result_json, user.id, stamp, project_id, installation_id);
  } else if (!request.revision ||
             db.execute("UPDATE ite_sheets SET title=?2,input_json=?3,result_json=?4,updated_by=?5,updated_at=?6,"
                        "revision=revision+1,project_id=?7,installation_id=?8,intervention_id=NULL "
                        "WHERE id=?1 AND revision=?9",
                        id, title, input_json, result_json, user.id, stamp, project_id, installation_id,
                        *request.revision) == 0) {
    // Reached when an update carries no revision or matches no row. If the screen loaded revision
    // 3 and another save made it 4, the condition revision=3 finds nothing and the newer content
    // is kept.
    throw invalid("Cette fiche a changé dans une autre fenêtre. Rouvrez-la avant de poursuivre.");
  }
  // Uses the same encoded texts and stamp as the sheet row, so the version matches what was just
  // saved.
  if (request.snapshot) freeze_version(db, id, input_json, result_json, user.id, stamp);
  database::audit(db, user.id, request.snapshot ? "ite_version_saved" : request.id ? "ite_draft_saved" : "ite_created",
                  "ite_sheet", id);
  // Queued inside the transaction and after the row and version are written. In the calls here,
  // the first flag is true when a version was frozen and the second when the sheet is being
  // removed.
  journal::enqueue_sheet_change(db, id, request.snapshot, false);
  transaction.commit();
  // Read back so that the reply carries the raised revision, which the next save has to send.
  return read(db, id, now);
}

std::vector<Summary> list(const sqlite::Connection& db, const std::optional<std::string>& project_id,
                          std::int64_t now) {
  if (project_id && !project_access::allowed(db, *project_id, now)) throw project_access::denied();
  // IS also matches NULL, so a call without a project lists the unattached sheets; with = it would
  // list none. The id breaks ties between equal times and keeps the order stable.
  sqlite::Statement rows = db.prepare(
      "SELECT completed_at,id,title,revision,updated_at FROM ite_sheets WHERE project_id IS ?1 AND deleted_at IS "
      "NULL ORDER BY updated_at DESC,id ASC LIMIT ?2");
  rows.bind(1, project_id);
  rows.bind(2, list_limit);
  std::vector<Summary> summaries;
  while (rows.step())
    summaries.push_back(
        {rows.column_optional_text(0), rows.column_text(1), rows.column_text(2), rows.column_int(3), rows.column_text(4)});
  return summaries;
}

// Gives a project to a sheet that has none; it cannot move one between projects. The stored result
// and title stay as they were, as nothing is recalculated.
void attach(sqlite::Connection& db, const domain::User& user, std::string_view id, std::int64_t revision,
            std::string_view project_id, std::int64_t now) {
  projects::writer(user);
  projects::active_project(db, project_id, now);
  Sheet sheet = read(db, id, now);
  // The project is held both in the column and in the inputs, and save takes it from the inputs,
  // so the two must agree.
  sheet.inputs["projectId"] = std::string(project_id);
  write_project_names(db, project_id, sheet.inputs);
  const std::string input_json = encode(sheet.inputs);
  const std::string stamp = database::rfc3339_utc_now();

  sqlite::Transaction transaction(db);
  // The condition on project_id refuses a sheet that is already attached even when the revision
  // matches.
  if (db.execute("UPDATE ite_sheets SET project_id=?2,updated_at=?3,updated_by=?4,revision=revision+1,input_json=?5 "
                 "WHERE id=?1 AND revision=?6 AND project_id IS NULL",
                 id, project_id, stamp, user.id, input_json, revision) == 0)
    throw invalid("La fiche a changé ou possède déjà un chantier.");
  database::audit(db, user.id, "ite_attached", "ite_sheet", std::string(id));
  journal::enqueue_sheet_change(db, id, false, false);
  transaction.commit();
}

// Completing also freezes a version, while reopening only clears completed_at and leaves the
// versions alone. A completed sheet is refused by save until it is reopened.
Sheet set_completed(sqlite::Connection& db, const domain::User& user, std::string_view id, std::int64_t revision,
                    bool completed, std::int64_t now) {
  projects::writer(user);
  const Sheet sheet = read(db, id, now);
  projects::active_project(db, sheet.project_id.value_or(""), now);
  // Only completing has this condition; a sheet with open issues can still be reopened.
  if (completed && (!sheet.result.issues.empty() || !sheet.result.values.contains("emissionTurns")))
    throw invalid("Complétez les informations de calcul et le shunt avant de terminer la zone.");
  const std::string stamp = database::rfc3339_utc_now();

  sqlite::Transaction transaction(db);
  if (db.execute("UPDATE ite_sheets SET completed_at=?2,updated_at=?3,updated_by=?4,revision=revision+1 "
                 "WHERE id=?1 AND revision=?5",
                 id, completed ? std::optional<std::string>(stamp) : std::nullopt, stamp, user.id, revision) == 0)
    throw invalid("Cette fiche a changé. Rouvrez-la.");
  // The update changes neither inputs nor result, so the sheet read before the transaction still
  // supplies the version's content. The version's creation time equals completed_at.
  if (completed) freeze_version(db, id, encode(sheet.inputs), encode(sheet.result), user.id, stamp);
  database::audit(db, user.id, completed ? "ite_completed" : "ite_reopened", "ite_sheet", std::string(id));
  journal::enqueue_sheet_change(db, id, completed, false);
  transaction.commit();
  return read(db, id, now);
}

// Has two outcomes: a database that is bound keeps the sheet and its versions and only marks the
// sheet deleted, while an unbound one loses the rows for good.
void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t revision, std::int64_t now) {
  projects::writer(user);
  projects::active_project(db, project_id, now);
  const Sheet sheet = read(db, id, now);
  // A sheet without a project does not match any project_id and is refused here too.
  if (sheet.project_id != project_id || sheet.revision != revision)
    throw invalid("Cette zone a changé ou appartient à un autre chantier. Rouvrez-la avant de la supprimer.");

  sqlite::Transaction transaction(db);
  if (journal::bound(db)) {
    journal::enqueue_sheet_change(db, id, false, true);
    // read, list and the functions that start with read skip the row from now on, though its
    // versions stay in the table.
    db.execute("UPDATE ite_sheets SET deleted_at=?2,revision=revision+1 WHERE id=?1", id,
               database::rfc3339_utc_now());
  } else {
    with_history_lifted(db, [&] {
      // Versions go before the sheet they name in sheet_id.
      delete_rows(db, "ite_versions", "sheet_id=?1", id);
      delete_rows(db, "ite_sheets", "id=?1", id);
    });
  }
  database::audit(db, user.id, "ite_sheet_deleted", "ite_sheet", std::string(id));
  transaction.commit();
}

// reset_project and remove_version delete rows for good and do not make this check themselves, so
// it is for the caller to run it first.
void refuse_when_bound(const sqlite::Connection& db) {
  if (journal::bound(db)) throw AppError::forbidden(std::string(history_kept));
}

// Removes all of the project's sheets, those marked deleted included, and returns the number of
// sheets without counting versions.
std::int64_t reset_project(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                           std::int64_t now) {
  projects::writer(user);
  projects::active_project(db, project_id, now);
  sqlite::Transaction transaction(db);
  int removed = 0;
  with_history_lifted(db, [&] {
    // Must run first: it finds the versions through the project's sheets, and once those were gone
    // the subquery would be empty.
    delete_rows(db, "ite_versions", "sheet_id IN (SELECT id FROM ite_sheets WHERE project_id=?1)", project_id);
    removed = delete_rows(db, "ite_sheets", "project_id=?1", project_id);
  });
  database::audit(db, user.id, "ite_project_reset", "project", std::string(project_id));
  transaction.commit();
  return removed;
}

// Deletes one version and leaves the sheet row and its revision untouched. New numbers follow the
// highest one left: removing 3 of 1, 2, 3 makes the next version 3 again, while removing 2 leaves
// a gap.
void remove_version(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
                    std::string_view id, std::int64_t version, std::int64_t now) {
  projects::writer(user);
  projects::active_project(db, project_id, now);
  if (read(db, id, now).project_id != project_id) throw invalid("Cette zone appartient à un autre chantier.");
  sqlite::Transaction transaction(db);
  with_history_lifted(db, [&] {
    if (delete_rows(db, "ite_versions", "sheet_id=?1 AND version=?2", id, version) == 0)
      throw invalid("Cette version n’existe plus.");
  });
  database::audit(db, user.id, "ite_version_deleted", "ite_sheet", std::string(id));
  transaction.commit();
}

// Makes a save or completion that still holds the older revision fail its revision condition. It
// checks no rights and leaves updated_at alone.
void raise_revision(sqlite::Connection& db, std::string_view id) {
  db.execute_cached("UPDATE ite_sheets SET revision=revision+1 WHERE id=?1", id);
}

std::vector<Version> versions(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  // Called only for its checks; without it, an unknown or forbidden sheet would reach the query
  // below.
  read(db, id, now);
  // Newest first. The inner join leaves out a version whose creator has no users row, and one
  // version that cannot be decoded makes the whole call throw.
  sqlite::Statement rows = db.prepare(
      "SELECT v.version,v.input_json,v.result_json,v.created_at,u.username FROM ite_versions v "
      "JOIN users u ON u.id=v.created_by WHERE v.sheet_id=?1 ORDER BY v.version DESC");
  rows.bind(1, id);
  std::vector<Version> found;
  while (rows.step())
    found.push_back({rows.column_int(0), decode<Inputs>(rows.column_view(1)), decode<Calculation>(rows.column_view(2)),
                     rows.column_text(3), rows.column_text(4)});
  return found;
}

// Does only the two deletions, versions first because they are found through the sheets. Rights,
// transaction, audit entry and the no-delete trigger of ite_versions are left to the caller.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM ite_versions WHERE sheet_id IN(SELECT id FROM ite_sheets WHERE project_id=?1)", project_id);
  db.execute("DELETE FROM ite_sheets WHERE project_id=?1", project_id);
}

}  // namespace ite::sheets
