// The rows of the command table and the small type vocabulary they use.
// Adding a command means adding its row here; serving it means registering
// a function for it in its area's file under src/commands/.
#include "shell/command_table.hpp"

#include <cassert>
#include <unordered_map>

namespace shell {
namespace {

constexpr Input app_state = Input::AppState;
constexpr Input updates = Input::Updates;
constexpr Input app = Input::App;
constexpr Input window = Input::Window;

// The rows, grouped by the area that serves them. Arguments are listed in
// decoding order; every row's inputs come before its arguments.
std::vector<CommandRow> build_rows() {
  const Type null{TypeKind::Null};
  const Type text{TypeKind::Text};
  const Type i64{TypeKind::Integer};
  const Type u32{TypeKind::Unsigned32};
  const Type u64{TypeKind::Unsigned64};
  const Type f64{TypeKind::Number};
  const Type boolean{TypeKind::Boolean};
  const Type bytes{TypeKind::ByteArray};
  const Type raw_bytes{TypeKind::BinaryBody};
  const Type text_map{TypeKind::TextMap};
  const Type json{TypeKind::Json};
  const auto list = [](const Type& element) { return Type::list(element); };
  const auto optional = [](const Type& inner) { return Type::optional(inner); };
  const auto record = [](std::string_view name) { return Type::record(name); };
  // A zone of the ITE form: far more room than its fields and readings take
  // (the calculation's own bounds refuse in French what passes these).
  const Type ite_map = text_map.at_most(256, 1 << 20);
  constexpr std::size_t ite_releves = 32;
  constexpr bool carries_password = true;

  // clang-format off
  return {
      // Encrypted local storage
      {"storage_clean", 192, Kind::Task, {app}, {}, json},
      {"storage_usage", 193, Kind::Task, {app}, {}, json},

      // Application shell and command registry
      {"audit_history", 11, Kind::Sync, {app_state}, {}, list(record("AuditEvent"))},
      {"lock_session", 12, Kind::Sync, {app_state}, {}, null},
      {"current_user", 13, Kind::Sync, {app_state}, {}, record("User")},
      {"change_password", 14, Kind::Task, {app_state}, {{"currentPassword", text}, {"newPassword", text}}, null,
       carries_password},
      {"login", 15, Kind::Task, {app_state}, {{"username", text}, {"password", text}}, record("User"),
       carries_password},
      {"create_user", 16, Kind::Task, {app_state}, {{"input", record("NewUser")}}, null, carries_password},
      {"list_users", 17, Kind::Sync, {app_state}, {}, list(record("Account"))},
      {"create_admin", 18, Kind::Task, {app_state}, {{"input", record("Registration")}}, record("User"),
       carries_password},
      {"cloud_cancel", 120, Kind::Sync, {}, {}, null},
      {"bootstrap", 246, Kind::Sync, {app_state}, {}, record("commands::Bootstrap")},

      // Central account, sign-in and project access
      {"cloud_select_organization", 114, Kind::Task, {app}, {{"organization", text}}, json},
      {"cloud_sessions", 115, Kind::Task, {app}, {{"revoke", optional(text)}}, json},
      {"cloud_save_photo", 116, Kind::Task, {app}, {{"accountId", text}, {"photo", text}}, null},
      {"cloud_check", 117, Kind::Task, {app}, {}, json},
      {"cloud_device_unlock", 118, Kind::Task, {app}, {}, boolean},
      {"cloud_restore", 119, Kind::Task, {app}, {}, json},
      {"cloud_known_account", 218, Kind::Sync, {app}, {}, json},
      {"cloud_password_settings", 219, Kind::Task, {app}, {}, null},
      {"cloud_login_resume", 220, Kind::Inline, {app}, {}, null},
      {"cloud_login", 221, Kind::Task, {app}, {}, json},

      // Projects, companies and sites
      {"save_project_record", 35, Kind::Sync, {app_state}, {{"input", record("projects::Record")}}, text},
      {"list_project_records", 36, Kind::Task, {app_state},
       {{"projectId", text}},
       list(record("projects::Record"))},
      {"project_delete_summary", 37, Kind::Sync, {app_state}, {{"id", text}}, json},
      {"delete_project", 41, Kind::Task, {app}, {{"id", text}, {"revision", i64}, {"confirmation", text}}, null},
      {"save_project", 42, Kind::Sync, {app_state}, {{"input", record("projects::ProjectInput")}}, text},
      {"list_projects", 43, Kind::Task, {app_state}, {}, list(record("Project"))},
      {"company_logo", 44, Kind::Sync, {app, app_state}, {{"hash", text}}, text},
      {"import_company_logo", 45, Kind::Sync, {app, app_state}, {{"path", text}}, text},
      {"delete_company", 46, Kind::Sync, {app_state}, {{"id", text}, {"revision", i64}}, null},
      {"save_company", 47, Kind::Sync, {app, app_state},
       {{"id", optional(text)}, {"revision", optional(i64)}, {"name", text}, {"logoHash", optional(text)}},
       record("projects::Company")},
      {"list_companies", 48, Kind::Sync, {app_state}, {}, list(record("projects::Company"))},

      // VT notebook commands
      {"cahier_vt_purge_summary", 38, Kind::Sync, {app_state}, {{"id", text}}, json},
      {"cahier_vt_ocr", 86, Kind::Task, {app},
       {{"projectId", text}, {"kind", text}, {"image", record("OcrImage")}},
       json},
      {"cahier_vt_photo", 87, Kind::Sync, {app_state}, {{"id", text}}, optional(text)},
      {"cahier_vt_photo_add", 88, Kind::Sync, {app_state},
       {{"cahierId", text}, {"reserveId", text}, {"name", text}, {"mime", text}, {"bytes", bytes}},
       json},
      {"cahier_vt_save_excel", 89, Kind::Task, {app},
       {{"cahierId", text}, {"bytes", bytes}, {"fileName", text}},
       optional(text)},
      {"cahier_vt_save_pdf", 90, Kind::Task, {app},
       {{"cahierId", text}, {"bytes", bytes}, {"fileName", text}},
       optional(text)},
      {"cahier_vt_history", 91, Kind::Sync, {app_state}, {{"id", text}}, json},
      {"cahier_vt_new_edition", 92, Kind::Sync, {app_state}, {{"id", text}},
       record("cahier_vt::NotebookAnswer")},
      {"cahier_vt_restore", 93, Kind::Sync, {app_state}, {{"id", text}, {"expectedRevision", i64}},
       record("cahier_vt::NotebookAnswer")},
      {"cahier_vt_trash", 94, Kind::Sync, {app_state},
       {{"id", text}, {"expectedRevision", i64}, {"confirmation", text}},
       record("cahier_vt::NotebookAnswer")},
      {"cahier_vt_save", 95, Kind::Sync, {app_state},
       {{"id", text}, {"expectedRevision", i64}, {"cahier", record("CahierVt")}, {"seenActs", optional(list(text))}},
       record("cahier_vt::NotebookAnswer")},
      {"cahier_vt_create", 96, Kind::Sync, {app_state}, {{"projectId", text}, {"cahier", record("CahierVt")}},
       record("cahier_vt::NotebookAnswer")},
      {"cahier_vt_list", 97, Kind::Task, {app_state}, {{"projectId", text}}, record("cahier_vt::Listing")},

      // VT notebook collaboration
      {"cahier_vt_act", 98, Kind::Sync, {app_state}, {{"id", text}, {"action", record("Action")}}, json},
      {"cahier_vt_collaboration", 99, Kind::Sync, {app_state}, {{"id", text}}, json},
      {"cahier_vt_presence", 100, Kind::Task, {app},
       {{"id", text}, {"target", optional(record("Target"))}, {"reserve", boolean}},
       json},

      // Anomaly sheets
      {"fa_export_excel", 185, Kind::Task, {app},
       {{"projectId", text}, {"register", optional(text)}},
       optional(text)},
      {"fa_import_excel", 186, Kind::Sync, {app_state}, {{"projectId", text}, {"path", text}}, json},
      {"fa_save_pdf", 187, Kind::Task, {app}, {{"id", text}, {"pdf", bytes}, {"fileName", text}}, optional(text)},
      {"fa_mail_batch", 188, Kind::Sync, {app, app_state},
       {{"projectId", text}, {"files", list(record("MailFile"))}, {"subject", text}, {"body", text}},
       list(text)},
      {"fa_mail_draft", 189, Kind::Sync, {app, app_state},
       {{"id", text}, {"pdf", bytes}, {"fileName", text}, {"signer", optional(text)}},
       text},
      {"fa_settings_save", 190, Kind::Sync, {app_state},
       {{"projectId", text}, {"recipients", text}, {"orderNumber", text}},
       null},
      {"fa_save", 191, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"fa", record("FicheAnomalie")}},
       json},
      {"fa_list", 207, Kind::Task, {app_state}, {{"projectId", text}}, json},

