// The inventory of a collection built from small synthetic readings: the
// documents and their lines, folio marks, table marks, the checks and their
// French anomalies, the header values and the unclassified pages.
#include "collection/inventory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace collection_inventory_test {

using namespace collection;
using nlohmann::json;

// Each entry becomes one object of a reading's "lignes" array, in the order given. Both values
// stay text, so a number such as "004" reaches the inventory with its zeros and the tests can show
// how it is normalised.
json lines(std::initializer_list<std::pair<const char*, const char*>> entries) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  json out = json::array();
  for (const auto& [designation, numero] : entries) out.push_back({{"designation", designation}, {"numero", numero}});
  return out;
}

// A cover, a directory, a document with its folios, a transmittal list,
// folios of a document without title-block page and a page without code.
struct SmallCollection {
  // Pages 4, 5, 7 and 9 have text but no reading below, so what the inventory knows of them can
  // only come from their FOLIO marks. Pages 2 and 3 hold the mark tables: a code in lower case, a
  // line ending in \r\n, the numbers 0 and 1234 and a separator row are there to be coped with or
  // left out.
  std::vector<PageText> texts = {
      {1, "Couverture"},
      {2, "| Schémas | E12 | + |\n| Bordereau | e15 |  |\n| Absent | E20 | = |"},
      {3, "| Folio 1 | 1 | + |\r\n| Folio 2 | 2 | + |\n| Folio 4 | 4 | + |\n| Folio 3 | 3 |  |\n"
          "| Plan | 0 | + |\n| Plan | 1234 | + |\n|---|---|"},
      {4, "E12 cartouche FOLIO 1"},
      {5, "E12 FOLIO 3"},
      {6, "Bordereau"},
      {7, "E40 FOLIO 2"},
      {8, "rien"},
      {9, "E40 - FOLIO 5"},
  };
  // The dossier is written "A-45" on page 2 and "a45" on page 3, and just B-7 is reported below,
  // so case and hyphen do not count in the comparison. Page 8 has a reading with an empty code,
  // which gives an anomaly and no garde.
  std::vector<GardeReading> readings = {
      {1, {{"nature", "couverture"}, {"indice", "B"}, {"date", "2023-04-05"}, {"operation", "Mise en service"},
           {"lieu", "Gare Nord"}}},
      {2, {{"nature", "repertoire"}, {"code", "E00"}, {"titre", "Répertoire"}, {"dossier", "A-45"},
           {"operation", "MISE EN SERVICE"},
           {"lignes", lines({{"Schémas", "E12"}, {"Bordereau", "E15"}, {"Absent", "E20"}})}}},
      {3, {{"nature", "document"}, {"code", "E12"}, {"titre", "Schémas"}, {"indice", "C"}, {"date", "2023-05-01"},
           {"dossier", "a45"}, {"operation", "Mise en service"},
           {"lignes", lines({{"F1", "1"}, {"F2", "2"}, {"F4", "004"}})}}},
      {6, {{"nature", "bordereau"}, {"code", "E15"}, {"dossier", "B-7"}, {"lignes", json::array()}}},
      {8, {{"nature", "bordereau"}, {"code", ""}, {"operation", "Autre op"}}},
  };
};

