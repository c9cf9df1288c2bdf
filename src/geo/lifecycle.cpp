/*
 * Decides whether a plan may still be written, and turns a confirmed deletion into one more
 * revision of the same row. The guard needs two flags of the stored plan, so it takes them from
 * the text or from SQL without building the document. The deletion does read the document, stamps
 * it and stores it with its history in one transaction. Its checks run in a set order: replay,
 * name, already deleted, then revision, so that a repeated request gets an answer before the
 * conflict check can refuse it.
 */
#include "geo/lifecycle.hpp"

#include "database/stamps.hpp"
#include "geo/plans.hpp"
#include "projects/projects.hpp"

#include "common/text.hpp"

#include <limits>
#include <optional>

namespace geo {

using nlohmann::json;

namespace {

// Lengths are in bytes, not letters: in UTF-8 "é" takes two, so a name of 101 of them is past 200.
bool valid_request(const Deletion& request) {
  const auto between = [](const std::string& value, std::size_t low, std::size_t high) {
    return value.size() >= low && value.size() <= high;
  };
  return between(request.id, 1, 80) && between(request.project_id, 1, 80) && request.expected_revision >= 1 &&
         between(request.operation_id, 1, 100) && request.expected_name.size() <= 200 &&
         !common::is_blank(request.expected_name);
}

bool text_equals(const json& document, const char* name, std::string_view expected) {
  const std::string* value = geo::text_member(document, name);
  return value != nullptr && *value == expected;
}

// Whether a document stored by an earlier operation is this very deletion.
bool same_deletion(const json& earlier, const Deletion& request) {
  const std::optional<std::int64_t> revision = geo::stored_revision(earlier);
  // The stored document carries the revision the deletion wrote, one above the one the user saw: a
  // request expecting 4 matches an earlier document at 5. The revision is never negative here, so
  // the subtraction cannot overflow.
  return text_equals(earlier, "id", request.id) && text_equals(earlier, "projectId", request.project_id) &&
         geo::is_true(earlier, "deleted") && text_equals(earlier, "name", request.expected_name) && revision &&
         *revision - 1 == request.expected_revision;
}

// What the write guard reads of a stored plan, as the database's JSON
// functions read it: whether it is valid JSON, then whether its `deleted`
// and its `shared` are true.
struct StoredFlags {
  // While this is false the two flags are false as well and mean nothing, so it has to be tested
  // first.
  bool readable = false;
  bool deleted = false;
  bool shared = false;
};

// None without a stored row. A text in the written form is valid and names
// each member once, unescaped, so its flags are read from the text itself;
// any other goes to the JSON functions. Neither builds the stored document
// (up to 8,000,000 bytes).
std::optional<StoredFlags> stored_flags(const sqlite::Connection& db, const std::string& id,
                                        const std::string& project_id) {
  sqlite::Statement row =
      db.prepare("SELECT typeof(document_json)='text',document_json FROM geo_plans WHERE id=?1 AND project_id=?2");
  row.bind_all(id, project_id);
  if (!row.step()) return std::nullopt;
  if (row.column_int(0) == 1)
    if (const std::optional<geo::WrittenDocument> written = geo::WrittenDocument::of(row.column_unterminated(1)))
      return StoredFlags{.readable = true,
                         .deleted = written->member("deleted") == "true",
                         .shared = written->member("shared") == "true"};
  // The CASE keeps json_type away from malformed text, on which it would raise an error instead of
  // answering. It names the JSON type, so a member holding true answers 'true' while the number 1
  // answers 'integer' and does not count as set.
  sqlite::Statement read = db.prepare(
      "SELECT json_valid(document_json),"
      "CASE WHEN json_valid(document_json) THEN json_type(document_json,'$.deleted') END,"
      "CASE WHEN json_valid(document_json) THEN json_type(document_json,'$.shared') END "
      "FROM geo_plans WHERE id=?1 AND project_id=?2");
  read.bind_all(id, project_id);
  if (!read.step()) return std::nullopt;
  // A missing member, like an unreadable document, comes back as NULL and compares unequal to
  // "true".
  return StoredFlags{.readable = read.column_int(0) == 1,
                     .deleted = read.column_optional_text(1) == "true",
                     .shared = read.column_optional_text(2) == "true"};
}

}  // namespace

void ensure_writable(const sqlite::Connection& db, const json& plan) {
  if (geo::is_true(plan, "deleted")) throw geo::invalid("Utilisez l’action Supprimer pour retirer cette situation.");
  const std::string* id = geo::text_member(plan, "id");
  if (id == nullptr) throw geo::invalid("Identité du plan absente.");
  const std::string* project_id = geo::text_member(plan, "projectId");
  if (project_id == nullptr) throw geo::invalid("Chantier absent.");
  // A row with this id under another project counts as no stored row here.
  const std::optional<StoredFlags> stored = stored_flags(db, *id, *project_id);
  if (!stored) return;
  if (!stored->readable) throw geo::invalid("Plan enregistré illisible.");
  if (stored->deleted)
    throw geo::invalid("Cette situation a été supprimée. Rechargez la liste ; une ancienne copie ne peut pas la rétablir.");
  // Sharing goes one way: a private plan may become shared, but once it is, a save that leaves the
  // flag out is refused just like one that sends false.
  if (stored->shared && !geo::is_true(plan, "shared"))
    throw geo::invalid("Une situation déjà partagée ne peut pas être rendue privée par une sauvegarde locale.");
}

json delete_plan(sqlite::Connection& db, const domain::User& user, const Deletion& request, std::int64_t now) {
  projects::active_project(db, request.project_id, now);
  if (!valid_request(request)) throw geo::invalid("Demande de suppression invalide.");

  sqlite::Transaction transaction(db);
  // Looked up before the plan itself, so a retry gets the very document its operation stored, and
  // an id already spent on another request is refused whatever state the plan is in.
  if (std::optional<json> earlier = geo::operation_document(db, request.operation_id, "Historique illisible.")) {
    if (!same_deletion(*earlier, request))
      throw geo::invalid("Cet identifiant d’opération a déjà été utilisé pour une autre demande.");
    return std::move(*earlier);
  }
  sqlite::Statement row = db.prepare("SELECT document_json,revision FROM geo_plans WHERE id=?1 AND project_id=?2");
  row.bind_all(request.id, request.project_id);
  if (!row.step()) throw geo::invalid("Situation introuvable dans ce chantier.");
  json document = geo::read_document(row.column_text(0), "Situation illisible.");
  const std::int64_t stored_revision = row.column_int(1);
  if (!text_equals(document, "name", request.expected_name))
    throw geo::invalid("Le nom de la situation a changé. Rechargez-la et confirmez à nouveau.");
  // Another operation already deleted the plan. With the row deleted at 5, a request expecting 4
  // or 5 gets the stored document and leaves no history row; one expecting 6 falls through to the
  // conflict below.
  if (geo::is_true(document, "deleted") && request.expected_revision <= stored_revision) return document;
  // The revision is kept twice, in the column and in the document, and both have to agree before a
  // new one is derived from them.
  if (stored_revision != request.expected_revision || geo::stored_revision(document) != stored_revision)
    throw geo::invalid("La situation a changé depuis son ouverture. Rechargez-la avant de la supprimer.");
  if (stored_revision == std::numeric_limits<std::int64_t>::max()) throw geo::invalid("Révision hors limites.");
  const std::int64_t revision = stored_revision + 1;

  const std::string at = database::rfc3339_utc_now();
  // The id, project and name stay as they are, because same_deletion compares them when the
  // operation is replayed.
  document["archived"] = true;
  document["deleted"] = true;
  document["deletedAt"] = at;
  document["deletedBy"] = user.id;
  document["revision"] = revision;
  document["updatedAt"] = at;
  document["author"] = geo::author_of(user);
  // Serialized after the last stamp, so the row and the history hold the final text, and before
  // the first write, so a document over the limit changes nothing.
  const std::string text = geo::stored_text(document, "La situation dépasse la limite de taille.");
  db.execute("UPDATE geo_plans SET document_json=?1,revision=?2,updated_at=?3 WHERE id=?4 AND project_id=?5 AND "
             "revision=?6",
             text, revision, at, request.id, request.project_id, request.expected_revision);
  geo::record_operation(db, user, request.operation_id, request.id, document, revision, text, at,
                        "geo_plan_deleted");
  transaction.commit();
  return document;
}

}  // namespace geo
