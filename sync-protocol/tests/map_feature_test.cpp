// Map features: the form on every road and inside a payload (every field
// written, points keeping their fraction), the check with its five messages,
// the change rule with its five codes, and equality.
#include "sync_protocol/payload.hpp"
#include "sync_protocol/project_map.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace map_feature_test {

using roads::Road;
using sync_protocol::project_map::MapFeature;
using sync_protocol::project_map::Point;

// The account that feature() writes as creator and last writer, and that the change test passes as
// the acting user. The two must match, or the plain creation case would be refused as
// map_invalid_creation.
constexpr std::string_view MANAGER = "u-manager";
// The tail shared by unknown-field errors. It lists the names in the order the record is written,
// so a field added to the record or moved within it changes this text as well as BARE_WRITTEN.
const std::string FIELDS =
    "expected one of `kind`, `title`, `notes`, `coordinates`, `deleted`, `createdBy`, `createdAt`, `updatedBy`, "
    "`updatedAt`";
// A short form that leaves out notes, deleted, updatedBy and updatedAt. It reads without error,
// but "t" is no timestamp, so it does not pass the feature's check.
const std::string BARE = R"({"kind":"poste","title":"PRS","coordinates":[[2,46]],"createdBy":"u","createdAt":"t"})";
// What BARE becomes once read and written again: the omitted texts come back as "", deleted as
// false, and the whole numbers 2 and 46 as 2.0 and 46.0, because points are doubles.
const std::string BARE_WRITTEN =
    R"({"kind":"poste","title":"PRS","notes":"","coordinates":[[2.0,46.0]],"deleted":false,"createdBy":"u",)"
    R"("createdAt":"t","updatedBy":"","updatedAt":""})";

// Cuts the closing brace off BARE, appends the members and closes it again. The members must
// therefore begin with a comma: `,"notes":null` gives `..."createdAt":"t","notes":null}`.
std::string bare_with(std::string_view members) { return BARE.substr(0, BARE.size() - 1) + std::string(members) + "}"; }

