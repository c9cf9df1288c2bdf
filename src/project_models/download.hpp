// project_models_sync: fetches the project's current impact model release
// from the documentary service and installs it. The store is held for the
// checks before the request and again for the install, never across the
// network; a download is dropped when the local user, the central session or
// the profile binding changed meanwhile.
//
//   const nlohmann::json summary = project_models::sync(app, project);
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

namespace shell {
class App;
}

namespace project_models {

/// The largest answer body read; one byte more is "Paquet trop volumineux".
inline constexpr std::size_t answer_cap = 12u << 20;

nlohmann::json sync(shell::App& app, std::string_view project);

}  // namespace project_models
