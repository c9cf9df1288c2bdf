// A project, its company and its records as the synchronisation received
// them.
#include "projects/projects.hpp"

namespace projects {

// The company goes in before the project so that the row named by company_id is there when the
// project is written. A company already stored under this id keeps its own name and revision,
// since the clash on id does nothing. The name key is built from the id, so company "c1" gets
// "central:c1" whatever its name.
void materialize(sqlite::Connection& db, const sync_protocol::State& state, const sync_protocol::Project& project,
                 std::string_view details_json) {
  if (project.company)
    db.execute_cached(
        "INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) VALUES(?1,?2,'central:'||?1,1,?3,?3) "
        "ON CONFLICT(id) DO NOTHING",
        project.company->id.to_string(), project.company->name, state.accepted_at);
  const std::optional<std::string> company =
      project.company ? std::optional<std::string>(project.company->id.to_string()) : std::nullopt;
  // On a stored project the creator and creation time stay, being absent from the update;
  // author_id counts for a new row alone. A project at revision 4 moves to 5, so a local save
  // still holding 4 is refused by write_project.
  db.execute_cached(
      "INSERT INTO projects(id,name,number,company_id,status,details_json,revision,created_by,created_at,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,1,?7,?8,?8) ON CONFLICT(id) DO UPDATE SET name=excluded.name,number=excluded.number,"
      "company_id=excluded.company_id,status=excluded.status,details_json=excluded.details_json,"
      "revision=revision+1,updated_at=excluded.updated_at",
      state.entity_id.to_string(), project.name, project.number, company, project.status, details_json,
      state.author_id.to_string(), state.accepted_at);
}

void materialize_site(sqlite::Connection& db, const sync_protocol::State& state, std::string_view site_id,
                      std::string_view fields_json) {
  // The update leaves project_id as stored, so a site already known under another project is not
  // moved.
  db.execute_cached(
      "INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) VALUES(?1,?2,?3,?4,?4) "
      "ON CONFLICT(id) DO UPDATE SET fields_json=excluded.fields_json,updated_at=excluded.updated_at,"
      "revision=revision+1",
      site_id, state.entity_id.to_string(), fields_json, state.accepted_at);
}

void materialize_installation(sqlite::Connection& db, const sync_protocol::State& state,
                              std::string_view installation_id, const std::optional<std::string>& site_id,
                              std::string_view fields_json) {
  // Unlike project_id, site_id is replaced here: an installation can change site, or lose it when
  // none is given.
  db.execute_cached(
      "INSERT INTO installations(id,project_id,site_id,fields_json,created_at,updated_at) "
      "VALUES(?1,?2,?3,?4,?5,?5) ON CONFLICT(id) DO UPDATE SET site_id=excluded.site_id,"
      "fields_json=excluded.fields_json,updated_at=excluded.updated_at,revision=revision+1",
      installation_id, state.entity_id.to_string(), site_id, fields_json, state.accepted_at);
}

}  // namespace projects
