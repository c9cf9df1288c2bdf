// The one routine that posts to the central service's business endpoints,
// with the one-permit semaphore of synchronisation runs, and the
// reconciliation of project access after a change of authority.
//
//   if (!cloud::business::SINGLE.try_acquire()) ...;  // a run is going on
//   auto receipts = cloud::business::send<std::vector<sync_protocol::Receipt>>(
//       app, "/v1/sync/push", common::to_text(push));
//   auto answer = cloud::business::send<nlohmann::json>(app, "/v1/projects/delete", common::write_json(body));
//   cloud::business::reconcile_authority(app, config, vault);  // the vault mutex held
//   cloud::business::suspend_project_access(app);
//
// send posts one JSON body (a record's text, or an object written by
// common::write_json, members in byte order of their names) to the central
// service's address followed by `path`, with the bearer token and device
// proof of cloud::access_token, and answers the 2xx body (at most 130 MiB)
// decoded as the caller's type (business_answers.hpp). Every refusal is an
// AppError with the sentence of its path and status; a 401 also locks the
// central session. It keeps no state, never repeats a request and never
// touches the store. All of them block on the network or the store: never
// call them with the store held.
#pragma once

#include "cloud/business_answers.hpp"
#include "cloud/cloud.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class App;
class AppState;
}

namespace cloud {
struct Vault;
}

namespace sqlite {
class Connection;
}

namespace cloud::business {

inline std::binary_semaphore SINGLE{1};

/// SINGLE taken without waiting and held to the end of its scope; Session
/// `refusal` when a run or another purge holds it.
class SinglePermit {
 public:
  explicit SinglePermit(std::string_view refusal = "Synchronisation en cours. Réessayez dans quelques instants.");
  ~SinglePermit() { SINGLE.release(); }
  SinglePermit(const SinglePermit&) = delete;
  SinglePermit& operator=(const SinglePermit&) = delete;
};

/// The application state of the shell; the io_error without one.
shell::AppState& app_state(shell::App& app);

/// After a central answer, before anything of it is written: account::guard,
/// then Session "Profil changé ; réponse ignorée." when EPOCH is no longer
/// `epoch`.
void require_same_session(std::uint64_t epoch);

/// The token and proof come from cloud::access_token, whose refusal is
/// returned unchanged (without a signed-in vault in memory: "Session
/// centrale requise"); without a central configuration, failed().
template <class Answer>
Answer send(shell::App& app, std::string_view path, std::string_view body);

extern template nlohmann::json send<nlohmann::json>(shell::App&, std::string_view, std::string_view);
extern template std::vector<std::string> send<std::vector<std::string>>(shell::App&, std::string_view,
                                                                        std::string_view);
extern template sync_protocol::Page send<sync_protocol::Page>(shell::App&, std::string_view, std::string_view);
extern template std::vector<sync_protocol::Receipt> send<std::vector<sync_protocol::Receipt>>(shell::App&,
                                                                                              std::string_view,
                                                                                              std::string_view);
extern template sync_protocol::ProjectAccessPage send<sync_protocol::ProjectAccessPage>(shell::App&, std::string_view,
                                                                                        std::string_view);
extern template companies::SharedCompany send<companies::SharedCompany>(shell::App&, std::string_view,
                                                                        std::string_view);
extern template std::vector<companies::CompanyRevision> send<std::vector<companies::CompanyRevision>>(
    shell::App&, std::string_view, std::string_view);
extern template PurgedNotebooks send<PurgedNotebooks>(shell::App&, std::string_view, std::string_view);
extern template PurgedMissions send<PurgedMissions>(shell::App&, std::string_view, std::string_view);
extern template NotebookPurge send<NotebookPurge>(shell::App&, std::string_view, std::string_view);
extern template MissionPurge send<MissionPurge>(shell::App&, std::string_view, std::string_view);

/// Access pages with the projects each was asked for.
using AccessPages = std::vector<std::pair<sync_protocol::ProjectAccessPage, std::vector<common::Uuid>>>;

/// Every page stored by project_access::apply in one transaction, committed
/// only when each is accepted (the first refusal rolls back all of them);
/// answers the refused projects of all pages, page after page, as the
/// `deniedProjectIds` of project-access-changed.
nlohmann::json store_access_pages(sqlite::Connection& db, const AccessPages& pages);

/// After a change of authority: the access decisions of every known project
/// asked again and applied in one transaction, and a fresh offline permit
/// for the bound organisation put into the vault (not saved) once the
/// decisions are stored and announced.
void reconcile_authority(shell::App& app, const Config& config, Vault& vault);

/// Every project access grant and the access state out of their window,
/// through doors::locked (the write guard's refusal expires nothing); emits
/// project-access-changed with refreshRequired.
void suspend_project_access(shell::App& app);

}  // namespace cloud::business
