// src/projects/: projects with their records, companies, logos, management
// counts, listing and deletion; served by commands/projects.cpp,
// project_records.cpp, companies.cpp and project_delete.cpp, and asked by
// every other area.
//
// Projects, their sites and installations, and the project guard.
//
// The records the project commands exchange with the front end, the detail
// map rule shared by a project's details and a record's fields, and the
// guard that every writing command of a project calls under its held store:
//
//   projects::writer(user);                         // no reader
//   projects::active_project(db, project_id, now);  // allowed, exists, writable
//   projects::same_project(db, "site", site_id, project_id);
//
// The statuses: "preparation" and "active" are writable; "completed" and
// "archived" stay readable.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/project.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class AppState;
}

namespace projects {

using TextMap = std::map<std::string, std::string>;

inline constexpr std::string_view reader_message = "Le compte lecteur est en consultation seule.";

/// The argument of save_project; unknown members are ignored.
struct ProjectInput {
  std::optional<std::string> id;  // none: a creation
  std::optional<std::int64_t> revision;
  std::string name;
  std::string number;
  std::optional<std::string> company_id;
  std::string status;
  TextMap details;
  static const common::Record<ProjectInput>& record();
};

/// One project of list_projects, every member written.
struct Project {
  std::optional<std::string> created_by;
  std::string id;
  std::string name;
  std::string number;
  std::optional<std::string> company_id;
  std::string status;
  TextMap details;
  std::int64_t revision = 0;
  std::int64_t sheet_count = 0;
  std::int64_t completed_count = 0;
  std::int64_t cahier_count = 0;
  std::int64_t reserve_open = 0;
  std::int64_t reserve_lifted = 0;
  std::string role;  // "agent", "responsable" or "admin"
  std::int64_t alerts_expired = 0;
  std::int64_t alerts_soon = 0;
  std::int64_t fa_open = 0;
  std::int64_t fa_total = 0;
  static const common::Record<Project>& record();
  friend bool operator==(const Project& a, const Project& b) { return common::record_equal(a, b); }
};

/// A site or an installation: the argument of save_project_record (unknown
/// members ignored) and an element of list_project_records (every member
/// written, absent ones as null).
struct Record {
  std::optional<std::string> id;  // none: a creation
  std::string project_id;
  std::string kind;  // "site" or "installation"
  std::optional<std::string> parent_id;
  std::optional<std::string> equipment_id;  // never accepted, always null
  std::optional<std::int64_t> revision;
  TextMap fields;
  static const common::Record<Record>& record();
  friend bool operator==(const Record& a, const Record& b) { return common::record_equal(a, b); }
};

/// The detail map rule, first failure as Validation: at most 40 entries;
/// keys of at most 64 bytes and values of at most 4000; no empty key and no
/// NUL byte (refused with the synchronisation payload's own message, since
/// the payload could never be sent); the date keys empty or dates as the
/// payload reads them; a start date text not after the end date text.
void fields_valid(const TextMap& fields);
/// The compact JSON object of the map, keys in byte order.
std::string json(const TextMap& fields);
/// A stored map; Validation "Données illisibles." when it does not read.
TextMap decode(std::string_view stored);

/// The Validation error carrying `message`.
domain::AppError invalid(std::string_view message);
/// Forbidden for a reader.
void writer(const domain::User& user);

/// The table of a record kind and its parent column ("NULL" for a site).
struct Table {
  std::string_view name;
  std::string_view parent;
};
/// Validation "Type de donnée inconnu." for a kind other than site and installation.
Table table(std::string_view kind);

/// The access rules (Forbidden), then the row (Validation "Sélectionnez un
/// chantier existant."), then a writable status.
void active_project(const sqlite::Connection& db, std::string_view project_id, std::int64_t now);
/// Whether the record of `kind` belongs to the project; Validation otherwise.
void same_project(const sqlite::Connection& db, std::string_view kind, std::string_view record_id,
                  std::string_view project_id);

/// The organisation the workstation is bound to; none when it works alone.
std::optional<std::string> organization(const sqlite::Connection& db);

/// After the row change and the audit event, inside the same transaction:
/// journals the project when the workstation is bound; otherwise checks the
/// payload it would journal, so that nothing is saved that could never be
/// sent. Validation with the synchronisation message when refused.
void journal_project(sqlite::Connection& db, std::string_view project_id);

/// Whether the signed-in user is an administrator in the sense of the
/// standing (project_access::administrator), asked on its own hold of the
/// store so that the central permission check runs without it.
bool signed_in_administrator(shell::AppState& state);

/// What fills a listed project's anomaly sheet counters (fa_open, fa_total):
/// the anomaly sheets' area, above this one.
using SheetCounter = std::function<void(const sqlite::Connection& db, Project& project)>;

/// The command list_projects (also run by the listing benchmark): the
/// projects the signed-in account may use, each with its role, its counters
/// and its management alerts, its anomaly sheets counted by `count_sheets`.
std::vector<Project> list_projects(shell::AppState& state, const SheetCounter& count_sheets);

// ---- The store (src/projects/store.cpp), under the store the command holds
// after its guards

/// The projects of the listing that `allowed` accepts, most recently changed
/// first, with their own columns and counters; `complete` fills the rest of
/// each before its details are read.
std::vector<Project> listed_projects(const sqlite::Connection& db,
                                     const std::function<bool(std::string_view id)>& allowed,
                                     const std::function<void(Project&)>& complete);

/// Whether a project may name the company: a live one, or the one the
/// project already names.
bool company_usable(const sqlite::Connection& db, std::string_view company_id,
                    const std::optional<std::string>& project_id);

/// What save_project writes: the checked input with its trimmed name and
/// number, by whom, whether as an administrator, at `now` (Unix seconds).
struct ProjectWrite {
  const ProjectInput& input;
  std::string name;
  std::string number;
  std::string user_id;
  bool admin = false;
  std::int64_t now = 0;
};
/// save_project's write in one transaction: a new project (no id), or the
/// one at its revision for its manager (Validation when it changed); the
/// audit event "project_saved" and the project's journal. Answers its id.
std::string write_project(sqlite::Connection& db, const ProjectWrite& write);

/// What save_project_record writes: the checked record, its kind's table, by
/// whom.
struct RecordWrite {
  const Record& input;
  Table table;
  std::string user_id;
};
/// save_project_record's write in one transaction: a new site or
/// installation, or the one at its revision in the same project (Validation
/// otherwise); the audit event "business_record_saved" and the project's
/// journal. Answers its id.
std::string write_record(sqlite::Connection& db, const RecordWrite& write);

/// The project's details replaced by `details_json`, its revision grown by
/// one, stamped `updated_at`: for an area that keeps its settings there,
/// inside its transaction (which journals the project).
void put_details(sqlite::Connection& db, std::string_view project_id, std::string_view details_json,
                 std::string_view updated_at);

/// The project's sites, then its installations, each in creation order.
std::vector<Record> records(const sqlite::Connection& db, std::string_view project_id);

// ---- What the synchronisation writes (received.cpp), inside its transaction;
// `state` is the project's accepted state

/// The project over the stored one (its local revision grown by one),
/// `details_json` its details' text, and its company when none is stored.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::Project& project,
                 std::string_view details_json);
/// One site of the project, over the stored one.
void materialize_site(sqlite::Connection& db, const sync_protocol::State& state, std::string_view site_id,
                      std::string_view fields_json);
/// One installation of the project under `site_id`, over the stored one.
void materialize_installation(sqlite::Connection& db, const sync_protocol::State& state,
                              std::string_view installation_id, const std::optional<std::string>& site_id,
                              std::string_view fields_json);

}  // namespace projects
