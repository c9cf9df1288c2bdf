// The account commands as the front end reaches them: through the registry,
// with their arguments decoded from the call's JSON and their answers and
// refusals in JSON.
#include "commands/all.hpp"
#include "startup/database.hpp"
#include "shell/app_state.hpp"
#include "tests/shell/invoke_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace accounts_commands_test {

using shell::Answer;
using shell::testing::call;

// Runs calls against the full set of registered commands over an in-memory database, so names,
// argument decoding and JSON answers are tested together.
class Commands : public testing::Test {
 protected:
  Commands() : app_(1, 1), registry_(app_) {
    app_.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
    commands::register_all(registry_);
  }

  // Reports an unknown command and goes on with an empty answer. The fatal assertions of the test
  // framework cannot be used in a function that returns a value.
  Answer invoke(const std::string& name, const std::string& arguments) {
    auto outcome = call(registry_, name, arguments);
    EXPECT_TRUE(outcome.has_value()) << name;
    return outcome ? outcome->answer : Answer{};
  }

  // Declared before the registry, which is built from it, so it is constructed first and destroyed
  // last.
  shell::App app_;
  shell::Registry registry_;
};

// The text in `members` is placed after a comma, so it must hold at least one JSON member. Tests
// use it to leave out, mistype or add members.
std::string new_user(const std::string& username, const std::string& members) {
  return R"({"input":{"firstName":"Jean","lastName":"Dupont","username":")" + username +
         R"(","password":"phrase de passe jean",)" + members + "}}";
}

TEST_F(Commands, SignInAndWhoIsSignedInAnswerTheUserWithNullRights) {
  // The extra member "confirm" is ignored by the decoding.
  const Answer created = invoke("create_admin", R"({"input":{"firstName":"Alice","lastName":"Bernard","username":"admin",
                                "password":"phrase de passe admin","confirm":"phrase de passe admin"}})");
  // Stops the test on a refusal, showing its text, before members of a user are looked for in it.
  ASSERT_EQ(created.form, Answer::Form::Value) << created.json;
  const auto user = nlohmann::json::parse(created.json);
  EXPECT_EQ(user.size(), 6u);
  EXPECT_EQ(user["username"], "admin");
  EXPECT_EQ(user["role"], "admin");
  // The member must be present with a null value, not left out. It is looked for first because
  // reading a missing key of a constant JSON object is not allowed.
  EXPECT_TRUE(user.contains("libraryRights") && user["libraryRights"].is_null());
  // Compares the text itself, so the three commands must also write the members in the same order.
  EXPECT_EQ(invoke("current_user", "{}").json, created.json);
  EXPECT_EQ(invoke("login", R"({"username":"admin","password":"phrase de passe admin"})").json, created.json);
  // Compares parsed values, so here the order of the members does not matter.
  EXPECT_EQ(nlohmann::json::parse(invoke("bootstrap", "{}").json),
            nlohmann::json::parse(R"({"mode":"legacy-migration","needsSetup":false,"version":"1.0.3","schemaVersion":60})"));
}

TEST_F(Commands, RefusalsAreTheirCodeAndMessage) {
  const Answer refused = invoke("login", R"({"username":"personne","password":"x"})");
  EXPECT_EQ(refused.form, Answer::Form::Failure);
  // An AppError crosses to the front end as an object with a code and a message.
  EXPECT_EQ(refused.json,
            R"({"code":"Authentication","message":"Connexion refusée. Vérifiez vos identifiants. Après cinq échecs, attendez cinq minutes avant de réessayer."})");
  EXPECT_EQ(invoke("list_users", "{}").json,
            R"({"code":"Session","message":"Session verrouillée. Connectez-vous pour continuer."})");
}

TEST_F(Commands, NewUserArgumentsAreDecodedBeforeTheCommandRuns) {
  // An input may also be an array, with its fields by position.
  invoke("create_admin", R"({"input":["Alice","Bernard","admin","phrase de passe admin"]})");
  struct Case {
    std::string arguments;
    bool accepted;
  };
  // Extra members are ignored, but missing ones, a null in place of a string and unknown role
  // names are refused, and "Admin" is unknown because case counts. A role may also be an object
  // with its name as key and null as value. "jdupont2" is accepted after four refusals, so none of
  // those stored anything. An array needs all seven fields.
  const Case cases[] = {
      {new_user("jdupont", R"("role":"technician","email":"","phone":"","confirm":"x")"), true},
      {new_user("jdupont2", R"("role":"reader","email":"")"), false},
      {new_user("jdupont2", R"("role":"Admin","email":"","phone":"")"), false},
      {new_user("jdupont2", R"("role":"chef","email":"","phone":"")"), false},
      {new_user("jdupont2", R"("role":{"reader":null},"email":"","phone":"")"), true},
      {new_user("jdupont3", R"("role":"reader","email":null,"phone":"")"), false},
      {R"({"input":["Paul","Éluard","peluard","phrase de passe paul","technician","",""]})", true},
      {R"({"input":["Paul","Éluard","peluard2","phrase de passe paul","technician",""]})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Answer answer = invoke("create_user", c.arguments);
    if (c.accepted) {
      EXPECT_EQ(answer.form, Answer::Form::Value) << answer.json;
      EXPECT_EQ(answer.json, "null");
      continue;
    }
    EXPECT_EQ(answer.form, Answer::Form::Failure);
    const auto refusal = nlohmann::json::parse(answer.json);
    ASSERT_TRUE(refusal.is_string()) << answer.json;  // the registry's own text, not an AppError
    EXPECT_TRUE(refusal.get<std::string>().starts_with("invalid args `input` for command `create_user`"))
        << answer.json;
  }
  // The administrator and the three accepted cases make four accounts.
  EXPECT_EQ(nlohmann::json::parse(invoke("list_users", "{}").json).size(), 4u);
}

}  // namespace accounts_commands_test
