/*
 * Commands are sent as JSON text through a real dispatcher, and both the answer text and what
 * reached the platform are compared. The fixture registers the handlers once per test, with a
 * recording platform and a listener registry that the test can inspect directly. Window and
 * webview calls leave a record in the platform, dialog calls leave their parsed options there, and
 * event calls change the registry. A refused call has to show both an error answer and no trace in
 * the platform.
 */
#include "app/platform_calls.hpp"
#include "fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace platform_calls_test {

using nlohmann::json;

// Writes down what it is asked to do; dialogs answer `dialog_answer`.
struct RecordingPlatform final : app::Platform {
  // The answer is given before this returns, so a dialog command finishes within the same
  // dispatch. The dialog is stored first, which lets a test read its options afterwards.
  void show_file_dialog(app::FileDialog dialog, app::DialogDone done) override {
    dialogs.push_back(std::move(dialog));
    done(dialog_answer);
  }
  // An absent theme is stored as -1, which no enum value in these cases uses, so a reset can be
  // told from light (0) and dark (1). The nested braces make a JSON object such as {"theme":-1},
  // not an array.
  void set_theme(std::optional<app::Theme> theme) override { requested.push_back(json{{"theme", theme ? int(*theme) : -1}}); }
  void set_fullscreen(bool on) override {
    fullscreen = on;
    requested.push_back(json{{"fullscreen", on}});
  }
  bool is_fullscreen() override { return fullscreen; }
  void request_user_attention(std::optional<app::Attention> attention) override {
    requested.push_back(json{{"attention", attention ? int(*attention) : -1}});
  }
  void set_zoom(double factor) override { requested.push_back(json{{"zoom", factor}}); }

  std::vector<app::FileDialog> dialogs;
  std::vector<std::string> dialog_answer;
  std::vector<json> requested;
  // Kept between calls so that is_fullscreen reports what the last set_fullscreen asked for.
  bool fullscreen = false;
};

class PlatformCalls : public ::testing::Test {
 protected:
  PlatformCalls() { app::serve_platform_calls(road_.dispatcher(), platform_, listeners_); }

  // The answer's JSON text, with "!" before it for a failure.
  std::string call(std::string name, std::string arguments) {
    // Stays in place if the callback never runs, so a lost answer shows as a plain mismatch. The
    // callback writes to this local by reference, so it has to run before dispatch returns.
    std::string seen = "(no answer)";
    road_.dispatcher().dispatch(
        shell::InvokeRequest{std::move(name), shell::JsonText{std::move(arguments)},
                             shell::Caller{"main", "main", shell::Origin::Local, nullptr}},
        [&](shell::Answer answer) {
          seen = fmt::format("{}{}", answer.form == shell::Answer::Form::Failure ? "!" : "", answer.json);
        });
    return seen;
  }

  app::testing::CommandRoad road_;
  RecordingPlatform platform_;
  app::EventListeners listeners_;
};

