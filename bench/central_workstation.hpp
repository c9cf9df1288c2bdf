// A bound workstation against the central service double (and the
// documentary one), signed in and activated through the program's own
// sign-in, with one project granted as "responsable": its store, the
// business requests the double received, and
// the same requests sent again with the central layer's HTTP client alone
// (the baseline of the central benchmarks).
#pragma once

#include "cloud/account.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "startup/database.hpp"
#include "platform/keychain.hpp"
#include "doors/project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "testing/central_doubles.hpp"
#include "tests/cloud/following_windows.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench_central {

inline constexpr const char* organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";
inline constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

struct Workstation {
  doubles::CentralDoubles doubles;
  std::filesystem::path folder;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain = std::make_shared<platform::keychain::MemoryBackend>();
  shell::App app{2, 8};
  cloud::Config config;

  explicit Workstation(const std::string& name)
      : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder);
    config = {doubles.api(), doubles.issuer(), false, doubles.permit_key(), doubles.authority(), doubles.documentary()};
    platform::keychain::install(keychain);
    cloud::set_up_guard(false);
    app.states().manage(cloud::init(folder, false, {.identifier = "com.corvantile.studio", .config = config}));
    app.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
    app.states().manage(std::shared_ptr<cloud::native::SignInWindows>(
        std::make_shared<central_doubles_testing::FollowingWindows>(doubles.authority())));
    cloud::native::login(app);
    cloud::select_organization(app, organization);
    on_db([](sqlite::Connection& db, const std::string& account) {
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}',?2,'t','t')",
          project, account);
      db.execute("INSERT INTO sync_bases VALUES('project',?1,'{}')", project);
      const std::int64_t now = project_access::now();
      db.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,3,?2,?3,'responsable')", project, now - 10,
                 now + 36000);
    });
  }
  ~Workstation() {
    platform::keychain::install(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  Workstation(const Workstation&) = delete;
  Workstation& operator=(const Workstation&) = delete;

  /// `work(connection, signed-in user id)` with the store held.
  template <class Work>
  void on_db(Work&& work) {
    app.states().find<shell::AppState>()->with_store(
        "", [&](shell::Store& store) { work(store.connection, store.session->user.id); });
  }

  /// The business requests the double received (the principal reads left
  /// out), those whose path `wanted` accepts.
  std::vector<nlohmann::json> business_requests(const std::function<bool(const std::string&)>& wanted) {
    std::vector<nlohmann::json> out;
    for (const nlohmann::json& request : doubles.requests()) {
      const std::string path = request["path"];
      if (request["server"] == "central" && path != "/v1/session" && wanted(path)) out.push_back(request);
    }
    return out;
  }

  /// Each request sent again as it was, with the signed-in tokens.
  void send_bare(const std::vector<nlohmann::json>& requests) {
    cloud::Cloud& central = *app.states().find<cloud::Cloud>();
    const auto vault = [&] {
      std::lock_guard lock(central.vault().mutex);
      return *central.vault().vault;
    }();
    for (const nlohmann::json& request : requests)
      config.http().send({.method = request["method"].get<std::string>(),
                          .url = config.api + request["path"].get<std::string>(),
                          .headers = {{"Authorization", "Bearer " + vault.tokens.access_token},
                                      {"x-corvantile-device-proof", vault.device_proof},
                                      {"Content-Type", "application/json"}},
                          .body = request["body"].get<std::string>()});
  }
};

}  // namespace bench_central
