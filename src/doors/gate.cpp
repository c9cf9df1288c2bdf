#include "doors/gate.hpp"

#include "domain/app_error.hpp"
#include "shell/security_session.hpp"
#include "local_storage/write_gate.hpp"

namespace doors {

void refuse_while_paused() {
  if (local_storage::write_gate::PAUSED.load()) throw local_storage::write_gate::paused_error();
}

domain::User require_admin(shell::Store& store) {
  domain::User user = security::current(store);
  if (user.role != domain::Role::admin)
    throw domain::AppError::forbidden("Cette action est réservée aux administrateurs.");
  return user;
}

}  // namespace doors
