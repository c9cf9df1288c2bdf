// Accepted states written into the local tables: pulled pages (whole or
// nothing, cursor last, never over unsettled local work), receipts settling
// their operations, and a lost answer that must not leave the workstation
// on an older version than the base it holds.
#include "tests/business_sync/accepted_fixture.hpp"

#include "decharges_batterie/decharges_batterie.hpp"
#include "fiches_maintenance/fiches_maintenance.hpp"
#include "sync/accepted/states.hpp"
#include "sync/accepted/conflicts.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace accepted_test {

using namespace business_sync_testing;

// ---- Pages

TEST_F(Accepted, PageOfAnotherOrganisationOrAccountWritesNothing) {
  const std::string entity = common::Uuid::v4().to_string();
  for (const bool other_account : {false, true}) {
    auto page = page_of({state_of(anomaly("Câble"), entity, 1)}, "restored");
    (other_account ? page.cursor.account_id : page.cursor.organization_id) = common::Uuid::v4();
    const auto before = dump();
    EXPECT_EQ(error_of([&] { apply(page); }), invalid_error()) << other_account;
    EXPECT_EQ(dump(), before) << other_account;
  }
}

TEST_F(Accepted, UnboundWorkstationRefusesAPage) {
  db_.execute("DELETE FROM cloud_profile_binding");
  EXPECT_EQ(error_of([&] { apply(page_of({})); }), storage_error());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_cursor"), 0);
}

TEST_F(Accepted, ResetKeepsOldCursorAndCursorIsStoredLast) {
  const auto first = page_of({}, "restored");
  apply(first);
  const std::string first_cursor = common::to_text(first.cursor);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_reconciliation WHERE old_cursor IS NULL AND reason='restored'"), 1);
  EXPECT_EQ(db_.query_optional_text("SELECT cursor_json FROM sync_cursor WHERE id=1"), first_cursor);
  const auto second = page_of({}, "epoch");
  apply(second);
  EXPECT_EQ(db_.query_optional_text("SELECT old_cursor FROM sync_reconciliation WHERE reason='epoch'"), first_cursor);
  EXPECT_EQ(db_.query_optional_text("SELECT cursor_json FROM sync_cursor WHERE id=1"),
            common::to_text(second.cursor));
}

TEST_F(Accepted, APageBringingNothingNewWithTheStoredCursorWritesNoRow) {
  const std::string entity = common::Uuid::v4().to_string();
  const auto page = page_of({state_of(anomaly("Câble"), entity, 2)});
  apply(page);
  // The same page again: its state is the base's, its cursor the stored one.
  const int changes = sqlite3_total_changes(db_.handle());
  apply(page);
  EXPECT_EQ(sqlite3_total_changes(db_.handle()), changes);
  EXPECT_EQ(db_.query_optional_text("SELECT cursor_json FROM sync_cursor WHERE id=1"), common::to_text(page.cursor));
  const auto newer = page_of({});
  apply(newer);
  EXPECT_EQ(db_.query_optional_text("SELECT cursor_json FROM sync_cursor WHERE id=1"), common::to_text(newer.cursor));
}

TEST_F(Accepted, StatesAtOrBelowTheBaseAndOfPurgedProjectsAreSkipped) {
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("Première"), entity, 2), state_of(anomaly("Même révision"), entity, 2),
                 state_of(anomaly("Plus ancienne"), entity, 1)}));
  EXPECT_EQ(record(entity).subject, "Première");
  EXPECT_EQ(base_revision("fiche_anomalie", entity), 2);
  EXPECT_EQ(scalar("SELECT revision FROM fiches_anomalie"), 1);

  db_.execute("INSERT INTO project_tombstones(project_id) VALUES(?1)", project_);
  apply(page_of({state_of(anomaly("Purgée"), entity, 3)}));
  EXPECT_EQ(record(entity).subject, "Première");
  EXPECT_EQ(base_revision("fiche_anomalie", entity), 2);
}

