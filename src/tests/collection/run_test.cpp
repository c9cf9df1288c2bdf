// The rules of a reading's run: the reasons of refused OCR answers, the
// title-block page test, batches of pages, engine identifiers and the size
// fitting of the stored result.
#include "collection/run.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace collection_run_test {

using namespace collection;
using nlohmann::json;

// Calls the pure functions of a run with literal inputs and compares whole results, so a change in
// one word, page number or suffix shows up. The tests share no state. The size-fitting test is the
// only one with a helper: result_with() builds a stored result, each expected stage is derived
// from the one before it, and the dumped size of that stage is the limit passed to fit().
TEST(CollectionRun, RefusalsTakeTheCodeBeforeTheStatus) {
  struct Case {
    std::uint16_t status;
    std::string code;
    bool fatal;
    std::string message;
  };
  // A known code decides alone: 429 is fatal with ocr_key_refused but not with an empty code. An
  // empty or unknown code such as "other" falls back to the status, and a status without its own
  // text, here 402, ends in the general message.
  const std::vector<Case> cases = {
      {429, "ocr_key_refused", true, "la clé Mistral de la plateforme est refusée ou désactivée."},
      {400, "ocr_rejected", false, "Mistral a refusé ce lot (page illisible ou trop lourde)."},
      {500, "ocr_not_configured", true, "la clé Mistral n’est pas installée sur la plateforme."},
      {500, "ocr_response_too_large", false, "réponse de Mistral trop volumineuse pour ce lot."},
      {400, "", true, "la plateforme a refusé le lot (plateforme pas à jour ou sous-PDF refusé)."},
      {401, "other", true, "session expirée : reconnectez votre compte."},
      {403, "", true, "réservé au responsable VT du chantier, une fois le chantier synchronisé."},
      {413, "", true, "lot de pages trop volumineux pour la plateforme."},
      {429, "", false, "trop de demandes simultanées."},
      {503, "", false, "Mistral n’a pas pu lire ce lot ou ne répond pas."},
      {504, "", false, "Mistral n’a pas pu lire ce lot ou ne répond pas."},
      {402, "", false, "la lecture a échoué."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.code);
    EXPECT_EQ(refusal(c.status, c.code), (Refusal{c.fatal, c.message}));
  }
}

TEST(CollectionRun, TitleBlockPages) {
  // Page 1 counts even without any text; every later page needs a matching text.
  EXPECT_TRUE(is_garde(1, ""));
  EXPECT_TRUE(is_garde(7, "Liste des folios insérés"));
  EXPECT_TRUE(is_garde(7, "réf. E00012-BORD-3"));
  // Two spaces and a line break between the words must not prevent the match, since OCR text wraps
  // freely.
  EXPECT_TRUE(is_garde(7, "Répertoire  des\nbordereaux"));
  EXPECT_FALSE(is_garde(7, "Bordereau"));
  EXPECT_FALSE(is_garde(2, ""));
}

