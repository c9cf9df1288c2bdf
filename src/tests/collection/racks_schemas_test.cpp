// Rack fronts read from OCR text and words, the wiring of a schema (its
// mark, kilometre point and strip) and the reading row of a BSP.
#include "collection/racks.hpp"
#include "collection/schemas.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace collection_racks_test {

using namespace collection;
using local_ocr::Word;
using nlohmann::json;

// The box is left, top, right, bottom, with y growing down the page: a larger y0 means lower.
Word word(std::string text, float x0, float y0, float x1, float y1) { return Word{std::move(text), {x0, y0, x1, y1}}; }

// The fields not named here, such as baie, facade and page, keep their defaults. They count when
// strips are compared, so an expected strip also says that the reader left them alone.
Cep strip(std::string panier, std::string repere, std::string pip, std::uint32_t numero) {
  return Cep{.panier = std::move(panier), .repere = std::move(repere), .pip = std::move(pip), .numero = numero};
}

TEST(CollectionRacks, TextRowsGiveStripsWithTrayMarkAndPip) {
  // In the first row PEP3 is the tray for CEP4; its cell gives the mark CV12 and the PIP 3-L2, and
  // number 0 is refused. In the CEPA row there is no valid tray and the one of an earlier row is
  // not carried over, so CEP7 has an empty tray. Only the first CEP of a cell is a strip; the
  // rest, "CEP8 X", is its mark.
  const std::string markdown =
      "Baie BIV12 façade\n"
      "| PEP3 | CEP4 CV12 PIP3-L2 | CEP0 X |\n"
      "|---|---|\r\n"
      "| pep3 | cep4 autre |\n"            // same tray and number: the first stays
      "| CEPA | CEP7 CEP8 X | CEP123 |\n"  // «CEPA» and 3 digits are no strip
      "CEP9 outside any table\n";
  const RackFront read = facade_ceps(markdown);
  EXPECT_EQ(read.rack, "BIV12");
  EXPECT_EQ(read.strips, (std::vector<Cep>{strip("PEP3", "CV12", "3-L2", 4), strip("", "CEP8 X", "", 7)}));

  // The rack name is found in plain text, while strips need a table row.
  const RackFront none = facade_ceps("BES3 sans tableau");
  EXPECT_EQ(none.rack, "BES3");
  EXPECT_TRUE(none.strips.empty());
}

TEST(CollectionRacks, WordsGiveColumnsTraysAndTheTallestRackWord) {
  // CEP4 has its centre at x 110 and CEP5 at 140, so each column reaches half of the 30 points
  // between them and the words centred on 110 belong to CEP4 alone. A word must also lie far
  // enough under the strip, yet less than 70 points: FAR starts at 170 under a top of 100 and is
  // left out.
  const std::vector<Word> words = {
      word("BIV1", 0, 0, 40, 10),
      word("biv2", 0, 20, 40, 40),    // taller: the rack word
      word("BIV123", 0, 0, 80, 80),   // three digits: no rack word
      word("PEP3", 10, 95, 40, 105),  // left of both strips
      word("CEP4", 100, 100, 120, 110),
      word("CEP5", 130, 100, 150, 110),  // 30 points right of CEP4: radius 15
      word("PIP3-L2", 100, 120, 120, 130),
      word("CV12A", 100, 140, 120, 150),
      word("FAR", 100, 170, 120, 180),   // exactly 70 below: outside the column
      word("OTHERMARK", 132, 102, 148, 112),  // top only 2 below CEP5: outside
      word("CEP0", 300, 100, 320, 110),
  };
  const RackFront read = facade_ceps_words(words);
  // The rack is given in capitals although the word is written "biv2". At 20 points high it beats
  // BIV1 with 10.
  EXPECT_EQ(read.rack, "BIV2");
  EXPECT_EQ(read.strips, (std::vector<Cep>{strip("PEP3", "CV12A", "3-L2", 4), strip("PEP3", "", "", 5)}));
}

