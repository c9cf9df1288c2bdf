// A commit is on the disk before it is answered: a VFS under the program's
// connections (plain, and keyed beneath the cipher layer) writes down every
// write, sync and deletion of the database and its rollback journal, and can
// make one of them fail as a failing disk would.
#include "fixtures.hpp"

#include "local_storage/cipher/keyed.hpp"
#include "local_storage/cipher/vfs.hpp"
#include "local_storage/connection.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace durable_commit_test {

using namespace storage_test;
namespace cipher = local_storage::cipher;

constexpr const char* recording_vfs = "durable-commit-recording";
constexpr const char* keyed_recording_vfs = "durable-commit-cipher";

// What the disk was asked, in order, of the database and its journal:
// "write database", "sync journal", "delete journal, folder synced", …
std::vector<std::string> events;
// An event that fails instead of reaching the disk, and the code it fails with.
std::string failing_event;
int failing_code = SQLITE_OK;

// The recording file: its lower file follows it in the same allocation.
struct RecordedFile {
  sqlite3_file base;
  const char* role;  // "database", "journal", or null for files not watched
  sqlite3_file* lower() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

sqlite3_vfs* unix_vfs() { return sqlite3_vfs_find("unix"); }

RecordedFile& recorded(sqlite3_file* file) { return *reinterpret_cast<RecordedFile*>(file); }

// Writes the event down; false when it is the one to fail.
bool happens(const char* role, const char* act, const std::string& detail = "") {
  if (role == nullptr) return true;
  const std::string event = std::string(act) + " " + role + detail;
  if (events.empty() || events.back() != event) events.push_back(event);
  return event != failing_event;
}

int file_close(sqlite3_file* file) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xClose(lower);
}
int file_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xRead(lower, buffer, amount, offset);
}
int file_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (!happens(recorded(file).role, "write")) return failing_code;
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xWrite(lower, buffer, amount, offset);
}
int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xTruncate(lower, size);
}
int file_sync(sqlite3_file* file, int flags) {
  if (!happens(recorded(file).role, "sync")) return failing_code;
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xSync(lower, flags);
}
int file_size(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xFileSize(lower, size);
}
int file_lock(sqlite3_file* file, int level) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xLock(lower, level);
}
int file_unlock(sqlite3_file* file, int level) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xUnlock(lower, level);
}
int file_reserved(sqlite3_file* file, int* out) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xCheckReservedLock(lower, out);
}
int file_control(sqlite3_file* file, int op, void* argument) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xFileControl(lower, op, argument);
}
int file_sector(sqlite3_file* file) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xSectorSize(lower);
}
int file_device(sqlite3_file* file) {
  sqlite3_file* lower = recorded(file).lower();
  return lower->pMethods->xDeviceCharacteristics(lower);
}

// Version 1: no shared memory, no memory mapping; rollback journals only.
constexpr sqlite3_io_methods recording_methods{1,           file_close,   file_read,     file_write,
                                               file_truncate, file_sync,  file_size,     file_lock,
                                               file_unlock, file_reserved, file_control, file_sector,
                                               file_device};

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  RecordedFile& f = recorded(file);
  f.base.pMethods = nullptr;
  f.role = (flags & SQLITE_OPEN_MAIN_DB) ? "database" : (flags & SQLITE_OPEN_MAIN_JOURNAL) ? "journal" : nullptr;
  const int rc = unix_vfs()->xOpen(unix_vfs(), name, f.lower(), flags, out_flags);
  if (rc == SQLITE_OK) f.base.pMethods = &recording_methods;
  return rc;
}

// A journal's deletion, with the folder sync SQLite asks for or not; a
// failing disk deletes it and then refuses the sync.
int vfs_delete(sqlite3_vfs*, const char* name, int sync_folder) {
  if (!std::string_view(name).ends_with("-journal")) return unix_vfs()->xDelete(unix_vfs(), name, sync_folder);
  if (happens("journal", "delete", sync_folder ? ", folder synced" : ", folder not synced"))
    return unix_vfs()->xDelete(unix_vfs(), name, sync_folder);
  unix_vfs()->xDelete(unix_vfs(), name, 0);
  return failing_code;
}

