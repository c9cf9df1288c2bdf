#include "references/object_store.hpp"

#include "cloud/cloud.hpp"
#include "common/hash.hpp"
#include "common/uuid.hpp"
#include "local_storage/stored_files.hpp"
#include "platform/folders.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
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

void write_new_file(const fs::path& path, std::span<const std::uint8_t> encoded) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (descriptor < 0) throw io_error(last_error());
  std::optional<std::error_code> failure;
  for (std::size_t written = 0; written < encoded.size() && !failure;) {
    const ssize_t count = ::write(descriptor, encoded.data() + written, encoded.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) failure = last_error();
    else written += static_cast<std::size_t>(count);
  }
  if (!failure && ::fsync(descriptor) != 0) failure = last_error();
  if (::close(descriptor) != 0 && !failure) failure = last_error();
  if (failure) throw io_error(*failure);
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

class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& folder) : path_(folder / (common::Uuid::v4().to_string() + ".tmp")) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  const fs::path& path() const noexcept { return path_; }

 private:
  fs::path path_;
};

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
    return cloud::root(app) / "reference-objects";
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

void store_object(const fs::path& folder, std::string_view digest, std::span<const std::uint8_t> bytes) {
  std::error_code error;
  platform::make_folders(folder, error);
  if (error) throw io_error(error);
  const fs::path target = folder / (std::string(digest) + ".pdf");
  if (fs::exists(fs::status(target, error))) {
    if (!holds(target, digest)) throw AppError::validation("Une copie conservée est corrompue. Import interrompu.");
    return;
  }
  const TemporaryFile temp(folder);
  write_new_file(temp.path(), local_storage::encoded(temp.path(), bytes));
  if (!holds(temp.path(), digest)) throw AppError::validation("Échec de vérification de la copie.");
  if (take_name(temp.path(), target)) return;
  // Another writer took the name first: its object must hold these bytes.
  if (!holds(target, digest)) throw io_error();
}

KeptObject located_object(const sqlite::Connection& db, const fs::path& folder, std::string_view file_id) {
  std::string digest = recorded_digest(db, file_id);
  if (!hex_digest(digest)) throw AppError::validation("Empreinte enregistrée invalide.");
  const fs::path canonical_folder = resolved_path(folder);
  fs::path object = resolved_path(folder / (digest + ".pdf"));
  if (!inside(canonical_folder, object)) throw AppError::validation(std::string(altered_copy));
  return {std::move(object), std::move(digest)};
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