TEST(CollectionRacks, LoneStripsUseFortyPointsAndDuplicatesAreDropped) {
  // Without a neighbour on its line a strip reaches 40 points to each side, the limit included.
  // The second CEP5 has the same empty tray and the same number as the first, so it is dropped and
  // the first one keeps its mark.
  const std::vector<Word> words = {
      word("CEP5", 100, 100, 120, 110),
      word("MARKX", 135, 130, 165, 140),  // centre 150, 40 from 110: inside
      word("CEP5", 400, 300, 420, 310),  // another line: not a neighbour
  };
  const RackFront read = facade_ceps_words(words);
  EXPECT_EQ(read.strips, (std::vector<Cep>{strip("", "MARKX", "", 5)}));
}

TEST(CollectionRacks, PipReferences) {
  struct Case {
    std::string text;
    std::optional<std::string> reference;
  };
  // P1P and PLP are accepted as misread forms of PIP, and blanks are removed. The hyphen, the
  // digit after L and a number of at most two digits are required.
  for (const Case& c : std::vector<Case>{{"PIP12-L3", "12-L3"}, {"P1P12-L3", "12-L3"}, {"PLP3-L2", "3-L2"},
                                         {"PIP 3 - L2", "3-L2"}, {"PIP3-L", std::nullopt}, {"PIP3L2", std::nullopt},
                                         {"PIP123-L2", std::nullopt}, {"PI", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pip_reference(c.text), c.reference);
  }
}

// The second field is the point without its last part: "Z1.R1.1" gives "Z1.R1". The borne is
// passed apart and is not taken from the text, so a test can leave it out.
SchemaRow row(std::string point, std::optional<std::string> text, std::optional<std::uint32_t> borne = {}) {
  return SchemaRow{point, point.substr(0, point.rfind('.')), std::move(text), borne, 0, 0};
}

TEST(CollectionSchemas, LabelIsTheMostFrequentMarkBeforeTheRackCode) {
  EXPECT_EQ((Wiring{{row("Z1.R1.1", "CV12 BIV1 PEP3 .14"), row("Z1.R1.2", "CU12 BIV1 PEP3 .13"),
                     row("Z1.R1.3", "CV12 BIV1 PEP3 .12")}})
                .label(),
            "CV12");
  // On equal counts the later candidate wins.
  EXPECT_EQ((Wiring{{row("Z1.R1.1", "AB12 BIV1"), row("Z1.R1.2", "CD34 BIV1")}}).label(), "CD34");
  // A code at byte 0 does not cut; the later "BM" does; O reads as 0.
  EXPECT_EQ((Wiring{{row("Z1.R1.1", "BIVO1 BM2")}}).label(), "B1V01");
  // A wiring whose rows have no text has an empty label, not an error.
  EXPECT_EQ((Wiring{{row("Z1.R1.1", std::nullopt)}}).label(), "");
}

TEST(CollectionSchemas, KilometrePointUnderTheBspName) {
  const Word bsp = word("BSP CV12", 100, 100, 160, 110);
  struct Case {
    Word other;
    std::optional<std::string> km;
  };
  // The second word, 39 points below and 100 to the side, is still accepted, and the third, at 40,
  // is not. The number needs digits on both sides of a single point or comma, and it comes out
  // with a comma: 12.345 gives 12,345.
  const std::vector<Case> cases = {
      {word("KM: 12.345", 100, 120, 160, 130), "12,345"},
      {word("pk km 7,5", 200, 139, 260, 149), "7,5"},
      {word("KM 12.345", 100, 140, 160, 150), std::nullopt},  // 40 below
      {word("KM 12.345", 100, 100, 160, 110), std::nullopt},  // level
      {word("KM 12.345", 250, 120, 300, 130), std::nullopt},  // 150 to the side
      {word("KM 12.345.6", 100, 120, 160, 130), std::nullopt},
      {word("KM 12", 100, 120, 160, 130), std::nullopt},
      {word("KM .5", 100, 120, 160, 130), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other.text);
    const auto read = bsp_km(bsp, c.other);
    EXPECT_EQ(read ? std::optional<std::string>(read->second) : std::nullopt, c.km);
  }
}

TEST(CollectionSchemas, WiringLeadsToTheStripItsRowsVoteFor) {
  // The first two strips share tray and number, so just the rack can tell them apart. The index
  // returned by wiring_cep shows which one was chosen.
  std::vector<Cep> ceps = {strip("PEP3", "X", "", 4), strip("PEP3", "Y", "", 4), strip("PEU1", "Z", "", 2),
                           strip("PEP1", "", "", 1)};
  ceps[0].baie = " ";  // a blank rack never matches
  ceps[1].baie = "BIV-1";
  ceps[2].baie = "BES2";
  ceps[3].baie = "BIV1";
  struct Case {
    std::string name;
    Wiring wiring;
    std::optional<std::size_t> cep;
  };
  // A strip has four terminals, so a borne names its strip by rounding up its quarter: 14 gives
  // strip 4, 7 gives strip 2, and 4 and 3 give strip 1. BI1 and BE1 are both taken for BIV1, which
  // also matches the rack written BIV-1. In the case without borne the text still ends in .14, but
  // only the stored value votes.
  const std::vector<Case> cases = {
      {"missing V", Wiring{{row("Z1.R1.1", "CV12 BI1 PEP3 .14", 14)}}, 1},
      {"BE without S", Wiring{{row("Z1.R1.1", "BE1 PEP3 .14", 14)}}, 1},
      {"BES rack", Wiring{{row("Z1.R1.1", "BES2PEU1.7", 7)}}, 2},
      {"tray digit through look-alikes", Wiring{{row("Z1.R1.1", "BIV1 PEPI .4", 4)}}, 3},
      {"a row without borne gives no vote", Wiring{{row("Z1.R1.1", "BIV1 PEP3 .14")}}, std::nullopt},
      {"split votes: the later wins",
       Wiring{{row("Z1.R1.1", "BIV1 PEP3 .14", 14), row("Z1.R1.2", "BIV1 PEP1 .3", 3)}}, 3},
      {"no strip at that place", Wiring{{row("Z1.R1.1", "BIV9 PEP3 .14", 14)}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wiring_cep(c.wiring, ceps), c.cep);
  }
  // The borne is the number after the point at the end of the text, blanks around it aside, and
  // three digits are refused.
  EXPECT_EQ(borne_of(" x .7 "), 7u);
  EXPECT_EQ(borne_of("x .123"), std::nullopt);
}

TEST(CollectionRows, NameOfTheRowPrefersADifferentSchemaName) {
  struct Case {
    std::string table;
    std::optional<std::string> schema;
    json bsp;
    json table_name;
    bool doubtful;
  };
  const std::vector<Case> cases = {
      {"CV12", std::nullopt, "CV12", nullptr, false},
      {"CV12", "CV12", "CV12", nullptr, false},
      {"CV12", "C+12", "Ct12", "CV12", true},
      {"CV12", "C\u202012", "Ct12", "CV12", true},
      {"TC12", "C12", "C12", "TC12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + " / " + c.schema.value_or("-"));
    // After the table row come the index of the strip, the wiring, the kilometre point, the
    // schema's name and the list of strips. What is not given must come out as null, not as a
    // missing key.
    const json read = reading_object({c.table, "3", 7}, std::nullopt, std::nullopt, std::nullopt, c.schema, {});
    EXPECT_EQ(read["bsp"], c.bsp);
    EXPECT_EQ(read["nomTableau"], c.table_name);
    EXPECT_EQ(read["nomDouteux"], c.doubtful);
    EXPECT_EQ(read["folio"], "3");
    EXPECT_EQ(read["page"], 7);
    EXPECT_TRUE(read["cep"].is_null() && read["schema"].is_null() && read["km"].is_null());
  }
}

TEST(CollectionRows, StripPositionTerminalsAndStrapAddress) {
  struct Case {
    Cep cep;
    json position;
    json bornes;
    json adresse;
  };
  const json line2 = {"A12 à C12", "A6 à C6", "A4 à C4"};
  const json line4 = {"A8 à C8", "A6 à C6", "A4 à C4"};
  // Strip n has the terminals 4n down to 4n-3: strip 3 gives 12 to 9 and strip 5 gives 20 to 17.
  // Number 6 is off the tray and has neither position nor terminals. The position also depends on
  // the tray, J on PEP2 and L on PEU2 for the same number 3. The address follows the line in the
  // PIP, with or without a blank after L, and is an empty array when the PIP names no line.
  const std::vector<Case> cases = {
      {strip("PEP2", "", "3-L2", 3), "J", {12, 11, 10, 9}, line2},
      {strip("PEU2", "", "3-L 4", 3), "L", {12, 11, 10, 9}, line4},
      {strip("PEP2", "", "3-L5", 6), "", nullptr, json::array()},
      {strip("PEP2", "", "3-L", 1), "A", {4, 3, 2, 1}, json::array()},
      {strip("PEP2", "", "12", 5), "S", {20, 19, 18, 17}, json::array()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cep.pip);
    const json read = reading_object({"CV12", "1", 2}, 0, std::nullopt, "1,5", std::nullopt, {c.cep});
    EXPECT_EQ(read["cep"]["position"], c.position);
    EXPECT_EQ(read["cep"]["bornes"], c.bornes);
    EXPECT_EQ(read["cep"]["adresse"], c.adresse);
    EXPECT_EQ(read["km"], "1,5");
  }
  const json read = reading_object({"CV12", "1", 2}, 0, std::nullopt, std::nullopt, std::nullopt,
                                   {strip("PEP2", "CV12", "3-L2", 3)});
  // The dump fixes the complete set of keys. The rack, the facade and the page were never set, and
  // they appear with their defaults instead of being dropped.
  EXPECT_EQ(read["cep"].dump(),
            R"({"adresse":["A12 à C12","A6 à C6","A4 à C4"],"baie":"","bornes":[12,11,10,9],"facade":"",)"
            R"("numero":3,"page":0,"panier":"PEP2","pip":"3-L2","position":"J","repere":"CV12"})");
}

TEST(CollectionRows, SchemaCheckFollowsTheStripTerminals) {
  struct Case {
    std::string name;
    std::vector<std::optional<std::uint32_t>> bornes;
    std::uint32_t numero;
    bool suite;
    bool concorde;
  };
  // "suite" asks for bornes that go down by one without a gap, "concorde" for exactly the four
  // terminals of the strip. 8 to 5 is a good run but belongs to strip 2, so only the first holds.
  // 24 to 21 would fit strip 6 by the same count, but that strip is off the tray, so there is
  // nothing to agree with.
  const std::vector<Case> cases = {
      {"the strip's four terminals", {12, 11, 10, 9}, 3, true, true},
      {"three rows", {12, 11, 10}, 3, true, false},
      {"a missing terminal", {12, std::nullopt, 10, 9}, 3, false, false},
      {"another strip's terminals", {8, 7, 6, 5}, 3, true, false},
      {"one row", {12}, 3, true, false},
      {"a strip off the tray", {24, 23, 22, 21}, 6, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wiring wiring;
    for (std::size_t i = 0; i < c.bornes.size(); ++i) {
      // The rows have no text, which shows that the check rests on the bornes alone.
      wiring.rows.push_back(row("Z1.R1." + std::to_string(i + 1), std::nullopt, c.bornes[i]));
    }
    const json read =
        reading_object({"CV12", "1", 2}, 0, wiring, std::nullopt, std::nullopt, {strip("PEP1", "", "", c.numero)});
    EXPECT_EQ(read["schema"]["suite"], c.suite);
    EXPECT_EQ(read["schema"]["concorde"], c.concorde);
    EXPECT_EQ(read["schema"]["moteur"], "vision");
    // A row without a borne breaks the run but is still listed among the points.
    EXPECT_EQ(read["schema"]["points"].size(), c.bornes.size());
  }
}

}  // namespace collection_racks_test
