// The sign-in window of the window host, under a virtual display, against
// the identity provider and central service doubles: cloud_login's whole
// road with the provider approving at once, then a provider page on which
// the window refuses other sites and new windows and ends the wait on the
// cancel link or on its closing.
#include "app/window_host.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/native/login.hpp"
#include "cloud/native/window.hpp"
#include "cloud/vault.hpp"
#include "startup/database.hpp"
#include "deadline.hpp"
#include "domain/app_error.hpp"
#include "fixture.hpp"
#include "platform/keychain.hpp"
#include "shell/app_state.hpp"

#include "testing/central_doubles.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

namespace {

using nlohmann::json;

// Walks GTK's toplevels and keeps those that are showing and carry exactly this title; a window
// without a title is passed over. The pointers are borrowed from GTK, so they hold within the
// main-loop callback that asked for them, not across ticks.
std::vector<GtkWindow*> windows_titled(std::string_view title) {
  std::vector<GtkWindow*> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* text = gtk_window_get_title(window);
    if (text != nullptr && title == text && gtk_widget_get_visible(GTK_WIDGET(window))) found.push_back(window);
  }
  // Frees the list alone; the windows in it belong to GTK.
  g_list_free(all);
  return found;
}

// The main window and the sign-in window count too, so a test compares two counts instead of
// expecting a fixed number.
std::size_t visible_toplevels() {
  std::size_t count = 0;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item != nullptr; item = item->next)
    if (gtk_widget_get_visible(GTK_WIDGET(item->data))) ++count;
  g_list_free(all);
  return count;
}

