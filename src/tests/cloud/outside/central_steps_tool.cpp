// The central steps against the doubles with the real keychain, for
// check_central_steps.py: sign-in, organisation, access token, periodic
// check, then an access token that the central service answers 500. After
// each step it prints the step, the keychain service and the vault's account,
// and waits for a line on standard input, so that secret-tool can read the
// vault between steps.
#include "cloud/access.hpp"
#include "cloud/account.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "testing/central_doubles.hpp"
#include "tests/cloud/following_windows.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: central_steps_tool <data-dir>\n";
    return 2;
  }
  spdlog::set_default_logger(spdlog::stderr_logger_mt("central_steps_tool"));
  try {
    doubles::CentralDoubles doubles;
    const cloud::Config config{doubles.api(), doubles.issuer(), false, doubles.permit_key(), doubles.authority()};
    std::filesystem::create_directories(argv[1]);
    shell::App app(2, 4);
    auto central = cloud::init(argv[1], false, {.identifier = "com.corvantile.studio", .config = config});
    app.states().manage(central);
    app.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
    app.states().manage(
        std::shared_ptr<cloud::native::SignInWindows>(std::make_shared<central_doubles_testing::FollowingWindows>(doubles.authority())));
    std::string organization;
    const auto step = [&](const char* name) {
      std::string subject;
      {
        std::lock_guard lock(central->vault().mutex);
        subject = central->vault().vault->subject;
      }
      std::cout << name << ' ' << *cloud::vault_service() << ' ' << cloud::vault_id(config, subject) << std::endl;
      std::string line;
      std::getline(std::cin, line);
    };
    const auto view = cloud::native::login(app);
    step("login");
    const auto principal = view.at("principal");
    organization = principal.at("organizations").at(0).at("id").get<std::string>();
    cloud::select_organization(app, organization);
    step("organization");
    cloud::access_token(app);
    step("access_token");
    cloud::check(app);
    step("check");
    doubles.control({{"op", "rule"}, {"path", "/v1/session"}, {"status", 500}, {"body", "{}"}, {"times", 1}});
    try {
      cloud::access_token(app);
    } catch (const domain::AppError&) {
    }
    step("server_error");
    return 0;
  } catch (const std::exception& failure) {
    std::cout << "failed " << failure.what() << std::endl;
    return 3;
  }
}
