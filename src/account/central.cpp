/*
 * Forwards account calls to function pointers held in one process-wide, mutex-protected
 * connection, which must be provided first. Finding the active data folder takes a separate path
 * that never consults that connection.
 */
#include "account/central.hpp"

#include "account/errors.hpp"
#include "account/guard_state.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

#include <mutex>

namespace account {
namespace {

std::mutex provided_mutex;
std::optional<Connection> provided;

// Returns a copy, so the lock is released before callers invoke a pointer; a callback may
// therefore call provide() without deadlocking on this non-recursive mutex.
std::optional<Connection> connection() {
  const std::lock_guard lock(provided_mutex);
  return provided;
}

}  // namespace

void provide(const Connection& connection) {
  const std::lock_guard lock(provided_mutex);
  provided = connection;
}

// The default source_location is evaluated here, so the log names this line whichever function was
// refused.
void no_central_state() { throw io_error(Failure::shell, "no central account state"); }

std::pair<std::string, std::string> access_token(shell::App& app) {
  const std::optional<Connection> central = connection();
  if (!central) {
    // Runs first, so anything it throws replaces the generic refusal below.
    guard();
    no_central_state();
  }
  return central->access_token(app);
}

std::pair<std::string, std::string> publication_access_token(shell::App& app) {
  const std::optional<Connection> central = connection();
  if (!central) return access_token(app);
  return central->publication_access_token(app);
}

Service service(shell::App& app) {
  const std::optional<Connection> central = connection();
  if (!central) no_central_state();
  return central->service(app);
}

std::optional<std::string> signed_in_subject(shell::App& app) {
  const std::optional<Connection> central = connection();
  if (!central) no_central_state();
  return central->signed_in_subject(app);
}

std::filesystem::path root(shell::App& app) {
  if (enabled()) {
    guard();
    // The lambda returns by value, so the profile remains usable after the read ends.
    const auto profile = GUARD.read([](const Guard& g) { return g.profile; });
    if (!profile) throw error("Aucun profil central ouvert");
    return *profile;
  }
  const auto* paths = app.states().find<shell::AppPaths>();
  if (paths == nullptr) throw io_error(Failure::shell, "no application data folder");
  return paths->data_dir;
}

}  // namespace account
