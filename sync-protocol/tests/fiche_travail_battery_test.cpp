// Work sheets and battery tests: the one form of both records on every
// road, the validity tests with every bound at its limit and one past it,
// the scan check, the scan's source, the kind and the payload check.
#include "sync_protocol/battery_test.hpp"
#include "sync_protocol/fiche_travail.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace fiche_travail_battery_test {

using roads::Road;

using sync_protocol::battery_test::BatteryTest;
using sync_protocol::fiche_travail::FicheTravail;
using nlohmann::json;

// Puts a type's name into an expected error: with "BatteryTest", `expected struct $R` becomes
// `expected struct BatteryTest`. The search restarts from the front after a replacement, so a name
// that itself contained `$R` would loop forever.
std::string named(std::string text, std::string_view name) {
  const std::string mark = "$R";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
    text.replace(at, mark.size(), name);
  return text;
}

// One table serves both records because only the name shown in two of the errors differs. A change
// to how one of them is read or written, without the other, fails here.
template <class T>
void expect_document_roads(std::string_view name) {
  // `deleted` is written even when false, unlike in the maintenance sheet, so the text written
  // back has both fields. Numbers inside `doc` keep their kind: 153.0 does not become 153, and
  // -0.0 keeps its sign. Object keys come back sorted, b then a as a then b. `doc` has no default,
  // and a null `doc` is not a missing one.
  const Road cases[] = {
      {R"({"doc":{"docType":"fiche"}})", R"({"doc":{"docType":"fiche"},"deleted":false})"},
      {R"({"deleted":true,"doc":null})", R"({"doc":null,"deleted":true})"},
      {R"({"doc":"texte"})", R"({"doc":"texte","deleted":false})"},
      {R"({"doc":[1,153.0,-0.0]})", R"({"doc":[1,153.0,-0.0],"deleted":false})"},
      {R"([{"b":1,"a":2}])", R"({"doc":{"a":2,"b":1},"deleted":false})"},
      {R"([{},true])", R"({"doc":{},"deleted":true})"},
      {R"({"deleted":true})", "error: missing field `doc`"},
      {R"({"doc":{},"deleted":null})", "error: invalid type: null, expected a boolean"},
      {R"({"doc":{},"deleted":1})", "error: invalid type: integer `1`, expected a boolean"},
      {R"({"doc":{},"scan":{}})", "error: unknown field `scan`, expected `doc` or `deleted`"},
      {R"({"doc":{},"doc":null})", "error: duplicate field `doc`", R"({"doc":null,"deleted":false})"},
      {"[]", named("error: invalid length 0, expected struct $R with 2 elements", name)},
      {R"([{},"true"])", "error: invalid type: string \"true\", expected a boolean"},
      {"true", named("error: invalid type: boolean `true`, expected struct $R", name)},
  };
  EXPECT_ROADS(T, cases);
  EXPECT_EQ(roads::from_value<T>(R"([{},false,null])"), "error: invalid length 3, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<T>(R"([{},false,null])"), "error: invalid length 3, expected 2 elements in sequence");
}

TEST(SheetDocuments, WorkSheetsAndBatteryTestsReadOnEveryRoad) {
  expect_document_roads<FicheTravail>("FicheTravail");
  expect_document_roads<BatteryTest>("BatteryTest");
  const std::string text = R"({"doc":{"date":"2024-05-02","x":[1,2]},"deleted":false})";
  // The text holds nothing that tells the two records apart: read as either type, it gives the
  // same document and flag.
  const auto sheet = common::from_text<FicheTravail>(text);
  const auto test = common::from_text<BatteryTest>(text);
  EXPECT_TRUE(common::json_equal(sheet.doc, test.doc));
  EXPECT_EQ(sheet.deleted, test.deleted);
}

// 64 lower-case hex digits, from which rows below make 63 by dropping the first and 65 by adding
// one.
const std::string HASH = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

json work_document() {
  // The scan is complete, so a row can spoil one member and know the refusal comes from it. Its
  // size is parsed from text and held as an unsigned number, while the rows that set a size from
  // an int hold a signed one; the check has to take both.
  return json::parse(R"({"docType":"fiche","date":"2024-05-02","createdBy":"u-1","createdAt":"2024-05-02T08:00:00Z",
                         "updatedBy":"u-1","updatedAt":"2024-05-02T09:00:00Z","logoHash":null,
                         "scan":{"sourceId":"5f0c1a8e-3b7d-4c2a-9e61-0d4b2f8a7c13",
                                 "hash":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                                 "name":"fiche signée.pdf","mime":"application/pdf","size":48213,"pages":2},
                         "releves":[{"equipement":"CdV 12","valeur":1.5}]})");
}

