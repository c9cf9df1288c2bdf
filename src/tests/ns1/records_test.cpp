// The NS1 records read and written as stored JSON, and their checks: the
// search normalisation, the extraction's structure, the coverage before a
// publication and the limits of a request.
#include "ns1/checks.hpp"
#include "tests/ns1/fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ns1_records_test {

using domain::ErrorKind;
using test_refusals::refusal_of;

using ns1_testing::passes;
using ns1_testing::validation;

// Each refused decoding below gives this one message, whatever was wrong with the text, so the
// cases are told apart by the text printed on failure.
constexpr const char* unreadable = "Données enregistrées illisibles";
const std::string thirteen = R"(["","","","","","","","","","","","",""])";

// The input leaves out `states`, `box`, `review_note` and `identity`, gives its keys in another
// order and adds an unknown one. Reading fills the gaps; writing puts the keys in a fixed order,
// writes absent optionals as null and drops `extra`.
TEST(Ns1Records, RowReadsItsDefaultsAndWritesFourteenKeysInOrder) {
  const std::string minimal = R"({"family":"relais","key":"k","page":1,"board":2,"cells":[],"raw":[],"marks":[],)"
                              R"("anomalies":[],"kind":"material","qualified":false,"extra":{"deep":[1]}})";
  const ns1::Row row = ns1::decode<ns1::Row>(minimal);
  EXPECT_TRUE(row.states.empty());
  EXPECT_EQ(row.review_note, "");
  EXPECT_FALSE(row.box.has_value());
  EXPECT_FALSE(row.identity.has_value());
  EXPECT_EQ(ns1::encode(row),
            R"({"key":"k","page":1,"board":2,"box":null,"cells":[],"states":[],"raw":[],"marks":[],"anomalies":[],)"
            R"("kind":"material","qualified":false,"review_note":"","family":"relais","identity":null})");

  // Compares the encoded texts before and after a round trip. 4e20 lies beyond any 64-bit integer,
  // so it survives only if the box is read and written as doubles.
  ns1::Row boxed = ns1_testing::row();
  boxed.box = std::array<double, 4>{1.5, 2, 3, 4e20};
  boxed.identity = "m-1";
  EXPECT_EQ(ns1::encode(ns1::decode<ns1::Row>(ns1::encode(boxed))), ns1::encode(boxed));
}

TEST(Ns1Records, EveryReaderRefusesWhatIsNotItsForm) {
  // The body of a valid row without its braces, so that a case can append one fault and close the
  // object itself.
  const std::string row = R"("key":"k","page":1,"board":2,"cells":[],"raw":[],"marks":[],"anomalies":[],)"
                          R"("kind":"material","qualified":false,"family":"f")";
  // Beyond the annotated cases: a missing `key`, then a page of -1, of 4294967296, which is one
  // past the unsigned 32-bit range, and of 1.5, none of which may be rounded or wrapped. Last come
  // a list in place of an object, an empty text and 200 nested lists.
  for (const std::string& text : std::vector<std::string>{
           "{" + row + R"(,"key":"k2"})",                  // a key twice
           "{" + row + "} {}",                              // a second value
           "{" + row + "} x",                               // anything after
           "{" + row + R"(,"box":[1,2,3]})",                // a box of three numbers
           "{" + row + R"(,"box":[1,2,3,"4"]})",            // a box holding a text
           R"({"page":1,"board":2,"cells":[],"raw":[],"marks":[],"anomalies":[],"kind":"m","qualified":false,"family":"f"})",
           R"({"key":"k","page":-1,"board":2,"cells":[],"raw":[],"marks":[],"anomalies":[],"kind":"m","qualified":false,"family":"f"})",
           R"({"key":"k","page":4294967296,"board":2,"cells":[],"raw":[],"marks":[],"anomalies":[],"kind":"m","qualified":false,"family":"f"})",
           R"({"key":"k","page":1.5,"board":2,"cells":[],"raw":[],"marks":[],"anomalies":[],"kind":"m","qualified":false,"family":"f"})",
           "[]", "", std::string(200, '[') + std::string(200, ']')})
    EXPECT_EQ(refusal_of([&] { ns1::decode<ns1::Row>(text); }), validation(unreadable)) << text;
  // The counterpart of the refusals above: the same body with the largest page that fits,
  // 4294967295, and only white space after the closing brace.
  std::string top = "{" + row + "} \n";
  top.replace(top.find(R"("page":1)"), 8, R"("page":4294967295)");
  EXPECT_EQ(refusal_of([&] { ns1::decode<ns1::Row>(top); }).second, "none")
      << "the top of the unsigned range and white space after the value pass";
  // The untyped reader keeps the same rule on repeated keys, which many JSON readers settle by
  // keeping one of the values.
  EXPECT_EQ(refusal_of([&] { ns1::decode(R"({"a":1,"a":2})"); }), validation(unreadable));
  EXPECT_EQ(ns1::decode(R"( {"b":[1,{"c":null}]} )")["b"][1]["c"], nullptr);
}

