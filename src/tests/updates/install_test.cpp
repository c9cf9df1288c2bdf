// updates_install against a staged program folder and an installer double:
// the phases announced and saved, the backup taken before the package is
// applied, what a success keeps held for the restart, and a refusal at each
// step with what it leaves: the journal, the package, the pause, the locks,
// and the data directory unchanged.
#include "local_storage/write_gate.hpp"
#include "updates/backup_create.hpp"
#include "updates/install.hpp"
#include "updates/installation_lock.hpp"

#include "cloud/recovery.hpp"
#include "commands/all.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/central_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include "common/hash.hpp"
#include "common/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

namespace install_test {

namespace fs = std::filesystem;
using nlohmann::json;

// A path that cannot be opened yields an empty string and no error, so a comparison with non-empty
// text still fails when the file is missing. Binary mode keeps the bytes as they are on disk.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Plays the self-update plug-in: records what it applies, refuses or fails when told.
struct PlugIn final : updates::Installer {
  // Empty means that apply accepts the package; a text is handed back as the installer's reason
  // for refusing.
  std::optional<std::string> refusal;
  bool fails = false;  // ends with a failure of its own, not with a refusal
  std::vector<std::pair<fs::path, std::string>> applied;
  int restarts = 0;
  // The call is recorded before the throw or the refusal, so `applied` counts attempts and not
  // successes: a failing plug-in still leaves one entry.
  std::optional<std::string> apply(const fs::path& folder, const updates::Package& package) override {
    applied.emplace_back(folder, package.bytes);
    if (fails) throw std::runtime_error("plug-in failed");
    return refusal;
  }
  // Returns to the caller, so a test can look at what is still held after the restart was asked
  // for.
  void restart(const fs::path&) override { ++restarts; }
};

// Wires the real update service and command registry to a temporary data directory, a separate
// program folder and the plug-in double. Tests drive it through offer() and install(), then read
// the outcome from the service, the recorded phases and the disk.
class Installation : public central_testing::CentralWorkstation {
 protected:
  Installation() : registry_(app_) {
    data_ = folder_.path();
    fs::create_directories(data_ / "updates");
    fs::create_directories(staged_);
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_, std::nullopt}));
    // The fixture keeps its own pointer to the plug-in, as it does to the service below, so tests
    // inspect the very objects that the command works on.
    app_.states().manage(std::shared_ptr<updates::Installer>(plug_in_));
    updates::Settings settings;
    settings.install_dir = staged_.string();
    service_ = std::make_shared<updates::Updates>(data_ / "updates", updates::fresh_journal(), settings, false);
    app_.states().manage(service_);
    commands::register_all(registry_);
    // The event callback has two uses: it records each announced phase, and it can break the
    // backup by throwing from the backup's own progress event. Events of other kinds are ignored.
    app_.route(
        [this](std::string_view event, std::string_view payload) {
          if (event == updates::backup::progress_event && backup_fails_) throw std::runtime_error("backup failed");
          if (event != updates::status_event) return;
          const json journal = json::parse(payload);
          // Held until the callback ends, so an on_status_ hook runs under it. Such a hook must
          // not call phases(), which takes the same non-recursive mutex.
          const std::lock_guard lock(mutex_);
          phases_.push_back(journal["phase"]);
          if (on_status_) on_status_(journal["phase"]);
        },
        [](int) {});
    // The one ordinary data file: it shows up in data_files() and is looked for inside the backup.
    std::ofstream(data_ / "kept.txt") << "kept";
  }
  ~Installation() override {
    // The callbacks capture this fixture, so they are replaced by empty ones before its members go
    // away.
    app_.route({}, {});
    fs::remove_all(staged_);
    // Both flags belong to the process, not to the fixture. A successful install leaves them true,
    // and without this reset the next test would begin with writes paused.
    local_storage::write_gate::PAUSED.store(false);
    cloud::recovery::EXIT_CONFIRMED.store(false);
  }

  // Puts the package straight into the service's pending slot, so no download comes into play. The
  // bytes are what the plug-in is later expected to receive.
  void offer(const std::string& bytes = "new program") {
    updates::Release release;
    release.version = "2.0.0";
    service_->put_pending({release, bytes});
  }
  // "" for the reply null, else the refusal's message.
  std::string install(bool confirmed = true) {
    // Goes through the registered command, so argument decoding and the form of the reply are
    // covered as well as the installation itself.
    auto outcome = shell::testing::call(registry_, "updates_install", json{{"confirmed", confirmed}}.dump());
    if (!outcome) return "no answer";
    const json answer = json::parse(outcome->answer.json);
    // A success that answers something other than null comes back as its JSON text, so a test
    // expecting "" fails on it and shows the unexpected value.
    if (outcome->answer.form != shell::Answer::Form::Failure) return answer.is_null() ? "" : answer.dump();
    return answer["message"];
  }
  std::vector<std::string> phases() {
    const std::lock_guard lock(mutex_);
    return phases_;
  }
  // Every file of the data directory but updates/, with its bytes.
  std::map<std::string, std::string> data_files() {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(data_); it != fs::recursive_directory_iterator(); ++it) {
      const fs::path relative = it->path().lexically_relative(data_);
      // The first path component decides: updates/state.json gives "updates" and is skipped,
      // kept.txt gives itself and is read. The journal and the backups change during an install,
      // so counting them would spoil the before and after comparison. Stopping the recursion
      // spares a walk through the backups.
      if (*relative.begin() == "updates") {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) files[relative.string()] = read_file(it->path());
    }
    return files;
  }
  std::vector<fs::path> complete_backups() {
    std::vector<fs::path> found;
    // The folder is absent until a first backup is made, and iterating a missing folder would
    // throw. A backup without its backup.json is not counted, so a half-written one never passes
    // for complete.
    if (fs::exists(data_ / "updates" / "backups"))
      for (const auto& entry : fs::directory_iterator(data_ / "updates" / "backups"))
        if (fs::exists(entry.path() / "backup.json")) found.push_back(entry.path());
    return found;
  }
  // Nothing of the installation is held any more.
  void expect_released(const std::string& what) {
    EXPECT_FALSE(local_storage::write_gate::PAUSED.load()) << what;
    EXPECT_NO_THROW(local_storage::write_gate::WRITES.shared()) << what;
    // The lock taken here is a temporary, given up at the end of the statement. The permits and
    // the vault mutex have no such owner and are handed back by hand; otherwise the probe itself
    // would block the next install() of the same test.
    EXPECT_TRUE(updates::InstallationLock::take(data_).has_value()) << what;
    EXPECT_TRUE(service_->permit().try_acquire()) << what;
    service_->permit().release();
    EXPECT_TRUE(cloud_->sign_in().try_acquire()) << what;
    cloud_->sign_in().release();
    EXPECT_TRUE(cloud_->vault().mutex.try_lock()) << what;
    cloud_->vault().mutex.unlock();
  }

  fs::path data_;
  // Beside the data directory and not inside it, so data_files() never sees the program: a data
  // folder /tmp/a gives /tmp/a/../a-program. The ".." stays in the path, and path equality
  // compares the text, so the plug-in must receive install_dir exactly as it was set.
  fs::path staged_ = folder_.path() / ".." / (folder_.path().filename().string() + "-program");
  std::shared_ptr<PlugIn> plug_in_ = std::make_shared<PlugIn>();
  std::shared_ptr<updates::Updates> service_;
  shell::Registry registry_;
  std::mutex mutex_;
  std::vector<std::string> phases_;
  // Called with each phase just after it is recorded, while the installation is still under way,
  // which lets a test change the disk between two steps.
  std::function<void(const std::string&)> on_status_;
  bool backup_fails_ = false;  // the backup's first progress event ends it with a failure of its own
};

