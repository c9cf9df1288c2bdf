// Publishing an ITE sheet as an immutable document, and reading stored ones.
#include "documents/published.hpp"

#include "common/hash.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "documents/failure.hpp"
#include "doors/gate.hpp"
#include "ite/maintenance_pdf.hpp"
#include "doors/project_access.hpp"
#include "projects/projects.hpp"
#include "references/usage_rules.hpp"
#include "shell/security_session.hpp"

#include <utility>

namespace documents {

// Unlike the document data's record, this one refuses unknown fields.
const common::Record<Artifact>& Artifact::record() {
  static const common::Record<Artifact> record{"Artifact",
                                               {
                                                   common::required("id", &Artifact::id),
                                                   common::required("revision", &Artifact::revision),
                                                   common::required("sourceRevision", &Artifact::source_revision),
                                                   common::required("documentNumber", &Artifact::document_number),
                                                   common::required("templateVersion", &Artifact::template_version),
                                                   common::required("sha256", &Artifact::sha256),
                                                   common::required("createdAt", &Artifact::created_at),
                                               },
                                               common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// Columns are read by position, so a query passed here must select artifact_columns first and in
// that order. Both publication and the listing build their SELECT from that constant.
Artifact artifact(const sqlite::Statement& row) {
  return {row.strict_text(0), row.strict_int(1), row.strict_int(2), row.strict_text(3),
          row.strict_text(4), row.strict_text(5), row.strict_text(6)};
}

std::string digest(std::string_view bytes) { return common::sha256_hex(bytes); }

std::string template_hash() {
  // Computed on the first call and kept for the life of the process.
  static const std::string hash = [] {
    namespace pdf = ite::maintenance_pdf;
    // The three texts are joined without a separator and hashed as one, so changing their order
    // changes the hash even when no text changed.
    std::string resources(pdf::template_document());
    resources += pdf::layout_document();
    resources += pdf::font_width_document();
    return digest(resources);
  }();
  return hash;
}

// Two queries are used so that the project is checked before the PDF is loaded: a refused user
// costs no blob read.
std::string archived(const sqlite::Connection& db, std::string_view id, std::int64_t now) {
  sqlite::Statement owner = db.prepare("SELECT project_id FROM document_artifacts WHERE id=?1");
  owner.bind(1, id);
  if (!owner.step()) throw sqlite::Error(sqlite::Error::no_row, "no published document");
  if (!project_access::allowed(db, owner.strict_text(0), now)) throw project_access::denied();
  sqlite::Statement row = db.prepare("SELECT pdf,sha256 FROM document_artifacts WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw domain::AppError::validation("Document introuvable.");
  const sqlite::Blob pdf = row.column_blob(0);
  std::string bytes(pdf.begin(), pdf.end());
  // The hash is taken again over the bytes about to be returned and compared with the one stored
  // at publication. A single changed byte throws, so the caller receives no part of the PDF.
  if (digest(bytes) != row.strict_text(1)) throw fail("Archive integrity mismatch");
  return bytes;
}

namespace {

constexpr std::string_view publication_session_changed = "La session a changé. Recommencez la publication.";

// Only the reader role is refused. The caller chooses the message: the plain rule at the start of
// a publication, the changed session after the drawing.
void refuse_reader(const domain::User& user, std::string_view message) {
  if (user.role == domain::Role::reader) throw domain::AppError::forbidden(std::string(message));
}

// What steps 1 to 5 read under the store: the user and the sheet's data.
struct Source {
  domain::User user;
  IteDocumentData data;
};

}  // namespace

// Works in three stages: read under the store, calculate and draw without it, then check again and
// insert under it. Since others can use the store during the middle stage, what the first stage
// checked is not relied on in the last.
Artifact publish_document(shell::AppState& state, std::string_view sheet_id, std::int64_t revision,
                          const DocumentRenderer& renderer) {
  // User and data are moved out by value, so the unlocked stage does not use the store.
  Source source = doors::locked(state, [&](shell::Store& store) {
    domain::User user = security::current(store);
    refuse_reader(user, "Le compte lecteur ne peut pas publier une fiche.");
    const std::int64_t now = store.clock().unix_seconds();
    IteDocumentData data = load_data(store.connection, sheet_id, std::nullopt, now);
    projects::active_project(store.connection, data.project_id, now);
    // If the user is looking at revision 4 and the sheet is now at 5, publication stops here,
    // before the costly drawing.
    if (data.source_revision != revision)
      throw domain::AppError::validation("La fiche a changé. Actualisez avant publication.");
    return Source{std::move(user), std::move(data)};
  });

  // Without the store: the calculation redone from the inputs, the PDF drawn.
  IteDocumentData& data = source.data;
  // The stored calculation is replaced by a fresh one. The measurements and the status tested
  // below come from it, so an outdated stored result cannot decide whether the sheet is published.
  data.calculation = ite::calculate(data.inputs);
  data.measurements = measurements_from(data.calculation.values);
  if (data.calculation.status != "VÉRIFIÉ")
    throw domain::AppError::validation(
        "Complétez les mesures conformes et confirmez le visa technique avant publication.");
  // The validator is the user who publishes; the author stays the one load_data found, the last to
  // update the sheet.
  data.validator = source.user.first_name + " " + source.user.last_name;
  // One stamp serves the drawn PDF, the stored JSON, the row's column and the reply, so they
  // agree.
  data.created_at = database::rfc3339_utc_now();
  const std::string pdf = renderer.render(data);
  // Taken over the same string that is bound as the blob below, which is what lets archived find
  // an equal hash later.
  const std::string sha256 = digest(pdf);
  const std::string id = database::random_uuid();

  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    if (user.id != source.user.id) throw domain::AppError::forbidden(std::string(publication_session_changed));
    // The same user may have been made a reader during the drawing, so the role is tested again
    // and not only the id.
    refuse_reader(user, publication_session_changed);
    sqlite::Connection& db = store.connection;
    projects::active_project(db, data.project_id, store.clock().unix_seconds());
    sqlite::Transaction transaction(db);
    // Read inside the transaction that inserts, so that the revision checked is the one the new
    // row is recorded against.
    if (db.query_int("SELECT revision FROM ite_sheets WHERE id=?1 AND deleted_at IS NULL", sheet_id) != revision)
      throw domain::AppError::validation("La fiche a changé pendant la génération. Réessayez.");
    // Sheet, source revision and template version together identify a publication. Publishing
    // revision 4 twice answers the first document, while a new template version gives revision 4 a
    // second row.
    sqlite::Statement existing = db.prepare("SELECT " + std::string(artifact_columns) +
                                            " FROM document_artifacts WHERE sheet_id=?1 AND source_revision=?2 AND "
                                            "template_version=?3");
    existing.bind(1, sheet_id).bind(2, revision).bind(3, template_version);
    // The PDF, hash and id made for this call are dropped; the reply describes the stored row.
    if (existing.step()) return artifact(existing);  // the stored document; the transaction is abandoned

    const std::string hash = template_hash();
    const std::string text = json(data);
    sqlite::Statement insert = db.prepare(
        "INSERT INTO document_artifacts(id,sheet_id,project_id,source_revision,revision,document_number,template_id,"
        "template_version,template_hash,locale,data_json,author_id,validator_id,created_at,sha256,pdf) "
        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)");
    // Parameter 4 is the sheet's revision and 5 the document's own: a first document made from
    // sheet revision 7 binds 7 and 1.
    insert.bind(1, id).bind(2, sheet_id).bind(3, data.project_id).bind(4, revision).bind(5, data.revision);
    insert.bind(6, data.document_number).bind(7, template_id).bind(8, template_version).bind(9, hash);
    insert.bind(10, data.locale).bind(11, text).bind(12, data.author_id).bind(13, user.id).bind(14, data.created_at);
    // The span only views the string's bytes. That string lives outside the lambda, so the view
    // stays valid until the insert has run.
    insert.bind(15, sha256).bind(16, std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
    insert.run();
    // The usages, the audit event and the row share the transaction: if either call throws, the
    // commit is not reached and no document is published without them.
    references::catalog::freeze_usages(db, sheet_id, id);
    database::audit(db, user.id, "ite_document_published", "document", id);
    transaction.commit();
    return Artifact{id, data.revision, revision, data.document_number, std::string(template_version), sha256,
                    data.created_at};
  });
}

// Checks neither access nor state itself; the caller must have done so.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM document_artifacts WHERE project_id=?1", project_id);
}

}  // namespace documents
