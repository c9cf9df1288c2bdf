// database::open on new, current, older and newer databases, its migration
// backup and the clean-ups of every opening.
#include "startup/database.hpp"

#include "database/schema.hpp"
#include "domain/app_error.hpp"
#include "tests/database/fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

namespace open_test {

namespace fs = std::filesystem;
using database_testing::apply_versions;
using database_testing::database_at;
using database_testing::failure_of;
using database_testing::LogCapture;
using database_testing::rows_of;
using database_testing::snapshot;
using database_testing::TempFolder;
using domain::AppError;
using domain::ErrorKind;

const std::regex backup_name("before-v60-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.sqlite");
const std::regex utc_stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

std::vector<fs::path> backups_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::exists(folder / "migration-backups")) return found;
  for (const auto& entry : fs::directory_iterator(folder / "migration-backups"))
    if (entry.path().extension() == ".sqlite") found.push_back(entry.path());
  return found;
}

std::string failure_of_open(const std::string& path) {
  try {
    startup::open_database(path);
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::Storage);
    return error.message();
  }
  return "";
}

std::int64_t version_of(const std::string& path) {
  auto db = sqlite::Connection::open(path);
  return db.query_int("SELECT COALESCE(MAX(version),0) FROM schema_migrations");
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(DatabaseOpen, NewDatabaseReachesTheLastVersionWithoutBackup) {
  TempFolder folder;
  const std::string path = (folder.path() / "corvantile.sqlite").string();
  auto db = startup::open_database(path);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM schema_migrations"), 60);
  EXPECT_EQ(db.query_int("SELECT min(version)*100+max(version) FROM schema_migrations"), 160);
  auto stamps = db.prepare("SELECT applied_at FROM schema_migrations");
  while (stamps.step()) EXPECT_TRUE(std::regex_match(stamps.column_text(0), utc_stamp)) << stamps.column_text(0);
  EXPECT_EQ(db.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(db.query_int("PRAGMA busy_timeout"), 5000);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 43);
  EXPECT_FALSE(fs::exists(folder.path() / "migration-backups"));
}

TEST(DatabaseOpen, InMemoryPlaceholderMigratesWithoutBackup) {
  auto db = startup::open_database(":memory:");
  EXPECT_EQ(db.query_int("SELECT max(version) FROM schema_migrations"), 60);
  EXPECT_EQ(db.query_int("PRAGMA foreign_keys"), 1);
}

TEST(DatabaseOpen, CurrentDatabaseRunsNoScriptButStillClearsRetiredTables) {
  TempFolder folder;
  const std::string path = database_at(folder.path(), 60);
  {
    auto db = sqlite::Connection::open(path);
    db.execute_batch(R"sql(
      INSERT INTO equipment VALUES ('eq-9','p-1','in-1','{}',1,'t','t');
      INSERT INTO interventions VALUES ('iv-9','p-1','in-1','eq-9','{}',1,'t','t');
      UPDATE ite_sheets SET intervention_id='iv-9', input_json='{"zone":"Z2","interventionId":"iv-9"}' WHERE id='s-2';
      UPDATE ite_sheets SET input_json='{"interventionId":null,"zone":"Z1","line":"L2"}' WHERE id='s-1';
    )sql");
  }
  const auto applied = rows_of(sqlite::Connection::open(path), "schema_migrations", {"version", "applied_at"});
  auto db = startup::open_database(path);
  EXPECT_EQ(rows_of(db, "schema_migrations", {"version", "applied_at"}), applied);
  EXPECT_TRUE(backups_in(folder.path()).empty());
  EXPECT_EQ(db.query_int("SELECT count(*) FROM equipment"), 0);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM interventions"), 0);
  EXPECT_EQ(rows_of(db, "ite_sheets", {"id", "intervention_id", "input_json"}),
            (std::vector<std::string>{"'s-1'|NULL|'{\"zone\":\"Z1\",\"line\":\"L2\"}'", "'s-2'|NULL|'{\"zone\":\"Z2\"}'",
                                      "'s-3'|NULL|'{\"zone\":\"Z3\"}'"}));
}

// A database of the last version made before the journal's and the lists'
// look-up indexes gains them at its opening, keeps its journal rows and its
// version, and takes no backup; opening it again adds nothing.
TEST(DatabaseOpen, TheJournalLookUpIndexesAreAddedAtOpening) {
  TempFolder folder;
  const std::string path = database_at(folder.path(), 60);
  {
    auto db = sqlite::Connection::open(path);
    db.execute_batch(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) VALUES"
        "('o-1','e-1','p-1','sheet','{}','pending','t'),('o-2','e-1','p-1','sheet','{}','accepted','t')");
  }
  const std::vector<std::string> columns = {"sequence", "operation_id", "entity_id", "status"};
  const auto journal = rows_of(sqlite::Connection::open(path), "sync_outbox", columns);
  const auto applied = rows_of(sqlite::Connection::open(path), "schema_migrations", {"version", "applied_at"});
  const std::string indexes =
      "SELECT group_concat(name||':'||sql,'|') FROM (SELECT name,sql FROM sqlite_master WHERE type='index' AND "
      "name IN('mission_saisies_project','sites_project','sync_outbox_entity','sync_outbox_project_status',"
      "'sync_outbox_project_unsent') ORDER BY name)";
  const std::string expected =
      "mission_saisies_project:CREATE INDEX mission_saisies_project ON mission_saisies(project_id)|"
      "sites_project:CREATE INDEX sites_project ON sites(project_id)|"
      "sync_outbox_entity:CREATE INDEX sync_outbox_entity ON sync_outbox(entity_id,kind,sequence)|"
      "sync_outbox_project_status:CREATE INDEX sync_outbox_project_status ON "
      "sync_outbox(project_id,kind,entity_id,sequence,status) "
      "WHERE CASE kind WHEN 'cahier_vt_act' THEN 1 WHEN 'map_feature' THEN 1 WHEN 'planning_event' THEN 1 END|"
      "sync_outbox_project_unsent:CREATE INDEX sync_outbox_project_unsent ON sync_outbox(project_id,kind,sequence) "
      "WHERE status IN('pending','blocked')";
  for (int opening = 0; opening < 2; ++opening) {
    auto db = startup::open_database(path);
    EXPECT_EQ(db.query_optional_text(indexes), expected);
    EXPECT_EQ(db.query_int("SELECT count(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL"), 45);
    EXPECT_EQ(rows_of(db, "sync_outbox", columns), journal);
    EXPECT_EQ(rows_of(db, "schema_migrations", {"version", "applied_at"}), applied);
  }
  EXPECT_TRUE(backups_in(folder.path()).empty());
}

