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

}  // namespace account
