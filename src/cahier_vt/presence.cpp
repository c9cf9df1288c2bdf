// Where a notebook's presence is shared.
#include "cahier_vt/presence_answer.hpp"

#include "cahier_vt/cahier_vt.hpp"
#include "domain/app_error.hpp"
#include "projects/projects.hpp"

#include <utility>

namespace cahier_vt {

Place place(const sqlite::Connection& db, std::string_view notebook_id, std::int64_t now) {
  // load also checks access to the project and decodes the payload, so an unknown, denied or
  // unreadable notebook is refused here, before the organisation is looked up.
  std::string project = cahier_vt::load(db, notebook_id, now).project;
  const std::optional<std::string> organization = projects::organization(db);
  if (!organization) throw domain::AppError::storage("Impossible d’effectuer cette opération. Réessayez.");
  return Place{std::move(project), *organization};
}

}  // namespace cahier_vt