using Change = std::function<void(json&)>;
// The copies in the capture let the function outlive this call; it runs only once the loop reaches
// its row.
Change set(std::string key, json value) { return [key, value](json& d) { d[key] = value; }; }
Change erase(std::string key) { return [key](json& d) { d.erase(key); }; }
// Relies on the document having a scan object. Were it missing or null, the indexing would quietly
// create one with this single member.
Change set_scan(std::string key, json value) { return [key, value](json& d) { d["scan"][key] = value; }; }

TEST(FicheTravail, Validity) {
  // The date must be a real calendar day, so 2024-02-30 fails, yet 2024-5-2 passes without its
  // zeros. A null scan counts as none, but `{}` is a scan with its members missing. Case matters
  // for the scan's hash, not for the logo. The name's limit includes the extension: 251 letters
  // and ".pdf" make 255 bytes. The size runs from 1 to 31,457,280, which is 30 * 1024 * 1024.
  const struct {
    const char* what;
    Change change;
    bool valid;
  } cases[] = {
      {"a work sheet", [](json&) {}, true},
      {"instructions without date",
       [](json& d) {
         // The date is required by kind: `consignes` may go without one, while a `fiche` without
         // it is refused further down.
         d["docType"] = "consignes";
         d.erase("date");
       },
       true},
      {"instructions dated day first",
       [](json& d) {
         // For `consignes` a date that is present is not held to the calendar form either; the
         // same text on a `fiche` fails.
         d["docType"] = "consignes";
         d["date"] = "31/12/2024";
       },
       true},
      {"a sheet dated day first", set("date", "31/12/2024"), false},
      {"a sheet dated 2024-02-30", set("date", "2024-02-30"), false},
      {"a sheet dated with a time", set("date", "2024-05-02T08:00"), false},
      {"a sheet dated 2024-5-2", set("date", "2024-5-2"), true},
      {"a sheet without date", erase("date"), false},
      {"a sheet dated by a number", set("date", 20240502), false},
      {"docType with a capital", set("docType", "Fiche"), false},
      {"docType in the singular", set("docType", "consigne"), false},
      {"no docType", erase("docType"), false},
      {"empty updatedBy", set("updatedBy", ""), false},
      {"updatedBy of 500 bytes", set("updatedBy", std::string(500, 'u')), true},
      {"updatedBy of 501 bytes", set("updatedBy", std::string(501, 'u')), false},
      {"no updatedAt", erase("updatedAt"), false},
      {"createdAt as null", set("createdAt", nullptr), false},
      {"a logo in upper case", set("logoHash", std::string(64, 'E')), true},
      {"a logo of 63 digits", set("logoHash", std::string(63, 'e')), false},
      {"no scan", erase("scan"), true},
      {"a null scan", set("scan", nullptr), true},
      {"an empty scan", set("scan", json::object()), false},
      {"a scan as a string", set("scan", "fiche.pdf"), false},
      {"a scan as an array", set("scan", json::array()), false},
      {"a bare upper-case source", set_scan("sourceId", "5F0C1A8E3B7D4C2A9E610D4B2F8A7C13"), true},
      {"a source in braces", set_scan("sourceId", "{5f0c1a8e-3b7d-4c2a-9e61-0d4b2f8a7c13}"), true},
      {"a source as a URN", set_scan("sourceId", "urn:uuid:5f0c1a8e-3b7d-4c2a-9e61-0d4b2f8a7c13"), true},
      {"a source that is no UUID", set_scan("sourceId", "scan-1"), false},
      {"a hash in upper case", set_scan("hash", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF"),
       false},
      {"a hash of 63 digits", set_scan("hash", HASH.substr(1)), false},
      {"a name of 255 bytes", set_scan("name", std::string(251, 'n') + ".pdf"), true},
      {"a name of 256 bytes", set_scan("name", std::string(252, 'n') + ".pdf"), false},
      {"an empty name", set_scan("name", ""), false},
      {"a name with a slash", set_scan("name", "scans/fiche.pdf"), false},
      {"a name with a backslash", set_scan("name", "scans\\fiche.pdf"), false},
      {"a name with NUL", set_scan("name", std::string("fiche\0.pdf", 10)), false},
      {"image/png", set_scan("mime", "image/png"), true},
      {"image/jpeg", set_scan("mime", "image/jpeg"), true},
      {"image/jpg", set_scan("mime", "image/jpg"), false},
      {"application/x-pdf", set_scan("mime", "application/x-pdf"), false},
      {"a size of 1", set_scan("size", 1), true},
      {"a size of 30 MiB", set_scan("size", 31'457'280), true},
      {"a size of 30 MiB and a byte", set_scan("size", 31'457'281), false},
      {"a size of 0", set_scan("size", 0), false},
      {"a size of -1", set_scan("size", -1), false},
      {"a size of 5.0", set_scan("size", 5.0), false},
      {"a size as text", set_scan("size", "5"), false},
      {"no size", [](json& d) { d["scan"].erase("size"); }, false},
  };
  for (const auto& c : cases) {
    FicheTravail sheet{work_document(), false};
    c.change(sheet.doc);
    // The document is built anew for this row, and the payload must give the same verdict as the
    // record it wraps.
    EXPECT_EQ(sheet.valid(), c.valid) << c.what;
    EXPECT_EQ(sync_protocol::Payload(sheet).validate(), c.valid) << c.what;
  }
  // Sizes parsed from text keep their kind: 1e3 and 5.0 are no integers.
  for (const char* size : {"1e3", "5.0"}) {
    FicheTravail sheet{work_document(), false};
    // As a number 1e3 is 1000, well within the range, so the refusal rests on its being held as
    // floating point and not on its value.
    sheet.doc["scan"]["size"] = common::parse_json(size);
    EXPECT_FALSE(sheet.valid()) << size;
  }
}

TEST(FicheTravail, TombstonesHoldNull) {
  // The flag and the null go together: a deleted record must hold null, and a live one must hold
  // an object. The third row's document would pass as a live work sheet, so there the flag alone
  // causes the refusal.
  const struct {
    json doc;
    bool deleted;
    bool valid;
  } cases[] = {
      {nullptr, true, true},
      {json::object(), true, false},
      {work_document(), true, false},
      {nullptr, false, false},
      {json::array(), false, false},
      {"fiche", false, false},
  };
  for (const auto& c : cases) {
    // The extra parentheses are needed because the preprocessor does not see braces as grouping,
    // and the comma inside them would split the macro's argument.
    EXPECT_EQ((FicheTravail{c.doc, c.deleted}.valid()), c.valid) << c.doc.dump() << c.deleted;
    EXPECT_EQ((BatteryTest{c.doc, c.deleted}.valid()), c.valid) << c.doc.dump() << c.deleted;
  }
}

TEST(FicheTravail, KindAndScanSource) {
  const FicheTravail sheet{work_document(), false};
  EXPECT_EQ(sheet.doc_type(), "fiche");
  // The kind reads as empty text when the document is null or `docType` is no string, so it can be
  // asked of a tombstone.
  EXPECT_EQ((FicheTravail{nullptr, true}.doc_type()), "");
  EXPECT_EQ((FicheTravail{{{"docType", 1}}, false}.doc_type()), "");

  const auto source = common::Uuid::parse("5f0c1a8e-3b7d-4c2a-9e61-0d4b2f8a7c13");
  // scan_source() looks at the source alone: a scan whose hash would fail the check still gives
  // its source. A result therefore does not mean that the scan is valid.
  json bad_hash = work_document();
  bad_hash["scan"]["hash"] = "x";
  EXPECT_EQ(sync_protocol::fiche_travail::scan_source(bad_hash), source);
  EXPECT_EQ(sync_protocol::fiche_travail::scan_source(work_document()), source);
  json no_scan = work_document();
  no_scan.erase("scan");
  EXPECT_EQ(sync_protocol::fiche_travail::scan_source(no_scan), std::nullopt);
  json bad_source = work_document();
  // A source that does not parse gives the same empty result as a missing scan, a null scan or a
  // document that is no object, so the caller cannot tell these apart.
  bad_source["scan"]["sourceId"] = "scan-1";
  EXPECT_EQ(sync_protocol::fiche_travail::scan_source(bad_source), std::nullopt);
  EXPECT_EQ(sync_protocol::fiche_travail::scan_source(json::array()), std::nullopt);
  EXPECT_EQ(sync_protocol::fiche_travail::scan_source({{"scan", nullptr}}), std::nullopt);
}

// The defaults give one recording of three samples, so the rows below can change recording 0 and
// sample 1 in place.
json battery_document(std::size_t recordings = 1, std::size_t points = 3) {
  json document = json::parse(R"({"date":"2024-06-10","createdBy":"u-1","createdAt":"2024-06-10T08:00:00Z",
                                  "updatedBy":"u-1","updatedAt":"2024-06-10T18:00:00Z","batterie":"SCP 48 V"})");
  // Set as an array before the loop, so that zero recordings leave `[]`. Without this the member
  // would be missing, which the check refuses.
  document["enregistrements"] = json::array();
  for (std::size_t r = 0; r < recordings; ++r) {
    json recording = {{"voie", r}, {"points", json::array()}};
    // A sample is a list of four numbers and mixes integers with decimals, here {0, 48.5, -0.25,
    // 0.001} for the first, so the check must accept both kinds.
    for (std::size_t p = 0; p < points; ++p) recording["points"].push_back({p, 48.5, -0.25, 1e-3});
    document["enregistrements"].push_back(recording);
  }
  return document;
}

