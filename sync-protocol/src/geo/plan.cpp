// The geo plan record and its rule: twelve steps over the plan document, in
// order, the first failing one answering false. A member that is missing
// counts as null, so a document that is no object fails at its `schema`.
#include "sync_protocol/geo.hpp"

#include "../sheet_documents.hpp"

#include <common/json.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

namespace sync_protocol::geo {
namespace {

using sheet_documents::member;
using sheet_documents::string_member;

using Json = nlohmann::json;

// Matched exactly, case included. "track", "connection" and "joint" also steer the link rules in
// object_links_ok and on_rail, so renaming one here means changing it there too.
constexpr std::array<std::string_view, 9> object_kinds = {"zone",       "track",      "joint", "signal", "centre",
                                                          "connection", "annotation", "bsp",   "dcv"};
// "accepted" has a further effect: it obliges a connection to name both its ends.
constexpr std::array<std::string_view, 4> decisions = {"accepted", "rejected", "deferred", "pending"};
constexpr std::array<std::string_view, 5> plan_source_kinds = {"pdf", "png", "jpg", "jpeg", "xlsx"};
// Shapes that may sit on a connection, besides every shape beginning "epi-".
constexpr std::array<std::string_view, 16> track_side_shapes = {
    "balise-fixe",        "balise-commutable", "balise-faible",         "balises-uni",
    "balises-uni-d",      "balises-uni-g",     "balises-bi",            "point-info-fixe",
    "point-info-commutable", "detecteur-gd",   "detecteur-dg",          "detecteur-2s",
    "detecteur-oriente",  "detecteur-double",  "pedale-electronique",   "point-comptage"};

// An object must carry all six as numbers, whatever its kind.
constexpr std::array<std::string_view, 6> coordinates = {"x", "y", "x2", "y2", "dx", "dy"};
// In metres, the unit of normalized_pk: the highest point allowed is "999999+999".
constexpr std::uint64_t max_pk_metres = 999'999'999;
constexpr double max_coordinate = 100'000;

// Null, the answer for a member that is missing or not a text, matches no name, so callers need no
// test of their own.
template <std::size_t N>
bool one_of(const std::string* text, const std::array<std::string_view, N>& names) {
  return text != nullptr && std::ranges::find(names, *text) != names.end();
}

// The view points into the JSON object and is good only while that object is unchanged. Without a
// text member it is empty, which equals none of the kinds or decisions.
std::string_view text_of(const Json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  return text == nullptr ? std::string_view{} : std::string_view(*text);
}

// The type is tested before get, which throws on a value of another type.
bool is_true(const Json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }
bool is_boolean(const Json* value) { return value != nullptr && value->is_boolean(); }
bool is_array(const Json* value) { return value != nullptr && value->is_array(); }
bool not_blank(const std::string* text) { return text != nullptr && !common::is_blank(*text); }

// A JSON integer (no fraction, no exponent) that is not negative.
std::optional<std::uint64_t> natural(const Json* value) {
  if (value == nullptr) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so this is the usual path. The signed
  // branch serves values set from C++ signed integers. A number written 1.0 is a float and gives
  // nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

bool uuid_text(const std::string* text) { return text != nullptr && common::Uuid::parse(*text).has_value(); }

bool hex_text(const std::string* text) { return text != nullptr && sheet_documents::hex_digits(*text, 64, true); }


// Steps 1 to 8: the plan's own members.
bool plan_members_ok(const Json& plan) {
  // The mark may be absent; when present it must be a boolean.
  const Json* deleted = member(plan, "deleted");
  if (deleted != nullptr && !deleted->is_boolean()) return false;
  // A deleted plan must also be archived and say when and by whom it was deleted.
  if (is_true(deleted) &&
      (!is_true(member(plan, "archived")) || !not_blank(string_member(plan, "deletedAt")) ||
       !not_blank(string_member(plan, "deletedBy"))))
    return false;
  const Json* schema = member(plan, "schema");
  // Only the integer 1 passes: 1.0, "1" and a missing schema are all refused.
  if (schema == nullptr || !schema->is_number_integer() || natural(schema) != 1u) return false;
  if (!is_true(member(plan, "shared"))) return false;
  const std::string* name = string_member(plan, "name");
  // The size is in bytes of UTF-8, so an accented letter counts for two or more.
  if (name == nullptr || name->size() > 200 || common::is_blank(*name)) return false;
  if (!uuid_text(string_member(plan, "id")) || !uuid_text(string_member(plan, "projectId"))) return false;
  for (const std::string_view key : {"layers", "locked", "warnings", "coverage"})
    if (!is_array(member(plan, key))) return false;
  if (string_member(plan, "centre") == nullptr || !is_boolean(member(plan, "archived"))) return false;
  if (!natural(member(plan, "revision"))) return false;
  const Json* objects = member(plan, "objects");
  const Json* sources = member(plan, "sources");
  // The limit of 100 sources protects more than the workload: SourceIds writes into an array of
  // that size without testing the bound.
  return is_array(objects) && objects->size() <= 10'000 && is_array(sources) && sources->size() <= 100;
}

// Step 9 for one object, its identity not yet counted.
bool object_members_ok(const Json& object) {
  if (!one_of(string_member(object, "kind"), object_kinds)) return false;
  if (!one_of(string_member(object, "decision"), decisions)) return false;
  const std::string* label = string_member(object, "label");
  if (label == nullptr || label->size() > 300) return false;
  const Json* warnings = member(object, "warnings");
  if (!is_array(warnings) || !std::ranges::all_of(*warnings, [](const Json& w) { return w.is_string(); }))
    return false;
  // The axis and the pk must be texts but may be empty.
  const std::string* pk = string_member(object, "pk");
  if (string_member(object, "axis") == nullptr || pk == nullptr || !is_boolean(member(object, "hidden")))
    return false;
  for (const std::string_view key : coordinates) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->is_number()) return false;
    const double number = value->get<double>();
    // NaN is not greater than anything, so the range test alone would let it through.
    if (!std::isfinite(number) || std::fabs(number) > max_coordinate) return false;
  }
  const Json* metres = member(object, "pkMetres");
  // Without a number of metres the pk text is free and is not parsed.
  if (metres == nullptr || metres->is_null()) return true;
  const auto value = natural(metres);
  // The number must be what the pk text says: "12+345" needs 12345 and "12,5" needs 12500. A text
  // that cannot be read gives nothing, which never equals a present value.
  return value && *value <= max_pk_metres && normalized_pk(*pk) == value;
}

using Identities = std::unordered_map<std::string_view, const Json*>;

// The `id` of each plan source (null when missing), held without allocating:
// a plan has at most 100 sources.
struct SourceIds {
  std::array<const Json*, 100> ids{};
  std::size_t count = 0;