// A service restored to an older snapshot numbers its new states again: the
// same revision made by another operation replaces what was kept here, the
// same state again is still skipped.
TEST_F(Accepted, AfterARestorationTheSameRevisionOfAnotherOperationIsApplied) {
  const std::string entity = common::Uuid::v4().to_string();
  const State kept = state_of(anomaly("Perdue à la restauration"), entity, 2);
  apply(page_of({kept}));
  apply(page_of({state_of(anomaly("Reçue"), entity, 1), kept}, "server_restored"));
  EXPECT_EQ(record(entity).subject, "Perdue à la restauration");
  apply(page_of({state_of(anomaly("Du serveur restauré"), entity, 2)}));
  EXPECT_EQ(record(entity).subject, "Du serveur restauré");
  EXPECT_EQ(base_revision("fiche_anomalie", entity), 2);
}

// After a restoration the journal is replayed from its beginning; what the
// replay brings of an entity this workstation only pulled decides it once
// the last page came: its own state held, it stays; only older states, the
// last of them is shown; none, the record goes with its base and no marker.
// Local work waiting keeps the record whatever the replay.
TEST_F(Accepted, TheReplayAfterARestorationLeavesWhatTheServiceHolds) {
  struct Case {
    const char* what;
    bool local_work;
    std::vector<std::pair<std::int64_t, const char*>> replayed;  // other operations' states, by revision and text
    bool base_replayed;  // the kept state comes again, after those
    const char* shown;   // the record's subject at the end, null when erased
    std::int64_t base;   // the base's revision at the end, 0 when none
  };
  const Case cases[] = {
      {"still held", false, {{1, "Ancienne"}}, true, "Gardée", 3},
      {"behind on the service", false, {{1, "Ancienne"}, {2, "Restaurée"}}, false, "Restaurée", 2},
      {"lost whole", false, {}, false, nullptr, 0},
      {"lost whole, local work waits", true, {}, false, "Saisie locale", 0},
  };
  for (const Case& c : cases) {
    const std::string entity = common::Uuid::v4().to_string();
    const State kept = state_of(anomaly("Gardée"), entity, 3);
    apply(page_of({kept}));
    if (c.local_work) edit(entity, anomaly("Saisie locale"));
    std::vector<State> replayed;
    for (const auto& [revision, subject] : c.replayed) replayed.push_back(state_of(anomaly(subject), entity, revision));
    if (c.base_replayed) replayed.push_back(kept);
    // The replay in two pages: nothing is decided before the last.
    auto first = page_of({}, "server_restored");
    first.more = true;
    apply(first);
    EXPECT_EQ(record(entity).subject, c.local_work ? "Saisie locale" : "Gardée") << c.what;
    apply(page_of(replayed));
    const auto stored = db_.query_optional_text("SELECT payload FROM fiches_anomalie WHERE id=?1", entity);
    ASSERT_EQ(stored.has_value(), c.shown != nullptr) << c.what;
    if (c.shown) {
      EXPECT_EQ(record(entity).subject, c.shown) << c.what;
    }
    EXPECT_EQ(c.base == 0 ? 0 : base_revision("fiche_anomalie", entity), c.base) << c.what;
    EXPECT_EQ(scalar("SELECT count(*) FROM sync_bases WHERE entity_id='" + entity + "'"), c.base == 0 ? 0 : 1)
        << c.what;
  }
}

TEST_F(Accepted, UnsettledLocalWorkKeepsTheUsersEditsAndGetsTheBase) {
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("Reçue"), entity, 1)}));
  edit(entity, anomaly("Saisie locale"));
  apply(page_of({state_of(anomaly("D'un autre poste"), entity, 2)}));
  EXPECT_EQ(record(entity).subject, "Saisie locale");
  EXPECT_EQ(base_revision("fiche_anomalie", entity), 2);
}

