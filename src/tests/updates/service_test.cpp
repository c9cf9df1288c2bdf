// The update journal on disk, the start-up validation of the running
// version, and the small update commands.
#include "updates/installation_lock.hpp"
#include "updates/journal.hpp"
#include "updates/service.hpp"

#include "tests/database/fixture.hpp"

#include "common/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>

namespace service_test {

namespace fs = std::filesystem;
using database_testing::TempFolder;

// Creates missing parent folders, so callers can name a file deep inside an empty temporary
// folder.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Follows links, and gives an empty string for a file that cannot be opened.
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Gives the refusal's message, or "" when the action went through. Only AppError is caught: any
// other exception leaves the helper and fails the test. Each refusal must also be of the
// Validation kind, which is checked here for all callers.
std::string refusal_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
    return error.message();
  }
  return "";
}

// A journal text of exactly `size` bytes, padded in its notes.
std::string journal_of_size(std::size_t size) {
  // The length without notes is measured first, then the gap is filled. The letter n needs no JSON
  // escape, so each one adds exactly one byte: if the bare text took 500 bytes, a size of 262,144
  // would need 261,644 letters. The size must not be below the bare length, or the unsigned
  // subtraction wraps round.
  updates::Journal journal = updates::fresh_journal();
  journal.notes.clear();
  const std::size_t bare = common::to_text(journal).size();
  journal.notes.assign(size - bare, 'n');
  return common::to_text(journal);
}

TEST(UpdateJournal, AFreshJournalWritesAllItsMembersInOrder) {
  const updates::Journal journal = updates::fresh_journal();
  // Pins the length of the built-in notes, so a change to their text has to be made here as well.
  EXPECT_EQ(updates::built_in_notes.size(), 692u);
  // Written out by hand because the order of the members is part of what is tested, and
  // nlohmann::json would sort them by name. Only the random installation id and the notes are
  // filled in, the notes through dump() to get their escapes.
  const std::string expected =
      R"({"schemaVersion":1,"installationId":")" + journal.installation_id +
      R"(","runningVersion":"1.0.3","previousVersion":null,"targetVersion":null,"phase":"idle","notes":)" +
      nlohmann::json(std::string(updates::built_in_notes)).dump() +
      R"(,"downloaded":0,"total":null,"lastCheck":null,"message":null,"backup":null,)"
      R"("preferences":{"automaticCheck":true,"automaticDownload":false,"installWhenIdle":false,"intervalMinutes":60},)"
      R"("notified":[],"deferredUntil":null,"seen":{},"startupValidated":true})";
  EXPECT_EQ(common::to_text(journal), expected);
  // The form of a random, version 4 UUID in lower case: the third group begins with 4, the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(journal.installation_id,
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(updates::fresh_journal().installation_id, journal.installation_id);
}