// Each case pairs the exact answer with the request the platform should have received. A handler
// that acts first and refuses afterwards would pass the first check and fail the second.
TEST_F(PlatformCalls, WindowCallsReadTheirValueAndRefuseBadOnes) {
  struct Case {
    const char* name;
    const char* arguments;
    std::string answer;
    json done;  // what the platform was asked, null for nothing
  };
  // Dumping through json escapes the quotes inside the detail, so "light" appears as \"light\"
  // just as it does in the real answer.
  const auto refused = [](const char* key, const char* command, const char* detail) {
    return fmt::format("!{}", json(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail)).dump());
  };
  // Order matters in one place: is_fullscreen answers true because the case before it turned
  // fullscreen on. A missing value means null for set_theme but is an error for set_fullscreen.
  // Attention 1 and 2 arrive as enum values 0 and 1. Zoom bounds are inclusive, so 0.25 and 5 pass
  // while 5.01 is refused. 1e999 does not fit a double, so parsing itself fails, at column 14,
  // where the number ends. The last two cases differ: title is permitted but has no handler, while
  // set_size is stopped by the permission check.
  const Case cases[] = {
      {"plugin:window|set_theme", R"({"label":"main","value":"dark"})", "null", {{"theme", 1}}},
      {"plugin:window|set_theme", R"({"value":"light"})", "null", {{"theme", 0}}},
      {"plugin:window|set_theme", R"({"label":"main","value":null})", "null", {{"theme", -1}}},
      {"plugin:window|set_theme", R"({"label":"main"})", "null", {{"theme", -1}}},
      {"plugin:window|set_theme", R"({"value":"system"})",
       refused("value", "set_theme", "expected \"light\", \"dark\" or null"), nullptr},
      {"plugin:window|set_theme", R"({"label":"cloud-sign-in-1","value":"dark"})",
       refused("label", "set_theme", "window not found"), nullptr},
      {"plugin:window|set_fullscreen", R"({"value":true})", "null", {{"fullscreen", true}}},
      {"plugin:window|is_fullscreen", R"({"label":"main"})", "true", nullptr},
      {"plugin:window|set_fullscreen", R"({"value":"yes"})", refused("value", "set_fullscreen", "expected a boolean"),
       nullptr},
      {"plugin:window|set_fullscreen", "{}",
       refused("value", "set_fullscreen", "command set_fullscreen missing required key value"), nullptr},
      {"plugin:window|request_user_attention", R"({"value":1})", "null", {{"attention", 0}}},
      {"plugin:window|request_user_attention", R"({"value":2})", "null", {{"attention", 1}}},
      {"plugin:window|request_user_attention", R"({"value":null})", "null", {{"attention", -1}}},
      {"plugin:window|request_user_attention", R"({"value":3})",
       refused("value", "request_user_attention", "expected 1 (critical), 2 (informational) or null"), nullptr},
      {"plugin:webview|set_webview_zoom", R"({"label":"main","value":1.25})", "null", {{"zoom", 1.25}}},
      {"plugin:webview|set_webview_zoom", R"({"value":0.25})", "null", {{"zoom", 0.25}}},
      {"plugin:webview|set_webview_zoom", R"({"value":5})", "null", {{"zoom", 5.0}}},
      {"plugin:webview|set_webview_zoom", R"({"value":0})",
       refused("value", "set_webview_zoom", "expected a zoom factor from 0.25 to 5"), nullptr},
      {"plugin:webview|set_webview_zoom", R"({"value":1e308})",
       refused("value", "set_webview_zoom", "expected a zoom factor from 0.25 to 5"), nullptr},
      {"plugin:webview|set_webview_zoom", R"({"value":5.01})",
       refused("value", "set_webview_zoom", "expected a zoom factor from 0.25 to 5"), nullptr},
      {"plugin:window|set_theme", R"({"value":"purple"})",
       refused("value", "set_theme", "expected \"light\", \"dark\" or null"), nullptr},
      {"plugin:window|set_theme", R"({"value":[[[[1]]]]})", refused("value", "set_theme", "expected a string"), nullptr},
      {"plugin:window|set_theme", R"({"value":1e999})",
       refused("value", "set_theme", "the arguments are not valid JSON: number out of range at line 1 column 14"),
       nullptr},
      {"plugin:window|title", "{}", "!\"Command title not found\"", nullptr},
      {"plugin:window|set_size", "{}", "!\"Command plugin:window|set_size not allowed by ACL\"", nullptr},
  };
  for (const Case& c : cases) {
    // Without this, a refused call would be compared with the request left by the case before it.
    platform_.requested.clear();
    EXPECT_EQ(call(c.name, c.arguments), c.answer) << c.name << ' ' << c.arguments;
    EXPECT_EQ(platform_.requested.empty() ? json(nullptr) : platform_.requested.back(), c.done) << c.name << ' ' << c.arguments;
  }
}

