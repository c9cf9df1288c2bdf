// The refusal of a call by its decoding step: the plain text the caller
// receives ("invalid args `cahier` for command `cahier_vt_save`: …"). Also
// thrown inside a command by an argument it reads late (shell::Deferred),
// where it is a refusal like an AppError, never a fault of the store.
#pragma once

#include <string>

namespace shell {

struct CallRefusal {
  std::string text;
};

}  // namespace shell