// A database left by an older program: one verified backup of it, then every
// pending script, every row kept.
TEST(DatabaseOpen, EarlierVersionsMigrateWithRowsKeptAfterAVerifiedBackup) {
  for (std::uint64_t from : {1, 4, 8, 13, 17, 19, 29, 30, 44, 45, 52, 53, 59}) {
    SCOPED_TRACE("from version " + std::to_string(from));
    TempFolder folder;
    const std::string path = database_at(folder.path(), from);
    const auto before = snapshot(sqlite::Connection::open(path));

    LogCapture log("corvantile_studio_lib::database");
    auto db = startup::open_database(path);
    EXPECT_EQ(db.query_int("SELECT max(version) FROM schema_migrations"), 60);
    for (const auto& [table, rows] : before) {
      SCOPED_TRACE(table);
      // Every opening also empties the two retired tables.
      if (table == "equipment" || table == "interventions" || database_testing::emptied_by_scripts(table, from, 60))
        EXPECT_TRUE(rows_of(db, table, rows.columns).empty());
      else
        EXPECT_EQ(rows_of(db, table, rows.columns), rows.rows);
    }

    const auto backups = backups_in(folder.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(std::regex_match(backups.front().filename().string(), backup_name)) << backups.front();
    auto copy = sqlite::Connection::open(backups.front().string());
    EXPECT_EQ(copy.query_int("SELECT max(version) FROM schema_migrations"), static_cast<std::int64_t>(from));
    EXPECT_EQ(snapshot(copy).size(), before.size());
    for (const auto& [table, rows] : before) EXPECT_EQ(rows_of(copy, table, rows.columns), rows.rows) << table;

    const auto messages = log.messages();
    const bool packed_now = from < 53;
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("history_compressed") != std::string::npos; }),
              packed_now ? 1 : 0);
  }
}

TEST(DatabaseOpen, PackingLogsTheSizesOfTheHistories) {
  TempFolder folder;
  const std::string path = database_at(folder.path(), 45);
  std::int64_t original = 0;
  {
    auto old = sqlite::Connection::open(path);
    original = old.query_int(
        "SELECT (SELECT sum(length(CAST(document_json AS BLOB))) FROM geo_plan_history) + "
        "(SELECT sum(length(payload)+coalesce(length(signed_envelope),0)) FROM reference_sync_journal)");
  }
  LogCapture log("corvantile_studio_lib::database");
  auto db = startup::open_database(path);
  const std::int64_t packed = db.query_int(
      "SELECT (SELECT sum(length(document_json)) FROM geo_plan_history_packed) + "
      "(SELECT sum(length(payload)+coalesce(length(signed_envelope),0)) FROM reference_sync_journal_packed)");
  EXPECT_THAT(log.messages(),
              testing::Contains(fmt::format(R"({{"event":"history_compressed","originalBytes":{},"packedBytes":{},"versionsRetained":4}})",
                                            original, packed)));
}