      // Maintenance and cable life sheets
      {"maintenance_export_pdfs", 167, Kind::Task, {app},
       {{"projectId", text}, {"files", list(record("PdfFile"))}},
       optional(json)},
      {"maintenance_save_xlsx", 168, Kind::Task, {app},
       {{"projectId", text}, {"files", list(record("XlsxFile"))}},
       optional(text)},
      {"maintenance_save_pdf", 169, Kind::Task, {app},
       {{"projectId", text}, {"pdf", bytes}, {"fileName", text}},
       optional(text)},
      {"maintenance_settings_save", 170, Kind::Inline, {app_state}, {{"projectId", text}, {"settings", json}}, json},
      {"maintenance_history", 171, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}}, list(json)},
      {"maintenance_delete", 172, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedRevision", i64}},
       null},
      {"maintenance_save", 173, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"sheet", json}},
       json},
      {"maintenance_list", 174, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"cable_export_pdfs", 175, Kind::Task, {app},
       {{"projectId", text}, {"files", list(record("PdfFile"))}},
       optional(json)},
      {"cable_save_pdf", 176, Kind::Task, {app},
       {{"projectId", text}, {"pdf", bytes}, {"fileName", text}},
       optional(text)},
      {"cable_type_delete", 177, Kind::Sync, {app_state}, {{"id", text}}, list(record("CableType"))},
      {"cable_type_save", 178, Kind::Sync, {app_state},
       {{"cableType", record("CableType")}},
       list(record("CableType"))},
      {"cable_settings_save", 179, Kind::Sync, {app_state},
       {{"projectId", text}, {"settings", record("CableSettings")}},
       record("CableSettings")},
      {"cable_history", 180, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}}, list(json)},
      {"cable_delete", 181, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedRevision", i64}},
       null},
      {"cable_review", 182, Kind::Sync, {app_state}, {{"cable", record("FicheVieCable")}}, json},
      {"cable_save", 183, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"cable", record("FicheVieCable")}},
       json},
      {"cable_list", 184, Kind::Sync, {app_state}, {{"projectId", text}}, json},

      // Work sheets, safety documents, battery tests and the test bench
      {"battery_live_autosave", 142, Kind::Sync, {app}, {{"name", text}, {"content", text}}, text},
      {"battery_live_quit", 143, Kind::Sync, {app}, {}, null},
      {"battery_live_stop", 144, Kind::Sync, {app}, {}, optional(text)},
      {"battery_live_start", 145, Kind::Sync, {app}, {{"port", text}}, record("LiveStarted")},
      {"battery_ports", 146, Kind::Sync, {}, {}, list(record("PortInfo"))},
      {"work_sheet_scan_file", 147, Kind::Sync, {app_state}, {{"projectId", text}, {"sourceId", text}}, record("ScanFile")},
      {"work_sheet_scan_import", 148, Kind::Sync, {app_state},
       {{"projectId", text}, {"name", text}, {"bytes", bytes}},
       json},
      {"work_sheet_save_file", 149, Kind::Task, {app},
       {{"projectId", text}, {"bytes", bytes}, {"fileNameHint", text}},
       optional(text)},
      {"work_sheet_delete", 150, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedRevision", i64}},
       null},
      {"work_sheet_save", 151, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"doc", json}},
       json},
      {"work_sheet_list", 152, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"battery_test_save_file", 159, Kind::Task, {app},
       {{"projectId", text}, {"bytes", bytes}, {"fileNameHint", text}},
       optional(text)},
      {"battery_test_delete", 160, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedRevision", i64}},
       null},
      {"battery_test_save", 161, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"doc", json},
        {"localOnly", optional(boolean)}},
       json},
      {"battery_test_list", 162, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"safety_save_pdf", 163, Kind::Task, {app},
       {{"projectId", text}, {"pdf", bytes}, {"fileName", text}},
       optional(text)},
      {"safety_delete", 164, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedRevision", i64}},
       null},
      {"safety_save", 165, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"doc", json}},
       json},
      {"safety_list", 166, Kind::Sync, {app_state}, {{"projectId", text}}, json},

      // Missions and planning
      {"mission_discard", 153, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}}, null},
      {"mission_acknowledge", 154, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}}, null},
      {"mission_saisie_save", 155, Kind::Sync, {app_state},
       {{"projectId", text}, {"missionId", text}, {"cahierId", text}, {"installation", optional(text)},
        {"fiche", json}, {"options", record("SaisieOptions"), {{"reserves", json}, {"takeover", optional(boolean)}}}},
       json},
      {"mission_transmit", 156, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}, {"motif", text}},
       record("SavedMission")},
      {"mission_save", 157, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"mission", json}},
       record("SavedMission")},
      {"mission_list", 158, Kind::Sync, {app_state}, {{"projectId", text}}, record("MissionListing")},
      {"planning_save_file", 200, Kind::Task, {app},
       {{"projectId", text}, {"bytes", bytes}, {"fileName", text}},
       optional(text)},
      {"planning_seen", 201, Kind::Sync, {app_state}, {{"projectId", text}}, null},
      {"planning_save", 202, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"event", record("PlanningEvent")},
        {"missionId", optional(text)}},
       json},
      {"planning_list", 206, Kind::Task, {app_state}, {{"projectId", text}}, json},

      // Local reference library
      {"import_reference_catalog", 2, Kind::Task, {app}, {{"path", text}}, record("ImportReport")},
      {"get_reference", 3, Kind::Sync, {app_state},
       {{"id", text}, {"remote", optional(boolean)}},
       record("Reference")},
      {"open_document_review_admin", 4, Kind::Inline, {app}, {{"operationId", optional(text)}}, null},
      {"list_references", 5, Kind::Sync, {app_state}, {{"query", text}}, list(record("Reference"))},
      {"inspect_reference_pdf", 6, Kind::Task, {app}, {{"path", text}}, json},
      {"attach_reference_pdf", 7, Kind::Task, {app},
       {{"edition", text}, {"revision", i64}, {"path", text}, {"reuse", boolean}},
       json},
      {"change_reference", 8, Kind::Sync, {app, app_state},
       {{"change", record("catalog::Change").at_most(0, 1 << 20)}}, json},
      {"reference_library", 9, Kind::Sync, {app, app_state}, {}, json},
      {"backup_reference_library", 10, Kind::Task, {app}, {{"destination", text}}, text},

      // ITE sheets, versions and published documents
      {"ite_versions", 19, Kind::Sync, {app_state}, {{"id", text}}, list(record("commands::ite::Version"))},
      {"save_ite_sheet", 20, Kind::Sync, {app_state},
       {{"id", optional(text)}, {"revision", optional(i64)}, {"inputs", text_map}, {"snapshot", boolean}},
       record("commands::ite::Sheet")},
      {"get_ite_sheet", 21, Kind::Sync, {app_state}, {{"id", text}}, record("commands::ite::Sheet")},
      {"print_ite", 22, Kind::Sync, {window}, {{"bytes", bytes}}, null},
      {"delete_ite_version", 23, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"version", i64}},
       null},
      {"delete_ite_sheet", 24, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}, {"revision", i64}}, null},
      {"reset_ite_project", 25, Kind::Sync, {app_state}, {{"projectId", text}}, u64},
      {"list_ite_sheets", 26, Kind::Sync, {app_state},
       {{"projectId", optional(text)}},
       list(record("commands::ite::Summary"))},
      {"export_ite", 27, Kind::Task, {app},
       {{"projectId", text}, {"scope", record("ExportScope")}, {"format", record("ExportFormat")},
        {"inputs", text_map}, {"sheetId", optional(text)}, {"version", optional(i64)}},
       optional(record("Exported"))},
      {"open_ite_maintenance", 28, Kind::Task, {app},
       {{"inputs", text_map}, {"sheetId", optional(text)}, {"version", optional(i64)}},
       record("MaintenanceExport")},
      {"maintenance_merge_pdfs", 29, Kind::Task, {app}, {{"parts", list(bytes)}}, raw_bytes},
      {"maintenance_ite_focus", 30, Kind::Task, {app},
       {{"identification", ite_map}, {"releves", list(ite_map).at_most(ite_releves)}, {"focus", text}},
       list(list(f64))},
      {"maintenance_ite_render", 31, Kind::Task, {app},
       {{"identification", ite_map}, {"releves", list(ite_map).at_most(ite_releves)}, {"format", text},
        {"logo", optional(record("IteLogo"))}},
       raw_bytes},
      {"calculate_ite", 32, Kind::Sync, {app_state}, {{"inputs", text_map}}, record("ite::Calculation")},
      {"set_ite_completed", 33, Kind::Sync, {app_state},
       {{"id", text}, {"revision", i64}, {"completed", boolean}},
       record("commands::ite::Sheet")},
      {"attach_ite_sheet", 34, Kind::Sync, {app_state}, {{"id", text}, {"revision", i64}, {"projectId", text}}, null},
      {"export_ite_document", 49, Kind::Task, {app},
       {{"sheetId", optional(text)}, {"version", optional(i64)}, {"artifactId", optional(text)},
        {"openAfter", boolean}},
       optional(text)},
      {"read_ite_document", 50, Kind::Sync, {app_state}, {{"id", text}}, raw_bytes},
      {"list_ite_documents", 51, Kind::Sync, {app_state},
       {{"projectId", text}, {"sheetId", optional(text)}},
       list(record("documents::Artifact"))},
      {"publish_ite_document", 52, Kind::Task, {app},
       {{"sheetId", text}, {"revision", i64}},
       record("documents::Artifact")},
      {"preview_ite_document", 53, Kind::Task, {app},
       {{"sheetId", text}, {"version", optional(i64)}},
       record("Preview")},

      // Synchronisation run and central calls
      {"mission_purge", 39, Kind::Task, {app}, {{"id", text}}, null},
      {"cahier_vt_purge", 40, Kind::Task, {app}, {{"id", text}, {"confirmation", text}}, null},
      {"project_knowledge_remote", 70, Kind::Task, {app},
       {{"projectId", text}, {"action", text}, {"query", optional(text)}, {"versionId", optional(text)},
        {"planId", optional(text)}, {"expectedSha", optional(text)}},
       json},
      {"business_sync_reconcile", 128, Kind::Sync, {app_state}, {}, null},
      {"business_sync_resolve", 129, Kind::Sync, {app_state},
       {{"operationId", text}, {"choice", text}, {"remoteRevision", i64}},
       null},
      {"business_sync_status", 210, Kind::Task, {app}, {}, json},
      {"push_start", 211, Kind::Task, {app}, {}, null},
      {"push_register", 212, Kind::Task, {app}, {{"platform", text}, {"token", text}}, null},
      {"business_sync_run", 213, Kind::Task, {app}, {}, json},

      // Remote reference service
      {"reference_remote_submit", 57, Kind::Task, {app}, {{"operationId", text}}, null},
      {"reference_remote_publish", 58, Kind::Task, {app}, {{"operationId", text}}, null},
      {"reference_remote_cleanup", 59, Kind::Task, {app}, {}, u64},
      {"reference_remote_review", 60, Kind::Sync, {app}, {{"operationId", text}}, json},
      {"reference_remote_prepare", 61, Kind::Task, {app}, {{"documentIds", optional(list(text))}}, json},
      {"ns1_catalogue_sync", 81, Kind::Task, {app}, {}, json},
      {"ns1_remote_check", 82, Kind::Task, {app}, {}, json},
      {"reference_remote_sync", 83, Kind::Task, {app}, {}, json},
      {"reference_remote_cancel", 84, Kind::Sync, {app}, {}, null},
      {"reference_remote_credentials", 85, Kind::Task, {app}, {{"right", text}, {"value", optional(text)}}, null},
      {"reference_remote_status", 113, Kind::Sync, {app}, {}, json},

      // Remote reference installation, search and purge
      {"read_reference_pdf", 0, Kind::Task, {app}, {{"id", text}}, raw_bytes},
      {"open_reference", 1, Kind::Task, {app}, {{"id", text}}, null},
      {"reference_cache_pdf", 62, Kind::Task, {app}, {{"id", text}}, null},
      {"reference_search_text", 79, Kind::Sync, {app_state},
       {{"query", text}, {"discussion", optional(record("Discussion"))}},
       json},
      {"reference_search_blocks", 80, Kind::Sync, {app_state}, {{"fileId", text}}, json},

      // Procedures: cache, search and execution sessions
      {"procedure_session_export", 101, Kind::Task, {app}, {{"id", text}, {"expectedRevision", i64}}, optional(text)},
      {"procedure_session_save", 102, Kind::Sync, {app_state},
       {{"id", text}, {"expectedRevision", i64}, {"session", record("ProcedureSession")}},
       json},
      {"procedure_session_start", 103, Kind::Sync, {app_state},
       {{"projectId", text}, {"revisionId", text}, {"equipment", text}, {"location", text}},
       json},
      {"procedure_sessions", 104, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"procedure_remote_search", 105, Kind::Task, {app}, {{"query", text}}, json},
      {"procedure_search", 106, Kind::Sync, {app_state}, {{"query", text}}, json},
      {"procedure_source", 107, Kind::Task, {app}, {{"revisionId", text}}, raw_bytes},
      {"procedure_sync", 108, Kind::Task, {app}, {}, json},
      {"procedure_image", 109, Kind::Sync, {app_state}, {{"revisionId", text}, {"sha256", text}}, raw_bytes},
      {"procedure_pin", 110, Kind::Task, {app}, {{"revisionId", text}, {"pinned", boolean}}, json},
      {"procedure_open", 111, Kind::Task, {app}, {{"revisionId", text}}, json},
      {"procedure_catalog", 112, Kind::Sync, {app_state}, {}, json},

      // NS1 material catalogue and requests
      {"ns1_export", 54, Kind::Task, {app}, {{"id", text}, {"draft", boolean}, {"archive", optional(text)}}, json},
      {"ns1_change", 55, Kind::Sync, {app_state}, {{"action", text}, {"data", json}}, json},
      {"ns1_read", 56, Kind::Sync, {app_state}, {{"action", text}, {"data", json}}, json},
      {"ns1_symbols_request", 241, Kind::Task, {app},
       {{"change", optional(json)}, {"cached", optional(boolean)}},
       json},

      // Geo plans, maps and weather
      {"weather_forecast", 194, Kind::Task, {app}, {{"lat", f64}, {"lng", f64}}, json},
      {"maps_locate", 195, Kind::Task, {app}, {}, json},
      {"maps_open", 196, Kind::Sync, {app}, {{"url", text}}, null},
      {"maps_embed_key", 197, Kind::Task, {app}, {}, text},
      {"maps_place", 198, Kind::Task, {app}, {{"placeId", text}, {"sessionToken", text}}, json},
      {"maps_autocomplete", 199, Kind::Task, {app},
       {{"input", text}, {"sessionToken", text}, {"region", optional(text)}},
       json},
      {"map_kml_load", 203, Kind::Task, {}, {{"source", text}}, json},
      {"map_feature_save", 204, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", optional(text)}, {"expectedRevision", i64}, {"event", record("MapFeature")}},
       json},
      {"map_features_list", 205, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"geo_export", 229, Kind::Sync, {app_state}, {{"projectId", text}, {"path", text}, {"bytes", bytes}}, null},
      {"geo_index", 230, Kind::Sync, {app_state}, {{"projectId", text}, {"id", text}}, json},
      {"geo_cache", 231, Kind::Sync, {app_state},
       {{"projectId", text}, {"key", text}, {"value", optional(json)}},
       optional(json)},
      {"geo_xlsx", 232, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedSha", optional(text)}},
       text_map},
      {"geo_source", 233, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedSha", optional(text)}},
       raw_bytes},
      {"geo_reference", 234, Kind::Task, {app}, {{"projectId", text}, {"id", text}}, record("commands::geo::Source")},
      {"geo_local_ocr", 235, Kind::Task, {app},
       {{"projectId", text}, {"id", text}, {"expectedSha", text}, {"page", u32}},
       json},
      {"geo_document_ocr", 236, Kind::Sync, {app_state},
       {{"projectId", text}, {"documentId", text}, {"versionId", text}, {"pages", optional(list(u32))}},
       json},
      {"geo_import_document", 237, Kind::Sync, {app_state},
       {{"projectId", text}, {"documentId", text}, {"versionId", text}},
       record("commands::geo::Source")},
      {"geo_import", 238, Kind::Sync, {app_state},
       {{"projectId", text}, {"path", text}},
       record("commands::geo::Source")},
      {"geo_delete", 239, Kind::Sync, {app_state},
       {{"projectId", text}, {"id", text}, {"expectedRevision", i64}, {"expectedName", text}, {"operationId", text}},
       json},
      {"geo_save", 240, Kind::Task, {app_state}, {{"plan", json}, {"operationId", text}}, json},
      {"geo_list", 245, Kind::Task, {app_state}, {{"projectId", text}}, list(json)},

      // Project knowledge sources and impact models
      {"project_models_sync", 65, Kind::Task, {app}, {{"projectId", text}}, json},
      {"project_models", 66, Kind::Sync, {app_state},
       {{"projectId", text}, {"action", text}, {"bindingId", optional(text)},
        {"scenario", optional(record("Scenario"))}},
       json},
      {"project_knowledge_documents", 67, Kind::Sync, {app_state},
       {{"projectId", text}, {"action", text}, {"input", optional(json)}},
       json},
      {"project_knowledge_geo", 68, Kind::Sync, {app_state},
       {{"projectId", text}, {"action", text}, {"query", optional(text)}, {"planId", optional(text)},
        {"expectedSha", optional(text)}},
       json},
      {"project_knowledge_records", 69, Kind::Sync, {app_state},
       {{"projectId", text}, {"action", text}, {"query", optional(text)}, {"versionId", optional(text)}},
       json},

      // Knowledge commands and document assistant
      {"zorvin_report", 63, Kind::Task, {app},
       {{"operationId", text}, {"assertionId", text}, {"description", text}},
       null},
      {"zorvin_cancel", 64, Kind::Task, {app}, {{"requestId", text}}, null},
      {"project_knowledge_access", 71, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"project_knowledge_search", 72, Kind::Sync, {app_state}, {{"projectId", text}, {"query", text}}, json},
      {"project_knowledge_prepare", 73, Kind::Sync, {app_state}, {{"projectId", text}}, json},
      {"knowledge_graph", 74, Kind::Sync, {app_state}, {{"query", text}}, json},
      {"knowledge_impact", 75, Kind::Sync, {app_state}, {{"modelId", text}, {"scenario", record("Scenario")}}, json},
      {"knowledge_history", 76, Kind::Sync, {app_state}, {}, json},
      {"knowledge_status", 77, Kind::Sync, {app_state}, {}, json},
      {"knowledge_sync", 78, Kind::Task, {app}, {}, json},
      {"glossary_request", 242, Kind::Task, {app}, {{"change", optional(json)}}, json},
      {"zorvin_search", 243, Kind::Task, {app},
       {{"query", text}, {"discussion", optional(record("Discussion"))}},
       json},
      {"zorvin_explain", 244, Kind::Task, {app},
       {{"query", text}, {"requestId", optional(text)}, {"discussion", optional(record("Discussion"))},
        {"sourcesOnly", optional(boolean)}},
       json},

      // Management folder and on-device OCR
      {"management_ocr", 135, Kind::Task, {app}, {{"id", text}, {"versionId", text}}, json},
      {"management_file", 136, Kind::Sync, {app_state}, {{"projectId", text}, {"hash", text}}, json},
      {"management_download", 137, Kind::Task, {app},
       {{"projectId", text}, {"hash", text}, {"fileName", text}},
       optional(text)},
      {"management_delete", 138, Kind::Sync, {app_state}, {{"id", text}, {"expectedRevision", i64}}, null},
      {"management_save", 139, Kind::Sync, {app_state},
       {{"id", text}, {"expectedRevision", i64}, {"document", record("ProjectDocument")}},
       json},
      {"management_import", 140, Kind::Sync, {app_state},
       {{"projectId", text}, {"sectionCode", text}, {"documentId", optional(text)}, {"title", optional(text)},
        {"person", optional(record("Person"))}, {"group", optional(text)}, {"centre", optional(text)},
        {"indice", optional(text)}, {"date", optional(text)}, {"path", text}},
       json},
      {"management_search", 141, Kind::Sync, {app_state}, {{"projectId", text}, {"query", text}}, json},
      {"management_list", 208, Kind::Task, {app_state}, {{"projectId", text}}, json},

      // Collection reading
      {"management_collection_cancel", 133, Kind::Inline, {}, {{"id", text}}, null},
      {"management_collection", 134, Kind::Task, {app}, {{"id", text}, {"versionId", text}}, json},

      // Shared companies, project team and recovery
      {"cloud_recovery_delete", 121, Kind::Sync, {app},
       {{"projectId", text}, {"kind", text}, {"ids", list(text)}},
       null},
      {"cloud_recovery_list", 122, Kind::Sync, {app},
       {{"projectId", text}, {"kind", optional(text)}},
       list(record("Draft"))},
      {"cloud_recovery_write", 123, Kind::Sync, {},
       {{"ticket", text}, {"sequence", u64}, {"sheetId", optional(text)}, {"revision", optional(i64)},
        {"inputs", text_map}},
       null},
      {"cloud_recovery_begin", 124, Kind::Sync, {app}, {{"projectId", text}, {"kind", optional(text)}}, text},
      {"cloud_recovery_confirm_exit", 125, Kind::Inline, {app}, {}, null},
      {"cloud_key_restore", 126, Kind::Task, {app}, {{"phrase", text}}, boolean},
      {"cloud_key_export", 127, Kind::Task, {app}, {{"phrase", text}}, boolean},
      {"project_team_cancel", 130, Kind::Task, {app}, {{"projectId", text}, {"id", text}}, null},
      {"project_team_request", 131, Kind::Task, {app},
       {{"projectId", text}, {"accountId", optional(text)}, {"email", optional(text)},
        {"displayName", optional(text)}, {"note", optional(text)}},
       json},
      {"project_team_candidates", 132, Kind::Task, {app}, {{"projectId", text}, {"query", text}}, json},
      {"project_team", 209, Kind::Task, {app}, {{"projectId", text}}, json},
      {"cloud_company_resolve", 214, Kind::Task, {app}, {{"id", text}, {"keep", text}}, null},
      {"cloud_company_conflicts", 215, Kind::Sync, {}, {}, list(record("cloud::companies::Conflict"))},
      {"cloud_sync_companies", 216, Kind::Task, {app}, {}, u64},
      {"cloud_recover_companies", 217, Kind::Sync, {app}, {}, u64},

      // Updates and pre-update backups
      {"updates_profile_ready", 222, Kind::Sync, {app}, {{"seen", boolean}}, json},
      {"updates_defer", 223, Kind::Sync, {updates}, {}, record("updates::Journal")},
      {"updates_preferences", 224, Kind::Sync, {updates},
       {{"preferences", record("updates::Preferences")}},
       record("updates::Journal")},
      {"updates_install", 225, Kind::Task, {app}, {{"confirmed", boolean}}, null},
      {"updates_download", 226, Kind::Task, {app}, {}, record("updates::Journal")},
      {"updates_check", 227, Kind::Task, {app}, {}, record("updates::Journal")},
      {"updates_status", 228, Kind::Sync, {updates}, {}, record("updates::Journal")},
  };
  // clang-format on
}

}  // namespace