TEST_F(PlatformCalls, DialogsReadTheirOptionsAndAnswerByMode) {
  platform_.dialog_answer = {"/home/a.pdf", "/home/b.pdf"};
  EXPECT_EQ(call("plugin:dialog|open",
                 R"({"options":{"title":"Importer","multiple":true,"directory":false,"defaultPath":"/home",)"
                 R"("filters":[{"name":"PDF","extensions":["pdf","PDF"]}]}})"),
            R"(["/home/a.pdf","/home/b.pdf"])");
  // This reference points into the vector of dialogs, and the next dialog call may reallocate it,
  // so all reads of it come before that call.
  const app::FileDialog& open = platform_.dialogs.back();
  EXPECT_EQ(open.mode, app::FileDialog::Mode::Open);
  EXPECT_EQ(open.title, "Importer");
  EXPECT_TRUE(open.multiple);
  EXPECT_EQ(open.default_path, "/home");
  ASSERT_EQ(open.filters.size(), 1u);
  EXPECT_EQ(open.filters[0].name, "PDF");
  EXPECT_EQ(open.filters[0].extensions, (std::vector<std::string>{"pdf", "PDF"}));

  EXPECT_EQ(call("plugin:dialog|open", R"({"options":{}})"), R"("/home/a.pdf")");  // one path when not multiple
  // Saving ignores "multiple": the platform is told false and the answer is the first path as a
  // plain string.
  EXPECT_EQ(call("plugin:dialog|save", R"({"options":{"multiple":true}})"), R"("/home/a.pdf")");
  EXPECT_FALSE(platform_.dialogs.back().multiple) << "a save dialog chooses one path";
  // An empty list stands for a cancelled dialog. The answer is then null even with "multiple" set,
  // not an empty array.
  platform_.dialog_answer.clear();
  EXPECT_EQ(call("plugin:dialog|open", R"({"options":{"multiple":true}})"), "null");
  EXPECT_EQ(call("plugin:dialog|save", "{}"), "null");

  const std::size_t shown = platform_.dialogs.size();
  // One wrong shape per level: the options, the filter list, a filter without extensions, an
  // extension that is not a string, and a title that is not a string. Only the start of the
  // message is compared, as the detail differs for each.
  for (const char* bad : {R"({"options":[]})", R"({"options":{"filters":{}}})",
                          R"({"options":{"filters":[{"name":"PDF"}]}})",
                          R"({"options":{"filters":[{"name":"PDF","extensions":[1]}]}})",
                          R"({"options":{"title":3}})"}) {
    EXPECT_TRUE(call("plugin:dialog|open", bad).starts_with("!\"invalid args `options` for command `open`: ")) << bad;
  }
  // An unchanged count shows that the options are checked in full before the platform is called.
  EXPECT_EQ(platform_.dialogs.size(), shown) << "no dialog for bad options";
}

TEST_F(PlatformCalls, ListenersAreCountedByEventAndIdentifier) {
  EXPECT_FALSE(listeners_.wanted("a:b"));
  // The answer is the listener id as JSON text, which is why it can be pasted straight into the
  // unlisten arguments below. The handler number is optional.
  const std::string first = call("plugin:event|listen", R"({"event":"a:b","handler":4})");
  const std::string second = call("plugin:event|listen", R"({"event":"a:b"})");
  EXPECT_NE(first, second);
  EXPECT_TRUE(listeners_.wanted("a:b"));
  EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"a:b","eventId":)" + first + "}"), "null");
  EXPECT_TRUE(listeners_.wanted("a:b")) << "one listener remains";
  // Removing the same id again must not take away the second listener's share, or the event would
  // look unwanted while someone still listens.
  EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"a:b","eventId":)" + first + "}"), "null") << "twice is harmless";
  EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"a:b","eventId":)" + second + "}"), "null");
  EXPECT_FALSE(listeners_.wanted("a:b"));

  // 256 characters is one too many; the 255 character name further down is accepted.
  const std::string long_name = json{{"event", std::string(256, 'a')}}.dump();
  // 40,000 nested brackets have to end in an ordinary error answer. Code that recursed once per
  // bracket could run out of stack here.
  const std::string deep = R"({"event":)" + std::string(40'000, '[') + std::string(40'000, ']') + "}";
  for (const std::string& bad : std::vector<std::string>{R"({"event":""})", R"({"event":"a b"})", R"({"event":"é"})",
                                                         R"({"event":1})", "{}", long_name, deep})
    EXPECT_TRUE(call("plugin:event|listen", bad).starts_with("!\"invalid args `event` for command `listen`: "))
        << bad.substr(0, 40);
  EXPECT_FALSE(call("plugin:event|listen", json{{"event", std::string(255, 'a')}}.dump()).starts_with("!"));
  // A negative id is a bad argument, unlike an id that was already removed, which answers null.
  EXPECT_EQ(call("plugin:event|unlisten", R"({"event":"a","eventId":-1})"),
            "!\"invalid args `eventId` for command `unlisten`: expected a listener id\"");
  for (const char* name : {"battery-live:close-requested", "x/y_z-1"})
    EXPECT_FALSE(call("plugin:event|listen", json{{"event", name}}.dump()).starts_with("!")) << name;
}

}  // namespace platform_calls_test
