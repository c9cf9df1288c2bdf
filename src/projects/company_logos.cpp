// The logo store: the chosen file read without following links, the
// content-addressed files and the removal of logos no company uses.
#include "projects/companies.hpp"

#include "account/central.hpp"
#include "common/hash.hpp"
#include "domain/log.hpp"

#include <spdlog/spdlog.h>
#include "local_storage/stored_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>

namespace projects {
namespace {

using domain::AppError;

// Owns one open descriptor and closes it on every way out, exceptions included. A negative number
// is accepted, so the result of open can be wrapped first and tested afterwards. Copying is
// deleted because two owners would close the same number twice, and the second close could hit a
// file opened in the meantime.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// 68 characters are 64 of hash plus 4 of ".png". `hash` is already overwritten when the
// hexadecimal check fails, so it means something only when the answer is true.
bool is_logo_name(const std::filesystem::path& name, std::string& hash) {
  const std::string text = name.string();
  if (text.size() != 68 || !text.ends_with(".png")) return false;
  hash = text.substr(0, 64);
  return common::is_sha256_hex(hash);
}

}  // namespace

std::filesystem::path logo_dir(shell::App& app) {
  try {
    return account::root(app) / "company-logos";
  } catch (const AppError&) {
    throw AppError::validation("Dossier des logos indisponible.");
  }
}

std::vector<std::uint8_t> logo_bytes(const std::filesystem::path& folder, std::string_view hash) {
  if (!common::is_sha256_hex(hash)) throw AppError::validation("Logo invalide.");
  std::vector<std::uint8_t> bytes = local_storage::read(folder / (std::string(hash) + ".png"), logo_limit);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // The file's name is the hash of its content, so recomputing it reveals a file that was altered
  // or cut short after it was stored.
  if (bytes.size() > logo_limit || common::sha256_hex(text) != hash)
    throw AppError::validation("L’intégrité du logo ne peut pas être confirmée.");
  return bytes;
}

std::vector<std::uint8_t> read_chosen_file(const std::string& path, std::uint64_t limit) {
  const AppError unreadable = AppError::validation("Impossible de lire le logo.");
  // No file is named with a NUL: the system would open the path cut there.
  if (path.find('\0') != std::string::npos) throw unreadable;
  // O_NOFOLLOW: a link put in the file's place is not followed; O_NONBLOCK:
  // a FIFO cannot hold the open. What was opened is then checked by its
  // descriptor, so nothing can be swapped in between.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw unreadable;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) throw unreadable;
  std::vector<std::uint8_t> bytes;
  // The size from fstat is only a hint for the allocation: a 12 MB file under a limit of 5,000,000
  // reserves 5,000,000 bytes, and the loop below decides what is really read.
  bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(status.st_size))));
  std::uint8_t buffer[65536];
  // Each request is cut to what the limit leaves: with a limit of 100,000 the first asks for
  // 65,536 bytes and, once those are in, the next for 34,464. A longer file is cut there without
  // an error, so a result of exactly `limit` bytes does not tell whether the file went on.
  while (bytes.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
    const ssize_t got = ::read(file.get(), buffer, want);
    if (got < 0) {
      // A signal interrupted the call before it read anything, so asking again loses no bytes.
      if (errno == EINTR) continue;
      throw unreadable;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

std::vector<std::string> remove_unused_logos(const sqlite::Connection& db, const std::filesystem::path& folder) {
  std::vector<std::string> removed;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return removed;
  std::set<std::string> used;
  // Deletion is not filtered here: a soft-deleted company that still names a logo keeps its file.
  sqlite::Statement rows = db.prepare("SELECT DISTINCT logo_hash FROM companies WHERE logo_hash IS NOT NULL");
  while (rows.step()) used.insert(rows.column_text(0));
  const auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::string hash;
    if (!is_logo_name(entry.path().filename(), hash) || used.contains(hash)) continue;
    if (!entry.is_regular_file(error) || entry.last_write_time(error) > settled) continue;
    // When the file has already gone, remove answers false without an error, and the hash is
    // neither reported nor logged.
    if (std::filesystem::remove(entry.path(), error)) {
      removed.push_back(hash);
    } else if (error) {
      domain::logger()->warn("Unused company logo kept: {}", error.message());
    }
  }
  return removed;
}

}  // namespace projects