std::string_view input_key(Input input) {
  switch (input) {
    case Input::AppState:
    case Input::Updates: return "state";
    case Input::App: return "app";
    case Input::Window: return "window";
  }
  return "state";
}

Type Type::list(Type element) {
  Type type(TypeKind::List);
  type.element_ = std::make_shared<const Type>(std::move(element));
  return type;
}

Type Type::optional(Type inner) {
  assert(!inner.optional_);
  inner.optional_ = true;
  return inner;
}

Type Type::record(std::string_view name) {
  Type type(TypeKind::Record);
  type.record_ = name;
  return type;
}

Type Type::required() const {
  Type type = *this;
  type.optional_ = false;
  return type;
}

Type Type::at_most(std::size_t entries, std::size_t text_bytes) const {
  assert(kind_ == TypeKind::List || kind_ == TypeKind::TextMap);
  Type type = *this;
  type.max_entries_ = entries;
  type.max_text_bytes_ = text_bytes;
  return type;
}

bool Type::same_shape(const Type& other) const {
  if (kind_ != other.kind_ || optional_ != other.optional_) return false;
  return kind_ != TypeKind::List || element_->same_shape(*other.element_);
}

std::string Type::describe() const {
  std::string words = optional_ ? "optional " : "";
  switch (kind_) {
    case TypeKind::Null: return words + "null";
    case TypeKind::Text: return words + "text";
    case TypeKind::Integer: return words + "signed 64-bit integer";
    case TypeKind::Unsigned32: return words + "unsigned 32-bit integer";
    case TypeKind::Unsigned64: return words + "unsigned 64-bit integer";
    case TypeKind::Number: return words + "number";
    case TypeKind::Boolean: return words + "boolean";
    case TypeKind::ByteArray: return words + "bytes";
    case TypeKind::BinaryBody: return words + "raw bytes";
    case TypeKind::List: return words + "list of " + element_->describe();
    case TypeKind::TextMap: return words + "map of text to text";
    case TypeKind::Json: return words + "JSON value";
    case TypeKind::Record: return words + "record " + std::string(record_);
  }
  return words;
}

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> rows = build_rows();
  return rows;
}

const CommandRow* find_command(std::string_view name) {
  static const std::unordered_map<std::string_view, const CommandRow*> by_name = [] {
    std::unordered_map<std::string_view, const CommandRow*> map;
    for (const CommandRow& row : command_table()) map.emplace(row.name, &row);
    return map;
  }();
  const auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

}  // namespace shell
