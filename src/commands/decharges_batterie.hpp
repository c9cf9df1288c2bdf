// The battery tests held back from synchronisation: the ids of tests last
// saved local only (while the bench is still recording the discharge). The
// list lives in memory only, under its own lock, and is empty at every
// launch; the outbox back-fill asks it and skips held tests.
//
//   hold_sync(id, local_only);   // after a save's commit
//   if (held(id)) continue;      // in the back-fill
#pragma once

#include <string_view>

namespace commands::decharges_batterie {

/// Whether the test was last saved local only since the program started.
bool held(std::string_view test_id);

/// Takes the test out of the list, then puts it back when `local_only`.
void hold_sync(std::string_view test_id, bool local_only);

}  // namespace commands::decharges_batterie
