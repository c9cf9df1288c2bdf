// The company commands: list_companies, save_company, delete_company,
// import_company_logo and company_logo. The logo folder is found before the
// store is taken (it asks the central account's guard), then each command
// does its work with the store held, the logo files included; company_logo
// reads its file without the store.
#include "projects/companies.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "local_storage/atomic_write.hpp"
#include "platform/folders.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <filesystem>
#include <system_error>

namespace commands::projects {
namespace {

using domain::AppError;

Company company_row(sqlite::Statement& row) {
  return {row.column_text(0),          row.column_text(1), row.column_optional_text(2), row.column_int(3),
          row.column_optional_text(4), row.column_optional_text(5), row.column_int(6)};
}

constexpr std::string_view company_columns =
    "SELECT c.id,c.name,c.logo_hash,c.revision,c.created_by,c.deleted_at,"
    "(SELECT count(*) FROM projects p WHERE p.company_id=c.id) FROM companies c ";

// The session check and the reader refusal, on their own hold of the store.
domain::User writing_user(shell::AppState& state) {
  return locked(state, [](shell::Store& store) {
    domain::User user = security::current(store);
    writer(user);
    return user;
  });
}

}  // namespace

const common::Record<Company>& Company::record() {
  static const common::Record<Company> record{"Company", {
      common::required("id", &Company::id),
      common::required("name", &Company::name),
      common::optional("logoHash", &Company::logo_hash),
      common::required("revision", &Company::revision),
      common::optional("createdBy", &Company::created_by),
      common::optional("deletedAt", &Company::deleted_at),
      common::required("projectCount", &Company::project_count),
  }};
  return record;
}

CompanyName company_name(std::string_view typed) {
  const std::string_view trimmed = common::trim_unicode_whitespace(typed);
  if (trimmed.empty() || trimmed.size() > 200)
    throw AppError::validation("Renseignez le nom de l’entreprise (200 caractères maximum).");
  return {std::string(trimmed), common::to_lower_full(trimmed)};
}

std::optional<std::string> manage_company(const sqlite::Connection& db, const domain::User& user,
                                          std::string_view id) {
  writer(user);
  sqlite::Statement row = db.prepare("SELECT created_by,deleted_at FROM companies WHERE id=?1");
  row.bind(1, id);
  if (!row.step()) throw AppError::validation("Entreprise introuvable.");
  if (!row.is_null(1)) throw AppError::validation("Cette entreprise a été supprimée de la liste.");
  auto creator = row.column_optional_text(0);
  if (user.role == domain::Role::admin || (creator && *creator == user.id)) return creator;
  throw AppError::forbidden("Seul l’administrateur ou le créateur peut gérer cette entreprise.");
}

std::vector<Company> list_companies(shell::AppState& state) {
  return locked(state, [](shell::Store& store) {
    security::current(store);
    std::vector<Company> companies;
    sqlite::Statement rows = store.connection.prepare(std::string(company_columns) + "ORDER BY c.name,c.id");
    while (rows.step()) companies.push_back(company_row(rows));
    return companies;
  });
}

Company save_company(shell::App& app, shell::AppState& state, std::optional<std::string> id,
                     std::optional<std::int64_t> revision, std::string name, std::optional<std::string> logo_hash) {
  writing_user(state);
  const std::optional<std::filesystem::path> folder =
      logo_hash ? std::optional(logo_dir(app)) : std::nullopt;
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    writer(user);
    if (logo_hash) logo_bytes(*folder, *logo_hash);
    sqlite::Connection& db = store.connection;
    const std::optional<std::string> creator = id ? manage_company(db, user, *id) : std::optional(user.id);
    const CompanyName normal = company_name(name);
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1 AND id IS NOT ?2)", normal.key, id))
      throw AppError::validation("Cette entreprise existe déjà. Sélectionnez-la dans la liste.");
    const std::string now = database::rfc3339_utc_now();
    sqlite::Transaction transaction(db);
    Company saved{id.value_or(""), normal.name, logo_hash, 1, creator, std::nullopt, 0};
    if (!id) {
      saved.id = common::Uuid::v4().to_string();
      db.execute(
          "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by) "
          "VALUES(?1,?2,?3,?4,1,?5,?5,?6)",
          saved.id, normal.name, normal.key, logo_hash, now, creator);
    } else {
      const int changed =
          revision ? db.execute("UPDATE companies SET name=?1,name_key=?2,logo_hash=?3,revision=revision+1,"
                                "updated_at=?4 WHERE id=?5 AND revision=?6",
                                normal.name, normal.key, logo_hash, now, *id, *revision)
                   : 0;
      if (changed != 1) throw AppError::validation("L’entreprise a changé. Actualisez la liste.");
      saved.revision = *revision + 1;
    }
    database::audit(db, user.id, "company_saved", "company", saved.id);
    transaction.commit();
    saved.project_count = db.query_int("SELECT count(*) FROM projects WHERE company_id=?1", saved.id);
    return saved;
  });
}

void delete_company(shell::AppState& state, std::string id, std::int64_t revision) {
  locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    sqlite::Connection& db = store.connection;
    manage_company(db, user, id);
    const std::string now = database::rfc3339_utc_now();
    sqlite::Transaction transaction(db);
    const int changed = db.execute(
        "UPDATE companies SET deleted_at=?1,updated_at=?1,name_key='deleted:'||id,revision=revision+1 "
        "WHERE id=?2 AND revision=?3 AND deleted_at IS NULL",
        now, id, revision);
    if (changed != 1) throw AppError::validation("L’entreprise a changé. Actualisez la liste avant de la supprimer.");
    database::audit(db, user.id, "company_deleted", "company", id);
    transaction.commit();
  });
}

std::string import_company_logo(shell::App& app, shell::AppState& state, std::string path) {
  writing_user(state);
  const std::filesystem::path folder = logo_dir(app);
  return locked(state, [&](shell::Store& store) {
    writer(security::current(store));
    const std::vector<std::uint8_t> bytes = read_chosen_file(path, logo_limit + 1);
    validate_png(bytes);
    const std::string hash =
        common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const AppError not_kept = AppError::validation("Impossible de conserver le logo.");
    std::error_code error;
    platform::make_folders_below(folder.parent_path(), folder, error);
    if (error) throw not_kept;
    const std::filesystem::path target = folder / (hash + ".png");
    if (std::filesystem::exists(target, error)) {
      logo_bytes(folder, hash);
      return hash;
    }
    local_storage::atomic_write(target, bytes);
    return hash;
  });
}

std::string company_logo(shell::App& app, shell::AppState& state, std::string hash) {
  locked(state, [](shell::Store& store) { security::current(store); });
  const std::vector<std::uint8_t> bytes = logo_bytes(logo_dir(app), hash);
  return "data:image/png;base64," + common::base64_encode(bytes);
}

}  // namespace commands::projects

namespace commands {

void register_companies(shell::Registry& registry) {
  registry.serve("list_companies", &projects::list_companies);
  registry.serve("save_company", &projects::save_company);
  registry.serve("delete_company", &projects::delete_company);
  registry.serve("import_company_logo", &projects::import_company_logo);
  registry.serve("company_logo", &projects::company_logo);
}

}  // namespace commands