TEST(Ns1Records, ExtractionAndPolicyNeedEveryFieldAndEqualBoardsEncodeEqually) {
  // Holds two unknown members, `note` inside the board and `from` at the top; both are accepted on
  // reading and absent from the text written back.
  const std::string complete = R"({"rows":[],"boards":[{"board":1,"page":1,"columns":4,"rows":0,"materials":0,)"
                               R"("excluded":0,"anomalies":[],"note":"x"}],"expected":2,"notes":"Légende",)"
                               R"("errors":[],"extractor":"ns1-geometry-1","from":"front"})";
  const ns1::Extraction extraction = ns1::decode<ns1::Extraction>(complete);
  EXPECT_EQ(ns1::encode(extraction),
            R"({"rows":[],"boards":[{"board":1,"page":1,"columns":4,"rows":0,"materials":0,"excluded":0,)"
            R"("anomalies":[]}],"expected":2,"notes":"Légende","errors":[],"extractor":"ns1-geometry-1"})");
  // Compares encodings of boards decoded separately, which holds because the key order is fixed
  // and unknown members are gone by then.
  EXPECT_EQ(ns1::encode(extraction.boards), ns1::encode(ns1::decode<ns1::Extraction>(complete).boards));

  // Cuts out the 12 characters of the member. Were they not found, `replace` would throw
  // `std::out_of_range`, so the case cannot pass on an unchanged text.
  std::string without_errors = complete;
  without_errors.replace(without_errors.find(R"("errors":[],)"), 12, "");
  EXPECT_EQ(refusal_of([&] { ns1::decode<ns1::Extraction>(without_errors); }), validation(unreadable));
  // `external_forbidden` is left out and the policy is refused: no default is assumed for it.
  EXPECT_EQ(refusal_of([&] { ns1::decode<ns1::Policy>(R"({"organization":"SNCF","expires":"","provenance":"p"})"); }),
            validation(unreadable));
  // The keys are already in the order of writing, so reading and writing must give back the
  // identical text.
  const std::string policy = R"({"organization":"SNCF","expires":"2027-01-31","external_forbidden":true,"provenance":"p"})";
  EXPECT_EQ(ns1::encode(ns1::decode<ns1::Policy>(policy)), policy);
}

