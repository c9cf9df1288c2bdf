/*
 * Converts real data folders from plain to sealed storage and checks what is left on disk. One
 * helper builds a profile of ordinary files, a lock, an empty write-ahead log and two databases
 * with a hot journal; another goes over the result after migrate. The tests cover an empty folder,
 * a full profile converted twice, faults that must stop the run, a truncated temporary file, and a
 * child process killed at random moments. That last test runs migrate again in the same folder,
 * because a conversion has to be resumable from whatever the killed one left.
 */
#include "tests/local_storage/fixtures.hpp"

#include "local_storage/connection.hpp"
#include "local_storage/conversion.hpp"
#include "local_storage/registry.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace conversion_test {

using namespace storage_test;
namespace fs = std::filesystem;
using local_storage::migrate;

// The SQL in database_with_hot_journal spells this number out as 400; change both together.
constexpr int rows = 400;
// 0 + 1 + ... + 399 = 79800. The uncommitted update adds 100000 to n, so one leaked row is enough
// to break this sum.
constexpr std::int64_t committed_sum = rows * (rows - 1) / 2;
constexpr std::uint64_t limit = 1 << 30;

// A plain database at `path` of `rows` committed rows, with beside it the
// hot rollback journal of an update that spilled into the file and never
// committed. The journal is written after the database, so a walk listing
// the newest entry first meets it before its database.
void database_with_hot_journal(const fs::path& path) {
  ScratchDir scratch;
  const fs::path source = scratch / "source.sqlite";
  auto db = local_storage::raw_connection(source.string());
  // A cache of ten pages cannot hold the update of 400 rows of 600 bytes, so SQLite writes changed
  // pages to the file before any commit. The journal then holds the old pages needed to undo them.
  db.execute_batch(
      "PRAGMA journal_mode=DELETE; CREATE TABLE t (n INTEGER, body BLOB);"
      "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n + 1 < 400)"
      " INSERT INTO t SELECT n, randomblob(500) FROM k;"
      "PRAGMA cache_size=10; BEGIN; UPDATE t SET n = n + 100000, body = randomblob(600);");
  // Both copies are taken while the transaction is open: the rollback below restores the source
  // and deletes its journal.
  fs::copy_file(source, path);
  fs::copy_file(fs::path(source.string() + "-journal"), fs::path(path.string() + "-journal"));
  db.execute_batch("ROLLBACK;");
}

struct Profile {
  std::map<std::string, Bytes> files;  // relative path -> plain bytes, the databases and locks aside
  std::vector<std::string> databases{"corvantile.sqlite", "sub/notes.sqlite"};
};