TEST_F(Installation, BacksUpAppliesAndRestartsKeepingWritesPaused) {
  offer();
  const auto before = data_files();
  EXPECT_EQ(install(), "");
  EXPECT_EQ(phases(), (std::vector<std::string>{"backing_up", "installing", "restarting"}));
  ASSERT_EQ(plug_in_->applied.size(), 1u);
  EXPECT_EQ(plug_in_->applied[0], std::pair(staged_, std::string("new program")));
  EXPECT_EQ(plug_in_->restarts, 1);
  EXPECT_TRUE(cloud::recovery::EXIT_CONFIRMED.load());

  const updates::Journal journal = service_->status();
  EXPECT_EQ(journal.phase, "restarting");
  EXPECT_EQ(journal.previous_version, std::string(updates::APP_VERSION.get()));
  ASSERT_TRUE(journal.backup);
  // Compares the whole list, so this proves both that there is exactly one complete backup and
  // that the journal names it by its full path.
  ASSERT_EQ(complete_backups(), std::vector<fs::path>{fs::path(*journal.backup)});
  EXPECT_EQ(read_file(fs::path(*journal.backup) / "kept.txt"), "kept");
  EXPECT_EQ(read_file(data_ / "updates" / "state.json"), common::to_text(journal)) << "saved, not only announced";
  EXPECT_EQ(data_files(), before);

  // Held for the restart: the pause, the lock and the permits.
  EXPECT_TRUE(local_storage::write_gate::PAUSED.load());
  EXPECT_FALSE(updates::InstallationLock::take(data_).has_value());
  EXPECT_FALSE(service_->permit().try_acquire());
  EXPECT_FALSE(cloud_->sign_in().try_acquire());
}