  // Requires at most 100 sources, which plan_members_ok has established by then. The pointers lead
  // into the document, or to a static null, so the document must outlive this object.
  explicit SourceIds(const Json& sources) {
    static const Json null;
    for (const Json& source : sources) {
      const Json* id = member(source, "id");
      ids[count++] = id == nullptr ? &null : id;
    }
  }
  // A missing citation counts as null and can match a source without an id. Such a plan still
  // fails, since source_ok demands a UUID of each source.
  bool cite(const Json* cited) const {
    static const Json null;
    const Json& value = cited == nullptr ? null : *cited;
    const std::string* text = value.get_ptr<const std::string*>();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string* id = ids[i]->get_ptr<const std::string*>();
      // Two texts are compared directly; a text never matches an id that is not one. Only a
      // citation that is not a text goes through the general JSON comparison.
      if (text != nullptr ? id != nullptr && *id == *text : common::json_equal(value, *ids[i])) return true;
    }
    return false;
  }
};

// Step 10 for one object.
bool object_links_ok(const Json& object, const Identities& identities, const SourceIds& sources) {
  // A link may point to an object further down the list, so this runs only once all identities are
  // collected. An empty text is refused, as no object has an empty id.
  for (const std::string_view key : {"trackId", "from", "to"}) {
    const std::string* target = string_member(object, key);
    if (target != nullptr && !identities.contains(*target)) return false;
  }
  // The first pass made `kind` and `decision` texts of every object.
  const std::string_view kind = text_of(object, "kind");
  if (const std::string* track = string_member(object, "trackId")) {
    // `at` cannot throw here: the loop above has already found this id.
    const std::string_view under = text_of(*identities.at(*track), "kind");
    // A track can carry any object, a connection only one that on_rail accepts. A joint may sit on
    // either, while a zone without a track-side shape needs a track.
    const bool on_connection = under == "connection" && on_rail(object);
    if (under != "track" && !on_connection) return false;
  }
  // Until it is accepted, a connection may still lack an end.
  if (kind == "connection" && text_of(object, "decision") == "accepted") {
    const Json* from = member(object, "from");
    const Json* to = member(object, "to");
    if (from == nullptr || from->is_null() || to == nullptr || to->is_null()) return false;
  }
  const Json* evidence = member(object, "evidence");
  // The list must be there but may be empty; each proof in it has to cite a source of the plan.
  if (!is_array(evidence)) return false;
  return std::ranges::all_of(*evidence, [&](const Json& proof) { return sources.cite(member(proof, "sourceId")); });
}

