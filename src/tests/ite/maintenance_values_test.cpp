// The cell texts of the ITE maintenance sheet: the binding table as shipped,
// the reformatted cells, the supports, and a binding table with defects.
#include "ite/maintenance.hpp"

#include "domain/app_error.hpp"
#include "tests/domain/app_error_print.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace ite_maintenance_values_test {

using ite::Calculation;
using ite::Inputs;
using nlohmann::json;
namespace maintenance = ite::maintenance;

// Only the values and the table vary between tests. The status is INCOMPLET throughout, and so
// shows up in each STATUS text.
Calculation calculation(std::map<std::string, json> values = {}, std::optional<std::string> table = {}) {
  return Calculation{"v", "h", "INCOMPLET", {}, std::move(table), std::nullopt, std::move(values)};
}

// Taken from the code under test, so the tests check that the message is the common one without
// fixing its words.
std::string storage_message() { return maintenance::error().message(); }

TEST(IteSheetValues, EmptyZoneGivesEveryCellEmptyAndTheStatus) {
  const maintenance::Values values = maintenance::field_values({}, calculation());
  // The 94 bound cells and STATUS, which is added to them. A cell with nothing to show is present
  // and empty, not left out.
  EXPECT_EQ(values.size(), 95u);
  for (const auto& [cell, text] : values) {
    if (cell != "STATUS") {
      EXPECT_EQ(text, "") << cell;
    }
  }
  // The separator is printed even when there is no project number before it.
  EXPECT_EQ(values.at("STATUS"), " · INCOMPLET");
}

TEST(IteSheetValues, CellsTakeTheirInputsThroughTheRules) {
  // Each case fills only the inputs it needs and looks at one cell; the rest of the sheet is not
  // checked.
  struct Case {
    Inputs inputs;
    std::string cell, expected;
  };
  // Values that cannot be read stay as typed where a reader can still use them: an impossible
  // date, a distance with four decimals, a negative one, or one of 1,000,000 km. In a readable
  // distance the decimals are metres, filled up to three digits, so 12.05 gives 12+050. A named
  // support prints in the second cell (AE45, K56) and leaves the first empty; with none named, a
  // chassis goes in the first and a plate in the second.
  const Case cases[] = {
      {{{"zone", "Z12"}}, "I4", "Z12"},
      {{{"post", "P"}, {"centre", "C"}}, "AE4", "P - C"},
      {{{"centre", "C"}}, "AE4", "C"},
      {{{"technology", "Birail"}, {"mounting", ""}, {"monoEmitter", "Oui"}}, "AB11", "Birail / Oui"},
      {{{"electrification", "1,5KV"}}, "R11", "19"},
      {{{"electrification", "25KV"}}, "R11", "18"},
      {{{"electrification", "25 kV"}}, "R11", "18"},
      {{{"electrification", "1,5 kv"}}, "R11", "19"},
      {{{"electrification", "1.5 kV"}}, "R11", ""},
      {{{"checkShunt", "x"}}, "L82", ""},
      {{{"checkShunt", "X"}}, "L82", "X"},
      {{{"entryDate", "2026-03-05"}}, "L116", "05/03/2026"},
      {{{"entryDate", "05/03/2026"}}, "L116", "05/03/2026"},
      {{{"entryDate", "2026-02-30"}}, "L116", "2026-02-30"},
      {{{"weatherHumidity", "Sec (S)"}}, "L110", "S"},
      {{{"weatherTemperature", "Tempéré (T)"}}, "L113", "T"},
      {{{"weatherTemperature", "Tempéré"}}, "L113", ""},
      {{{"weatherTemperature", "Tempéré ("}}, "L113", ""},
      {{{"kmStart", "12,5"}}, "X9", "12+500"},
      {{{"kmStart", "12.05"}}, "X9", "12+050"},
      {{{"kmStart", "PK 192+350"}}, "X9", "192+350"},
      {{{"kmEnd", "0,000"}}, "AF9", "0+000"},
      {{{"kmStart", "12+345"}}, "X9", "12+345"},
      {{{"kmStart", "12,3456"}}, "X9", "12,3456"},
      {{{"kmStart", "-0,5"}}, "X9", "-0,5"},
      {{{"kmStart", "1e300"}}, "X9", "1e300"},
      {{{"kmEnd", "1000000+000"}}, "AF9", "1000000+000"},
      {{{"kmEnd", "PK 999999+999 km"}}, "AF9", "999999+999"},
      {{{"zone", "Z1"}}, "U54", "RV Z1"},
      {{{"receptionStabilisation", " 2 "}}, "M36", " 2 "},
      {{{"frequency", "F2"}}, "A48", "F2"},
      {{{"resistanceReception", "5"}}, "N34", "5"},
      {{{"betSupport", "Platine"}, {"betChassis", "C1"}, {"betPlate", "P1"}}, "AE44", ""},
      {{{"betSupport", "Platine"}, {"betChassis", "C1"}, {"betPlate", "P1"}}, "AE45", "P1"},
      {{{"betChassis", "C1"}, {"betPlate", "  "}}, "AE45", ""},
      {{{"betChassis", "C1"}, {"betPlate", "  "}}, "AE44", "C1"},
      {{{"betChassis", "C1"}, {"betPlate", "P1"}}, "AE44", "C1"},
      {{{"rutaSupport", "Châssis"}, {"rutaChassis", "R9"}}, "K55", ""},
      {{{"rutaSupport", "Châssis"}, {"rutaChassis", "R9"}}, "K56", "R9"},
      {{{"rutaPlate", "P7"}}, "K56", "P7"},
      {{{"rutaChassis", "R9"}, {"rutaPlate", "P7"}}, "K55", "R9"},
      {{{"termination", "CIT"}}, "B21", ""},
      {{{"termination", "CIT"}}, "J19", "CIT"},
      {{{"projectNumber", "2026-04"}}, "STATUS", "2026-04 · INCOMPLET"},
  };
  // at() throws if the table does not bind the cell, so a misspelt cell name fails and cannot pass
  // as empty.
  for (const Case& c : cases)
    EXPECT_EQ(maintenance::field_values(c.inputs, calculation()).at(c.cell), c.expected)
        << c.cell << " from " << json(c.inputs).dump();
}