// Sets the numbers at the ends of their ranges: the smallest signed 64-bit revision, the largest
// unsigned 32-bit quantity and the largest unsigned 64-bit column. They pass here because reading
// checks only form; the business limits, such as a quantity of at most 100000, belong to
// `validate_request`.
TEST(Ns1Records, RequestReadsAbsentOptionalsAndWritesSeventeenKeys) {
  const std::string text =
      R"({"id":"","revision":-9223372036854775808,"reference":"R","project":"P","company":"C","author":"A",)"
      R"("post":"S","recipient":"","delivery":"","comment":"","organization":"","project_id":null,)"
      R"("lines":[{"row_id":"r","quantity":4294967295,"destination":"","note":"","supply_reference":"",)"
      R"("supply_source":"","colour":"red"}],"columns":[18446744073709551615],"landscape":true,"other":1})";
  const ns1::Request request = ns1::decode<ns1::Request>(text);
  // The absent members do not all read alike: `company_id` and `installation_id` become null,
  // `usage_context` becomes an empty text. The unknown `colour` and `other` are gone.
  EXPECT_EQ(ns1::encode(request),
            R"({"id":"","revision":-9223372036854775808,"reference":"R","project_id":null,"company_id":null,)"
            R"("project":"P","company":"C","author":"A","post":"S","recipient":"","delivery":"","comment":"",)"
            R"("organization":"","usage_context":"","lines":[{"row_id":"r","installation_id":null,)"
            R"("quantity":4294967295,"destination":"","note":"","supply_reference":"","supply_source":""}],)"
            R"("columns":[18446744073709551615],"landscape":true})");

  // Each pair makes one change to the accepted text: a required member removed, a number outside
  // its range or with a fraction, a number where a text or null belongs, a key given twice. The
  // revision 9223372036854775808 is one above the largest signed 64-bit value.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {R"("author":"A",)", ""},
           {R"("quantity":4294967295)", R"("quantity":-1)"},
           {R"("quantity":4294967295)", R"("quantity":2.5)"},
           {R"("quantity":4294967295)", R"("quantity":4294967296)"},
           {R"("project_id":null)", R"("project_id":3)"},
           {R"("columns":[18446744073709551615])", R"("columns":[-1])"},
           {R"("revision":-9223372036854775808)", R"("revision":9223372036854775808)"},
           {R"("landscape":true)", R"("landscape":true,"landscape":false)"}}) {
    // Works on a copy, so the changes do not add up. A pattern that is not in the text makes
    // `replace` throw, so a case that has gone stale fails.
    std::string changed = text;
    changed.replace(changed.find(from), from.size(), to);
    EXPECT_EQ(refusal_of([&] { ns1::decode<ns1::Request>(changed); }), validation(unreadable)) << to;
  }
}

TEST(Ns1Checks, NormalisedTextsMeetOnOneForm) {
  // The dotted spellings of NS1 meet on `ns1`, but "NS 1" keeps its space and stays a different
  // text. Runs of other characters become one space, with none at either end. The French accents
  // listed here lose their marks, while ñ, ó and œ are kept, so folding is limited to certain
  // letters.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"N.S.1 Relais", "ns1 relais"},
           {"n.s1", "ns1"},
           {"N.S1", "ns1"},
           {"NS 1", "ns 1"},
           {"ÀÉÎÔÛÇ ÈÊËÄÏÖÜÙÂ", "aeiouc eeeaiouua"},
           {"  Relais   d'aiguille / N°12 ", "relais d aiguille n 12"},
           {"Cañón œil", "cañón œil"},
           {"...", ""},
           {"@AZ[`az{/09:_", "az az 09"},  // the ASCII neighbours of letters and digits
           {"", ""},
           {"ΣΟΦΊΑ İx", "σοφία i x"},  // full lower-casing; İ gives i and a combining dot, not alphanumeric
           {"a\u00a0b\tc—d", "a b c d"}}) {
    EXPECT_EQ(ns1::normalized(text), expected) << text;
    // Appended after a text, which stays as it is, its last space included.
    for (const std::string before : {"x", "x "}) {
      // What is already in `out` is neither normalised nor separated from the addition: "x"
      // followed by "N.S.1 Relais" gives "xns1 relais", and "x " followed by "..." stays "x ". A
      // caller who wants a space between two texts must add it.
      std::string out = before;
      // A fresh copy for each round, so nothing done to the argument reaches `text`, which is
      // still needed for the next round and the failure message.
      std::string room = text;
      ns1::append_normalized(out, room);
      EXPECT_EQ(out, before + expected) << text;
    }
  }
}

