// The signed-in user and the local roles. Plain values: the session keeps its
// own copy, and the JSON form is the answer of sign-in and of who is signed in.
#pragma once

#include "common/record.hpp"
#include "identity_protocol/documentary_rights.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace domain {

enum class Role : std::uint8_t { admin, technician, reader };

constexpr common::Enumeration<Role, 3> json_enumeration(Role) { return {"Role", {"admin", "technician", "reader"}}; }

/// The role of a `users` row: "admin" and "technician" as such, any other
/// text the least one, reader.
Role role_from_column(std::string_view text);

struct User {
  std::string id;  // the account's row in `users`
  std::string first_name;
  std::string last_name;
  std::string username;
  Role role = Role::reader;
  /// A central account's rights; none for an account signed in locally
  /// (written as null, never left out).
  std::optional<identity_protocol::DocumentaryRights> library_rights;

  static const common::Record<User>& record();
  friend bool operator==(const User& a, const User& b) { return common::record_equal(a, b); }
};

/// "First LAST", trimmed: who saved or imported a test or sheet, as its
/// documents show it.
std::string author_label(const User& user);

}  // namespace domain
