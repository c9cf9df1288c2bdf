#include "tests/database/fixture.hpp"

#include "database/schema.hpp"
#include "domain/log.hpp"
#include "tests/database/history_functions.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <mutex>
#include <array>
#include <random>
#include <stdexcept>
#include <string_view>

namespace database_testing {
namespace {

// Registered before any test opens a connection, once main runs: SQLite must
// not start before the storage layer has configured its allocator.
class HistoryFunctions : public ::testing::Environment {
 public:
  void SetUp() override { install_history_functions(); }
};
[[maybe_unused]] ::testing::Environment* const history_functions =
    ::testing::AddGlobalTestEnvironment(new HistoryFunctions);

struct Seed {
  std::uint64_t version;
  std::string_view sql;
};

// Rows written right after the script of their version, valid under every
// later version (foreign keys included) so that a migration must keep them.
constexpr std::array seeds{
    Seed{1, R"sql(
INSERT INTO users VALUES ('u-admin','Anne','Martin','amartin','$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA','admin',0,0,'2023-01-02T08:00:00+00:00',NULL);
INSERT INTO users VALUES ('u-tech','Théo','Durand','tdurand','cloud-login-disabled','technician',2,0,'2023-01-03T08:00:00.5+00:00',NULL);
INSERT INTO audit_events VALUES ('a-1','u-admin','company_saved','company','c-1',NULL,NULL,'2023-02-01T10:00:00+00:00');
INSERT INTO audit_events VALUES ('a-2','u-tech','company_saved','company','c-1',NULL,NULL,'2023-01-31T10:00:00+00:00');
INSERT INTO audit_events VALUES ('a-3',NULL,'login_failed','user','u-admin',NULL,NULL,'2023-01-31T09:00:00+00:00');
INSERT INTO settings VALUES ('ns1-symbols:u-admin','{"symbols":[]}'),('sync.cables.v1','1');
)sql"},
    Seed{2, R"sql(
INSERT INTO reference_files VALUES ('f-1','IN 1234','Signalisation lumineuse','A','2020-05-01','document','Signalisation',12,printf('%064d',1),'in1234-a.pdf','première','pending_review','u-admin','2023-03-01T08:00:00+00:00');
INSERT INTO reference_files VALUES ('f-2','IN 1234','Signalisation lumineuse (éd. B)','B','2021-06-01','document','',14,printf('%064d',2),'in1234-b.pdf','','pending_review','u-tech','2023-03-02T08:00:00+00:00');
INSERT INTO reference_files VALUES ('f-3','IN 1234','Rectificatif','A','2020-09-01','rectificatif','Signalisation',2,printf('%064d',3),'in1234-r.pdf','','pending_review','u-admin','2023-03-03T08:00:00+00:00');
INSERT INTO reference_files VALUES ('f-4','IG 77','Voie','3','','document','Voie',40,printf('%064d',4),'ig77.pdf','n','pending_review','u-admin','2023-03-04T08:00:00+00:00');
)sql"},
    Seed{3, R"sql(
INSERT INTO ite_sheets VALUES ('s-1','Z1 · L2','{"zone":"Z1","line":"L2"}','{"ok":true}',3,'u-tech','u-admin','2023-04-01T08:00:00+00:00','2023-04-02T08:00:00+00:00');
INSERT INTO ite_versions VALUES ('v-1','s-1',1,'{"zone":"Z1"}','{"ok":false}','u-tech','2023-04-01T09:00:00+00:00');
)sql"},
    Seed{4, R"sql(
INSERT INTO companies VALUES ('c-1','Voies & Signaux','voies & signaux',NULL,2,'2023-01-31T10:00:00+00:00','2023-02-01T10:00:00+00:00');
INSERT INTO projects VALUES ('p-1','Poste de Lyon','P-001','c-1','active','{"startDate":"2023-05-01"}',4,'u-admin','2023-05-01T08:00:00+00:00','2023-05-02T08:00:00+00:00');
INSERT INTO projects VALUES ('p-2','Ligne 4','P-002',NULL,'preparation','{}',1,'u-tech','2023-05-03T08:00:00+00:00','2023-05-03T08:00:00+00:00');
INSERT INTO sites VALUES ('si-1','p-1','{"name":"Nord"}',1,'2023-05-04T08:00:00+00:00','2023-05-04T08:00:00+00:00');
INSERT INTO installations VALUES ('in-1','p-1','si-1','{"name":"PRS"}',2,'2023-05-04T08:00:00+00:00','2023-05-05T08:00:00+00:00');
INSERT INTO installations VALUES ('in-2','p-2',NULL,'{"name":"PAI"}',1,'2023-05-04T08:00:00+00:00','2023-05-04T08:00:00+00:00');
INSERT INTO equipment VALUES ('eq-1','p-1','in-1','{}',1,'2023-05-04T08:00:00+00:00','2023-05-04T08:00:00+00:00');
INSERT INTO interventions VALUES ('iv-1','p-1','in-1','eq-1','{}',1,'2023-05-04T08:00:00+00:00','2023-05-04T08:00:00+00:00');
INSERT INTO ite_sheets VALUES ('s-2','Z2 · L2','{"zone":"Z2"}','{}',1,'u-admin','u-admin','2023-05-06T08:00:00+00:00','2023-05-06T08:00:00+00:00','p-1','in-1',NULL,'2023-05-07T08:00:00+00:00');
INSERT INTO ite_versions VALUES ('v-2','s-2',1,'{"zone":"Z2"}','{}','u-admin','2023-05-07T08:00:00+00:00');
)sql"},
    Seed{6, R"sql(
INSERT INTO users VALUES ('u-reader','Lou','Petit','lpetit','$argon2id$v=19$m=19456,t=2,p=1$c2Fs$aA','reader',0,0,'2023-06-01T08:00:00+00:00',NULL,'lou@example.org','+33 1 23 45 67 89');
)sql"},
    Seed{7, R"sql(
INSERT INTO document_artifacts VALUES ('da-1','s-2','p-1',1,1,'ITE-0001','ITE_MAINTENANCE','1.0.5','hash','fr-FR','{"a":1}','u-admin','u-admin','2023-06-02T08:00:00+00:00',printf('%064d',7),X'255044462d312e37');
)sql"},
    Seed{8, R"sql(
INSERT INTO reference_documents VALUES ('d-1','NT 9','Note technique','["NT9"]','idx',0,2,'u-admin','2023-06-03T08:00:00+00:00','u-tech','2023-06-04T08:00:00+00:00');
INSERT INTO reference_editions VALUES ('e-1','d-1','2022','{"coverVersion":"2022"}',1,'u-admin','2023-06-03T08:00:00+00:00','u-admin','2023-06-03T08:00:00+00:00');
INSERT INTO reference_edition_files VALUES ('e-1','f-4');
INSERT INTO reference_categories VALUES ('cat-d',NULL,'Domaine','domain',1),('cat-f','cat-d','Famille','family',3);
INSERT INTO reference_classification VALUES ('d-1','cat-f');
INSERT INTO reference_relations VALUES ('r-1','d-1','f-1','e-1',NULL,'completes','Import administrateur','À qualifier','§2','u-admin','2023-06-05T08:00:00+00:00');
INSERT INTO reference_validation_permissions VALUES ('u-tech','u-admin','2023-06-05T08:00:00+00:00');
INSERT INTO reference_validations VALUES ('rv-1','e-1',1,2,'approved','Import administrateur','u-tech','2023-06-06T08:00:00+00:00');
INSERT INTO reference_history VALUES ('h-1','d-1','u-admin','usage','{}','{"usage":1}','2023-06-06T08:00:00+00:00');
INSERT INTO reference_usages VALUES ('ru-1','e-1','s-2','§3','Calcul','{}','u-admin','2023-06-07T08:00:00+00:00');
INSERT INTO reference_published_usages VALUES ('da-1','ru-1','e-1','{}');
INSERT INTO reference_version_usages VALUES ('v-2','ru-1','e-1','{}');
INSERT INTO reference_rule_usages VALUES ('rr-1','e-1','shunt','1.2','§4','{}','u-admin','2023-06-07T08:00:00+00:00');
)sql"},
    Seed{9, R"sql(
INSERT INTO ns1_versions VALUES ('nv-1','ns1','e-1','f-4',printf('%064d',4),'{"number":"IG 77"}',1,'published',2,'{"rows":[]}','{}','u-admin','2023-07-01T08:00:00+00:00');
INSERT INTO ns1_versions VALUES ('nv-2','ns1','e-1','f-4',printf('%064d',4),'{"number":"IG 77"}',2,'draft',1,'{"rows":[]}','{}','u-tech','2023-07-02T08:00:00+00:00');
UPDATE ns1_catalogs SET active_version='nv-1' WHERE id='ns1';
INSERT INTO ns1_import_tokens VALUES ('tok-1','nv-2');
INSERT INTO ns1_materials VALUES ('m-1','ns1');
INSERT INTO ns1_rows VALUES ('nr-1','nv-1','m-1','k1','Câble','NS1-1','10','C1','cables','cable ns1','{"cells":[]}');
INSERT INTO ns1_annotations VALUES ('na-1','m-1','note','u-admin','2023-07-03T08:00:00+00:00');
INSERT INTO ns1_source_links VALUES ('nl-1','m-1','e-1','source','import',NULL);
INSERT INTO ns1_requests VALUES ('rq-1','u-tech','p-1','c-1',2,'{"lines":[]}','2023-07-04T08:00:00+00:00');
INSERT INTO ns1_request_revisions VALUES ('rqv-1','rq-1',1,'{"lines":[]}','u-tech','2023-07-04T08:00:00+00:00');
INSERT INTO ns1_request_lines VALUES ('rqv-1',0,'nr-1',3,'{}');
INSERT INTO ns1_exports VALUES ('x-1','rqv-1',X'25504446','abc','ns1-a4-6','2023-07-05T08:00:00+00:00','final');
)sql"},
    Seed{11, R"sql(
INSERT INTO ns1_requests VALUES ('rq-2','u-admin',NULL,NULL,1,'{}','2023-07-06T08:00:00+00:00');
INSERT INTO ns1_deleted_requests VALUES ('rq-2','u-admin','2023-07-07T08:00:00+00:00');
)sql"},
    Seed{13, R"sql(
INSERT INTO reference_files VALUES ('official-f-9','IN 9','Officiel','1','2022-01-01','document','',3,printf('%064d',9),'in9.pdf','','pending_review',NULL,'2023-08-01T08:00:00+00:00');
INSERT INTO reference_documents VALUES ('official-d-9','IN 9','Officiel','[]','',0,5,NULL,'2023-08-01T08:00:00+00:00',NULL,'2023-08-01T08:00:00+00:00');
INSERT INTO reference_editions VALUES ('official-e-9','official-d-9','1','{}',5,NULL,'2023-08-01T08:00:00+00:00',NULL,'2023-08-01T08:00:00+00:00');
INSERT INTO reference_edition_files VALUES ('official-e-9','official-f-9');
INSERT INTO reference_validations VALUES ('official-rv-9','official-e-9',5,5,'approved','officiel',NULL,'2023-08-01T08:00:00+00:00');
INSERT INTO reference_relations VALUES ('official-r-9','official-d-9','d-1',NULL,NULL,'associated','catalogue','Document associé','',NULL,'2023-08-01T08:00:00+00:00');
INSERT INTO reference_remote_entities VALUES ('document','d-9','official-d-9','{"id":"x","displayName":"Éditeur"}','official');
UPDATE reference_remote_state SET max_version=2, max_digest=printf('%064d',2), last_observed_at='2023-08-01T08:00:00+00:00' WHERE id=1;
INSERT INTO reference_sync_journal VALUES (1,printf('%064d',1),X'7b2276223a317d','installed','2023-08-01T08:00:00+00:00',NULL);
INSERT INTO reference_sync_journal VALUES (2,printf('%064d',2),X'7b2276223a327d','authenticated','2023-08-02T08:00:00+00:00',X'7b22656e76656c6f7065223a747275657d');
INSERT INTO reference_object_pins VALUES (printf('%064d',9),1024,3,'2023-08-01T08:00:00+00:00');
INSERT INTO reference_remote_withdrawals VALUES ('official-d-9','obsolète','2023-08-03',2);
INSERT INTO reference_publication_drafts VALUES ('pd-1','{"prepare":1}','2023-08-04T08:00:00+00:00',NULL);
)sql"},
    Seed{14, R"sql(
INSERT INTO cloud_profile_binding VALUES (1,'https://central.example','https://id.example','sub','acc','org','dev');
)sql"},
    Seed{15, R"sql(
INSERT INTO sync_outbox VALUES (NULL,'op-1','p-1','p-1','project','{"operationId":"op-1"}',NULL,'accepted','{"status":"accepted"}','2023-09-01T08:00:00+00:00');
INSERT INTO sync_outbox VALUES (NULL,'op-2','s-2','p-1','ite_sheet','{"operationId":"op-2"}','{"revision":1}','conflict','{"status":"conflict"}','2023-09-02T08:00:00+00:00');
INSERT INTO sync_outbox VALUES (NULL,'op-3','in-2','p-2','installation','{"operationId":"op-3"}',NULL,'pending',NULL,'2023-09-03T08:00:00+00:00');
INSERT INTO sync_bases VALUES ('project','p-1','{"revision":4}');
INSERT INTO sync_cursor VALUES (1,'{"page":3}');
INSERT INTO sync_conflicts VALUES ('op-2','s-2','{"revision":1}','{"operationId":"op-2"}',NULL,NULL,'revision_conflict');
INSERT INTO sync_reconciliation VALUES (NULL,'server_restored',NULL,'{"page":1}','2023-09-04T08:00:00+00:00',NULL);
)sql"},
    Seed{16, R"sql(
INSERT INTO sync_receipt_history VALUES (NULL,'op-2','{"status":"blocked"}','2023-09-02T07:00:00+00:00');
)sql"},
    Seed{18, R"sql(
INSERT INTO ns1_versions VALUES ('official-nv-1','ns1','official-e-9','official-f-9',printf('%064d',9),'{}',1,'published',1,'{}','{}',NULL,'2023-10-01T08:00:00+00:00');
)sql"},
    Seed{19, R"sql(
INSERT INTO geo_plans VALUES ('gp-1','p-1',2,'{"id":"gp-1","sources":["gs-1"]}','2023-10-02T08:00:00+00:00');
INSERT INTO geo_sources VALUES ('gs-1','p-1','plan.pdf',printf('%064d',11),'pdf',X'255044462d31');
INSERT INTO geo_sources VALUES ('gs-2','p-2','plan.png',printf('%064d',11),'png',X'89504e47');
INSERT INTO geo_analysis_cache VALUES ('p-1','["geo-5"]','{"tokens":[]}');
INSERT INTO geo_plan_history VALUES ('gop-1','gp-1',1,'u-tech','{"id":"gp-1","nom":"Plan été"}','2023-10-01T08:00:00+00:00');
INSERT INTO geo_plan_history VALUES ('gop-2','gp-1',2,'u-admin','{"id":"gp-1","sources":["gs-1"]}','2023-10-02T08:00:00+00:00');
)sql"},
    Seed{20, R"sql(
INSERT INTO geo_source_chunks VALUES ('p-1','gs-3',0,'{"index":0}');
INSERT INTO reference_search_blobs VALUES (printf('%064d',12),X'7b7d');
INSERT INTO reference_search_active VALUES ('official-f-9',printf('%064d',12),'{"fileId":"f-9"}');
INSERT INTO reference_search_fts VALUES ('official-f-9',1,0,'Signal à distance');
)sql"},
    Seed{21, R"sql(
INSERT INTO reference_search_generation VALUES (1,2);
)sql"},
    Seed{22, R"sql(
UPDATE knowledge_release_state SET max_version=3, max_digest=printf('%064d',3), installed_version=3, last_observed_at=1690000000 WHERE id=1;
INSERT INTO knowledge_releases VALUES (3,7,X'7b7d',X'7b2276223a337d',1690000000);
INSERT INTO knowledge_scenario_history VALUES ('ks-1','model-a',2,'{"h":[]}','{"o":1}',1690000001);
)sql"},
    Seed{23, R"sql(
INSERT INTO project_access_state VALUES (1,5,1690000000,1690086400,1);
INSERT INTO project_access_grants VALUES ('p-1',1,5,1690000000,1690086400);
)sql"},
    Seed{24, R"sql(
INSERT INTO knowledge_scenario_history VALUES ('ks-2','model-a',3,'{}','{}',1690000002,3,'fp');
)sql"},
    Seed{25, R"sql(
INSERT INTO project_knowledge_sources VALUES ('da-1','p-1',printf('%064d',7),printf('%064d',8),'ite-archive-fields-1',1690000003);
INSERT INTO project_knowledge_passages VALUES ('kp-1','da-1','p-1','$.zone','Zone Z2');
INSERT INTO project_knowledge_fts VALUES ('kp-1','p-1','Zone Z2 électrique');
)sql"},
    Seed{26, R"sql(
INSERT INTO project_record_sources VALUES ('v-2','p-1',printf('%064d',13),'ite-record-fields-1','{"title":"Version figée ITE"}');
INSERT INTO project_record_passages VALUES ('rp-1','v-2','p-1','$.zone','Z2','["z2"]');
INSERT INTO project_record_fts VALUES ('rp-1','p-1','Z2');
)sql"},
    Seed{27, R"sql(
INSERT INTO project_model_state VALUES ('org','p-1',2,printf('%064d',14),2,1690000004);
INSERT INTO project_model_releases VALUES ('org','p-1',2,X'7b7d',1690000004);
INSERT INTO project_model_history VALUES ('org','p-1','sc-1','b-1',2,5,'{}','{}',1690000005);
)sql"},
    Seed{29, R"sql(
INSERT INTO reference_remote_purges VALUES ('official-d-8',2,'{"documentId":"d-8","files":[],"deletedAt":"2023-08-05"}');
)sql"},
    Seed{30, R"sql(
INSERT INTO project_tombstones VALUES ('p-gone');
)sql"},
    Seed{31, R"sql(
INSERT INTO reference_publication_drafts VALUES ('pd-2','{"prepare":2}','2023-08-06T08:00:00+00:00',4,'2023-08-06T09:00:00+00:00');
)sql"},
    Seed{32, R"sql(
INSERT INTO ite_sheets VALUES ('s-3','Z3 · L1','{"zone":"Z3"}','{}',2,'u-tech','u-tech','2023-11-01T08:00:00+00:00','2023-11-02T08:00:00+00:00','p-2',NULL,NULL,NULL,'2023-11-02T08:00:00+00:00');
)sql"},
    Seed{33, R"sql(
-- Rows the opening's procedure cache upkeep keeps: a cache record, and a
-- source PDF that the execution session of version 34 names.
INSERT INTO procedure_catalog_cache VALUES (1,X'7b22636174616c6f67223a7b7d2c226b696e64223a22636f7276616e74696c652e70726f6365647572652d6d657461646174612d6361636865227d','2023-11-03T08:00:00Z');
INSERT INTO procedure_source_cache VALUES (printf('%064d',15),X'2550');
)sql"},
    Seed{34, R"sql(
INSERT INTO procedure_sessions VALUES ('ps-1','p-1',2,'{"document":{"source":{"sha256":"'||printf('%064d',15)||'"}},"r":2}','2023-11-04T08:00:00+00:00');
INSERT INTO procedure_session_events VALUES ('pe-1','ps-1',1,'{"r":1}','2023-11-04T07:00:00+00:00'),('pe-2','ps-1',2,'{"r":2}','2023-11-04T08:00:00+00:00');
)sql"},
    Seed{35, R"sql(
INSERT INTO cahiers_vt VALUES ('cv-1','p-1',2,'{"state":"open","reserves":[]}','2023-11-05T08:00:00+00:00');
INSERT INTO cahier_vt_events VALUES ('ce-1','cv-1',2,'{"state":"open"}','2023-11-05T08:00:00+00:00');
)sql"},
    Seed{36, R"sql(
INSERT INTO cahier_vt_photos VALUES ('ph-1','p-1','cv-1','res-1','photo.jpg','image/jpeg',printf('%064d',16),X'ffd8ffe0','2023-11-06T08:00:00+00:00');
)sql"},
    Seed{37, R"sql(
INSERT INTO project_access_grants VALUES ('p-2',1,6,1690000000,1690086400,'agent');
)sql"},
    Seed{38, R"sql(
INSERT INTO project_documents VALUES ('pdoc-1','p-1',1,'{"section":"101"}','2023-11-07T08:00:00+00:00');
)sql"},
    Seed{39, R"sql(
INSERT INTO project_document_passages VALUES ('pp-1','p-1','pdoc-1','ver-1',printf('%064d',17),1,'Réunion de chantier');
INSERT INTO project_document_fts VALUES ('pp-1','p-1','Réunion de chantier');
)sql"},
    Seed{40, R"sql(
INSERT INTO fiches_anomalie VALUES ('fa-1','p-1',1,1,'{"number":1,"origin":"VT"}','2023-11-08T08:00:00+00:00');
)sql"},
    Seed{41, R"sql(
INSERT INTO planning_events VALUES ('pl-1','p-1',1,'{"kind":"vt"}','2023-12-01T08:00:00+00:00');
INSERT INTO planning_seen VALUES ('u-tech','p-1','2023-12-01T09:00:00+00:00');
)sql"},
    Seed{42, R"sql(
INSERT INTO project_team_cache VALUES ('acc','org','p-1','{"members":[]}');
)sql"},
    Seed{43, R"sql(
INSERT INTO map_features VALUES ('mf-1','p-1',1,'{"kind":"zone"}','2023-12-02T08:00:00+00:00');
)sql"},
    Seed{44, R"sql(
INSERT INTO cahier_vt_acts VALUES ('act-1','p-1','cv-1','{"event":{"action":{"type":"note"}}}',1);
)sql"},
    Seed{46, R"sql(
INSERT INTO geo_sources VALUES ('gs-3','p-1','copie.pdf',printf('%064d',11),'pdf',X'255044462d31');
)sql"},
    Seed{47, R"sql(
INSERT INTO cable_types VALUES ('ct-1','Câble local','quarte',4,0.9,'','2023-12-03T08:00:00+00:00');
INSERT INTO cable_lives VALUES ('cl-1','p-1','Câble A',2,'{"name":"Câble A"}','2023-12-03T08:00:00+00:00');
INSERT INTO cable_settings VALUES ('p-1','{"x":1}','2023-12-03T08:00:00+00:00');
)sql"},
    Seed{48, R"sql(
INSERT INTO cable_life_history VALUES ('cl-1',1,'{}','u-tech','Théo Durand','2023-12-03T08:00:00+00:00');
)sql"},
    Seed{49, R"sql(
INSERT INTO cahier_vt_photo_purges VALUES ('ph-gone','2023-12-04T08:00:00+00:00');
)sql"},
    Seed{50, R"sql(
INSERT INTO maintenance_sheets VALUES ('ms-1','p-1','in-1','type-a','Repère 1',2,'{}','2023-12-05T08:00:00+00:00');
INSERT INTO maintenance_sheet_history VALUES ('ms-1',1,'{}','u-tech','Théo Durand','2023-12-05T07:00:00+00:00');
INSERT INTO maintenance_settings VALUES ('p-1','{"footer":"pied"}','2023-12-05T08:00:00+00:00');
)sql"},
    Seed{51, R"sql(
INSERT INTO maintenance_sheet_purges VALUES ('ms-gone','p-1','2023-12-06T08:00:00+00:00');
)sql"},
    Seed{52, R"sql(
INSERT INTO document_ocr_pages VALUES ('p-1','pdoc-1',printf('%064d',18),1,'page','vision','{"tiles":[]}','2023-12-07T08:00:00+00:00');
)sql"},
    Seed{53, R"sql(
INSERT INTO geo_plan_history VALUES ('gop-3','gp-1',3,'u-tech','{"id":"gp-1","rev":3}','2023-12-08T08:00:00+00:00');
INSERT INTO reference_sync_journal VALUES (3,printf('%064d',3),X'7b2276223a337d','authenticated','2023-12-08T08:00:00+00:00',NULL);
)sql"},
    Seed{54, R"sql(
INSERT INTO safety_documents VALUES ('sd-1','p-1','briefing','2023-12-09',1,'{}','2023-12-09T08:00:00+00:00');
)sql"},
    Seed{55, R"sql(
INSERT INTO battery_tests VALUES ('bt-1','p-1','2023-12-10',1,'{}','2023-12-10T08:00:00+00:00');
)sql"},
    Seed{56, R"sql(
INSERT INTO battery_test_purges VALUES ('bt-gone','p-1','2023-12-11T08:00:00+00:00');
INSERT INTO sync_cursor VALUES (1,'{"page":9}');
)sql"},
    Seed{57, R"sql(
INSERT INTO procedure_preferences VALUES ('proc-1',1,1702000000);
INSERT INTO procedure_document_cache VALUES ('rev-1','proc-1',X'7b7d','{"title":"Mode opératoire"}');
INSERT INTO procedure_image_cache VALUES (printf('%064d',19),X'89504e47');
INSERT INTO procedure_image_refs VALUES ('rev-1',printf('%064d',19));
)sql"},
    Seed{58, R"sql(
INSERT INTO fiches_travail VALUES ('ft-1','p-1','fiche','2023-12-12',1,'{}','2023-12-12T08:00:00+00:00');
INSERT INTO fiches_travail VALUES ('ft-2','p-1','consignes',NULL,1,'{}','2023-12-12T08:00:00+00:00');
)sql"},
    Seed{59, R"sql(
INSERT INTO cahier_vt_purges VALUES ('cv-gone','p-1','2023-12-13T08:00:00+00:00');
INSERT INTO fiche_anomalie_purges VALUES ('fa-gone','p-1','2023-12-13T08:00:00+00:00');
)sql"},
    Seed{60, R"sql(
INSERT INTO missions VALUES ('mi-1','p-1','{"number":1}',NULL,'2023-12-14T08:00:00+00:00');
INSERT INTO mission_saisies VALUES ('msa-1','p-1','mi-1','cv-1','{}',1,'revision_conflict','2023-12-14T08:00:00+00:00');
INSERT INTO sync_cursor VALUES (1,'{"page":10}');
)sql"},
};

void apply_seeds(sqlite::Connection& db, std::uint64_t version) {
  for (const Seed& seed : seeds)
    if (seed.version == version) db.execute_batch(seed.sql);
}

std::string quoted_identifier(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

void apply_versions(sqlite::Connection& db, std::uint64_t count, bool seeded) {
  db.execute_batch("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);");
  const auto current = static_cast<std::uint64_t>(db.query_int("SELECT COALESCE(MAX(version),0) FROM schema_migrations"));
  for (const database::SchemaVersion& entry : database::schema_versions()) {
    if (entry.version <= current) continue;
    if (entry.version > count) break;
    db.execute_batch(entry.script);
    db.execute("INSERT INTO schema_migrations VALUES (?1,?2)", static_cast<std::int64_t>(entry.version),
               "2023-01-01T00:00:00+00:00");
    if (seeded) apply_seeds(db, entry.version);
  }
}

std::string database_at(const std::filesystem::path& folder, std::uint64_t count, bool seeded) {
  const std::string path = (folder / "corvantile.sqlite").string();
  auto db = sqlite::Connection::open(path);
  db.execute_batch("BEGIN");
  apply_versions(db, count, seeded);
  db.execute_batch("COMMIT");
  return path;
}

bool emptied_by_scripts(const std::string& table, std::uint64_t from, std::uint64_t to) {
  auto crosses = [&](std::uint64_t version) { return from < version && version <= to; };
  if (table == "reference_search_fts" || table == "reference_search_active") return crosses(21);
  if (table == "sync_cursor") return crosses(56) || crosses(58) || crosses(60);
  return false;
}

std::vector<std::string> rows_of(const sqlite::Connection& db, const std::string& table,
                                 const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += "||'|'||";
    sql += "quote(" + quoted_identifier(columns[i]) + ")";
  }
  sql += " FROM " + quoted_identifier(table);
  std::vector<std::string> rows;
  auto statement = db.prepare(sql);
  while (statement.step()) rows.push_back(statement.column_text(0));
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::map<std::string, TableRows> snapshot(const sqlite::Connection& db) {
  std::vector<std::string> names;
  {
    auto tables = db.prepare(
        "SELECT name FROM pragma_table_list WHERE schema='main' AND type IN ('table','virtual') "
        "AND name NOT LIKE 'sqlite_%' AND name<>'schema_migrations' ORDER BY name");
    while (tables.step()) names.push_back(tables.column_text(0));
  }
  std::map<std::string, TableRows> result;
  for (const std::string& name : names) {
    TableRows table;
    auto columns = db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    columns.bind(1, name);
    while (columns.step()) table.columns.push_back(columns.column_text(0));
    table.rows = rows_of(db, name, table.columns);
    result.emplace(name, std::move(table));
  }
  return result;
}

std::string failure_of(sqlite::Connection& db, const std::string& sql) {
  try {
    db.execute_batch(sql);
  } catch (const sqlite::Error& error) {
    return error.what();
  }
  return "";
}

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<Record> records;
  std::vector<Record> copy() {
    std::lock_guard lock(mutex_);
    return records;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    records.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture(const std::string& target)
    : logger_(domain::logger(target)), sink_(std::make_shared<Sink>()), level_(logger_->level()) {
  logger_->sinks().push_back(sink_);
  logger_->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture() {
  auto& sinks = logger_->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  logger_->set_level(level_);
}

std::vector<std::string> LogCapture::messages() const {
  std::vector<std::string> messages;
  for (Record& record : sink_->copy()) messages.push_back(std::move(record.message));
  return messages;
}

std::vector<LogCapture::Record> LogCapture::records() const { return sink_->copy(); }

TempFolder::TempFolder() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("corvantile-database-" + std::to_string(random()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace database_testing
