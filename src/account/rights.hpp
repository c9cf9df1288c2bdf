// The central permissions of the signed-in principal as the door and the
// areas ask them: EDITOR_PERMISSIONS holds the permission names of a
// PLATFORM_ADMIN (cloud/ publishes them from the principal);
// require_editor_permission checks one; can_validate is the documentary
// validation right the reference library and the NS1 catalogue share.
//
//   account::require_editor_permission("references.publish");  // Forbidden without it
//   if (account::can_validate(db, user)) ...
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <shared_mutex>
#include <string>
#include <vector>

namespace account {

/// The permission names of the current principal, behind one read/write lock.
struct EditorPermissions {
  std::shared_mutex mutex;
  std::vector<std::string> names;
};
inline EditorPermissions EDITOR_PERMISSIONS;

/// Local mode passes; else the write guard, then Forbidden unless the name is held.
void require_editor_permission(const std::string& name);

/// Central account: an admin holding the central permission
/// "references.validate". Alone: a row of reference_validation_permissions
/// for the user.
bool can_validate(const sqlite::Connection& db, const domain::User& user);

}  // namespace account
