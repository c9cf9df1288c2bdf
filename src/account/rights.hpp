// The central permissions of the signed-in principal as the door and the
// areas ask them: EDITOR_PERMISSIONS holds the permission names of a
// PLATFORM_ADMIN (cloud/ publishes them from the principal);
// require_editor_permission checks one.
//
//   account::require_editor_permission("references.publish");  // Forbidden without it
#pragma once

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

}  // namespace account
