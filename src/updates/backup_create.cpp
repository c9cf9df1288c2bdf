/*
 * Copies the data directory into a new backup folder and writes the inventory that marks it
 * complete. create() checks the pause, takes the write gate and the store, and hands over to
 * backup_with_store(), which lists the files, checks the free space and only then creates the
 * folder. Plain files go through copy_verified(), while the open database goes through snapshot();
 * both yield an Entry for the inventory. The inventory is written last, after each copy has been
 * flushed and read back, so an interrupted run leaves a folder without backup.json. Progress is
 * shared between the copying thread and the snapshot's worker.
 */
#include "updates/backup_create.hpp"

#include "local_storage/write_gate.hpp"
#include "updates/journal.hpp"

#include "database/stamps.hpp"
#include "local_storage/connection.hpp"
#include "platform/folders.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"

#include "common/hash.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stop_token>
#include <thread>

namespace updates::backup {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t chunk = 65536;
constexpr std::uint64_t margin = 536'870'912;
// The ceiling for the saturating sums and for the overflow tests, which compare with most - b
// before adding.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
// Folder names that inventory() leaves out at the places where it expects older backups.
constexpr std::array<std::string_view, 3> historical = {"recovery-backups", "encryption-recovery-v1", "migration-backups"};

// Unsigned addition would wrap silently and make a huge directory look small, so the test comes
// before the sum.
std::uint64_t add_or_fail(std::uint64_t a, std::uint64_t b) {
  if (a > most - b) throw local_storage::write_gate::backup_failed_error();
  return a + b;
}

// A descriptor closed on every path.
class File {
 public:
  // Takes the result of open() directly: a failed open arrives as a negative descriptor and throws
  // here, so callers need no test of their own.
  explicit File(int descriptor) : descriptor_(descriptor) {
    if (descriptor_ < 0) throw local_storage::write_gate::backup_failed_error();
  }
  // A copy would close the same descriptor twice, and the second close could hit a file opened
  // since.
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  int get() const { return descriptor_; }
  // Unlike the destructor, this reports a failed close, which can be the first sign of a lost
  // write. The descriptor is given up before the call, so the destructor does not close it again
  // when this throws. A second call throws, since it closes -1.
  void close() {
    const int held = std::exchange(descriptor_, -1);
    if (::close(held) != 0) throw local_storage::write_gate::backup_failed_error();
  }
  void sync() const {
    if (::fsync(descriptor_) != 0) throw local_storage::write_gate::backup_failed_error();
  }