TEST_F(Accepted, ProjectWithItsCompanyAndTree) {
  const std::string known_company = common::Uuid::v4().to_string();
  db_.execute(
      "INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) VALUES(?1,'Nom local','local',1,'t','t')",
      known_company);
  sync_protocol::Project project;
  project.name = "Ligne 4";
  project.number = "P-4";
  project.status = "active";
  project.company = sync_protocol::Company{*common::Uuid::parse(known_company), "Nom central"};
  sync_protocol::ProjectRecord site{common::Uuid::v4(), "site", std::nullopt, std::nullopt, {{"name", "Lyon"}}};
  sync_protocol::ProjectRecord installation{common::Uuid::v4(), "installation", site.id, std::nullopt,
                                            {{"name", "Poste 1"}}};
  project.records = {site, installation};
  const std::string entity = common::Uuid::v4().to_string();
  State state = state_of(project, entity, 1);
  state.project_id = *common::Uuid::parse(entity);
  apply(page_of({state}));
  EXPECT_EQ(db_.query_optional_text("SELECT name FROM companies WHERE id=?1", known_company), "Nom local");
  EXPECT_EQ(scalar("SELECT revision FROM projects WHERE id='" + entity + "'"), 1);
  EXPECT_EQ(db_.query_optional_text("SELECT site_id FROM installations WHERE id=?1", installation.id.to_string()),
            site.id.to_string());
  // The author is a local user who cannot sign in.
  EXPECT_EQ(db_.query_optional_text("SELECT password_hash FROM users WHERE id=?1", state.author_id.to_string()),
            "cloud-login-disabled");

  state.revision = 2;
  apply(page_of({state}));
  EXPECT_EQ(scalar("SELECT revision FROM projects WHERE id='" + entity + "'"), 2);
  EXPECT_EQ(scalar("SELECT revision FROM sites WHERE id='" + site.id.to_string() + "'"), 2);

  // A site of another project refuses the page whole: the project row written
  // before it, the base and the cursor are rolled back.
  const std::string other = common::Uuid::v4().to_string();
  sync_protocol::Project thief = project;
  thief.records = {site};
  State stolen = state_of(thief, other, 1);
  stolen.project_id = *common::Uuid::parse(other);
  const auto before = dump();
  EXPECT_EQ(error_of([&] { apply(page_of({stolen})); }), invalid_error());
  EXPECT_EQ(dump(), before);
}

TEST_F(Accepted, AuthorNamedLikeAnExistingUserSignsAsCentral) {
  const std::string author = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  db_.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
      "VALUES('local','Léa','Roux',upper(?1),'hash','technician','t')",
      author);
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("A"), entity, 1)}));
  EXPECT_EQ(db_.query_optional_text("SELECT username FROM users WHERE id=?1", author), author + "@central");
  EXPECT_EQ(db_.query_optional_text("SELECT password_hash FROM users WHERE id='local'"), "hash");
}

TEST_F(Accepted, APagesAuthorIsWrittenWithItsFirstRecordNotWithABaseAlone) {
  const std::string waiting = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("Reçue"), waiting, 1)}));
  edit(waiting, anomaly("Saisie locale"));
  const common::Uuid author = common::Uuid::v4();
  std::vector<State> states{state_of(anomaly("Base seule"), waiting, 2),
                            state_of(anomaly("Première"), common::Uuid::v4().to_string(), 1),
                            state_of(anomaly("Seconde"), common::Uuid::v4().to_string(), 1)};
  for (State& state : states) {
    state.author_id = author;
    state.author_name = "Chloé";
  }
  apply(page_of(states));
  EXPECT_EQ(db_.query_int("SELECT COUNT(*) FROM users WHERE id=?1 AND first_name='Chloé'", author.to_string()), 1);
  EXPECT_EQ(record(states[1].entity_id.to_string()).subject, "Première");
  EXPECT_EQ(record(states[2].entity_id.to_string()).subject, "Seconde");
}