// The recording VFS over unix, and a cipher shim over it, registered once.
void register_recording_vfs() {
  static const bool registered = [] {
    cipher::install();
    static sqlite3_vfs vfs = *unix_vfs();
    vfs.iVersion = 1;
    vfs.szOsFile = static_cast<int>(sizeof(RecordedFile)) + unix_vfs()->szOsFile;
    vfs.pNext = nullptr;
    vfs.zName = recording_vfs;
    vfs.xOpen = vfs_open;
    vfs.xDelete = vfs_delete;
    sqlite3_vfs* previous = sqlite3_vfs_find(nullptr);
    // A shim takes the default VFS of the moment as its lower VFS.
    if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) return false;
    cipher::register_vfs(keyed_recording_vfs, cipher::CipherParameters::sqlcipher4(), false);
    return sqlite3_vfs_register(previous, 1) == SQLITE_OK;
  }();
  ASSERT_TRUE(registered);
}

std::string uri(const std::filesystem::path& path, const char* vfs) {
  return "file:" + path.string() + "?vfs=" + vfs;
}

struct Opening {
  const char* name;
  std::function<sqlite::Connection(const std::filesystem::path&)> open;
};

const std::vector<Opening>& openings() {
  static const std::vector<Opening> all{
      {"plain", [](const std::filesystem::path& path) { return local_storage::open_db(uri(path, recording_vfs)); }},
      {"keyed", [](const std::filesystem::path& path) {
         return cipher::open_keyed(uri(path, keyed_recording_vfs), key_of(7).bytes());
       }}};
  return all;
}

// The events of one committed insert, a repeated write and sync of the
// journal (its header is rewritten once its records are synced) told once.
std::vector<std::string> committed_insert(sqlite::Connection& db) {
  events.clear();
  db.execute_batch("BEGIN; INSERT INTO saves(text) VALUES ('pointage'); COMMIT;");
  std::vector<std::string> order;
  for (const std::string& event : events) {
    const std::size_t n = order.size();
    if (n >= 2 && order[n - 2] == "write journal" && order[n - 1] == "sync journal" && event == "write journal")
      order.pop_back(), order.pop_back();
    order.push_back(event);
  }
  return order;
}

TEST(DurableCommit, TheJournalsDeletionAndItsFolderSyncComeBeforeTheAnswer) {
  register_recording_vfs();
  for (const Opening& opening : openings()) {
    ScratchDir dir;
    sqlite::Connection db = opening.open(dir / "corvantile.sqlite");
    db.execute_batch("CREATE TABLE saves(id INTEGER PRIMARY KEY, text TEXT)");
    EXPECT_EQ(committed_insert(db),
              (std::vector<std::string>{"write journal", "sync journal", "write database", "sync database",
                                        "delete journal, folder synced"}))
        << opening.name;
    // What the change costs: the same commit at SQLite's default leaves the
    // journal's deletion unsynced, and the answered commit can be undone.
    db.execute_batch("PRAGMA synchronous=FULL");
    EXPECT_EQ(committed_insert(db).back(), "delete journal, folder not synced") << opening.name;
  }
}

// Each step of the commit failing as a failing disk does: the commit is
// refused, and the database reopens whole, without the refused save unless
// its journal was already gone.
TEST(DurableCommit, AFailingStepRefusesTheCommit) {
  register_recording_vfs();
  const struct {
    const char* event;
    int code;
    bool kept;
  } faults[] = {{"write journal", SQLITE_FULL, false},
                {"sync journal", SQLITE_IOERR_FSYNC, false},
                {"write database", SQLITE_IOERR_WRITE, false},
                {"sync database", SQLITE_IOERR_FSYNC, false},
                {"delete journal, folder synced", SQLITE_IOERR_DIR_FSYNC, true}};
  for (const Opening& opening : openings()) {
    for (const auto& fault : faults) {
      ScratchDir dir;
      const std::filesystem::path path = dir / "corvantile.sqlite";
      {
        sqlite::Connection db = opening.open(path);
        db.execute_batch("CREATE TABLE saves(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO saves(text) VALUES ('fiche')");
        failing_event = fault.event;
        failing_code = fault.code;
        EXPECT_THROW(db.execute_batch("BEGIN; INSERT INTO saves(text) VALUES ('photo'); COMMIT;"), sqlite::Error)
            << opening.name << ": " << fault.event;
        failing_event.clear();
      }
      sqlite::Connection db = opening.open(path);
      EXPECT_EQ(db.query_optional_text("PRAGMA integrity_check"), "ok") << opening.name << ": " << fault.event;
      EXPECT_EQ(db.query_int("SELECT count(*) FROM saves WHERE text='fiche'"), 1) << opening.name << ": " << fault.event;
      EXPECT_EQ(db.query_int("SELECT count(*) FROM saves WHERE text='photo'"), fault.kept ? 1 : 0)
          << opening.name << ": " << fault.event;
    }
  }
}

}  // namespace durable_commit_test