// Fills in the rows alone. Boards, notes and the expected count keep their defaults, which
// `validate_extraction` accepts; their presence is a matter for `coverage`.
ns1::Extraction extraction_of(std::vector<ns1::Row> rows) {
  ns1::Extraction extraction;
  extraction.rows = std::move(rows);
  return extraction;
}

TEST(Ns1Checks, ExtractionSizeLimitsComeBeforeAnyRow) {
  // The second argument, 10, is the number of pages of the source, the highest page a row may
  // name.
  const auto refusal = [](const ns1::Extraction& extraction) {
    return refusal_of([&] { ns1::validate_extraction(extraction, 10); });
  };
  // Without states this row would be refused on its own account. Getting the size message for
  // 10001 of them shows that the count is checked before any row is looked at.
  ns1::Row broken = ns1_testing::row();
  broken.states.clear();
  EXPECT_EQ(refusal(extraction_of(std::vector<ns1::Row>(10001, broken))), validation("Import trop volumineux"));
  std::vector<ns1::Row> rows;
  // Distinct keys keep the 10000 rows valid, so that only their number is under test. The last key
  // is then set to that of the first, which shows that repeats are found across the whole list and
  // not just between neighbours.
  for (int i = 0; i < 10000; ++i) rows.push_back(ns1_testing::row("k" + std::to_string(i)));
  EXPECT_EQ(refusal(extraction_of(rows)), passes);
  rows.back().key = "k0";
  EXPECT_EQ(refusal(extraction_of(rows)), validation("Ligne source ou structure invalide")) << "a key met twice";

  ns1::Extraction boards;
  // The boards are left at their default values: here only their number and the length of the
  // notes count, both accepted at exactly the limit.
  boards.boards.resize(500);
  boards.notes = std::string(100000, 'n');
  EXPECT_EQ(refusal(boards), passes);
  boards.boards.resize(501);
  EXPECT_EQ(refusal(boards), validation("Import trop volumineux"));
  boards.boards.resize(500);
  boards.notes = std::string(99999, 'n') + "é";  // 100001 bytes, 100000 characters
  EXPECT_EQ(refusal(boards), validation("Import trop volumineux"));
  // Nothing at all is a valid structure, since an extraction may be stored long before it is
  // complete enough for `coverage`.
  EXPECT_EQ(refusal(ns1::Extraction{}), passes);
}