 private:
  int descriptor_;
};

// O_EXCL makes an existing destination an error instead of overwriting it. The mode limits the
// file to its owner. A failure is returned as -1 for File to turn into an exception.
int create_new(const fs::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void write_all(int descriptor, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // write() may accept fewer bytes than asked, so the pointer and the remaining size advance by
    // what was taken.
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since retrying it could loop forever.
    if (written <= 0) throw local_storage::write_gate::backup_failed_error();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Reads `descriptor` to its end in chunks, handing each to `take`; the byte count.
template <class Take>
std::uint64_t read_chunks(int descriptor, Take&& take) {
  std::vector<std::uint8_t> buffer(chunk);
  std::uint64_t count = 0;
  for (;;) {
    // A short read is not the end of the file; only 0 is. The count therefore adds up what was
    // actually read.
    const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw local_storage::write_gate::backup_failed_error();
    if (got == 0) return count;
    take(buffer.data(), static_cast<std::size_t>(got));
    count += static_cast<std::uint64_t>(got);
  }
}

// The progress reporter: at most one event per whole percent, done never above total.
class Progress {
 public:
  // Keeps a reference to app, which must outlive this object.
  Progress(const shell::App& app, std::uint64_t total) : app_(app), total_(total) {}
  // Sends the event without looking at or changing the highest percentage.
  void emit(std::uint64_t done) const {
    app_.emit(progress_event, nlohmann::ordered_json{{"done", done}, {"total", total_}}.dump());
  }
  // With a total of 200, done = 3 gives 1 percent and emits; done = 2 afterwards also gives 1
  // percent and stays silent. An empty total counts as 100 percent.
  void report(std::uint64_t done) {
    done = std::min(done, total_);
    // Exact below 2^57 bytes, where done * 100 still fits the mantissa.
    const std::uint64_t percent =
        total_ == 0 ? 100 : static_cast<std::uint64_t>(static_cast<long double>(done) * 100 / static_cast<long double>(total_));
    std::uint64_t seen = highest_.load();
    // A failed exchange reloads seen, so the loop ends either when this call has raised the
    // maximum or when another has reached it. After a successful exchange seen still holds the old
    // value, which is how the next line knows that this call must emit.
    while (seen < percent && !highest_.compare_exchange_weak(seen, percent)) {
    }
    if (seen < percent) emit(done);
  }
  std::uint64_t total() const { return total_; }

 private:
  const shell::App& app_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> highest_{0};
};

// An unreadable or not yet created file counts as 0. That is acceptable because the callers use
// the length for progress, not for the inventory.
std::uint64_t length_of(const fs::path& path) {
  std::error_code failure;
  const std::uintmax_t size = fs::file_size(path, failure);
  return failure ? 0 : static_cast<std::uint64_t>(size);
}

// The live database copied by the engine (or sealed export) while a worker
// reports its growth, at most 95 % of its size until the copy has ended.
Entry snapshot(sqlite::Connection& connection, const fs::path& live, const fs::path& destination, std::uint64_t size,
               std::uint64_t done_before, Progress& progress) {
  {
    // The mutex and the condition are declared before the worker, so they outlive it: leaving the
    // block, normally or by an exception, first stops and joins the thread. The block also ends
    // the worker before the copy is reopened below.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::jthread worker([&](std::stop_token stop) {
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        // For a size of 1000 the growth is capped at 950. Dividing first avoids overflow, at the
        // price of 0 for sizes under 100 bytes.
        const std::uint64_t grown = std::min(size / 100 * 95, length_of(destination));
        progress.report(std::min(done_before > most - grown ? most : done_before + grown, progress.total()));
        // The predicate is constantly false, so the wait ends after 250 ms or at once on a stop
        // request; the end of the copy is not held up by the interval.
        woken.wait_for(lock, stop, std::chrono::milliseconds(250), [] { return false; });
      }
    });
    local_storage::backup_db(connection, destination, live.string());
  }
  // The engine wrote this file itself, so it is reopened here to be flushed before its digest is
  // taken. The digest describes the copy as it stands and is not compared with the live file.
  File copy(::open(destination.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  copy.sync();
  copy.close();
  return digest(destination);
}

fs::path make_backup_folder(const fs::path& data_dir) {
  const fs::path backups = data_dir / "updates" / "backups";
  std::error_code failure;
  platform::make_folders_below(data_dir, backups, failure);
  if (failure) throw local_storage::write_gate::backup_failed_error();
  const fs::path folder = backups / database::random_uuid();
  // mkdir fails if the folder exists, so a backup is not mixed into another one. The chmod follows
  // because the process umask may have removed bits from the mode given to mkdir.
  if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), 0700) != 0) throw local_storage::write_gate::backup_failed_error();
  return folder;
}

