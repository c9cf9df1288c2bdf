// The families of a collection: BSP documents, the chassis bordereau and
// its racks, and the reading rows tied to strips, wirings and kilometre
// points, on a small synthetic collection with and without schema words.
#include "collection/families.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace collection_families_test {

using namespace collection;
using local_ocr::Word;
using nlohmann::json;

// Feeds hand-made title blocks, folio maps, page texts and positioned words to
// collection::families and compares the JSON it returns. The title blocks supply the documents and
// their lines, the folio map turns a folio number into a page, and the page text of a rack front
// supplies the strips. Schema words are optional: one test leaves them out to fix what the text
// alone gives, and another adds them to the same collection to show what they contribute to a row.
Word word(std::string text, float x0, float y0, float x1, float y1) { return Word{std::move(text), {x0, y0, x1, y1}}; }

Garde garde(std::uint32_t page, std::string nature, std::string code, std::string titre, std::vector<Line> lignes) {
  return Garde{{page}, std::move(nature), std::move(code), std::move(titre), "", "", std::move(lignes)};
}

// A BSP document E50 with folios on pages 10 and 11, a chassis bordereau
// E60 listing the rack-front document E61 whose folio 1 is page 20.
struct BspCollection {
  // The middle value of a line is a folio number in E50 but a document code in E60, where it
  // points to the rack front E61. The "+" line of E50 has no number and so cannot be given a page.
  std::vector<Garde> gardes = {
      garde(2, "document", "E50", "Émissions ponctuelles",
            {{"BSP 12 - BSP 13 – voie 2", "1", "+"}, {"BSP 12", "2", "+"}, {"Plan", "+", "+"}}),
      garde(3, "bordereau", "E60", "Bordereau des châssis", {{"Baie BIV1", "E61", "+"}}),
  };
  FolioMap folios = {{"E50", {{1, 10}, {2, 11}}}, {"E61", {{1, 20}}}};
  // The spellings differ on purpose from those in E50: "BSP12" without a space and "BSP 013" with
  // a leading zero still have to be tied to BSP 12 and BSP 13.
  PageTexts texts = {{20, "BIV1\n| PEP3 | CEP1 BSP12 PIP3-L2 | CEP2 BSP 013 |\n| CEP02 |"}};
};

TEST(CollectionFamilies, BspDocumentsChassisAndStripsWithoutWords) {
  const BspCollection c;
  const json f = families(c.gardes, nullptr, c.folios, c.texts, {});
  // Counts different names: BSP 12 stands on two folios but counts once.
  EXPECT_EQ(f["bspCount"], 2);
  EXPECT_EQ(f["bsp"], json::parse(R"([{"code":"E50","folios":[
      {"bsp":["BSP 12","BSP 13"],"folio":"1","page":10},
      {"bsp":["BSP 12"],"folio":"2","page":11},
      {"bsp":[],"folio":"+","page":null}],"page":2,"titre":"Émissions ponctuelles"}])"));
  // Three strip labels stand on page 20, CEP1, CEP2 and CEP02, and each adds to the count.
  EXPECT_EQ(f["chassis"], json::parse(R"({"baies":[{"cep":3,"code":"E61","designation":"Baie BIV1","folio":1,
      "nom":"BIV1","page":20}],"code":"E60","page":3,"titre":"Bordereau des châssis"})"));
  const json& rows = f["releves"];
  // One row per BSP and folio: BSP 12 and BSP 13 on folio 1, then BSP 12 on folio 2. The "Plan"
  // line names no BSP and gives no row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["cep"]["numero"], 1);
  EXPECT_EQ(rows[0]["cep"]["baie"], "BIV1");
  EXPECT_EQ(rows[0]["cep"]["facade"], "E61 f.1");
  EXPECT_EQ(rows[0]["cep"]["page"], 20);
  EXPECT_EQ(rows[1]["cep"]["numero"], 2);  // «BSP 013» and «BSP 13» share the key 13
  EXPECT_TRUE(rows[2]["cep"].is_null());   // the strip of BSP 12 is taken
  for (const json& row : rows) EXPECT_TRUE(row["schema"].is_null() && row["km"].is_null());
}