TEST_F(Installation, RefusalsBeforeTheBackupLeaveEverythingAsItWas) {
  offer();
  const auto before = data_files();
  const std::string journal_before = common::to_text(service_->status());
  // These hold the lock or the pause on behalf of someone else, from a row's prepare to its undo.
  std::optional<updates::InstallationLock> other_lock;
  std::optional<local_storage::write_gate::Pause> other_pause;
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::function<void()> undo;
    bool confirmed;
    std::string expected;
  };
  // Each row blocks one step and expects that step's own text. The first blocks two: the permit is
  // taken and the confirmation is lacking, and the confirmation's text shows that it is checked
  // before the permit. The unwritable program folder is played by renaming it away.
  const Case cases[] = {
      {"not confirmed, while another operation runs", [&] { service_->permit().acquire(); },
       [&] { service_->permit().release(); }, false, "Confirmation d’installation requise"},
      {"another operation", [&] { service_->permit().acquire(); }, [&] { service_->permit().release(); }, true,
       "Une opération est déjà en cours"},
      {"a sign-in", [&] { cloud_->sign_in().acquire(); }, [&] { cloud_->sign_in().release(); }, true,
       "Attendez la fin de la connexion en cours"},
      {"a program folder not writable", [&] { fs::rename(staged_, staged_.string() + "-gone"); },
       [&] { fs::rename(staged_.string() + "-gone", staged_); }, true,
       "L’application est dans un emplacement protégé. Installez-la dans un dossier inscriptible avant de réessayer."},
      {"another installation", [&] { other_lock.emplace(*updates::InstallationLock::take(data_)); },
       [&] { other_lock.reset(); }, true, "Une installation est déjà en cours"},
      {"the pause already in force", [&] { other_pause.emplace(local_storage::write_gate::Pause::begin()); },
       [&] { other_pause.reset(); }, true, local_storage::write_gate::backup_failed_error().message()},
  };
  for (const Case& row : cases) {
    row.prepare();
    EXPECT_EQ(install(row.confirmed), row.expected) << row.what;
    // Has to come before the release check, which would otherwise find the row's own obstacle and
    // report it as left behind by the install.
    row.undo();
    expect_released(row.what);
    EXPECT_EQ(common::to_text(service_->status()), journal_before) << row.what;
    EXPECT_TRUE(service_->has_pending()) << row.what;
  }
  // Checked once after all rows: none of them announced a phase, called the plug-in or even
  // created the backups folder.
  EXPECT_TRUE(phases().empty());
  EXPECT_TRUE(plug_in_->applied.empty());
  EXPECT_EQ(data_files(), before);
  EXPECT_FALSE(fs::exists(data_ / "updates" / "backups"));
}

