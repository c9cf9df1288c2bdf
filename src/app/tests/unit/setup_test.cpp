// The setup step in this process, on data directories of its own: what it
// opens and registers in each mode, and that a failed step registers
// nothing and releases the instance lock.
#include "app/setup.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "updates/service.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include <sys/stat.h>

namespace setup_test {

namespace fs = std::filesystem;

// The cache lies inside the data directory, so removing the fixture's directory takes it away too.
// With legacy_migration true, the cases below expect the database in a file; with false, they
// expect the central account and a database in memory.
app::LaunchOptions launch(const fs::path& data_dir, bool legacy_migration) {
  app::LaunchOptions options;
  options.data_dir = data_dir;
  options.cache_dir = data_dir / "cache";
  options.legacy_migration = legacy_migration;
  return options;
}

// Each case gets a directory of its own. The destructor removes it and lowers the process-wide
// guard again, so that the next case, run in the same process, can go through setup as a first
// start.
class Setup : public ::testing::Test {
 protected:
  // The process id keeps two runs at the same time apart, and the counter keeps the cases of one
  // run apart: process 4242 uses setup-test-4242-0, then setup-test-4242-1.
  Setup() : data_dir_(fs::temp_directory_path() / fmt::format("setup-test-{}-{}", ::getpid(), counter_++)) {
    fs::create_directories(data_dir_ / "reference-objects");
    // This leftover shows whether setup cleaned the object store: it must be gone after a start
    // that works alone and still be there after a central one.
    std::ofstream(data_dir_ / "reference-objects" / "left.tmp") << "interrupted write";
  }
  ~Setup() override {
    fs::remove_all(data_dir_);
    cloud::set_up_guard(false);
  }

  // True only if all three states are absent, so a setup that fails halfway and leaves one of them
  // behind is caught.
  bool registered_nothing(shell::App& app) const {
    return !app.states().find<cloud::Cloud>() && !app.states().find<updates::Updates>() &&
           !app.states().find<shell::AppState>();
  }