TEST(BatteryTest, Validity) {
  // JSON text cannot spell infinity or NaN, but a json value built in memory can hold them, so the
  // rows set them directly to reach the test for finite numbers.
  const double infinity = std::numeric_limits<double>::infinity();
  // An empty list of recordings passes while a missing one does not. The limits are 10 recordings
  // and, in the one recording tried, 50,000 samples. A sample must have exactly four numbers, so
  // three and five both fail, and negative integers are fine. The two February rows show that leap
  // years count: the 29th exists in 2024 and not in 2023.
  const struct {
    const char* what;
    // Each row brings its own starting document because the counts under test are set when it is
    // built.
    json doc;
    Change change;
    bool valid;
  } cases[] = {
      {"a test", battery_document(), [](json&) {}, true},
      {"no recording", battery_document(0), [](json&) {}, true},
      {"10 recordings", battery_document(10), [](json&) {}, true},
      {"11 recordings", battery_document(11), [](json&) {}, false},
      {"50,000 samples", battery_document(1, 50'000), [](json&) {}, true},
      {"50,001 samples", battery_document(1, 50'001), [](json&) {}, false},
      {"no recordings member", battery_document(), erase("enregistrements"), false},
      {"recordings as an object", battery_document(), set("enregistrements", json::object()), false},
      {"a recording without points", battery_document(), [](json& d) { d["enregistrements"][0].erase("points"); }, false},
      {"a recording as a list", battery_document(), [](json& d) { d["enregistrements"][0] = json::array(); }, false},
      {"a sample of three numbers", battery_document(), [](json& d) { d["enregistrements"][0]["points"][1] = {1, 2, 3}; },
       false},
      {"a sample of five numbers", battery_document(),
       [](json& d) { d["enregistrements"][0]["points"][1] = {1, 2, 3, 4, 5}; }, false},
      {"a sample holding a string", battery_document(),
       [](json& d) { d["enregistrements"][0]["points"][1][2] = "48,5"; }, false},
      {"a sample holding null", battery_document(), [](json& d) { d["enregistrements"][0]["points"][1][2] = nullptr; },
       false},
      {"a sample holding infinity", battery_document(),
       [infinity](json& d) { d["enregistrements"][0]["points"][1][2] = infinity; }, false},
      {"a sample holding NaN", battery_document(),
       [](json& d) { d["enregistrements"][0]["points"][1][0] = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"a sample of negative integers", battery_document(),
       [](json& d) { d["enregistrements"][0]["points"][1] = {-1, -2, 3, 4}; }, true},
      {"no date", battery_document(), erase("date"), false},
      {"a date of 2023-02-29", battery_document(), set("date", "2023-02-29"), false},
      {"a date of 2024-02-29", battery_document(), set("date", "2024-02-29"), true},
      {"createdBy of 500 bytes", battery_document(), set("createdBy", std::string(500, 'u')), true},
      {"createdBy of 501 bytes", battery_document(), set("createdBy", std::string(501, 'u')), false},
      {"empty updatedAt", battery_document(), set("updatedAt", ""), false},
      {"a logo of 64 digits", battery_document(), set("logoHash", HASH), true},
      {"a logo of 65 digits", battery_document(), set("logoHash", HASH + "0"), false},
  };
  for (const auto& c : cases) {
    BatteryTest test{c.doc, false};
    c.change(test.doc);
    EXPECT_EQ(test.valid(), c.valid) << c.what;
    EXPECT_EQ(sync_protocol::Payload(test).validate(), c.valid) << c.what;
  }
}

// The compact text of a document with one member "pad" after the fixed
// members is written out by hand so that its length is known without our
// writer: keys in byte order, `$PAD$` standing for the padding text.
constexpr std::string_view WORK_FRAME =
    R"({"createdAt":"t","createdBy":"u","docType":"consignes","pad":"$PAD$","updatedAt":"t","updatedBy":"u"})";
// This frame needs a date and a list of recordings to be valid, where the work frame avoids the
// date by using `consignes`. The mark sits where key order puts `pad`.
constexpr std::string_view BATTERY_FRAME =
    R"({"createdAt":"t","createdBy":"u","date":"2024-06-10","enregistrements":[],"pad":"$PAD$","updatedAt":"t","updatedBy":"u"})";

// The mark is cut out before parsing and the padding is set on the parsed document, so control
// characters in it need no escaping by hand. The frame must contain the mark: if the search
// failed, replace() would throw for a position past the end.
json padded(std::string_view frame, std::string pad) {
  json document = common::parse_json(std::string(frame).replace(frame.find("$PAD$"), 5, ""));
  document["pad"] = std::move(pad);
  return document;
}

TEST(SheetDocuments, SizeBoundsCountTheCompactTextInBytes) {
  // The two records have their own bounds, so each kind pairs its frame with its constant. Lambdas
  // that capture nothing convert to the plain function pointer.
  const struct {
    std::string_view frame;
    std::size_t bound;
    bool (*valid)(const json&);
  } kinds[] = {
      {WORK_FRAME, sync_protocol::fiche_travail::max_document_bytes,
       [](const json& d) { return FicheTravail{d, false}.valid(); }},
      {BATTERY_FRAME, sync_protocol::battery_test::max_document_bytes,
       [](const json& d) { return BatteryTest{d, false}.valid(); }},
  };
  for (const auto& kind : kinds) {
    // The frame's length without the five-byte mark is 96 bytes for the work sheet and 115 for the
    // battery test. What remains of the bound is the padding's room, and filling it exactly must
    // still pass.
    const std::size_t room = kind.bound - (kind.frame.size() - 5);
    EXPECT_TRUE(kind.valid(padded(kind.frame, std::string(room, 'x')))) << kind.bound;
    EXPECT_FALSE(kind.valid(padded(kind.frame, std::string(room + 1, 'x')))) << kind.bound;
    // A tab is written as two bytes, U+0002 as six, "é" as two.
    const std::size_t units = room / 10;
    // Whatever the division by 10 leaves over, 0 to 9 bytes, is filled with plain letters so that
    // the text ends exactly at the bound.
    const std::string rest(room - units * 10, 'x');
    std::string pad;
    // Four bytes in memory become ten in the text, so measuring the string instead of the written
    // form would let the overflow below through.
    for (std::size_t i = 0; i < units; ++i) pad += "\t\x02\xc3\xa9";
    EXPECT_TRUE(kind.valid(padded(kind.frame, pad + rest))) << kind.bound;
    // The extra tab is written as two bytes, which puts this document two over the bound.
    EXPECT_FALSE(kind.valid(padded(kind.frame, pad + rest + "\t"))) << kind.bound;
  }
}

}  // namespace fiche_travail_battery_test
