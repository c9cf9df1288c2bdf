// The live test bench, as the close and exit rules see it: at most one live
// session runs, kept under the bench's process-wide lock. The live bench
// keeps its session there; the rules only ask whether one runs.
#pragma once

#include <mutex>

namespace commands::banc_serie {

struct LiveBench {
  std::mutex mutex;
  bool session = false;  // a live session runs; under `mutex`
};

/// The process-wide live bench.
LiveBench& live_bench();

/// True while a live session runs; takes the bench's lock for the read only.
bool active();

/// Ends the live session, if one runs, for an exit that cannot wait; what it
/// captured is kept.
void end_live_session();

}  // namespace commands::banc_serie
