// Hostile calls on the program's own registry over a real store: text maps
// whose names repeat within their cap, read in proportion to their body and
// refused at the door's bound; the record gathered from two top-level
// members, counted as often as it is built; a key given twice in a record
// argument refused before the command runs. Each call's peak is held to 6
// times its body and 64 MiB.
#include "invoke_fixture.hpp"
#include "testing/peak_memory.hpp"

#include "commands/all.hpp"
#include "shell/app_state.hpp"
#include "startup/database.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace hostile_calls_test {

using testing::call;
using testing::plain;

constexpr std::size_t mib = std::size_t{1} << 20;

std::string failure(const domain::AppError& error) { return Answer::failure(error).json; }

// An object of `count` members named by their index modulo `names`, each
// holding `value`.
std::string repeating_members(std::size_t count, std::size_t names, std::string_view value) {
  std::string text = "{";
  text.reserve(count * (value.size() + 8) + 2);
  for (std::size_t i = 0; i < count; ++i) fmt::format_to(std::back_inserter(text), "\"{}\":{},", i % names, value);
  text.back() = '}';
  return text;
}

class HostileCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    app.states().manage(std::make_shared<AppState>(startup::open_database(":memory:")));
    commands::register_all(registry);
  }

  // Calls `name` with `body`: the answer's JSON, its peak within 6 times the body and 64 MiB.
  std::string answer_within_bound(const std::string& name, std::string body) {
    const std::size_t size = body.size();
    std::optional<testing::Outcome> outcome;
    const std::size_t growth = peak::growth_of([&] { outcome = call(registry, name, JsonText{std::move(body)}); });
    EXPECT_LT(growth, 6 * size + 64 * mib) << growth / mib << " MiB over a body of " << size / mib << " MiB";
    return outcome ? outcome->answer.json : std::string();
  }

  App app{2, 2};
  Registry registry{app};
};

// The other arguments each capped map's command is called with.
std::string with_map(std::string_view command, std::string_view key, const std::string& map) {
  if (command == "cloud_recovery_write") return fmt::format(R"({{"ticket":"t","sequence":1,"{}":{}}})", key, map);
  if (command == "export_ite")
    return fmt::format(R"({{"projectId":"p","scope":"zone","format":"pdf","{}":{}}})", key, map);
  if (command == "save_ite_sheet") return fmt::format(R"({{"snapshot":false,"{}":{}}})", key, map);
  return fmt::format(R"({{"{}":{}}})", key, map);
}

// Every capped text map, with names repeating within its cap: 8,000,000
// members are refused at the door's item bound, 999,999 with numbers by the
// form check at the first name in byte order, 999,999 with texts at the
// call's share of trees (each member counted as the tree's).
TEST_F(HostileCalls, CappedTextMapsOfRepeatedNamesAreReadInProportionToTheirBody) {
  std::vector<std::string> capped;
  for (const CommandRow* row : registry.served()) {
    for (const Argument& argument : row->arguments) {
      if (argument.type.required().kind() != TypeKind::TextMap) continue;
      const std::vector<Cap> caps = registry.caps(row->name, argument.key);
      if (caps.empty()) continue;
      capped.emplace_back(row->name);
      const std::size_t names = caps.front().most;
      const std::string command(row->name);
      const std::string form_refusal = plain(fmt::format(
          "invalid args `{}` for command `{}`: member \"0\": expected a string, found the integer 0", argument.key,
          command));
      struct Case {
        std::size_t members;
        std::string_view value;
      };
      for (const Case c : {Case{8'000'000, "0"}, Case{8'000'000, "\"0\""}, Case{999'999, "0"}, Case{999'999, "\"0\""}}) {
        SCOPED_TRACE(fmt::format("{} {}: {} members of {}", command, argument.key, c.members, c.value));
        const std::string answer =
            answer_within_bound(command, with_map(command, argument.key, repeating_members(c.members, names, c.value)));
        EXPECT_EQ(answer, c.members <= most_items && c.value == "0" ? form_refusal : failure(bound_refusal()));
      }
    }
  }
  for (const char* command : {"calculate_ite", "save_ite_sheet", "cloud_recovery_write"})
    EXPECT_NE(std::ranges::find(capped, command), capped.end()) << command;
}