// Must come after the last copy, because the presence of backup.json with "complete" true is what
// separates a finished backup from a disposable folder.
void write_inventory(const fs::path& folder, const std::vector<Entry>& files) {
  const std::string text = inventory_text(APP_VERSION.get(), database::rfc3339_utc_now(), files);
  File file(create_new(folder / "backup.json"));
  write_all(file.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  file.sync();
  file.close();
}

// None for an in-memory or unnamed database, in which case the files found are all copied as plain
// files. The path is made canonical because backup_with_store() compares it with canonical paths.
std::optional<fs::path> live_database(sqlite::Connection& connection) {
  const char* name = sqlite3_db_filename(connection.handle(), "main");
  if (name == nullptr || *name == '\0' || std::string_view(name) == ":memory:") return std::nullopt;
  std::error_code failure;
  fs::path canonical = fs::canonical(name, failure);
  if (failure) throw local_storage::write_gate::backup_failed_error();
  return canonical;
}

fs::path backup_with_store(shell::App& app, shell::Store& store, const fs::path& data_dir, std::uint64_t package_bytes) {
  const std::optional<fs::path> live = live_database(store.connection);
  std::vector<fs::path> files;
  const std::uint64_t total = inventory(data_dir, data_dir, files);

  const std::optional<std::uint64_t> required = required_space(package_bytes, total);
  if (!required) throw local_storage::write_gate::backup_failed_error();
  struct statvfs space{};
  if (::statvfs(data_dir.c_str(), &space) != 0 || space.f_frsize == 0) throw local_storage::write_gate::backup_failed_error();
  // The need is rounded up to whole blocks: with blocks of 4096 bytes, 10,000 bytes need 3.
  // Comparing block counts avoids multiplying f_bavail, which could overflow.
  const std::uint64_t blocks_required = *required / space.f_frsize + (*required % space.f_frsize != 0 ? 1 : 0);
  if (space.f_bavail < blocks_required) throw space_error();

  const fs::path folder = make_backup_folder(data_dir);
  Progress progress(app, total);
  // Sent directly because report(0) emits nothing for a non-empty total: the highest percentage
  // already starts at 0.
  progress.emit(0);
  std::uint64_t done = 0;
  std::vector<Entry> copied;
  for (const fs::path& file : files) {
    const std::uint64_t size = length_of(file);
    std::error_code failure;
    const fs::path canonical = fs::canonical(file, failure);
    if (failure) throw local_storage::write_gate::backup_failed_error();
    const fs::path relative = canonical.lexically_relative(data_dir);
    if (relative.empty()) throw local_storage::write_gate::backup_failed_error();
    if (canonical.filename() == "client.lock") continue;
    // The live database is copied through its connection, so its -wal and -shm companions are left
    // out; set beside a separately made copy they would not match it.
    if (live && (canonical == fs::path(live->string() + "-wal") || canonical == fs::path(live->string() + "-shm")))
      continue;
    const fs::path destination = folder / relative;
    if (!destination.has_parent_path()) throw local_storage::write_gate::backup_failed_error();
    platform::make_folders_below(folder, destination.parent_path(), failure);
    if (failure) throw local_storage::write_gate::backup_failed_error();
    // Only the database open in the store needs the engine. Other database files are copied byte
    // for byte like the rest.
    Entry entry = live && canonical == *live ? snapshot(store.connection, *live, destination, size, done, progress)
                                             : copy_verified(canonical, destination);
    entry.path = relative.generic_string();
    copied.push_back(std::move(entry));
    done = done > most - size ? most : done + size;
    progress.report(done);
  }
  write_inventory(folder, copied);
  // Skipped files were counted in total but not added to done, so the last step to 100 percent is
  // made here.
  progress.report(total);
  return folder;
}

}  // namespace

domain::AppError space_error() {
  return domain::AppError::validation(
      "Espace insuffisant pour la sauvegarde et l’installation. Libérez de l’espace puis réessayez.");
}

// A package of 100 MiB and 200 MiB of data need 300 + 200 + 512 = 1012 MiB. A tripled package that
// saturates ends as none, since the margin no longer fits.
std::optional<std::uint64_t> required_space(std::uint64_t package_bytes, std::uint64_t data_bytes) {
  const std::uint64_t tripled = package_bytes > most / 3 ? most : package_bytes * 3;
  if (tripled > most - data_bytes || tripled + data_bytes > most - margin) return std::nullopt;
  return tripled + data_bytes + margin;
}