TEST(Ns1Checks, EachRowConditionRefusesItsRow) {
  using Change = void (*)(ns1::Row&);
  // Each case changes one thing in a valid row. A `zero` state needs the cell to be exactly "0"
  // and an `empty` state needs exactly "", while a `value` state also allows an empty cell. Cells,
  // states and raw texts must number 13 each. The 20000-byte limit holds for cells but not for raw
  // texts. Board 1 is refused for a row, and a box must be finite with its second corner beyond
  // the first on both axes.
  const std::vector<std::tuple<const char*, Change, bool>> cases{
      {"as built", [](ns1::Row&) {}, true},
      {"zero state, cell 0", [](ns1::Row& r) { r.states[5] = "zero"; r.cells[5] = "0"; }, true},
      {"zero state, cell 00", [](ns1::Row& r) { r.states[5] = "zero"; r.cells[5] = "00"; }, false},
      {"zero state, cell 0.0", [](ns1::Row& r) { r.states[5] = "zero"; r.cells[5] = "0.0"; }, false},
      {"zero state, empty cell", [](ns1::Row& r) { r.states[5] = "zero"; r.cells[5] = ""; }, false},
      {"empty state, a space", [](ns1::Row& r) { r.states[0] = "empty"; r.cells[0] = " "; }, false},
      {"empty state, empty cell", [](ns1::Row& r) { r.states[0] = "empty"; r.cells[0] = ""; }, true},
      {"value state, empty cell", [](ns1::Row& r) { r.cells[0] = ""; }, true},
      {"state with a capital", [](ns1::Row& r) { r.states[1] = "Value"; }, false},
      {"state with a space", [](ns1::Row& r) { r.states[1] = "not applicable"; }, false},
      {"not_applicable state", [](ns1::Row& r) { r.states[1] = "not_applicable"; }, true},
      {"twelve states", [](ns1::Row& r) { r.states.pop_back(); }, false},
      {"fourteen cells", [](ns1::Row& r) { r.cells.emplace_back(); }, false},
      {"twelve raw texts", [](ns1::Row& r) { r.raw.pop_back(); }, false},
      {"raw text of any length", [](ns1::Row& r) { r.raw[0] = std::string(30000, 'r'); }, true},
      {"cell of 20000 bytes", [](ns1::Row& r) { r.cells[3] = std::string(20000, 'c'); }, true},
      {"cell of 20001 bytes", [](ns1::Row& r) { r.cells[3] = std::string(20001, 'c'); }, false},
      {"page 0", [](ns1::Row& r) { r.page = 0; }, false},
      {"last page", [](ns1::Row& r) { r.page = 10; }, true},
      {"page after the last", [](ns1::Row& r) { r.page = 11; }, false},
      {"board 1", [](ns1::Row& r) { r.board = 1; }, false},
      {"no box", [](ns1::Row& r) { r.box.reset(); }, true},
      {"box without width", [](ns1::Row& r) { r.box = std::array<double, 4>{5, 1, 5, 9}; }, false},
      {"box upside down", [](ns1::Row& r) { r.box = std::array<double, 4>{1, 9, 5, 1}; }, false},
      {"box to infinity", [](ns1::Row& r) { r.box = std::array<double, 4>{1, 1, 1.0 / 0.0, 9}; }, false},
      {"kind excluded_incomplete", [](ns1::Row& r) { r.kind = "excluded_incomplete"; }, true},
      {"kind with a capital", [](ns1::Row& r) { r.kind = "Material"; }, false},
  };
  for (const auto& [name, change, accepted] : cases) {
    ns1::Row row = ns1_testing::row();
    change(row);
    // The changed row stands second, behind a valid one with another key, so the check has to go
    // past the first row and the refusal cannot come from a repeated key.
    EXPECT_EQ(refusal_of([&] { ns1::validate_extraction(extraction_of({ns1_testing::row("k-0"), row}), 10); }),
              accepted ? passes : validation("Ligne source ou structure invalide"))
        << name;
  }
  // Pages start at 1 and end at the page count, so with a count of 0 no page is acceptable and any
  // row is refused.
  EXPECT_EQ(refusal_of([&] { ns1::validate_extraction(extraction_of({ns1_testing::row()}), 0); }),
            validation("Ligne source ou structure invalide"))
      << "a source of no page";
}

// Three boards: the legend, board 2 with two rows on page 3, board 3 with one row on page 4.
ns1::Extraction covered() {
  ns1::Extraction extraction;
  // The legend counts as a board: boards 1 to 3 must be present, although only 2 and 3 carry rows.
  extraction.expected = 3;
  extraction.notes = "Légende";
  // The numbers are, in order, board, page, columns, rows, materials and excluded. Board 2 on page
  // 3 thus declares 13 columns and 2 rows, a figure which must agree with the rows listed below.
  extraction.boards = {{1, 2, 1, 0, 0, 0, {}}, {2, 3, 13, 2, 2, 0, {}}, {3, 4, 13, 1, 1, 0, {}}};
  extraction.rows = {ns1_testing::row("a"), ns1_testing::row("b"), ns1_testing::row("c")};
  // The rows as built lie on board 2, page 3. The third must move on both counts, because a row is
  // counted for a board only when board and page both match.
  extraction.rows[2].board = 3;
  extraction.rows[2].page = 4;
  return extraction;
}

