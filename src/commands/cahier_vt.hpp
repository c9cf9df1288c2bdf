// The VT notebook commands' shared routines: who acts, how a notebook is
// read and shown, the French form of every notebook refusal, and the one
// road by which a notebook revision is checked and stored.
//
//   commands::locked(state, [&](shell::Store& store) {
//     const domain::User user = security::current(store);
//     const std::string actor = cahier_vt::actor(store.connection, user);
//     auto [project, revision, notebook] = cahier_vt::load(store.connection, id, now);
//     return cahier_vt::view(store.connection, id, revision, notebook, actor, standing);
//   });
//
// Every routine runs on the connection of a store its caller holds.
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <string>
#include <string_view>

namespace commands::cahier_vt {

/// The identifier written as author of records and acts: the central
/// account of the profile binding when the workstation is bound, else the
/// local user's id.
std::string actor(const sqlite::Connection& db, const domain::User& user);

/// First and last names, each trimmed of white space, joined by one space,
/// the whole trimmed again.
std::string display_name(const domain::User& user);

}  // namespace commands::cahier_vt
