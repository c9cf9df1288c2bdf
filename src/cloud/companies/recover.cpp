// The one-off import of the companies of the legacy local database into the
// active central profile: never a replacement, never a merge; all or
// nothing for the database, after a safety copy of the profile database.
#include "cloud/companies/sync.hpp"

#include "account/central.hpp"
#include "cloud/business.hpp"
#include "cloud/cloud.hpp"
#include "account/errors.hpp"
#include "account/guard.hpp"
#include "database/audit.hpp"
#include "doors/gate.hpp"
#include "local_storage/atomic_write.hpp"
#include "local_storage/connection.hpp"
#include "local_storage/stored_files.hpp"
#include "projects/companies.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/paths.hpp"
#include "shell/security_session.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/uuid.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace cloud::companies {
namespace {

using domain::AppError;


struct LegacyCompany {
  std::string id;
  std::string name;
  std::string name_key;
  std::optional<std::string> logo_hash;
  std::int64_t revision = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> created_by;
};

// Whether `path` is a symbolic link; Storage through io_error when its
// metadata cannot be read (a missing path included).
bool symbolic_link(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) throw account::io_error(account::Failure::file, std::strerror(errno));
  return S_ISLNK(info.st_mode);
}

std::vector<LegacyCompany> legacy_companies(const std::filesystem::path& file) {
  const sqlite::Connection legacy = sqlite::Connection::open(file.string(), SQLITE_OPEN_READONLY);
  sqlite::Statement rows = legacy.prepare(
      "SELECT id,name,name_key,logo_hash,revision,created_at,updated_at,created_by FROM companies "
      "WHERE deleted_at IS NULL ORDER BY id");
  std::vector<LegacyCompany> companies;
  while (rows.step())
    companies.push_back({rows.strict_text(0), rows.strict_text(1), rows.strict_text(2), rows.strict_optional_text(3),
                         rows.strict_int(4), rows.strict_text(5), rows.strict_text(6),
                         rows.strict_optional_text(7)});
  return companies;
}

void copy_logo(const LegacyCompany& company, const std::filesystem::path& legacy_logos,
               const std::filesystem::path& profile_logos) {
  const std::string& hash = *company.logo_hash;
  if (!common::is_sha256_hex(hash)) throw account::error("Empreinte de logo invalide");
  const std::string name = hash + ".png";
  const std::vector<std::uint8_t> bytes = local_storage::raw_read(legacy_logos / name, logo_limit);
  if (common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != hash)
    throw account::error("Logo historique altéré");
  local_storage::atomic_write(profile_logos / name, bytes);
}

}  // namespace

std::uint64_t recover(sqlite::Connection& db, const std::filesystem::path& legacy_dir,
                      const std::filesystem::path& profile, std::string_view user_id) {
  const std::filesystem::path source = legacy_dir / "corvantile.sqlite";
  if (symbolic_link(source)) throw account::error("Base source symbolique refusée");
  const std::vector<LegacyCompany> companies = legacy_companies(source);

  sqlite::Transaction transaction(db);
  const std::filesystem::path logos = profile / "company-logos";
  std::error_code failure;
  std::filesystem::create_directories(logos, failure);
  if (failure) throw account::io_error(account::Failure::file, failure.message());
  if (symbolic_link(logos)) throw account::error("Dossier symbolique refusé");

  std::uint64_t count = 0;
  for (const LegacyCompany& company : companies) {
    sqlite::Statement present = db.prepare("SELECT name_key,logo_hash FROM companies WHERE id=?1");
    present.bind(1, company.id);
    if (present.step()) {
      if (present.column_text(0) == company.name_key && present.column_optional_text(1) == company.logo_hash)
        continue;
      throw account::error("Une entreprise déjà présente diffère de la source. Aucun remplacement automatique.");
    }
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1)", company.name_key) != 0)
      throw account::error(
          "Une entreprise du même nom existe déjà. Aucun doublon créé ; rapprochement explicite nécessaire.");
    if (company.logo_hash) copy_logo(company, legacy_dir / "company-logos", logos);
    projects::put_company(db, {.id = company.id,
                               .name = company.name,
                               .name_key = company.name_key,
                               .logo_hash = company.logo_hash,
                               .revision = company.revision,
                               .created_at = company.created_at,
                               .updated_at = company.updated_at,
                               .created_by = std::string(user_id)});
    const nlohmann::json source_value = {
        {"source", "legacy-local"},
        {"sourceAuthor", company.created_by ? nlohmann::json(*company.created_by) : nlohmann::json()}};
    database::audit(db, std::string(user_id), "company_recovered", "company", company.id,
                    common::write_json(source_value));
    ++count;
  }
  transaction.commit();
  return count;
}

std::uint64_t cloud_recover_companies(shell::App& app) {
  if (!account::enabled()) throw account::error("Profil central requis");
  const std::filesystem::path profile = account::root(app);
  const auto* paths = app.states().find<shell::AppPaths>();
  if (paths == nullptr) throw account::io_error(account::Failure::shell, "no application data folder");
  const std::filesystem::path legacy_dir = paths->data_dir;
  shell::AppState& state = business::app_state(app);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    if (user.role != domain::Role::admin) throw AppError::forbidden("Récupération réservée à l’administrateur");
    const std::filesystem::path copy =
        profile / ("before-company-recovery-" + common::Uuid::v4().to_string() + ".sqlite");
    local_storage::backup_db(store.connection, copy, (profile / "corvantile.sqlite").string());
    return recover(store.connection, legacy_dir, profile, user.id);
  });
}

}  // namespace cloud::companies
