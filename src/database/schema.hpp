// The schema of corvantile.sqlite as an ordered list of versions. Each
// version is one SQL script run once, in order, inside the migration
// transaction of database::open, which records it in schema_migrations.
// A released script never changes: a schema change is a new version at the
// end. Rebuilds copy rows by position, so every script depends on the exact
// column order the earlier ones produced (creation order, then the columns
// later versions add, in version order).
//
// Which version brings which table (guards and other triggers with them):
//    1 users, audit_events, settings
//    2 reference_files
//    3 ite_sheets, ite_versions
//    4 companies, projects, sites, installations, equipment, interventions;
//      ite_sheets gains project_id, installation_id, intervention_id, completed_at
//    5 companies gains created_by, deleted_at
//    6 users gains email, phone
//    7 document_artifacts
//    8 reference_documents, reference_editions, reference_edition_files,
//      reference_categories, reference_classification, reference_relations,
//      reference_validation_permissions, reference_validations,
//      reference_history, reference_usages, reference_published_usages,
//      reference_version_usages, reference_rule_usages
//    9 ns1_catalogs, ns1_versions, ns1_import_tokens, ns1_materials, ns1_rows,
//      ns1_annotations, ns1_source_links, ns1_requests, ns1_request_revisions,
//      ns1_request_lines, ns1_exports
//   11 ns1_deleted_requests
//   13 reference_remote_entities, reference_remote_state,
//      reference_sync_journal (reference_sync_journal_packed from 53),
//      reference_object_pins, reference_remote_withdrawals,
//      reference_publication_drafts (submitted_at from 31)
//   14 cloud_profile_binding
//   15 sync_outbox, sync_bases, sync_cursor, sync_conflicts, sync_reconciliation
//   16 sync_receipt_history
//   19 geo_plans, geo_sources (rebuilt by 46), geo_analysis_cache,
//      geo_plan_history (geo_plan_history_packed from 53)
//   20 geo_source_chunks, reference_search_blobs, reference_search_active,
//      reference_search_fts
//   21 reference_search_generation
//   22 knowledge_release_state, knowledge_releases, knowledge_scenario_history
//      (bundle_version, model_fingerprint from 24)
//   23 project_access_state, project_access_grants (role from 37)
//   25 project_knowledge_sources, project_knowledge_passages, project_knowledge_fts
//   26 project_record_sources, project_record_passages, project_record_fts
//   27 project_model_state, project_model_releases, project_model_history
//   29 reference_remote_purges
//   30 project_tombstones
//   32 ite_sheets gains deleted_at
//   33 procedure_catalog_cache, procedure_source_cache
//   34 procedure_sessions, procedure_session_events
//   35 cahiers_vt, cahier_vt_events
//   36 cahier_vt_photos
//   38 project_documents
//   39 project_document_passages, project_document_fts
//   40 fiches_anomalie
//   41 planning_events, planning_seen
//   42 project_team_cache
//   43 map_features
//   44 cahier_vt_acts
//   47 cable_types (17 seed rows), cable_lives, cable_settings
//   48 cable_life_history
//   49 cahier_vt_photo_purges
//   50 maintenance_sheets, maintenance_sheet_history, maintenance_settings
//   51 maintenance_sheet_purges
//   52 document_ocr_pages
//   53 views geo_plan_history and reference_sync_journal over the packed tables
//   54 safety_documents
//   55 battery_tests
//   56 battery_test_purges
//   57 procedure_preferences, procedure_document_cache, procedure_image_cache,
//      procedure_image_refs
//   58 fiches_travail
//   59 cahier_vt_purges, fiche_anomalie_purges
//   60 missions, mission_saisies
// Versions without a table of their own (10, 12, 17, 18, 24, 28, 31, 37, 45,
// 46) change guards, rebuild tables or add columns; 21, 56, 58 and 60 also
// empty derived or cursor tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace database {

/// The program's schema version: the last entry of the list.
inline constexpr std::int64_t schema_version = 60;

struct SchemaVersion {
  std::uint64_t version;
  std::string_view script;
};

/// Versions 1 to schema_version, contiguous and ascending.
std::span<const SchemaVersion> schema_versions();

/// Indexes outside the versions, created at every opening if missing, in the
/// migration transaction after the scripts: the journal's look-ups of one
/// entity's operations of a kind, of one project's unsent operations of a
/// few kinds (the chains of notebook acts, plans and work sheets), newest
/// first, and of one project's operations of the kinds its lists show with
/// their status (planning events, map features, notebook acts), read from
/// the index alone. The second holds only unsent rows, so a settled history
/// is never read there; the third only those kinds, so that no other
/// operation pays for it.
inline constexpr std::string_view journal_lookup_indexes =
    "CREATE INDEX IF NOT EXISTS sync_outbox_entity ON sync_outbox(entity_id,kind,sequence);"
    "CREATE INDEX IF NOT EXISTS sync_outbox_project_unsent ON sync_outbox(project_id,kind,sequence) "
    "WHERE status IN('pending','blocked');"
    "CREATE INDEX IF NOT EXISTS sync_outbox_project_status ON sync_outbox(project_id,kind,entity_id,sequence,status) "
    "WHERE CASE kind WHEN 'cahier_vt_act' THEN 1 WHEN 'map_feature' THEN 1 WHEN 'planning_event' THEN 1 END;";

/// Indexes outside the versions, created at every opening if missing beside
/// the journal's: the project of the rows two lists read by project, the
/// agents' mission entries and the sites.
inline constexpr std::string_view list_lookup_indexes =
    "CREATE INDEX IF NOT EXISTS mission_saisies_project ON mission_saisies(project_id);"
    "CREATE INDEX IF NOT EXISTS sites_project ON sites(project_id);";

/// The condition of the index of the listed kinds, which a statement states
/// word for word beside its own kind for SQLite to read that index. It is a
/// CASE: written as equalities, it would make SQLite prepare again, at every
/// binding, each statement that binds a kind; as an IN list, it would build
/// a table of the kinds at every append.
inline constexpr std::string_view listed_journal_kinds =
    "CASE kind WHEN 'cahier_vt_act' THEN 1 WHEN 'map_feature' THEN 1 WHEN 'planning_event' THEN 1 END";
static_assert(journal_lookup_indexes.find(listed_journal_kinds) != std::string_view::npos);

}  // namespace database