TEST(Ns1Checks, CoverageNeedsEveryBoardWholeAndEveryRowQualified) {
  constexpr const char* incomplete = "Rapport de couverture incomplet";
  constexpr const char* missing = "Planches, colonnes ou lignes manquantes";
  constexpr const char* unqualified = "Chaque ligne, exclusion et signalement doit être qualifié";
  using Change = void (*)(ns1::Extraction&);
  // Rows are counted against the declaration: moving one row to page 9 leaves board 2 with 1 of
  // its 2. Declaring 0 is refused even when no row is there, so a board after the legend needs at
  // least one. The legend may have any columns and rows, but no anomaly. A board numbered past the
  // expected count is not examined, whereas a row must be qualified whatever its board, and a row
  // of kind `incomplete` is refused even when qualified.
  const std::vector<std::tuple<const char*, Change, std::string>> cases{
      {"complete", [](ns1::Extraction&) {}, "none"},
      {"one board expected", [](ns1::Extraction& e) { e.expected = 1; }, incomplete},
      {"a document error", [](ns1::Extraction& e) { e.errors = {"Page illisible"}; }, incomplete},
      {"no notes", [](ns1::Extraction& e) { e.notes.clear(); }, incomplete},
      {"a board twice", [](ns1::Extraction& e) { e.boards.push_back(e.boards[2]); }, missing},
      {"a board missing", [](ns1::Extraction& e) { e.boards.pop_back(); }, missing},
      {"12 columns", [](ns1::Extraction& e) { e.boards[1].columns = 12; }, missing},
      {"14 columns", [](ns1::Extraction& e) { e.boards[1].columns = 14; }, missing},
      {"0 rows declared", [](ns1::Extraction& e) { e.boards[2].rows = 0; e.rows.pop_back(); }, missing},
      {"rows read elsewhere", [](ns1::Extraction& e) { e.rows[1].page = 9; }, missing},
      {"a board anomaly", [](ns1::Extraction& e) { e.boards[2].anomalies = {"Colonne floue"}; }, missing},
      {"a legend anomaly", [](ns1::Extraction& e) { e.boards[0].anomalies = {"Légende coupée"}; }, missing},
      {"legend of any shape", [](ns1::Extraction& e) { e.boards[0].columns = 2; e.boards[0].rows = 7; }, "none"},
      {"boards past expected", [](ns1::Extraction& e) { e.boards.push_back({9, 9, 1, 5, 0, 0, {"x"}}); }, "none"},
      {"an unqualified row", [](ns1::Extraction& e) { e.rows[0].qualified = false; }, unqualified},
      {"a row of board 0, unqualified",
       [](ns1::Extraction& e) { e.rows.push_back(ns1_testing::row("z")); e.rows.back().board = 0; e.rows.back().qualified = false; },
       unqualified},
      {"a qualified incomplete row", [](ns1::Extraction& e) { e.rows[0].kind = "incomplete"; }, unqualified},
      {"qualified empty and reserved rows",
       [](ns1::Extraction& e) { e.rows[0].kind = "empty"; e.rows[1].kind = "reserved"; }, "none"},
  };
  for (const auto& [name, change, message] : cases) {
    // Starts from a fresh complete extraction each time, so that a change made by one case does
    // not reach the next.
    ns1::Extraction extraction = covered();
    change(extraction);
    // The accepted cases carry the message "none", which is what `refusal_of` reports when nothing
    // is thrown. That result equals `validation("none")`, so they need no branch of their own.
    EXPECT_EQ(refusal_of([&] { ns1::coverage(extraction); }), validation(message)) << name;
  }
}