TEST(IteSheetValues, CellsTakeTheCalculationsValues) {
  const Calculation result = calculation(
      {{"retainedLength", 1234.5}, {"stabilisationBridges", json::array({"C+ à 1", "/"})}, {"cadenceMin", 80.0},
       {"receiverBridge", 2}, {"u2Max", json::array({1.5, "a"})}, {"betFrequencyBridge", nullptr}},
      "Birail RE=10");
  const maintenance::Values values = maintenance::field_values({}, result);
  EXPECT_EQ(values.at("I9"), "1234,5");
  // A list is spread over consecutive cells, one item each, and cells past its end stay empty.
  EXPECT_EQ(values.at("AK40"), "C+ à 1");
  EXPECT_EQ(values.at("AK41"), "/");
  EXPECT_EQ(values.at("AK42"), "");
  EXPECT_EQ(values.at("AK43"), "");
  // A floating-point value keeps one decimal even when it is whole, while an integer prints
  // without any, as in H61.
  EXPECT_EQ(values.at("A80"), "80,0");
  EXPECT_EQ(values.at("H61"), "2");
  EXPECT_EQ(values.at("C88"), "1,5 / a");
  EXPECT_EQ(values.at("AC49"), "");
  // None of the values given is 3: this cell is worked out, not copied.
  EXPECT_EQ(values.at("AA11"), "3");
  EXPECT_EQ(maintenance::field_values({}, calculation({{"retainedLength", 1200}})).at("I9"), "1200");
  // A plain string where a list is expected is not taken as its first item; the cell stays empty.
  EXPECT_EQ(maintenance::field_values({}, calculation({{"stabilisationBridges", "C+ à 1"}})).at("AK40"), "");
}

TEST(IteSheetValues, ADefectiveBindingTableRefusesTheWholeSheet) {
  // A cell or a field given twice counts as a defect too. An ordinary parse would keep one of the
  // two and hide it, so duplicates have to be noticed while the text is being read.
  for (const std::string_view document :
       {R"({"A1": {"input": "a"}, "A1": {"input": "b"}})", R"({"A1": {"columns": ["ZZ"]}})", R"({"A1": {}})",
        R"({"A1": {"input": 3}})", R"({"A1": {"input": "a", "input": "b"}})", "[", R"({"A1": {"columns": "C"}})"}) {
    try {
      maintenance::field_values({}, calculation(), document);
      // Reached only when nothing was thrown, so a table that is wrongly accepted fails the test.
      ADD_FAILURE() << document;
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error.kind(), domain::ErrorKind::Storage) << document;
      EXPECT_EQ(error.message(), storage_message());
    }
  }
  // Both fields: the input wins; other keys are ignored.
  const maintenance::Values values = maintenance::field_values(
      {{"a", "x"}}, calculation(), R"({"A1": {"formula": "=saisie!C6", "columns": ["C"], "input": "a"}})");
  EXPECT_EQ(values.at("A1"), "x");
  // The one bound cell and STATUS.
  EXPECT_EQ(values.size(), 2u);
}

TEST(IteSheetValues, ReadingRowsComeInTextOrder) {
  const maintenance::ReleveRows rows = maintenance::releve_rows();
  ASSERT_EQ(rows.size(), 22u);
  // Cells are ordered by name and not by number, so L100 comes before L98: row 100 is first and
  // row 98 last.
  EXPECT_EQ(rows.front(), std::pair(100u, std::string("measured_uvrPlus")));
  EXPECT_EQ(rows.back(), std::pair(98u, std::string("measured_uvrMinus")));
  for (const auto& [row, input] : rows) EXPECT_NE(input, "receptionStabilisation");

  // Only L+70 qualifies, and its sign is dropped. The others fall out one by one: L64, a row too
  // large for the type, a cell bound to columns and not to an input, a row that is no number, and
  // a cell of column M.
  const maintenance::ReleveRows odd = maintenance::releve_rows(
      R"({"L+70": {"input": "a"}, "L64": {"input": "b"}, "L99999999999": {"input": "c"}, "L80": {"columns": ["C"]},
          "LX": {"input": "d"}, "M90": {"input": "e"}})");
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd.front(), std::pair(70u, std::string("a")));
}

