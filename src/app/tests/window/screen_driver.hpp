// A driver for end-to-end tests of the real program's screens in the window
// host: the program runs in this process (app::run, the embedded front end,
// the real setup in central mode) against the identity provider and central
// service doubles, with the keychain in memory, under xvfb-run. A test script
// runs on a thread of its own beside the program's main loop and acts on the
// main window's page through its methods, each of which waits on the main
// loop and throws ScreenFailure when the page does not get there in time.
//
//   TEST_F(CentralScreens, Something) {
//     doubles_.control({{"op", "set"}, {"principal", {...}}});   // before or between launches
//     launch([&](Screen& screen) {
//       screen.wait_for_text("Connexion à Corvantile Studio");
//       screen.click("Se connecter");                             // a button by its text or accessible name
//       screen.wait_for_text("Tableau de bord");
//       screen.screenshot("central-dashboard");                   // web/test-output/central-dashboard.png
//     });                                                         // the window is closed at the end
//     launch(...);                                                // a restart: same data folder, keychain, doubles
//   }
//
// Adding a case: a TEST_F on the CentralScreens fixture, in
// central_screens_test.cpp or in a new file *_screens_test.cpp beside it
// (picked up by the build). Screenshots are taken at 1280 × 820.
//
// A step that acts and then waits for its effect either waits first for the
// state that makes the act land (click and select wait for their element,
// enabled), or repeats the act until its effect shows (act_until): a key or an
// event dispatched before the page listens for it is lost, and no wait after
// it is long enough. Every wait lasts its base deadline (step_wait unless
// told) times the slow-machine factor CORVANTILE_E2E_SLOWNESS (default 1).
#pragma once

#include "deadline.hpp"
#include "platform/keychain.hpp"
#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace screens {

using namespace std::chrono_literals;

struct ScreenFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The base deadlines of the driver's waits: a step of a screen, a step that
/// includes the program's own network timeouts, the first page's load.
inline constexpr std::chrono::milliseconds step_wait = 20s;
inline constexpr std::chrono::milliseconds network_wait = 40s;
inline constexpr std::chrono::milliseconds load_wait = 60s;

using window_tests::deadline;

/// The main window's page of one launch, seen from the test script's thread.
class Screen {
 public:
  /// Runs `body` as the body of an async function in the page and answers
  /// what it returns, as JSON (undefined is null).
  nlohmann::json evaluate(std::string_view body);
  /// Waits until the body answers a truthy value; `what` names it in the failure.
  void wait_until(std::string_view body, std::string_view what, std::chrono::milliseconds timeout = step_wait);
  /// Runs `act` (a body as for evaluate) until `effect` answers a truthy
  /// value, `effect` asked first each round: for an act that the page may not
  /// be listening for yet, and that does nothing more once it has landed.
  void act_until(std::string_view act, std::string_view effect, std::string_view what,
                 std::chrono::milliseconds timeout = step_wait);
  /// Waits until `condition`, asked on the script's thread, holds.
  void wait_for(const std::function<bool()>& condition, std::string_view what,
                std::chrono::milliseconds timeout = step_wait);
  /// Waits until the page shows `text` (in its visible text).
  void wait_for_text(std::string_view text, std::chrono::milliseconds timeout = step_wait);
  /// Waits until the page no longer shows `text`.
  void wait_for_no_text(std::string_view text, std::chrono::milliseconds timeout = step_wait);
  /// The page's visible text.
  std::string text();
  /// Clicks the first button or link whose text or accessible name is
  /// `label`, once it is there and enabled.
  void click(std::string_view label, std::chrono::milliseconds timeout = step_wait);
  /// Chooses the option shown as `option` in the select labelled `label`,
  /// once both are there and the select is enabled.
  void select(std::string_view label, std::string_view option, std::chrono::milliseconds timeout = step_wait);
  /// Saves the visible page as web/test-output/<name>.png, once fonts and a
  /// frame have settled and the pointer hovers nothing.
  void screenshot(std::string_view name);
  /// The titles of the program's visible windows (the sign-in window's among them).
  std::vector<std::string> window_titles();
  /// Asks the window to close, as its close button does; the launch ends
  /// when the program has let it go.
  void close();
};

class CentralScreens : public ::testing::Test {
 protected:
  CentralScreens();
  ~CentralScreens() override;

  /// Runs the program until its window is gone, with `script` acting on its
  /// page; the window is closed after the script when it has not closed it.
  /// A failure of the script fails the test and ends the launch.
  void launch(const std::function<void(Screen&)>& script);

  doubles::CentralDoubles doubles_;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  /// Set before a launch: the program starts with its central account off (local accounts).
  bool local_mode_ = false;
};

}  // namespace screens
