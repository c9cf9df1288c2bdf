// What one answer of an analysis history holds: the newest analyses, at most
// fifty and at most 8 MiB of stored request and result, cut at the first one
// that does not fit. The stores read the sizes, newest first, and then only
// the rows this keeps.
//
//   const auto window = knowledge::history::newest(sizes);  // sizes: LIMIT read_limit
//   for (const std::string& id : window.ids) ...;
//   answer["partial"] = window.partial;
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace knowledge::history {

/// The largest analysis kept: request and result together.
inline constexpr std::size_t analysis_cap = 4'194'304;
inline constexpr std::size_t entries_cap = 50;
inline constexpr std::uint64_t bytes_cap = 8'388'608;
/// How many sizes a store reads: one more than it may answer, to know whether it cut.
inline constexpr std::size_t read_limit = entries_cap + 1;

struct Stored {
  std::string id;
  std::uint64_t bytes = 0;
};

struct Window {
  std::vector<std::string> ids;
  /// Older analyses exist that the answer leaves out.
  bool partial = false;
};

/// `newest_first` holds at most `read_limit` analyses, newest first.
Window newest(const std::vector<Stored>& newest_first);

}  // namespace knowledge::history