TEST_F(Accepted, SheetVersionImportedOnceAndDeletionMarked) {
  const std::string entity = common::Uuid::v4().to_string();
  sync_protocol::Sheet sheet;
  sheet.title = "Calcul";
  sheet.inputs = {{"installationId", ""}};
  sheet.version = sync_protocol::FrozenVersion{common::Uuid::v4(), "2026-02-01T00:00:00Z"};
  apply(page_of({state_of(sheet, entity, 1)}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ite_sheets WHERE installation_id IS NULL AND deleted_at IS NULL"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ite_versions WHERE version=1"), 1);

  // Local work pending: base only, the same frozen version adds nothing, a new one is added.
  journal::enqueue_after(db_, project_, entity, Payload{sheet});
  apply(page_of({state_of(sheet, entity, 2)}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ite_versions"), 1);
  sheet.version->id = common::Uuid::v4();
  apply(page_of({state_of(sheet, entity, 3)}));
  EXPECT_EQ(scalar("SELECT MAX(version) FROM ite_versions"), 2);
  EXPECT_EQ(scalar("SELECT revision FROM ite_sheets"), 1);

  set_status(operations().back(), "accepted");
  sheet.deleted = true;
  apply(page_of({state_of(sheet, entity, 4)}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ite_sheets WHERE deleted_at IS NOT NULL"), 1);
  sheet.deleted = false;
  apply(page_of({state_of(sheet, entity, 5)}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM ite_sheets WHERE deleted_at IS NULL"), 1);
}

TEST_F(Accepted, CableReplayForgetsTheCursorOnlyTheFirstTime) {
  for (const bool first : {true, false}) {
    apply(page_of({}));
    sqlite::Transaction transaction(db_);
    business_sync::prepare_cable_replay(db_);
    transaction.commit();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_cursor"), first ? 0 : 1) << first;
  }
  EXPECT_EQ(db_.query_optional_text("SELECT value FROM settings WHERE key='sync.cables.v1'"), "1");
}

// ---- Receipts

TEST_F(Accepted, BadReceiptsWriteNothing) {
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("Reçue"), entity, 1)}));
  const auto operation = edit(entity, anomaly("Locale"));
  const State good = state_of(anomaly("Locale"), entity, 2, operation.operation_id);
  State other_entity = good;
  other_entity.entity_id = common::Uuid::v4();
  State other_project = good;
  other_project.project_id = common::Uuid::v4();
  State other_kind = good;
  other_kind.payload = sheet();
  const std::vector<std::pair<std::string, Receipt>> cases = {
      {"status Accepted", receipt_of(operation, "Accepted", good)},
      {"unknown status", receipt_of(operation, "done", good)},
      {"another entity", receipt_of(operation, "accepted", other_entity)},
      {"another project", receipt_of(operation, "conflict", other_project)},
      {"another kind", receipt_of(operation, "accepted", other_kind)},
      {"accepted without state", receipt_of(operation, "accepted", std::nullopt)},
  };
  const auto before = dump();
  for (const auto& [name, receipt] : cases) {
    EXPECT_EQ(error_of([&] { accept(receipt); }), invalid_error()) << name;
    EXPECT_EQ(dump(), before) << name;
  }
  Receipt unknown = receipt_of(operation, "accepted", good);
  unknown.operation_id = common::Uuid::v4();
  // A receipt of an operation the journal no longer holds is skipped.
  EXPECT_EQ(error_of([&] { accept(unknown); }), std::nullopt);
  EXPECT_EQ(dump(), before);
  // The refusals leave the connection able to settle the same operation.
  accept(receipt_of(operation, "accepted", good));
  EXPECT_EQ(status_of(operation), "accepted");
  EXPECT_EQ(base_revision("fiche_anomalie", entity), 2);
}

TEST_F(Accepted, ReceiptSettlesOnceAndKeepsItsFirstStatus) {
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("Reçue"), entity, 1)}));
  const auto operation = edit(entity, anomaly("Locale"));
  const Receipt accepted = receipt_of(operation, "accepted", state_of(anomaly("Locale"), entity, 2, operation.operation_id));
  accept(accepted);
  accept(accepted);
  accept(receipt_of(operation, "rejected", std::nullopt));
  EXPECT_EQ(status_of(operation), "accepted");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_receipt_history"), 2);
  EXPECT_EQ(base_revision("fiche_anomalie", entity), 2);
}

// A conflict without a state answers an operation built on a state the
// service no longer holds: the base kept here goes and the conflict says
// the entity is absent there. An operation built on no state keeps today's
// conflict, and the base of another entity stays.
TEST_F(Accepted, AConflictWithoutAStateForASynchronisedEntityMarksItAbsent) {
  struct Case {
    const char* what;
    bool synchronised;
    const char* reason;
  };
  const Case cases[] = {
      {"an edit of a synchronised sheet", true, "remote_absent"},
      {"a sheet never synchronised", false, "revision_conflict"},
  };
  const std::string neighbour = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("Voisine"), neighbour, 3)}));
  for (const Case& c : cases) {
    const std::string entity = common::Uuid::v4().to_string();
    if (c.synchronised) apply(page_of({state_of(anomaly("Reçue"), entity, 2)}));
    const auto operation = edit(entity, anomaly("Locale"));
    accept(receipt_of(operation, "conflict", std::nullopt));
    EXPECT_EQ(status_of(operation), "conflict") << c.what;
    EXPECT_EQ(scalar("SELECT count(*) FROM sync_bases WHERE entity_id='" + entity + "'"), 0) << c.what;
    EXPECT_EQ(db_.query_optional_text("SELECT reason FROM sync_conflicts WHERE operation_id=?1",
                                      operation.operation_id.to_string()),
              c.reason)
        << c.what;
    EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts WHERE remote_json IS NULL AND operation_id='" +
                     operation.operation_id.to_string() + "'"),
              1)
        << c.what;
  }
  EXPECT_EQ(base_revision("fiche_anomalie", neighbour), 3);
}

