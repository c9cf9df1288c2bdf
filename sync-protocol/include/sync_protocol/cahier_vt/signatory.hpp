// The companies named on a notebook's cover page (Party) and its signature
// blocks (Signatory), also the approval of a fiche.
#pragma once

#include <common/record.hpp>

#include <optional>
#include <string>

namespace sync_protocol::cahier_vt {

struct Party {
  std::optional<std::string> company_id;
  std::string name;
  std::optional<std::string> logo_hash;
  static const common::Record<Party>& record();
  friend bool operator==(const Party& a, const Party& b) { return common::record_equal(a, b); }
};

struct Signatory {
  std::string name;
  std::string function;
  std::string date;  // empty or "%Y-%m-%d"
  std::string visa;
  static const common::Record<Signatory>& record();
  friend bool operator==(const Signatory& a, const Signatory& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt
