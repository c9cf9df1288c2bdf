// A workstation signed in to the loopback doubles, its commands registered and
// one project that its user manages: where the notebook commands that reach the
// documentary service are tried.
#pragma once

#include "cloud/account.hpp"
#include "cloud/native/login.hpp"
#include "commands/all.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "tests/cloud/doubles_fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace documentary_testing {

inline constexpr const char* project = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* organization = "6c1f3a2e-8d4b-4c5a-9e7f-0a1b2c3d4e5f";  // the doubles' one organisation

class DocumentaryDesk : public central_doubles_testing::DoublesWorkstation {
 protected:
  DocumentaryDesk() : registry_(app()) {
    commands::register_all(registry_);
    cloud::native::login(app());
    cloud::select_organization(app(), organization);
    state().with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,revision,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-5','active','{}',3,?2,'t','t')",
          project, store.session->user.id);
      const std::int64_t now = project_access::now();
      db.execute("INSERT OR REPLACE INTO project_access_grants VALUES(?1,1,1,?2,?3,'responsable')", project,
                 now - 10, now + 3600);
    });
    doubles_->control({{"op", "clear"}});
  }

  shell::AppState& state() { return *app().states().find<shell::AppState>(); }

  /// The answer, or "<code>: <message>" of a refusal.
  static std::string text_of(const shell::testing::Outcome& outcome) {
    const nlohmann::json answer = nlohmann::json::parse(outcome.answer.json);
    if (outcome.answer.form != shell::Answer::Form::Failure) return answer.dump();
    return answer["code"].get<std::string>() + ": " + answer["message"].get<std::string>();
  }
  std::string answer_text(const std::string& command, const nlohmann::json& arguments) {
    const auto outcome = shell::testing::call(registry_, command, arguments.dump());
    return outcome ? text_of(*outcome) : "no answer";
  }

  shell::Registry registry_;
};

}  // namespace documentary_testing
