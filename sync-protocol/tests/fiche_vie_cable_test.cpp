// The cable life sheet: its form on every road, its check and validity,
// readings and cell keys, missing items and warnings, the change rule, the
// history lines, the tombstone and the type entity.
#include "sync_protocol/fiche_vie_cable.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <common/hash.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fiche_vie_cable_test {

using roads::Road;
using roads::repeat;

using namespace sync_protocol::fiche_vie_cable;

// What a sheet with just a name and a state writes. The ids and names of poste and centre and the
// `deleted` mark are left out while empty or false; the other fields are written even when they
// hold nothing.
const std::string BARE_WRITTEN =
    R"({"name":"C","sheetNumber":"","cableType":null,"lengthM":null,"track":"","pkKm":null,"state":"neuf",)"
    R"("laidOn":"","schema":"","origin":{"centre":"","connection":""},"destination":{"centre":"","connection":""},)"
    R"("segments":[],"junctions":[],"checks":[],"events":[],"observations":"","createdBy":"","createdAt":"",)"
    R"("updatedBy":"","updatedAt":""})";
// All 25 names, including the ones that the writer leaves out when empty. Their order is also the
// order of the array form.
const std::string SHEET_KEYS =
    "expected one of `name`, `posteId`, `poste`, `centreId`, `centre`, `sheetNumber`, `cableType`, `lengthM`, "
    "`track`, `pkKm`, `state`, `laidOn`, `schema`, `origin`, `destination`, `segments`, `junctions`, `checks`, "
    "`events`, `observations`, `createdBy`, `createdAt`, `updatedBy`, `updatedAt`, `deleted`";

// Puts fields directly after the name, where poste and centre are written. The first 12 characters
// of the bare form are `{"name":"C",`, so the caller's text has to end with a comma.
std::string bare_with(std::string_view after_name) {
  return R"({"name":"C",)" + std::string(after_name) + BARE_WRITTEN.substr(12);
}

// Changes the first occurrence only. The searched text has to be there: otherwise `find` returns
// `npos` and `replace` throws `std::out_of_range`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