TEST_F(Installation, WithoutAPackageTheJournalStaysBackingUp) {
  EXPECT_EQ(install(), "Téléchargez et vérifiez d’abord le paquet");
  // The journal starts as "idle", so this phase was set before the package was found missing, and
  // the refusal does not put it back. Compare the refused backup below, which ends in "ready".
  EXPECT_EQ(service_->status().phase, "backing_up");
  expect_released("no package");
}

TEST_F(Installation, ARefusedBackupPutsThePackageBackForAnotherAttempt) {
  offer();
  // A symbolic link in the data directory is enough to make the backup refuse.
  fs::create_symlink(data_ / "kept.txt", data_ / "link");
  EXPECT_EQ(install(), local_storage::write_gate::backup_failed_error().message());
  const updates::Journal journal = service_->status();
  EXPECT_EQ(journal.phase, "ready");
  EXPECT_EQ(journal.message, local_storage::write_gate::backup_failed_error().message());
  EXPECT_EQ(phases(), std::vector<std::string>{"backing_up"}) << "no event for ready";
  EXPECT_TRUE(service_->has_pending());
  EXPECT_TRUE(plug_in_->applied.empty());
  expect_released("backup refused");

  // With the link gone the second install succeeds without another offer(), so it uses the very
  // package that the first attempt put back.
  fs::remove(data_ / "link");
  EXPECT_EQ(install(), "") << "no new download needed";
  EXPECT_EQ(plug_in_->applied.size(), 1u);
}

TEST_F(Installation, ARefusedPlugInKeepsTheBackupAndThePackage) {
  offer();
  plug_in_->refusal = "disque plein";
  // The plug-in's reason is embedded in the command's text, and the same full sentence is then
  // expected in the journal's message.
  const std::string refusal = "Installation impossible : disque plein. Sauvegarde conservée.";
  EXPECT_EQ(install(), refusal);
  EXPECT_EQ(phases(), (std::vector<std::string>{"backing_up", "installing", "recoverable_error"}));
  EXPECT_EQ(service_->status().message, refusal);
  // The package was already handed to apply, yet a refusal returns it to the pending slot; the
  // retry below relies on that.
  EXPECT_TRUE(service_->has_pending());
  EXPECT_EQ(complete_backups().size(), 1u);
  EXPECT_EQ(plug_in_->restarts, 0);
  expect_released("plug-in refused");
  EXPECT_EQ(local_storage::write_gate::PAUSED.load(), false) << "ordinary writes work again";

  plug_in_->refusal.reset();
  EXPECT_EQ(install(), "");
  EXPECT_EQ(complete_backups().size(), 2u) << "a new attempt makes a second backup";
}

// A plug-in that ends with a failure of its own, not with a refusal: the
// interruption's text, the package released, the journal left at
// "installing" for the next start, nothing held.
TEST_F(Installation, AnInterruptedPlugInReleasesThePackageAndLeavesTheJournalInstalling) {
  offer();
  plug_in_->fails = true;
  EXPECT_EQ(install(), "L’installation a été interrompue. Sauvegarde conservée.");
  EXPECT_EQ(phases(), (std::vector<std::string>{"backing_up", "installing"}));
  // No "recoverable_error" is announced here, unlike after a refusal. The next start makes that
  // change: finish_startup turns a stored "installing" into "recoverable_error" when the same
  // version is running.
  EXPECT_EQ(service_->status().phase, "installing");
  EXPECT_FALSE(service_->has_pending());
  EXPECT_EQ(complete_backups().size(), 1u);
  EXPECT_EQ(plug_in_->restarts, 0);
  expect_released("plug-in interrupted");
}

