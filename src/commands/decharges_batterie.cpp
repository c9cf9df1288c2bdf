// The process-wide list of held battery tests.
#include "commands/decharges_batterie.hpp"

#include <mutex>
#include <set>
#include <string>

namespace commands::decharges_batterie {
namespace {

struct HeldTests {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;  // under `mutex`
};

HeldTests& held_tests() {
  static HeldTests list;
  return list;
}

}  // namespace

bool held(std::string_view test_id) {
  HeldTests& list = held_tests();
  const std::scoped_lock lock(list.mutex);
  return list.ids.contains(test_id);
}

void hold_sync(std::string_view test_id, bool local_only) {
  HeldTests& list = held_tests();
  const std::scoped_lock lock(list.mutex);
  if (!local_only) {
    if (const auto found = list.ids.find(test_id); found != list.ids.end()) list.ids.erase(found);
    return;
  }
  list.ids.emplace(test_id);
}

}  // namespace commands::decharges_batterie