TEST(CollectionRun, BatchesHoldAWeightOfEightAtMost) {
  using Pending = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  using Batches = std::vector<std::vector<std::uint32_t>>;
  // Pairs are page and weight. 3 + 3 makes 6, and a third 3 would reach 9, so page 3 opens a new
  // batch.
  EXPECT_EQ(batches(Pending{{1, 3}, {2, 3}, {3, 3}}), (Batches{{1, 2}, {3}}));
  // A page heavier than the limit is still sent, alone: page 2 weighs only 1 but does not join it.
  EXPECT_EQ(batches(Pending{{1, 9}, {2, 1}}), (Batches{{1}, {2}}));
  // Gaps in the page numbers do not split a batch. Eight pages of weight 1 fill it exactly, and
  // page 12 starts the next.
  EXPECT_EQ(batches(Pending{{1, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {12, 1}}),
            (Batches{{1, 3, 4, 5, 6, 7, 8, 9}, {12}}));
  // A weight of 0 takes no room, and 0 + 8 reaches the limit without passing it.
  EXPECT_EQ(batches(Pending{{1, 0}, {2, 8}}), (Batches{{1, 2}}));
  EXPECT_TRUE(batches({}).empty());
}

TEST(CollectionRun, EngineIdentifiersFollowTheWeight) {
  // Weights 0 and 1 share the plain identifier; the tile suffix starts at 2 and stands before the
  // garde suffix.
  EXPECT_EQ(engine(0), "mistral-ocr-4-1");
  EXPECT_EQ(engine(1), "mistral-ocr-4-1");
  EXPECT_EQ(engine(2), "mistral-ocr-4-1/tuiles-1");
  EXPECT_EQ(garde_engine(1), "mistral-ocr-4-1/garde-2");
  EXPECT_EQ(garde_engine(8), "mistral-ocr-4-1/tuiles-1/garde-2");
}

// Three gardes for the three ways fit() treats them: a document with lines, a bordereau with
// lines, and a document with no lines and a number as its title.
json result_with(const std::string& designation, const std::string& titre) {
  json lines = json::array();
  for (int i = 0; i < 5; ++i) lines.push_back({{"code", std::to_string(i)}, {"designation", designation}});
  json gardes = json::array();
  gardes.push_back({{"nature", "document"}, {"titre", titre}, {"lignes", lines}});
  gardes.push_back({{"nature", "bordereau"}, {"titre", titre}, {"lignes", lines}});
  gardes.push_back({{"nature", "document"}, {"titre", 5}});
  return {{"collection", {{"gardes", gardes}}}, {"date", ""}};
}

TEST(CollectionRun, FitShrinksPassAfterPass) {
  // Accented letters take two bytes, so these lengths tell bytes from characters. The title has
  // 100 characters in 101 bytes, and its cut form further down keeps 60 characters in 61 bytes.
  const std::string long_designation = std::string(60, 'x') + "ééé";
  const std::string long_title = "é" + std::string(99, 't');
  const json whole = result_with(long_designation, long_title);

  json pass1 = result_with(std::string(48, 'x'), long_title);
  pass1["collection"]["gardes"][2] = {{"nature", "document"}, {"titre", 5}};
  json pass2 = pass1;
  // Only the document loses its designations; the bordereau keeps its 48 characters through all
  // the later passes.
  for (json& line : pass2["collection"]["gardes"][0]["lignes"]) line["designation"] = "";
  json pass3 = pass2;
  // The dropped lines leave their number behind, 5 here. A document that never had lines gets an
  // empty list and 0.
  pass3["collection"]["gardes"][0]["lignes"] = json::array();
  pass3["collection"]["gardes"][0]["lignesRetirees"] = 5;
  pass3["collection"]["gardes"][2]["lignes"] = json::array();
  pass3["collection"]["gardes"][2]["lignesRetirees"] = 0;
  json pass4 = pass3;
  // Titles are cut in all the gardes, the bordereau included, and a title that is not a string
  // becomes empty.
  for (json& garde : pass4["collection"]["gardes"]) garde["titre"] = "é" + std::string(59, 't');
  pass4["collection"]["gardes"][2]["titre"] = "";

  // The limit is inclusive: a result of exactly that size is untouched. Below, each expected stage
  // sets the limit to its own size, which the stage before exceeds, so fit() has to stop at that
  // very pass.
  EXPECT_EQ(fit(whole, whole.dump().size()), whole);
  EXPECT_EQ(fit(whole, pass1.dump().size()), pass1);
  EXPECT_EQ(fit(whole, pass2.dump().size()), pass2);
  EXPECT_EQ(fit(whole, pass3.dump().size()), pass3);
  EXPECT_EQ(fit(whole, pass4.dump().size()), pass4);
  // Still too large after the fourth pass: returned as it stands.
  EXPECT_EQ(fit(whole, 10), pass4);
  // A result without gardes is returned unchanged.
  EXPECT_EQ(fit(json{{"collection", {{"gardes", 3}}}}, 1), (json{{"collection", {{"gardes", 3}}}}));
}

}  // namespace collection_run_test
