// The project commands: save_project creates or edits a project,
// list_projects answers the projects the signed-in account may use with the
// counters of the project list and the dashboard.
#include "projects/projects.hpp"

#include "fiches_anomalie/fiches_anomalie.hpp"
#include "doors/gate.hpp"
#include "common/text.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <vector>

namespace commands {
namespace {

// The comparison is exact: "active" passes, while "Active" or an empty status is refused.
bool known_status(std::string_view status) {
  return status == "preparation" || status == "active" || status == "completed" || status == "archived";
}

std::string save_project(shell::AppState& state, projects::ProjectInput input) {
  const bool administrator = projects::signed_in_administrator(state);
  return doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    projects::writer(user);
    const bool admin = administrator && user.role == domain::Role::admin;
    // Both views point into input, which outlives the locked section; they are copied into strings
    // only when handed to write_project.
    const std::string_view name = common::trim_unicode_whitespace(input.name);
    const std::string_view number = common::trim_unicode_whitespace(input.number);
    // Emptiness is judged on the trimmed text, length on the raw text in bytes. A name of 199
    // ASCII letters followed by two spaces measures 201 and is refused; one made only of spaces is
    // refused as empty.
    if (name.empty() || number.empty() || input.name.size() > 200 || input.number.size() > 100)
      throw projects::invalid("Renseignez le nom et le numéro du projet.");
    if (!known_status(input.status)) throw projects::invalid("Statut de chantier invalide.");
    projects::fields_valid(input.details);
    sqlite::Connection& db = store.connection;
    // No company is accepted as it is. A given one is checked together with the project's id,
    // which is empty for a creation.
    if (input.company_id && !projects::company_usable(db, *input.company_id, input.id))
      throw projects::invalid("Entreprise introuvable.");
    const std::int64_t now = store.clock().unix_seconds();
    // Only an input without an id creates a project, so only that case needs the right to create.
    if (!input.id) project_access::require_create(db, now);

    return projects::write_project(db, {input, std::string(name), std::string(number), user.id, admin, now});
  });
}

std::vector<projects::Project> list_projects(shell::AppState& state) {
  // No gate is taken here: the listing receives the state itself, and the anomaly counter as a
  // function to call.
  return projects::list_projects(state, &::fiches_anomalie::count_listed);
}

}  // namespace

void register_projects(shell::Registry& registry) {
  registry.serve("save_project", &save_project);
  registry.serve("list_projects", &list_projects);
}

}  // namespace commands
