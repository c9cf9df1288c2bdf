#include "references/object_store.hpp"

#include "account/central.hpp"
#include "common/hash.hpp"
#include "common/uuid.hpp"
#include "local_storage/posix_file.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <future>
#include <stdio.h>
#include <unistd.h>

namespace references {

namespace fs = std::filesystem;
using domain::AppError;

namespace {

constexpr std::string_view altered_copy = "Intégrité du document non vérifiée. Ouverture refusée.";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::error_code last_error() { return {errno, std::generic_category()}; }

bool hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The stored bytes at `path` hash to `digest`; the read's refusal is thrown.
// Hashed as they are read, never held whole.
bool holds(const fs::path& path, std::string_view digest) {
  common::Sha256Stream hash;
  local_storage::read_in_pieces(path, max_object_bytes,
                                [&](std::span<const std::uint8_t> piece) { hash.update(piece); });
  return hash.hex() == digest;
}

void write_whole(int descriptor, std::span<const std::uint8_t> bytes) {
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw io_error(last_error());
    written += static_cast<std::size_t>(count);
  }
}

void flush(int descriptor) {
  if (::fsync(descriptor) != 0) throw io_error(last_error());
}

// The object takes its name from the complete temporary file, never over an
// existing file: a hard link, or on a file system without links (FAT,
// exFAT) a rename that refuses an existing target. Answers false when the
// target already exists.
bool take_name(const fs::path& temp, const fs::path& target) {
  if (::link(temp.c_str(), target.c_str()) == 0) return true;
  int error = errno;
  if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    error = errno;
  }
  if (error == EEXIST) return false;
  throw io_error({error, std::generic_category()});
}

std::string recorded_digest(const sqlite::Connection& db, std::string_view file_id) {
  try {
    sqlite::Statement row = db.prepare("SELECT sha256 FROM reference_files WHERE id=?1");
    row.bind(1, file_id);
    if (!row.step()) throw AppError::validation("Document introuvable.");
    return row.column_text(0);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

}  // namespace

fs::path objects(shell::App& app) {
  try {
    return account::root(app) / "reference-objects";
  } catch (const std::exception&) {
    throw AppError::storage("Dossier documentaire indisponible.");
  }
}

fs::path resolved_path(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) throw io_error(error);
  return resolved;
}

bool inside(const fs::path& folder, const fs::path& path) {
  const auto [end_of_folder, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end_of_folder == folder.end() && rest != path.end();
}

std::string checksum(std::span<const std::uint8_t> bytes) { return common::sha256_hex(as_text(bytes)); }

AppError io_error(std::error_code) {
  return AppError::storage("Impossible de lire ou conserver le fichier local. Vérifiez son accès.");
}

ObjectBatch::ObjectBatch(fs::path folder) : folder_(std::move(folder)) {
  std::error_code error;
  platform::make_folders_below(folder_.parent_path(), folder_, error);
  if (error) throw io_error(error);
  // Opened before any write, so that syncfs reports every write-back error of the batch.
  folder_descriptor_ = local_storage::posix::UniqueFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_descriptor_) throw io_error(last_error());
}

ObjectBatch::~ObjectBatch() {
  for (const Pending& pending : pending_) ::unlink(pending.temp.c_str());
}

void ObjectBatch::add(std::string_view digest, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  if (fs::exists(fs::status(folder_ / (std::string(digest) + ".pdf"), error))) {
    if (!holds(folder_ / (std::string(digest) + ".pdf"), digest))
      throw AppError::validation("Une copie conservée est corrompue. Import interrompu.");
    return;
  }
  if (pending_.size() == max_pending) finish();
  fs::path temp = folder_ / (common::Uuid::v4().to_string() + ".tmp");
  // A plain folder takes the bytes as they are, without a copy of them.
  const local_storage::SharedContext sealed = local_storage::context(temp);
  const std::vector<std::uint8_t> sealed_bytes = sealed ? sealed->encode(bytes) : std::vector<std::uint8_t>();
  local_storage::posix::UniqueFd file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!file) throw io_error(last_error());
  // From here the batch removes the temporary file whatever happens.
  Pending& pending = pending_.emplace_back(Pending{std::move(temp), std::move(file), std::string(digest)});
  write_whole(pending.file.get(), sealed ? std::span<const std::uint8_t>(sealed_bytes) : bytes);
  // Several files are flushed through the folder's descriptor, which reports their write-back errors.
  if (pending_.size() > 1) pending.file.reset();
}

