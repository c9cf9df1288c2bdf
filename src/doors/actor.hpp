// Who acts: the identifier every area writes as author of its records and
// acts.
//
//   const std::string me = doors::actor(store.connection, user);
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <string>

namespace doors {

/// The central account of the profile binding when the workstation is
/// bound, else the local user's id.
std::string actor(const sqlite::Connection& db, const domain::User& user);

}  // namespace doors
