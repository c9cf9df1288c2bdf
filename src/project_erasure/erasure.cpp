// The project deletion across the areas: its tombstone, then each area's
// erasure of the project's rows in an order the foreign keys and the
// retained history's triggers accept.
#include "project_erasure/erasure.hpp"

#include "cahier_vt/cahier_vt.hpp"
#include "collection/reading/page_cache.hpp"
#include "decharges_batterie/decharges_batterie.hpp"
#include "documents/published.hpp"
#include "doors/project_access.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "fiches_travail/fiches_travail.hpp"
#include "fiches_vie_cables/fiches_vie_cables.hpp"
#include "geo/sources.hpp"
#include "ite/sheets.hpp"
#include "journal/erase.hpp"
#include "knowledge_service/project_index.hpp"
#include "management/documents.hpp"
#include "maps/project_map.hpp"
#include "missions/missions.hpp"
#include "ns1/change.hpp"
#include "planning/planning.hpp"
#include "procedure_sessions/sessions.hpp"
#include "project_models/models.hpp"
#include "project_sources/records.hpp"
#include "projects/deletion.hpp"
#include "references/usage_rules.hpp"
#include "safety_documents/safety_documents.hpp"

namespace project_erasure {

void purge(sqlite::Connection& db, std::string_view project_id) {
  // The tombstone first lets the retained history go: the journal's
  // operations, the published documents, the ITE versions and their usages.
  projects::tombstone(db, project_id);
  journal::erase_project(db, project_id);
  knowledge_service::project::erase_project(db, project_id);
  project_sources::records::erase_project(db, project_id);
  project_models::erase_project(db, project_id);
  // The usages select through the documents and ITE versions they cite, and
  // the indexes above reference those: references, then documents, then ite.
  references::catalog::erase_project(db, project_id);
  documents::erase_project(db, project_id);
  ite::sheets::erase_project(db, project_id);
  ns1::erase_project(db, project_id);
  geo::erase_project(db, project_id);
  project_access::erase_project(db, project_id);
  procedure_sessions::erase_project(db, project_id);
  cahier_vt::erase_project(db, project_id);
  collection::erase_project(db, project_id);
  management::erase_project(db, project_id);
  fiches_anomalie::erase_project(db, project_id);
  planning::erase_project(db, project_id);
  fiches_vie_cables::erase_project(db, project_id);
  fiches_maintenance::erase_project(db, project_id);
  safety_documents::erase_project(db, project_id);
  decharges_batterie::erase_project(db, project_id);
  fiches_travail::erase_project(db, project_id);
  missions::erase_project(db, project_id);
  maps::erase_project(db, project_id);
  // Last: the sites and records the ITE sheets cited, and the project every
  // area's rows referenced.
  projects::erase_project(db, project_id);
}

void erase(sqlite::Connection& db, std::string_view project_id, const std::function<void()>& also) {
  sqlite::Transaction transaction(db);
  purge(db, project_id);
  also();
  transaction.commit();
}

}  // namespace project_erasure
