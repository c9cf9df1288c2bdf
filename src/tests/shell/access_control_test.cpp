// Admission of calls by the access table, as outcomes of who calls (the
// window and its page) and what is called, and the dispatcher's routing and
// plain-text answers for refused and unknown calls.
#include "shell/access_control.hpp"
#include "invoke_fixture.hpp"
#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

namespace shell {
namespace access_control_test {

using testing::plain;
using testing::TestState;

const std::string sign_in_window = "cloud-sign-in-4f2a";

// Every call from each of the four callers: the window `main` or another
// one (the sign-in window), showing the program's own page or a remote one.
TEST(AccessTable, AdmitsEachCallForItsCallers) {
  struct Case {
    std::string name;
    bool main_local;
    bool main_remote;
    bool other_local;
    bool other_remote;
  };
  const Case cases[] = {
      // a command of each default set granted to `main`
      {"plugin:app|version", true, false, false, false},
      {"plugin:app|register_listener", true, false, false, false},  // granted twice
      {"plugin:dialog|open", true, false, false, false},
      {"plugin:dialog|save", true, false, false, false},
      {"plugin:dialog|message", true, false, false, false},  // granted, never called
      {"plugin:event|listen", true, false, false, false},
      {"plugin:event|unlisten", true, false, false, false},
      {"plugin:image|from_bytes", true, false, false, false},
      {"plugin:menu|popup", true, false, false, false},
      {"plugin:path|resolve_directory", true, false, false, false},
      {"plugin:resources|close", true, false, false, false},
      {"plugin:tray|set_tooltip", true, false, false, false},
      {"plugin:webview|webview_size", true, false, false, false},
      {"plugin:window|title", true, false, false, false},
      {"plugin:window|is_fullscreen", true, false, false, false},  // granted twice, as title
      // the four single grants beside the default sets
      {"plugin:window|set_fullscreen", true, false, false, false},
      {"plugin:window|set_theme", true, false, false, false},
      {"plugin:window|request_user_attention", true, false, false, false},
      {"plugin:webview|set_webview_zoom", true, false, false, false},
      // shell commands outside the grants
      {"plugin:window|set_size", false, false, false, false},
      {"plugin:window|close", false, false, false, false},
      {"plugin:webview|print", false, false, false, false},
      // plug-ins the native side uses, closed to the front end
      {"plugin:opener|open_url", false, false, false, false},
      {"plugin:opener|reveal_item_in_dir", false, false, false, false},
      {"plugin:notification|notify", false, false, false, false},
      {"plugin:updater|check", false, false, false, false},
      {"plugin:log|log", false, false, false, false},
      // keys are compared byte for byte, whole
      {"plugin:window|Title", false, false, false, false},
      {"plugin:Window|title", false, false, false, false},
      {"plugin:window|title ", false, false, false, false},
      {"plugin:window|", false, false, false, false},
      {"plugin:window", false, false, false, false},
      {"plugin:", false, false, false, false},
      // the program's own commands, known or not: any window, own pages only
      {"login", true, false, true, false},
      {"fa_lis", true, false, true, false},
      {"management_create_poste", true, false, true, false},
      {"Plugin:window|title", true, false, true, false},  // without the exact prefix, a bare name
      // the internal channel-data command needs no grant
      {std::string(channel_data_command), true, true, true, true},
  };
  const AccessTable& table = AccessTable::standard();
  const std::string_view other = sign_in_window;
  for (const Case& c : cases) {
    EXPECT_EQ(table.admits(c.name, "main", "main", Origin::Local), c.main_local) << c.name;
    EXPECT_EQ(table.admits(c.name, "main", "main", Origin::Remote), c.main_remote) << c.name << " (remote)";
    EXPECT_EQ(table.admits(c.name, other, other, Origin::Local), c.other_local) << c.name << " (sign-in)";
    EXPECT_EQ(table.admits(c.name, other, other, Origin::Remote), c.other_remote) << c.name << " (sign-in, remote)";
  }
}

// The window pattern is the whole label "main", and only the window's label
// counts: no web view label stands in for it.
TEST(AccessTable, OnlyTheWindowLabelMainMatches) {
  const AccessTable& table = AccessTable::standard();
  for (const std::string_view window : {"Main", "main2", "", "mai", "cloud-sign-in-main"})
    EXPECT_FALSE(table.admits("plugin:dialog|open", window, window, Origin::Local)) << window;
  EXPECT_FALSE(table.admits("plugin:dialog|open", sign_in_window, "main", Origin::Local));
  EXPECT_TRUE(table.admits("plugin:dialog|open", "main", sign_in_window, Origin::Local));
}

// The grants are the default sets of the core areas and of the dialog
// plug-in, with one single permission of webview and three of window: so
// many keys an area, and each key only for the window `main` and its own
// pages.
TEST(AccessTable, GrantsTheDefaultSetsAndFourSinglePermissionsToMainAlone) {
  const std::map<std::string, std::size_t, std::less<>> keys_per_area{
      {"app", 8},  {"dialog", 3}, {"event", 4}, {"image", 5},    {"menu", 22},
      {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4 + 1}, {"window", 28 + 3},
  };
  std::map<std::string, std::size_t, std::less<>> granted;
  const AccessTable& table = AccessTable::standard();
  for (const std::string_view key : table.keys()) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    const std::string_view rest = key.substr(std::string_view("plugin:").size());
    const std::size_t bar = rest.find('|');
    ASSERT_NE(bar, std::string_view::npos) << key;
    ++granted[std::string(rest.substr(0, bar))];
    EXPECT_TRUE(table.admits(key, "main", "main", Origin::Local)) << key;
    EXPECT_FALSE(table.admits(key, "main", "main", Origin::Remote)) << key;
    EXPECT_FALSE(table.admits(key, sign_in_window, sign_in_window, Origin::Local)) << key;
  }
  EXPECT_EQ(granted, keys_per_area);
}

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    app.states().manage(std::make_shared<TestState>());
    registry.serve("login", [this](TestState&, std::string username, std::string) {
      ++commands_run;
      return Port{username};
    });
    registry.serve("current_user", [this](TestState&) {
      ++commands_run;
      return Port{"me"};
    });
    dispatcher.handle("plugin:event|listen", [this](InvokeRequest request, Reply reply) {
      ++shell_calls;
      reply(Answer::value(std::to_string(request.name.size())));
    });
  }

  struct Port {
    std::string name;
    friend void to_json(nlohmann::json& json, const Port& port) { json = {{"user", port.name}}; }
  };

  Answer dispatch(std::string name, Caller caller = testing::main_window(), std::string arguments = "{}") {
    std::promise<Answer> answer;
    dispatcher.dispatch(InvokeRequest{std::move(name), JsonText{std::move(arguments)}, std::move(caller)},
                        [&answer](Answer given) { answer.set_value(std::move(given)); });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  App app{1, 1};
  Registry registry{app};
  Dispatcher dispatcher{AccessTable::standard(), registry};
  int commands_run = 0;
  int shell_calls = 0;
};

