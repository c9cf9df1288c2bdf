// calculate_ite as the front end reaches it: through the registry, behind the
// update pause and the session check, answering the calculation's JSON form
// or its refusal.
#include "commands/all.hpp"
#include "database/open.hpp"
#include "shell/app_state.hpp"
#include "tests/accounts/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "updates/backup.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ite_commands_test {

using shell::Answer;
using shell::testing::call;

const std::string session_locked = R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})";
const std::string paused =
    R"({"code":"UpdatePaused","message":"Mise à jour en préparation. Les écritures sont temporairement suspendues."})";

const std::string reference_zone = R"({"inputs":{
    "line":"Ligne 830000","post":"Poste 12","zone":"Z12","electrification":"1,5KV","mounting":"Ligne",
    "technology":"Birail","termination":"CIT 1400CT1","betType":"N.S1-BET-24-CC-4F","frequency":"F2",
    "kmStart":"12,000","kmEnd":"12,800","resistanceEmission":"4","resistanceReception":"5","shunt":"0,15 Ω",
    "measured_uvePlus":"70"}})";

class IteCommands : public testing::Test {
 protected:
  IteCommands() : app_(1, 1), registry_(app_) {
    auto clock = std::make_unique<accounts_testing::FakeClock>();
    clock_ = clock.get();
    app_.states().manage(std::make_shared<shell::AppState>(database::open(":memory:"), std::move(clock)));
    commands::register_all(registry_);
  }

  Answer invoke(const std::string& name, const std::string& arguments) {
    auto outcome = call(registry_, name, arguments);
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome ? outcome->answer : Answer{};
  }

  void sign_in_reader() {
    ASSERT_EQ(invoke("create_admin", R"({"input":["Alice","Bernard","admin","phrase de passe admin"]})").form,
              Answer::Form::Value);
    ASSERT_EQ(invoke("create_user", R"({"input":["Paul","Éluard","lecteur","phrase de passe paul","reader","",""]})")
                  .json,
              "null");
    ASSERT_EQ(invoke("login", R"({"username":"lecteur","password":"phrase de passe paul"})").form,
              Answer::Form::Value);
  }

  accounts_testing::FakeClock* clock_;  // owned by the application state
  shell::App app_;
  shell::Registry registry_;
};

TEST_F(IteCommands, AnyRoleCalculatesWithALiveSession) {
  EXPECT_EQ(invoke("calculate_ite", reference_zone).json, session_locked);
  sign_in_reader();
  {
    const auto pause = updates::backup::Pause::begin();
    EXPECT_EQ(invoke("calculate_ite", reference_zone).json, paused);
  }

  const Answer answer = invoke("calculate_ite", reference_zone);
  ASSERT_EQ(answer.form, Answer::Form::Value) << answer.json;
  const nlohmann::json reply = nlohmann::json::parse(answer.json);
  EXPECT_EQ(reply["status"], "À VÉRIFIER");
  EXPECT_EQ(reply["table"], "Birail RE=10");
  EXPECT_EQ(reply["values"]["receptionConnections"], nlohmann::json({"L", "M", "Néant"}));
  EXPECT_EQ(answer.json.rfind(R"({"ruleVersion":"ite-excel-2026.1","workbookHash":")", 0), 0u) << answer.json;

  // Problems of the inputs are inside the answer, never a refusal.
  const Answer empty = invoke("calculate_ite", R"({"inputs":{}})");
  ASSERT_EQ(empty.form, Answer::Form::Value);
  EXPECT_EQ(nlohmann::json::parse(empty.json)["issues"].size(), 11u);

  nlohmann::json oversized = {{"inputs", nlohmann::json::object()}};
  for (int i = 0; i < 91; ++i) oversized["inputs"]["note" + std::to_string(i)] = "x";
  EXPECT_EQ(invoke("calculate_ite", oversized.dump()).json,
            R"({"code":"Validation","message":"Fiche trop volumineuse."})");

  clock_->advance(std::chrono::seconds(1800));
  EXPECT_EQ(invoke("calculate_ite", reference_zone).json, session_locked);
}

}  // namespace ite_commands_test