// Looks at the direct child alone and answers null when that is no web view yet; the caller then
// tries again on its next tick.
WebKitWebView* view_of(GtkWindow* window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child != nullptr && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// Runs `act` every 100 ms on the main loop until it answers true.
class Poll {
 public:
  explicit Poll(std::function<bool()> act) : act_(std::move(act)) {
    // The timeout source keeps this object's address, so the Poll has to stay where it is until
    // the source is gone.
    source_ = g_timeout_add(100, [](gpointer data) -> gboolean {
      auto* poll = static_cast<Poll*>(data);
      if (!poll->act_()) return G_SOURCE_CONTINUE;
      // Cleared before the source removes itself; otherwise the destructor would ask GLib to
      // remove an id that no longer exists.
      poll->source_ = 0;
      return G_SOURCE_REMOVE;
    }, this);
  }
  ~Poll() {
    if (source_ != 0) g_source_remove(source_);
  }

 private:
  std::function<bool()> act_;
  guint source_ = 0;
};

class SignInWindow : public ::testing::Test {
 protected:
  SignInWindow() {
    // Installed before cloud::init, so that the setup already finds the keychain in memory. The
    // members declared below, data_dir_ and keychain_ among them, have their initial values by the
    // time this body runs.
    platform::keychain::install(keychain_);
    cloud::set_up_guard(false);
    cloud::Config config{doubles_.api(), doubles_.issuer(), false, doubles_.permit_key(), doubles_.authority()};
    std::filesystem::create_directories(data_dir_);
    auto central = cloud::init(data_dir_, false, {.identifier = "com.corvantile.studio", .config = config});
    road_.app().states().manage(central);
    road_.app().states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
  }
  ~SignInWindow() override {
    // The keychain and the guard are set for the whole process, so both are put back before the
    // members go and the next test starts.
    platform::keychain::install(nullptr);
    cloud::set_up_guard(false);
    // WebKit's network process may still be writing its cache below the
    // folder after the window has gone: try again while it refills it.
    std::error_code error;
    // At most 40 tries with 50 ms between them, about 2 s. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    for (int attempt = 0; attempt < 40; ++attempt) {
      std::filesystem::remove_all(data_dir_, error);
      if (!error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Runs the sign-in beside the host's loop; `drive` acts on the main loop
  // until it answers true. The sign-in's refusal, or "" on success.
  std::string sign_in(const std::function<bool()>& drive) {
    app::testing::FixtureTable fixture({{"/index.html", "<!doctype html><title>Main</title>"}});
    const app::AssetTable table = fixture.table();
    const app::Context context = app::build_context(table);
    app::WindowHost host(context, road_.dispatcher(), app::WindowHostOptions{data_dir_, false, {}});
    // No test expects this text, so a missing display fails the comparison at once and no loop is
    // started.
    if (!host.open()) return "no display";
    // Managed before the worker starts, because login is handed nothing but the app.
    road_.app().states().manage(host.sign_in_windows());
    std::promise<std::string> outcome;
    auto result = outcome.get_future();
    // login holds its thread until the sign-in is over, while the window it opens needs the main
    // loop: the one runs here, the other in host.run() below.
    std::thread worker([&] {
      try {
        view_ = cloud::native::login(road_.app());
        outcome.set_value("");
      } catch (const domain::AppError& error) {
        outcome.set_value(error.message());
      }
      // Reached after success and after a refusal, with the outcome already set. This is what lets
      // host.run() return.
      host.request_exit(0);
    });
    Poll driver(drive);
    std::jthread watchdog([&host, until = std::chrono::steady_clock::now() + window_tests::deadline(std::chrono::seconds(30))](
                              std::stop_token stop) {
      while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!stop.stop_requested()) account::EPOCH.fetch_add(1);  // ends a sign-in that never ends by itself
    });
    host.run();
    worker.join();
    // Stopped once the worker has ended, so that a sign-in that finished in time does not have
    // EPOCH moved behind it. The worker's end also means view_ and the outcome can be read here.
    watchdog.request_stop();
    return result.get();
  }

  doubles::CentralDoubles doubles_;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
  std::filesystem::path data_dir_ =
      std::filesystem::temp_directory_path() / fmt::format("sign-in-window-{}", ::getpid());
  app::testing::CommandRoad road_;
  json view_;
};

TEST_F(SignInWindow, TheProviderApprovesAndTheWindowClosesWithTheSignIn) {
  bool seen = false;
  int width = 0, height = 0;
  const std::string refusal = sign_in([&] {
    const auto found = windows_titled(cloud::native::window_title);
    // The size is read on the first tick that finds the window. The poll goes on after that, and
    // `seen` keeps later ticks from reading it again.
    if (!found.empty() && !seen) {
      seen = true;
      gtk_window_get_default_size(found[0], &width, &height);
    }
    return false;
  });
  EXPECT_EQ(refusal, "");
  EXPECT_TRUE(seen) << "a second window titled for the sign-in";
  EXPECT_EQ(width, 820);
  EXPECT_EQ(height, 860);
  EXPECT_TRUE(windows_titled(cloud::native::window_title).empty());
  EXPECT_EQ(view_["offline"], false);
  EXPECT_EQ(view_["expiresAt"], nullptr);
  // One sign-in asks the central service for its session once; the double's whole request log is
  // printed when it does not.
  EXPECT_EQ(doubles_.requests("/v1/session").size(), 1u) << doubles_.requests().dump();
}


TEST_F(SignInWindow, OtherSitesAndNewWindowsAreRefusedAndTheCancelLinkEndsTheWait) {
  doubles_.control({{"op", "set"}, {"auth", "page"}});
  std::string uri_after_attempts;
  std::size_t toplevels_with_page = 0, toplevels_after_attempts = 0;
  int step = 0, ticks = 0;
  const std::string refusal = sign_in([&] {
    const auto found = windows_titled(cloud::native::window_title);
    if (found.empty()) return false;
    WebKitWebView* view = view_of(found[0]);
    if (view == nullptr || webkit_web_view_is_loading(view)) return false;
    const char* uri = webkit_web_view_get_uri(view);
    if (step == 0) {
      // Taken before the attempts, with the main and sign-in windows both up, as the figure to
      // compare with afterwards.
      toplevels_with_page = visible_toplevels();
      // Three attempts in one go: a new window, a download, and a move to the root of the
      // provider's own origin.
      webkit_web_view_evaluate_javascript(
          view,
          "window.open('https://example.com/', '_blank'); const a = document.createElement('a'); "
          "a.href = 'data:application/octet-stream,x'; a.download = 'x.bin'; document.body.append(a); a.click(); "
          "location.href = new URL(location.href).origin + '/';",
          -1, nullptr, nullptr, nullptr, nullptr, nullptr);
      step = 1;
      return false;
    }
    if (step == 1 && ++ticks < 15) return false;  // 1.5 s for the attempts to land, were they allowed
    if (step == 1) {
      uri_after_attempts = uri ? uri : "";
      toplevels_after_attempts = visible_toplevels();
      // Falls through to the cancel link in the same tick: ticks restarts at 0, so the link is
      // followed at once and then every tenth tick.
      step = 2;
      ticks = 0;
    }
    // The cancel link, followed again every second while the window stays: the wait ends with the window.
    if (ticks++ % 10 == 0)
      webkit_web_view_evaluate_javascript(
          view, "location.href = new URL(location.href).searchParams.get('redirect_uri') + '/?cancel=1';", -1, nullptr,
          nullptr, nullptr, nullptr, nullptr);
    return false;
  });
  EXPECT_EQ(refusal, "Connexion annulée ou expirée");
  EXPECT_NE(uri_after_attempts.find("/protocol/openid-connect/auth"), std::string::npos)
      << "still on the provider's page: " << uri_after_attempts;
  // A window opened by window.open would raise the second count by one.
  EXPECT_EQ(toplevels_after_attempts, toplevels_with_page) << "no new window";
  EXPECT_TRUE(windows_titled(cloud::native::window_title).empty());
}

TEST_F(SignInWindow, ClosingTheWindowEndsTheWait) {
  doubles_.control({{"op", "set"}, {"auth", "page"}});
  const std::string refusal = sign_in([&] {
    const auto found = windows_titled(cloud::native::window_title);
    if (found.empty()) return false;
    gtk_window_close(found[0]);
    // True ends the poll, so the window is closed once.
    return true;
  });
  EXPECT_EQ(refusal, "Connexion annulée ou expirée");
  // The wait ended before any code was exchanged, so the token endpoint was never asked.
  EXPECT_TRUE(doubles_.requests("/realms/corvantile/protocol/openid-connect/token").empty());
}

}  // namespace
