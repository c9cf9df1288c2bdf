// A row of a survey fiche: one item of signalling material.
#pragma once

#include <common/record.hpp>

#include <string>

namespace sync_protocol::cahier_vt {

struct Material {
  std::string id;
  std::string designation;
  std::string symbol;
  std::string maker;
  std::string series_letter;
  std::string series_number;
  std::string manufactured;
  std::string function_date;
  std::string function;
  std::string line;
  std::string pk;
  std::string repere;
  std::string ns1_marker;  // the last four are written only when not empty
  std::string origin;
  std::string scan;
  std::string scan_source;  // "", "carton" or "relais"
  static const common::Record<Material>& record();
  friend bool operator==(const Material& a, const Material& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt
