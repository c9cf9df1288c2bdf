#include "domain/user.hpp"

#include "common/text.hpp"

namespace domain {

Role role_from_column(std::string_view text) {
  if (text == "admin") return Role::admin;
  if (text == "technician") return Role::technician;
  return Role::reader;
}

const common::Record<User>& User::record() {
  static const common::Record<User> record{"User", {
      common::required("id", &User::id),
      common::required("firstName", &User::first_name),
      common::required("lastName", &User::last_name),
      common::required("username", &User::username),
      common::required("role", &User::role),
      common::optional("libraryRights", &User::library_rights),
  }};
  return record;
}

std::string author_label(const User& user) {
  const std::string label = user.first_name + " " + common::to_upper_full(user.last_name);
  return std::string(common::trim_unicode_whitespace(label));
}

}  // namespace domain