void ObjectBatch::finish() {
  if (pending_.empty()) return;
  // The files are read back while they are written out: both see the same cached bytes. A lone
  // file is flushed by itself; several at once by one write-back of the folder's file system. The
  // future's destructor waits for the flush, whatever the reading throws; when no thread can be
  // made the flush runs at get().
  const int lone = pending_.size() == 1 ? pending_.front().file.get() : -1;
  std::future<int> flushed =
      std::async(std::launch::async | std::launch::deferred, [lone, folder = folder_descriptor_.get()] {
        return (lone >= 0 ? ::fsync(lone) : ::syncfs(folder)) == 0 ? 0 : errno;
      });
  // Read back on this thread and a second one, each taking every other file; the refusal thrown is
  // that of the first file refused, as when they are read in order.
  std::vector<std::exception_ptr> refusals(pending_.size());
  const auto read_back = [this, &refusals](std::size_t first) {
    for (std::size_t i = first; i < pending_.size(); i += 2) try {
        if (!holds(pending_[i].temp, pending_[i].digest))
          throw AppError::validation("Échec de vérification de la copie.");
      } catch (...) {
        refusals[i] = std::current_exception();
      }
  };
  if (pending_.size() > 1) {
    std::future<void> second = std::async(std::launch::async | std::launch::deferred, read_back, 1);
    read_back(0);
    second.get();
  } else {
    read_back(0);
  }
  for (const std::exception_ptr& refusal : refusals)
    if (refusal) std::rethrow_exception(refusal);
  if (const int error = flushed.get(); error != 0) throw io_error({error, std::generic_category()});
  for (Pending& pending : pending_) pending.file.reset();
  while (!pending_.empty()) {
    const Pending& pending = pending_.front();
    const fs::path target = folder_ / (pending.digest + ".pdf");
    // Another writer may have taken the name first: its object must hold these bytes.
    if (!take_name(pending.temp, target) && !holds(target, pending.digest)) throw io_error();
    ::unlink(pending.temp.c_str());
    pending_.pop_front();
  }
  flush(folder_descriptor_.get());  // the names
}

void store_object(const fs::path& folder, std::string_view digest, std::span<const std::uint8_t> bytes) {
  ObjectBatch batch(folder);
  batch.add(digest, bytes);
  batch.finish();
}

ObjectFolder::ObjectFolder(const fs::path& folder) : canonical_(resolved_path(folder)) {}

KeptObject ObjectFolder::locate(std::string digest) const {
  if (!hex_digest(digest)) throw AppError::validation("Empreinte enregistrée invalide.");
  fs::path object = canonical_ / (digest + ".pdf");
  // A plain name in the canonical folder is already canonical; only a link needs resolving.
  std::error_code error;
  const fs::file_status status = fs::symlink_status(object, error);
  if (error || !fs::exists(status)) throw io_error(error);
  if (fs::is_symlink(status)) object = resolved_path(object);
  if (!inside(canonical_, object)) throw AppError::validation(std::string(altered_copy));
  return {std::move(object), std::move(digest)};
}

KeptObject located_object(const sqlite::Connection& db, const fs::path& folder, std::string_view file_id) {
  std::string digest = recorded_digest(db, file_id);
  if (!hex_digest(digest)) throw AppError::validation("Empreinte enregistrée invalide.");
  return ObjectFolder(folder).locate(std::move(digest));
}

std::vector<std::uint8_t> verified_bytes(const KeptObject& object) {
  std::vector<std::uint8_t> bytes = local_storage::read(object.path, max_object_bytes);
  if (checksum(bytes) != object.digest) throw AppError::validation(std::string(altered_copy));
  return bytes;
}

void verify_object(const KeptObject& object) {
  if (!holds(object.path, object.digest)) throw AppError::validation(std::string(altered_copy));
}

fs::path verified_path(const sqlite::Connection& db, const fs::path& folder, std::string_view file_id) {
  KeptObject object = located_object(db, folder, file_id);
  verify_object(object);
  return std::move(object.path);
}

std::vector<std::uint8_t> verified_pdf_bytes(const sqlite::Connection& db, const fs::path& folder,
                                             std::string_view file_id) {
  return verified_bytes(located_object(db, folder, file_id));
}

}  // namespace references
