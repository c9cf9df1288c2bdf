// Companies and their logos.
//
// A company has a unique normalised name (the full Unicode lower-casing of
// the trimmed name) while it is live; its soft deletion frees the name. One
// rule says who may change or delete it: an administrator, or its creator
// when not a reader. Logos are checked PNG files kept under their SHA-256 in
// the folder company-logos of the active profile:
//
//   const auto folder = projects::logo_dir(app);  // before the store is taken
//   const auto bytes = projects::logo_bytes(folder, hash);
#pragma once

#include "projects/png_check.hpp"
#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class App;
}

namespace projects {

struct Company {
  std::string id;
  std::string name;
  std::optional<std::string> logo_hash;
  std::int64_t revision = 0;
  std::optional<std::string> created_by;
  std::optional<std::string> deleted_at;
  std::int64_t project_count = 0;
  static const common::Record<Company>& record();
  friend bool operator==(const Company& a, const Company& b) { return common::record_equal(a, b); }
};

inline constexpr std::uint64_t logo_limit = 5'000'000;

/// The stored name and its key; Validation when the trimmed name is not 1
/// to 200 bytes.
struct CompanyName {
  std::string name;
  std::string key;
};
CompanyName company_name(std::string_view typed);

/// The right to change the company (see above); answers its creator.
std::optional<std::string> manage_company(const sqlite::Connection& db, const domain::User& user,
                                          std::string_view id);

/// Every company, deleted ones included, by name then id, with the number
/// of projects of each.
std::vector<Company> companies(const sqlite::Connection& db);

/// What save_company writes: a new company without `id`, else the one at
/// `revision`; its checked name and logo, and its creator.
struct CompanyWrite {
  std::optional<std::string> id;
  std::optional<std::int64_t> revision;
  CompanyName name;
  std::optional<std::string> logo_hash;
  std::optional<std::string> creator;
};
/// save_company's write: Validation when another live company has the name
/// or the company changed since `revision`; the row and the audit event
/// "company_saved" in one transaction, then the answer with its project
/// count.
Company write_company(sqlite::Connection& db, const std::string& user_id, const CompanyWrite& write);
/// delete_company's soft deletion at `revision` (which frees the name) with
/// the audit event "company_deleted", in one transaction; Validation when it
/// changed or is deleted already.
void remove_company(sqlite::Connection& db, const std::string& user_id, const std::string& id,
                    std::int64_t revision);

/// A company as another source holds it (the central service's shared
/// companies, a former local database), written as it is: inserted, or its
/// row but its creation date replaced when the id is stored. No audit event.
struct StoredCompany {
  std::string_view id;
  std::string_view name;
  std::string_view name_key;
  std::optional<std::string> logo_hash;
  std::int64_t revision = 0;
  std::string_view created_at;
  std::string_view updated_at;
  std::optional<std::string> created_by;
  std::optional<std::string> deleted_at;
};
void put_company(sqlite::Connection& db, const StoredCompany& company);

/// company-logos in the active profile folder; Validation "Dossier des logos
/// indisponible." when that folder cannot be determined. Takes the central
/// account's guard: never under the store.
std::filesystem::path logo_dir(shell::App& app);

/// The intact bytes of the stored logo `hash` (64 lowercase hexadecimal
/// characters, checked before the hash names a file).
std::vector<std::uint8_t> logo_bytes(const std::filesystem::path& folder, std::string_view hash);

/// At most `limit` bytes of the file the user chose: opened without
/// following a symbolic link, refused unless a regular file. Validation
/// "Impossible de lire le logo." otherwise.
std::vector<std::uint8_t> read_chosen_file(const std::string& path, std::uint64_t limit);

/// Removes the logo files of `folder` that no company names and that were
/// last written more than an hour ago (a logo just imported waits for its
/// save); answers the hashes removed. Never fails: a file that cannot be
/// removed stays and is logged.
std::vector<std::string> remove_unused_logos(const sqlite::Connection& db, const std::filesystem::path& folder);

}  // namespace projects
