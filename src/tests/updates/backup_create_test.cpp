// The pre-update backup of a small data directory: what is copied and what is
// left (updates/, the historical backup folders, client.lock, the live
// database's -wal and -shm), the database copied consistently, the inventory
// text, the progress events, the space rule at its boundary, the file limit,
// and refusals that leave the data directory and the write gate whole.
#include "local_storage/write_gate.hpp"
#include "updates/backup_create.hpp"
#include "updates/journal.hpp"

#include "startup/database.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "tests/database/fixture.hpp"
#include "tests/refusal.hpp"

#include "common/hash.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <set>

namespace backup_create_test {

namespace fs = std::filesystem;
using nlohmann::json;
using test_refusals::refusal_of;
using local_storage::write_gate::Pause;

// Kind and message together, in the shape refusal_of returns, so that one comparison checks both.
const auto backup_refusal = std::pair(domain::ErrorKind::Validation, local_storage::write_gate::backup_failed_error().message());

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so this alone cannot prove that an empty
// file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test its own data directory and an App whose progress events are collected. A test
// picks its store with open_store, then calls backup(), which holds the pause that create()
// requires.
class PreUpdateBackup : public ::testing::Test {
 protected:
  PreUpdateBackup() : app_(1, 1) {
    // The resolved path is used throughout, so that paths returned by the backup can be compared
    // with data_ even if the temporary folder is reached through a link.
    data_ = fs::canonical(folder_.path());
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_, std::nullopt}));
    app_.route(
        [this](std::string_view event, std::string_view payload) {
          // The lock lets the handler be called from another thread than the one that reads the
          // events.
          const std::lock_guard lock(mutex_);
          if (event == updates::backup::progress_event) events_.push_back(json::parse(payload));
        },
        [](int) {});
  }
  // The handler captures this fixture, and mutex_ and events_ are destroyed before app_ because
  // they are declared after it. Emptying the routes first keeps a late event from reaching them.
  ~PreUpdateBackup() override { app_.route({}, {}); }

  // The store on the database `name` of the data directory, or on the in-memory placeholder.
  void open_store(const std::string& name = "") {
    app_.states().manage(std::make_shared<shell::AppState>(startup::open_database(name.empty() ? ":memory:" : (data_ / name).string())));
  }
  shell::AppState& state() { return *app_.states().find<shell::AppState>(); }
  fs::path backup(std::uint64_t package = 0) {
    // The pause lives until create() has returned or thrown, so a refused backup does not hold up
    // the next one.
    const Pause pause = Pause::begin();
    return updates::backup::create(app_, package);
  }
  std::vector<json> events() {
    // Returns a copy made under the lock, which the caller can read while further events arrive.
    const std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<fs::path> backups() {
    std::vector<fs::path> found;
    // directory_iterator throws on a missing folder; here no folder simply means no backup.
    if (fs::exists(data_ / "updates" / "backups"))
      for (const auto& entry : fs::directory_iterator(data_ / "updates" / "backups")) found.push_back(entry.path());
    return found;
  }

  database_testing::TempFolder folder_;
  fs::path data_;
  shell::App app_;
  std::mutex mutex_;
  std::vector<json> events_;
};

