// The setup step: brings the local services up, in this order, before the
// first call is served:
//   1. the application data directory, created with its missing parents;
//   2. the central account layer (cloud::init): the profiles folder and the
//      instance lock; a second instance stops here;
//   3. the database (startup::open_database): ":memory:" while the central account is
//      enabled, else "corvantile.sqlite" in the data directory;
//   4. working alone: the recovery of the reference object store
//      "reference-objects";
//   5. the managed states: the central account state, the update service
//      (updates::init, or the unavailable service when it fails), the
//      application state with the connection;
// then logs "Local services initialized". A failed step answers its text and
// registers nothing: what the earlier steps built is released with it, the
// instance lock included.
#pragma once

#include "app/options.hpp"

#include "updates/service.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace shell {
class App;
}

namespace app {

std::expected<void, std::string> setup(shell::App& app, const LaunchOptions& options);

/// The update settings that reach the update server double of a test run.
updates::Settings test_update_settings(const UpdateOverride& update);

}  // namespace app