TEST_F(Dispatch, RefusedCallsReachNothing) {
  const Caller remote{"main", "main", Origin::Remote, nullptr};
  const Caller sign_in{"cloud-sign-in-1", "cloud-sign-in-1", Origin::Local, nullptr};
  struct Case {
    std::string name;
    Caller caller;
  };
  const Case cases[] = {
      {"plugin:window|close", testing::main_window()},
      {"plugin:opener|open_url", testing::main_window()},
      {"plugin:Event|listen", testing::main_window()},
      {"plugin:event|listen", sign_in},
      {"plugin:event|listen", remote},
      {"login", remote},
      {"fa_lis", remote},
  };
  for (const Case& c : cases) {
    const Answer answer = dispatch(c.name, c.caller, R"({"username":"a","password":"b"})");
    EXPECT_EQ(answer.form, Answer::Form::Failure);
    EXPECT_EQ(answer.json, plain("Command " + c.name + " not allowed by ACL"));
  }
  EXPECT_EQ(commands_run, 0);
  EXPECT_EQ(shell_calls, 0);
}

TEST_F(Dispatch, AdmittedCallsGoToTheirHandlerOrAreUnknown) {
  const Caller sign_in{"cloud-sign-in-1", "cloud-sign-in-1", Origin::Local, nullptr};

  Answer answer = dispatch("plugin:event|listen");
  EXPECT_EQ(answer.form, Answer::Form::Value);
  EXPECT_EQ(answer.json, "19");
  EXPECT_EQ(shell_calls, 1);

  answer = dispatch("login", sign_in, R"({"username":"ana","password":"p"})");
  EXPECT_EQ(answer.json, R"({"user":"ana"})");
  answer = dispatch("current_user");
  EXPECT_EQ(answer.json, R"({"user":"me"})");
  EXPECT_EQ(commands_run, 2);

  struct Case {
    std::string name;
    std::string text;
  };
  const Case unknown[] = {
      {"plugin:window|set_theme", "Command set_theme not found"},  // admitted, no handler on this host
      {std::string(channel_data_command), "Command fetch not found"},
      {"fa_lis", "Command fa_lis not found"},
      {"Plugin:window|title", "Command Plugin:window|title not found"},
      {"FA_LIST", "Command FA_LIST not found"},
      {"management_create_poste", "Command management_create_poste not found"},
      {"lock_session", "Command lock_session not found"},  // in the table, not served yet
  };
  for (const Case& c : unknown) {
    answer = dispatch(c.name);
    EXPECT_EQ(answer.form, Answer::Form::Failure);
    EXPECT_EQ(answer.json, plain(c.text));
  }
}

TEST_F(Dispatch, APayloadOverTheBoundReachesNothing) {
  Dispatcher bounded{AccessTable::standard(), registry, 40};
  for (const std::string name : {"login", "plugin:event|listen"}) {
    std::promise<Answer> answer;
    bounded.dispatch(InvokeRequest{name, JsonText{R"({"username":"ana","password":"0123456789abcdef"})"},
                                   testing::main_window()},
                     [&answer](Answer given) { answer.set_value(std::move(given)); });
    EXPECT_EQ(answer.get_future().get().json,
              plain("Command " + name + " refused: its arguments take 48 bytes, more than the 40 allowed"));
  }
  std::promise<Answer> answer;
  bounded.dispatch(InvokeRequest{"login", JsonText{R"({"username":"ana","password":"p"})"}, testing::main_window()},
                   [&answer](Answer given) { answer.set_value(std::move(given)); });
  EXPECT_EQ(answer.get_future().get().json, R"({"user":"ana"})");
  EXPECT_EQ(commands_run, 1);
  EXPECT_EQ(shell_calls, 0);
}

TEST_F(Dispatch, AHandlerNeedsAGrantedKey) {
  EXPECT_THROW(dispatcher.handle("plugin:window|close", [](InvokeRequest, Reply) {}), std::logic_error);
  EXPECT_THROW(dispatcher.handle("login", [](InvokeRequest, Reply) {}), std::logic_error);
  dispatcher.handle(channel_data_command, [](InvokeRequest, Reply reply) { reply(Answer::binary({7})); });
  const Answer answer = dispatch(std::string(channel_data_command));
  EXPECT_EQ(answer.form, Answer::Form::Binary);
  EXPECT_EQ(answer.bytes, Bytes{7});
}

}  // namespace access_control_test
}  // namespace shell
