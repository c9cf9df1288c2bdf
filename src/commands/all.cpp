// Every area's registration function (see the top of shell/registry.hpp) is
// declared here and called from register_all, one line each:
//
//   void register_anomaly_sheets(shell::Registry& registry);  // commands/anomaly_sheets.cpp
//   ...
//   register_anomaly_sheets(registry);
#include "commands/all.hpp"

#include "shell/registry.hpp"

namespace commands {

void register_accounts(shell::Registry& registry);  // commands/accounts.cpp
void register_battery_bench(shell::Registry& registry);  // commands/banc_serie.cpp
void register_battery_tests(shell::Registry& registry);  // commands/decharges_batterie.cpp
void register_business_sync(shell::Registry& registry);  // commands/business_sync_status.cpp
void register_business_sync_run(shell::Registry& registry);  // commands/business_sync_run.cpp
void register_cahier_vt(shell::Registry& registry);  // commands/cahier_vt.cpp
void register_cahier_collaboration(shell::Registry& registry);  // commands/cahier_collaboration.cpp
void register_cahier_vt_files(shell::Registry& registry);  // commands/cahier_vt_files.cpp
void register_cloud(shell::Registry& registry);     // commands/cloud.cpp
void register_central_purges(shell::Registry& registry);  // commands/central_purges.cpp
void register_central_requests(shell::Registry& registry);  // commands/central_requests.cpp
void register_companies(shell::Registry& registry);       // commands/companies.cpp
void register_company_sync(shell::Registry& registry);  // commands/company_sync.cpp
void register_fiches_anomalie(shell::Registry& registry);  // commands/fiches_anomalie.cpp
void register_fa_files(shell::Registry& registry);         // commands/fa_files.cpp
void register_sheet_exports(shell::Registry& registry);    // commands/sheet_exports.cpp
void register_fa_excel(shell::Registry& registry);         // commands/fa_excel_commands.cpp
void register_fiches_maintenance(shell::Registry& registry);  // commands/fiches_maintenance.cpp
void register_fiches_vie_cables(shell::Registry& registry);  // commands/fiches_vie_cables.cpp
void register_geo(shell::Registry& registry);             // commands/geo.cpp
void register_geo_lifecycle(shell::Registry& registry);   // commands/geo_lifecycle.cpp
void register_geo_sources(shell::Registry& registry);     // commands/geo_sources.cpp
void register_geo_analysis(shell::Registry& registry);    // commands/geo_analysis.cpp
void register_ite(shell::Registry& registry);             // commands/ite.cpp
void register_ite_documents(shell::Registry& registry);   // commands/ite_documents.cpp
void register_ite_export(shell::Registry& registry);      // commands/ite_export.cpp
void register_maps(shell::Registry& registry);            // commands/maps.cpp
void register_missions(shell::Registry& registry);        // commands/missions_commands.cpp
void register_mission_saisies(shell::Registry& registry);  // commands/missions_saisie.cpp
void register_ns1(shell::Registry& registry);           // commands/ns1.cpp
void register_page_ocr(shell::Registry& registry);         // commands/page_ocr.cpp
void register_management(shell::Registry& registry);       // commands/management.cpp
void register_management_ocr(shell::Registry& registry);   // commands/management_ocr.cpp
void register_collection(shell::Registry& registry);       // commands/collection.cpp
void register_notebook_presence(shell::Registry& registry);  // commands/notebook_presence.cpp
void register_planning(shell::Registry& registry);        // commands/planning.cpp
void register_project_delete(shell::Registry& registry);  // commands/project_delete.cpp
void register_project_records(shell::Registry& registry);  // commands/project_records.cpp
void register_procedures(shell::Registry& registry);       // commands/procedures.cpp
void register_procedure_sessions(shell::Registry& registry);  // commands/procedure_sessions.cpp
void register_projects(shell::Registry& registry);         // commands/projects.cpp
void register_project_knowledge(shell::Registry& registry);  // commands/project_knowledge.cpp
void register_project_models(shell::Registry& registry);  // commands/project_knowledge_models.cpp
void register_project_geo(shell::Registry& registry);  // commands/project_knowledge_geo.cpp
void register_project_knowledge_records(shell::Registry& registry);  // commands/project_knowledge_records.cpp
void register_project_knowledge_index(shell::Registry& registry);  // commands/project_knowledge_index.cpp
void register_project_documents(shell::Registry& registry);  // commands/project_knowledge_documents.cpp
void register_knowledge(shell::Registry& registry);  // commands/knowledge.cpp
void register_glossary(shell::Registry& registry);  // commands/glossary.cpp
void register_zorvin(shell::Registry& registry);  // commands/zorvin.cpp
void register_project_map(shell::Registry& registry);      // commands/project_map.cpp
void register_recovery(shell::Registry& registry);  // commands/recovery.cpp
void register_project_team(shell::Registry& registry);  // commands/project_team.cpp
void register_references(shell::Registry& registry);  // commands/references.cpp
void register_references_remote(shell::Registry& registry);  // commands/references_remote.cpp
void register_references_publication(shell::Registry& registry);  // commands/references_publication.cpp
void register_reference_search(shell::Registry& registry);  // commands/reference_search.cpp
void register_storage(shell::Registry& registry);   // commands/storage.cpp
void register_work_sheets(shell::Registry& registry);  // commands/fiches_travail.cpp
void register_work_sheet_scans(shell::Registry& registry);  // commands/fiches_travail.cpp
void register_safety_documents(shell::Registry& registry);  // commands/safety_documents.cpp
void register_updates(shell::Registry& registry);  // commands/updates.cpp

void register_all(shell::Registry& registry) {
  register_accounts(registry);
  register_battery_bench(registry);
  register_battery_tests(registry);
  register_business_sync(registry);
  register_business_sync_run(registry);
  register_cahier_vt(registry);
  register_cahier_collaboration(registry);
  register_cahier_vt_files(registry);
  register_cloud(registry);
  register_companies(registry);
  register_company_sync(registry);
  register_fiches_anomalie(registry);
  register_fa_files(registry);
  register_sheet_exports(registry);
  register_fa_excel(registry);
  register_fiches_maintenance(registry);
  register_fiches_vie_cables(registry);
  register_geo(registry);
  register_geo_lifecycle(registry);
  register_geo_sources(registry);
  register_geo_analysis(registry);
  register_ite(registry);
  register_ite_documents(registry);
  register_ite_export(registry);
  register_maps(registry);
  register_missions(registry);
  register_central_purges(registry);
  register_central_requests(registry);
  register_mission_saisies(registry);
  register_ns1(registry);
  register_page_ocr(registry);
  register_management(registry);
  register_management_ocr(registry);
  register_collection(registry);
  register_notebook_presence(registry);
  register_planning(registry);
  register_project_delete(registry);
  register_project_records(registry);
  register_procedures(registry);
  register_procedure_sessions(registry);
  register_projects(registry);
  register_project_knowledge(registry);
  register_project_models(registry);
  register_project_geo(registry);
  register_project_knowledge_records(registry);
  register_project_knowledge_index(registry);
  register_project_documents(registry);
  register_knowledge(registry);
  register_glossary(registry);
  register_zorvin(registry);
  register_project_map(registry);
  register_recovery(registry);
  register_project_team(registry);
  register_references(registry);
  register_references_remote(registry);
  register_references_publication(registry);
  register_reference_search(registry);
  register_storage(registry);
  register_work_sheets(registry);
  register_work_sheet_scans(registry);
  register_safety_documents(registry);
  register_updates(registry);
  // The registry's own: takes the application handle, releases it unused and
  // answers null.
  registry.serve("cloud_login_resume", [](shell::App&) {});
}

}  // namespace commands
