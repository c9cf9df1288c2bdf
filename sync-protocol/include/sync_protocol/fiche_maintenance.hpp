// Maintenance sheets (payload kind "fiche_maintenance") and a project's
// maintenance settings (payload kind "maintenance_settings"). A sheet wraps
// the free document the front end's sheet models fill; its rules read only
// the identity keys and a few shapes of that document and carry the rest.
//
// Its rules: `issue` (first problem, French), `valid`, the identity
// accessors and `tombstone` (what stands for a deleted sheet). The settings
// have a validity test only.
#pragma once

#include <common/record.hpp>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sync_protocol::fiche_maintenance {

/// The `typeId` of every sheet model.
inline constexpr std::array<std::string_view, 20> sheet_types = {
    "bsp",          "dbc",          "dcv",           "vcm",          "cmpt",
    "terre",        "lampes",       "dvl-pm",        "cdv-ite",      "annonce",
    "cdv-um71",     "decharges",    "isolement",     "alizet-mca",   "cdv-um71-cb",
    "batterie-scp", "alimentations", "batterie-scpeg-24v", "batterie-accu-in0476", "batterie-scp-scpe-scpeg",
};

/// Most bytes of a sheet document's compact JSON text.
inline constexpr std::size_t max_sheet_bytes = 921'600;

/// `key` is missing from `document`, holds null, or holds a string of at
/// most `max_bytes` bytes.
bool optional_text(const nlohmann::json& document, std::string_view key, std::size_t max_bytes);

/// The value under a `logoHash` key (none when the key is missing): none,
/// null, or exactly 64 hexadecimal digits of either case.
bool logo_ok(const nlohmann::json* value);

struct FicheMaintenance {
  nlohmann::json sheet;  // the sheet document; its rules expect an object
  bool deleted = false;  // written only when true

  /// The first problem as a lower-case French phrase, or nothing.
  std::optional<std::string_view> issue() const;
  bool valid() const { return !issue(); }
  /// issue() for a caller holding `compact`, common::write_json of `sheet`.
  std::optional<std::string_view> issue(std::string_view compact) const;

  /// The text under that key of the document; empty when the key is
  /// missing, holds no string, or the document is no object.
  std::string_view type_id() const;
  std::string_view poste_id() const;
  std::string_view repere() const;
  std::string_view created_by() const;
  std::string_view created_at() const;

  /// The deleted form: `typeId`, `posteId`, `createdBy` and `createdAt` as
  /// the document holds them (each only when present), `deleted` true.
  FicheMaintenance tombstone() const;

  static const common::Record<FicheMaintenance>& record();
  friend bool operator==(const FicheMaintenance& a, const FicheMaintenance& b) { return common::record_equal(a, b); }
};

struct MaintenanceSettings {
  std::optional<std::string> logo_hash;          // always written, null when absent
  std::map<std::string, std::string> footers;    // sheet type → footer line

  /// A logo hash of 64 hexadecimal digits if any; at most 40 footers, keys of
  /// 1 to 40 bytes of a-z, 0-9 and "-", texts of at most 160 characters
  /// without control characters.
  bool valid() const;

  static const common::Record<MaintenanceSettings>& record();
  friend bool operator==(const MaintenanceSettings& a, const MaintenanceSettings& b) {
    return common::record_equal(a, b);
  }
};

}  // namespace sync_protocol::fiche_maintenance