Profile make_plain_profile(const fs::path& directory) {
  Profile profile;
  profile.files = {
      {"reference-objects/9a/9a3c.pdf", random_bytes(70'000, 2)},
      {"logos/entreprise.png", random_bytes(3'000, 3)},
      {"recovery-drafts/fiche-12.json", random_bytes(400, 4)},
      {"sub/notes.txt", random_bytes(100, 5)},
      {"vide.bin", {}},
  };
  for (const auto& [relative, bytes] : profile.files) {
    fs::create_directories((directory / relative).parent_path());
    put_file(directory / relative, bytes);
  }
  put_file(directory / "access-revoked.lock", bytes_of("lock"));
  put_file(directory / "corvantile.sqlite-wal", {});
  database_with_hot_journal(directory / "corvantile.sqlite");
  database_with_hot_journal(directory / "sub/notes.sqlite");
  return profile;
}

bool begins_plain_sqlite(const Bytes& bytes) {
  // The explicit length keeps the closing zero byte, which belongs to the 16-byte header of a
  // plain SQLite file.
  static const std::string header("SQLite format 3\0", 16);
  return bytes.size() >= 16 && std::equal(header.begin(), header.end(), bytes.begin());
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The end state of a conversion: the marker, every file sealed in place and
// in the recovery directory with its bytes, the databases keyed with every
// committed row and no uncommitted one, and nothing anywhere left plain.
void expect_converted(const fs::path& directory, const local_storage::Context& context, const Profile& profile) {
  const fs::path recovery = directory / "encryption-recovery-v1";
  EXPECT_EQ(context.decode(file_bytes(directory / ".storage-v1"), 64), bytes_of("complete"));
  for (const auto& [relative, bytes] : profile.files) {
    for (const fs::path& place : {directory, recovery}) {
      SCOPED_TRACE((place / relative).string());
      ASSERT_TRUE(fs::exists(place / relative));
      EXPECT_EQ(context.decode(file_bytes(place / relative), limit), bytes);
    }
  }
  EXPECT_EQ(file_bytes(directory / "access-revoked.lock"), bytes_of("lock"));
  // The main database changes its name in the recovery directory; the nested one keeps its
  // relative path.
  for (const fs::path& db : {directory / "corvantile.sqlite", recovery / "database.sqlcipher",
                             directory / "sub/notes.sqlite", recovery / "sub/notes.sqlite"}) {
    SCOPED_TRACE(db.string());
    auto connection = context.open_db(db.string());
    // Opening with the key is not enough: the count and the sum show that the journal was applied
    // and the spilled update undone.
    EXPECT_EQ(connection.query_int("SELECT count(*) FROM t"), rows);
    EXPECT_EQ(connection.query_int("SELECT sum(n) FROM t"), committed_sum);
  }
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename();
    if (name.ends_with(".lock") || name == "corvantile.sqlite-wal") continue;
    SCOPED_TRACE(entry.path().string());
    const Bytes bytes = file_bytes(entry.path());
    EXPECT_FALSE(begins_plain_sqlite(bytes));
    // The first 32 bytes stand for the whole file. The size test is needed for the empty file: it
    // has no 32 bytes to take, and an empty needle would be found everywhere.
    for (const auto& [relative, original] : profile.files)
      if (original.size() >= 32) {
        EXPECT_FALSE(contains(bytes, Bytes(original.begin(), original.begin() + 32)));
      }
  }
}

std::map<std::string, Bytes> snapshot(const fs::path& directory) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    if (entry.is_regular_file()) files[entry.path().lexically_relative(directory)] = file_bytes(entry.path());
  return files;
}

TEST(Conversion, EmptyDirectoryGainsTheRecoveryDirectoryAndTheMarker) {
  ScratchDir scratch;
  const auto context = make_context(11, "empty");
  migrate(scratch.path(), context);
  EXPECT_EQ(listing(scratch.path()), (std::vector<std::string>{".storage-v1", "encryption-recovery-v1"}));
  EXPECT_TRUE(fs::is_empty(scratch / "encryption-recovery-v1"));
  // The path need not exist: the context is found through the directory it lies in.
  EXPECT_EQ(local_storage::context(scratch / "x"), context);
}

TEST(Conversion, PlainProfileBecomesSealedAndASecondRunChangesNothing) {
  ScratchDir scratch;
  const Profile profile = make_plain_profile(scratch.path());
  // Makes sure the journal was there to begin with, or its absence after the run would prove
  // nothing.
  ASSERT_TRUE(fs::exists(scratch / "sub/notes.sqlite-journal"));
  const auto context = make_context(12, "full");
  migrate(scratch.path(), context);
  expect_converted(scratch.path(), *context, profile);
  EXPECT_FALSE(fs::exists(scratch / "sub/notes.sqlite-journal"));
  EXPECT_EQ(local_storage::context(scratch / "corvantile.sqlite"), context);

  const auto before = snapshot(scratch.path());
  // A context made anew from the same arguments, as after a restart, must accept the sealed files
  // and leave their bytes unchanged.
  migrate(scratch.path(), make_context(12, "full"));
  EXPECT_EQ(snapshot(scratch.path()), before);
}

TEST(Conversion, RunsStopAndRegisterNothingOnFaults) {
  const auto context = make_context(13, "faults");
  const auto other = make_context(14, "faults");
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> cases = {
      {"symbolic link", [](const fs::path& d) { fs::create_directory_symlink("/tmp", d / "lien"); }},
      {"one-byte wal", [](const fs::path& d) { put_file(d / "corvantile.sqlite-wal", bytes_of("x")); }},
      {"non-empty shm in a subdirectory",
       [](const fs::path& d) { fs::create_directory(d / "sub"); put_file(d / "sub/corvantile.sqlite-shm", bytes_of("x")); }},
      {"database of 10 bytes", [](const fs::path& d) { put_file(d / "corvantile.sqlite", Bytes(10, 1)); }},
      {"name not UTF-8", [](const fs::path& d) { put_file(d / "bad\xff.txt", bytes_of("x")); }},
      {"sealed under another key", [&](const fs::path& d) { put_file(d / "a.bin", other->encode(bytes_of("x"))); }},
      {"keyed database under another key",
       [&](const fs::path& d) {
         auto plain = local_storage::raw_connection((d / "x.sqlite").string());
         plain.execute_batch("CREATE TABLE t (n INTEGER);");
       }},
      {"marker with one more letter",
       [&](const fs::path& d) { put_file(d / ".storage-v1", context->encode(bytes_of("completed"))); }},
      {"marker under another key",
       [&](const fs::path& d) { put_file(d / ".storage-v1", other->encode(bytes_of("complete"))); }},
  };
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    ScratchDir scratch;
    prepare(scratch.path());
    // Matched by the case's text, so renaming the case must be done here as well.
    if (name == "keyed database under another key") {
      // Converted under `other` first, then met with `context`.
      migrate(scratch.path(), other);
      // Without the marker the run has to look at the files, and the refusal comes from their key
      // instead of the marker's.
      fs::remove(scratch / ".storage-v1");
    }
    put_file(scratch / "plain.txt", bytes_of("reste lisible"));
    // In the case converted first, `other` is already registered for this folder, so a failed run
    // must leave the earlier registration as it was, not clear it.
    const auto registered_before = local_storage::context(scratch / "plain.txt");
    EXPECT_TRUE(fails_sealed([&] { migrate(scratch.path(), context); }));
    EXPECT_EQ(local_storage::context(scratch / "plain.txt"), registered_before);
    // The marker may exist only in the cases that planted one, recognised by the word in their
    // name.
    EXPECT_FALSE(fs::exists(scratch / ".storage-v1") && name.find("marker") == std::string::npos);
  }
}

TEST(Conversion, ATemporaryFileCutShortIsSealedLikeAnyOther) {
  ScratchDir scratch;
  const auto context = make_context(16, "temporary");
  Bytes head = context->encode(random_bytes(5000, 6));
  // Keeps the start of a sealed file and loses its end, as a write cut off midway would.
  head.resize(3000);
  put_file(scratch / ".tmpAb12Cd", head);
  put_file(scratch / ".tmpAb12Ce.bin", head);
  // Only the temporary form is taken as ordinary: any other name is a damaged sealed file.
  EXPECT_TRUE(fails_sealed([&] { migrate(scratch.path(), context); }));
  fs::remove(scratch / ".tmpAb12Ce.bin");
  migrate(scratch.path(), context);
  // The fragment is treated as plain content: decoding gives back the 3000 cut bytes, not the 5000
  // random ones they came from.
  EXPECT_EQ(context->decode(file_bytes(scratch / ".tmpAb12Cd"), limit), head);
  EXPECT_EQ(context->decode(file_bytes(scratch / "encryption-recovery-v1/.tmpAb12Cd"), limit), head);
}

// Runs migrate in a child killed after `delay`; true when it ran to its end first.
bool killed_run(const fs::path& directory, const local_storage::SharedContext& context,
                std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Nothing may leave this block: the child is a copy of the test process, and an exception or a
    // normal return would let it carry on with the tests. _exit also skips the exit handlers
    // inherited from the parent.
    try {
      migrate(directory, context);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  // A child that has already ended stays unreaped until waitpid, so its pid cannot have passed to
  // another process when the signal is sent.
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status);
}

TEST(Conversion, KilledAnywhereAndRunAgainEndsConvertedWithNothingLostOrPlain) {
  ScratchDir scratch;
  const fs::path templ = scratch / "template";
  fs::create_directory(templ);
  const Profile profile = make_plain_profile(templ);
  const auto context = make_context(15, "kill");

  const fs::path timed = scratch / "timed";
  fs::copy(templ, timed, fs::copy_options::recursive);
  const auto start = std::chrono::steady_clock::now();
  migrate(timed, context);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  // A forked child can run faster than the timed run (warm caches, a quieter machine): every run
  // that ends before its kill narrows the window, so the kills keep landing inside the conversion.
  std::mt19937 draw(20261216);
  std::int64_t window = full.count();
  int finished_early = 0;
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    const fs::path directory = scratch / ("run-" + std::to_string(run));
    fs::copy(templ, directory, fs::copy_options::recursive);
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, window)(draw));
    if (killed_run(directory, context, delay)) {
      ++finished_early;
      // Shrinks by a quarter, for example from 8000 to 6000 and then 4500 microseconds, and never
      // below 1.
      window = std::max<std::int64_t>(window * 3 / 4, 1);
    }
    migrate(directory, context);
    expect_converted(directory, *context, profile);
    if (::testing::Test::HasFailure()) break;
    fs::remove_all(directory);
  }
  // Most runs must really have been cut short.
  EXPECT_LT(finished_early, 100);
}

}  // namespace conversion_test
