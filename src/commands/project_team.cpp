// The project team: its view with the offline cache and the requests of a
// VT manager, all held by the central service.
#include "cloud/team/team.hpp"
#include "shell/registry.hpp"

namespace commands {

void register_project_team(shell::Registry& registry) {
  registry.serve("project_team", &cloud::team::project_team);
  registry.serve("project_team_candidates", &cloud::team::candidates);
  registry.serve("project_team_request", &cloud::team::request);
  registry.serve("project_team_cancel", &cloud::team::cancel);
}

}  // namespace commands
