// The hold list of the battery tests: those last saved local only, which the
// journal's back-fill leaves out; in memory, empty at every launch.
#include "decharges_batterie/decharges_batterie.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace decharges_batterie {
namespace {

struct HoldList {
  std::mutex mutex;
  std::vector<std::string> ids;
};

HoldList& hold_list() {
  static HoldList list;
  return list;
}

}  // namespace

bool held(std::string_view id) {
  HoldList& list = hold_list();
  std::lock_guard lock(list.mutex);
  return std::ranges::find(list.ids, id) != list.ids.end();
}

void hold_sync(std::string_view id, bool local_only) {
  HoldList& list = hold_list();
  std::lock_guard lock(list.mutex);
  std::erase(list.ids, id);
  if (local_only) list.ids.emplace_back(id);
}

}  // namespace decharges_batterie
