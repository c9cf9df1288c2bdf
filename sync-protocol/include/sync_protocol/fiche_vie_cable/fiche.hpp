// The cable life sheet: one signalling cable of a project through its life,
// with its type, ends, lengths, junction boxes, technical checks and
// intervention log. One JSON form wherever it goes: the payload kind
// "fiche_vie_cable", the `payload` column of the cable tables, the `cable`
// argument of the cable commands and their answers. The sheet carries no
// identifier, project or revision: those stay beside it.
//
// Its rules: `issue` (first problem, French), `valid` (what is stored, sent
// and accepted), `missing` and `warnings` (advice that blocks nothing),
// `change_allowed` (a `cable_` refusal code), `changes` (history lines) and
// `tombstone` (what stands for a deleted sheet).
#pragma once

#include "sync_protocol/fiche_vie_cable/cable_type.hpp"
#include "sync_protocol/fiche_vie_cable/parts.hpp"

#include <common/record.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sync_protocol::fiche_vie_cable {

struct CableEnd {
  std::string centre;      // poste or centre at that end
  std::string connection;  // connection point ("STI", "ES", ...)

  static const common::Record<CableEnd>& record();
  friend bool operator==(const CableEnd& a, const CableEnd& b) { return common::record_equal(a, b); }
};

struct FicheVieCable {
  std::string name;
  std::string poste_id;   // written only when not empty
  std::string poste;      // written only when not empty
  std::string centre_id;  // written only when not empty
  std::string centre;     // written only when not empty
  std::string sheet_number;
  std::optional<CableType> cable_type;  // the sheet's own copy
  std::optional<double> length_m;
  std::string track;
  std::optional<double> pk_km;  // kilometres of the origin
  std::string state;            // "neuf" or "en_service"
  std::string laid_on;
  std::string schema;
  CableEnd origin;
  CableEnd destination;
  std::vector<Segment> segments;
  std::vector<Junction> junctions;
  std::vector<TechnicalCheck> checks;
  std::vector<CableEvent> events;
  std::string observations;
  std::string created_by;
  std::string created_at;
  std::string updated_by;
  std::string updated_at;
  bool deleted = false;  // only a tombstone is deleted; written only when true

  /// The first problem as a lower-case French phrase, or nothing.
  std::optional<std::string_view> issue() const;
  /// `issue` finds nothing and, when deleted, the sheet is its own tombstone.
  bool valid() const;

  /// The items still to fill in, as short French labels in a fixed order.
  std::vector<std::string_view> missing() const;
  /// French sentences about figures that disagree.
  std::vector<std::string> warnings() const;

  /// Whether `acting_user` may store this sheet over `stored` (none for a
  /// new sheet): nothing, or a refusal code beginning with "cable_".
  std::optional<std::string_view> change_allowed(const FicheVieCable* stored, std::string_view acting_user,
                                                 bool is_manager) const;
  /// The history lines between `previous` and this newer version.
  std::vector<std::string> changes(const FicheVieCable& previous) const;
  /// The reduced sheet that stands for this one once deleted.
  FicheVieCable tombstone() const;

  static const common::Record<FicheVieCable>& record();
  friend bool operator==(const FicheVieCable& a, const FicheVieCable& b) { return common::record_equal(a, b); }
};

/// One insulation reading: whether it was beyond the instrument's range
/// (">2000") and its value in megohms.
struct Reading {
  bool above = false;
  double value = 0;
};

/// A reading as typed: trimmed, "," read as ".", inner spaces dropped, an
/// optional ">" then digits and at most one point, finite and at most 1e9.
std::optional<Reading> reading(std::string_view text);

/// A matrix cell key: "a-b" with a > b >= 1 gives (a, b); "T-b" gives (0, b).
std::optional<std::pair<std::uint16_t, std::uint16_t>> cell(std::string_view key);

/// How a cell is shown: "2/1", "3/terre", or the key itself when no cell.
std::string cell_label(std::string_view key);

/// A number as a French text writes it: the shortest digits that read back to
/// it, without exponent, with a decimal comma: 150 gives "150", 12.5 "12,5".
std::string number_text(double value);

/// A kilometre point in kilometres as "km+mmm", taken to whole metres with
/// halves away from zero: 12.5 gives "12+500", 12.9996 gives "13+000".
std::string pk_text(double km);

/// Lines of the insulation measurements a type needs: two per quad (at most
/// 65535), otherwise its count.
std::uint32_t elements(const CableType& type);

/// The admissible insulation in megohms: 10 MΩ·km in service, 100 new,
/// divided by the length in kilometres; none without a positive finite length.
std::optional<double> admissible_mohm(const FicheVieCable& sheet);

}  // namespace sync_protocol::fiche_vie_cable