TEST(Ns1Checks, RequestLimitsShareOneMessage) {
  constexpr const char* limits = "Quantité attendue : entier de 1 à 100 000 ; référence d’approvisionnement sourcée";
  using Change = void (*)(ns1::Request&);
  // Each limit is tried at its last accepted value and one step beyond. Lengths are in bytes: 250
  // times é is 500 and passes, 251 times is 502 and fails, though far below 500 characters. A
  // supply reference needs a source, but a source may stand alone. Column numbers stop at 6 and
  // may repeat, and both lists may be empty. The bad quantities sit on the second line, so
  // checking the first alone would not do.
  const std::vector<std::tuple<const char*, Change, bool>> cases{
      {"as built", [](ns1::Request&) {}, true},
      {"no line", [](ns1::Request& r) { r.lines.clear(); }, true},
      {"quantity 1 and 100000", [](ns1::Request& r) { r.lines[0].quantity = 1; r.lines[1].quantity = 100000; }, true},
      {"quantity 0", [](ns1::Request& r) { r.lines[1].quantity = 0; }, false},
      {"quantity 100001", [](ns1::Request& r) { r.lines[1].quantity = 100001; }, false},
      {"1000 lines", [](ns1::Request& r) { r.lines.resize(1000, r.lines[0]); }, true},
      {"1001 lines", [](ns1::Request& r) { r.lines.resize(1001, r.lines[0]); }, false},
      {"destination of 500 bytes", [](ns1::Request& r) { r.lines[0].destination = std::string(500, 'd'); }, true},
      {"destination of 501 bytes", [](ns1::Request& r) { r.lines[0].destination = std::string(501, 'd'); }, false},
      {"destination of 250 two-byte characters",
       [](ns1::Request& r) { for (int i = 0; i < 250; ++i) r.lines[0].destination += "é"; }, true},
      {"destination of 251 two-byte characters",
       [](ns1::Request& r) { for (int i = 0; i < 251; ++i) r.lines[0].destination += "é"; }, false},
      {"note of 20000 bytes", [](ns1::Request& r) { r.lines[0].note = std::string(20000, 'n'); }, true},
      {"note of 20001 bytes", [](ns1::Request& r) { r.lines[0].note = std::string(20001, 'n'); }, false},
      {"reference of 200 bytes", [](ns1::Request& r) { r.reference = std::string(200, 'r'); }, true},
      {"reference of 201 bytes", [](ns1::Request& r) { r.reference = std::string(201, 'r'); }, false},
      {"supply source without reference", [](ns1::Request& r) { r.lines[0].supply_source = "Catalogue"; }, true},
      {"supply reference without source", [](ns1::Request& r) { r.lines[0].supply_reference = "A-12"; }, false},
      {"supply reference with source",
       [](ns1::Request& r) { r.lines[0].supply_reference = "A-12"; r.lines[0].supply_source = "Magasin"; }, true},
      {"columns [6]", [](ns1::Request& r) { r.columns = {6}; }, true},
      {"columns [7]", [](ns1::Request& r) { r.columns = {7}; }, false},
      {"no column", [](ns1::Request& r) { r.columns.clear(); }, true},
      {"columns [0, 0]", [](ns1::Request& r) { r.columns = {0, 0}; }, true},
  };
  for (const auto& [name, change, accepted] : cases) {
    ns1::Request request = ns1_testing::request(2);
    change(request);
    EXPECT_EQ(refusal_of([&] { ns1::validate_request(request); }), accepted ? passes : validation(limits)) << name;
  }

  ns1::Request at_cap = ns1_testing::request(1);
  // Fills the comment with exactly the bytes left under the cap. The letter c needs no escape in
  // JSON, so each one adds a single byte to the encoded text.
  at_cap.comment = std::string(ns1::max_encoded_request_bytes - ns1::encode(at_cap).size(), 'c');
  // Spells the number out so that a change to the constant shows here; otherwise the test would
  // follow the constant and still pass.
  ASSERT_EQ(ns1::encode(at_cap).size(), 2000000u);
  EXPECT_EQ(refusal_of([&] { ns1::validate_request(at_cap); }), passes);
  // One byte more crosses the cap. It applies to the whole encoded request, so a comment with no
  // limit of its own is still bounded by it, and the refusal has the same message as the other
  // limits.
  at_cap.comment += 'c';
  EXPECT_EQ(refusal_of([&] { ns1::validate_request(at_cap); }), validation(limits));
}

}  // namespace ns1_records_test
