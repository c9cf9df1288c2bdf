// The central service's business calls that the account and the project
// deletion need, in the least form the synchronisation layer will complete:
// the one-permit semaphore of synchronisation runs, the
// interrupted-synchronisation error, the request routine, and the
// reconciliation of project access after a change of authority.
//
//   if (!cloud::business::SINGLE.try_acquire()) ...;  // a run is going on
//   const nlohmann::json answer = cloud::business::send(app, "/v1/projects/delete", body);
//   cloud::business::reconcile_authority(app, config, vault);  // the vault mutex held
//   cloud::business::suspend_project_access(app);
//
// send posts `body` (JSON text) to the central service's address followed by
// `path`, with the bearer access token of cloud::access_token and the device
// proof, and answers the 2xx answer parsed as JSON (at most 130 MiB). All of
// them block on the network or the store: never call them with the store held.
#pragma once

#include "cloud/cloud.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <semaphore>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace cloud {
struct Vault;
}

namespace cloud::business {

inline constexpr std::size_t answer_limit = 130u << 20;

inline std::binary_semaphore SINGLE{1};

/// Session "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.".
domain::AppError failed();

/// For "/v1/projects/delete" the refusals are the deletion's own messages
/// (no answer, 401 locking the session, 403 after a fresh token, 409, any
/// other status); for any other path a 401 locks the session as well and
/// every other failure is failed().
nlohmann::json send(shell::App& app, std::string_view path, const std::string& body);

/// After a change of authority: the access decisions of every known project
/// asked again and applied in one transaction, and a fresh offline permit
/// for the bound organisation put into the vault (not saved).
void reconcile_authority(shell::App& app, const Config& config, Vault& vault);

/// Every project access grant and the access state out of their window;
/// emits project-access-changed with refreshRequired.
void suspend_project_access(shell::App& app);

}  // namespace cloud::business
