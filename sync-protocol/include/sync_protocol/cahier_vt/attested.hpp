// The attested set: the pointings and installation rows that field agents
// signed in their mission entries, which a save may bring into the notebook
// although another account signed them. Built by the caller for one call of
// the change rule; recognises a pointing or a row by its compact JSON text,
// reserve citations read as a bare "R" (the field number of a reserve may
// differ from the notebook's) and a row's label left out.
#pragma once

#include "sync_protocol/cahier_vt/installation.hpp"
#include "sync_protocol/cahier_vt/pointing.hpp"

#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace sync_protocol::cahier_vt {

class Attested {
 public:
  /// "R" when the text cites a reserve, the text unchanged otherwise.
  static std::string value(std::string_view text);
  /// The compact text of a copy of the pointing whose `value` is `value` of it.
  static std::string record_key(const Record& pointing);
  /// The compact text of a copy of the row with an empty `label` and every
  /// cell replaced by `value` of it.
  static std::string installation_key(const Installation& row);

  void add_record(std::string_view fiche_id, std::string_view operation, const Record& pointing);
  void add_installation(std::string_view fiche_id, const Installation& row);

  /// Whether the pointing standing under `operation` of fiche `fiche_id` was attested.
  bool record(std::string_view fiche_id, std::string_view operation, const Record& pointing) const;
  /// Whether the row of fiche `fiche_id` was attested.
  bool installation(std::string_view fiche_id, const Installation& row) const;

  bool empty() const { return records_.empty() && installations_.empty(); }

 private:
  std::set<std::tuple<std::string, std::string, std::string>, std::less<>> records_;
  std::set<std::pair<std::string, std::string>, std::less<>> installations_;
};

}  // namespace sync_protocol::cahier_vt
