/*
 * Cuts a newest-first list down to the ids that fit both an entry cap and a byte cap, and marks
 * the window partial when entries are left out.
 */
#include "knowledge/history.hpp"

namespace knowledge::history {

Window newest(const std::vector<Stored>& newest_first) {
  Window window;
  window.partial = newest_first.size() > entries_cap;
  std::uint64_t left = bytes_cap;
  for (const Stored& stored : newest_first) {
    if (window.ids.size() == entries_cap) break;
    if (stored.bytes > left) {
      window.partial = true;
      break;
    }
    left -= stored.bytes;
    window.ids.push_back(stored.id);
  }
  return window;
}

}  // namespace knowledge::history