std::string inventory_text(std::string_view binary_version, std::string_view created_at, const std::vector<Entry>& files) {
  nlohmann::json listed = nlohmann::json::array();
  for (const Entry& entry : files)
    listed.push_back({{"bytes", entry.bytes}, {"path", entry.path}, {"sha256", entry.sha256}});
  const nlohmann::json inventory = {
      {"automaticRestore", false},
      {"binaryVersion", binary_version},
      {"complete", true},
      {"createdAt", created_at},
      {"files", std::move(listed)},
      {"historicalBackups", "retained-in-original-location-not-duplicated"},
      {"keys", "retained-in-os-vault"},
      {"lockedProfiles", "copied-without-migration"},
      {"schemaVersion", 1},
  };
  // File names need not be valid UTF-8. With replace, bad bytes become the replacement character
  // instead of making dump() throw after all the copying is done.
  return inventory.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Recurses with root unchanged, so the depth tests count from the data directory. The entries come
// in directory order, unsorted.
std::uint64_t inventory(const fs::path& root, const fs::path& folder, std::vector<fs::path>& files) {
  std::uint64_t total = 0;
  std::error_code failure;
  fs::directory_iterator entries(folder, failure);
  if (failure) throw local_storage::write_gate::backup_failed_error();
  for (; entries != fs::directory_iterator(); entries.increment(failure)) {
    if (failure) throw local_storage::write_gate::backup_failed_error();
    const fs::path path = entries->path();
    const fs::path relative = path.lexically_relative(root);
    if (relative.empty()) throw local_storage::write_gate::backup_failed_error();
    const std::vector<fs::path> parts(relative.begin(), relative.end());
    // Leaves out the whole updates folder, which also holds the backups; otherwise each backup
    // would contain the earlier ones.
    if (parts.front() == "updates") continue;
    // The link itself is examined, not its target. A symbolic link is therefore neither a
    // directory nor a regular file and fails the whole backup in the last branch.
    const fs::file_status status = fs::symlink_status(path, failure);
    if (failure) throw local_storage::write_gate::backup_failed_error();
    if (fs::is_directory(status)) {
      // cloud-profiles/a/migration-backups has three parts and is skipped, whereas
      // other/migration-backups has two and is copied.
      const bool historical_place = parts.size() == 1 || (parts.size() == 3 && parts.front() == "cloud-profiles");
      if (historical_place && std::ranges::find(historical, parts.back().string()) != historical.end()) continue;
      total = add_or_fail(total, inventory(root, path, files));
    } else if (fs::is_regular_file(status)) {
      if (files.size() >= max_files) throw local_storage::write_gate::backup_failed_error();
      const std::uintmax_t size = fs::file_size(path, failure);
      if (failure) throw local_storage::write_gate::backup_failed_error();
      total = add_or_fail(total, static_cast<std::uint64_t>(size));
      files.push_back(path);
    } else {
      throw local_storage::write_gate::backup_failed_error();
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished
  // and the error has to be tested here.
  if (failure) throw local_storage::write_gate::backup_failed_error();
  return total;
}

Entry digest(const fs::path& file) {
  File source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  common::Sha256Stream hash;
  Entry entry;
  entry.bytes = read_chunks(source.get(), [&](const std::uint8_t* data, std::size_t size) { hash.update({data, size}); });
  entry.sha256 = hash.hex();
  return entry;
}

Entry copy_verified(const fs::path& source, const fs::path& destination) {
  File in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  File out(create_new(destination));
  common::Sha256Stream hash;
  // The hash is fed with the bytes handed to write_all(), then compared with a fresh read of the
  // destination, so a difference in length or content is caught.
  const std::uint64_t copied = read_chunks(in.get(), [&](const std::uint8_t* data, std::size_t size) {
    write_all(out.get(), data, size);
    hash.update({data, size});
  });
  out.sync();
  out.close();
  Entry back = digest(destination);
  if (back.bytes != copied || back.sha256 != hash.hex()) throw local_storage::write_gate::backup_failed_error();
  return back;
}

fs::path create(shell::App& app, std::uint64_t package_bytes) {
  if (!local_storage::write_gate::PAUSED.load()) throw local_storage::write_gate::backup_failed_error();
  auto* state = app.states().find<shell::AppState>();
  auto* paths = app.states().find<shell::AppPaths>();
  if (state == nullptr || paths == nullptr) throw local_storage::write_gate::backup_failed_error();
  // A refusal leaves the gate whole: it is thrown once the gate is released.
  std::optional<domain::AppError> refusal;
  fs::path folder;
  {
    const local_storage::write_gate::WriteGate::Exclusive copying = local_storage::write_gate::WRITES.exclusive();
    try {
      std::error_code failure;
      // The copied files' canonical paths are later made relative to this one; through an
      // unresolved link the relative paths would climb out with "..".
      const fs::path data_dir = fs::canonical(paths->data_dir, failure);
      if (failure) throw local_storage::write_gate::backup_failed_error();
      folder = state->with_store(local_storage::write_gate::backup_failed_error().message(), [&](shell::Store& store) {
        return backup_with_store(app, store, data_dir, package_bytes);
      });
    } catch (const domain::AppError& refused) {
      refusal = refused;
    }
  }
  if (refusal) throw *refusal;
  return folder;
}

}  // namespace updates::backup
