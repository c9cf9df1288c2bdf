// A row of a group fiche: one installation pointed against the operations of
// the fiche's generic fiche. Its compact text is a comparison key, as for a
// pointing.
#pragma once

#include <common/record.hpp>

#include <cstdint>
#include <map>
#include <string>

namespace sync_protocol::cahier_vt {

struct Installation {
  std::string id;
  std::string label;
  std::map<std::string, std::string> cells;  // operation id -> pointing code
  std::string name;
  std::string date;
  std::string visa;
  std::string signed_by;  // the next three are written only when not empty
  std::string signed_name;
  std::string signed_at;
  std::map<std::string, std::uint32_t> lifted;  // cell -> lifted reserve; written only when not empty
  static const common::Record<Installation>& record();
  friend bool operator==(const Installation& a, const Installation& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt
