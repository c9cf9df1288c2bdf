#include "doors/project_access.hpp"

#include "account/rights.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace project_access {
namespace {

using domain::AppError;

constexpr std::int64_t issue_margin = 60;
constexpr std::int64_t longest_window = 2'592'000;

bool inside_window(std::int64_t issued_at, std::int64_t expires_at, std::int64_t now) {
  return issued_at <= now + issue_margin && expires_at >= now;
}

bool bound(const sqlite::Connection& db) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1)") != 0;
}

// The creation right (`?2` now) holds, the server has not acknowledged
// `?1`, and its creation waits in the outbox: the two single-row tests come
// first, so the outbox is searched (by its status index) only when they pass.
constexpr std::string_view pending_creation =
    "SELECT EXISTS(SELECT 1 FROM project_access_state WHERE id=1 AND can_create=1 AND issued_at<=?2+60 AND "
    "expires_at>=?2) "
    "AND NOT EXISTS(SELECT 1 FROM sync_bases WHERE kind='project' AND entity_id=?1) "
    "AND EXISTS(SELECT 1 FROM sync_outbox WHERE status IN('pending','blocked') AND project_id=?1 AND "
    "entity_id=?1 AND kind='project' AND json_extract(request_json,'$.baseRevision')=0)";

struct StoredState {
  std::int64_t authorization_revision;
  std::int64_t issued_at;
};

}  // namespace

std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

AppError denied() { return AppError::forbidden(std::string(refusal_message)); }

// Every command on a project asks it: its statements are cached.
bool allowed(const sqlite::Connection& db, std::string_view project, std::int64_t now) {
  if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project) != 0)
    return false;
  if (!bound(db)) return true;
  {
    const sqlite::CachedStatement grant =
        db.cached("SELECT allowed,issued_at,expires_at FROM project_access_grants WHERE project_id=?1");
    grant->bind(1, project);
    if (grant->step()) {
      if (grant->column_int(0) == 0) return false;
      return inside_window(grant->column_int(1), grant->column_int(2), now);
    }
  }
  return db.query_int_cached(pending_creation, project, now) != 0;
}

void require(const sqlite::Connection& db, std::string_view project, std::int64_t now) {
  if (!allowed(db, project, now)) throw denied();
}

void require_create(const sqlite::Connection& db, std::int64_t now) {
  if (!bound(db)) return;
  sqlite::Statement state =
      db.prepare("SELECT can_create,issued_at,expires_at FROM project_access_state WHERE id=1");
  if (!state.step()) throw AppError::forbidden(std::string(creation_sync_message));
  const bool inside = inside_window(state.column_int(1), state.column_int(2), now);
  if (state.column_int(0) == 1) {
    if (inside) return;
    throw AppError::forbidden(std::string(creation_sync_message));
  }
  throw AppError::forbidden(std::string(inside ? creation_refused_message : creation_sync_message));
}

std::optional<std::int64_t> expiry(const sqlite::Connection& db, std::string_view project, std::int64_t now) {
  require(db, project, now);
  const sqlite::CachedStatement expiry = db.cached(
      "SELECT CASE WHEN EXISTS(SELECT 1 FROM cloud_profile_binding WHERE id=1) THEN "
      "coalesce((SELECT expires_at FROM project_access_grants WHERE project_id=?1),"
      "(SELECT expires_at FROM project_access_state WHERE id=1)) ELSE NULL END");
  expiry->bind(1, project);
  expiry->step();
  if (expiry->is_null(0)) return std::nullopt;
  return expiry->column_int(0);
}

bool administrator(const domain::User& user) {
  if (user.role != domain::Role::admin) return false;
  try {
    account::require_editor_permission("organizations.manage");
    return true;
  } catch (...) {
    // Whatever the check refused with, the user is simply no administrator.
    return false;
  }
}

std::string_view role_word(Standing standing) {
  switch (standing) {
    case Standing::agent: return "agent";
    case Standing::manager: return "responsable";
    case Standing::admin: return "admin";
  }
  return "agent";
}

Standing authority(const sqlite::Connection& db, std::string_view project, bool administrator, std::int64_t now) {
  if (!allowed(db, project, now)) throw denied();
  if (administrator) return Standing::admin;
  const auto role =
      db.query_optional_text("SELECT role FROM project_access_grants WHERE project_id=?1 AND allowed=1", project);
  return role && *role == "agent" ? Standing::agent : Standing::manager;
}