// `name` and `state` are required, the rest has defaults. Errors from nested parts, such as a type
// without its count or a segment without its id, come out with the same words as when the part is
// read alone.
TEST(FicheVieCable, ReadsOnEveryRoad) {
  // Eleven elements is the shortest array that can be read, because `state` is the eleventh field
  // and has no default. The empty centre fields in it are not written back.
  const std::string eleven = R"(["C","p1","P","","","7",null,12,"V1",1.5,"en_service"])";
  const std::string eleven_written =
      R"({"name":"C","posteId":"p1","poste":"P","sheetNumber":"7","cableType":null,"lengthM":12.0,"track":"V1",)"
      R"("pkKm":1.5,"state":"en_service","laidOn":"","schema":"","origin":{"centre":"","connection":""},)"
      R"("destination":{"centre":"","connection":""},"segments":[],"junctions":[],"checks":[],"events":[],)"
      R"("observations":"","createdBy":"","createdAt":"","updatedBy":"","updatedAt":""})";
  // `["C"]` is reported as length 10, not 1: the nine fields after the name have defaults, so the
  // first one really lacking is `state`, at index 10. The same array padded to ten elements gives
  // the same message.
  const Road cases[] = {
      {R"({"name":"C","state":"neuf"})", BARE_WRITTEN},
      {R"({"state":"neuf","name":"C","posteId":"","deleted":false,"cableType":null,"origin":{}})", BARE_WRITTEN},
      {R"({"name":"C","state":"neuf","deleted":true})",
       BARE_WRITTEN.substr(0, BARE_WRITTEN.size() - 1) + R"(,"deleted":true})"},
      {R"({"name":"C","state":"neuf","lengthM":153})",
       replaced(BARE_WRITTEN, R"("lengthM":null)", R"("lengthM":153.0)")},
      {R"({"name":"C","state":"neuf","centre":"Nord","centreId":"c1"})",
       bare_with(R"("centreId":"c1","centre":"Nord",)")},
      {R"({"name":"C","state":"neuf","origin":["A"]})",
       replaced(BARE_WRITTEN, R"("origin":{"centre":"")", R"("origin":{"centre":"A")")},
      {eleven, eleven_written},
      {R"({"name":"C","state":"neuf","lengthM":"153"})", "error: invalid type: string \"153\", expected f64"},
      {R"({"name":null,"state":"neuf"})", "error: invalid type: null, expected a string"},
      {R"({"track":"V"})", "error: missing field `name`"},
      {R"({"name":"C"})", "error: missing field `state`"},
      {R"({"name":"C","state":"neuf","id":"x"})", "error: unknown field `id`, " + SHEET_KEYS},
      {R"({"Name":"C","state":"neuf"})", "error: unknown field `Name`, " + SHEET_KEYS},
      {R"({"name":"C","state":"neuf","state":"neuf"})", "error: duplicate field `state`", BARE_WRITTEN},
      {R"({"name":"C","state":"neuf","origin":{"centre":"","side":""}})",
       "error: unknown field `side`, expected `centre` or `connection`"},
      {R"({"name":"C","state":"neuf","origin":"A"})", "error: invalid type: string \"A\", expected struct CableEnd"},
      {R"({"name":"C","state":"neuf","cableType":{"name":"N","kind":"paire"}})", "error: missing field `count`"},
      {R"({"name":"C","state":"neuf","cableType":5})", "error: invalid type: integer `5`, expected struct CableType"},
      {R"({"name":"C","state":"neuf","segments":{}})", "error: invalid type: map, expected a sequence"},
      {R"({"name":"C","state":"neuf","segments":[{"lot":"L"}]})", "error: missing field `id`"},
      {R"({"name":"C","state":"neuf","deleted":null})", "error: invalid type: null, expected a boolean"},
      {"[]", "error: invalid length 0, expected struct FicheVieCable with 25 elements"},
      {R"(["C"])", "error: invalid length 10, expected struct FicheVieCable with 25 elements"},
      {R"(["C","","","","","",null,null,"",null])", "error: invalid length 10, expected struct FicheVieCable with 25 elements"},
      {"null", "error: invalid type: null, expected struct FicheVieCable"},
  };
  EXPECT_ROADS(FicheVieCable, cases);

  // Eleven elements plus fourteen empty texts make the full 25, so the length is right. The error
  // comes from the fourteenth element, `origin`, which cannot be read from a text.
  const std::string long_array = eleven.substr(0, eleven.size() - 1) + repeat(R"(,"")", 14) + "]";
  EXPECT_EQ(roads::without_place(roads::from_text<FicheVieCable>(long_array)), "error: invalid type: string \"\", expected struct CableEnd");
  // One valid value for each of the 25 fields and one element too many, so that the length is the
  // single thing wrong.
  std::string twenty_six = R"(["C","","","","","",null,null,"",null,"neuf","","",{},{},[],[],[],[],"","","","","",false,1])";
  EXPECT_EQ(roads::without_place(roads::from_text<FicheVieCable>(twenty_six)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<FicheVieCable>(twenty_six), "error: invalid length 26, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<FicheVieCable>(twenty_six), "error: invalid length 26, expected 25 elements in sequence");
  // The length check applies to nested parts as well: a cable end has two fields, and three
  // elements are refused.
  EXPECT_EQ(roads::from_content<FicheVieCable>(R"({"name":"C","state":"neuf","origin":["a","b","c"]})"),
            "error: invalid length 3, expected 2 elements in sequence");
  // A sheet that was read must come back without any mention of a place.
  EXPECT_TRUE(roads::from_text<FicheVieCable>(R"({"name":"C","state":"neuf"})").find(" at line ") == std::string::npos);
  // The place is kept here on purpose. Column 21 is the digit itself: 12 characters up to the
  // first comma, 7 for the quoted key, 1 for the colon, then the value.
  EXPECT_EQ(roads::from_text<FicheVieCable>(R"({"name":"C","state":1})"),
            "error: invalid type: integer `1`, expected a string at line 1 column 21");
}

// A sheet that passes its check, with every list filled.
FicheVieCable sound_sheet() {
  // The numbers fit together, and the later tests depend on it: the segments of 400 and 600 m add
  // up to the 1000 m of the cable, two segments have one junction, that junction lies 0.4 km from
  // the sheet's PK, and both insulation readings are above the 100 MΩ admissible for this length.
  // Changing one of them can bring up warnings in rows that test something else.
  return common::from_text<FicheVieCable>(R"({
    "name":"CAB-12","posteId":"p1","poste":"Poste 1","centreId":"c1","centre":"Centre A","sheetNumber":"4",
    "cableType":{"id":"t1","name":"14 paires","kind":"paire","count":14,"sectionMm2":0.9,"symbol":"S"},
    "lengthM":1000,"track":"V1","pkKm":12,"state":"neuf","laidOn":"2024-03-01","schema":"SCH",
    "origin":{"centre":"Poste 1","connection":"STI"},"destination":{"centre":"Centre A","connection":"ES"},
    "segments":[{"id":"s1","lot":"L1","lengthM":400},{"id":"s2","lot":"L2","lengthM":600}],
    "junctions":[{"id":"j1","pkKm":12.4,"date":"2024-03-01"}],
    "checks":[{"id":"k1","kind":"pose","date":"2024-03-02","temperature":"Tempéré","humidity":"Sec","continuity":"OK",
               "witnessPair":"Paire 1","insulationWiresMohm":2000,"insulationEarthMohm":1500,"agent":"Ana","entity":"E",
               "matrix":{"2-1":">2000","T-1":"1500"}}],
    "events":[{"id":"e1","kind":"pose","date":"2024-03-01","agent":"Ana"}],
    "createdBy":"u1","createdAt":"2024-03-01T10:00:00Z","updatedBy":"u1","updatedAt":"2024-03-01T10:00:00Z"})");
}

// Used for a NUL in a text as well as for excessive length.
constexpr std::string_view TOO_LONG = "texte trop long";
constexpr std::string_view LENGTH_OR_PK = "longueur ou PK invalide";
constexpr std::string_view SEGMENT = "tronçon invalide";
constexpr std::string_view JUNCTION = "boîte de jonction invalide (PK ou date AAAA-MM-JJ)";
constexpr std::string_view CHECK = "vérification technique invalide (type, date AAAA-MM-JJ ou valeurs)";
constexpr std::string_view MATRIX = "matrice d'isolement invalide (valeurs en MΩ, « >2000 » au-delà du calibre)";
constexpr std::string_view EVENT = "intervention invalide (nature ou date AAAA-MM-JJ)";
// Covers an empty identifier and one repeated within a list.
constexpr std::string_view IDS = "identifiants de lignes invalides";
// Events have a limit too, and 201 of them bring this same message.
constexpr std::string_view TOO_MANY = "trop de tronçons, de BJ ou de vérifications";

struct IssueCase {
  const char* what;
  // A `std::function` and not a plain pointer, because some of the changes capture a NaN or an
  // infinity.
  std::function<void(FicheVieCable&)> change;
  std::string_view issue;  // empty: none
};

// `issue()` stops at the first problem, so the order of its checks is part of what is tested. An
// empty name with a wrong state reports the name, and a check with both a wrong kind and a wrong
// cell reports the kind.
TEST(FicheVieCable, CheckReportsTheFirstProblem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // List sizes come before list contents: 65 blank segments would also fail for their empty ids,
  // yet the size is reported. Limits are inclusive, as with 100000 m, PK 2000 and 1e9 MΩ. A cable
  // type without an id is accepted inside a sheet, although it could not be synchronised alone.
  const IssueCase cases[] = {
      {"sound", [](FicheVieCable&) {}, ""},
      {"empty name", [](FicheVieCable& f) { f.name = ""; }, "identification du câble à renseigner"},
      {"name of spaces", [](FicheVieCable& f) { f.name = "  \u3000"; }, "identification du câble à renseigner"},
      {"empty name and wrong state", [](FicheVieCable& f) { f.name = "", f.state = "x"; },
       "identification du câble à renseigner"},
      {"120 accented", [](FicheVieCable& f) { f.name = repeat("é", 120); }, ""},
      {"121 characters", [](FicheVieCable& f) { f.name = repeat("a", 121); }, "identification du câble trop longue"},
      {"NUL in name", [](FicheVieCable& f) { f.name = std::string("a\0", 2); }, "identification du câble trop longue"},
      {"slash", [](FicheVieCable& f) { f.name = "A/B"; }, "identification du câble : « / » et « \\ » interdits"},
      {"backslash", [](FicheVieCable& f) { f.name = "A\\B"; }, "identification du câble : « / » et « \\ » interdits"},
      {"Neuf", [](FicheVieCable& f) { f.state = "Neuf"; }, "état du câble inconnu"},
      {"en service", [](FicheVieCable& f) { f.state = "en service"; }, "état du câble inconnu"},
      {"en_service", [](FicheVieCable& f) { f.state = "en_service"; }, ""},
      {"65 poste id", [](FicheVieCable& f) { f.poste_id = repeat("p", 65); }, "poste du câble invalide"},
      {"121 poste", [](FicheVieCable& f) { f.poste = repeat("p", 121); }, "poste du câble invalide"},
      {"centre without poste", [](FicheVieCable& f) { f.poste_id = ""; }, "centre du câble invalide"},
      {"no poste, no centre", [](FicheVieCable& f) { f.poste_id = f.centre_id = ""; }, ""},
      {"65 centre id", [](FicheVieCable& f) { f.centre_id = repeat("c", 65); }, "centre du câble invalide"},
      {"type's own problem", [](FicheVieCable& f) { f.cable_type->count = 113; },
       "nombre de paires, quartes ou conducteurs invalide"},
      {"type without id", [](FicheVieCable& f) { f.cable_type->id = ""; }, ""},
      {"121 track", [](FicheVieCable& f) { f.track = repeat("v", 121); }, TOO_LONG},
      {"NUL in destination", [](FicheVieCable& f) { f.destination.connection = std::string(1, '\0'); }, TOO_LONG},
      {"4000 observations", [](FicheVieCable& f) { f.observations = repeat("ô", 4000); }, ""},
      {"4001 observations", [](FicheVieCable& f) { f.observations = repeat("o", 4001); }, TOO_LONG},
      {"65 updatedAt", [](FicheVieCable& f) { f.updated_at = repeat("1", 65); }, TOO_LONG},
      {"length 100000", [](FicheVieCable& f) { f.length_m = 100000; }, ""},
      {"length 100000.5", [](FicheVieCable& f) { f.length_m = 100000.5; }, LENGTH_OR_PK},
      {"length -0", [](FicheVieCable& f) { f.length_m = -0.0; }, ""},
      {"length NaN", [nan](FicheVieCable& f) { f.length_m = nan; }, LENGTH_OR_PK},
      {"no length", [](FicheVieCable& f) { f.length_m.reset(); }, ""},
      {"pk 2000", [](FicheVieCable& f) { f.pk_km = 2000; }, ""},
      {"pk -0.001", [](FicheVieCable& f) { f.pk_km = -0.001; }, LENGTH_OR_PK},
      {"pk infinite", [inf](FicheVieCable& f) { f.pk_km = inf; }, LENGTH_OR_PK},
      {"laid on 2024-02-30", [](FicheVieCable& f) { f.laid_on = "2024-02-30"; }, "date de pose invalide (AAAA-MM-JJ)"},
      {"laid on 2024-02-29", [](FicheVieCable& f) { f.laid_on = "2024-02-29"; }, ""},
      {"laid on empty", [](FicheVieCable& f) { f.laid_on = ""; }, ""},
      {"65 segments before any is looked at",
       [](FicheVieCable& f) { f.segments.assign(65, Segment{}); }, TOO_MANY},
      {"64 segments", [](FicheVieCable& f) {
         f.segments.assign(64, Segment{});
         // Blank segments all have the same empty id, so each gets its own number. Otherwise the
         // list would be refused for its identifiers and not show that 64 is allowed.
         for (std::size_t i = 0; i < 64; ++i) f.segments[i].id = std::to_string(i);
       }, ""},
      {"201 events", [](FicheVieCable& f) { f.events.assign(201, CableEvent{}); }, TOO_MANY},
      {"two segments alike", [](FicheVieCable& f) { f.segments[1].id = "s1"; }, IDS},
      {"segment and junction alike", [](FicheVieCable& f) { f.junctions[0].id = "s1"; }, ""},
      {"empty check id", [](FicheVieCable& f) { f.checks[0].id = ""; }, IDS},
      {"negative segment", [](FicheVieCable& f) { f.segments[1].length_m = -1; }, SEGMENT},
      {"121 segment lot", [](FicheVieCable& f) { f.segments[0].lot = repeat("l", 121); }, SEGMENT},
      {"junction pk 2000.5", [](FicheVieCable& f) { f.junctions[0].pk_km = 2000.5; }, JUNCTION},
      {"junction date", [](FicheVieCable& f) { f.junctions[0].date = "01/03/2024"; }, JUNCTION},
      {"check kind", [](FicheVieCable& f) { f.checks[0].kind = "autre"; }, CHECK},
      {"check verification", [](FicheVieCable& f) { f.checks[0].kind = "verification"; }, ""},
      {"check reading 1e9", [](FicheVieCable& f) { f.checks[0].insulation_wires_mohm = 1e9; }, ""},
      {"check reading above 1e9", [](FicheVieCable& f) { f.checks[0].insulation_earth_mohm = 1000000000.5; }, CHECK},
      {"check observations", [](FicheVieCable& f) { f.checks[0].observations = repeat("o", 4001); }, CHECK},
      {"check and matrix both broken", [](FicheVieCable& f) {
         f.checks[0].kind = "x";
         f.checks[0].matrix["1-2"] = "1";
       }, CHECK},
      {"matrix key 1-2", [](FicheVieCable& f) { f.checks[0].matrix["1-2"] = "1"; }, MATRIX},
      {"matrix cell 225-1", [](FicheVieCable& f) { f.checks[0].matrix["225-1"] = "1"; }, MATRIX},
      {"matrix cell 224-223", [](FicheVieCable& f) { f.checks[0].matrix["224-223"] = "1"; }, ""},
      {"matrix cell T-225", [](FicheVieCable& f) { f.checks[0].matrix["T-225"] = "1"; }, MATRIX},
      {"matrix reading empty", [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = ""; }, MATRIX},
      {"matrix reading -1", [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = "-1"; }, MATRIX},
      {"matrix reading 1e3", [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = "1e3"; }, MATRIX},
      {"matrix reading >", [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = ">"; }, MATRIX},
      {"matrix reading 1000000001", [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = "1000000001"; }, MATRIX},
      {"matrix reading > 2 000", [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = " > 2 000 "; }, ""},
      {"matrix 25425 entries", [](FicheVieCable& f) {
         // The sheet already holds two cells, so the loop adds 25423 more. Testing the size
         // instead of the counter makes the total exact.
         for (int i = 1; f.checks[0].matrix.size() < 25425; ++i) f.checks[0].matrix["x" + std::to_string(i)] = "";
       }, MATRIX},
      {"event kind verification", [](FicheVieCable& f) { f.events[0].kind = "verification"; }, EVENT},
      {"event kind raccordement", [](FicheVieCable& f) { f.events[0].kind = "raccordement"; }, ""},
      {"event description 4001", [](FicheVieCable& f) { f.events[0].description = repeat("d", 4001); }, EVENT},
      {"event date", [](FicheVieCable& f) { f.events[0].date = "2024-13-01"; }, EVENT},
  };
  for (const IssueCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from its own copy of the sound sheet.
    FicheVieCable sheet = sound_sheet();
    c.change(sheet);
    EXPECT_EQ(sheet.issue().value_or(""), c.issue);
    // For these rows `valid()` and `issue()` agree because none of them is marked as deleted. A
    // deleted sheet has a further condition to meet.
    EXPECT_EQ(sheet.valid(), c.issue.empty());
    EXPECT_EQ(sync_protocol::Payload(sheet).validate(), c.issue.empty());
  }
}

// The largest cable that the check accepts, with every cell filled, must still fit and survive a
// round trip.
TEST(FicheVieCable, FullMatrixOfTheLargestCablePasses) {
  FicheVieCable sheet = sound_sheet();
  // Single conductors reach the highest count, 224, and so the largest matrix.
  sheet.cable_type->kind = "conducteur";
  sheet.cable_type->count = 224;
  InsulationMatrix& matrix = sheet.checks[0].matrix;
  // A key names the higher conductor first, so `2-1` exists and `1-2` does not. This gives 224 ×
  // 223 / 2 = 24976 cells.
  for (int i = 2; i <= 224; ++i)
    for (int j = 1; j < i; ++j) matrix[std::to_string(i) + "-" + std::to_string(j)] = ">2000";
  // One cell to earth for each conductor, 224 more. The reading has a space and a decimal comma,
  // as someone might type it, and is accepted in that form.
  for (int i = 1; i <= 224; ++i) matrix["T-" + std::to_string(i)] = "1 500,5";
  // 24976 + 224 = 25200. Asserted first, because a matrix filled wrongly would make the rest
  // meaningless.
  ASSERT_EQ(matrix.size(), 224U * 225 / 2);
  EXPECT_FALSE(sheet.issue());
  const FicheVieCable back = common::from_text<FicheVieCable>(common::to_text(sheet));
  EXPECT_EQ(back, sheet);
}

// Deleting keeps the name, poste, centre and authorship of creation, and empties the content. A
// deleted sheet that still carries content has no issue to report but is not valid.
TEST(FicheVieCable, ADeletedSheetIsValidOnlyAsItsTombstone) {
  const FicheVieCable sheet = sound_sheet();
  const FicheVieCable stone = sheet.tombstone();
  EXPECT_TRUE(stone.deleted);
  EXPECT_TRUE(stone.valid());
  // Making a tombstone of a tombstone changes nothing, so the result can be compared with its
  // source.
  EXPECT_EQ(stone.tombstone(), stone);
  // `createdBy` and `createdAt` survive while `updatedBy` and `updatedAt` are emptied; whoever
  // deletes the sheet is not recorded in it.
  EXPECT_EQ(common::to_text(stone),
            R"({"name":"CAB-12","posteId":"p1","poste":"Poste 1","centreId":"c1","centre":"Centre A","sheetNumber":"",)"
            R"("cableType":null,"lengthM":null,"track":"","pkKm":null,"state":"neuf","laidOn":"","schema":"",)"
            R"("origin":{"centre":"","connection":""},"destination":{"centre":"","connection":""},"segments":[],)"
            R"("junctions":[],"checks":[],"events":[],"observations":"","createdBy":"u1",)"
            R"("createdAt":"2024-03-01T10:00:00Z","updatedBy":"","updatedAt":"","deleted":true})");
  // One leftover for each sort of field: text, list, optional part, number, authorship and cable
  // end. A PK of 0 counts as content, since a present zero is not the same as none.
  const std::function<void(FicheVieCable&)> leftovers[] = {
      [](FicheVieCable& f) { f.observations = "o"; },
      [](FicheVieCable& f) { f.segments.push_back(sound_sheet().segments[0]); },
      [](FicheVieCable& f) { f.cable_type = sound_sheet().cable_type; },
      [](FicheVieCable& f) { f.pk_km = 0; },
      [](FicheVieCable& f) { f.updated_by = "u2"; },
      [](FicheVieCable& f) { f.origin.connection = "STI"; },
  };
  for (const auto& leftover : leftovers) {
    FicheVieCable deleted = stone;
    leftover(deleted);
    // Each leftover is acceptable in a living sheet. The refusal below therefore comes from the
    // tombstone rule and not from the ordinary check.
    EXPECT_FALSE(deleted.issue());
    // Prints the sheet on failure, because these rows have no name to trace.
    EXPECT_FALSE(deleted.valid()) << common::to_text(deleted);
    EXPECT_FALSE(sync_protocol::Payload(deleted).validate());
  }
  FicheVieCable broken = stone;
  // Being deleted does not excuse a sheet from the ordinary check: the state must still be a known
  // one.
  broken.state = "x";
  EXPECT_FALSE(broken.valid());
}

// A reading is a plain number with an optional `>` in front, meaning beyond the range of the
// meter. Spaces are dropped and either a comma or a point serves as decimal mark, so `> 2 000`
// gives 2000 with the mark set. Signs, exponents and a second decimal mark are refused.
TEST(Reading, OfTypedValues) {
  const struct {
    // A view, so that the last row can carry a NUL after its digit with an explicit length of 2.
    std::string_view text;
    // First whether the reading had `>`, then its number; nothing when the text is no reading.
    std::optional<std::pair<bool, double>> expected;
  } cases[] = {
      {"12", {{false, 12}}},        {"12.5", {{false, 12.5}}},       {".5", {{false, 0.5}}},
      {"5.", {{false, 5}}},         {"1,5", {{false, 1.5}}},         {"> 2 000", {{true, 2000}}},
      {">2000", {{true, 2000}}},    {" \t12\u00a0", {{false, 12}}},  {"1000000000", {{false, 1e9}}},
      {"0", {{false, 0}}},          {"007", {{false, 7}}},           {"", std::nullopt},
      {"   ", std::nullopt},        {">", std::nullopt},             {"> ", std::nullopt},
      {".", std::nullopt},          {"1.2.3", std::nullopt},         {"1,2.3", std::nullopt},
      {"-1", std::nullopt},         {"+1", std::nullopt},            {"1e3", std::nullopt},
      {">>2", std::nullopt},        {"2>", std::nullopt},            {"1000000001", std::nullopt},
      {"1000000000.1", std::nullopt}, {"1\t2", std::nullopt},        {"abc", std::nullopt},
      {"inf", std::nullopt},        {"nan", std::nullopt},           {std::string_view("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto got = reading(c.text);
    // Stops the test on a mismatch, so that below the line both results are present or both are
    // absent.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->above, c.expected->first);
      // Exact comparison works because both sides are the double nearest to the same short
      // decimal.
      EXPECT_EQ(got->value, c.expected->second);
    }
  }
}

// A cell is a pair with the higher number first. Zero in first place stands for earth, so `T-3`
// becomes 0 and 3 and is labelled `3/terre`. A key that names no cell keeps its own text as label.
TEST(Cell, KeysAndLabels) {
  using P = std::pair<std::uint16_t, std::uint16_t>;
  // Numbers may have a leading plus or leading zeros, so `03-1` and `3-1` name the same cell. They
  // must fit in 16 bits: 65535 is read and 65536 is not. The limit of 224 conductors is not
  // applied here; `225-1` is a cell, and the sheet's check refuses it.
  const struct {
    std::string_view key;
    std::optional<P> cell;
    std::string_view label;
  } cases[] = {
      {"2-1", P{2, 1}, "2/1"},       {"T-3", P{0, 3}, "3/terre"},   {"+3-1", P{3, 1}, "3/1"},
      {"03-1", P{3, 1}, "3/1"},      {"3-+1", P{3, 1}, "3/1"},      {"225-1", P{225, 1}, "225/1"},
      {"65535-1", P{65535, 1}, "65535/1"}, {"65536-1", std::nullopt, "65536-1"},
      {"1-2", std::nullopt, "1-2"},  {"2-2", std::nullopt, "2-2"},  {"T-0", std::nullopt, "T-0"},
      {"3", std::nullopt, "3"},      {"3-", std::nullopt, "3-"},    {"-1", std::nullopt, "-1"},
      {" 2-1", std::nullopt, " 2-1"}, {"2-1 ", std::nullopt, "2-1 "}, {"3-1-2", std::nullopt, "3-1-2"},
      {"t-1", std::nullopt, "t-1"},  {"+-1", std::nullopt, "+-1"},  {"T-+", std::nullopt, "T-+"},
      {"2-0", std::nullopt, "2-0"},  {"TT-1", std::nullopt, "TT-1"}, {"2--1", std::nullopt, "2--1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key));
    EXPECT_EQ(cell(c.key), c.cell);
    EXPECT_EQ(cell_label(c.key), c.label);
  }
}

// Kilometres are rounded to whole metres first and then split, so the carry works: 12.9996 km is
// 12999.6 m, becomes 13000 and reads `13+000`. Splitting before rounding would leave 1000 metres
// after the plus.
TEST(PkText, WholeMetresHalvesAwayFromZero) {
  // The extremes have fixed results as well: NaN gives zero, and values too large for a signed
  // 64-bit count of metres stop at its limits.
  const struct {
    double km;
    std::string_view text;
  } cases[] = {
      {12.345, "12+345"}, {12.5, "12+500"}, {0.05, "0+050"}, {7, "7+000"}, {12.9996, "13+000"},
      {1.9996, "2+000"},  {0, "0+000"},     {-0.0, "0+000"}, {-12.345, "-12+345"}, {-0.5, "0+500"},
      {0.0005, "0+001"},  {std::numeric_limits<double>::quiet_NaN(), "0+000"},
      {1e300, "9223372036854775+807"}, {-1e300, "-9223372036854775+808"},
  };
  // The number is printed on failure, as the expected text alone would not tell which input gave
  // it.
  for (const auto& c : cases) EXPECT_EQ(pk_text(c.km), c.text) << c.km;
}

// The smallest sheet that can be read: the two required fields and nothing else.
FicheVieCable bare_sheet() { return common::from_text<FicheVieCable>(R"({"name":"C","state":"neuf"})"); }

// `missing()` lists what is still to be filled in and does not make a sheet invalid. With no
// technical check there is one entry for the check as a whole; its details are asked for once one
// exists.
TEST(FicheVieCable, MissingItems) {
  // The order is part of the result, as the vectors are compared element by element.
  const std::vector<std::string_view> all = {
      "type de câble", "longueur du câble", "voie", "PK", "schéma", "centre d'origine", "raccordement d'origine",
      "centre de destination", "raccordement de destination", "au moins un tronçon", "vérification technique"};
  EXPECT_EQ(bare_sheet().missing(), all);
  // Warnings compare values with one another, so an empty sheet has nothing to warn about.
  EXPECT_TRUE(bare_sheet().warnings().empty());
  EXPECT_TRUE(sound_sheet().missing().empty());

  const struct {
    const char* what;
    std::function<void(FicheVieCable&)> change;
    std::vector<std::string_view> missing;
  } cases[] = {
      {"length 0", [](FicheVieCable& f) { f.length_m = 0; }, {"longueur du câble"}},
      {"pk 0", [](FicheVieCable& f) { f.pk_km = 0; }, {}},
      {"track of spaces", [](FicheVieCable& f) { f.track = "  "; }, {"voie"}},
      {"three segments, no junction", [](FicheVieCable& f) {
         // The copy makes three segments with a length and leaves no junction between them. One
         // entry appears, whatever the number of junctions lacking.
         f.segments.push_back(f.segments[0]);
         f.junctions.clear();
       }, {"boîtes de jonction entre tronçons"}},
      {"one segment, two junctions", [](FicheVieCable& f) {
         f.segments.pop_back();
         f.junctions.push_back(f.junctions[0]);
       }, {}},
      {"only an empty segment row", [](FicheVieCable& f) {
         // A row with just an id and a connection does not count as a segment.
         Segment empty;
         empty.id = "s9";
         empty.connection = "STI";
         f.segments = {empty};
       }, {"au moins un tronçon"}},
      {"only a segment of length 0", [](FicheVieCable& f) {
         f.segments.pop_back();
         // The row still has its lot, but a length of zero does not count either.
         f.segments[0].length_m = 0;
       }, {"au moins un tronçon"}},
      {"a filled segment and an empty row, no junction", [](FicheVieCable& f) {
         // One counted segment remains, so no junction is needed. Counting the row without a
         // length would ask for one.
         f.segments[1].length_m.reset();
         f.junctions.clear();
       }, {}},
      {"humidity blank", [](FicheVieCable& f) { f.checks[0].humidity = " "; }, {"état atmosphérique"}},
      {"both conditions blank", [](FicheVieCable& f) { f.checks[0].humidity = f.checks[0].temperature = ""; },
       {"état atmosphérique"}},
      {"an empty latest check", [](FicheVieCable& f) {
         // The latest check by date is the one examined. This one, of 2025-01-01, replaces the
         // complete check of 2024-03-02, and all its empty details are listed.
         TechnicalCheck later;
         later.id = "k2";
         later.kind = "verification";
         later.date = "2025-01-01";
         f.checks.push_back(later);
       }, {"état atmosphérique", "continuité", "paire témoin", "isolement entre conducteurs",
           "isolement conducteurs / terre", "agent VT", "entité"}},
      {"an undated later check is not the latest", [](FicheVieCable& f) {
         // Without a date it ranks before any dated check, so the complete one is still examined
         // and nothing is missing.
         TechnicalCheck later;
         later.id = "k2";
         later.kind = "verification";
         f.checks.push_back(later);
       }, {}},
      {"of equal dates the last", [](FicheVieCable& f) {
         // On equal dates the later row wins, so the order of the list decides and the empty check
         // is the one examined.
         TechnicalCheck later;
         later.id = "k2";
         later.kind = "verification";
         later.date = f.checks[0].date;
         f.checks.push_back(later);
       }, {"état atmosphérique", "continuité", "paire témoin", "isolement entre conducteurs",
           "isolement conducteurs / terre", "agent VT", "entité"}},
      {"only earlier checks incomplete", [](FicheVieCable& f) {
         // Older and placed first, this incomplete check must not matter.
         TechnicalCheck earlier;
         earlier.id = "k0";
         earlier.kind = "pose";
         earlier.date = "2024-01-01";
         f.checks.insert(f.checks.begin(), earlier);
       }, {}},
      {"dateless check", [](FicheVieCable& f) { f.checks[0].date = ""; }, {"date de la vérification"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FicheVieCable sheet = sound_sheet();
    c.change(sheet);
    // The whole list is compared, so an entry too many fails just as an entry lacking does.
    EXPECT_EQ(sheet.missing(), c.missing);
  }
}

// Warnings point out values that do not fit together in a sheet that may be perfectly valid. Since
// all of them are compared, each change must avoid setting off a second warning; that is the
// reason for the extra segments of length 0 and the cleared junctions below.
TEST(FicheVieCable, Warnings) {
  EXPECT_TRUE(sound_sheet().warnings().empty());
  // Replaces the whole matrix, so the two cells of the sound sheet do not mix with those of the
  // row.
  const auto check_with = [](FicheVieCable& f, InsulationMatrix matrix) {
    f.checks[0].matrix = std::move(matrix);
  };
  // One segment of `metres` and no junction on a cable of `length`.
  static constexpr auto single_segment = [](FicheVieCable& f, double length, double metres) {
    f.length_m = length;
    // The list is built from a copy of the first segment before it replaces the old one, so
    // reading from the list being assigned is fine.
    f.segments = {f.segments[0]};
    f.segments[0].length_m = metres;
    // One segment needs no junction. Left in place, the junction at 12.4 would be measured against
    // cables as short as 101.5 m, although it lies 400 m from the sheet's PK.
    f.junctions.clear();
  };
  // The tolerance on the segment total depends on the length: a gap of 5 m passes on 1005 m and 6
  // m warns on 1006 m, while 1.5 m is already too much on 101.5 m. For the isolation sheet of 56
  // lines, 56 pairs still fit, but 29 quads do not: they have 116 conductors against 112.
  const struct {
    const char* what;
    std::function<void(FicheVieCable&)> change;
    std::vector<std::string> warnings;
  } cases[] = {
      {"segments short by 6 m", [](FicheVieCable& f) { f.length_m = 1006; },
       {"Les tronçons totalisent 1000 m pour un câble de 1006 m."}},
      {"segments short by 5 m", [](FicheVieCable& f) { f.length_m = 1005; }, {}},
      {"a segment without length", [](FicheVieCable& f) {
         f.length_m = 5000;
         // With one length unknown the total means nothing, so even 600 m against 5000 m brings no
         // warning.
         f.segments[0].length_m.reset();
       }, {}},
      {"short cable, 1 m tolerance", [](FicheVieCable& f) {
         // The gap is judged on the exact 101.5 m; the message rounds it to 102.
         single_segment(f, 101.5, 100);
       }, {"Les tronçons totalisent 100 m pour un câble de 102 m."}},
      {"three segments, no junction", [](FicheVieCable& f) {
         f.segments.push_back(f.segments[0]);
         f.segments[2].id = "s3";
         // Length 0 keeps the total at 1000 m. The row is still counted here, unlike in
         // `missing()`, so three segments ask for two junctions.
         f.segments[2].length_m = 0;
         f.junctions.clear();
       }, {"3 tronçons demandent 2 boîte(s) de jonction, 0 saisie(s)."}},
      {"junctions out of order", [](FicheVieCable& f) {
         f.junctions.assign(3, f.junctions[0]);
         // Up and then down: 12.1, 12.5, 12.3. The two segments added next make four, which
         // matches three junctions, so the count gives no warning of its own.
         f.junctions[0].pk_km = 12.1, f.junctions[1].pk_km = 12.5, f.junctions[2].pk_km = 12.3;
         f.segments.push_back(f.segments[0]);
         f.segments.push_back(f.segments[0]);
         f.segments[2].length_m = f.segments[3].length_m = 0;
       }, {"Les PK des boîtes de jonction ne se suivent pas depuis l'origine."}},
      {"junctions descending with a gap", [](FicheVieCable& f) {
         f.junctions.assign(3, f.junctions[0]);
         // A steady descent is as good as an ascent, because a cable may run towards lower PKs.
         // The junction without a PK is skipped and 12.5 is compared with 12.1.
         f.junctions[0].pk_km = 12.5, f.junctions[1].pk_km.reset(), f.junctions[2].pk_km = 12.1;
         f.segments.push_back(f.segments[0]);
         f.segments.push_back(f.segments[0]);
         f.segments[2].length_m = f.segments[3].length_m = 0;
       }, {}},
      {"junction beyond the cable", [](FicheVieCable& f) { f.junctions[0].pk_km = 13.5; },
       {"BJ au PK 13+500 : hors de la longueur du câble depuis le PK 12+000."}},
      {"junction before the origin", [](FicheVieCable& f) { f.junctions[0].pk_km = 10.9985; },
       {"BJ au PK 10+999 : hors de la longueur du câble depuis le PK 12+000."}},
      {"junction within reach backwards", [](FicheVieCable& f) { f.junctions[0].pk_km = 11.2; }, {}},
      {"junction beyond, no sheet pk", [](FicheVieCable& f) {
         f.junctions[0].pk_km = 13.5;
         // Without the sheet's own PK there is no point to measure from, so the distant junction
         // goes unreported.
         f.pk_km.reset();
       }, {}},
      {"17 segments", [](FicheVieCable& f) {
         // These segments have no length, so the total is not compared. Seventeen of them ask for
         // 16 junctions and also go beyond the printed sheet, which gives two warnings in that
         // order.
         f.segments.assign(17, Segment{});
         f.junctions.assign(3, f.junctions[0]);
       }, {"17 tronçons demandent 16 boîte(s) de jonction, 3 saisie(s).",
           "La fiche de vie imprimée contient 16 tronçons et 16 BJ au plus : une fiche suite sera nécessaire."}},
      {"29 quads", [](FicheVieCable& f) { f.cable_type->kind = "quarte", f.cable_type->count = 29; },
       {"La fiche d'isolement compte 56 lignes : ce câble en demande davantage."}},
      {"56 pairs", [](FicheVieCable& f) { f.cable_type->count = 56; }, {}},
      {"low insulation of a new cable", [](FicheVieCable& f) {
         // At 500 m a new cable must reach 100000 / 500 = 200 MΩ, so 150 is too low. The earth
         // reading of 1500 stays above.
         single_segment(f, 500, 500);
         f.checks[0].insulation_wires_mohm = 150;
       }, {"Isolement entre conducteurs de 150 MΩ inférieur à l'admissible 200,0 MΩ."}},
      {"the same cable in service", [](FicheVieCable& f) {
         single_segment(f, 500, 500);
         // In service the threshold falls to a tenth, 20 MΩ, and the same 150 is enough.
         f.state = "en_service";
         f.checks[0].insulation_wires_mohm = 150;
       }, {}},
      {"low earth insulation", [](FicheVieCable& f) { f.checks[0].insulation_earth_mohm = 12.5; },
       {"Isolement conducteurs / terre de 12,5 MΩ inférieur à l'admissible 100,0 MΩ."}},
      {"readings and admissible with decimal commas", [](FicheVieCable& f) {
         // 100000 / 245.5 is about 407.33, printed with one decimal and a comma as `407,3`. The
         // earth reading of 1250 is above it and is not mentioned.
         single_segment(f, 245.5, 245.5);
         f.checks[0].insulation_wires_mohm = 0.8;
         f.checks[0].insulation_earth_mohm = 1250;
       }, {"Isolement entre conducteurs de 0,8 MΩ inférieur à l'admissible 407,3 MΩ."}},
      {"whole readings below", [](FicheVieCable& f) {
         f.checks[0].insulation_wires_mohm = 40;
         // The reading keeps its own decimals in the message. Rounded to one, 99.95 could look
         // equal to the threshold that it misses.
         f.checks[0].insulation_earth_mohm = 99.95;
       }, {"Isolement entre conducteurs de 40 MΩ inférieur à l'admissible 100,0 MΩ.",
           "Isolement conducteurs / terre de 99,95 MΩ inférieur à l'admissible 100,0 MΩ."}},
      {"matrix cells below", [&](FicheVieCable& f) {
         // The threshold is 100 MΩ. `>2000` is above it and `x` is not a reading, so three of the
         // five cells are listed.
         check_with(f, {{"2-1", "12"}, {"3-1", "15"}, {"T-1", "8"}, {"3-2", ">2000"}, {"4-1", "x"}});
       }, {"Matrice : 3 case(s) sous l'admissible : 2/1 (12 MΩ), 3/1 (15 MΩ), 1/terre (8 MΩ)."}},
      {"matrix cells typed with a point", [&](FicheVieCable& f) {
         // Both decimal marks are read, and the message uses the comma for both.
         check_with(f, {{"2-1", "12.5"}, {"T-1", "0,8"}});
       }, {"Matrice : 2 case(s) sous l'admissible : 2/1 (12,5 MΩ), 1/terre (0,8 MΩ)."}},
      {"eight cells below, keys by bytes", [&](FicheVieCable& f) {
         // Six cells are listed in the order of their keys by bytes, so `10-1` comes first; `7-1`
         // and `T-2` are the two others. `>1` does not count: it says that the value lies above 1,
         // not that it is below 100.
         check_with(f, {{"2-1", "1"}, {"3-1", "2"}, {"4-1", "3"}, {"5-1", "4"}, {"6-1", "5"}, {"7-1", "6"},
                        {"10-1", "7"}, {"T-2", " 9,5"}, {"T-1", ">1"}});
       }, {"Matrice : 8 case(s) sous l'admissible : 10/1 (7 MΩ), 2/1 (1 MΩ), 3/1 (2 MΩ), 4/1 (3 MΩ), 5/1 (4 MΩ), "
           "6/1 (5 MΩ) et 2 autre(s)."}},
      {"matrix beyond the cable", [&](FicheVieCable& f) {
         // The sheet is cut to four pairs, so element 5 and the earth cell of element 6 are
         // outside. Both readings are high, which leaves this one warning, given once for the two
         // cells.
         f.cable_type->count = 4;
         check_with(f, {{"5-1", ">2000"}, {"T-6", ">2000"}});
       }, {"La matrice contient des mesures au-delà des 4 éléments du câble."}},
      {"earth cell beyond the cable", [&](FicheVieCable& f) {
         f.cable_type->count = 4;
         // `T-5` is outside the four elements. `x-9` names no cell, but its reading is still
         // compared and the key is shown as it is.
         check_with(f, {{"T-5", ">2000"}, {"x-9", "1"}});
       }, {"Matrice : 1 case(s) sous l'admissible : x-9 (1 MΩ).",
           "La matrice contient des mesures au-delà des 4 éléments du câble."}},
      {"matrix beyond without a length", [&](FicheVieCable& f) {
         f.cable_type->count = 4;
         // Without a length there is no threshold, and the matrix is then left unexamined, cell
         // `5-1` beyond the cable included.
         f.length_m.reset();
         check_with(f, {{"5-1", "1"}});
       }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FicheVieCable sheet = sound_sheet();
    c.change(sheet);
    // An unexpected extra warning fails the row too, as does a different order.
    EXPECT_EQ(sheet.warnings(), c.warnings);
  }
}

// The threshold in MΩ falls as the cable gets longer, because insulation is given for a kilometre:
// 100000 divided by the length in metres for a new cable, and 10000 for one in service.
TEST(FicheVieCable, AdmissibleInsulation) {
  FicheVieCable sheet = sound_sheet();
  sheet.length_m = 500;
  EXPECT_EQ(admissible_mohm(sheet), 200.0);
  sheet.state = "en_service";
  // 10000 / 500.
  EXPECT_EQ(admissible_mohm(sheet), 20.0);
  sheet.state = "autre";
  // An unknown state is treated like a new cable, which gives the stricter of the two thresholds.
  EXPECT_EQ(admissible_mohm(sheet), 200.0);
  // Without a positive, finite length there is no threshold at all; dividing would give an
  // infinite, negative or zero one.
  for (const double length : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    sheet.length_m = length;
    EXPECT_FALSE(admissible_mohm(sheet));
  }
  sheet.length_m.reset();
  EXPECT_FALSE(admissible_mohm(sheet));
}

// The rules are tried in a fixed order and the first that fails gives the code: validity, a stored
// sheet already deleted, creation data, the manager's right to delete, and the conditions for a
// new sheet.
TEST(FicheVieCable, ChangeRule) {
  const FicheVieCable stored = sound_sheet();
  // Used both as the stored side and, captured by reference, as a proposal.
  const FicheVieCable stone = stored.tombstone();
  const struct {
    const char* what;
    std::function<void(FicheVieCable&)> change;
    // False means that there is no earlier sheet, so the proposal is judged as a creation.
    bool has_stored;
    bool stored_deleted;
    // A new sheet has to name this user as its creator, even when the user is the manager. For an
    // existing sheet, another user may edit but not take over `createdBy`.
    std::string_view user;
    bool manager;
    // Empty when the change is allowed. Several rows break more than one rule, so that the code
    // shows which is tried first: an invalid sheet over a deleted one gives `cable_invalid`.
    std::string_view code;
  } cases[] = {
      {"an edit by another user", [](FicheVieCable& f) { f.name = "CAB-13", f.updated_by = "u2"; }, true, false, "u2", false, ""},
      {"invalid over a deleted sheet", [](FicheVieCable& f) { f.name = ""; }, true, true, "u1", true, "cable_invalid"},
      {"invalid new sheet of another author", [](FicheVieCable& f) { f.state = ""; }, false, false, "u2", true, "cable_invalid"},
      {"over a deleted sheet", [](FicheVieCable&) {}, true, true, "u1", true, "cable_deleted"},
      {"the tombstone again over a deleted sheet", [&](FicheVieCable& f) { f = stone; }, true, true, "u1", true, "cable_deleted"},
      {"createdAt changed", [](FicheVieCable& f) { f.created_at = "2024-03-02T00:00:00Z"; }, true, false, "u1", true, "cable_identity_immutable"},
      {"createdBy changed", [](FicheVieCable& f) { f.created_by = "u2"; }, true, false, "u2", true, "cable_identity_immutable"},
      {"tombstone by an agent", [&](FicheVieCable& f) { f = stone; }, true, false, "u1", false, "cable_manager_required"},
      {"tombstone by the manager", [&](FicheVieCable& f) { f = stone; }, true, false, "u2", true, ""},
      {"new sheet by its author", [](FicheVieCable&) {}, false, false, "u1", false, ""},
      {"new sheet of another author", [](FicheVieCable&) {}, false, false, "u2", true, "cable_invalid_creation"},
      {"new sheet already deleted", [&](FicheVieCable& f) { f = stone; }, false, false, "u1", true, "cable_invalid_creation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts equal to the stored sheet, so a row without a change proposes exactly what is there.
    // Over a tombstone even that is refused: a deletion cannot be undone by an edit.
    FicheVieCable proposed = stored;
    c.change(proposed);
    FicheVieCable before = c.stored_deleted ? stone : stored;
    // A null pointer stands for the sheet that does not exist yet.
    EXPECT_EQ(proposed.change_allowed(c.has_stored ? &before : nullptr, c.user, c.manager).value_or(""), c.code);
  }
}

// `changes()` is called on the newer sheet with the older one as argument and gives one line for
// each difference. A value has three wordings: set, erased with its old text, or changed from one
// to the other.
TEST(FicheVieCable, Changes) {
  EXPECT_TRUE(sound_sheet().changes(sound_sheet()).empty());
  // Values are compared as they are shown. PK 12.3451 and 12.3449 both read `12+345` and give no
  // line, and neither does a text moved from one half of a cable end to the other.
  const struct {
    const char* what;
    // Applied to the older sheet, while the next member applies to the newer one. Both start from
    // the same sound sheet.
    std::function<void(FicheVieCable&)> before;
    std::function<void(FicheVieCable&)> after;
    std::vector<std::string> lines;
  } cases[] = {
      {"track set", [](FicheVieCable& f) { f.track = ""; }, [](FicheVieCable&) {}, {"Voie : V1"}},
      {"track erased", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.track = ""; }, {"Voie effacé (V1)"}},
      {"track changed", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.track = "V2"; }, {"Voie : V1 → V2"}},
      {"state", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.state = "en_service"; }, {"État : neuf → en service"}},
      {"pk", [](FicheVieCable& f) { f.pk_km = 12.345; }, [](FicheVieCable& f) { f.pk_km = 12.35; },
       {"PK : 12+345 → 12+350"}},
      {"pk that rounds alike", [](FicheVieCable& f) { f.pk_km = 12.3451; }, [](FicheVieCable& f) { f.pk_km = 12.3449; }, {}},
      {"length set", [](FicheVieCable& f) { f.length_m.reset(); }, [](FicheVieCable& f) { f.length_m = 120; },
       {"Longueur (m) : 120"}},
      {"length changed", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.length_m = 125.5; },
       {"Longueur (m) : 1000 → 125,5"}},
      {"type renamed, other fields ignored", [](FicheVieCable&) {},
       [](FicheVieCable& f) { f.cable_type->name = "28 paires", f.cable_type->count = 28; },
       {"Type : 14 paires → 28 paires"}},
      {"type removed", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.cable_type.reset(); }, {"Type effacé (14 paires)"}},
      {"origin moved between its texts", [](FicheVieCable& f) { f.origin = {"", "B2"}; },
       [](FicheVieCable& f) { f.origin = {"B2", ""}; }, {}},
      {"destination", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.destination.connection = "STI"; },
       {"Destination : Centre A ES → Centre A STI"}},
      {"segments added, removed, modified", [](FicheVieCable&) {},
       [](FicheVieCable& f) {
         Segment added;
         added.id = "s3";
         // Rows are matched by their id, not by position. `s1` is gone, `s3` is new and `s2`, now
         // first, counts as modified through its `added` mark, hence one line of each sort. Merely
         // swapping rows gives none.
         f.segments = {f.segments[1], added};
         f.segments[0].added = true;
       },
       {"Tronçons : 1 ajouté(s)", "Tronçons : 1 retiré(s)", "Tronçons : 1 modifié(s)"}},
      {"segments reordered", [](FicheVieCable&) {}, [](FicheVieCable& f) { std::swap(f.segments[0], f.segments[1]); }, {}},
      {"events all removed", [](FicheVieCable& f) { f.events.assign(3, f.events[0]); f.events[1].id = "e2"; f.events[2].id = "e3"; },
       [](FicheVieCable& f) { f.events.clear(); }, {"Interventions : 3 retiré(s)"}},
      {"a matrix cell counts as a modified check", [](FicheVieCable&) {},
       [](FicheVieCable& f) { f.checks[0].matrix["3-1"] = "9"; }, {"Vérifications : 1 modifié(s)"}},
      {"a junction's date", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.junctions[0].date = ""; },
       {"Boîtes de jonction : 1 modifié(s)"}},
      {"observations", [](FicheVieCable&) {}, [](FicheVieCable& f) { f.observations = "fissure"; },
       {"Observations modifiées"}},
      {"poste and centre are listed", [](FicheVieCable&) {},
       [](FicheVieCable& f) { f.poste = "Poste 2", f.centre = "", f.poste_id = "p2", f.centre_id = ""; },
       {"Poste : Poste 1 → Poste 2", "Centre effacé (Centre A)"}},
      {"authorship is not listed", [](FicheVieCable&) {},
       [](FicheVieCable& f) { f.updated_by = "u9", f.updated_at = "x", f.created_by = "u8"; }, {}},
      {"in order", [](FicheVieCable&) {},
       [](FicheVieCable& f) { f.observations = "o", f.name = "CAB-13", f.laid_on = "", f.schema = "S2"; },
       {"Identification : CAB-12 → CAB-13", "Date de pose effacé (2024-03-01)", "Schéma : SCH → S2",
        "Observations modifiées"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FicheVieCable before = sound_sheet();
    c.before(before);
    FicheVieCable after = sound_sheet();
    c.after(after);
    // The lines must also come in the order of the sheet's fields, whatever the order in which the
    // changes were made.
    EXPECT_EQ(after.changes(before), c.lines);
  }
}

// A filled sheet must come back equal through the value road and the content road, and a copy must
// be independent of its source.
TEST(FicheVieCable, ValueFormEqualityAndCopy) {
  const FicheVieCable sheet = sound_sheet();
  const std::string text = common::to_text(sheet);
  EXPECT_EQ(common::from_value<FicheVieCable>(common::parse_json(text)), sheet);
  EXPECT_EQ(common::from_content<FicheVieCable>(common::parse_content(text)), sheet);
  // Sorted by key at every level, with the same fields left out as in the text form: poste, centre
  // and `deleted`.
  EXPECT_EQ(common::write_json(common::to_value(bare_sheet())),
            R"({"cableType":null,"checks":[],"createdAt":"","createdBy":"","destination":{"centre":"","connection":""},)"
            R"("events":[],"junctions":[],"laidOn":"","lengthM":null,"name":"C","observations":"",)"
            R"("origin":{"centre":"","connection":""},"pkKm":null,"schema":"","segments":[],"sheetNumber":"",)"
            R"("state":"neuf","track":"","updatedAt":"","updatedBy":""})");
  FicheVieCable copy = sheet;
  EXPECT_EQ(copy, sheet);
  // A change deep inside one segment is enough to make the sheets differ, so equality goes through
  // the lists. The original is untouched because the copy has its own segments.
  copy.segments[1].added = true;
  EXPECT_NE(copy, sheet);
  copy = sheet;
  // Texts are compared exactly, so a small first letter counts.
  copy.destination.centre = "centre A";
  EXPECT_NE(copy, sheet);
}

// The entity is computed from the project and the type id alone. Anyone who knows both gets the
// same one without asking, and equal type ids in two projects stay apart.
TEST(TypeEntity, DerivedFromProjectAndTypeId) {
  // `parse` can come back empty. Both texts are well-formed UUIDs, so they are dereferenced
  // directly.
  const common::Uuid project = *common::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  const common::Uuid other = *common::Uuid::parse("7c9e6679-7425-40de-944b-e07fc1f90ae7");
  const common::Uuid entity = type_entity(project, "t1");
  EXPECT_EQ(entity, type_entity(project, "t1"));
  EXPECT_NE(entity, type_entity(other, "t1"));
  // The id enters the hash as it is, with neither case folding nor trimming: `t1`, `T1` and `t1`
  // with a space on either side give different entities.
  EXPECT_NE(entity, type_entity(project, "T1"));
  EXPECT_NE(entity, type_entity(project, "t1 "));
  EXPECT_NE(entity, type_entity(project, " t1"));
  // Fixes the hashed text: a prefix, the project in its usual lower-case form, a colon and the
  // type id. The id is empty here, so the text ends with the colon. Changing any part would give
  // existing types other entities.
  const common::Sha256Digest empty = common::sha256("corvantile-cable-type:0f8fad5b-d9cb-469f-a165-70867728950e:");
  const common::Uuid of_empty = type_entity(project, "");
  // The UUID is the first 16 of the 32 bytes of the digest, taken as they are, with no version or
  // variant bits written over them.
  EXPECT_TRUE(std::equal(of_empty.bytes().begin(), of_empty.bytes().end(), empty.begin()));
}

}  // namespace fiche_vie_cable_test