// mission_saisie_save's `options` gathered from `reserves` and `takeover`:
// within the call's share of trees the command runs (and refuses the locked
// session); past it, counted for the record and for the typed value read
// from it, the door refuses the call before building it.
TEST_F(HostileCalls, TheGatheredRecordIsCountedAsOftenAsItIsBuilt) {
  const auto save = [](std::size_t reserves) {
    std::string list = "[";
    for (std::size_t i = 0; i < reserves; ++i) list += "{},";
    list.back() = ']';
    return R"({"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"takeover":true,"reserves":)" + list + "}";
  };
  const std::string locked = failure(domain::AppError::session("Session verrouillée. Connectez-vous pour continuer."));
  EXPECT_EQ(answer_within_bound("mission_saisie_save", save(1)), locked);
  EXPECT_EQ(answer_within_bound("mission_saisie_save", save(100'000)), locked);
  EXPECT_EQ(answer_within_bound("mission_saisie_save", save(500'000)), failure(bound_refusal()));
  EXPECT_EQ(answer_within_bound("mission_saisie_save", save(2'000'000)), failure(bound_refusal()));
}

// A key given twice in a record argument, or in a record of a list, is
// refused by the door with its invalid-argument text before the command
// runs, nothing stored; a free-form JSON argument keeps the last.
TEST_F(HostileCalls, AKeyGivenTwiceInARecordIsRefusedBeforeTheCommandRuns) {
  const auto users = [&] {
    const auto listed = call(registry, "list_users", "{}");
    return listed ? nlohmann::json::parse(listed->answer.json).size() : 0;
  };
  const auto twice = [](std::string_view command, std::string_view key, int column) {
    return plain(fmt::format("invalid args `{}` for command `{}`: a key is given twice: Clé dupliquée at line 1 column {}",
                             key, command, column));
  };
  const auto refused_admin = call(registry, "create_admin",
                                  R"({"input":{"firstName":"A","lastName":"B","username":"first","username":"admin2",)"
                                  R"("password":"phrase de passe admin"}})");
  ASSERT_TRUE(refused_admin.has_value());
  EXPECT_EQ(refused_admin->answer.json, twice("create_admin", "input", 61));
  const auto admin = call(registry, "create_admin",
                          R"({"input":{"firstName":"A","lastName":"B","username":"admin","password":"phrase de passe admin"}})");
  ASSERT_TRUE(admin.has_value());
  ASSERT_EQ(admin->answer.form, Answer::Form::Value) << admin->answer.json;
  EXPECT_EQ(users(), 1u);

  struct Case {
    std::string command, arguments, answer;
  };
  const Case cases[] = {
      {"create_user",
       R"({"input":{"firstName":"J","lastName":"D","username":"jean","password":"phrase de passe jean",)"
       R"("role":"technician","email":"","phone":"","role":"admin"}})",
       twice("create_user", "input", 132)},
      // in a record of a list
      {"fa_mail_batch", R"({"projectId":"p","files":[{"path":"a","path":"b"}],"subject":"s","body":"b"})",
       twice("fa_mail_batch", "files", 19)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, c.answer);
  }
  EXPECT_EQ(users(), 1u);
  // A free-form value keeps its reading: the command runs.
  const auto settings = call(registry, "maintenance_settings_save", R"({"projectId":"p","settings":{"a":1,"a":2}})");
  ASSERT_TRUE(settings.has_value());
  EXPECT_TRUE(settings->answer.json.starts_with("{\"code\":")) << settings->answer.json;
}

}  // namespace hostile_calls_test
}  // namespace shell
