// The central service's business calls, in the least form the project
// deletion needs: the one-permit semaphore of synchronisation runs, the
// interrupted-synchronisation error and the request routine.
//
//   if (!cloud::business::SINGLE.try_acquire()) ...;  // a run is going on
//   const nlohmann::json answer = cloud::business::send(app, "/v1/projects/delete", body);
//
// send posts `body` (JSON text) to the central service's address followed by
// `path`, with the bearer access token of the activated profile's vault and
// its device proof, and answers the 2xx answer parsed as JSON (at most
// 130 MiB). It blocks on the network: never call it with the store held.
#pragma once

#include "domain/app_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <semaphore>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace cloud::business {

inline std::binary_semaphore SINGLE{1};

/// Session "Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.".
domain::AppError failed();

/// For "/v1/projects/delete" the refusals are the deletion's own messages
/// (no answer, 401 locking the session, 403, 409, any other status); for
/// any other path every failure is failed().
nlohmann::json send(shell::App& app, std::string_view path, const std::string& body);

}  // namespace cloud::business