Standing require_manager(const sqlite::Connection& db, std::string_view project, bool administrator,
                         std::int64_t now) {
  const Standing standing = authority(db, project, administrator, now);
  if (standing == Standing::agent) throw AppError::forbidden(std::string(manager_message));
  return standing;
}

void apply(sqlite::Connection& db, const sync_protocol::ProjectAccessPage& page,
           std::span<const common::Uuid> requested, std::int64_t now) {
  sqlite::Statement binding = db.prepare("SELECT account_id,organization_id FROM cloud_profile_binding WHERE id=1");
  if (!binding.step()) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
  const std::string account = binding.column_text(0);
  const std::string organization = binding.column_text(1);

  std::optional<StoredState> stored;
  sqlite::Statement state = db.prepare("SELECT authorization_revision,issued_at FROM project_access_state WHERE id=1");
  if (state.step()) stored = StoredState{state.column_int(0), state.column_int(1)};

  if (page.account_id.to_string() != account || page.organization_id.to_string() != organization) throw denied();
  if (page.issued_at > now + issue_margin || page.expires_at < now) throw denied();
  // Written as a subtraction that cannot overflow for any pair of 64-bit times.
  if (page.expires_at > page.issued_at && static_cast<std::uint64_t>(page.expires_at) -
                                                  static_cast<std::uint64_t>(page.issued_at) >
                                              static_cast<std::uint64_t>(longest_window))
    throw denied();
  if (stored &&
      (page.issued_at < stored->issued_at || page.authorization_revision < stored->authorization_revision))
    throw denied();
  if (page.decisions.size() != requested.size()) throw denied();
  const std::set<common::Uuid> asked(requested.begin(), requested.end());
  std::set<common::Uuid> decided;
  for (const auto& decision : page.decisions) {
    if (!asked.contains(decision.project_id) || !decided.insert(decision.project_id).second) throw denied();
  }

  sqlite::Savepoint savepoint(db, "project_access_page");
  db.execute(
      "INSERT INTO project_access_state(id,authorization_revision,issued_at,expires_at,can_create) "
      "VALUES(1,?1,?2,?3,?4) ON CONFLICT(id) DO UPDATE SET authorization_revision=excluded.authorization_revision,"
      "issued_at=excluded.issued_at,expires_at=excluded.expires_at,can_create=excluded.can_create",
      page.authorization_revision, page.issued_at, page.expires_at, page.can_create_projects ? 1 : 0);
  for (const auto& decision : page.decisions) {
    if (decision.role && *decision.role != "agent" && *decision.role != "responsable") throw denied();
    db.execute_cached(
        "INSERT OR REPLACE INTO project_access_grants(project_id,allowed,authorization_revision,issued_at,"
        "expires_at,role) VALUES(?1,?2,?3,?4,?5,?6)",
        decision.project_id.to_string(), decision.allowed ? 1 : 0, page.authorization_revision, page.issued_at,
        page.expires_at, decision.role);
  }
  savepoint.commit();
}

void suspend(sqlite::Connection& db) {
  db.execute_batch("UPDATE project_access_grants SET expires_at=0; UPDATE project_access_state SET expires_at=0;");
}

std::vector<sync_protocol::ProjectAccessRequest> requests(const sqlite::Connection& db) {
  const auto organization_text = db.query_optional_text("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
  if (!organization_text) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
  const auto organization = common::Uuid::parse(*organization_text);
  if (!organization) throw AppError::validation("Données de synchronisation invalides ; saisie conservée.");
  std::vector<common::Uuid> projects;
  sqlite::Statement known = db.prepare(
      "SELECT entity_id FROM sync_bases WHERE kind='project' UNION SELECT project_id FROM project_access_grants "
      "ORDER BY 1");
  std::set<common::Uuid> seen;
  while (known.step()) {
    const auto id = common::Uuid::parse(known.column_text(0));
    if (id && seen.insert(*id).second) projects.push_back(*id);
  }
  return sync_protocol::project_access_requests(*organization, projects);
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM project_access_grants WHERE project_id=?1", project_id);
}

}  // namespace project_access
