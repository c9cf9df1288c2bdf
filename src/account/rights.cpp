#include "account/rights.hpp"

#include "account/guard.hpp"
#include "domain/app_error.hpp"

namespace account {

void require_editor_permission(const std::string& name) {
  if (!enabled()) return;
  guard();
  std::shared_lock lock(EDITOR_PERMISSIONS.mutex);
  for (const auto& held : EDITOR_PERMISSIONS.names)
    if (held == name) return;
  throw domain::AppError::forbidden(
      "Permission centrale documentaire requise. Reconnectez-vous en ligne avec un compte autorisé.");
}

bool can_validate(const sqlite::Connection& db, const domain::User& user) {
  if (enabled()) {
    if (user.role != domain::Role::admin) return false;
    try {
      require_editor_permission("references.validate");
      return true;
    } catch (const domain::AppError&) {
      return false;
    }
  }
  return db.query_int("SELECT EXISTS(SELECT 1 FROM reference_validation_permissions WHERE user_id=?1)", user.id) != 0;
}

}  // namespace account