// The same answer for an entity a restoration lost while local work waits:
// once the replay that marked it lost has ended, a state pulled since is one
// the restored service holds, so the answer is an older one given again (a
// push whose reply was lost): the base stays and the conflict is listed
// against it. While a replay goes on, a later one included, the base goes.
TEST_F(Accepted, AnAbsentAnswerKeepsAStatePulledSinceTheReplayEnded) {
  struct Case {
    const char* what;
    bool replay_ended;    // the replay's last page came, then another station's version
    bool restored_again;  // a later restoration's replay has begun
    bool kept;
  };
  const Case cases[] = {
      {"pulled again once the replay ended", true, false, true},
      {"while the replay goes on", false, false, false},
      {"restored again after it was pulled again", true, true, false},
  };
  grant(project_);  // the listing shows the conflicts of the projects one may use
  const auto restoration = [&] {
    auto first = page_of({}, "server_restored");
    first.more = true;
    apply(first);
  };
  for (const Case& c : cases) {
    const std::string entity = common::Uuid::v4().to_string();
    apply(page_of({state_of(anomaly("Reçue"), entity, 2)}));
    const auto operation = edit(entity, anomaly("Locale"));
    restoration();
    if (c.replay_ended) {
      apply(page_of({}));
      ASSERT_EQ(scalar("SELECT count(*) FROM sync_bases WHERE entity_id='" + entity + "'"), 0) << c.what;
      apply(page_of({state_of(anomaly("Recréée ailleurs"), entity, 1)}));
    }
    if (c.restored_again) restoration();
    accept(receipt_of(operation, "conflict", std::nullopt));
    EXPECT_EQ(db_.query_optional_text("SELECT reason FROM sync_conflicts WHERE operation_id=?1",
                                      operation.operation_id.to_string()),
              "remote_absent")
        << c.what;
    EXPECT_EQ(scalar("SELECT count(*) FROM sync_bases WHERE entity_id='" + entity + "'"), c.kept ? 1 : 0) << c.what;
    nlohmann::json remote;
    for (const nlohmann::json& conflict : business_sync::conflicts(db_))
      if (conflict["operationId"] == operation.operation_id.to_string()) remote = conflict["remote"];
    if (c.kept) {
      EXPECT_EQ(remote["revision"], 1) << c.what;
      EXPECT_EQ(remote["payload"]["data"]["subject"], "Recréée ailleurs") << c.what;
    } else {
      EXPECT_TRUE(remote.is_null()) << c.what << ": " << remote.dump();
    }
    EXPECT_EQ(record(entity).subject, "Locale") << c.what;
  }
}

// ---- A lost answer: the workstation ends on the newest accepted state

// ---- Records kept as they came: their rows hold the record's own text

struct KeptRecord {
  const char* name;
  Payload (*payload)();
  const char* table;   // the row's table
  const char* key;     // its column naming the entity, or the project for settings
  const char* events;  // its history rows: "<table> WHERE <entity column>=?1", if any
};

// Texts that a careless reading of the state's text could take for its members.
const std::string lookalike = "\"},\"authorId\":\"payload\":{\"kind\":\"data\" \\ é";

