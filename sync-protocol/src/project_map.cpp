// Map features: the declaration, the check and the change rule.
#include "sync_protocol/project_map.hpp"

#include <common/date.hpp>
#include <common/record_array.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace sync_protocol::project_map {
namespace {

// Checks a map feature and decides whether an actor may write it over the stored one. issue()
// returns the first problem as a French message, or nothing; change_allowed() runs it first,
// reduces any problem to one code, then applies the manager, signature, identity and deletion
// rules. The geometry helpers run in a fixed order, so the area is computed only from points
// already checked.
constexpr std::array<std::string_view, 5> feature_kinds = {"zone", "poste", "acces", "repere", "signal"};

// Longitude comes first. The bounds are inclusive and latitude stops at 85, so {86, 0} passes and
// {0, 86} does not.
bool point_ok(const Point& point) {
  const auto [longitude, latitude] = point;
  return std::isfinite(longitude) && std::isfinite(latitude) && longitude >= -180 && longitude <= 180 &&
         latitude >= -85 && latitude <= 85;
}

bool points_ok(const MapFeature& feature) {
  const std::size_t count = feature.coordinates.size();
  // A zone needs 3 to 200 points; every other kind has exactly one.
  const bool count_ok = feature.kind == "zone" ? count >= 3 && count <= 200 : count == 1;
  return count_ok && std::ranges::all_of(feature.coordinates, point_ok);
}

// Twice the signed area of the polygon, the last point joined to the first.
double shoelace(const std::vector<Point>& points) {
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    // The remainder joins the last point to the first: with 3 points, i = 2 takes b from index 0.
    const Point& b = points[(i + 1) % points.size()];
    // For (0,0), (1,0), (0,1) the terms are 0, 1 and 0: a sum of 1 for an area of one half.
    // Listing the points the other way round gives -1.
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return sum;
}

bool author_ok(std::string_view author) { return !author.empty() && common::text_ok(author, 100); }

}  // namespace

std::optional<std::string_view> MapFeature::issue() const {
  if (std::ranges::find(feature_kinds, kind) == feature_kinds.end()) return "type inconnu";
  if (common::is_blank(title) || !common::text_ok(title, 300) || !common::text_ok(notes, 8'000))
    return "nom ou notes invalides";
  if (!points_ok(*this)) return "coordonnées invalides";
  // The sign depends only on the drawing direction, hence the absolute value. Points on one line,
  // such as (0,0), (1,1), (2,2), sum to 0 and are refused; the small margin absorbs rounding.
  if (kind == "zone" && std::fabs(shoelace(coordinates)) < 1e-12) return "zone sans surface";
  if (!author_ok(created_by) || !author_ok(updated_by)) return "auteur ou date invalide";
  if (!common::parse_rfc3339(created_at) || !common::parse_rfc3339(updated_at)) return "auteur ou date invalide";
  return std::nullopt;
}

std::optional<std::string_view> MapFeature::change_allowed(const MapFeature* stored, std::string_view actor,
                                                           bool manager) const {
  // The deleted flag does not relax this check, so a deletion must still carry a valid title,
  // points and authorship.
  if (issue()) return "map_invalid";
  if (!manager) return "map_manager_required";
  // Applies to updates as well as creations: the last author named must be the one who sends the
  // change.
  if (updated_by != actor) return "map_invalid_creation";
  if (stored != nullptr) {
    if (created_by != stored->created_by || created_at != stored->created_at) return "map_identity_immutable";
    // A deleted feature can be sent again only if it equals the stored one, so repeating a write
    // is harmless but reviving or editing it is refused.
    if (stored->deleted && !(*this == *stored)) return "map_deleted";
    return std::nullopt;
  }
  if (created_by != actor || deleted) return "map_invalid_creation";
  return std::nullopt;
}

// The update fields are declared with defaults, yet issue() refuses an empty author or date, so a
// feature can be read and still fail the check.
const common::Record<MapFeature>& MapFeature::record() {
  static const common::Record<MapFeature> record{"MapFeature", {
      common::required("kind", &MapFeature::kind),
      common::required("title", &MapFeature::title),
      common::defaulted("notes", &MapFeature::notes),
      common::required("coordinates", &MapFeature::coordinates),
      common::defaulted("deleted", &MapFeature::deleted),
      common::required("createdBy", &MapFeature::created_by),
      common::required("createdAt", &MapFeature::created_at),
      common::defaulted("updatedBy", &MapFeature::updated_by),
      common::defaulted("updatedAt", &MapFeature::updated_at),
  }};
  return record;
}

}  // namespace sync_protocol::project_map
