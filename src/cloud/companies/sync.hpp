// The companies directory of a bound workstation kept in step with the
// central service's "/v1/companies":
//
//   const std::uint64_t received = co_await cloud::companies::cloud_sync_companies(app);
//   const auto waiting = cloud::companies::cloud_company_conflicts();
//   co_await cloud::companies::cloud_company_resolve(app, id, "server");
//   const std::uint64_t imported = cloud::companies::cloud_recover_companies(app);
//
// A run first uploads every company changed since its last agreement with
// the service (company_remote_state), then reads the listing by pages of 100
// and downloads each company whose service revision is new here: applied
// when unchanged locally, agreed when both sides hold the same content,
// otherwise a conflict. One run at a time (SYNCING); the conflicts of the
// last run that finished its listing wait in CONFLICTS until a resolution
// rewrites the company's state row for the next run. The store is never held
// during a request; every answer is dropped once the central session changed.
#pragma once

#include "cloud/companies/shared_company.hpp"
#include "sqlite/sqlite.hpp"

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class App;
}

namespace cloud::companies {

inline constexpr std::string_view companies_path = "/v1/companies";
inline constexpr std::size_t listing_page = 100;
/// Bytes of a company logo at most.
inline constexpr std::uint64_t logo_limit = 5'000'000;

/// True while a synchronisation run is active.
inline std::atomic<bool> SYNCING{false};

/// The conflicts waiting for the user, in the order the last run found them.
class ConflictList {
 public:
  std::vector<Conflict> copy() const;
  void replace(std::vector<Conflict> conflicts);
  /// Every conflict of `id` removed; the others keep their order.
  void remove(std::string_view id);

 private:
  mutable std::mutex mutex_;
  std::vector<Conflict> conflicts_;
};
inline ConflictList CONFLICTS;

/// The state table's creation, run by each command that uses it.
void create_state_table(sqlite::Connection& db);

/// The bound organisation; the storage error without a binding row.
std::string bound_organization(const sqlite::Connection& db);

/// What the three requests post, members in lexicographic order.
struct Upload {
  std::string id;
  std::string name;
  std::optional<std::string> logo_hash;
  std::optional<std::string> logo;  // standard base64
  bool deleted = false;
  std::int64_t base_revision = 0;
};
std::string save_body(const Upload& upload, std::string_view organization);
std::string list_body(const std::optional<std::string>& after, std::string_view organization);
std::string get_body(std::string_view id, std::string_view organization);

/// Whether the stored company and the received one hold the same content:
/// both deleted, or both live with the same trimmed lower-cased name and
/// the same logo hash.
bool same_company(std::string_view name, const std::optional<std::string>& logo_hash, bool deleted,
                  const SharedCompany& received);

asio::awaitable<std::uint64_t> cloud_sync_companies(shell::App& app);
std::vector<Conflict> cloud_company_conflicts();
asio::awaitable<void> cloud_company_resolve(shell::App& app, std::string id, std::string keep);

/// The one-off import of the live companies of the legacy local database
/// (`legacy_dir`/corvantile.sqlite) into the profile at `profile` whose
/// database is `db`, by the administrator `user_id`; answers the count.
std::uint64_t recover(sqlite::Connection& db, const std::filesystem::path& legacy_dir,
                      const std::filesystem::path& profile, std::string_view user_id);
std::uint64_t cloud_recover_companies(shell::App& app);

}  // namespace cloud::companies