TEST(CollectionInventory, SmallCollectionGivesItsDocumentsChecksAndAnomalies) {
  const SmallCollection c;
  // The fourth argument lists the page whose title block could not be read, the fifth the pages
  // without OCR text. Page 11 is in both and so appears in two messages: alone, and inside the
  // range 10-12.
  const json result = inventory(12, c.texts, c.readings, {11}, {10, 11, 12}, true);
  const json& collection = result["collection"];
  // The whole array is compared, so the order of the messages counts as well as their wording. For
  // E12 the table marks folios 1, 2 and 4 as present, while the page texts give 1 (page 4) and 3
  // (page 5): 2 and 4 are marked but not found, and 3 is found but not marked.
  EXPECT_EQ(collection["anomalies"], json({
      "Page 8 : cartouche lu sans code de document.",
      "E15 (page 6) porte le numéro B-7 au lieu de A-45.",
      "E15 trouvé page 6 mais non marqué dans E00 (page 2).",
      "E20 marqué présent dans E00 (page 2) mais introuvable dans le PDF.",
      "E12 : folio(s) 2, 4 marqué(s) présent(s) mais introuvable(s) dans le PDF.",
      "E12 : folio(s) 3 trouvé(s) mais non marqué(s) dans le tableau.",
      "2 folio(s) de E40 sans page de garde lue (à partir de la page 7).",
      "Pages 10-12 illisibles par l’OCR après plusieurs essais : relancez la lecture.",
      "Page 11 : lecture du cartouche impossible, relancez la lecture.",
  }));
  // Comparing the dumped text also proves that there is no extra key: the dossier and operation
  // read on page 2 do not appear here. The line pages come from the title blocks found: E12 on
  // page 3, E15 on page 6, and null for E20, which no page carries. An absent date or indice
  // becomes an empty text.
  EXPECT_EQ(collection["gardes"][0].dump(),
            R"({"code":"E00","date":"","indice":"","lignes":[)"
            R"({"code":"E12","designation":"Schémas","marque":"+","page":3},)"
            R"({"code":"E15","designation":"Bordereau","marque":"","page":6},)"
            R"({"code":"E20","designation":"Absent","marque":"=","page":null}],)"
            R"("nature":"repertoire","pages":[2],"titre":"Répertoire"})");
  // In a document's garde the line codes are folio numbers, and their pages come from the FOLIO
  // marks. The reading gave F1, F2 and F4 with "004"; the table's designations replace those, 004
  // becomes 4, and folio 3, known from the table alone, is added last. The rows numbered 0 and
  // 1234 give no line.
  EXPECT_EQ(collection["gardes"][1]["lignes"], json::parse(R"([
      {"code":"1","designation":"Folio 1","marque":"+","page":4},
      {"code":"2","designation":"Folio 2","marque":"+","page":null},
      {"code":"4","designation":"Folio 4","marque":"+","page":null},
      {"code":"3","designation":"Folio 3","marque":"","page":5}])"));
  // Each pair is folio then page, so [3,5] is folio 3 on page 5. E40 is listed although no title
  // block was read for it, and the lone hyphen in "E40 - FOLIO 5" does not part the code from its
  // mark.
  EXPECT_EQ(collection["folios"], json::parse(R"([{"code":"E12","pages":[[1,4],[3,5]]},
                                                  {"code":"E40","pages":[[2,7],[5,9]]}])"));
  // Page 8 was read but has no code, and pages 10 to 12 have no text. Neighbouring pages are
  // joined into a range.
  EXPECT_EQ(collection["nonClassees"], "8, 10-12");
  EXPECT_EQ(collection["racine"], "E00");
  EXPECT_EQ(collection["couverture"], 1);
  EXPECT_EQ(collection["dossier"], "A-45");
  EXPECT_EQ(collection["lieu"], "Gare Nord");
  EXPECT_EQ(collection["operation"], "Mise en service");
  // Page 2 is the one reading that writes the operation in capitals, so this value carries its
  // spelling, while "operation" above keeps the mixed case of the cover.
  EXPECT_EQ(collection["ligne"], "MISE EN SERVICE");
  EXPECT_EQ(collection["engine"], "mistral-ocr-4-1");
  EXPECT_EQ(collection["version"], 12);
  EXPECT_EQ(collection["zones"], true);
  EXPECT_EQ(collection["pages"], 12);
  // The keys are present even when nothing was found for them, with empty arrays, a zero count and
  // a null.
  EXPECT_EQ(collection["familles"], json::parse(R"({"bsp":[],"bspCount":0,"chassis":null,"releves":[]})"));
  // The root has no indice: the cover's indice and date, not the root's.
  EXPECT_EQ(result["indice"], "B");
  EXPECT_EQ(result["date"], "2023-04-05");
  EXPECT_EQ(result["reference"], "A-45");
  // E12 is the one code here with an indice and a date. E15 has neither and gets no entry, and the
  // root E00 is left out too.
  EXPECT_EQ(result["bordereaux"], json::parse(R"([{"date":"2023-05-01","indice":"C","suffixe":"E12"}])"));
}

TEST(CollectionInventory, NothingReadLeavesEveryPageUnclassified) {
  // No page is declared as failed here, so the pages count as unclassified without raising an
  // anomaly.
  const json result = inventory(12, {}, {}, {}, {}, false);
  EXPECT_EQ(result["collection"]["nonClassees"], "1-12");
  // Absence has two forms in the result: the root and the cover are null, while the text values
  // checked below are empty strings.
  EXPECT_TRUE(result["collection"]["racine"].is_null());
  EXPECT_TRUE(result["collection"]["couverture"].is_null());
  EXPECT_EQ(result["collection"]["gardes"], json::array());
  EXPECT_EQ(result["collection"]["folios"], json::array());
  EXPECT_EQ(result["bordereaux"], json::array());
  for (const char* empty : {"reference", "indice", "date"}) EXPECT_EQ(result[empty], "") << empty;
  EXPECT_EQ(result["collection"]["dossier"], "");
  EXPECT_EQ(result["collection"]["anomalies"], json::array());
}