TEST_F(PreUpdateBackup, CopiesTheDataDirectoryAndLeavesWhatIsNotData) {
  open_store("corvantile.sqlite");
  // In WAL mode the inserted row goes to the log first, and the store stays open, so a plain copy
  // of the main file could miss it.
  state().with_store("", [](shell::Store& store) {
    store.connection.execute_batch("PRAGMA journal_mode=WAL");
    store.connection.execute_batch(
        "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES('u','Anne','Martin','amartin','x','technician','t')");
  });
  // Without a -wal file on disk, finding the user in the copy at the end would prove nothing about
  // the log.
  ASSERT_TRUE(fs::exists(data_ / "corvantile.sqlite-wal"));
  // These files must all arrive. The historical folder names are special only directly in a data
  // folder: p1/sub/recovery-backups is one level too deep and is copied. Likewise other.sqlite-wal
  // is no companion of the live database.
  const std::map<std::string, std::string> copied = {
      {"company-logos/a.png", std::string(70000, 'p')},
      {"cloud-profiles/p1/notes.bin", "profil"},
      {"cloud-profiles/p1/sub/recovery-backups/walked.txt", "one level deeper is data"},
      {"other.sqlite-wal", "only the live database's companions are left"},
      {"empty", ""},
  };
  for (const auto& [path, bytes] : copied) write_file(data_ / path, bytes);
  write_file(data_ / "updates" / "state.json", "{}");
  write_file(data_ / "cloud-profiles" / "p1" / "recovery-backups" / "old.sqlite", "historical");
  write_file(data_ / "encryption-recovery-v1" / "database.sqlcipher", "historical");
  fs::create_directories(data_ / "migration-backups");
  // A link is normally refused, as RefusalsLeaveTheDataAndTheGateWhole shows. This one stands in a
  // historical folder at the top, which is not walked, so the backup succeeds.
  fs::create_symlink("/etc/passwd", data_ / "migration-backups" / "link");
  write_file(data_ / "cloud-profiles" / "p1" / "client.lock", "lock");
  write_file(data_ / "client.lock", "lock");

  const fs::path folder = backup(1000);
  EXPECT_EQ(folder.parent_path(), data_ / "updates" / "backups");
  EXPECT_EQ(folder.filename().string().size(), 36u);
  struct stat status{};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  // The backup holds a copy of the user's data, so its folder is open to its owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  const std::string text = read_file(folder / "backup.json");
  const json inventory = json::parse(text);
  // The raw text is checked because parsing sorts the keys and drops the spacing, which would hide
  // a change in either.
  EXPECT_TRUE(text.starts_with(R"({"automaticRestore":false,"binaryVersion":")")) << "compact, keys in byte order";
  EXPECT_EQ(inventory["automaticRestore"], false);
  EXPECT_EQ(inventory["complete"], true);
  EXPECT_EQ(inventory["schemaVersion"], 1);
  EXPECT_EQ(inventory["binaryVersion"], std::string(updates::APP_VERSION.get()));
  EXPECT_TRUE(inventory["createdAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(inventory["keys"], "retained-in-os-vault");

  std::set<std::string> listed;
  for (const json& entry : inventory["files"]) {
    const std::string path = entry["path"];
    listed.insert(path);
    // The parsed keys are sorted, so "bytes" in first place means that no key of the entry sorts
    // before it.
    EXPECT_EQ(entry.begin().key(), "bytes");
    // Hash and size are worked out again from the file in the backup, so the inventory must
    // describe the copy as it lies on disk. The files written above are also compared with their
    // source bytes; the database is checked by its content further down.
    EXPECT_EQ(entry["sha256"], common::sha256_hex(read_file(folder / path))) << path;
    EXPECT_EQ(entry["bytes"], fs::file_size(folder / path)) << path;
    if (copied.contains(path)) {
      EXPECT_EQ(read_file(folder / path), copied.at(path)) << path;
    }
  }
  std::set<std::string> expected{"corvantile.sqlite"};
  for (const auto& [path, bytes] : copied) expected.insert(path);
  // Comparing the two sets exactly catches a file too many as well as a file missing.
  EXPECT_EQ(listed, expected) << "no updates/, no historical folder, no client.lock, no -wal or -shm";

  // The database copy is whole without its write-ahead log.
  const sqlite::Connection copy = startup::open_database((folder / "corvantile.sqlite").string());
  EXPECT_EQ(copy.query_int("SELECT COUNT(*) FROM users WHERE id='u'"), 1);

  // Progress: first {0, total}, each percent at most once, done = total last.
  const std::vector<json> seen = events();
  ASSERT_GE(seen.size(), 2u);
  const std::uint64_t total = seen.front()["total"];
  EXPECT_EQ(seen.front(), (json{{"done", 0}, {"total", total}}));
  EXPECT_EQ(seen.back()["done"], total);
  // One opening event plus at most one for each percent from 0 to 100: 1 + 101 = 102.
  EXPECT_LE(seen.size(), 102u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // A repeated or falling "done" fails here, so an event is worth sending only when more bytes
    // are copied.
    EXPECT_LT(seen[i - 1]["done"].get<std::uint64_t>(), seen[i]["done"].get<std::uint64_t>());
    EXPECT_LE(seen[i]["done"].get<std::uint64_t>(), total);
  }
  EXPECT_EQ(seen.front().dump().find("\"done\""), 1u) << "done before total";
}

// updates/ is left out, so there is nothing to copy and the total is 0. The opening and closing
// events are both sent all the same, although they are equal.
TEST_F(PreUpdateBackup, AnEmptyDataDirectoryGivesTwoEventsAndAnEmptyInventory) {
  open_store();
  write_file(data_ / "updates" / "state.json", "{}");
  const fs::path folder = backup();
  EXPECT_EQ(json::parse(read_file(folder / "backup.json"))["files"], json::array());
  EXPECT_EQ(events(), (std::vector<json>{{{"done", 0}, {"total", 0}}, {{"done", 0}, {"total", 0}}}));
}

TEST_F(PreUpdateBackup, ThePlaceholderStoreCopiesDatabaseFilesAsPlainFiles) {
  open_store();
  { const sqlite::Connection other = startup::open_database((data_ / "corvantile.sqlite").string()); }
  // The connection that created the file is closed at the end of its block, so the bytes read here
  // are settled. The app's own store is in memory, hence this file is not the live database and
  // must come out byte for byte.
  const std::string bytes = read_file(data_ / "corvantile.sqlite");
  const fs::path folder = backup();
  EXPECT_EQ(read_file(folder / "corvantile.sqlite"), bytes);
}

// Refusals: the backup refusal, nothing of the data directory changed, and
// the write gate still lets writers in afterwards.
TEST_F(PreUpdateBackup, RefusalsLeaveTheDataAndTheGateWhole) {
  open_store();
  write_file(data_ / "kept.txt", "kept");
  // Calls create() directly instead of through backup(), so no pause is held.
  EXPECT_EQ(refusal_of([&] { updates::backup::create(app_, 0); }), backup_refusal) << "without the pause";
  EXPECT_TRUE(backups().empty()) << "nothing created";

  struct Case {
    const char* what;
    fs::path link;
  };
  // The third row has migration-backups directly under cloud-profiles, which is not itself a data
  // folder. The name gets no exemption there, so the folder is walked and its link refused.
  const Case cases[] = {
      {"a link at the top", data_ / "link"},
      {"a link in a profile", data_ / "cloud-profiles" / "p" / "link"},
      {"a link in migration-backups below the top", data_ / "cloud-profiles" / "migration-backups" / "link"},
  };
  for (const Case& row : cases) {
    fs::create_directories(row.link.parent_path());
    // The target is an ordinary file inside the data directory: the link is refused for being a
    // link, not for where it leads.
    fs::create_symlink(data_ / "kept.txt", row.link);
    EXPECT_EQ(refusal_of([&] { backup(); }), backup_refusal) << row.what;
    // Each link is removed before the next row, so each refusal has a single cause and the last
    // backup can succeed.
    fs::remove(row.link);
  }
  EXPECT_EQ(read_file(data_ / "kept.txt"), "kept");
  EXPECT_NO_THROW(local_storage::write_gate::WRITES.shared()) << "a refused backup does not break the gate";
  EXPECT_NO_THROW(backup()) << "once the link is gone";
}

TEST_F(PreUpdateBackup, TheSpaceRuleAtItsBoundary) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // Three times the data, plus the package, plus a fixed 536,870,912 bytes: 30 + 7 + 536,870,912.
  EXPECT_EQ(updates::backup::required_space(10, 7), 30u + 7u + 536'870'912u);
  EXPECT_EQ(updates::backup::required_space(most / 2, 0), std::nullopt) << "3 × saturates, then the sum overflows";
  // A sum equal to the largest 64-bit value still counts; one byte more, on the next line,
  // overflows and gives no value.
  EXPECT_EQ(updates::backup::required_space(0, most - 536'870'912), most);
  EXPECT_EQ(updates::backup::required_space(0, most - 536'870'911), std::nullopt);

  open_store();
  // A quarter of the 64-bit range does not overflow the sum, so the refusal comes from the free
  // space on the disk. It carries the space message, not the general backup refusal, and no folder
  // is left behind.
  EXPECT_EQ(refusal_of([&] { backup(most / 4); }),
            std::pair(domain::ErrorKind::Validation, updates::backup::space_error().message()));
  EXPECT_TRUE(backups().empty());
}

TEST_F(PreUpdateBackup, AtMostOneHundredThousandFilesAreInventoried) {
  const fs::path many = data_ / "many";
  fs::create_directories(many);
  // Each stream is a temporary that creates an empty file and closes it at once, so the
  // inventory's byte sum stays 0 while the number of files reaches the limit.
  for (std::size_t i = 0; i < updates::backup::max_files; ++i) std::ofstream(many / std::to_string(i));
  std::vector<fs::path> files;
  EXPECT_EQ(updates::backup::inventory(data_, data_, files), 0u);
  EXPECT_EQ(files.size(), updates::backup::max_files);
  std::ofstream(many / "one-more");
  files.clear();
  // Exactly max_files passes; one file more is refused instead of giving a cut list.
  EXPECT_EQ(refusal_of([&] { updates::backup::inventory(data_, data_, files); }), backup_refusal);
}

TEST_F(PreUpdateBackup, AVerifiedCopyNeverReplacesAFile) {
  write_file(data_ / "source", "source bytes");
  write_file(data_ / "taken", "taken");
  // The destination exists, so the copy is refused before its content is touched.
  EXPECT_EQ(refusal_of([&] { updates::backup::copy_verified(data_ / "source", data_ / "taken"); }), backup_refusal);
  EXPECT_EQ(read_file(data_ / "taken"), "taken");
  const updates::backup::Entry entry = updates::backup::copy_verified(data_ / "source", data_ / "copy");
  EXPECT_EQ(entry.bytes, 12u);
  EXPECT_EQ(entry.sha256, common::sha256_hex("source bytes"));
  // A file that cannot be read gives the same refusal as a failed copy.
  EXPECT_EQ(refusal_of([&] { updates::backup::digest(data_ / "missing"); }), backup_refusal);
}

}  // namespace backup_create_test
