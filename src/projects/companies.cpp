// The company store: the listed companies with their project counts, the
// name rule and the right to change one, and the writes of save_company and
// delete_company, each with its audit event in one transaction.
#include "projects/companies.hpp"

#include "projects/projects.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"

namespace projects {
namespace {

using domain::AppError;

// Reads by position and must follow the column order of company_columns, where the project count
// comes last.
Company company_row(sqlite::Statement& row) {
  return {row.column_text(0),          row.column_text(1), row.column_optional_text(2), row.column_int(3),
          row.column_optional_text(4), row.column_optional_text(5), row.column_int(6)};
}

// Ends with a space so that a clause can be appended. Counting in a subquery keeps a company
// without projects in the list, with a count of 0.
constexpr std::string_view company_columns =
    "SELECT c.id,c.name,c.logo_hash,c.revision,c.created_by,c.deleted_at,"
    "(SELECT count(*) FROM projects p WHERE p.company_id=c.id) FROM companies c ";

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

// The name keeps its typed case, while the key is lowercased for comparison: "  Acme " gives the
// name "Acme" and the key "acme", so "ACME" counts as the same company.
CompanyName company_name(std::string_view typed) {
  const std::string_view trimmed = common::trim_unicode_whitespace(typed);
  if (trimmed.empty() || trimmed.size() > 200)
    throw AppError::validation("Renseignez le nom de l’entreprise (200 caractères maximum).");
  return {std::string(trimmed), common::to_lower_full(trimmed)};
}

// Returns the stored creator when the user may change the company. A deleted company is refused
// even to an administrator, and one without a recorded creator can be managed by an administrator
// only.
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

// Writes the row exactly as given: the revision is set, not incremented, and the name is not
// checked here. When the identifier exists, created_at is left out of the update and keeps its
// first value.
void put_company(sqlite::Connection& db, const StoredCompany& company) {
  db.execute(
      "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by,deleted_at) "
      "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) ON CONFLICT(id) DO UPDATE SET name=excluded.name,"
      "name_key=excluded.name_key,logo_hash=excluded.logo_hash,revision=excluded.revision,"
      "updated_at=excluded.updated_at,created_by=excluded.created_by,deleted_at=excluded.deleted_at",
      company.id, company.name, company.name_key, company.logo_hash, company.revision, company.created_at,
      company.updated_at, company.created_by, company.deleted_at);
}

std::vector<Company> companies(const sqlite::Connection& db) {
  std::vector<Company> companies;
  // Deleted companies are listed too, with their deletion time. The identifier settles the order
  // between equal names.
  sqlite::Statement rows = db.prepare(std::string(company_columns) + "ORDER BY c.name,c.id");
  while (rows.step()) companies.push_back(company_row(rows));
  return companies;
}

// Without an identifier it creates a company, otherwise it updates one. It checks no right itself;
// manage_company does that.
Company write_company(sqlite::Connection& db, const std::string& user_id, const CompanyWrite& write) {
  const CompanyName& normal = write.name;
  const std::optional<std::string>& id = write.id;
  // IS NOT also works with a null identifier: a creation is compared with every row, while an
  // update leaves out the company's own row and may keep its name.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM companies WHERE name_key=?1 AND id IS NOT ?2)", normal.key, id))
    throw AppError::validation("Cette entreprise existe déjà. Sélectionnez-la dans la liste.");
  const std::string now = database::rfc3339_utc_now();
  sqlite::Transaction transaction(db);
  // Built from the request rather than read back. An update does not write created_by, so
  // write.creator must already be the stored creator for the returned value to match the row.
  Company saved{id.value_or(""), normal.name, write.logo_hash, 1, write.creator, std::nullopt, 0};
  if (!id) {
    saved.id = common::Uuid::v4().to_string();
    db.execute(
        "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by) "
        "VALUES(?1,?2,?3,?4,1,?5,?5,?6)",
        saved.id, normal.name, normal.key, write.logo_hash, now, write.creator);
  } else {
    // The row changes only while it still has the revision the user saw: an edit based on 4 stores
    // 5, and a second edit based on 4 changes nothing. An update without a revision counts as no
    // change and is refused below.
    const int changed =
        write.revision ? db.execute("UPDATE companies SET name=?1,name_key=?2,logo_hash=?3,revision=revision+1,"
                                    "updated_at=?4 WHERE id=?5 AND revision=?6",
                                    normal.name, normal.key, write.logo_hash, now, *id, *write.revision)
                       : 0;
    if (changed != 1) throw AppError::validation("L’entreprise a changé. Actualisez la liste.");
    saved.revision = *write.revision + 1;
  }
  database::audit(db, user_id, "company_saved", "company", saved.id);
  transaction.commit();
  // Replaces the 0 set above, once the write is committed.
  saved.project_count = db.query_int("SELECT count(*) FROM projects WHERE company_id=?1", saved.id);
  return saved;
}

// Keeps the row and only marks it deleted, so projects that refer to the company still find it. A
// second deletion changes no row and is refused.
void remove_company(sqlite::Connection& db, const std::string& user_id, const std::string& id,
                    std::int64_t revision) {
  const std::string now = database::rfc3339_utc_now();
  sqlite::Transaction transaction(db);
  // The key becomes "deleted:" and the identifier, which frees the name for a new company and
  // stays distinct between deleted ones. Raising the revision makes edits based on the earlier one
  // fail.
  const int changed = db.execute(
      "UPDATE companies SET deleted_at=?1,updated_at=?1,name_key='deleted:'||id,revision=revision+1 "
      "WHERE id=?2 AND revision=?3 AND deleted_at IS NULL",
      now, id, revision);
  if (changed != 1) throw AppError::validation("L’entreprise a changé. Actualisez la liste avant de la supprimer.");
  database::audit(db, user_id, "company_deleted", "company", id);
  transaction.commit();
}

}  // namespace projects