// Step 11 for one source descriptor.
bool source_ok(const Json& source) {
  const std::string* name = string_member(source, "name");
  if (name == nullptr || name->size() > 255) return false;
  if (!one_of(string_member(source, "kind"), plan_source_kinds)) return false;
  // An empty source is refused, as is one above max_source_bytes.
  const auto size = natural(member(source, "size"));
  if (!size || *size < 1 || *size > max_source_bytes) return false;
  return uuid_text(string_member(source, "id")) && hex_text(string_member(source, "hash"));
}

}  // namespace

// A joint qualifies whatever its shape; any other object qualifies by its shape alone, its kind
// playing no part.
bool on_rail(const Json& object) {
  if (text_of(object, "kind") == "joint") return true;
  const std::string* shape = string_member(object, "shape");
  return shape != nullptr && (shape->starts_with("epi-") || one_of(shape, track_side_shapes));
}

// The order matters. The plan's own members come first because the two references below rely on
// both lists existing. A first pass over the objects gathers the identities and checks each object
// alone; a second follows the links between them; the sources come last.
bool GeoPlan::valid() const {
  if (!plan_members_ok(document)) return false;
  const Json& objects = *member(document, "objects");
  const Json& sources = *member(document, "sources");
  Identities identities;
  // Room for all objects at once avoids rehashing as the map fills.
  identities.reserve(objects.size());
  for (const Json& object : objects) {
    const std::string* id = string_member(object, "id");
    if (id == nullptr || id->empty() || id->size() > 100) return false;
    // emplace refuses a key already present, so a repeated id fails the plan. The keys are views
    // of the document's own strings, valid because nothing changes it during the check.
    if (!identities.emplace(*id, &object).second) return false;
    if (!object_members_ok(object)) return false;
  }
  const SourceIds source_ids(sources);
  for (const Json& object : objects)
    if (!object_links_ok(object, identities, source_ids)) return false;
  return std::ranges::all_of(sources, source_ok);
}

// The whole plan travels as one JSON member, so this declaration says nothing about its content;
// valid() alone does.
const common::Record<GeoPlan>& GeoPlan::record() {
  static const common::Record<GeoPlan> record{"GeoPlan", {
      common::required("document", &GeoPlan::document),
  }};
  return record;
}

}  // namespace sync_protocol::geo
