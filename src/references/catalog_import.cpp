#include "references/catalog_import.hpp"

#include "account/rights.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"
#include "local_storage/posix_file.hpp"
#include "ns1/uid.hpp"
#include "references/attach.hpp"
#include "references/catalog.hpp"
#include "references/object_store.hpp"
#include "references/pdf_acceptance.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <tuple>

namespace references {

namespace fs = std::filesystem;
using domain::AppError;

namespace {

constexpr std::string_view link_out = "Un lien de fichier sort du dossier autorisé.";

struct Checked {
  const Entry& entry;
  std::vector<std::uint8_t> bytes;
  std::string name;
};

local_storage::posix::UniqueFd open_folder(const fs::path& folder) {
  local_storage::posix::UniqueFd descriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor) throw io_error();
  return descriptor;
}

// The whole regular file `relative` names beneath `folder`, resolved by the
// kernel without leaving it (a link swapped in after the containment check
// included), of at most `cap` bytes, which bound the read before it starts.
std::vector<std::uint8_t> read_beneath(int folder, const std::string& relative, std::uint64_t cap) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const local_storage::posix::UniqueFd file(
      static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how)));
  if (!file) {
    if (errno == EXDEV) throw AppError::validation(std::string(link_out));
    throw io_error();
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) > cap)
    throw io_error();
  // One byte more than the size tells a file that grew since.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t held = 0;
  while (held < bytes.size()) {
    const ssize_t count = ::read(file.get(), bytes.data() + held, bytes.size() - held);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw io_error();
    if (count == 0) break;
    held += static_cast<std::size_t>(count);
  }
  if (held + 1 != bytes.size()) throw io_error();  // changed while read
  bytes.pop_back();
  return bytes;
}

std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::vector<Checked> checked_entries(const Catalog& catalog, const fs::path& folder, int folder_descriptor) {
  std::vector<Checked> kept;
  std::set<std::tuple<std::string, std::string, std::string, std::string>> keys;
  std::uint64_t total = 0;
  for (const Entry& entry : catalog.entries) {
    check_entry(entry);
    if (!keys.emplace(entry.number, entry.version, entry.kind, entry.sha256).second)
      throw AppError::validation("Le catalogue contient une entrée en double.");
    if (!inside(folder, resolved_path(folder / entry.path))) throw AppError::validation(std::string(link_out));
    std::vector<std::uint8_t> bytes = read_beneath(folder_descriptor, entry.path, max_object_bytes);
    total += bytes.size();
    if (total > max_batch_bytes) throw AppError::validation("Le lot dépasse 250 Mo. Scindez le catalogue.");
    const catalog::CheckedPdf checked = catalog::check_pdf(bytes);
    if (!text_of(bytes).starts_with("%PDF-") || checked.digest != entry.sha256)
      throw AppError::validation(
          "Le PDF ne correspond pas à l’empreinte du catalogue. Aucun document n’a été importé.");
    if (checked.accepted_pages() != entry.pages)
      throw AppError::validation("Le nombre de pages diffère du catalogue.");
    kept.push_back({entry, std::move(bytes), {}});
  }
  return kept;
}

void check_names(const sqlite::Connection& db, std::vector<Checked>& kept) {
  std::map<std::string, std::string> digest_of_name;
  std::map<std::string, std::string> name_of_digest;
  for (Checked& checked : kept) {
    checked.name = catalog::chosen_file_name(checked.entry.path);
    const std::string& digest = checked.entry.sha256;
    const auto [named, new_name] = digest_of_name.emplace(checked.name, digest);
    if (!new_name && named->second != digest)
      throw AppError::validation("Même nom et contenus différents dans le lot : import refusé.");
    const auto [held, new_digest] = name_of_digest.emplace(digest, checked.name);
    if (!new_digest && held->second != checked.name)
      throw AppError::validation(
          "Même contenu sous plusieurs noms dans le lot : réutilisez explicitement le PDF existant.");
    if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM reference_files WHERE original_name=?1 AND sha256<>?2)",
                            checked.name, digest) != 0)
      throw AppError::validation("Même nom, contenu différent : import refusé sans écrasement.");
    if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM reference_files WHERE sha256=?1 AND original_name<>?2)",
                            digest, checked.name) != 0)
      throw AppError::validation(
          "Contenu identique sous un autre nom : utilisez Importer un PDF et confirmez sa réutilisation.");
  }
}

ImportReport record_batch(sqlite::Connection& db, const fs::path& objects, const domain::User& user,
                          const std::vector<Checked>& kept) {
  ImportReport report;
  sqlite::Transaction transaction(db);
  ObjectBatch stored(objects);
  for (const Checked& checked : kept) {
    const Entry& entry = checked.entry;
    stored.add(entry.sha256, checked.bytes);
    if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM reference_files WHERE number=?1 AND version=?2 AND kind=?3 "
                            "AND sha256=?4)",
                            entry.number, entry.version, entry.kind, entry.sha256) != 0) {
      ++report.existing;
      continue;
    }
    const std::string id = ns1::uid();
    db.execute_cached(
        "INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,original_name,"
        "notes,created_by,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)",
        id, entry.number, entry.title, entry.version, entry.version_date, entry.kind, entry.category,
        static_cast<std::int64_t>(entry.pages), entry.sha256, checked.name, entry.notes, user.id,
        database::rfc3339_utc_now());
    database::audit(db, user.id, "reference_imported", "reference", id);
    ++report.imported;
  }
  stored.finish();
  catalog::adopt(db);
  transaction.commit();
  return report;
}

}  // namespace

ImportReport import(sqlite::Connection& db, const fs::path& objects, const domain::User& user,
                    const fs::path& catalog_path) {
  account::require_editor_permission("references.edit");
  if (user.role != domain::Role::admin) throw AppError::forbidden("L’import est réservé à l’administrateur.");
  catalog::recover(db, objects);
  try {
    try {
      const fs::path file = resolved_path(catalog_path);
      const fs::path folder = file.parent_path();
      if (file == file.root_path() || folder.empty())
        throw AppError::validation("Emplacement de catalogue invalide.");
      const local_storage::posix::UniqueFd folder_descriptor = open_folder(folder);
      const Catalog catalog =
          decode_catalog(text_of(read_beneath(folder_descriptor.get(), file.filename().string(), max_catalog_bytes)));
      check_catalog(catalog);
      std::vector<Checked> kept = checked_entries(catalog, folder, folder_descriptor.get());
      check_names(db, kept);
      return record_batch(db, objects, user, kept);
    } catch (const sqlite::Error& failure) {
      throw AppError::from(failure);
    }
  } catch (const AppError&) {
    try {
      catalog::recover(db, objects);
    } catch (const AppError&) {
    }
    throw;
  }
}

}  // namespace references