TEST(CollectionInventory, TableRowsMergeOverTheGardePages) {
  // E31 stands on both pages and the later row wins, with its designation and its mark. E34 has an
  // empty designation in the table, so the one from the reading stays and the table adds just the
  // mark.
  const std::vector<PageText> texts = {
      {2, "| Doc A | E31 | |\n| Doc B | E32 | |"},
      {3, "| Doc A bis | E31 | + |\n| Doc C | E33 | |\n| | E34 | = |"},
  };
  const std::vector<GardeReading> readings = {
      {2, {{"nature", "bordereau"}, {"code", "E30"}, {"lignes", lines({{"Schéma", "E34"}})}}},
      {3, {{"nature", "bordereau"}, {"code", "E30"}}},
  };
  // The result is a temporary, so gardes has to be a copy. A reference into it would dangle after
  // this statement.
  const json gardes = inventory(3, texts, readings, {}, {}, false)["collection"]["gardes"];
  ASSERT_EQ(gardes.size(), 1u);
  EXPECT_EQ(gardes[0]["pages"], json({2, 3}));
  json read = json::array();
  // Three values in braces make an inner array. The library builds an object from braces only when
  // every element is itself a pair that starts with a text.
  for (const json& line : gardes[0]["lignes"]) read.push_back({line["code"], line["designation"], line["marque"]});
  // Lines from the reading come first, then the table rows by page. Two blank marks end
  // differently: E32 stands on page 2, where no row has a mark, and gives "?", while E33 stands on
  // page 3, where other rows are marked, and gives an empty mark.
  EXPECT_EQ(read, json::parse(R"([["E34","Schéma","="],["E31","Doc A bis","+"],["E32","Doc B","?"],
                                  ["E33","Doc C",""]])"));
}

TEST(CollectionInventory, TitleBlockRulesForNaturesCodesDossiersAndOperations) {
  const std::vector<PageText> texts = {{4, "pied E00007-BORDEREAU"}, {5, "E12 FOLIO 2"}, {7, "E12 FOLIO 3"}};
  // Page 1 has the nature «autre», and none of its values may reach the result: no garde for E99,
  // no lieu, and its Z9 has no part in the choice of the dossier.
  const std::vector<GardeReading> readings = {
      {1, {{"nature", "autre"}, {"code", "E99"}, {"lieu", "ignoré"}, {"operation", "X"}, {"dossier", "Z9"}}},
      {2, {{"nature", "Document"}, {"code", "E12"}, {"dossier", "B 7"}, {"operation", "Mise en service"},
           {"lignes", lines({{"", "E13"}, {"", ""}})}}},
      {3, {{"nature", "document"}, {"code", "E12"}, {"dossier", "b7"}, {"operation", "MISE EN SERVICE"},
           {"lignes", lines({{"", "007"}})}}},
      {4, {{"nature", "bordereau"}, {"code", 12}, {"dossier", "A45"}, {"operation", "Essais"}}},
      {5, {{"nature", "document"}, {"code", "E12"}, {"dossier", "a-45"}, {"lignes", lines({{"", "2"}})}}},
  };
  const json result = inventory(7, texts, readings, {}, {}, false);
  const json& gardes = result["collection"]["gardes"];
  ASSERT_EQ(gardes.size(), 3u);
  // «Document» is not "document": its line codes stay document codes.
  EXPECT_EQ(gardes[0]["nature"], "Document");
  EXPECT_EQ(gardes[0]["lignes"][0]["code"], "E13");
  // The second line has neither designation nor number and is dropped. An empty designation alone
  // does not drop a line, as E13 shows.
  EXPECT_EQ(gardes[0]["lignes"].size(), 1u);
  // Same code and nature: one garde with the lines of both pages.
  EXPECT_EQ(gardes[1]["pages"], json({3, 5}));
  // "007" is a folio number here, because the nature is exactly "document", and it loses its
  // zeros.
  EXPECT_EQ(gardes[1]["lignes"][0]["code"], "7");
  EXPECT_EQ(gardes[1]["lignes"][1]["page"], nullptr);  // page 5 is a title-block page, never a folio
  // A code that is no text: the page footer's code.
  EXPECT_EQ(gardes[2]["code"], "E07");
  // Two keys of two records each: the greater key, B7, wins.
  EXPECT_EQ(result["reference"], "B 7");
  // Spaces, hyphens and case are ignored, so "b7" on page 3 agrees with "B 7" and raises nothing.
  // The messages quote the number as the page writes it, and page 5 gets its own although its
  // garde was merged into that of page 3.
  EXPECT_EQ(result["collection"]["anomalies"][0], "E07 (page 4) porte le numéro A45 au lieu de B 7.");
  EXPECT_EQ(result["collection"]["anomalies"][1], "E12 (page 5) porte le numéro a-45 au lieu de B 7.");
  // Of the two spellings of the same operation the one of page 2 is kept, and the "Essais" of page
  // 4 does not win.
  EXPECT_EQ(result["collection"]["ligne"], "Mise en service");
  EXPECT_EQ(result["collection"]["lieu"], "");
  // The «autre» page and page 6 belong to nothing; page 7 is folio 3 of E12.
  EXPECT_EQ(result["collection"]["nonClassees"], "1, 6");
}

