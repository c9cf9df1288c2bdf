// The request actions of ns1_change: save_request, delete_request and
// delete_export, each inside the frame of ns1::change.
#include "ns1/access.hpp"
#include "ns1/change.hpp"
#include "ns1/checks.hpp"
#include "ns1/members.hpp"
#include "ns1/uid.hpp"

#include "projects/projects.hpp"

namespace ns1 {

// Inserts a request whose id is empty and updates one that has an id. All the checks come before
// the first write, so a refused request changes no row here.
Outcome save_request(sqlite::Connection& db, const domain::User& user, const Data& data,
                     std::int64_t unix_now) {
  Request request = data.whole<Request>("Demande invalide : quantités entières positives requises");
  access_request(db, user, request.id);
  // delete_request leaves the row in ns1_requests and only records the id, so without this test a
  // client still holding the request could go on updating it.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM ns1_deleted_requests WHERE request_id=?1)", request.id) != 0)
    throw invalid("Cette demande a été supprimée. Dupliquez-la pour créer une nouvelle demande.");
  if (request.project_id) projects::active_project(db, *request.project_id, unix_now);
  validate_request(request);
  // The result is not used: the call is made for what it may throw, so that such a request is
  // refused before it is stored.
  snapshot(db, request, false);
  if (!request.id.empty()) {
    // The update succeeds only if the stored revision is still the one the client sent. Sent 4, it
    // writes 5; if another save has already stored 5, no row matches and the conflict is reported.
    // An id with no row ends the same way.
    const std::int64_t sent = request.revision;
    // Raised before encode(request), so that the payload and the revision column agree.
    request.revision = sent + 1;
    if (db.execute("UPDATE ns1_requests SET project_id=?1,company_id=?2,revision=?3,payload=?4,updated_at=?5 "
                   "WHERE id=?6 AND revision=?7",
                   request.project_id, request.company_id, request.revision, encode(request), now(), request.id,
                   sent) != 1)
      throw invalid("Conflit de demande : données conservées, rechargez avant d’enregistrer");
  } else {
    // The id and revision are set before encoding because the payload carries both; whatever
    // revision the client sent is replaced by 1.
    request.id = uid();
    request.revision = 1;
    db.execute("INSERT INTO ns1_requests VALUES(?1,?2,?3,?4,1,?5,?6)", request.id, user.id, request.project_id,
               request.company_id, encode(request), now());
  }
  return {decode(encode(request))};
}

Outcome delete_request(sqlite::Connection& db, const domain::User& user, const Data& data) {
  const std::string id = data.text("id");
  const std::optional<std::string> payload = db.query_optional_text("SELECT payload FROM ns1_requests WHERE id=?1", id);
  if (!payload) throw sqlite::Error(sqlite::Error::no_row, "no NS1 request to delete");
  decode<Request>(*payload);  // an unreadable request is refused before anything
  access_request(db, user, id);
  // The request itself stays in ns1_requests. OR IGNORE skips a row that conflicts with one
  // already recorded instead of failing.
  db.execute("INSERT OR IGNORE INTO ns1_deleted_requests VALUES(?1,?2,?3)", id, user.id, now());
  return {nlohmann::json::object()};
}

Outcome delete_export(sqlite::Connection& db, const domain::User& user, const Data& data) {
  if (user.role == domain::Role::reader) throw domain::AppError::forbidden("Lecture seule");
  const std::string id = data.text("id");
  // The owner is known only through the export's revision and its request; if either link is
  // missing, the export counts as not found.
  const std::optional<std::string> owner = db.query_optional_text(
      "SELECT q.owner FROM ns1_exports e JOIN ns1_request_revisions r ON r.id=e.request_revision "
      "JOIN ns1_requests q ON q.id=r.request_id WHERE e.id=?1",
      id);
  if (!owner) throw sqlite::Error(sqlite::Error::no_row, "no NS1 export to delete");
  if (*owner != user.id && user.role != domain::Role::admin) throw domain::AppError::forbidden("Export privé");
  db.execute("DELETE FROM ns1_exports WHERE id=?1", id);
  return {nlohmann::json::object()};
}

// Deletes from the dependent rows up to the requests. The five statements open no transaction
// here, so doing all or nothing is up to the caller.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM ns1_exports WHERE "
             "request_revision IN(SELECT v.id FROM ns1_request_revisions v "
             "JOIN ns1_requests r ON r.id=v.request_id WHERE r.project_id=?1)",
             project_id);
  db.execute("DELETE FROM ns1_request_lines WHERE "
             "revision_id IN(SELECT v.id FROM ns1_request_revisions v "
             "JOIN ns1_requests r ON r.id=v.request_id WHERE r.project_id=?1)",
             project_id);
  db.execute("DELETE FROM ns1_request_revisions WHERE "
             "request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
             project_id);
  db.execute("DELETE FROM ns1_deleted_requests WHERE "
             "request_id IN(SELECT id FROM ns1_requests WHERE project_id=?1)",
             project_id);
  // Must come last: each statement above finds its rows through project_id in this table and would
  // match nothing once these rows are gone.
  db.execute("DELETE FROM ns1_requests WHERE project_id=?1", project_id);
}

}  // namespace ns1