// The same of the backup, the journal left at "backing_up". A backup that
// ends so leaves the write gate broken for the rest of the process: it runs
// in a process of its own, which tells what it found on its way out.
TEST_F(Installation, AnInterruptedBackupReleasesThePackageAndLeavesTheJournalBackingUp) {
  // In this style the child process starts the test program again and runs this test from its
  // beginning, so it gets a fixture of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Everything in the block happens in the child, where a failed expectation would not reach the
  // parent. The findings are therefore folded into the exit code, 0 or 1, and the reply and phase
  // go to stderr, where the parent matches them. _Exit skips destructors, so the fixture's
  // teardown does not run there.
  EXPECT_EXIT(
      {
        offer();
        backup_fails_ = true;
        const std::string reply = install();
        const std::string phase = service_->status().phase;
        const bool found = reply == "Sauvegarde interrompue" && phase == "backing_up" && !service_->has_pending() &&
                           plug_in_->applied.empty() && !local_storage::write_gate::PAUSED.load() &&
                           updates::InstallationLock::take(data_).has_value();
        std::fprintf(stderr, "reply %s, phase %s\n", reply.c_str(), phase.c_str());
        std::fflush(stderr);
        std::_Exit(found ? 0 : 1);
      },
      testing::ExitedWithCode(0), "reply Sauvegarde interrompue, phase backing_up");
}

// A journal that cannot be saved (state.json turned into a folder) once a
// phase was announced: the save's refusal, nothing held, no restart.
TEST_F(Installation, AJournalThatCannotBeSavedEndsTheInstallation) {
  struct Case {
    const char* what;
    std::string breaking_after;
    bool package_kept;
    std::size_t applied;
  };
  // In the first row the save of "installing" fails, so the plug-in is never called. In the second
  // "installing" is saved and the package applied once, then the save of "restarting" fails and no
  // restart follows. The package is gone in both.
  const Case cases[] = {
      {"saving installing", "backing_up", false, 0},
      {"saving restarting", "installing", false, 1},
  };
  const fs::path journal_file = data_ / "updates" / "state.json";
  for (const Case& row : cases) {
    offer();
    plug_in_->applied.clear();
    // Swaps state.json for a folder with something in it. A file cannot be renamed over a
    // non-empty folder, so the next save fails while the one already made stays valid.
    on_status_ = [&](const std::string& phase) {
      if (phase != row.breaking_after) return;
      fs::remove(journal_file);
      fs::create_directories(journal_file / "blocked");
    };
    EXPECT_EQ(install(), "Journal de mise à jour non enregistré") << row.what;
    // The hook refers to this round's row, so it must not outlive the round. The blocking folder
    // goes too, or the next round could not save its first phase.
    on_status_ = nullptr;
    fs::remove_all(journal_file);
    EXPECT_EQ(service_->has_pending(), row.package_kept) << row.what;
    EXPECT_EQ(plug_in_->applied.size(), row.applied) << row.what;
    EXPECT_EQ(plug_in_->restarts, 0) << row.what;
    expect_released(row.what);
    service_->take_pending();
  }
}

// Exercises the real installer on a folder holding one program file: a replacement that works,
// then one that is refused.
TEST(ExecutableInstaller, ReplacesTheProgramWholeOrNotAtAll) {
  database_testing::TempFolder folder;
  const fs::path program = folder.path() / "corvantile-studio";
  std::ofstream(program) << "old";
  updates::ExecutableInstaller installer;
  EXPECT_EQ(installer.apply(folder.path(), {{}, "new"}), std::nullopt);
  EXPECT_EQ(read_file(program), "new");
  // A file made by an ordinary stream is not executable, so this bit has to come from the
  // installer. Only the owner's bit is tested, since the others may vary.
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  // A folder that does not exist gives a refusal text and not an exception.
  EXPECT_TRUE(installer.apply(folder.path() / "missing", {{}, "newer"}).has_value());
  EXPECT_EQ(read_file(program), "new");
  // One entry is the program alone; a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no staged file left";
}

}  // namespace install_test