TEST(CollectionFamilies, SchemaWordsGiveWiringKilometrePointAndName) {
  const BspCollection c;
  // All words are on page 10, the page of folio 1. A wiring label and the point to its right share
  // a height, so ".4" at 100 to 110 goes with Z1.R1.1 and ".3" at 120 to 130 with the next point.
  // The KM word lies just under "BSP 12", at 315 after 310.
  const SchemaWords words = {{10,
                              {
                                  word("BSP12 BIV1 PEP3 .4", 50, 100, 190, 110),
                                  word("Z1.R1.1", 200, 100, 240, 110),
                                  word("BSP12 BIV1 PEP3 .3", 50, 120, 190, 130),
                                  word("Z1.RI.2", 200, 120, 240, 130),
                                  word("BSP CV12", 100, 150, 150, 160),
                                  word("BSP 12", 100, 300, 150, 310),
                                  word("KM 12.345", 100, 315, 150, 325),
                              }}};
  const json rows = families(c.gardes, nullptr, c.folios, c.texts, words)["releves"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["km"], "12,345");
  // The schema reads "BSP CV12" where the list says "BSP 12": the row keeps both names and marks
  // the name as doubtful.
  EXPECT_EQ(rows[0]["bsp"], "BSP CV12");
  EXPECT_EQ(rows[0]["nomTableau"], "BSP 12");
  EXPECT_EQ(rows[0]["nomDouteux"], true);
  EXPECT_EQ(rows[0]["schema"], json::parse(R"({"bornes":[4,3],"concorde":false,"moteur":"vision",
      "points":["Z1.R1.1","Z1.R1.2"],"suite":true})"));
  EXPECT_EQ(rows[0]["cep"]["numero"], 1);
  // BSP 13 is on the same page, but no schema word names it, so it borrows nothing from its
  // neighbour.
  EXPECT_TRUE(rows[1]["schema"].is_null());
  EXPECT_TRUE(rows[1]["km"].is_null());
}

TEST(CollectionFamilies, DocumentsQualifyByTitleOrByHalfTheirLines) {
  struct Case {
    std::string name;
    Garde document;
    bool listed;
  };
  // Half is enough, so two lines of four qualify and one of three does not. The title is matched
  // without regard to case or accents, but the nature comes first: a bordereau with the right
  // title is not listed.
  const std::vector<Case> cases = {
      {"two BSP lines of four", garde(1, "document", "E1", "", {{"BSP 1", "1", ""}, {"BSP 2", "2", ""},
                                                                 {"x", "3", ""}, {"y", "4", ""}}),
       true},
      {"one BSP line of three", garde(1, "document", "E1", "", {{"BSP 1", "1", ""}, {"x", "2", ""}, {"y", "3", ""}}),
       false},
      {"a title of point emissions", garde(1, "document", "E1", "EMISSIONS PONCTUELLES", {{"x", "1", ""}}), true},
      {"not a document", garde(1, "bordereau", "E1", "Émissions ponctuelles", {}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(families({c.document}, nullptr, {}, {}, {})["bsp"].size(), c.listed ? 1u : 0u);
  }
  EXPECT_EQ(families({}, nullptr, {}, {}, {}), json::parse(R"({"bsp":[],"bspCount":0,"chassis":null,"releves":[]})"));
}

TEST(CollectionFamilies, ChassisThroughTheRepertoireAndLabelExclusions) {
  // The title speaks of labels, so this bordereau is passed over even though it also says CHASSIS.
  const Garde etiquettes = garde(3, "bordereau", "E60", "BORDEREAU CHASSIS ETIQUETTES", {});
  EXPECT_TRUE(families({etiquettes}, nullptr, {}, {}, {})["chassis"].is_null());
  const Garde racks = garde(4, "autre nature", "E70", "Baies", {});
  // E70 is neither a bordereau nor titled as one, so the line of the repertoire is what leads to
  // it. It has no lines itself, which gives an empty list of bays rather than null.
  const Garde root = garde(1, "repertoire", "E00", "", {{"Châssis des baies", "E70", "+"}, {"Châssis", "E60", "+"}});
  const json chassis = families({etiquettes, racks, root}, &root, {}, {}, {})["chassis"];
  EXPECT_EQ(chassis["code"], "E70");
  EXPECT_EQ(chassis["baies"], json::array());
}

TEST(CollectionFamilies, BspNamesOfADesignation) {
  EXPECT_EQ(bsp_names("BSP 12 - BSP 13 – voie 2"), (std::vector<std::string>{"BSP 12", "BSP 13"}));
  // The quotation marks and the line break are dropped, but the plus sign and the comma stay part
  // of the name.
  EXPECT_EQ(bsp_names("« BSP+12, » -\nBSP 4"), (std::vector<std::string>{"BSP+12,", "BSP 4"}));
  EXPECT_TRUE(bsp_names("BS - voie").empty());
}

}  // namespace collection_families_test
