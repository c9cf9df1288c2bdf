// A fiche: one control sheet of a notebook (a generic fiche of pièce 3, or a
// unit, group or survey fiche of the directory), with its sections, pointings,
// installation rows and material rows.
#pragma once

#include "sync_protocol/cahier_vt/installation.hpp"
#include "sync_protocol/cahier_vt/material.hpp"
#include "sync_protocol/cahier_vt/pointing.hpp"
#include "sync_protocol/cahier_vt/section.hpp"
#include "sync_protocol/cahier_vt/signatory.hpp"

#include <common/record.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol::cahier_vt {

struct Fiche {
  std::string id;
  std::string kind;  // "generic", "unit", "group", "releve"
  std::uint32_t template_number = 0;
  std::string template_title;
  std::string identification;
  std::optional<std::string> generic_id;  // a group fiche's generic fiche
  std::vector<Section> sections;
  std::map<std::string, Record> records;  // operation id -> pointing
  std::vector<Installation> installations;
  std::vector<Material> material;
  std::string material_kind;
  std::string observations;
  bool controls_company = false;
  bool controls_moe = false;
  std::string planned_date;
  std::string done_date;
  std::string created_by;  // the last three are written only when set
  std::string centre;
  std::optional<Signatory> approval;
  static const common::Record<Fiche>& record();
  friend bool operator==(const Fiche& a, const Fiche& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt
