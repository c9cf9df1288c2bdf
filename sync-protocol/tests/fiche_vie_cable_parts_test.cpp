// Cable types, cable settings and the parts of a cable life sheet: their
// forms on every road, what they leave out, their refusals, their checks,
// equality and the identifier test of one list.
#include "sync_protocol/fiche_vie_cable.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace fiche_vie_cable_parts_test {

using roads::Road;
using roads::repeat;

using namespace sync_protocol::fiche_vie_cable;

// A case of roads.hpp that owns its texts.
const std::string TYPE_KEYS = "expected one of `id`, `name`, `kind`, `count`, `sectionMm2`, `symbol`, `deleted`";

// Each row holds an input, the text expected back and, where the value road answers differently, a
// third text. A repeated key shows the difference: reading `name` twice is an error on the text
// road, while the JSON tree behind the value road has kept just the last entry, `M`.
TEST(CableType, ReadsOnEveryRoad) {
  // What a type with its three required fields writes: empty `id` and `symbol` stay in as empty
  // texts, a missing section becomes null, and `deleted` is left out while it is false.
  const std::string minimal = R"({"id":"","name":"N","kind":"paire","count":4,"sectionMm2":null,"symbol":""})";
  // In array form the reported length is the position of the first required field that is absent,
  // not the size of the input. `[]` gives length 1 because `id`, at index 0, has a default and
  // `name`, at index 1, has none.
  const Road cases[] = {
      {R"({"name":"N","kind":"paire","count":4})", minimal},
      {R"({"count":4,"kind":"paire","name":"N","deleted":false,"sectionMm2":null})", minimal},
      {R"({"id":"t1","name":"N","kind":"quarte","count":7,"sectionMm2":4,"symbol":"S","deleted":true})",
       R"({"id":"t1","name":"N","kind":"quarte","count":7,"sectionMm2":4.0,"symbol":"S","deleted":true})"},
      {R"({"name":"N","kind":"paire","count":4,"sectionMm2":0.9})",
       R"({"id":"","name":"N","kind":"paire","count":4,"sectionMm2":0.9,"symbol":""})"},
      {R"(["","N","paire",4])", minimal},
      {R"(["t","N","paire",4,1.5,"S",true])",
       R"({"id":"t","name":"N","kind":"paire","count":4,"sectionMm2":1.5,"symbol":"S","deleted":true})"},
      {"[]", "error: invalid length 1, expected struct CableType with 7 elements"},
      {R"(["t"])", "error: invalid length 1, expected struct CableType with 7 elements"},
      {R"(["t","N"])", "error: invalid length 2, expected struct CableType with 7 elements"},
      {R"(["t","N","paire"])", "error: invalid length 3, expected struct CableType with 7 elements"},
      {"5", "error: invalid type: integer `5`, expected struct CableType"},
      {"null", "error: invalid type: null, expected struct CableType"},
      {R"({"Name":"N","kind":"paire","count":4})", "error: unknown field `Name`, " + TYPE_KEYS},
      {R"({"name":"N","kind":"paire"})", "error: missing field `count`"},
      {R"({"kind":"paire"})", "error: missing field `name`"},
      {R"({"name":"N","kind":"paire","count":4,"sectionMm2":"4"})", "error: invalid type: string \"4\", expected f64"},
      {R"({"name":"N","kind":"paire","count":4,"deleted":null})", "error: invalid type: null, expected a boolean"},
      {R"({"name":"N","kind":"paire","count":4,"id":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"N","kind":"paire","count":70000})", "error: invalid value: integer `70000`, expected u16"},
      {R"({"name":"N","kind":"paire","count":-1})", "error: invalid value: integer `-1`, expected u16"},
      {R"({"name":"N","kind":"paire","count":4.5})", "error: invalid type: floating point `4.5`, expected u16"},
      {R"({"name":"N","kind":"paire","count":300})",
       R"({"id":"","name":"N","kind":"paire","count":300,"sectionMm2":null,"symbol":""})"},
      {R"({"name":"N","name":"M","kind":"paire","count":4})", "error: duplicate field `name`",
       R"({"id":"","name":"M","kind":"paire","count":4,"sectionMm2":null,"symbol":""})"},
  };
  // Kept out of the table because each of the three roads words an over-long array in its own way,
  // and a row has room for two answers.
  const std::string eight = R"(["t","N","paire",4,null,"S",false,1])";
  EXPECT_ROADS(CableType, cases);
  // The text road reads its seven elements, then meets more input where the array should close.
  // The position is stripped first, so that the expected text does not depend on the column.
  EXPECT_EQ(roads::without_place(roads::from_text<CableType>(eight)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<CableType>(eight), "error: invalid length 8, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<CableType>(eight), "error: invalid length 8, expected 7 elements in sequence");
}

// Baseline for the validity and equality tests. It has to pass both checks as it stands, so that a
// single change in a row accounts for the result of that row.
CableType sound_type() {
  CableType type;
  type.id = "t1";
  type.name = "Câble 14 paires";
  type.kind = "paire";
  type.count = 14;
  return type;
}

// `issue()` gives the message of the first problem, while `sync_valid()` asks for more: the
// identifier must also be present and free of surrounding blanks. A type with an empty id
// therefore has no issue and still cannot be synchronised.
TEST(CableType, IssueAndSyncValidity) {
  // This message also covers a symbol over 40 characters and an id over 64, as the rows for 41 and
  // 65 show.
  constexpr std::string_view NAME = "nom ou symbole du type de câble invalide";
  constexpr std::string_view KIND = "le type de fils doit être paire, quarte ou conducteur";
  // The limit follows the conductors, 224 at most: 112 pairs of 2, 56 quads of 4 or 224 single
  // ones. One more of any kind goes over, for example 57 quads make 228.
  constexpr std::string_view COUNT = "nombre de paires, quartes ou conducteurs invalide";
  constexpr std::string_view SECTION = "section invalide";
  // Lengths are counted in characters, not bytes: 120 times `é` takes 240 bytes in UTF-8 and
  // passes. Padding is counted too, so 119 letters between two spaces make 121 and fail. Rows with
  // two faults fix the order of the checks: name, then kind, then count.
  const struct {
    const char* what;
    // A plain function pointer is enough here, since none of the changes captures anything.
    void (*change)(CableType&);
    std::string_view issue;  // empty: none
    // Kept apart from the issue because the two disagree for an empty, blank or padded id: no
    // message, yet not valid for synchronisation.
    bool sync_valid;
  } cases[] = {
      {"sound", [](CableType&) {}, "", true},
      {"empty name", [](CableType& t) { t.name = ""; }, NAME, false},
      {"name of spaces", [](CableType& t) { t.name = " \u00a0 "; }, NAME, false},
      {"120 accented letters", [](CableType& t) { t.name = repeat("é", 120); }, "", true},
      {"121 characters", [](CableType& t) { t.name = repeat("a", 121); }, NAME, false},
      {"padding counts", [](CableType& t) { t.name = " " + repeat("a", 119) + " "; }, NAME, false},
      {"NUL in name", [](CableType& t) { t.name = std::string("a\0b", 3); }, NAME, false},
      {"empty symbol", [](CableType& t) { t.symbol = ""; }, "", true},
      {"40 symbol", [](CableType& t) { t.symbol = repeat("ß", 40); }, "", true},
      {"41 symbol", [](CableType& t) { t.symbol = repeat("s", 41); }, NAME, false},
      {"empty id", [](CableType& t) { t.id = ""; }, "", false},
      {"blank id", [](CableType& t) { t.id = "  "; }, "", false},
      {"padded id", [](CableType& t) { t.id = " t1"; }, "", false},
      {"id padded after", [](CableType& t) { t.id = "t1\t"; }, "", false},
      {"64 id", [](CableType& t) { t.id = repeat("ü", 64); }, "", true},
      {"65 id", [](CableType& t) { t.id = repeat("i", 65); }, NAME, false},
      {"Paire", [](CableType& t) { t.kind = "Paire"; }, KIND, false},
      {"paires", [](CableType& t) { t.kind = "paires"; }, KIND, false},
      {"padded kind", [](CableType& t) { t.kind = "paire "; }, KIND, false},
      {"count 0", [](CableType& t) { t.count = 0; }, COUNT, false},
      {"112 pairs", [](CableType& t) { t.count = 112; }, "", true},
      {"113 pairs", [](CableType& t) { t.count = 113; }, COUNT, false},
      {"56 quads", [](CableType& t) { t.kind = "quarte", t.count = 56; }, "", true},
      {"57 quads", [](CableType& t) { t.kind = "quarte", t.count = 57; }, COUNT, false},
      {"224 conductors", [](CableType& t) { t.kind = "conducteur", t.count = 224; }, "", true},
      {"225 conductors", [](CableType& t) { t.kind = "conducteur", t.count = 225; }, COUNT, false},
      {"65535 quads", [](CableType& t) { t.kind = "quarte", t.count = 65535; }, COUNT, false},
      {"section 400", [](CableType& t) { t.section_mm2 = 400; }, "", true},
      {"section 0.5", [](CableType& t) { t.section_mm2 = 0.5; }, "", true},
      {"section 400.5", [](CableType& t) { t.section_mm2 = 400.5; }, SECTION, false},
      {"section 0", [](CableType& t) { t.section_mm2 = 0; }, SECTION, false},
      {"section -1", [](CableType& t) { t.section_mm2 = -1; }, SECTION, false},
      {"section NaN", [](CableType& t) { t.section_mm2 = std::nan(""); }, SECTION, false},
      {"section inf", [](CableType& t) { t.section_mm2 = std::numeric_limits<double>::infinity(); }, SECTION, false},
      {"blank name and wrong kind", [](CableType& t) { t.name = ""; t.kind = "x"; }, NAME, false},
      {"wrong kind and count", [](CableType& t) { t.kind = "x"; t.count = 0; }, KIND, false},
      {"tombstone", [](CableType& t) { t.deleted = true; }, "", true},
      {"broken tombstone", [](CableType& t) { t.deleted = true; t.count = 0; }, COUNT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so that a change cannot leak into the next one.
    CableType type = sound_type();
    c.change(type);
    // No issue is turned into an empty text, which is how the table writes a type without a
    // problem.
    EXPECT_EQ(type.issue().value_or(""), c.issue);
    EXPECT_EQ(type.sync_valid(), c.sync_valid);
    // The payload has to follow `sync_valid()` and not `issue()`. The rows with an empty or padded
    // id would tell the two apart.
    EXPECT_EQ(sync_protocol::Payload(type).validate(), c.sync_valid);
  }
}

TEST(CableType, Equality) {
  const CableType a = sound_type();
  CableType b = a;
  EXPECT_EQ(a, b);
  // The tombstone mark takes part in equality, so deleting a type counts as a change.
  b.deleted = true;
  EXPECT_NE(a, b);
  b = a;
  // A section of zero is not the same as no section, although neither names a usable size.
  b.section_mm2 = 0.0;
  EXPECT_NE(a, b);
  CableType c = a;
  // Sections are compared as numbers, so the two zeros are equal even though their bits differ.
  c.section_mm2 = -0.0;
  EXPECT_EQ(b, c);
  c.name = "câble 14 paires";
  EXPECT_NE(a, c);
}

// Every setting is written even when empty, so this text is the answer for both `{}` and `[]`. The
// reading test also cuts it by position, which ties that test to the first two keys and their
// order.
const std::string SETTINGS_EMPTY =
    R"({"lineFrom":"","lineTo":"","station":"","establishment":"","schema":"","originConnection":"",)"
    R"("destinationConnection":"","temperature":"","humidity":"","continuity":"","witnessPair":"","agent":"","entity":""})";
// The names stand in the order in which the fields are written and in which the array form is
// read.
const std::string SETTINGS_KEYS =
    "expected one of `lineFrom`, `lineTo`, `station`, `establishment`, `schema`, `originConnection`, "
    "`destinationConnection`, `temperature`, `humidity`, `continuity`, `witnessPair`, `agent`, `entity`";

TEST(CableSettings, ReadsOnEveryRoad) {
  // The first 27 characters of the empty form are the opening brace and the two empty line entries
  // with their commas. Cutting them off leaves the rest, from `station` on, to follow the new
  // beginning.
  const std::string two = R"({"lineFrom":"Paris","lineTo":"Lyon",)" + SETTINGS_EMPTY.substr(27);
  // Each field gets a different number, so two fields exchanged by the reader or the writer would
  // show.
  const std::string all = R"(["1","2","3","4","5","6","7","8","9","10","11","12","13"])";
  const std::string all_written =
      R"({"lineFrom":"1","lineTo":"2","station":"3","establishment":"4","schema":"5","originConnection":"6",)"
      R"("destinationConnection":"7","temperature":"8","humidity":"9","continuity":"10","witnessPair":"11","agent":"12","entity":"13"})";
  // The same values with the keys in reverse order: the output must still come back in the
  // writer's own order.
  const std::string all_keys = R"({"entity":"13","agent":"12","witnessPair":"11","continuity":"10","humidity":"9",)"
                               R"("temperature":"8","destinationConnection":"7","originConnection":"6","schema":"5",)"
                               R"("establishment":"4","station":"3","lineTo":"2","lineFrom":"1"})";
  // No setting is required, so an empty object and an empty array are both read. Null is still
  // refused: a field may be absent, but when it is present it must be a text.
  const Road cases[] = {
      {"{}", SETTINGS_EMPTY},
      {"[]", SETTINGS_EMPTY},
      {R"(["Paris","Lyon"])", two},
      {R"({"lineTo":"Lyon","lineFrom":"Paris"})", two},
      {all, all_written},
      {all_keys, all_written},
      {R"(["1","2","3","4","5","6","7","8","9","10","11","12","13","14"])", "error: trailing characters",
       "error: invalid length 14, expected fewer elements in array"},
      {R"(["1",2])", "error: invalid type: integer `2`, expected a string"},
      {R"({"lineFrom":null})", "error: invalid type: null, expected a string"},
      {R"({"lineFrom":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"LineFrom":""})", "error: unknown field `LineFrom`, " + SETTINGS_KEYS},
      {all_keys.substr(0, all_keys.size() - 1) + R"(,"extra":""})", "error: unknown field `extra`, " + SETTINGS_KEYS},
      {R"({"agent":"a","agent":"b"})", "error: duplicate field `agent`",
       R"({"lineFrom":"","lineTo":"","station":"","establishment":"","schema":"","originConnection":"",)"
       R"("destinationConnection":"","temperature":"","humidity":"","continuity":"","witnessPair":"","agent":"b","entity":""})"},
      {R"("x")", "error: invalid type: string \"x\", expected struct CableSettings"},
      {"true", "error: invalid type: boolean `true`, expected struct CableSettings"},
  };
  // Content gives its own wording for the over-long array.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(roads::without_place(roads::from_text<CableSettings>(c.input)), c.expected);
    // An empty third text means that the value road agrees with the others. For the repeated
    // `agent` it is filled in, because that road sees just the last value, `b`.
    EXPECT_EQ(roads::from_value<CableSettings>(c.input), c.value.empty() ? c.expected : c.value);
    // The row is recognised by its text-road error, so any other row ending in that same error
    // would also go without a content check.
    if (c.expected != "error: trailing characters") {
      EXPECT_EQ(roads::from_content<CableSettings>(c.input), c.expected);
    }
  }
}

// The thirteen settings share one rule: at most 120 characters and no NUL. Unlike the name of a
// cable type, a setting may be blank or padded.
TEST(CableSettings, Issue) {
  // Pointers to members let the same values run through every field. A setting added to the struct
  // has to be added here as well, or its limit goes untested.
  std::string CableSettings::*const fields[] = {
      &CableSettings::line_from,   &CableSettings::line_to,     &CableSettings::station,
      &CableSettings::establishment, &CableSettings::schema,    &CableSettings::origin_connection,
      &CableSettings::destination_connection, &CableSettings::temperature, &CableSettings::humidity,
      &CableSettings::continuity,  &CableSettings::witness_pair, &CableSettings::agent,
      &CableSettings::entity};
  EXPECT_FALSE(CableSettings{}.issue());
  CableSettings full;
  // Fills all fields to the limit at once. Each holds 120 characters in 240 bytes, so a limit
  // counted in bytes would refuse them.
  for (auto field : fields) full.*field = repeat("é", 120);
  EXPECT_FALSE(full.issue());
  EXPECT_TRUE(sync_protocol::Payload(full).validate());
  const struct {
    // Held as a string with its own length, because a NUL would end a plain C text: `ab` followed
    // by NUL has to arrive as three characters.
    std::string text;
    bool passes;
  } values[] = {{repeat("a", 121), false}, {std::string(1, '\0'), false}, {std::string("ab\0", 3), false},
                {"   ", true}, {" padded ", true}};
  for (auto field : fields) {
    for (const auto& value : values) {
      // Starts from empty settings, so the field under test is the one that can cause the message.
      CableSettings settings;
      settings.*field = value.text;
      EXPECT_EQ(settings.issue().value_or(""), value.passes ? "" : "texte trop long");
      EXPECT_EQ(sync_protocol::Payload(settings).validate(), value.passes);
    }
  }
}

// Thirteen names, `matrix` last. It is listed here even though an empty matrix is left out of the
// written form.
const std::string CHECK_KEYS =
    "expected one of `id`, `kind`, `date`, `temperature`, `humidity`, `continuity`, `witnessPair`, "
    "`insulationWiresMohm`, `insulationEarthMohm`, `agent`, `entity`, `observations`, `matrix`";

// `id` and `kind` are required and everything else has a default. Reading accepts more than the
// sheet's own check does: kinds, dates and cell keys are judged there, not here.
TEST(TechnicalCheck, ReadsOnEveryRoad) {
  // The two insulation readings are written as null when absent, whereas an empty matrix is not
  // written at all. An input with `"matrix":{}` therefore comes back as this same text.
  const std::string bare =
      R"({"id":"c","kind":"pose","date":"","temperature":"","humidity":"","continuity":"","witnessPair":"",)"
      R"("insulationWiresMohm":null,"insulationEarthMohm":null,"agent":"","entity":"","observations":""})";
  // Drops the closing brace, adds the tail and closes again. The tail has to bring its own leading
  // comma.
  const auto with = [&](std::string_view tail) { return bare.substr(0, bare.size() - 1) + std::string(tail) + "}"; };
  // Rebuilds the bare text around the two readings: the part before the first reading, both new
  // values, then everything from the comma before `agent`.
  const auto readings = [&](std::string_view wires, std::string_view earth) {
    const std::size_t at = bare.find(R"("insulationWiresMohm")");
    return bare.substr(0, at) + R"("insulationWiresMohm":)" + std::string(wires) + R"(,"insulationEarthMohm":)" +
           std::string(earth) + bare.substr(bare.find(R"(,"agent")"));
  };
  // Cells are written sorted by the bytes of their key, so `10-1` comes before `2-1`, and `T-1`
  // after both. In the array form with nine elements, 7 lands on the earth reading and comes back
  // as `7.0`.
  const Road cases[] = {
      {R"({"id":"c","kind":"pose"})", bare},
      {R"(["c","pose"])", bare},
      {R"({"kind":"pose","id":"c","matrix":{}})", bare},
      {R"({"id":"c","kind":"pose","insulationWiresMohm":2000,"insulationEarthMohm":2000.5})", readings("2000.0", "2000.5")},
      {R"(["c","pose","","","","","",null,7])", readings("null", "7.0")},
      {R"({"id":"c","kind":"pose","matrix":{"2-1":"12","10-1":">2000","T-1":"x"}})",
       with(R"(,"matrix":{"10-1":">2000","2-1":"12","T-1":"x"})")},
      // a repeated cell keeps its last reading on every road
      {R"({"id":"c","kind":"pose","matrix":{"2-1":"1","3-1":"5","2-1":"9"}})", with(R"(,"matrix":{"2-1":"9","3-1":"5"})")},
      {R"({"id":"c"})", "error: missing field `kind`"},
      {R"({"date":""})", "error: missing field `id`"},
      {"[]", "error: invalid length 0, expected struct TechnicalCheck with 13 elements"},
      {R"(["c"])", "error: invalid length 1, expected struct TechnicalCheck with 13 elements"},
      {R"(["c","pose","","","","","",null,null,"","","",{},1])", "error: trailing characters",
       "error: invalid length 14, expected fewer elements in array"},
      {R"({"id":"c","kind":"pose","insulationWiresMohm":">2000"})", "error: invalid type: string \">2000\", expected f64"},
      {R"({"id":"c","kind":"pose","matrix":{"2-1":12}})", "error: invalid type: integer `12`, expected a string"},
      {R"({"id":"c","kind":"pose","matrix":null})", "error: invalid type: null, expected a map"},
      {R"({"id":"c","kind":"pose","date":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"c","kind":"pose","Kind":"pose"})", "error: unknown field `Kind`, " + CHECK_KEYS},
      {R"({"id":"c","kind":"pose","kind":"pose"})", "error: duplicate field `kind`", bare},
      {"1.5", "error: invalid type: floating point `1.5`, expected struct TechnicalCheck"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(roads::without_place(roads::from_text<TechnicalCheck>(c.input)), c.expected);
    // The repeated `kind` is where this differs from the text road: the tree has already merged
    // both entries, so the bare check comes out instead of an error.
    EXPECT_EQ(roads::from_value<TechnicalCheck>(c.input), c.value.empty() ? c.expected : c.value);
    // The array of 14 elements is left out here, as the table holds its wording for the text and
    // value roads but not for this one.
    if (c.expected != "error: trailing characters") {
      EXPECT_EQ(roads::from_content<TechnicalCheck>(c.input), c.expected);
    }
  }
}

TEST(TechnicalCheck, ValueFormAndEquality) {
  TechnicalCheck check = common::from_text<TechnicalCheck>(R"({"id":"c","kind":"pose","matrix":{"2-1":"3"}})");
  // The value form sorts its keys by name, while the text form keeps the order of the fields. The
  // same two roundings of the shape apply: absent readings are null and a filled matrix is
  // present.
  EXPECT_EQ(common::write_json(common::to_value(check)),
            R"({"agent":"","continuity":"","date":"","entity":"","humidity":"","id":"c","insulationEarthMohm":null,)"
            R"("insulationWiresMohm":null,"kind":"pose","matrix":{"2-1":"3"},"observations":"","temperature":"",)"
            R"("witnessPair":""})");
  // Writing and reading back must lose nothing, the matrix included.
  EXPECT_EQ(common::from_text<TechnicalCheck>(common::to_text(check)), check);

  TechnicalCheck other = check;
  other.matrix["3-1"] = "4";
  EXPECT_NE(check, other);
  other = check;
  // Cells are compared as typed texts, so `3` and `3.0` differ although they read as the same
  // number.
  other.matrix["2-1"] = "3.0";
  EXPECT_NE(check, other);
  check.insulation_wires_mohm = 1500;
  other = check;
  other.insulation_wires_mohm = 1500.0;
  EXPECT_EQ(check, other);
  // Both copies hold the same wires reading at this point, so the result rests on the earth
  // reading alone: zero against none.
  check.insulation_earth_mohm = 0;
  other.insulation_earth_mohm.reset();
  EXPECT_NE(check, other);
}

const std::string SEGMENT_KEYS = "expected one of `id`, `lot`, `manufacturer`, `lengthM`, `connection`, `added`";

// Only `id` is required. The reader does not judge values: an empty id and a length of -5 are read
// and written back, and it is left to the sheet's check to refuse them.
TEST(Segment, ReadsOnEveryRoad) {
  // `added` is written even when false, unlike the `deleted` mark of a cable type.
  const std::string bare = R"({"id":"s","lot":"","manufacturer":"","lengthM":null,"connection":"","added":false})";
  const std::string full = R"({"id":"s","lot":"L","manufacturer":"M","lengthM":12.5,"connection":"C","added":true})";
  // A key counts as repeated once it has been seen, whatever its value: `lengthM` given first as
  // null and then as 3 is still a duplicate on the text road.
  const Road cases[] = {
      {R"({"id":"s"})", bare},
      {R"(["s"])", bare},
      {R"(["s","L","M",12.5,"C",true])", full},
      {R"({"added":true,"connection":"C","lengthM":12.5,"manufacturer":"M","lot":"L","id":"s"})", full},
      {R"({"id":"s","lengthM":153})", R"({"id":"s","lot":"","manufacturer":"","lengthM":153.0,"connection":"","added":false})"},
      {R"({"id":"","lengthM":-5})", R"({"id":"","lot":"","manufacturer":"","lengthM":-5.0,"connection":"","added":false})"},
      {R"({"id":"s","lengthM":null})", bare},
      {R"({"id":"s","lengthM":"153"})", "error: invalid type: string \"153\", expected f64"},
      {R"({"id":"s","lot":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"s","added":null})", "error: invalid type: null, expected a boolean"},
      {R"({"lot":"L"})", "error: missing field `id`"},
      {R"({"id":"s","x":1})", "error: unknown field `x`, " + SEGMENT_KEYS},
      {R"({"id":"s","id":"t"})", "error: duplicate field `id`",
       R"({"id":"t","lot":"","manufacturer":"","lengthM":null,"connection":"","added":false})"},
      {R"({"id":"s","lengthM":null,"lengthM":3})", "error: duplicate field `lengthM`",
       R"({"id":"s","lot":"","manufacturer":"","lengthM":3.0,"connection":"","added":false})"},
      {"[]", "error: invalid length 0, expected struct Segment with 6 elements"},
      {R"("s")", "error: invalid type: string \"s\", expected struct Segment"},
  };
  EXPECT_ROADS(Segment, cases);
  EXPECT_EQ(roads::from_value<Segment>(R"(["s","L","M",1,"C",true,1])"),
            "error: invalid length 7, expected fewer elements in array");
  EXPECT_EQ(roads::without_place(roads::from_text<Segment>(R"(["s","L","M",1,"C",true,1])")), "error: trailing characters");

  // The values follow the order of the fields, the same order as in the array form: id, lot,
  // manufacturer, length, connection, added.
  Segment a{"s", "L", "M", 0.0, "C", false};
  Segment b = a;
  b.length_m = -0.0;
  EXPECT_EQ(a, b);
  b.length_m.reset();
  EXPECT_NE(a, b);
  // Going back to the original first makes `added` the one difference.
  b = a;
  b.added = true;
  EXPECT_NE(a, b);
}

// Here `manufacturer` comes before `lot`, the reverse of a segment. In the array form the position
// decides, so the two must not be mixed up.
const std::string JUNCTION_KEYS =
    "expected one of `id`, `pkKm`, `manufacturer`, `lot`, `fitter`, `entity`, `date`, `added`";

TEST(Junction, ReadsOnEveryRoad) {
  const std::string bare =
      R"({"id":"j","pkKm":null,"manufacturer":"","lot":"","fitter":"","entity":"","date":"","added":false})";
  // Serves both as expected text and, further down, as input for the value form and the equality
  // checks.
  const std::string full =
      R"({"id":"j","pkKm":123.666,"manufacturer":"M","lot":"L","fitter":"F","entity":"E","date":"2024-01-02","added":true})";
  // Null stands for a missing PK but for no other field: `["j",null]` is read, while a third null
  // is refused as a text. A PK of 5000 is read as well, though the sheet's check stops at 2000.
  const Road cases[] = {
      {R"({"id":"j"})", bare},
      {R"(["j"])", bare},
      {R"(["j",null])", bare},
      {R"(["j",123.666,"M","L","F","E","2024-01-02",true])", full},
      {R"({"id":"j","pkKm":5000})", R"({"id":"j","pkKm":5000.0,"manufacturer":"","lot":"","fitter":"","entity":"","date":"","added":false})"},
      {R"({"id":"j","pkKm":-1})", R"({"id":"j","pkKm":-1.0,"manufacturer":"","lot":"","fitter":"","entity":"","date":"","added":false})"},
      {R"({"id":"j","pkKm":0})", R"({"id":"j","pkKm":0.0,"manufacturer":"","lot":"","fitter":"","entity":"","date":"","added":false})"},
      {R"({"id":"j","PkKm":1})", "error: unknown field `PkKm`, " + JUNCTION_KEYS},
      {R"({"pkKm":1})", "error: missing field `id`"},
      {R"(["j",null,null])", "error: invalid type: null, expected a string"},
      {R"(["j",null,"","","","","",null])", "error: invalid type: null, expected a boolean"},
      {R"({"id":"j","pkKm":"1"})", "error: invalid type: string \"1\", expected f64"},
      {R"({"id":"j","fitter":"a","fitter":"a"})", "error: duplicate field `fitter`",
       R"({"id":"j","pkKm":null,"manufacturer":"","lot":"","fitter":"a","entity":"","date":"","added":false})"},
      {"[]", "error: invalid length 0, expected struct Junction with 8 elements"},
      {"false", "error: invalid type: boolean `false`, expected struct Junction"},
  };
  EXPECT_ROADS(Junction, cases);
  EXPECT_EQ(roads::without_place(roads::from_text<Junction>(R"(["j",1,"","","","","",false,0])")),
            "error: trailing characters");
  EXPECT_EQ(roads::from_value<Junction>(R"(["j",1,"","","","","",false,0])"),
            "error: invalid length 9, expected fewer elements in array");
  // Sorted keys again, with 123.666 written back digit for digit.
  EXPECT_EQ(common::write_json(common::to_value(common::from_text<Junction>(full))),
            R"({"added":true,"date":"2024-01-02","entity":"E","fitter":"F","id":"j","lot":"L","manufacturer":"M","pkKm":123.666})");

  Junction a = common::from_text<Junction>(full);
  Junction b = a;
  EXPECT_EQ(a, b);
  b.fitter = "f";
  EXPECT_NE(a, b);
  b = a;
  b.added = false;
  EXPECT_NE(a, b);
  // Both sides get the zero PK before they are compared, so the sign of zero is the one difference
  // and must not matter.
  a.pk_km = 0.0;
  b = a;
  b.pk_km = -0.0;
  EXPECT_EQ(a, b);
  b.pk_km.reset();
  EXPECT_NE(a, b);
}

const std::string EVENT_KEYS = "expected one of `id`, `kind`, `date`, `description`, `agent`, `entity`";

// `kind` and `date` are plain texts to the reader: an unknown kind and a date that is none come
// back unchanged. The sheet's check is where they are refused.
TEST(CableEvent, ReadsOnEveryRoad) {
  const std::string bare = R"({"id":"e","kind":"pose","date":"","description":"","agent":"","entity":""})";
  const Road cases[] = {
      {R"({"id":"e","kind":"pose"})", bare},
      {R"(["e","pose"])", bare},
      {R"({"id":"e","kind":"inconnu","date":"pas une date"})",
       R"({"id":"e","kind":"inconnu","date":"pas une date","description":"","agent":"","entity":""})"},
      {R"(["e","pose","d","x","a","n"])", R"({"id":"e","kind":"pose","date":"d","description":"x","agent":"a","entity":"n"})"},
      {R"({"id":"e"})", "error: missing field `kind`"},
      {R"({"date":""})", "error: missing field `id`"},
      {R"({"id":"e","kind":"pose","date":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"e","kind":"pose","agent":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"e","kind":"pose","other":""})", "error: unknown field `other`, " + EVENT_KEYS},
      {R"({"id":"e","kind":"pose","kind":"autre"})", "error: duplicate field `kind`",
       R"({"id":"e","kind":"autre","date":"","description":"","agent":"","entity":""})"},
      {"[]", "error: invalid length 0, expected struct CableEvent with 6 elements"},
      {R"(["e"])", "error: invalid length 1, expected struct CableEvent with 6 elements"},
      {"null", "error: invalid type: null, expected struct CableEvent"},
  };
  EXPECT_ROADS(CableEvent, cases);
  // The content road counts the whole array and names the six elements it wanted, where the text
  // road would speak of trailing characters.
  EXPECT_EQ(roads::from_content<CableEvent>(R"(["e","k","","","","",""])"),
            "error: invalid length 7, expected 6 elements in sequence");

  CableEvent a{"e", "pose", "", "", "Ana", ""};
  CableEvent b = a;
  EXPECT_EQ(a, b);
  b.agent = "ana";
  EXPECT_NE(a, b);
}

// An identifier needs 1 to 64 characters and no NUL, and must occur once in its list. It is
// compared exactly: case and trailing spaces make a difference, and a single space is accepted,
// which the sync check of a cable type would refuse.
TEST(IdsOk, OneListAtATime) {
  const auto segments = [](std::vector<std::string> ids) {
    std::vector<Segment> parts;
    // `emplace_back()` returns the new segment, whose id is then filled. Moving out of the texts
    // is harmless because the list was passed by value.
    for (std::string& id : ids) parts.emplace_back().id = std::move(id);
    return parts;
  };
  const struct {
    const char* what;
    // Texts with a NUL are given with an explicit length, as they would otherwise end at that
    // character.
    std::vector<std::string> ids;
    bool ok;
  } cases[] = {
      {"empty list", {}, true},
      {"64 characters", {repeat("a", 64)}, true},
      {"65 characters", {repeat("a", 65)}, false},
      {"64 two-byte letters", {repeat("é", 64)}, true},
      {"empty identifier last", {"a", "b", ""}, false},
      {"NUL first", {std::string("\0ab", 3)}, false},
      {"NUL inside", {std::string("a\0b", 3)}, false},
      {"NUL last", {std::string("ab\0", 3)}, false},
      {"lone NUL", {std::string(1, '\0')}, false},
      {"twice the same", {"a", "b", "a"}, false},
      {"case differs", {"a", "A"}, true},
      {"trailing space differs", {"a", "a "}, true},
      {"one space", {" "}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ids_ok(segments(c.ids)), c.ok);
    // The same identifiers go through a list of events, since the test must hold for each type of
    // row and not just for segments.
    std::vector<CableEvent> events;
    for (const std::string& id : c.ids) events.emplace_back().id = id;
    EXPECT_EQ(ids_ok(events), c.ok);
  }
  // Lists are tested apart: a segment and a junction may share an identifier.
  EXPECT_TRUE(ids_ok(segments({"x"})));
  std::vector<Junction> junctions(1);
  junctions[0].id = "x";
  EXPECT_TRUE(ids_ok(junctions));
}

// The command bridge reads a record argument through nlohmann's get<T>().
TEST(CableCommandArguments, DecodeThroughTheValueReader) {
  // Covers the array form, an object with a single setting, and an object with an unknown key.
  const nlohmann::json arguments = nlohmann::json::parse(
      R"({"cableType":["","Câble","quarte",7],"settings":{"agent":"Ana"},"bad":{"name":"N","kind":"paire","count":4,"x":1}})");
  const CableType type = arguments.at("cableType").get<CableType>();
  EXPECT_EQ(type.name, "Câble");
  // Seven quads of four conductors each make 28.
  EXPECT_EQ(type.conductors(), 28U);
  EXPECT_EQ(arguments.at("settings").get<CableSettings>().agent, "Ana");
  try {
    (void)arguments.at("bad").get<CableType>();
    // Reached when the unknown key was let through. Without this line the test would pass although
    // nothing was thrown.
    ADD_FAILURE() << "read";
  } catch (const common::ReadError& error) {
    // The reader's own error type passes through nlohmann's `get` unchanged, and its message
    // carries no line or column because a value has no place in a text.
    EXPECT_EQ(std::string(error.what()), "unknown field `x`, " + TYPE_KEYS);
  }
  // The conversion works the other way too, with sorted keys and with `deleted` left out as in the
  // text form.
  EXPECT_EQ(nlohmann::json(type).dump(),
            R"({"count":7,"id":"","kind":"quarte","name":"Câble","sectionMm2":null,"symbol":""})");
}

}  // namespace fiche_vie_cable_parts_test