const KeptRecord kept_records[] = {
    {"Notebook",
     [] {
       sync_protocol::cahier_vt::CahierVt notebook;
       notebook.state = "execution";
       notebook.header.title = lookalike;
       return Payload{notebook};
     },
     "cahiers_vt", "id", "cahier_vt_events WHERE cahier_id=?1"},
    {"ProcedureSession", [] { return Payload{sync_protocol::procedure::ProcedureSession{}}; }, "procedure_sessions",
     "id", "procedure_session_events WHERE session_id=?1"},
    {"Anomaly", [] { return Payload{anomaly(lookalike)}; }, "fiches_anomalie", "id", nullptr},
    {"PlanningEvent",
     [] {
       sync_protocol::planning::PlanningEvent event;
       event.title = lookalike;
       return Payload{event};
     },
     "planning_events", "id", nullptr},
    {"MapFeature",
     [] {
       sync_protocol::project_map::MapFeature feature;
       feature.notes = lookalike;
       return Payload{feature};
     },
     "map_features", "id", nullptr},
    {"MaintenanceSettings", [] { return Payload{sync_protocol::fiche_maintenance::MaintenanceSettings{}}; },
     "maintenance_settings", "project_id", nullptr},
    {"CableSettings",
     [] {
       sync_protocol::fiche_vie_cable::CableSettings settings;
       settings.station = lookalike;
       return Payload{settings};
     },
     "cable_settings", "project_id", nullptr},
};

class KeptAsItCame : public Accepted, public testing::WithParamInterface<KeptRecord> {};

TEST_P(KeptAsItCame, TheRowsHoldTheRecordsTextAndTheBaseTheStates) {
  const KeptRecord& kind = GetParam();
  const std::string entity = common::Uuid::v4().to_string();
  State state = state_of(kind.payload(), entity, 1);
  state.author_name = lookalike;
  state.accepted_at = lookalike;
  apply(page_of({state}));
  const std::string record =
      std::visit([](const auto& value) { return common::to_text(value); }, state.payload.record());
  const std::string key = std::string_view(kind.key) == "id" ? entity : project_;
  EXPECT_EQ(db_.query_optional_text(std::string("SELECT payload FROM ") + kind.table + " WHERE " + kind.key + "=?1",
                                    key),
            record);
  if (kind.events) {
    EXPECT_EQ(db_.query_optional_text(std::string("SELECT payload FROM ") + kind.events, entity), record);
  }
  EXPECT_EQ(db_.query_optional_text("SELECT state_json FROM sync_bases WHERE entity_id=?1", entity),
            common::to_text(state));
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeptAsItCame, testing::ValuesIn(kept_records),
                         [](const auto& row) { return std::string(row.param.name); });

struct Sequence {
  const char* name;
  bool other_edits;   // B's edit is accepted while A's answer is lost
  bool chained_edit;  // A edits again on the lost one before its next run
};

class LostAnswer : public Accepted, public testing::WithParamInterface<Sequence> {};

TEST_P(LostAnswer, RecordIsTheNewestAcceptedState) {
  const Sequence& sequence = GetParam();
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(anomaly("r1"), entity, 1)}));
  // 1. A saves; the service accepts it as r2, the answer never arrives.
  const auto first = edit(entity, anomaly("A r2"));
  const State r2 = state_of(anomaly("A r2"), entity, 2, first.operation_id);
  std::optional<sync_protocol::Operation> second;
  if (sequence.chained_edit) second = edit(entity, anomaly("A encore"));
  // 2. B edits on r2 and is accepted as r3.
  std::vector<State> pulled{r2};
  if (sequence.other_edits) pulled.push_back(state_of(anomaly("B r3"), entity, 3));
  const State& newest = pulled.back();
  // 3. A's next run pulls them first: base only, its operation being unsettled.
  apply(page_of(pulled));
  EXPECT_EQ(record(entity).subject, sequence.chained_edit ? "A encore" : "A r2");
  // 4. A pushes the same operation again; the service answers its first receipt.
  accept(receipt_of(first, "accepted", r2));
  accept(receipt_of(first, "accepted", r2));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_receipt_history"), 1);
  EXPECT_EQ(base_revision("fiche_anomalie", entity), newest.revision);

  if (second) {
    // The chained edit keeps the user's content and meets its conflict, both sides kept.
    EXPECT_EQ(record(entity).subject, "A encore");
    accept(receipt_of(*second, "conflict", newest));
    EXPECT_EQ(db_.query_optional_text("SELECT local_json FROM sync_conflicts WHERE operation_id=?1",
                                      second->operation_id.to_string()),
              common::to_text(*second));
    EXPECT_EQ(db_.query_optional_text("SELECT remote_json FROM sync_conflicts WHERE operation_id=?1",
                                      second->operation_id.to_string()),
              common::to_text(newest));
    EXPECT_EQ(record(entity).subject, "A encore");
    return;
  }
  // 5. A shows the newest accepted state, and its next edit is built on it.
  EXPECT_EQ(record(entity), *newest.payload.get_if<fa::FicheAnomalie>());
  const auto next = edit(entity, record(entity));
  EXPECT_EQ(next.base_revision, newest.revision);
  EXPECT_EQ(next.payload, newest.payload);
}