  // Static because the test framework builds a new fixture object for each case; a plain member
  // would start again at 0 and give the same directory name.
  static inline int counter_ = 0;
  fs::path data_dir_;
};

TEST_F(Setup, WorkingAloneOpensTheFileDatabaseAndCleansTheObjectStore) {
  shell::App app(1, 1);
  // Neither "nested" nor "data" exists yet, so setup has to create the whole path. This start has
  // its own object store and leaves left.tmp to the second one.
  const auto ready = app::setup(app, launch(data_dir_ / "nested" / "data", true));
  ASSERT_TRUE(ready) << ready.error();
  const fs::path data = data_dir_ / "nested" / "data";
  EXPECT_TRUE(fs::is_regular_file(data / "corvantile.sqlite"));
  EXPECT_NE(app.states().find<cloud::Cloud>(), nullptr);
  EXPECT_NE(app.states().find<updates::Updates>(), nullptr);
  ASSERT_NE(app.states().find<shell::AppState>(), nullptr);
  const auto users = app.states().find<shell::AppState>()->with_store(
      "broken", [](shell::Store& store) { return store.connection.query_int("SELECT COUNT(*) FROM users"); });
  EXPECT_EQ(users, 0);

  shell::App second(1, 1);
  // Without this, the second setup would meet the guard raised by the first one in the same
  // process.
  cloud::set_up_guard(false);  // a new process
  ASSERT_TRUE(app::setup(second, launch(data_dir_, true)));
  EXPECT_FALSE(fs::exists(data_dir_ / "reference-objects" / "left.tmp"));
}

// Under the usual creation mask, the folders are 0700 and the database
// (password hashes) 0600, and a folder or file left wider is narrowed.
TEST_F(Setup, TheDataFoldersAndTheDatabaseArePrivate) {
  // The mask belongs to the whole process. It is put back right after setup and before the first
  // ASSERT, which could leave the function early.
  const mode_t mask = ::umask(022);
  const fs::path data = data_dir_ / "private";
  fs::create_directories(data);
  // The folder starts at 0777 and the -wal file at 0744, so 0700 and 0600 below can only come from
  // setup narrowing what it finds. The file loses the owner's execute bit as well.
  fs::permissions(data, fs::perms::all);
  std::ofstream(data / "corvantile.sqlite-wal");
  fs::permissions(data / "corvantile.sqlite-wal", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  shell::App app(1, 1);
  const auto ready = app::setup(app, launch(data, true));
  ::umask(mask);
  ASSERT_TRUE(ready) << ready.error();
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(data), fs::perms::owner_all);
  EXPECT_EQ(mode(data / "cache"), fs::perms::owner_all);
  EXPECT_EQ(mode(data / "corvantile.sqlite"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(data / "corvantile.sqlite-wal"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(data / "corvantile.sqlite-journal"));
}

TEST_F(Setup, WithTheCentralAccountTheDatabaseIsHeldInMemory) {
  shell::App app(1, 1);
  ASSERT_TRUE(app::setup(app, launch(data_dir_, false)));
  EXPECT_TRUE(account::enabled());
  EXPECT_FALSE(fs::exists(data_dir_ / "corvantile.sqlite"));
  EXPECT_TRUE(fs::exists(data_dir_ / "reference-objects" / "left.tmp")) << "the store is not cleaned";
  const auto version = app.states().find<shell::AppState>()->with_store("broken", [](shell::Store& store) {
    return store.connection.query_int("SELECT MAX(version) FROM schema_migrations");
  });
  // 60 is the highest migration number here, and the next case writes 61 to stand for a newer
  // program. A new migration moves both.
  EXPECT_EQ(version, 60) << "migrated, but empty";
}

TEST_F(Setup, AFailedStepRegistersNothingAndReleasesTheLock) {
  // A database newer than the program: its kind's fixed text.
  {
    const auto db = data_dir_ / "corvantile.sqlite";
    sqlite3* handle = nullptr;
    // Plain SQLite calls write the file, so the program's own migrations don't run on it. The
    // handle is closed before setup opens the database.
    sqlite3_open(db.c_str(), &handle);
    sqlite3_exec(handle,
                 "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
                 "INSERT INTO schema_migrations VALUES (61, 'later');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }
  shell::App app(1, 1);
  const auto refused = app::setup(app, launch(data_dir_, true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Le service local est momentanément indisponible.");
  EXPECT_TRUE(registered_nothing(app));
  cloud::set_up_guard(false);  // a new process
  // Taking the lock is the probe: init would throw if the failed setup still held it. The result
  // is a temporary that ends with this statement, so the central start below finds the lock free.
  EXPECT_NO_THROW(cloud::init(data_dir_, true)) << "the lock went with the failed step";

  // The same in central mode starts: the file is not opened.
  shell::App central(1, 1);
  cloud::set_up_guard(false);
  EXPECT_TRUE(app::setup(central, launch(data_dir_, false)));
}

TEST_F(Setup, EachStepThatCannotBeDoneAnswersItsText) {
  // A regular file stands where a parent folder is needed, so creating the directory below it
  // fails with "Not a directory" for any user, root included.
  std::ofstream(data_dir_ / "file") << "not a folder";
  shell::App below_a_file(1, 1);
  const auto data_refused = app::setup(below_a_file, launch(data_dir_ / "file" / "data", true));
  ASSERT_FALSE(data_refused);
  EXPECT_EQ(data_refused.error(), fmt::format("filesystem error: cannot create the data directory: Not a directory [{}]",
                                              (data_dir_ / "file" / "data").string()));
  EXPECT_TRUE(registered_nothing(below_a_file));

  cloud::set_up_guard(false);  // a new process
  // The result stays in scope until the case ends, so the lock is still taken while the second
  // setup asks for it.
  const auto held = cloud::init(data_dir_, true);
  shell::App second(1, 1);
  cloud::set_up_guard(false);
  const auto lock_refused = app::setup(second, launch(data_dir_, true));
  ASSERT_FALSE(lock_refused);
  EXPECT_EQ(lock_refused.error(), "Corvantile Studio est déjà ouvert, ou une mise à jour est en cours d’installation.");
  EXPECT_TRUE(registered_nothing(second));
}

TEST_F(Setup, AnUnusableUpdateJournalGivesTheUnavailableService) {
  fs::create_directories(data_dir_ / "updates" / "state.json");  // a folder in the journal's place
  shell::App app(1, 1);
  ASSERT_TRUE(app::setup(app, launch(data_dir_, true)));
  const auto* service = app.states().find<updates::Updates>();
  ASSERT_NE(service, nullptr);
  // An unusable journal doesn't stop the start: setup succeeds, and the updates service is
  // registered but marked disabled.
  EXPECT_TRUE(service->disabled);
  EXPECT_NE(app.states().find<shell::AppState>(), nullptr);
}

}  // namespace setup_test
