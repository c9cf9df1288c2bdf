#include "commands/storage.hpp"

#include "doors/gate.hpp"
#include "domain/app_error.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"
#include "storage/clean.hpp"
#include "storage/usage.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace commands {

using domain::AppError;

namespace {

// The store gate (update pause, central guard, broken store), then the
// session, refreshed when alive; the user is not needed.
void storage_guard(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  doors::locked(*state, [](shell::Store& store) { security::current(store); });
}

shell::AppPaths storage_dirs(shell::App& app) {
  const shell::AppPaths* paths = app.states().find<shell::AppPaths>();
  if (paths == nullptr || paths->data_dir.empty()) throw AppError::storage("Dossier de l’application indisponible.");
  return *paths;
}

using Operation = nlohmann::json (*)(const std::filesystem::path&, const std::optional<std::filesystem::path>&);

// Both commands: the entry check, the folders, then `operation` on them on
// the blocking pool, which owns a copy of the folders.
asio::awaitable<nlohmann::json> serve_storage(shell::App& app, Operation operation, std::string interrupted) {
  storage_guard(app);
  std::function<nlohmann::json()> work = [operation, dirs = storage_dirs(app)] {
    return operation(dirs.data_dir, dirs.cache_dir);
  };
  co_return co_await on_blocking_pool(app, std::move(interrupted), std::move(work));
}

asio::awaitable<nlohmann::json> storage_usage(shell::App& app) {
  return serve_storage(app, &storage::usage, "Mesure du stockage interrompue.");
}

asio::awaitable<nlohmann::json> storage_clean(shell::App& app) {
  return serve_storage(app, &storage::clean, "Nettoyage interrompu.");
}

}  // namespace

void register_storage(shell::Registry& registry) {
  registry.serve("storage_usage", &storage_usage);
  registry.serve("storage_clean", &storage_clean);
}

}  // namespace commands