INSTANTIATE_TEST_SUITE_P(Sequences, LostAnswer,
                         testing::Values(Sequence{"OtherWorkstationEdits", true, false},
                                         Sequence{"NobodyElseEdits", false, false},
                                         Sequence{"ChainedLocalEdit", true, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- A lost answer for the kinds whose deletion is a step of its own

namespace bt = sync_protocol::battery_test;
namespace fm = sync_protocol::fiche_maintenance;

struct KindSequence {
  const char* name;
  const char* table;  // the local table; its payload column holds the record's document
  nlohmann::json (*document)(const std::string& mark);
  Payload (*payload)(nlohmann::json document);
  Payload (*deletion)();  // B deletes the record, or edits it when null
  bool (*purged)(const sqlite::Connection&, std::string_view);
};

nlohmann::json marked(nlohmann::json document, const std::string& mark) {
  document["updatedBy"] = mark;
  return document;
}

const KindSequence kind_sequences[] = {
    {"MaintenanceSheetEditedElsewhere", "maintenance_sheets",
     [](const std::string& mark) { return marked(maintenance_document(), mark); },
     [](nlohmann::json document) { return Payload{fm::FicheMaintenance{std::move(document), false}}; }, nullptr,
     fiches_maintenance::purged},
    {"BatteryTestDeletedElsewhere", "battery_tests",
     [](const std::string& mark) { return marked(battery_document(), mark); },
     [](nlohmann::json document) { return Payload{bt::BatteryTest{std::move(document), false}}; },
     [] { return Payload{bt::BatteryTest{nullptr, true}}; }, decharges_batterie::purged},
};

class LostAnswerOfKind : public Accepted, public testing::WithParamInterface<KindSequence> {
 protected:
  std::optional<nlohmann::json> local(const std::string& entity) {
    const auto payload =
        db_.query_optional_text(std::string("SELECT payload FROM ") + GetParam().table + " WHERE id=?1", entity);
    if (!payload) return std::nullopt;
    return nlohmann::json::parse(*payload);
  }
  sync_protocol::Operation edit(const std::string& entity, const nlohmann::json& document) {
    db_.execute(std::string("UPDATE ") + GetParam().table + " SET payload=?1 WHERE id=?2", document.dump(), entity);
    journal::enqueue_after(db_, project_, entity, GetParam().payload(document));
    return operations().back();
  }
};

TEST_P(LostAnswerOfKind, RecordIsTheNewestAcceptedState) {
  const KindSequence& kind = GetParam();
  const std::string entity = common::Uuid::v4().to_string();
  apply(page_of({state_of(kind.payload(kind.document("r1")), entity, 1)}));
  ASSERT_TRUE(local(entity));
  // A's save is accepted as r2, its answer lost; B's edit or deletion is accepted as r3.
  const auto first = edit(entity, kind.document("A r2"));
  const State r2 = state_of(kind.payload(kind.document("A r2")), entity, 2, first.operation_id);
  const State r3 = state_of(kind.deletion ? kind.deletion() : kind.payload(kind.document("B r3")), entity, 3);
  apply(page_of({r2, r3}));
  if (kind.deletion) {
    // The deletion erases A's record and its unsent work: nothing is pushed again.
    EXPECT_FALSE(local(entity));
    EXPECT_TRUE(kind.purged(db_, entity));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sync_outbox WHERE entity_id='" + entity + "'"), 0);
    return;
  }
  // A pushes the same operation again; the service answers its first receipt.
  accept(receipt_of(first, "accepted", r2));
  accept(receipt_of(first, "accepted", r2));
  EXPECT_EQ(local(entity), kind.document("B r3"));
  EXPECT_EQ(base_revision(std::string(r3.payload.kind()), entity), 3);
  const auto next = edit(entity, *local(entity));
  EXPECT_EQ(next.base_revision, 3);
  EXPECT_EQ(next.payload, r3.payload);
}

INSTANTIATE_TEST_SUITE_P(Sequences, LostAnswerOfKind, testing::ValuesIn(kind_sequences),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace accepted_test