// A field left out and a field set to null are different inputs: missing notes reads as "", while
// null is refused as not a string. Reading does not judge content either, so an empty list of
// coordinates is accepted here and left to the check.
TEST(MapFeatureRecord, ReadsOnEveryRoadAndWritesEveryField) {
  // Already in written form, so it must come back byte for byte. It holds what a careless number
  // or text writer would lose: the sign of -0.0, the short exponent form 1e-7, escaped quotes and
  // an escaped line break.
  const std::string full =
      R"({"kind":"zone","title":"Zone \"A\"","notes":"l1\nCalque My Maps : Travaux","coordinates":[[2.5,46.25],)"
      R"([-0.0,1e-7],[180.0,-85.0]],"deleted":true,"createdBy":"u","createdAt":"t","updatedBy":"v","updatedAt":"w"})";
  // A row gives the input and the expected answer. The duplicate title row has a further answer,
  // in which the later title "Autre" wins instead of being refused. The array rows give the fields
  // by position, in written order, and the trailing updatedBy and updatedAt may be left off.
  const Road cases[] = {
      {BARE, BARE_WRITTEN},
      {full, full},
      {R"({"updatedAt":"","updatedBy":"","createdAt":"t","createdBy":"u","deleted":false,"coordinates":[[2.0,46]],)"
       R"("notes":"","title":"PRS","kind":"poste"})",
       BARE_WRITTEN},
      {R"(["poste","PRS","",[[2,46]],false,"u","t","",""])", BARE_WRITTEN},
      {R"(["poste","PRS","",[[2,46]],false,"u","t"])", BARE_WRITTEN},
      {bare_with(R"(,"notes":null)"), "error: invalid type: null, expected a string"},
      {bare_with(R"(,"deleted":null)"), "error: invalid type: null, expected a boolean"},
      {bare_with(R"(,"updatedBy":null)"), "error: invalid type: null, expected a string"},
      {R"({"kind":"poste","title":null,"coordinates":[[2,46]],"createdBy":"u","createdAt":"t"})",
       "error: invalid type: null, expected a string"},
      {R"({"kind":"poste","title":"PRS","coordinates":[[2]],"createdBy":"u","createdAt":"t"})",
       "error: invalid length 1, expected an array of 2 elements"},
      {R"({"kind":"poste","title":"PRS","coordinates":[[2,"46"]],"createdBy":"u","createdAt":"t"})",
       "error: invalid type: string \"46\", expected f64"},
      {R"({"kind":"poste","title":"PRS","coordinates":[null],"createdBy":"u","createdAt":"t"})",
       "error: invalid type: null, expected an array of 2 elements"},
      {R"({"kind":"poste","title":"PRS","coordinates":[],"createdBy":"u","createdAt":"t"})",
       R"({"kind":"poste","title":"PRS","notes":"","coordinates":[],"deleted":false,"createdBy":"u","createdAt":"t",)"
       R"("updatedBy":"","updatedAt":""})"},
      {R"({"kind":"poste","title":"PRS","createdBy":"u","createdAt":"t"})", "error: missing field `coordinates`"},
      {bare_with(R"(,"Kind":"zone")"), "error: unknown field `Kind`, " + FIELDS},
      {bare_with(R"(,"title":"Autre")"), "error: duplicate field `title`",
       R"({"kind":"poste","title":"Autre","notes":"","coordinates":[[2.0,46.0]],"deleted":false,"createdBy":"u",)"
       R"("createdAt":"t","updatedBy":"","updatedAt":""})"},
  };
  EXPECT_ROADS(MapFeature, cases);
  // A point with an altitude, refused on each road in its own words.
  const std::string altitude =
      R"({"kind":"poste","title":"PRS","coordinates":[[2,46,120]],"createdBy":"u","createdAt":"t"})";
  // The three roads give three different messages for the same point, more than the two answers a
  // row of the table above carries at most, so they are compared one by one.
  EXPECT_EQ(roads::without_place(roads::from_text<MapFeature>(altitude)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<MapFeature>(altitude), "error: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<MapFeature>(altitude), "error: invalid length 3, expected 2 elements in sequence");
}

// Reading a payload and checking it are separate steps: the same short record reads and writes
// well on all three roads, yet validate() then refuses it.
TEST(MapFeatureRecord, TravelsAsAPayloadWhoseCheckIsTheFeaturesIssue) {
  const MapFeature feature = common::from_text<MapFeature>(BARE);
  // The creation time "t" and the empty updatedBy and updatedAt all fall under this one message.
  // Nothing earlier in the check fails, since the kind, the title and the point are good.
  EXPECT_EQ(feature.issue(), "auteur ou date invalide");
  const std::string written = R"({"kind":"map_feature","data":)" + BARE_WRITTEN + "}";
  // Here data comes before kind, so a reader meets the content before it knows which type it
  // belongs to. The written form puts kind first whatever the order read.
  const std::string data_first = R"({"data":)" + BARE + R"(,"kind":"map_feature"})";
  EXPECT_EQ(roads::from_text<sync_protocol::Payload>(data_first), written);
  EXPECT_EQ(roads::from_content<sync_protocol::Payload>(data_first), written);
  EXPECT_EQ(roads::from_value<sync_protocol::Payload>(data_first), written);
  EXPECT_FALSE(common::from_text<sync_protocol::Payload>(data_first).validate());
  // The same record with real timestamps and a last writer. These are the sole differences from
  // the refused one, so they are what makes validate() accept it.
  const std::string sound =
      R"({"data":{"kind":"poste","title":"PRS","coordinates":[[2,46]],"createdBy":"u",)"
      R"("createdAt":"2024-05-01T12:00:00Z","updatedBy":"u","updatedAt":"2024-05-01T12:00:00Z"},"kind":"map_feature"})";
  EXPECT_TRUE(common::from_text<sync_protocol::Payload>(sound).validate()) << sound;
  // Although this starts from text, the message is the one from_content gave for a point of three
  // numbers, not "trailing characters": data placed before kind is read through the buffered
  // content.
  EXPECT_EQ(roads::without_place(roads::from_text<sync_protocol::Payload>(
                R"({"data":{"kind":"poste","title":"P","coordinates":[[1,2,3]],"createdBy":"u","createdAt":"t"},)"
                R"("kind":"map_feature"})")),
            "error: invalid length 3, expected 2 elements in sequence");
}

// A feature that passes the check, with a creator, writer and times that also suit a creation. The
// tests alter a copy of it, so a refusal comes from the alteration alone.
MapFeature feature(std::string kind = "repere") {
  MapFeature f;
  f.kind = std::move(kind);
  f.title = "Accès nord";
  // Points are longitude first, then latitude. Swapping them would go unnoticed for this point, as
  // both numbers lie within both ranges.
  f.coordinates = {{2.35, 48.85}};
  f.created_by = MANAGER;
  f.created_at = "2024-05-01T12:00:00Z";
  f.updated_by = MANAGER;
  f.updated_at = "2024-05-01T12:00:00Z";
  return f;
}

// Replaces the single point of feature() as well as its kind, because a zone needs at least three
// points.
MapFeature zone(std::vector<Point> points) {
  MapFeature f = feature("zone");
  f.coordinates = std::move(points);
  return f;
}

// Points evenly spread on a circle of radius 0.01 around (2, 46), counter-clockwise. The first
// point is not repeated at the end, so ring(200) holds exactly 200 points and tests the upper
// limit itself.
std::vector<Point> ring(std::size_t count) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < count; ++i) {
    // A full turn times i / count. With count 4 and i = 1 the angle is a quarter turn, giving a
    // point at about (2, 46.01). The casts keep the division from being done on integers.
    const double angle = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(count);
    points.push_back({2 + 0.01 * std::cos(angle), 46 + 0.01 * std::sin(angle)});
  }
  return points;
}