TEST(CollectionInventory, KeepsTheFirstTwoHundredAnomalies) {
  std::vector<GardeReading> readings;
  // A reading without a code raises one anomaly, so 250 pages give 50 more than the list may hold.
  for (std::uint32_t page = 1; page <= 250; ++page) readings.push_back({page, {{"nature", "bordereau"}}});
  const json anomalies = inventory(250, {}, readings, {}, {}, false)["collection"]["anomalies"];
  ASSERT_EQ(anomalies.size(), 200u);
  EXPECT_EQ(anomalies.front(), "Page 1 : cartouche lu sans code de document.");
  // With the first message above, this shows that the list is cut at its end: the messages of
  // pages 201 to 250 are lost, not the earliest ones.
  EXPECT_EQ(anomalies.back(), "Page 200 : cartouche lu sans code de document.");
}

TEST(CollectionInventory, FolioMarksNeedACodeWithinSixTokens) {
  // The expected value is the whole folios array, so a text whose mark is refused must leave it
  // empty.
  struct Case {
    std::string text;
    json folios;
  };
  // With six tokens between them the code is the seventh one back, and the mark is ignored. A
  // number may have a sign or touch the word FOLIO, but "FOLIO-3" is no mark, nor are 0 and a
  // number of four digits. The last text has two marks on one page, and only the later one, E15
  // folio 7, is kept.
  const std::vector<Case> cases = {
      {"E12 a b FOLIO 3", json::parse(R"([{"code":"E12","pages":[[3,1]]}])")},
      {"E12 a b c d e f FOLIO 3", json::array()},
      {"E12 FOLIO 1234", json::array()},
      {"E12 FOLIO 0", json::array()},
      {"E12 FOLIO-3", json::array()},
      {"E12 FOLIOS", json::array()},
      {"E12 FOLIO12", json::parse(R"([{"code":"E12","pages":[[12,1]]}])")},
      {"E12 FOLIO +12", json::parse(R"([{"code":"E12","pages":[[12,1]]}])")},
      {"E12 FOLIO -12", json::parse(R"([{"code":"E12","pages":[[12,1]]}])")},
      {"E12 FOLIO 2\nplus bas E15 FOLIO 7", json::parse(R"([{"code":"E15","pages":[[7,1]]}])")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(inventory(1, {{1, c.text}}, {}, {}, {}, false)["collection"]["folios"], c.folios);
  }
  // The first page wins for a folio seen twice.
  const json twice = inventory(2, {{1, "E12 FOLIO 3"}, {2, "E12 FOLIO 3"}}, {}, {}, {}, false);
  EXPECT_EQ(twice["collection"]["folios"], json::parse(R"([{"code":"E12","pages":[[3,1]]}])"));
}

TEST(CollectionInventory, RootChoiceUncitedDocumentsAndHeaderDates) {
  // E05 is read first and even lists itself, yet it must not become the root, because page 2 is a
  // repertoire. E05 also lists E07 without a mark table on page 1, so finding E07 on page 3 raises
  // no anomaly about a missing mark.
  const std::vector<GardeReading> readings = {
      {1, {{"nature", "bordereau"}, {"code", "E05"}, {"indice", "A"}, {"date", "2022-01-02"},
           {"lignes", lines({{"", "E05"}, {"", "E07"}})}}},
      {2, {{"nature", "repertoire"}, {"code", "E00"}, {"indice", "D"}, {"lignes", lines({{"", "E05"}})}}},
      {3, {{"nature", "bordereau"}, {"code", "E07"}}},
      {4, {{"nature", "couverture"}, {"date", "2021-03-04"}}},
  };
  // The "+" for E05 agrees with its title block on page 1. Without this mark its presence would
  // not be confirmed by the root's table.
  const std::vector<PageText> texts = {{2, "| x | E05 | + |\n| y | E00 | + |"}};
  const json result = inventory(4, texts, readings, {}, {}, false);
  EXPECT_EQ(result["collection"]["racine"], "E00");
  // E07 is cited by E05's list; nobody cites E00, but it is the root.
  EXPECT_EQ(result["collection"]["anomalies"], json::array());
  // The root's own code never enters the bordereaux.
  EXPECT_EQ(result["bordereaux"], json::parse(R"([{"date":"2022-01-02","indice":"A","suffixe":"E05"}])"));
  // The root's indice, and the cover's date when the root has none.
  EXPECT_EQ(result["indice"], "D");
  EXPECT_EQ(result["date"], "2021-03-04");
}

}  // namespace collection_inventory_test
