#include "doors/actor.hpp"

#include <optional>

namespace doors {

std::string actor(const sqlite::Connection& db, const domain::User& user) {
  std::optional<std::string> account =
      db.query_optional_text("SELECT account_id FROM cloud_profile_binding WHERE id=1");
  return account ? std::move(*account) : user.id;
}

}  // namespace doors
