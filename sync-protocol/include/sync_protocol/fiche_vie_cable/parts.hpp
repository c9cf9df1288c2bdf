// The four kinds of part a cable life sheet lists: lengths laid (segments),
// junction boxes, technical checks with their insulation matrix, and events
// of the intervention log. Plain values with a JSON form and an equality;
// the sheet's check bounds them, and `ids_ok` tests the identifiers of one
// list.
#pragma once

#include <common/record.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sync_protocol::fiche_vie_cable {

struct Segment {
  std::string id;
  std::string lot;
  std::string manufacturer;
  std::optional<double> length_m;
  std::string connection;
  bool added = false;

  static const common::Record<Segment>& record();
  friend bool operator==(const Segment& a, const Segment& b) { return common::record_equal(a, b); }
};

struct Junction {
  std::string id;
  std::optional<double> pk_km;  // kilometres: 123.666 is 123+666
  std::string manufacturer;
  std::string lot;
  std::string fitter;
  std::string entity;
  std::string date;
  bool added = false;

  static const common::Record<Junction>& record();
  friend bool operator==(const Junction& a, const Junction& b) { return common::record_equal(a, b); }
};

/// Cell key ("2-1", "T-3") to the reading as entered ("12", ">2000"), in
/// byte order of the keys.
using InsulationMatrix = std::map<std::string, std::string>;

struct TechnicalCheck {
  std::string id;
  std::string kind;  // "pose", "mise_en_service", "verification", "intervention"
  std::string date;
  std::string temperature;
  std::string humidity;
  std::string continuity;
  std::string witness_pair;
  std::optional<double> insulation_wires_mohm;
  std::optional<double> insulation_earth_mohm;
  std::string agent;
  std::string entity;
  std::string observations;
  InsulationMatrix matrix;  // written only when it holds an entry

  static const common::Record<TechnicalCheck>& record();
  friend bool operator==(const TechnicalCheck& a, const TechnicalCheck& b) { return common::record_equal(a, b); }
};

struct CableEvent {
  std::string id;
  std::string kind;
  std::string date;
  std::string description;
  std::string agent;
  std::string entity;

  static const common::Record<CableEvent>& record();
  friend bool operator==(const CableEvent& a, const CableEvent& b) { return common::record_equal(a, b); }
};

/// The identifiers met so far in one list, held as views into it.
class IdentifierSet {
 public:
  /// Whether `id` is fit (not empty, at most 64 code points, no NUL) and new
  /// to the set; a new fit one joins it.
  bool admit(std::string_view id);

 private:
  std::unordered_set<std::string_view> seen_;
};

/// Every part of one list has an identifier that is filled in, of at most 64
/// code points, without NUL, and unique within the list (byte for byte).
template <class Part>
bool ids_ok(const std::vector<Part>& parts) {
  IdentifierSet seen;
  for (const Part& part : parts)
    if (!seen.admit(part.id)) return false;
  return true;
}

}  // namespace sync_protocol::fiche_vie_cable