// Each text is a valid journal with one thing changed, so the refusal can only come from that
// change.
TEST(UpdateJournal, ReadingRefusesWhatIsNotAJournalOfOurs) {
  const std::string valid = common::to_text(updates::fresh_journal());
  nlohmann::json lacking_seen = nlohmann::json::parse(valid);
  lacking_seen.erase("seen");
  // Leaves out the members that may be null; reading must take their absence for null and not
  // refuse.
  nlohmann::json minimal = nlohmann::json::parse(valid);
  for (const char* optional : {"lastCheck", "message", "backup", "total", "targetVersion", "previousVersion",
                               "deferredUntil"})
    minimal.erase(optional);
  nlohmann::json extra = nlohmann::json::parse(valid);
  extra["future"] = {{"a", 1}};
  nlohmann::json schema_two = nlohmann::json::parse(valid);
  schema_two["schemaVersion"] = 2;
  nlohmann::json bad_id = nlohmann::json::parse(valid);
  bad_id["installationId"] = "not-a-uuid";
  nlohmann::json wide_download = nlohmann::json::parse(valid);
  // 4294967296 is 2 to the power 32, the first value that no longer fits 32 unsigned bits. The
  // table expects the undecodable text for it and not the incompatible one, so it fails while
  // decoding, before the schema number is compared.
  wide_download["schemaVersion"] = 4294967296;
  nlohmann::json as_array = nlohmann::json::array();
  // The array form carries the values without names, so their position is all that identifies
  // them. Parsing as ordered_json keeps the written order; plain json would hand them over sorted
  // by name.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(valid);
  for (const auto& [name, value] : in_order.items())
    as_array.push_back(nlohmann::json::parse(value.dump()));

  // There are three refusals to tell apart: this one for content that does not decode, "invalide"
  // alone for a file rejected by its size or kind, and "incompatible" for a journal that decodes
  // but has another schema or a bad id.
  const std::string undecodable = "Journal de mise à jour invalide ; aucune donnée effacée";
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // empty: read
  };
  // The size limit is inclusive: 262,144 bytes are read, one more is refused. For the duplicated
  // member the closing brace is cut off and a second phase appended; it repeats the same value
  // "idle" and is refused all the same.
  const Case cases[] = {
      {"exactly 262,144 bytes", journal_of_size(262'144), ""},
      {"262,145 bytes", journal_of_size(262'145), "Journal de mise à jour invalide"},
      {"without the optional members", minimal.dump(), ""},
      {"an unknown member", extra.dump(), ""},
      {"the array form", as_array.dump(), ""},
      {"without seen", lacking_seen.dump(), undecodable},
      {"a duplicated member", valid.substr(0, valid.size() - 1) + R"(,"phase":"idle"})", undecodable},
      {"trailing content", valid + " x", undecodable},
      {"a number outside its type", wide_download.dump(), undecodable},
      {"schema 2", schema_two.dump(), "Journal de mise à jour incompatible"},
      {"an installation id that is no UUID", bad_id.dump(), "Journal de mise à jour incompatible"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write(folder.path() / "state.json", c.text);
    EXPECT_EQ(refusal_of([&] { updates::read_journal(folder.path() / "state.json"); }), c.refusal) << c.what;
  }

  // The target is a valid journal and is read successfully under its own name below, so the link
  // itself is the reason for the refusal.
  TempFolder folder;
  write(folder.path() / "real.json", valid);
  fs::create_symlink(folder.path() / "real.json", folder.path() / "state.json");
  EXPECT_EQ(refusal_of([&] { updates::read_journal(folder.path() / "state.json"); }),
            "Journal de mise à jour invalide")
      << "a link, even to a valid journal";
  const updates::Journal read = updates::read_journal(folder.path() / "real.json");
  EXPECT_EQ(common::to_text(read), valid);
}

TEST(UpdateJournal, AFailedSaveKeepsFileAndMemoryAndLeavesNoTemporaryFile) {
  TempFolder folder;
  updates::Updates service(folder.path(), updates::fresh_journal(), {}, false);
  // save() applies the change and returns the resulting journal, which is then compared with the
  // file byte for byte.
  const updates::Journal saved = service.save([](updates::Journal& j) { j.phase = "checking"; });
  EXPECT_EQ(read(folder.path() / "state.json"), common::to_text(saved));

  fs::remove(folder.path() / "state.json");
  fs::create_directories(folder.path() / "state.json" / "inside");  // the rename cannot replace it
  EXPECT_EQ(refusal_of([&] { service.save([](updates::Journal& j) { j.phase = "up_to_date"; }); }),
            "Journal de mise à jour non enregistré");
  // Still the phase of the last successful save: a change that could not be written must not show
  // in memory either, or the service and its file would disagree.
  EXPECT_EQ(service.status().phase, "checking");
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

// Runs the start-up step over a journal that each test shapes for itself, inside a temporary data
// directory. Every call of start() replaces the service, so one test can play several starts in a
// row over the same folder and its backups.
class UpdateStartup : public testing::Test {
 protected:
  // The service over a journal that recorded `stored`, started as `running`.
  updates::Journal start(const std::function<void(updates::Journal&)>& stored, const std::string& running) {
    // Begins from a fresh journal, so a test sets only the members it cares about; all others hold
    // their first-start values.
    updates::Journal journal = updates::fresh_journal();
    stored(journal);
    service_ = std::make_unique<updates::Updates>(dir(), journal, updates::Settings{}, false);
    updates::finish_startup(*service_, running);
    const updates::Journal after = service_->status();
    EXPECT_EQ(read(dir() / "state.json"), common::to_text(after)) << "start-up saves what it keeps";
    return after;
  }
  // The same place where updates::init looks for its journal, given the data directory.
  fs::path dir() const { return data_.path() / "updates"; }
  // Writes the inventory alone, without any saved data: pruning needs no more than this to
  // recognise a complete backup and its age.
  void complete_backup(const std::string& name, const std::string& created) const {
    write(dir() / "backups" / name / "backup.json", R"({"complete":true,"createdAt":")" + created + R"("})");
  }

  TempFolder data_;
  std::unique_ptr<updates::Updates> service_;
};

TEST_F(UpdateStartup, TheFirstStartWritesAFreshJournal) {
  // The data directory is still empty here, so init also has to create the updates folder.
  const auto service = updates::init(data_.path(), {.version = "1.0.3"});
  ASSERT_TRUE(service) << service.error().message();
  const updates::Journal journal = (*service)->status();
  EXPECT_EQ(journal.phase, "idle");
  EXPECT_TRUE(journal.startup_validated);
  EXPECT_EQ(journal.notes, updates::built_in_notes);
  EXPECT_EQ(journal.preferences, updates::Preferences{});
  EXPECT_EQ(read(dir() / "state.json"), common::to_text(journal));
  // With no previous version recorded there is nothing to announce, so a first installation does
  // not show release notes.
  EXPECT_FALSE(updates::profile_ready(**service, data_.path(), false).at("show"));
}

TEST_F(UpdateStartup, ANewVersionIsRecordedAndAnInterruptedOperationRepaired) {
  const std::string new_start = "Nouveau binaire démarré. Les profils verrouillés seront vérifiés à leur ouverture.";
  const std::string download_again = "Téléchargez à nouveau le paquet pour vérifier sa signature dans cette session.";
  const std::string old_restarted = "L’ancienne version a redémarré. L’installation n’est pas confirmée.";
  // The stored members describe the journal before the start and `running` the program that
  // starts; the remaining ones are what the journal must hold afterwards.
  struct Case {
    const char* what;
    std::string stored_version, stored_phase;
    std::optional<std::string> target;
    std::string running;
    std::string phase;
    std::optional<std::string> message;
    std::optional<std::string> previous;
    std::optional<std::string> target_after;
  };
  // Any difference between the stored and the running version counts as a new version, so a
  // downgrade and the malformed "1.0" are treated like an upgrade: the old version becomes the
  // previous one and the target is cleared. With the same version the phase decides: "installing"
  // becomes an error, an interrupted download or check falls back to "available" with a target and
  // to "idle" without one, and an unknown phase is left alone.
  const Case cases[] = {
      {"upgrade during restarting", "1.0.3", "restarting", "1.0.4", "1.0.4", "startup_validated", new_start, "1.0.3",
       std::nullopt},
      {"downgrade", "1.0.4", "idle", std::nullopt, "1.0.3", "startup_validated", new_start, "1.0.4", std::nullopt},
      {"not a semantic version", "1.0", "idle", std::nullopt, "1.0.3", "startup_validated", new_start, "1.0",
       std::nullopt},
      {"same version, installing", "1.0.3", "installing", "1.0.4", "1.0.3", "recoverable_error", old_restarted,
       std::nullopt, "1.0.4"},
      {"same version, downloading", "1.0.3", "downloading", "1.0.4", "1.0.3", "available", download_again,
       std::nullopt, "1.0.4"},
      {"same version, checking, nothing offered", "1.0.3", "checking", std::nullopt, "1.0.3", "idle", download_again,
       std::nullopt, std::nullopt},
      {"same version, an unknown phase", "1.0.3", "somewhere", std::nullopt, "1.0.3", "somewhere", std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const updates::Journal after = start(
        [&](updates::Journal& j) {
          j.running_version = c.stored_version;
          j.phase = c.stored_phase;
          j.target_version = c.target;
          // Marker values that are not zero, so the checks below can tell a counter that was reset
          // from one that was kept.
          j.downloaded = 5000;
          j.total = 9000;
          j.startup_validated = false;
        },
        c.running);
    EXPECT_EQ(after.phase, c.phase) << c.what;
    EXPECT_EQ(after.message, c.message) << c.what;
    EXPECT_EQ(after.previous_version, c.previous) << c.what;
    EXPECT_EQ(after.target_version, c.target_after) << c.what;
    EXPECT_EQ(after.running_version, c.running) << c.what;
    const bool new_version = c.stored_version != c.running;
    // Picks out the two rows whose download or check was interrupted, by the message they expect.
    const bool repaired = !new_version && c.message == download_again;
    // Three outcomes: a new version clears both counters, a repaired operation goes back to 0 of
    // 9000, and the remaining rows keep 5000 of 9000.
    EXPECT_EQ(after.downloaded, new_version || repaired ? 0u : 5000u) << c.what;
    EXPECT_EQ(after.total, new_version ? std::nullopt : std::optional<std::uint64_t>(9000)) << c.what;
    // The flag was stored as false, so true can only come from the start of a new version; a
    // repeated start of the same version does not confirm anything.
    EXPECT_EQ(after.startup_validated, new_version) << c.what;
  }
}

TEST_F(UpdateStartup, OnlyAnUpgradePrunesBackupsAndOnlyWhenTheLockIsFree) {
  // Three complete backups dated January to March 2026, so their age follows their number.
  for (int n = 1; n <= 3; ++n)
    complete_backup(fmt::format("00000000-0000-4000-8000-00000000000{}", n), fmt::format("2026-0{}-01T00:00:00Z", n));
  fs::create_directories(dir() / "backups" / "00000000-0000-4000-8000-000000000009");  // no inventory
  // Counts every folder, complete or not, which makes four before any pruning.
  const auto count = [&] {
    return std::distance(fs::directory_iterator(dir() / "backups"), fs::directory_iterator());
  };

  start([](updates::Journal& j) { j.running_version = "1.0.4"; }, "1.0.3");
  EXPECT_EQ(count(), 4) << "a downgrade prunes nothing";
  {
    // Kept until the end of the block, so the start inside meets a lock that is taken. That start
    // still has to succeed and save its journal; only the pruning is left out.
    const auto held = updates::InstallationLock::take(data_.path());
    ASSERT_TRUE(held);
    start([](updates::Journal& j) { j.running_version = "1.0.3"; }, "1.0.4");
    EXPECT_EQ(count(), 4) << "another holder of installation.lock defers the pruning";
  }
  // The same upgrade again, now with the lock free. Of the four folders the two newest complete
  // ones stay, March and February; January and the folder without an inventory are removed.
  start([](updates::Journal& j) { j.running_version = "1.0.3"; }, "1.0.4");
  EXPECT_EQ(count(), 2);
  EXPECT_TRUE(fs::exists(dir() / "backups" / "00000000-0000-4000-8000-000000000003"));
  EXPECT_TRUE(fs::exists(dir() / "backups" / "00000000-0000-4000-8000-000000000002"));
}

TEST_F(UpdateStartup, AStoredIntervalOutsideTheChoicesBecomesAnHour) {
  // The running version equals the stored one, so this correction does not depend on a version
  // change. A stored value is corrected silently, while set_preferences refuses a bad interval.
  const updates::Journal after = start([](updates::Journal& j) { j.preferences.interval_minutes = 30; }, "1.0.3");
  EXPECT_EQ(after.preferences.interval_minutes, 60u);
}

TEST_F(UpdateStartup, AnUnusableJournalGivesTheDisabledServiceAndStaysUntouched) {
  // One byte above the limit that read_journal accepts.
  const std::string oversized(262'145, ' ');
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& file) { fs::create_directories(file); }},
      {"a link", [](const fs::path& file) {
         write(file.parent_path() / "real.json", common::to_text(updates::fresh_journal()));
         // The link points to a valid journal, so its content gives no reason for a refusal.
         fs::create_symlink(file.parent_path() / "real.json", file);
       }},
      {"too large", [&](const fs::path& file) { write(file, oversized); }},
  };
  for (const Case& c : cases) {
    TempFolder data;
    fs::create_directories(data.path() / "updates");
    const fs::path file = data.path() / "updates" / "state.json";
    c.make(file);
    // symlink_status does not follow links, so a link is seen as a link and not as the file behind
    // it. If start-up replaced it by a regular file, the later comparison would notice.
    const auto before = fs::symlink_status(file).type();
    // Stays empty for the folder and the link, which skips the content check at the end; for those
    // two only the kind of entry is compared.
    const std::string content = fs::is_regular_file(fs::symlink_status(file)) ? read(file) : "";
    const auto service = updates::init(data.path(), {.version = "1.0.3"});
    ASSERT_FALSE(service) << c.what;
    // init gives an error and no service. The disabled service is built separately, without a
    // path, and still answers status(), so there is a message to show.
    const auto disabled = updates::unavailable();
    const updates::Journal journal = disabled->status();
    EXPECT_EQ(journal.phase, "recoverable_error");
    EXPECT_EQ(journal.message, "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données "
                               "restent accessibles ; aucun journal n’a été remplacé.");
    // The disabled service can be read but not changed: a command that would save is refused with
    // a text of its own.
    EXPECT_EQ(refusal_of([&] { updates::defer(*disabled, 1); }),
              "Service de mise à jour désactivé ; journal conservé pour diagnostic");
    // The interval is checked before the service is asked to save, so a bad value gives the
    // interval's text even here.
    EXPECT_EQ(refusal_of([&] { updates::set_preferences(*disabled, {.interval_minutes = 120}); }),
              "Intervalle invalide");
    EXPECT_EQ(fs::symlink_status(file).type(), before) << c.what;
    if (!content.empty()) {
      EXPECT_EQ(read(file), content) << c.what;
    }
  }
}

TEST(UpdateCommands, DeferAndPreferencesChangeOnlyTheirMembers) {
  TempFolder folder;
  updates::Updates service(folder.path(), updates::fresh_journal(), {}, false);
  // Sets members that neither command should touch, so a change to them would be seen.
  service.save([](updates::Journal& j) {
    j.phase = "available";
    j.target_version = "1.0.4";
    j.notified = {"1.0.4"};
  });
  const updates::Journal deferred = updates::defer(service, 1'700'000'000);
  // One day later in seconds: 1,700,000,000 plus 86,400.
  EXPECT_EQ(deferred.deferred_until, 1'700'086'400);
  EXPECT_EQ(deferred.phase, "available");
  EXPECT_EQ(deferred.notified, std::vector<std::string>{"1.0.4"});

  EXPECT_EQ(refusal_of([&] { updates::set_preferences(service, {.interval_minutes = 120}); }), "Intervalle invalide");
  // Compares the whole journal, so a refused preference leaves no part of itself behind.
  EXPECT_EQ(service.status(), deferred);
  // 10080 minutes are seven days, one of the accepted choices, while the 120 above is not. The
  // member not named here keeps its default.
  const updates::Preferences chosen{.automatic_check = false, .automatic_download = true, .interval_minutes = 10080};
  const updates::Journal changed = updates::set_preferences(service, chosen);
  EXPECT_EQ(changed.preferences, chosen);
  EXPECT_EQ(read(folder.path() / "state.json"), common::to_text(changed));
}

TEST(UpdateCommands, ReleaseNotesShowOncePerProfileAfterAnUpgrade) {
  TempFolder folder;
  updates::Journal journal = updates::fresh_journal();
  // A recorded previous version is what makes this an upgrade; without one the notes would not
  // show at all.
  journal.previous_version = "1.0.2";
  updates::Updates service(folder.path(), journal, {}, false);
  // Nothing is created at this path: the service uses it only to tell one profile from another.
  const fs::path profile = "/data/cloud-profiles/one";
  const auto shown = [&](const fs::path& folder_of, bool seen) {
    return updates::profile_ready(service, folder_of, seen).at("show").get<bool>();
  };
  // Asking with `seen` false records nothing, so the second call gives the same answer as the
  // first.
  EXPECT_TRUE(shown(profile, false));
  EXPECT_TRUE(shown(profile, false));
  // Reporting the notes as seen already answers "show" false in the same reply. Both sides of the
  // comparison are nlohmann::json, which sorts names, so the order in which the members are listed
  // does not matter.
  const nlohmann::json reply = updates::profile_ready(service, profile, true);
  EXPECT_EQ(reply.dump(), nlohmann::json({{"notes", updates::built_in_notes}, {"show", false}, {"version", "1.0.3"}})
                              .dump());
  EXPECT_FALSE(shown(profile, false));
  // Seen is kept per profile, so another path still gets the notes.
  EXPECT_TRUE(shown("/data/cloud-profiles/two", false));
  // The journal stores the version last seen under a digest of the path, not under the path
  // itself.
  EXPECT_EQ(service.status().seen.at(updates::profile_digest(profile)), "1.0.3");
  EXPECT_EQ(updates::profile_digest(profile).size(), 64u);
}

}  // namespace service_test
