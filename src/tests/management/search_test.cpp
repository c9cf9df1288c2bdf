// The full-text search of the management folder: the index brought up to
// date from the documents' text extracts at each search, prefix queries
// that ignore accents, and the identity of each hit.
#include "tests/management/folder.hpp"

#include "common/hash.hpp"
#include "common/uuid.hpp"

#include <gtest/gtest.h>

namespace management_search_test {

using management_testing::pdf_bytes;
using nlohmann::json;

class Search : public management_testing::ManagementFolder {
 protected:
  /// A text extract of `markdown` given to the last version of `id`; answers its hash.
  std::string read_as(const std::string& id, const std::string& markdown, bool store_file = true) {
    const std::string hash = common::sha256_hex(markdown);
    const std::string source = common::Uuid::v4().to_string();
    state_->with_store("", [&](shell::Store& store) {
      if (store_file)
        store.connection.execute("INSERT INTO geo_sources VALUES(?1,?2,'t.md',?3,'md',CAST(?4 AS BLOB))", source,
                                 project_, hash, markdown);
      store.connection.execute(
          "UPDATE project_documents SET payload=json_set(payload,'$.versions[#-1].textSourceId',?2,"
          "'$.versions[#-1].textHash',?3) WHERE id=?1",
          id, source, hash);
    });
    return hash;
  }
  json search(const std::string& query) {
    const projects_testing::Reply reply = invoke("management_search", {{"projectId", project_}, {"query", query}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value["items"];
  }
  std::int64_t passages() { return scalar("SELECT count(*) FROM project_document_passages"); }
};

TEST_F(Search, HitsCarryTheirDocumentVersionPageAndSnippet) {
  const std::string poste = this->poste("Poste SEI 13");
  const json plan = imported("200.PT", file("PT-POSTE-c.pdf", pdf_bytes()), {{"group", poste}});
  const std::string id = plan["id"];
  const std::string hash =
      read_as(id, "<!-- page 1 -->\nSommaire\n\n<!-- page 3 -->\nArmoire de la mémoire PN-12/3 du poste.");
  const json items = search("memoire pn-12");
  ASSERT_EQ(items.size(), 1u);
  const json& version = plan["document"]["versions"][0];
  EXPECT_EQ(items[0], json({{"id", id + ":1"},
                            {"documentId", id},
                            {"versionId", version["id"]},
                            {"page", 3},
                            {"title", "PT — Poste SEI 13"},
                            {"section", "200.PT"},
                            {"poste", "Poste SEI 13"},
                            {"indice", "C"},
                            {"revision", 1},
                            {"uploadedAt", version["uploadedAt"]},
                            {"sourceSha", version["hash"]},
                            {"extractionSha", hash},
                            {"snippet", "Armoire de la [mémoire] [PN-12]/3 du poste."},
                            {"text", "Armoire de la mémoire PN-12/3 du poste."}}));
  EXPECT_EQ(search("mém").size(), 1u);       // a prefix
  EXPECT_EQ(search("sommaire armoire").size(), 0u);  // every term in one passage
  sign_in(reader_);
  EXPECT_EQ(search("\"sommaire\"").size(), 1u);
}

TEST_F(Search, TheIndexFollowsTheLastVersionOfLiveDocuments) {
  const json first = imported("110", file("a.pdf", pdf_bytes()));
  const std::string id = first["id"];
  read_as(id, "signalisation lumineuse");
  // No term: nothing is asked and the index is not touched.
  EXPECT_EQ(search("a / b").size(), 0u);
  EXPECT_EQ(passages(), 0);
  EXPECT_EQ(search("signal").size(), 1u);
  EXPECT_EQ(passages(), 1);

  // A new last version without an extract takes the passages away.
  const json second = imported("110", file("b.pdf", pdf_bytes()), {{"documentId", id}});
  EXPECT_EQ(search("signal").size(), 0u);
  EXPECT_EQ(passages(), 0);
  // Its extract has not arrived: nothing indexed, tried again at each search.
  const std::string hash = read_as(id, "éclairage de secours", false);
  EXPECT_EQ(search("eclairage").size(), 0u);
  execute("INSERT INTO geo_sources VALUES('late','" + project_ + "','t.md','" + hash +
          "','md',CAST('éclairage de secours' AS BLOB))");
  EXPECT_EQ(search("eclairage").size(), 1u);

  // Archived, then restored; deleted.
  const auto save = [&](json document, std::int64_t revision) {
    return invoke("management_save", {{"id", id}, {"expectedRevision", revision}, {"document", document}});
  };
  json document = json::parse(invoke("management_list", {{"projectId", project_}}).value["items"][0].dump());
  const std::int64_t revision = document["revision"];
  json archived = document["document"];
  archived["archived"] = true;
  ASSERT_FALSE(save(archived, revision).failed);
  EXPECT_EQ(search("eclairage").size(), 0u);
  archived["archived"] = false;
  ASSERT_FALSE(save(archived, revision + 1).failed);
  EXPECT_EQ(search("eclairage").size(), 1u);
  ASSERT_FALSE(invoke("management_delete", {{"id", id}, {"expectedRevision", revision + 2}}).failed);
  EXPECT_EQ(search("eclairage").size(), 0u);
  EXPECT_EQ(passages(), 0);
}

TEST_F(Search, HitsOfVersionsNoLongerThereAreDroppedAndRefusedProjectsToo) {
  const json a = imported("110", file("a.pdf", pdf_bytes()));
  const json b = imported("110", file("b.pdf", pdf_bytes()));
  read_as(a["id"], "poste de signalisation");
  read_as(b["id"], "poste de signalisation");
  ASSERT_EQ(search("poste").size(), 2u);
  // The passages of `b` now name a version its record no longer has.
  execute("UPDATE project_document_passages SET version_id='disparue' WHERE document_id='" +
          b["id"].get<std::string>() + "'");
  const json items = search("poste");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["documentId"], a["id"]);
  execute("INSERT INTO project_tombstones VALUES('" + project_ + "')");
  EXPECT_EQ(invoke("management_search", {{"projectId", project_}, {"query", "poste"}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

}  // namespace management_search_test
