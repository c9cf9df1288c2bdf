// The project map: map_feature_save and map_features_list hold the store for
// their whole run and make no network call; map_kml_load takes neither store
// nor session and answers the KML text of a file or a My Maps link.
#include "maps/kml.hpp"
#include "maps/project_map.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <string>

namespace commands::maps {
using namespace ::maps;
namespace {

SavedFeature map_feature_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                              std::int64_t expected_revision, MapFeature event) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    SaveRequest request{std::move(project_id), std::move(id), expected_revision, std::move(event)};
    return save(store.connection, user, administrator, std::move(request), store.clock().unix_seconds());
  });
}

shell::WrittenJson map_features_list(shell::AppState& state, std::string project_id) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    return shell::WrittenJson{list(store.connection, user, administrator, project_id, store.clock().unix_seconds())};
  });
}

// Runs in its task: the download is short and bounded (30 s, 20 Mo).
LoadedKml map_kml_load(std::string source) { return load_kml(source, ::maps::endpoints()); }

}  // namespace
}  // namespace commands::maps

namespace commands {

void register_project_map(shell::Registry& registry) {
  registry.serve("map_feature_save", &maps::map_feature_save);
  registry.serve("map_features_list", &maps::map_features_list);
  registry.serve("map_kml_load", &maps::map_kml_load);
}

}  // namespace commands
