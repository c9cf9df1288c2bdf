/*
 * Decides who may act on the catalogue and on requests, and resolves a request's lines to
 * published catalogue rows. The checks return nothing and refuse by throwing. snapshot validates
 * the request, reads the active version once, then builds one Snapshot per line, passing each
 * through check_orderable when strict. A single failing line throws, so no partial list is
 * returned.
 */
#include "ns1/access.hpp"

#include "account/rights.hpp"
#include "ns1/checks.hpp"

#include <algorithm>

namespace ns1 {
namespace {

constexpr std::string_view catalogue_moved = "Catalogue modifié : migration explicite de la demande requise";
constexpr std::string_view unfit_row = "Ligne non qualifiée, annulée, retirée ou nécessitant une clarification";
constexpr std::string_view outside_talv =
    "Matériel hors réseau TALV : précisez explicitement le contexte d’interconnexion KEMO/RER.";
constexpr std::string_view foreign_installation = "Installation étrangère au chantier de la demande";

bool holds(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The refusals of a final document, in their order.
void check_orderable(const Row& row, std::string_view version, const std::optional<std::string>& active,
                     const Request& request) {
  // With no active version every row is refused. This test comes first, so a withdrawn row of an
  // older version reports the moved catalogue, not its own state.
  if (!active || *active != version) throw invalid(catalogue_moved);
  const bool withdrawn = holds(row.marks, "npa") || holds(row.marks, "plus_utilise") || holds(row.marks, "annule");
  // One recorded anomaly is enough to refuse a row, even if it is qualified.
  if (!row.qualified || withdrawn || !row.anomalies.empty() || holds(row.states, "uncertain"))
    throw invalid(unfit_row);
  if (holds(row.marks, "hors_talv") && request.usage_context != "kemo_rer") throw invalid(outside_talv);
}

}  // namespace

void admin(domain::Role role) {
  account::require_editor_permission("references.edit");
  if (role != domain::Role::admin) throw domain::AppError::forbidden("Administration requise");
}

void validator(const sqlite::Connection& db, const domain::User& user) {
  account::require_editor_permission("references.edit");
  if (!account::can_validate(db, user))
    throw domain::AppError::forbidden(
        "Habilitation de qualification documentaire requise, distincte du rôle administrateur");
}

void access_request(const sqlite::Connection& db, const domain::User& user, std::string_view request_id) {
  // Comes before the empty id passes, so a reader cannot start a new request either.
  if (user.role == domain::Role::reader) throw domain::AppError::forbidden("Consultation seule");
  if (request_id.empty()) return;
  const std::optional<std::string> owner =
      db.query_optional_text_cached("SELECT owner FROM ns1_requests WHERE id=?1", request_id);
  // An unknown id leaves `owner` empty, which equals no user id, so only the admin role lets it
  // through.
  if (owner == user.id || user.role == domain::Role::admin) return;
  throw domain::AppError::forbidden("Demande d’un autre utilisateur");
}

std::vector<Snapshot> snapshot(const sqlite::Connection& db, const Request& request, bool strict) {
  validate_request(request);
  sqlite::Statement catalogue = db.prepare("SELECT active_version FROM ns1_catalogs WHERE id='ns1'");
  if (!catalogue.step()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 catalogue row");
  // A catalogue row with a null active version is accepted here; it is refused only by the strict
  // check of a line. A missing row is an error in both modes.
  const std::optional<std::string> active = catalogue.column_optional_text(0);

  std::vector<Snapshot> snapshots;
  snapshots.reserve(request.lines.size());
  for (const Line& line : request.lines) {
    // A line without an installation skips this check. One that names an installation must find it
    // under the request's own project.
    if (line.installation_id &&
        db.query_int_cached("SELECT EXISTS(SELECT 1 FROM installations WHERE id=?1 AND project_id=?2)",
                            *line.installation_id, request.project_id) == 0)
      throw invalid(foreign_installation);
    // Any published version will do here, not just the active one, so a non-strict call can still
    // resolve lines chosen from an earlier version.
    sqlite::CachedStatement found = db.cached(
        "SELECT r.payload,v.source_snapshot,v.id,v.source_sha,v.policy FROM ns1_rows r "
        "JOIN ns1_versions v ON v.id=r.version_id WHERE r.id=?1 AND v.status='published'");
    found->bind(1, line.row_id);
    if (!found->step()) throw sqlite::Error(sqlite::Error::no_row, "no published NS1 row for a request line");
    Snapshot frozen;
    frozen.row = decode<Row>(found->column_view(0));
    frozen.version = found->column_text(2);
    if (strict) check_orderable(frozen.row, frozen.version, active, request);
    frozen.source = decode(found->column_view(1));
    frozen.sha = found->column_text(3);
    frozen.policy = decode(found->column_view(4));
    // Pushed in line order, one per line even when two lines name the same row, so index i here
    // matches request.lines[i]; the archive relies on that pairing.
    snapshots.push_back(std::move(frozen));
  }
  return snapshots;
}

}  // namespace ns1
