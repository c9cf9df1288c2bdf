// src/doors/: what the serving functions and the areas share at their door:
// the store gate, saving where the user chooses, file names, the sheet files
// and revisions; used by src/commands/, the areas and cloud/, and including
// no area.
//
// The store gate through which nearly every command reaches the store:
//
//   std::vector<Account> list_users(shell::AppState& state) {
//     return doors::locked(state, [](shell::Store& store) {
//       doors::require_admin(store);
//       return users::list(store.connection);
//     });
//   }
//
// In order: the update pause flag (UpdatePaused "Mise à jour en préparation.
// Les écritures sont temporairement suspendues."), the central write guard
// (its refusal unchanged), the store's lock (Storage "Service local
// indisponible." once the store is broken), then the pause flag again, so
// that a pause begun while the command waited for the store stops it. The
// work runs with the store held and answers the command.
#pragma once

#include "account/guard.hpp"
#include "domain/user.hpp"
#include "shell/app_state.hpp"

#include <type_traits>

namespace doors {

/// Throws the update pause's error while the pre-update pause flag is set.
void refuse_while_paused();

template <class Work>
std::invoke_result_t<Work&, shell::Store&> locked(shell::AppState& state, Work&& work) {
  refuse_while_paused();
  account::guard();
  return state.with_store("Service local indisponible.", [&](shell::Store& store) -> decltype(auto) {
    refuse_while_paused();
    return work(store);
  });
}

/// security::current, then Forbidden "Cette action est réservée aux
/// administrateurs." for any role but admin (the session stays open).
domain::User require_admin(shell::Store& store);

}  // namespace doors