TEST(DatabaseOpen, RefusesADatabaseOfANewerProgram) {
  TempFolder folder;
  const std::string path = database_at(folder.path(), 60);
  sqlite::Connection::open(path).execute("INSERT INTO schema_migrations VALUES (61,'2030-01-01T00:00:00+00:00')");
  const auto before = snapshot(sqlite::Connection::open(path));
  EXPECT_EQ(failure_of_open(path), "Cette base nécessite une version plus récente de Corvantile Studio.");
  EXPECT_EQ(version_of(path), 61);
  EXPECT_EQ(snapshot(sqlite::Connection::open(path)).at("equipment").rows, before.at("equipment").rows);
  EXPECT_FALSE(fs::exists(folder.path() / "migration-backups"));
}

// A script that fails leaves no version of this opening applied; the next
// attempt takes a backup of its own.
TEST(DatabaseOpen, FailingScriptRollsEverythingBack) {
  TempFolder folder;
  const std::string path = database_at(folder.path(), 45);
  sqlite::Connection::open(path).execute_batch("CREATE TABLE cable_types (id TEXT)");  // version 47 creates it
  const auto before = snapshot(sqlite::Connection::open(path));
  EXPECT_EQ(failure_of_open(path), "Impossible d’effectuer cette opération. Réessayez.");
  EXPECT_EQ(version_of(path), 45);
  const auto after = snapshot(sqlite::Connection::open(path));
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.at("equipment").rows, before.at("equipment").rows);
  EXPECT_EQ(after.at("geo_sources").rows, before.at("geo_sources").rows);
  EXPECT_EQ(backups_in(folder.path()).size(), 1u);
  EXPECT_NE(failure_of_open(path), "");
  EXPECT_EQ(backups_in(folder.path()).size(), 2u);
}

TEST(DatabaseOpen, BrokenForeignKeyRefusesTheOpening) {
  for (std::uint64_t from : {45, 60}) {
    SCOPED_TRACE("from version " + std::to_string(from));
    TempFolder folder;
    const std::string path = database_at(folder.path(), from);
    sqlite::Connection::open(path).execute_batch(
        "INSERT INTO sites VALUES ('si-9','p-missing','{}',1,'t','t')");  // foreign keys are off here
    EXPECT_EQ(failure_of_open(path), "Migration documentaire incohérente : restauration requise.");
    EXPECT_EQ(version_of(path), static_cast<std::int64_t>(from));
    EXPECT_EQ(sqlite::Connection::open(path).query_int("SELECT count(*) FROM equipment"), 1);
  }
}

TEST(DatabaseOpen, BackupCopiesTheReferenceObjectsFilesOnly) {
  TempFolder folder;
  const std::string path = database_at(folder.path(), 45);
  const fs::path objects = folder.path() / "reference-objects";
  fs::create_directories(objects / "sub");
  write_file(objects / "sub" / "inner.pdf", "inner");
  const std::string binary("%PDF\0\xff\x01", 7);
  write_file(objects / std::string(64, 'a'), binary);
  write_file(objects / std::string(64, 'b'), "");
  fs::create_symlink(objects / std::string(64, 'a'), objects / "link");

  startup::open_database(path);
  const auto backups = backups_in(folder.path());
  ASSERT_EQ(backups.size(), 1u);
  fs::path copy = backups.front();
  copy.replace_extension(".objects");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(copy)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(64, 'a'), std::string(64, 'b')}));
  EXPECT_EQ(read_file(copy / std::string(64, 'a')), binary);
}

TEST(DatabaseOpen, BackupFailuresStopTheMigration) {
  struct Case {
    const char* what;
    void (*arrange)(const fs::path& folder);
    const char* message;
  };
  const Case cases[] = {
      {"backup folder is a file", [](const fs::path& f) { write_file(f / "migration-backups", "x"); },
       "Impossible de créer la sauvegarde avant migration."},
      {"object store is a file", [](const fs::path& f) { write_file(f / "reference-objects", "x"); },
       "Stockage PDF inaccessible."},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TempFolder folder;
    const std::string path = database_at(folder.path(), 45);
    test.arrange(folder.path());
    EXPECT_EQ(failure_of_open(path), test.message);
    EXPECT_EQ(version_of(path), 45);
  }
}

}  // namespace open_test