TEST(MapFeatureCheck, GivesTheFirstProblem) {
  // Limits are tested on both sides: 300 and 301 bytes of title, 8,000 and 8,001 of notes, 100 and
  // 101 of creator, 200 and 201 points. Text is measured in bytes, not letters: 150 times "é" is
  // 300 bytes in UTF-8 and just fits.
  const struct {
    // Edits a fresh valid feature in place. The kind is compared exactly, so "Zone" and "accès"
    // are unknown while "acces" is accepted.
    std::function<void(MapFeature&)> change;
    // No value means the feature is accepted. For zones, S is the cross product, without halving:
    // 0.000001 × 0.0000009 = 9e-13 is too small, 0.00001 × 0.00001 = 1e-10 is enough. The same
    // triangle drawn clockwise gives a negative product and still passes, so the direction does
    // not matter.
    std::optional<std::string_view> issue;
    const char* what;
  } cases[] = {
      {[](MapFeature&) {}, std::nullopt, "as built"},
      {[](MapFeature& f) { f.kind = "Zone"; }, "type inconnu", "Zone"},
      {[](MapFeature& f) { f.kind = "accès"; }, "type inconnu", "accès"},
      {[](MapFeature& f) { f.kind = "ligne"; }, "type inconnu", "ligne"},
      {[](MapFeature& f) {
         // Both the kind and the title are wrong here, so the answer shows which is examined
         // first. Reordering the checks would turn this into the message about the name.
         f.kind = "ligne";
         f.title = "";
       },
       "type inconnu", "the kind before the title"},
      {[](MapFeature& f) { f.kind = "acces"; }, std::nullopt, "acces"},
      {[](MapFeature& f) { f.kind = "signal"; }, std::nullopt, "signal"},
      {[](MapFeature& f) { f.title = " \t\u00a0"; }, "nom ou notes invalides", "blank title"},
      {[](MapFeature& f) { f.title = std::string(300, 't'); }, std::nullopt, "title of 300 bytes"},
      {[](MapFeature& f) { f.title = std::string(301, 't'); }, "nom ou notes invalides", "title of 301 bytes"},
      {[](MapFeature& f) { f.title = roads::repeat("é", 150); }, std::nullopt, "150 accented letters"},
      {[](MapFeature& f) { f.title = std::string("a\0b", 3); }, "nom ou notes invalides", "NUL in the title"},
      {[](MapFeature& f) { f.notes = std::string(8000, 'n'); }, std::nullopt, "notes of 8,000 bytes"},
      {[](MapFeature& f) { f.notes = std::string(8001, 'n'); }, "nom ou notes invalides", "notes of 8,001 bytes"},
      {[](MapFeature& f) { f.notes = std::string("a\0", 2); }, "nom ou notes invalides", "NUL in the notes"},
      {[](MapFeature& f) { f.coordinates.clear(); }, "coordonnées invalides", "a post without a point"},
      {[](MapFeature& f) { f.coordinates.push_back({2, 46}); }, "coordonnées invalides", "a post with two points"},
      {[](MapFeature& f) { f.coordinates = {{180, 85}}; }, std::nullopt, "longitude 180, latitude 85"},
      {[](MapFeature& f) { f.coordinates = {{-180, -85}}; }, std::nullopt, "longitude -180, latitude -85"},
      {[](MapFeature& f) { f.coordinates = {{2, 85.000001}}; }, "coordonnées invalides", "latitude 85.000001"},
      {[](MapFeature& f) { f.coordinates = {{2, -85.5}}; }, "coordonnées invalides", "latitude -85.5"},
      {[](MapFeature& f) { f.coordinates = {{-180.1, 46}}; }, "coordonnées invalides", "longitude -180.1"},
      {[](MapFeature& f) { f.coordinates = {{std::nan(""), 46}}; }, "coordonnées invalides", "NaN"},
      {[](MapFeature& f) { f.coordinates = {{2, HUGE_VAL}}; }, "coordonnées invalides", "infinity"},
      {[](MapFeature& f) { f = zone({{2, 46}, {2.1, 46}}); }, "coordonnées invalides", "a zone of 2 points"},
      {[](MapFeature& f) { f = zone(ring(201)); }, "coordonnées invalides", "a zone of 201 points"},
      {[](MapFeature& f) { f = zone(ring(200)); }, std::nullopt, "a zone of 200 points"},
      {[](MapFeature& f) { f = zone(ring(3)); }, std::nullopt, "a zone of 3 points"},
      {[](MapFeature& f) { f = zone({{0, 0}, {1, 1}, {2, 2}}); }, "zone sans surface", "three aligned points"},
      {[](MapFeature& f) { f = zone({{2, 46}, {2, 46}, {2, 46}}); }, "zone sans surface", "one point three times"},
      {[](MapFeature& f) { f = zone({{0, 0}, {0.000001, 0}, {0, 0.0000009}}); }, "zone sans surface", "S = 9e-13"},
      {[](MapFeature& f) { f = zone({{0, 0}, {0.00001, 0}, {0, 0.00001}}); }, std::nullopt, "S = 1e-10"},
      {[](MapFeature& f) { f = zone({{0, 0}, {0, 0.00001}, {0.00001, 0}}); }, std::nullopt, "clockwise"},
      {[](MapFeature& f) { f.created_by = std::string(101, 'u'); }, "auteur ou date invalide", "creator of 101 bytes"},
      {[](MapFeature& f) { f.created_by = std::string(100, 'u'); }, std::nullopt, "creator of 100 bytes"},
      {[](MapFeature& f) { f.updated_by = ""; }, "auteur ou date invalide", "no last writer"},
      {[](MapFeature& f) { f.updated_by = std::string("u\0", 2); }, "auteur ou date invalide", "NUL in the writer"},
      {[](MapFeature& f) { f.created_at = "2024-05-01"; }, "auteur ou date invalide", "a date alone"},
      {[](MapFeature& f) { f.updated_at = "2024-05-01 12:00"; }, "auteur ou date invalide", "no seconds or offset"},
      {[](MapFeature& f) { f.updated_at = ""; }, "auteur ou date invalide", "no update time"},
      {[](MapFeature& f) { f.created_at = "2024-05-01T12:00:00.5+02:00"; }, std::nullopt, "a fraction and an offset"},
      {[](MapFeature& f) { f.created_at = "2024-02-30T12:00:00Z"; }, "auteur ou date invalide", "no such day"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that one edit cannot carry over into the next.
    MapFeature f = feature();
    c.change(f);
    EXPECT_EQ(f.issue(), c.issue) << c.what;
  }
}

// When several rules are broken the order decides. An invalid creation by an agent answers
// map_invalid, not map_manager_required, and a new creation time over a deleted feature answers
// map_identity_immutable, not map_deleted.
TEST(MapFeatureChange, AnswersEachCode) {
  // The table points at this object and at `removed`, so both must stay alive and unchanged until
  // the loop has ended.
  const MapFeature stored = feature();
  MapFeature removed = stored;
  removed.deleted = true;
  // Takes the feature by value, so the edit lands on a copy and the stored version it is compared
  // with stays as it was.
  const auto with = [](MapFeature f, const std::function<void(MapFeature&)>& change) {
    change(f);
    return f;
  };
  // Makes a proposal differ from a deleted stored version. Without it, `removed` over `removed`
  // would be an identical rewrite, which is accepted, and not a refused one.
  const auto later = [](MapFeature& f) { f.updated_at = "2024-06-01T08:00:00Z"; };
  const struct {
    MapFeature proposal;
    // Null stands for a creation: nothing is stored yet, and the proposal must then be undeleted
    // and carry the acting user as creator and last writer.
    const MapFeature* stored;
    // The right is passed separately from the account. The acting user is MANAGER in all the
    // cases, so this flag alone turns an accepted creation into map_manager_required.
    bool manager;
    std::optional<std::string_view> code;
    const char* what;
  } cases[] = {
      {stored, nullptr, true, std::nullopt, "a creation by a manager"},
      {stored, nullptr, false, "map_manager_required", "a creation by an agent"},
      {with(stored, [](MapFeature& f) { f.title = ""; }), nullptr, false, "map_invalid", "an invalid one by an agent"},
      {with(stored, [](MapFeature& f) { f.created_by = "u-other"; }), nullptr, true, "map_invalid_creation",
       "created in another's name"},
      {removed, nullptr, true, "map_invalid_creation", "created deleted"},
      {with(stored, [](MapFeature& f) { f.updated_by = "u-other"; }), nullptr, true, "map_invalid_creation",
       "a creation last written by another"},
      {with(stored, [](MapFeature& f) { f.updated_by = "u-other"; }), &stored, true, "map_invalid_creation",
       "a change last written by another"},
      {with(stored, [](MapFeature& f) { f.created_at = "2024-05-02T12:00:00Z"; }), &stored, true,
       "map_identity_immutable", "creation time changed"},
      {with(removed, [](MapFeature& f) { f.created_at = "2024-05-02T12:00:00Z"; }), &removed, true,
       "map_identity_immutable", "creation time changed over a deleted one"},
      {with(removed, later), &stored, true, std::nullopt, "a deletion"},
      {with(removed, later), &removed, true, "map_deleted", "a deleted one written again later"},
      {with(stored, later), &removed, true, "map_deleted", "a revival"},
      {removed, &removed, true, std::nullopt, "a deleted one written again identical"},
      {with(stored, [](MapFeature& f) { f.kind = "signal"; }), &stored, true, std::nullopt, "a landmark into a signal"},
      {with(stored,
            [](MapFeature& f) {
              // The kind may change after creation, but the result must pass the whole check. Kind
              // and points change together here; the next case changes the kind alone, keeps one
              // point and gets map_invalid.
              f.kind = "zone";
              f.coordinates = {{2, 46}, {2.1, 46}, {2, 46.1}};
            }),
       &stored, true, std::nullopt, "a landmark into a zone"},
      {with(stored, [](MapFeature& f) { f.kind = "zone"; }), &stored, true, "map_invalid",
       "a zone of one point"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.proposal.change_allowed(c.stored, MANAGER, c.manager), c.code) << c.what;
}

TEST(MapFeatureEquality, ComparesTheNineFieldsAndPointsAsDoubles) {
  const MapFeature a = feature();
  MapFeature b = a;
  EXPECT_EQ(a, b);
  // Zero and minus zero compare equal as doubles, even though they are written differently, as 0.0
  // and -0.0. Comparing written text instead would make these two features differ.
  b.coordinates = {{0.0, 48.85}};
  MapFeature c = a;
  c.coordinates = {{-0.0, 48.85}};
  EXPECT_EQ(b, c);
  // NaN is unequal to itself, so a feature holding one differs even from itself. The check refuses
  // such a point anyway.
  c.coordinates = {{std::nan(""), 48.85}};
  EXPECT_NE(c, c);
  // The element type is spelled out because the lambdas all have different types, from which a
  // braced list could not deduce one. Even a space added to the title counts as a difference.
  for (const std::function<void(MapFeature&)>& change : std::initializer_list<std::function<void(MapFeature&)>>{
           [](MapFeature& f) { f.notes = "n"; }, [](MapFeature& f) { f.deleted = true; },
           [](MapFeature& f) { f.updated_at = "x"; }, [](MapFeature& f) { f.coordinates.push_back({1, 1}); },
           [](MapFeature& f) { f.title += " "; }}) {
    MapFeature other = a;
    change(other);
    EXPECT_NE(a, other);
  }
}

}  // namespace map_feature_test
