#include "commands/banc_serie.hpp"

namespace commands::banc_serie {

LiveBench& live_bench() {
  static LiveBench bench;
  return bench;
}

bool active() {
  LiveBench& bench = live_bench();
  std::lock_guard lock(bench.mutex);
  return bench.session;
}

void end_live_session() {
  LiveBench& bench = live_bench();
  std::lock_guard lock(bench.mutex);
  bench.session = false;
}

}  // namespace commands::banc_serie
