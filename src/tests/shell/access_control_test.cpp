// Admission of calls by the access table, and the dispatcher's routing and
// plain-text answers for refused and unknown calls.
#include "shell/access_control.hpp"
#include "invoke_fixture.hpp"
#include "shell/dispatcher.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace shell {
namespace access_control_test {

using testing::plain;
using testing::TestState;

TEST(AccessTable, Admission) {
  struct Case {
    std::string name;
    std::string window;
    Origin origin;
    bool admitted;
  };
  const std::string sign_in = "cloud-sign-in-4f2a";
  const Case cases[] = {
      {"plugin:dialog|open", "main", Origin::Local, true},
      {"plugin:dialog|open", sign_in, Origin::Local, false},
      {"plugin:dialog|open", "Main", Origin::Local, false},
      {"plugin:dialog|open", "main2", Origin::Local, false},
      {"plugin:dialog|open", "", Origin::Local, false},
      {"plugin:dialog|open", "main", Origin::Remote, false},
      {"plugin:dialog|message", "main", Origin::Local, true},
      {"plugin:dialog|save", "main", Origin::Local, true},
      // closed plug-ins, though native code uses them
      {"plugin:opener|open_url", "main", Origin::Local, false},
      {"plugin:notification|notify", "main", Origin::Local, false},
      {"plugin:updater|check", "main", Origin::Local, false},
      {"plugin:log|log", "main", Origin::Local, false},
      // single grants beside the default sets
      {"plugin:window|set_fullscreen", "main", Origin::Local, true},
      {"plugin:window|set_theme", "main", Origin::Local, true},
      {"plugin:window|request_user_attention", "main", Origin::Local, true},
      {"plugin:webview|set_webview_zoom", "main", Origin::Local, true},
      {"plugin:window|set_size", "main", Origin::Local, false},
      {"plugin:window|close", "main", Origin::Local, false},
      {"plugin:webview|print", "main", Origin::Local, false},
      {"plugin:window|is_fullscreen", "main", Origin::Local, true},
      {"plugin:window|title", "main", Origin::Local, true},
      {"plugin:event|listen", "main", Origin::Local, true},
      {"plugin:event|unlisten", "main", Origin::Local, true},
      {"plugin:app|shell_version", "main", Origin::Local, true},
      // keys are case-sensitive and whole
      {"plugin:window|Title", "main", Origin::Local, false},
      {"plugin:Window|title", "main", Origin::Local, false},
      // without the exact prefix, a name is a program command
      {"Plugin:window|title", "main", Origin::Local, true},
      {"Plugin:window|title", "main", Origin::Remote, false},
      {"plugin:window|title ", "main", Origin::Local, false},
      {"plugin:window|", "main", Origin::Local, false},
      {"plugin:window", "main", Origin::Local, false},
      {"plugin:", "main", Origin::Local, false},
      // the program's own commands: any window, local pages only
      {"login", "main", Origin::Local, true},
      {"login", sign_in, Origin::Local, true},
      {"fa_lis", "main", Origin::Local, true},
      {"login", "main", Origin::Remote, false},
      {"login", sign_in, Origin::Remote, false},
      // the internal channel-data command needs no grant
      {std::string(channel_data_command), "main", Origin::Local, true},
      {std::string(channel_data_command), sign_in, Origin::Remote, true},
  };
  const AccessTable& table = AccessTable::standard();
  for (const Case& c : cases) {
    EXPECT_EQ(table.admits(c.name, c.window, "main", c.origin), c.admitted) << c.name << " from " << c.window;
  }
  // A web view label never stands in for the window's.
  EXPECT_FALSE(table.admits("plugin:dialog|open", sign_in, "main", Origin::Local));
}

TEST(AccessTable, GrantsTheNinetyNineKeysOfTheWindowMain) {
  const std::map<std::string, std::set<std::string>> expected{
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
        "supports_multiple_windows", "version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "set_webview_zoom", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_fullscreen",
        "set_theme",
        "theme",
        "title"}},
  };
  std::set<std::string> expected_keys;
  for (const auto& [area, commands] : expected) {
    for (const std::string& command : commands) expected_keys.insert("plugin:" + area + "|" + command);
  }
  ASSERT_EQ(expected_keys.size(), 99u);

  const AccessTable& table = AccessTable::standard();
  const auto keys = table.keys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected_keys);
  for (const std::string& key : expected_keys) {
    EXPECT_TRUE(table.admits(key, "main", "main", Origin::Local)) << key;
    EXPECT_FALSE(table.admits(key, "main", "main", Origin::Remote)) << key;
    EXPECT_FALSE(table.admits(key, "other", "other", Origin::Local)) << key;
  }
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
