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
#include <string_view>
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

  /// The fiche check: the first problem as a French sentence without final
  /// full stop, or nothing. `generic` tells whether the fiche stands among
  /// the notebook's generic fiches (pièce 3) or its fiches (pièce 4).
  std::optional<std::string> issue(bool generic) const;

  static const common::Record<Fiche>& record();
  friend bool operator==(const Fiche& a, const Fiche& b) { return common::record_equal(a, b); }
};

/// 1 to 64 bytes, each an ASCII letter, an ASCII digit, "-" or "_".
bool id_ok(std::string_view text);

/// A cover-page or approval signature block within its bounds: name and
/// function of at most 300 bytes, visa of at most 40, no NUL, date empty or
/// a date.
bool signatory_ok(const Signatory& signatory);

/// An empty text or a calendar date read leniently with "%Y-%m-%d".
bool date_or_empty(std::string_view text);

/// Keeps, in their order, the rows whose id is exactly `installation_id`.
void keep_installation(std::vector<Installation>& installations, std::string_view installation_id);

}  // namespace sync_protocol::cahier_vt