TEST(IteSheetValues, ReadingValuesFollowTheirRow) {
  // The row decides the rule: only a capital X in row 82, the letter in brackets in row 110, a
  // date turned round in row 116. Elsewhere the text passes as typed, outer spaces included.
  EXPECT_EQ(maintenance::releve_value(82, "checkShunt", "X"), "X");
  EXPECT_EQ(maintenance::releve_value(82, "checkShunt", "1"), "");
  EXPECT_EQ(maintenance::releve_value(110, "weatherHumidity", "Humide (H)"), "H");
  EXPECT_EQ(maintenance::releve_value(116, "entryDate", "2026-12-01"), "01/12/2026");
  EXPECT_EQ(maintenance::releve_value(116, "entryDate", "demain"), "demain");
  EXPECT_EQ(maintenance::releve_value(65, "visaAgent", " A. M "), " A. M ");
}

TEST(IteSheetValues, NumbersAndTexts) {
  EXPECT_EQ(maintenance::parse_decimal(" 1,5 "), 1.5);
  EXPECT_EQ(maintenance::parse_decimal("+2e3"), 2000.0);
  EXPECT_EQ(maintenance::parse_decimal("-0.25"), -0.25);
  // The text must be a number from end to end and fit a double: 1e999 overflows and is refused,
  // and so are the words for infinity and not-a-number.
  for (const std::string_view bad : {"", "1 000", "12 m", "inf", "nan", "1e999", "++1", "0x10", "1,2,3"})
    EXPECT_FALSE(maintenance::parse_decimal(bad)) << bad;

  EXPECT_EQ(maintenance::text(json(1234.5)), "1234,5");
  EXPECT_EQ(maintenance::text(json(80.0)), "80,0");
  EXPECT_EQ(maintenance::text(json(-3)), "-3");
  // Nested lists are flattened into one line with the same separator.
  EXPECT_EQ(maintenance::text(json::array({1, json::array({"a", 2.5})})), "1 / a / 2,5");
  // Null, true and an object have no printed form and give an empty text, not an error.
  for (const json& empty : {json(nullptr), json(true), json::object({{"a", 1}})}) EXPECT_EQ(maintenance::text(empty), "");

  // Quotes stay as they are, so the result is fit for element text and not for an attribute. The
  // control character is dropped, while tab, line feed and carriage return are kept.
  EXPECT_EQ(maintenance::escaped("a<b & c>\"d'\x01\t\n\r"), "a&lt;b &amp; c&gt;\"d'\t\n\r");

  EXPECT_TRUE(maintenance::reception_unstabilised({{"resistanceReception", "5"}}));
  // Blanks count as no stabilisation, just as a missing input does; blanks for the resistance
  // likewise mean that there is none.
  EXPECT_TRUE(maintenance::reception_unstabilised({{"resistanceReception", "5"}, {"receptionStabilisation", " "}}));
  EXPECT_FALSE(maintenance::reception_unstabilised({{"resistanceReception", "5"}, {"receptionStabilisation", "2"}}));
  EXPECT_FALSE(maintenance::reception_unstabilised({{"resistanceReception", " "}}));
}

// Escaping scans plain text 8 bytes at a time: each byte that is escaped,
// dropped or kept among controls, at every place of a run of 8 and beside
// bytes of UTF-8 and 0x7f, gives what escaping byte by byte gives.
TEST(IteSheetValues, EscapesEachByteWhereverItFallsInARun) {
  const auto one_at_a_time = [](std::string_view text) {
    std::string out;
    for (const char c : text) {
      // char may be signed, which would make the bytes of UTF-8 negative, below 0x20, and so
      // dropped.
      const auto byte = static_cast<unsigned char>(c);
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
    }
    return out;
  };
  // Nineteen bytes, more than two runs of 8. The literal is split because a and b are hexadecimal
  // digits and would otherwise join the escape before them.
  const std::string around = "\xC3\xA9\x7f\"x'\xE2\x80\x93" "abcdefghij";
  for (const char special : {'&', '<', '>', '\x01', '\x1f', '\x00', '\t', '\n', '\r', ' ', '\x7f', '\x80', '\xff'})
    for (std::size_t place = 0; place < 17; ++place) {
      std::string text = around;
      // Inserted by count, so that the zero byte goes in as a character and does not end the text.
      text.insert(place, 1, special);
      EXPECT_EQ(maintenance::escaped(text), one_at_a_time(text)) << static_cast<int>(special) << " at " << place;
      // Nine in a row are more than one run can hold, so they always cross from one run into the
      // next.
      text.append(9, special);
      EXPECT_EQ(maintenance::escaped(text), one_at_a_time(text)) << static_cast<int>(special) << " run at " << place;
    }
  EXPECT_EQ(maintenance::escaped(std::string(4000, 'x')), std::string(4000, 'x'));
  EXPECT_EQ(maintenance::escaped(""), "");
}

}  // namespace ite_maintenance_values_test
