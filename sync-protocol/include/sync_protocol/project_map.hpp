// Features of the project map: the payload kind "map_feature". A feature is
// a signal box, an access, a signal or a landmark at one point, or a work
// zone drawn as a polygon, with who created and last wrote it. One JSON form
// wherever it goes: the `payload` column of `map_features`, the `event`
// argument of `map_feature_save`, the journal. Every field is always
// written; a point is [longitude, latitude], each number keeping its
// fraction ([2.0,46.0]). The record carries neither its identifier nor its
// project: those stay beside it.
//
// Its rules: `issue` (the first problem, a short French phrase) and
// `change_allowed` (a `map_` refusal code).
#pragma once

#include <common/record.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::project_map {

/// Longitude, then latitude, in decimal degrees.
using Point = std::array<double, 2>;

struct MapFeature {
  std::string kind;  // "zone", "poste", "acces", "repere" or "signal"
  std::string title;
  std::string notes;
  std::vector<Point> coordinates;  // a zone's polygon, or one point
  bool deleted = false;
  std::string created_by;
  std::string created_at;  // RFC 3339
  std::string updated_by;
  std::string updated_at;  // RFC 3339

  /// The first problem, or nothing: "type inconnu", "nom ou notes
  /// invalides", "coordonnées invalides", "zone sans surface" or "auteur ou
  /// date invalide".
  std::optional<std::string_view> issue() const;

  /// Whether `actor` may store this feature over `stored` (none for a
  /// creation), `manager` telling whether the actor manages the project's
  /// map: nothing, or one of the five refusal codes beginning with "map_".
  std::optional<std::string_view> change_allowed(const MapFeature* stored, std::string_view actor,
                                                 bool manager) const;

  static const common::Record<MapFeature>& record();
  /// The nine fields alike; points compare as doubles (0.0 equals -0.0).
  friend bool operator==(const MapFeature& a, const MapFeature& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::project_map
