// The tagged payload: the order of `kind` and `data`, skipped members, the
// array form, kinds, equality and the payload check.
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace payload_test {

using sync_protocol::Payload;

// Leaves out `deleted`, `completedAt` and `version`, which a sheet may lack when read. `with_data`
// puts this text in place of `$D`.
constexpr std::string_view SHEET_DATA = R"({"title":"T","inputs":{},"result":null})";
// Differs from the input on purpose: writing puts `kind` before `data` whatever order was read,
// and spells out `completedAt` and `version` as null, while an unset `deleted` is not written at
// all.
constexpr std::string_view SHEET_WRITTEN =
    R"({"kind":"sheet","data":{"title":"T","inputs":{},"result":null,"completedAt":null,"version":null}})";
// The tail of the refusal for an unknown kind, compared as a whole string, so a kind added,
// renamed or moved in that message must be changed here too.
constexpr std::string_view KINDS =
    "expected one of `project`, `sheet`, `geo_plan`, `geo_source`, `procedure_session`, `cahier_vt`, "
    "`cahier_vt_photo`, `cahier_vt_act`, `project_document`, `fiche_anomalie`, `planning_event`, `map_feature`, "
    "`battery_test`, `fiche_maintenance`, `maintenance_settings`, `fiche_vie_cable`, `cable_settings`, "
    "`cable_type`, `fiche_travail`, `mission`, `mission_saisie`";

// The header is given in array form, so its values are matched by position: one string more or
// less shifts all that follow. The other members are matched by name.
constexpr std::string_view NOTEBOOK_DATA =
    R"({"state":"preparation","creator":"u","creatorName":"U","createdAt":"t","updatedAt":"t","header":)"
    R"(["T","1","","",null,"","","","","","","","",false,["","","",""],["","","",""],null],)"
    R"("references":[],"aideMemoire":[],"generics":[],"fiches":[],"reserves":[]})";

constexpr std::string_view MISSION_DATA =
    R"({"number":1,"assignee":"a","assigneeName":"A","targets":[],"state":"attribuee","createdBy":"m",)"
    R"("createdByName":"M","createdAt":"t","updatedAt":"t"})";

// The outer record is read by member names, its `fiche` by position.
constexpr std::string_view SAISIE_DATA =
    R"({"missionId":"0f8fad5b-d9cb-469f-a165-70867728950e","cahierId":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
    R"("author":"a","authorName":"A","fiche":["F","unit",1,"","",null],"updatedAt":"t"})";
// `event` is an array whose last element is itself a tagged object, with `type` and `data` where
// the payload has `kind` and `data`.
constexpr std::string_view ACT_DATA =
    R"({"event":["0f8fad5b-d9cb-469f-a165-70867728950e","0f8fad5b-d9cb-469f-a165-70867728950f","a","A","t",)"
    R"({"type":"withdraw","data":{"statement":"0f8fad5b-d9cb-469f-a165-70867728950d","reason":"R"}}],)"
    R"("receivedAt":"","late":false})";
// This `kind` belongs to the planning event. It sits inside `data`, so it does not clash with the
// `kind` that tags the payload.
constexpr std::string_view PLANNING_DATA =
    R"({"kind":"essai","title":"T","start":"s","end":"e","createdBy":"u","createdAt":"t"})";

// Raw literals cannot splice in a constant, so the patterns carry a marker: `["sheet",$D]` becomes
// `["sheet",{"title":"T","inputs":{},"result":null}]`. Only the first marker is replaced, so a
// pattern may hold one at most.
std::string with_data(std::string_view pattern) {
  std::string text(pattern);
  const std::size_t at = text.find("$D");
  // Patterns such as `[]` or `7` have no marker and must pass unchanged; calling `replace` with
  // `npos` would throw `std::out_of_range`.
  if (at != std::string::npos) text.replace(at, 2, SHEET_DATA);
  return text;
}

// When `data` comes first its type is not yet known, so it has to be held until `kind` is read,
// and must then give the same record or the same refusal as in the other order. Kinds match
// exactly, without trimming or folding case. Skipped members are skipped whole: the `kind` inside
// `x` does not count as the tag. With both members absent, `kind` is the one reported.
TEST(Payload, ReadsKindAndDataInEitherOrderAndSkipsOtherMembers) {
  // Each pair is a pattern and what every road must answer: the record written back, or the
  // refusal beginning with `error: `.
  const std::string cases[][2] = {
      {R"({"kind":"sheet","data":$D})", std::string(SHEET_WRITTEN)},
      {R"({"data":$D,"kind":"sheet"})", std::string(SHEET_WRITTEN)},
      {R"({"version":2,"data":$D,"x":{"kind":1},"kind":"sheet","y":[]})", std::string(SHEET_WRITTEN)},
      {R"(["sheet",$D])", std::string(SHEET_WRITTEN)},
      {R"({"kind":"Sheet","data":$D})", "error: unknown variant `Sheet`, " + std::string(KINDS)},
      {R"({"kind":" sheet","data":$D})", "error: unknown variant ` sheet`, " + std::string(KINDS)},
      {R"({"kind":"sheet"})", "error: missing field `data`"},
      {R"({"data":$D})", "error: missing field `kind`"},
      {R"({"other":1})", "error: missing field `kind`"},
      {R"({"kind":5,"data":$D})", "error: invalid type: integer `5`, expected variant identifier"},
      {"[]", "error: invalid length 0, expected adjacently tagged enum Payload"},
      {R"(["sheet"])", "error: invalid length 1, expected adjacently tagged enum Payload"},
      {"7", "error: invalid type: integer `7`, expected adjacently tagged enum Payload"},
      {R"({"kind":"sheet","data":{"title":"T","inputs":{},"result":null,"id":1}})",
       "error: unknown field `id`, expected one of `deleted`, `title`, `inputs`, `result`, `completedAt`, `version`"},
      {R"({"data":{"title":"T","inputs":{},"result":null,"id":1},"kind":"sheet"})",
       "error: unknown field `id`, expected one of `deleted`, `title`, `inputs`, `result`, `completedAt`, `version`"},
      {R"({"data":{"title":"T"},"kind":"sheet"})", "error: missing field `inputs`"},
  };
  for (const auto& [pattern, expected] : cases) {
    const std::string input = with_data(pattern);
    SCOPED_TRACE(input);
    // The same expected text serves the three roads, so the place is cut off: a refusal from text
    // ends with a line and column.
    EXPECT_EQ(roads::without_place(roads::from_text<Payload>(input)), expected);
    EXPECT_EQ(roads::without_place(roads::from_value<Payload>(input)), expected);
    EXPECT_EQ(roads::without_place(roads::from_content<Payload>(input)), expected);
  }
}

// Only text and content can hold a member twice.
TEST(Payload, RefusesKindOrDataGivenTwice) {
  // In the two rows with a second `data` of `{}`, that object would fail as a sheet for want of a
  // title. The expected refusal is still the duplicate, so the repeat must be noticed before its
  // content is judged. The last row needs held data to keep both `title` members: merging them
  // would hide the repeat.
  const std::string cases[][2] = {
      {R"({"kind":"sheet","kind":"sheet","data":$D})", "error: duplicate field `kind`"},
      {R"({"kind":"sheet","data":$D,"kind":"sheet"})", "error: duplicate field `kind`"},
      {R"({"data":$D,"data":{},"kind":"sheet"})", "error: duplicate field `data`"},
      {R"({"kind":"sheet","data":$D,"data":{}})", "error: duplicate field `data`"},
      {R"({"data":{"title":"T","title":"T","inputs":{},"result":null},"kind":"sheet"})", "error: duplicate field `title`"},
  };
  for (const auto& [pattern, expected] : cases) {
    const std::string input = with_data(pattern);
    SCOPED_TRACE(input);
    EXPECT_EQ(roads::without_place(roads::from_text<Payload>(input)), expected);
    // Compared without cutting anything, which also checks that a refusal from buffered content
    // carries no place.
    EXPECT_EQ(roads::from_content<Payload>(input), expected);
  }
}

// The wrong value `1` stands at column 18, but it is only judged once `kind` is known. Column 34
// is the closing quote of `"sheet"`, the point the reader has reached when the held data is turned
// into a sheet.
TEST(Payload, ABufferedRecordsRefusalCarriesThePlaceOfThePayload) {
  EXPECT_EQ(roads::from_text<Payload>(R"({"data":{"title":1},"kind":"sheet"})"),
            "error: invalid type: integer `1`, expected a string at line 1 column 34");
}

TEST(Payload, KnowsItsKindAndComparesRecordsWhateverTheirMemberOrder) {
  // Walks the library's own list, so a kind added there is tested here without touching the loop,
  // provided its sample below can be read.
  for (std::size_t i = 0; i < sync_protocol::payload_kinds.size(); ++i) {
    const std::string kind(sync_protocol::payload_kinds[i]);
    // A kind with no branch of its own gets the last literal; if its record cannot be read from
    // that, `from_text` throws and the test fails. The `string_view` constants are wrapped in
    // `std::string` because that conversion is explicit and the branches need a common type.
    const std::string data = kind == "project"     ? R"({"name":"N","number":"1","status":"active","details":{}})"
                             : kind == "sheet"     ? std::string(SHEET_DATA)
                             : kind == "cahier_vt" ? std::string(NOTEBOOK_DATA)
                             : kind == "cahier_vt_photo" ? R"(["00000000-0000-4000-8000-000000000001","r","n","image/png","",""])"
                             : kind == "fiche_vie_cable" ? R"({"name":"C","state":"neuf"})"
                             : kind == "cable_settings"  ? R"({"agent":"A"})"
                             : kind == "cable_type"      ? R"({"name":"N","kind":"paire","count":1})"
                             : kind == "mission"         ? std::string(MISSION_DATA)
                             : kind == "mission_saisie"  ? std::string(SAISIE_DATA)
                             : kind == "planning_event"  ? std::string(PLANNING_DATA)
                             : kind == "cahier_vt_act"   ? std::string(ACT_DATA)
                             : kind == "fiche_anomalie"  ? R"({"number":1,"status":"a_envoyer","origin":"VT","poste":"P","subject":"S","blocking":false,"createdBy":"u","createdAt":"t"})"
                             : kind == "procedure_session" ? R"([[],[null,1,"p","r","","","","",false,"","",null,null,[]],"draft","","","","","",{},[],null,null])"
                             : kind == "fiche_maintenance"    ? R"({"sheet":{"any":[1,"x"]}})"
                             : kind == "maintenance_settings" ? R"({"footers":{"bsp":"P"}})"
                             : kind == "fiche_travail" || kind == "battery_test" ? R"({"doc":{"any":[1,"x"]}})"
                             : kind == "geo_plan"         ? R"({"document":{"any":[1,"x"]}})"
                             : kind == "geo_source"       ? R"(["00000000-0000-4000-8000-000000000001","a","h","pdf",1,0,""])"
                             : kind == "project_document" ? R"({"section":"101","title":"T","createdBy":"u","createdAt":"t","versions":[]})"
                             : kind == "map_feature"      ? R"({"kind":"poste","title":"T","coordinates":[[2,46]],"createdBy":"u","createdAt":"t"})"
                                                   : R"({"any":[1,"x"]})";
    const Payload payload = common::from_text<Payload>(R"({"kind":")" + kind + R"(","data":)" + data + "}");
    EXPECT_EQ(payload.kind(), kind);
    // Ties the order of the record's alternatives to the order of `payload_kinds`: an entry
    // inserted in the middle of only one of them shifts the later indices and fails here.
    EXPECT_EQ(payload.record().index(), i);
    // Compares payloads, not texts, since writing may add members the sample left out, as it does
    // for a sheet.
    EXPECT_EQ(common::from_text<Payload>(common::to_text(payload)), payload);
  }
  // `a` and `b` hold the same values with the order changed at each level: the payload, the sheet,
  // its inputs and the free-form result.
  const Payload a = common::from_text<Payload>(R"({"kind":"sheet","data":{"title":"T","inputs":{"a":"1","b":"2"},"result":{"x":1,"y":2}}})");
  const Payload b = common::from_text<Payload>(R"({"data":{"result":{"y":2,"x":1},"inputs":{"b":"2","a":"1"},"title":"T"},"kind":"sheet"})");
  EXPECT_EQ(a, b);
  EXPECT_EQ(common::to_value(a), common::to_value(b));
  // Members of a parsed value come out sorted by name, so `data` precedes `kind` here, whereas
  // `to_text` writes `kind` first.
  EXPECT_EQ(common::write_json(common::to_value(a)),
            R"({"data":{"completedAt":null,"inputs":{"a":"1","b":"2"},"result":{"x":1,"y":2},"title":"T","version":null},"kind":"sheet"})");
  // A record converts to a payload without being validated, and its type alone settles the kind.
  const Payload project = sync_protocol::Project{};
  EXPECT_NE(project, a);
  EXPECT_EQ(project.kind(), "project");
  // Asking for another type than the one held answers null, so callers must test the pointer
  // before using it.
  ASSERT_NE(a.get_if<sync_protocol::Sheet>(), nullptr);
  EXPECT_EQ(a.get_if<sync_protocol::Project>(), nullptr);
}

// The base each row alters once. It must itself pass the check, or the refused rows would pass for
// the wrong reason; the unchanged first row guards this.
sync_protocol::Project valid_project() {
  sync_protocol::Project project;
  project.name = "Chantier";
  project.number = "42";
  project.status = "active";
  return project;
}

// A title is enough: empty inputs and unset optional members pass the check.
sync_protocol::Sheet valid_sheet() {
  sync_protocol::Sheet sheet;
  sheet.title = "Fiche";
  return sheet;
}

// Lengths are counted in bytes, and blank covers more than ASCII spaces: a number made of a space
// and a no-break space is refused. Leading spaces are fine in a name that has other text, but a
// status must match exactly.
TEST(PayloadCheck, BoundsTheProject) {
  std::string accented_150;
  for (int i = 0; i < 150; ++i) accented_150 += "é";
  const struct {
    // A plain function pointer, so the lambdas in the table cannot capture and must build their
    // values themselves.
    void (*change)(sync_protocol::Project&);
    bool valid;
    const char* what;
  } cases[] = {
      {[](sync_protocol::Project&) {}, true, "valid"},
      {[](sync_protocol::Project& p) { p.name = std::string(200, 'n'); }, true, "name of 200 bytes"},
      {[](sync_protocol::Project& p) { p.name = std::string(201, 'n'); }, false, "name of 201 bytes"},
      {[](sync_protocol::Project& p) {
         // Clears the base name so that only the accents count: 150 letters at two bytes each in
         // UTF-8 make 300 bytes, over the limit of 200, though a count of letters would let them
         // through.
         p.name.clear();
         for (int i = 0; i < 150; ++i) p.name += "é";
       },
       false, "150 accented letters"},
      {[](sync_protocol::Project& p) { p.name = "   "; }, false, "blank name"},
      {[](sync_protocol::Project& p) { p.name = "  a"; }, true, "leading spaces"},
      {[](sync_protocol::Project& p) { p.number = " \u00a0"; }, false, "blank number"},
      {[](sync_protocol::Project& p) { p.number = std::string(101, '1'); }, false, "number of 101 bytes"},
      {[](sync_protocol::Project& p) { p.status = "Active"; }, false, "status with a capital"},
      {[](sync_protocol::Project& p) { p.status = " active"; }, false, "status with a space"},
      {[](sync_protocol::Project& p) { p.status = "archived"; }, true, "archived"},
      {[](sync_protocol::Project& p) { p.status = "completed"; }, true, "completed"},
      {[](sync_protocol::Project& p) { p.status = "preparation"; }, true, "preparation"},
      {[](sync_protocol::Project& p) {
         for (int i = 0; i < 40; ++i) p.details["k" + std::to_string(i)] = "v";
       },
       true, "40 details"},
      {[](sync_protocol::Project& p) {
         // Keys run from `k0` to `k40`, all distinct, which makes 41 entries, one over the limit.
         for (int i = 0; i < 41; ++i) p.details["k" + std::to_string(i)] = "v";
       },
       false, "41 details"},
      {[](sync_protocol::Project& p) { p.details[std::string(65, 'k')] = "v"; }, false, "a key of 65 bytes"},
      {[](sync_protocol::Project& p) { p.details["startDate"] = "demain"; }, false, "a start date that is none"},
      {[](sync_protocol::Project& p) { p.company = sync_protocol::Company{common::Uuid::v4(), "  "}; }, false,
       "a blank company"},
      {[](sync_protocol::Project& p) { p.company = sync_protocol::Company{common::Uuid::v4(), "C"}; }, true,
       "a company"},
      {[](sync_protocol::Project& p) {
         // The kind is filled in so that the empty name is what the row tests.
         sync_protocol::ProjectRecord record;
         record.kind = "site";
         p.records.push_back(record);
       },
       false, "a record without name"},
  };
  for (const auto& c : cases) {
    // A fresh project for each row, so that no change leaks into the next.
    sync_protocol::Project project = valid_project();
    c.change(project);
    EXPECT_EQ(Payload(project).validate(), c.valid) << c.what;
  }
}

// Rows come in pairs on both sides of a limit where they can, such as 128 and 129 bytes for an
// input key. The NUL row gives its length explicitly, because a string built from the bare literal
// would stop at the NUL and be empty.
TEST(PayloadCheck, BoundsTheSheetAndItsInputs) {
  const struct {
    void (*change)(sync_protocol::Sheet&);
    bool valid;
    const char* what;
  } cases[] = {
      {[](sync_protocol::Sheet&) {}, true, "valid"},
      {[](sync_protocol::Sheet& s) { s.title = " "; }, false, "blank title"},
      {[](sync_protocol::Sheet& s) { s.title = std::string(501, 't'); }, false, "title of 501 bytes"},
      {[](sync_protocol::Sheet& s) {
         // Another row shows that `deleted` alone passes, so what this one adds is the version
         // beside it. Being deleted does not lift the other rules: an empty title is still
         // refused.
         s.deleted = true;
         s.version = sync_protocol::FrozenVersion{};
       },
       false, "deleted with a version"},
      {[](sync_protocol::Sheet& s) { s.deleted = true; }, true, "deleted"},
      {[](sync_protocol::Sheet& s) { s.deleted = true; s.title = ""; }, false, "deleted without title"},
      {[](sync_protocol::Sheet& s) { s.completed_at = std::string(64, 'c'); }, true, "completedAt of 64 bytes"},
      {[](sync_protocol::Sheet& s) { s.completed_at = std::string(65, 'c'); }, false, "completedAt of 65 bytes"},
      {[](sync_protocol::Sheet& s) { s.version = sync_protocol::FrozenVersion{{}, std::string(65, 'c')}; }, false,
       "version createdAt of 65 bytes"},
      {[](sync_protocol::Sheet& s) { s.inputs[std::string(128, 'k')] = ""; }, true, "an input key of 128 bytes"},
      {[](sync_protocol::Sheet& s) { s.inputs[std::string(129, 'k')] = ""; }, false, "an input key of 129 bytes"},
      {[](sync_protocol::Sheet& s) { s.inputs[""] = "v"; }, false, "an empty input key"},
      {[](sync_protocol::Sheet& s) { s.inputs["k"] = std::string(16000, 'v'); }, true, "a value of 16000 bytes"},
      {[](sync_protocol::Sheet& s) { s.inputs["k"] = std::string(16001, 'v'); }, false, "a value of 16001 bytes"},
      {[](sync_protocol::Sheet& s) { s.inputs["k"] = std::string("\0", 1); }, false, "a value holding NUL"},
      {[](sync_protocol::Sheet& s) {
         // Keys from `k0` to `k2047` have at most five bytes and the values one, so only the
         // number of inputs can decide this row and the next.
         for (int i = 0; i < 2048; ++i) s.inputs["k" + std::to_string(i)] = "v";
       },
       true, "2048 inputs"},
      {[](sync_protocol::Sheet& s) {
         for (int i = 0; i < 2049; ++i) s.inputs["k" + std::to_string(i)] = "v";
       },
       false, "2049 inputs"},
  };
  for (const auto& c : cases) {
    sync_protocol::Sheet sheet = valid_sheet();
    c.change(sheet);
    // The payload is built after the change because it holds the sheet as it stands at that
    // moment; `what` names the failing row.
    EXPECT_EQ(Payload(sheet).validate(), c.valid) << c.what;
  }
}

}  // namespace payload_test
