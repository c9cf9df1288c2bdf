// The work sheet commands: work_sheet_list, work_sheet_save and
// work_sheet_delete, with the operations of the page applier. Each command
// enters through the store gate and the session check; a save or a deletion
// writes its row, its operation, the scan it drops and its audit event in one
// transaction, so a failure leaves nothing behind.
#include "fiches_travail/fiches_travail.hpp"

#include "journal/business_sync.hpp"
#include "doors/gate.hpp"
#include "missions/missions.hpp"
#include "projects/projects.hpp"
#include "common/date.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "project_documents/project_documents.hpp"
#include "domain/app_error.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

namespace commands::fiches_travail {
namespace {

using domain::AppError;
using nlohmann::json;
using sync_protocol::fiche_travail::FicheTravail;

json work_sheet_list(shell::AppState& state, std::string project_id) {
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, store.clock().unix_seconds());
    json items = json::array();
    json consignes = nullptr;
    sqlite::Statement rows = db.prepare(
        "SELECT id,doc_type,revision,payload FROM fiches_travail WHERE project_id=?1 "
        "ORDER BY sheet_date DESC, updated_at DESC");
    rows.bind(1, project_id);
    while (rows.step()) {
      json entry = project_documents::item(rows.column_text(0), rows.column_int(2), decode(rows.column_text(3)));
      if (rows.column_text(1) == "consignes")
        consignes = std::move(entry);
      else
        items.push_back(std::move(entry));
    }
    return json{{"canEdit", user.role != domain::Role::reader},
                {"consignes", std::move(consignes)},
                {"items", std::move(items)}};
  });
}

json work_sheet_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                     std::int64_t expected_revision, json doc) {
  return locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    sqlite::Connection& db = store.connection;
    const std::string stamp = database::rfc3339_utc_now();
    const std::string author = domain::author_label(user);

    if (!doc.is_object()) throw AppError::validation("Fiche de travail invalide.");
    const auto type_member = doc.find("docType");
    const std::string doc_type =
        type_member != doc.end() && type_member->is_string() ? type_member->get<std::string>() : std::string();
    if (doc_type != "fiche" && doc_type != "consignes") throw AppError::validation("Fiche de travail invalide.");
    const bool reference = doc_type == "consignes";
    const std::optional<std::string> date = date_of(doc);
    if (!reference && (!date || !common::parse_date(*date))) throw AppError::validation("Date de la fiche invalide.");
    const std::string derived = reference_id(missions::identifier(project_id));
    if (!reference && id == derived) throw AppError::validation("Fiche de travail invalide.");
    const std::optional<std::string> target = reference ? std::optional(derived) : id;

    sqlite::Transaction transaction(db);
    std::optional<json> before;
    std::optional<std::string> stored_scan;
    if (target) {
      sqlite::Statement row =
          db.prepare("SELECT project_id,doc_type,revision,payload FROM fiches_travail WHERE id=?1");
      row.bind(1, *target);
      if (row.step()) {
        if (row.column_text(0) != project_id || row.column_text(1) != doc_type)
          throw AppError::validation("Fiche de travail d’un autre chantier.");
        if (row.column_int(2) != expected_revision)
          throw AppError::validation("La fiche a été modifiée ailleurs : rechargez-la avant de continuer.");
        before = decode(row.column_text(3));
        stored_scan = scan_of(*before);
      }
    }
    std::string sheet_id;
    if (before) {
      sheet_id = *target;
    } else {
      if (expected_revision != 0 || (!reference && id)) throw AppError::validation("Fiche de travail introuvable.");
      sheet_id = reference ? derived : common::Uuid::v4().to_string();
    }
    project_documents::stamp(doc, before ? &*before : nullptr, author, stamp);

    // The record takes the document over (no copy of its tree); the answer
    // gives it back.
    FicheTravail record{std::move(doc), false};
    if (!record.valid()) throw AppError::validation("Fiche de travail invalide ou trop volumineuse.");
    const std::optional<std::string> scan = scan_of(record.doc);
    if (scan && scan != stored_scan &&
        db.query_int("SELECT EXISTS(SELECT 1 FROM geo_sources WHERE project_id=?1 AND id=?2)", project_id, *scan) == 0)
      throw AppError::validation("Scan de la fiche introuvable sur ce poste : importez-le à nouveau.");
    std::string payload;
    try {
      payload = project_documents::compact(record.doc);
    } catch (const json::exception&) {
      throw AppError::validation("Fiche de travail invalide.");
    }

    const std::int64_t revision = expected_revision + 1;
    const std::optional<std::string> sheet_date = date_of(record.doc);
    if (expected_revision > 0) {
      db.execute("UPDATE fiches_travail SET sheet_date=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5",
                 sheet_date, revision, payload, stamp, sheet_id);
    } else {
      db.execute(
          "INSERT INTO fiches_travail(id,project_id,doc_type,sheet_date,revision,payload,updated_at) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7)",
          sheet_id, project_id, doc_type, sheet_date, revision, payload, stamp);
    }
    business_sync::fiche_travail(db, project_id, sheet_id, record);
    if (stored_scan && scan != stored_scan) purge_scan(db, project_id, *stored_scan);
    database::audit(db, user.id, "work_sheet.save", "work_sheet", sheet_id);
    transaction.commit();
    return project_documents::item(sheet_id, revision, std::move(record.doc));
  });
}

void work_sheet_delete(shell::AppState& state, std::string project_id, std::string id,
                       std::int64_t expected_revision) {
  locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    sqlite::Connection& db = store.connection;
    {
      sqlite::Statement row = db.prepare("SELECT project_id,doc_type,revision FROM fiches_travail WHERE id=?1");
      row.bind(1, id);
      if (!row.step()) throw AppError::validation("Fiche de travail introuvable.");
      if (row.column_text(0) != project_id || row.column_text(1) != "fiche")
        throw AppError::validation("Fiche de travail d’un autre chantier.");
      if (row.column_int(2) != expected_revision)
        throw AppError::validation("La fiche a été modifiée ailleurs : rechargez-la avant de la supprimer.");
    }
    sqlite::Transaction transaction(db);
    business_sync::fiche_travail(db, project_id, id, FicheTravail{nullptr, true});
    purge_local(db, id);
    database::audit(db, user.id, "work_sheet.delete", "work_sheet", id);
    transaction.commit();
  });
}

}  // namespace
}  // namespace commands::fiches_travail

namespace commands {

void register_work_sheets(shell::Registry& registry) {
  registry.serve("work_sheet_list", &fiches_travail::work_sheet_list);
  registry.serve("work_sheet_save", &fiches_travail::work_sheet_save);
  registry.serve("work_sheet_delete", &fiches_travail::work_sheet_delete);
}

}  // namespace commands
