// The central account commands' work, each blocking on the network and the
// keychain (the command functions run it on the blocking pool):
//
//   cloud_restore             restore(app)
//   cloud_select_organization select_organization(app, organization)
//   cloud_check               check(app)
//   cloud_sessions            sessions(app, revoke)
//   cloud_password_settings   password_settings(app)
//   cloud_save_photo          save_photo(app, account_id, photo)
//
// Each answers the account view of cloud::view with the members its command
// adds (user, loginRequired, accessRefreshRequired), in key order.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace shell {
class App;
}

namespace cloud {

inline constexpr std::size_t max_photo = 350000;

nlohmann::json restore(shell::App& app);
nlohmann::json select_organization(shell::App& app, const std::string& organization);
nlohmann::json check(shell::App& app);
nlohmann::json sessions(shell::App& app, const std::optional<std::string>& revoke);
void password_settings(shell::App& app);
/// The photo of the signed-in account; another account's id is refused.
void save_photo(shell::App& app, const std::string& account_id, const std::string& photo);

}  // namespace cloud
