// management_collection against the documentary double: the checks before
// any request, the stages on a three-page collection, what the result writes
// back into the version, the page cache that spares a second reading every
// request, a fatal refusal that ends the page stage, and the cancellation.
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/collection/pdfs.hpp"
#include "tests/management/folder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace collection_command_test {

using documentary_testing::project;
using nlohmann::json;

class CollectionCommand : public documentary_testing::DocumentaryDesk {
 protected:
  CollectionCommand()
      : folder_(std::filesystem::temp_directory_path() / ("collection-" + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(folder_);
    state().with_store("", [](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
          "VALUES('poste-1',?1,'{\"name\":\"Poste 1\"}','t','t')",
          project);
    });
  }
  ~CollectionCommand() override { std::filesystem::remove_all(folder_); }

  json imported(const std::string& section, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    json arguments = {{"projectId", project}, {"sectionCode", section}, {"path", path.string()}, {"indice", "?"}};
    if (section.starts_with("200.")) arguments["group"] = "poste-1";
    const std::string answer = answer_text("management_import", arguments);
    return answer.starts_with("{") ? json::parse(answer) : json(answer);
  }
  std::string read(const json& view) {
    return answer_text("management_collection",
                       {{"id", view["id"]}, {"versionId", view["document"]["versions"].back()["id"]}});
  }
  std::size_t requests() { return doubles_->requests("/v1/management/ocr").size(); }

  std::filesystem::path folder_;
};

const std::vector<std::string> a4_pages = {"/MediaBox [0 0 595 842]", "/MediaBox [0 0 595 842]",
                                           "/MediaBox [0 0 595 842]"};

TEST_F(CollectionCommand, ReadsTheStagesAndWritesTheResultBack) {
  const json view = imported("200.PT", "collection.pdf", collection_testing::make_pdf(a4_pages));
  ASSERT_TRUE(view.contains("id")) << view;
  doubles_->control({{"op", "set"},
                     {"collection_markdown",
                      {{"collection.pdf p1-3",
                        {"Couverture", "Liste des folios insérés\n| Folio 1 | 1 | + |\n| Folio 2 | 2 | + |",
                         "E12 FOLIO 1"}}}},
                     {"collection_annotations",
                      {{"collection.pdf p1", {{"nature", "couverture"}, {"indice", "B"}, {"date", "2024-05-06"}}},
                       {"collection.pdf p2",
                        {{"nature", "document"}, {"code", "E12"}, {"titre", "Schémas"}}}}}});
  const json written = json::parse(read(view));
  ASSERT_TRUE(written.contains("document")) << written;
  // One batch of three pages, then the two title-block pages one by one.
  EXPECT_EQ(requests(), 3u);
  const json& version = written["document"]["versions"][0];
  EXPECT_EQ(version["indice"], "B");
  EXPECT_EQ(version["date"], "2024-05-06");
  const json& collection = version["extract"]["collection"];
  EXPECT_EQ(collection["couverture"], 1);
  EXPECT_EQ(collection["folios"], json::parse(R"([{"code":"E12","pages":[[1,3]]}])"));
  EXPECT_EQ(collection["anomalies"],
            json({"E12 : folio(s) 2 marqué(s) présent(s) mais introuvable(s) dans le PDF."}));
  EXPECT_EQ(collection["gardes"][0]["lignes"][0]["page"], 3);
  EXPECT_EQ(collection["zones"], false);
  EXPECT_TRUE(version.contains("textHash"));

  // Everything is cached now: a second reading sends nothing.
  const json again = json::parse(read(written));
  ASSERT_TRUE(again.contains("document")) << again;
  EXPECT_EQ(requests(), 3u);
  EXPECT_EQ(again["document"]["versions"][0]["extract"], version["extract"]);
}

TEST_F(CollectionCommand, AFatalRefusalEndsThePageStage) {
  const json view = imported("200.DEX", "dossier.pdf", collection_testing::make_pdf(a4_pages));
  doubles_->control({{"op", "set"}, {"collection_faults", {{{"status", 401}}}}});
  EXPECT_EQ(read(view),
            "Validation: Lecture interrompue : OCR (HTTP 401) : session expirée : reconnectez votre compte. "
            "Les 0 pages déjà lues sont gardées pour la reprise.");
  EXPECT_EQ(requests(), 1u);
  // The reading is over: a new one may start, and a cancel changes nothing.
  EXPECT_EQ(answer_text("management_collection_cancel", {{"id", view["id"]}}), "null");
}

TEST_F(CollectionCommand, ChecksComeBeforeAnyRequest) {
  const json report = imported("110", "rapport.pdf", collection_testing::make_pdf(a4_pages));
  ASSERT_TRUE(report.is_object()) << report;
  EXPECT_EQ(read(report), "Validation: La lecture de collection concerne les PT, DEX et PVI des Données d'entrée.");
  const json image = imported("200.PT", "plan.png", management_testing::png_bytes());
  ASSERT_TRUE(image.is_object()) << image;
  EXPECT_EQ(read(image), "Validation: La lecture de collection concerne un PDF.");
  const json broken = imported("200.PT", "faux.pdf", management_testing::pdf_bytes());
  ASSERT_TRUE(broken.is_object()) << broken;
  EXPECT_EQ(read(broken), "Validation: PDF illisible : la lecture de la collection est impossible.");
  EXPECT_EQ(answer_text("management_collection", {{"id", broken["id"]}, {"versionId", "autre"}}),
            "Validation: Version introuvable.");
  state().with_store("", [](shell::Store& store) { store.session->user.role = domain::Role::reader; });
  EXPECT_EQ(read(broken), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(answer_text("management_collection_cancel", {{"id", "jamais lu"}}), "null");
}

}  // namespace collection_command_test
