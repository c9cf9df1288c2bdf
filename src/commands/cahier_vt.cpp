// Who acts on a notebook, and how a notebook is read, shown and refused.
#include "commands/cahier_vt.hpp"

#include "common/text.hpp"

namespace commands::cahier_vt {

std::string actor(const sqlite::Connection& db, const domain::User& user) {
  std::optional<std::string> account =
      db.query_optional_text("SELECT account_id FROM cloud_profile_binding WHERE id=1");
  return account ? std::move(*account) : user.id;
}

std::string display_name(const domain::User& user) {
  std::string name(common::trim_unicode_whitespace(user.first_name));
  name += ' ';
  name += common::trim_unicode_whitespace(user.last_name);
  return std::string(common::trim_unicode_whitespace(name));
}

}  // namespace commands::cahier_vt
