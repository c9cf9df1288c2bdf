// The checks of the signed-in local session, run on the store held by
// commands::locked (doors/gate.hpp), after it and before the command's own
// reads and writes:
//
//   commands::locked(state, [&](shell::Store& store) {
//     const domain::User user = security::require_documentary(store, "procedures");
//     ...
//   });
//
// The checks never take or release the store themselves.
#pragma once

#include "domain/user.hpp"
#include "shell/app_state.hpp"

#include <chrono>
#include <string_view>

namespace security {

/// A session idle for this long, counted in whole seconds, is over.
inline constexpr std::chrono::seconds idle_limit{1800};

/// A copy of the signed-in user, the session's last activity set to now.
/// Without a session, or with one idle for idle_limit or more (which is then
/// removed), Session "Session verrouillée. Connectez-vous pour continuer.".
domain::User current(shell::Store& store);

/// current(), then the right of documentary `area` ("references",
/// "procedures", "knowledge", "ns1", compared exactly): the user's library
/// rights, or without any the defaults (procedures and ns1 for every role,
/// references and knowledge for the administrator). A refusal is Forbidden,
/// the area's text followed by " : demandez-le à votre administrateur"; an
/// unknown area is refused with the text of "references".
domain::User require_documentary(shell::Store& store, std::string_view area);

}  // namespace security
