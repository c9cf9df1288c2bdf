// The shared ground of the collaboration rules: a list of acts seen as
// pointers, with the statements an activation implies appended once, an
// index of the first act of each id, and the rules over such a view. The
// public functions of expansion.hpp, projection.hpp, closure.hpp and
// authorization.hpp wrap these so that a rule calling another expands once.
//
// Ids and texts taken from acts are looked up in sorted vectors and trees,
// never in hash tables: ids chosen by a hostile peer (or merely counted up,
// differing in their last bytes only) must not pile into one bucket.
#pragma once

#include "sync_protocol/cahier_collaboration/event.hpp"

#include <common/uuid.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sync_protocol::cahier_collaboration {

using Acts = std::span<const Received* const>;

/// The byte order of UUIDs, compared as two big-endian words rather than
/// sixteen bytes.
struct UuidLess {
  static std::pair<std::uint64_t, std::uint64_t> words(const common::Uuid& id) {
    std::uint64_t high;
    std::uint64_t low;
    std::memcpy(&high, id.bytes().data(), sizeof high);
    std::memcpy(&low, id.bytes().data() + sizeof high, sizeof low);
    if constexpr (std::endian::native == std::endian::little) {
      high = __builtin_bswap64(high);
      low = __builtin_bswap64(low);
    }
    return {high, low};
  }
  bool operator()(const common::Uuid& a, const common::Uuid& b) const { return words(a) < words(b); }
};

/// The ids sorted, without repeats: the set of a list.
inline std::vector<common::Uuid> id_set(std::vector<common::Uuid> ids) {
  std::ranges::sort(ids, UuidLess{});
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

/// A set of ids gathered, then sealed once and looked up by bisection.
class IdSet {
 public:
  template <class Range>
  void add(const Range& ids) {
    ids_.insert(ids_.end(), std::ranges::begin(ids), std::ranges::end(ids));
  }
  void add(const common::Uuid& id) { ids_.push_back(id); }
  void seal() { ids_ = id_set(std::move(ids_)); }
  bool contains(const common::Uuid& id) const { return std::ranges::binary_search(ids_, id, UuidLess{}); }

 private:
  std::vector<common::Uuid> ids_;
};

/// The implied statements of `acts`, in the order expansion makes them.
std::vector<Received> implied_statements(Acts acts);

class WorkingList {
 public:
  explicit WorkingList(const std::vector<Received>& given);
  WorkingList(const WorkingList&) = delete;
  WorkingList& operator=(const WorkingList&) = delete;

  /// The given acts, then the implied statements.
  Acts acts() const { return all_; }
  /// The given acts alone.
  Acts given() const { return Acts(all_).first(given_count_); }
  /// The first act of the working list with that id, or nullptr.
  const Received* find(const common::Uuid& id) const;

 private:
  std::vector<Received> implied_;
  std::vector<const Received*> all_;
  std::size_t given_count_ = 0;
  std::vector<std::pair<common::Uuid, const Received*>> by_id_;  // sorted, the first act of each id
};

std::vector<const Received*> pointers(const std::vector<Received>& acts);

/// The point states of `expanded`; of the one target `only` when given.
std::vector<PointState> point_states(const cahier_vt::CahierVt& notebook, Acts expanded, const Target* only = nullptr);
std::vector<const Received*> assignments_in_force(Acts acts);
std::vector<const Received*> heads_of(Acts acts, std::string_view reserve_id);
/// The heads of every reserve that a `reserve_change` of `acts` names, by
/// reserve id in byte order.
ReserveHeads heads_by_reserve(Acts acts);
std::vector<cahier_vt::Reserve> current_reserves(const cahier_vt::CahierVt& notebook, Acts acts);
/// The same, given `heads`, the `heads_by_reserve` of `acts`.
std::vector<cahier_vt::Reserve> current_reserves(const cahier_vt::CahierVt& notebook, Acts acts,
                                                 const ReserveHeads& heads);

/// Whether a work share covers a target: same fiche, and the same
/// installation when the share names one.
bool covers(const Lot& lot, const Target& target);

/// The act's content when it is a `Content`, else nullptr.
template <class Content>
const Content* content_of(const Received& act) {
  return std::get_if<Content>(&act.event.action.content);
}

/// The content of an act known to be a `Content`.
template <class Content>
const Content& content(const Received& act) {
  return std::get<Content>(act.event.action.content);
}

}  // namespace sync_protocol::cahier_collaboration
