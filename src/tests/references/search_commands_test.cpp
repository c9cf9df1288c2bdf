// reference_search_text and reference_search_blocks through the registry,
// over an installed catalogue whose search data is rebuilt by the first call.
#include "reference_protocol/fields.hpp"
#include "tests/references/remote_fixture.hpp"
#include "tests/references/search_fixture.hpp"

#include <gtest/gtest.h>

namespace search_commands_test {

using namespace references_testing;
using json = nlohmann::json;

// Each test runs the search commands against a signed-in session and an installed catalogue of
// version 3 that lists two indexed PDFs. The first search turns the stored blobs into search rows.
// After that, the tests edit the database between calls to see which stored data an answer depends
// on. Only f-1 also has rows in the library tables, because a search restricted to selected
// documents checks the selection against them, while an unrestricted search finds f-2 without any.
class SearchCommands : public RemoteCommandsFixture {
 protected:
  SearchCommands() {
    sign_in(domain::Role::admin);
    with_db([&](sqlite::Connection& db) {
      // The two files are members declared further down, yet they can be used here because member
      // initializers run before the constructor's body.
      install_catalog(db, search_catalog(3, {f1, f2}), {f1, f2});
      // The library's row of f-1, as the installation writes it.
      db.execute("INSERT INTO reference_documents (id,number,title,created_at,updated_at) "
                 "VALUES ('official-d-f-1','N f-1','Titre','2024-01-01','2024-01-01')");
      // The label 'A' is what a selected document's version is compared with, so it has to equal
      // the default version in document().
      db.execute("INSERT INTO reference_editions (id,document_id,label,created_at,updated_at) "
                 "VALUES ('official-e-f-1','official-d-f-1','A','2024-01-01','2024-01-01')");
      db.execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
                 "original_name,notes,created_at) VALUES ('official-f-1','N f-1','Titre','A','2024-01-01',"
                 "'document','',12,?1,'n.pdf','','2024-01-01')",
                 f1.source_sha);
      db.execute("INSERT INTO reference_edition_files VALUES ('official-e-f-1','official-f-1')");
    });
  }

  template <class Work>
  void with_db(Work work) {
    state_->with_store("", [&](shell::Store& store) { work(store.connection); });
  }

  // A null discussion is left out of the arguments altogether, so those calls reach the command
  // without the key.
  json search(const std::string& query, const json& discussion = nullptr) {
    json arguments = {{"query", query}};
    if (!discussion.is_null()) arguments["discussion"] = discussion;
    return invoke("reference_search_text", arguments);
  }

  // "file page: text" per result.
  std::vector<std::string> found(const std::string& query, const json& discussion = nullptr) {
    const json answer = search(query, discussion);
    std::vector<std::string> hits;
    // An answer without results is a refusal. It becomes a single string holding its JSON, so one
    // comparison covers hits and errors alike. The dump writes object keys in sorted order, which
    // keeps that string stable.
    if (!answer.contains("results")) return {answer.dump()};
    for (const json& hit : answer["results"])
      hits.push_back(hit["fileId"].get<std::string>() + " " + std::to_string(hit["page"].get<int>()) + ": " +
                     (hit["text"].is_null() ? "null" : hit["text"].get<std::string>()));
    return hits;
  }

  // The id is the catalogue's, such as "f-1", whereas results name the local "official-f-1".
  json document(const IndexedFile& file, const std::string& version = "A") {
    return {{"fileId", file.id}, {"sourceHash", file.source_sha}, {"version", version}};
  }

  // Page 1 holds three blocks so that choosing the best one matters: two carry both "signal" and
  // "C12", and the one between them lacks the code.
  IndexedFile f1 = indexed_file("f-1", std::string(64, 'a'), {1, 2},
                                {search_block(1, "Signal C12 fermé", 10), search_block(1, "Signal carré", 30),
                                 search_block(1, "C12 signal", 50), search_block(2, "Aiguille n°3 du poste")});
  IndexedFile f2 = indexed_file("f-2", std::string(64, 'b'), {4}, {search_block(4, "Signal C12+ voie 2"), search_block(4, "Câble signal")});
};

using Hits = std::vector<std::string>;

TEST_F(SearchCommands, FindsEachPageWithItsBestBlock) {
  // Nine words put "c12" tenth and the last word of the query eleventh. Page 4 of f-2 has no
  // "fermé" and is still found, while on page 1 that word tips the choice to the first block.
  // "aiguille" is in no block of either page, so the tie stands and the later block wins.
  const std::string nine_signals = "signal signal signal signal signal signal signal signal signal";
  const struct {
    std::string query;
    Hits hits;
  } cases[] = {
      // Equal needle counts: the later block; the block must hold the code.
      {"signal c12", {"official-f-1 1: C12 signal", "official-f-2 4: Signal C12+ voie 2"}},
      {"C12+", {"official-f-2 4: Signal C12+ voie 2"}},
      {"CABLE", {"official-f-2 4: Câble signal"}},
      {"aiguille n°3", {"official-f-1 2: Aiguille n°3 du poste"}},
      // A piece without letter or digit would be an empty phrase matching nothing.
      {"signal – carré", {"official-f-1 1: Signal carré"}},
      // Quotes are doubled: the pieces stay phrases, OR is a word no page holds.
      {"signal\" OR \"aiguille", {}},
      {"fermé signal", {"official-f-1 1: Signal C12 fermé"}},
      // The eleventh word takes no part in the match but counts as a needle.
      {nine_signals + " c12 fermé", {"official-f-1 1: Signal C12 fermé", "official-f-2 4: Signal C12+ voie 2"}},
      {nine_signals + " c12 aiguille", {"official-f-1 1: C12 signal", "official-f-2 4: Signal C12+ voie 2"}},
      {"signal poste", {}},
      {"– …", {}},
  };
  for (const auto& c : cases) {
    Hits hits = found(c.query);
    // The expected lists are written in ascending order to match.
    std::ranges::sort(hits);  // the rank order is BM25's
    EXPECT_EQ(hits, c.hits) << c.query;
  }
}

TEST_F(SearchCommands, AnswersTheBlockAndTheCoverageInTheIndexForms) {
  const json answer = search("câble");
  // Asserted rather than expected, since the next line indexes the first result.
  ASSERT_EQ(answer["results"].size(), 1u);
  const json& hit = answer["results"][0];
  // The bottom edge is the default top of 10 plus 12, hence 22. The stored block has no
  // confidence, and the answer writes it as null.
  EXPECT_EQ(hit["block"], (json{{"page", 4}, {"text", "Câble signal"}, {"bounds", {10.0, 10.0, 200.0, 22.0}},
                                {"width", 595.0}, {"height", 842.0}, {"method", "native"}, {"confidence", nullptr}}));
  EXPECT_EQ(hit["coverage"], json::parse(common::to_text(descriptor_of(f2))));
  // The outer coverage lists both indexed files, although only f-2 has a hit.
  ASSERT_EQ(answer["coverage"].size(), 2u);
  std::vector<std::string> covered;
  for (const json& descriptor : answer["coverage"]) covered.push_back(descriptor["fileId"]);
  std::ranges::sort(covered);
  EXPECT_EQ(covered, (std::vector<std::string>{"f-1", "f-2"}));
}

TEST_F(SearchCommands, ASelectedDocumentRestrictsTheSearchAfterItsChecks) {
  const json only_f1 = {{"documents", {document(f1)}}};
  // This first search also builds the index. The steps below rely on that: a build made after the
  // row is deleted would put it back.
  EXPECT_EQ(found("signal c12", only_f1), (Hits{"official-f-1 1: C12 signal"}));

  const auto refusal = [](const char* kind, const char* message) {
    return Hits{json{{"code", kind}, {"message", message}}.dump()};
  };
  // The library's edition is labelled "A", so asking for "B" is refused before any searching.
  EXPECT_EQ(found("signal", {{"documents", {document(f1, "B")}}}),
            refusal("Validation", "Document sélectionné retiré ou édition modifiée"));
  // f-2 is in the catalogue but has no library rows, so it cannot be selected.
  EXPECT_EQ(found("signal", {{"documents", {document(f2)}}}),
            refusal("Validation", "Référence historique introuvable."));
  // In the library but without an installed index.
  with_db([](sqlite::Connection& db) {
    db.execute("DELETE FROM reference_search_active WHERE file_id='official-f-1'");
  });
  EXPECT_EQ(found("signal", only_f1), refusal("Validation", "Document sélectionné non disponible hors ligne"));
  // Indexed from another PDF than the one selected.
  with_db([&](sqlite::Connection& db) {
    // Only the descriptor's source hash changes. The selection still agrees with the library row,
    // so the refusal can come only from comparing it with the active index.
    auto other = descriptor_of(f1);
    other.source_sha = std::string(64, 'e');
    db.execute("INSERT INTO reference_search_active VALUES('official-f-1',?1,?2)", other.sha256,
               common::to_text(other));
  });
  EXPECT_EQ(found("signal", only_f1), refusal("Validation", "Édition sélectionnée modifiée"));
}

TEST_F(SearchCommands, QuestionsAreResolvedAgainstTheirDiscussionFirst) {
  const auto turns = [](std::vector<std::string> questions) {
    json list = json::array();
    for (const auto& q : questions) list.push_back({{"question", q}, {"answer", ""}});
    return json{{"turns", list}};
  };
  // No page holds S1, and every word of a query must be on the page, so these hits show that the
  // new code took the place of the old one.
  EXPECT_EQ(found("Et le C12 ?", turns({"Signal S1 ?"})), (Hits{"official-f-1 1: C12 signal",
                                                                 "official-f-2 4: Signal C12+ voie 2"}));
  // The only word dropped: no piece, two empty lists.
  EXPECT_EQ(search("Les autres ?", turns({"C12 ?"})), (json{{"results", json::array()}, {"coverage", json::array()}}));
  // A rewriting that would pass 200 bytes is refused by the rewriting itself.
  const std::string long_subject = std::string(190, 'x') + " CDV A1";
  // The subject is 197 bytes long. With the new code in place of A1, the question becomes 198
  // bytes for 14B, which is searched and finds nothing, and 201 for 14BCDE, which is refused.
  EXPECT_EQ(search("Et le CDV 14B ?", turns({long_subject}))["results"], json::array());
  EXPECT_EQ(search("Et le CDV 14BCDE ?", turns({long_subject})),
            (json{{"code", "Validation"}, {"message", "Reformulez la question avec un contexte plus court."}}));
  EXPECT_EQ(search(std::string(201, 'a'))["message"], "Question limitée à 200 octets");
  EXPECT_EQ(search("signal", {{"turns", std::vector<json>(7, {{"question", "q"}, {"answer", ""}})}})["message"],
            "Contexte ou sélection trop étendus");
}

TEST_F(SearchCommands, ADamagedStoredBlobIsNeverServed) {
  EXPECT_EQ(found("aiguille").size(), 1u);  // the first call builds the index
  with_db([&](sqlite::Connection& db) {
    std::string damaged = f1.blob;
    // One letter is swapped for another, so the blob keeps its length and stays valid JSON. Only
    // its digest can give it away.
    damaged[damaged.find("Aiguille")] = 'E';
    db.execute("UPDATE reference_search_blobs SET payload=CAST(?1 AS BLOB) WHERE sha256=?2", damaged,
               reference_protocol::hash(f1.blob));
  });
  const json refused = {{"code", "Validation"}, {"message", "Hash d’index invalide"}};
  // The full-text row still matches the word. The refusal comes when the blob is read to fetch the
  // block.
  EXPECT_EQ(search("aiguille"), refused);
  EXPECT_EQ(invoke("reference_search_blocks", {{"fileId", "official-f-1"}}), refused);
  EXPECT_EQ(search("câble")["results"].size(), 1u) << "another file's pages are still served";
}

TEST_F(SearchCommands, TheBlocksOfOneFileOrNull) {
  json expected = json::parse(f2.blob);
  for (json& block : expected["blocks"]) block["confidence"] = nullptr;  // absent scores are written as null
  EXPECT_EQ(invoke("reference_search_blocks", {{"fileId", "official-f-2"}}), expected);
  // The command takes local identifiers: the catalogue's own id gives null, as does a file nobody
  // knows.
  EXPECT_EQ(invoke("reference_search_blocks", {{"fileId", "f-2"}}), json());
  EXPECT_EQ(invoke("reference_search_blocks", {{"fileId", "official-f-9"}}), json());
}

TEST_F(SearchCommands, NothingInstalledAnswersEmptyListsAndTheRightIsRequired) {
  with_db([](sqlite::Connection& db) {
    db.execute("UPDATE reference_remote_state SET installed_version=0, installed_payload=NULL");
  });
  // Having nothing installed is an ordinary empty answer, not an error.
  EXPECT_EQ(search("signal"), (json{{"results", json::array()}, {"coverage", json::array()}}));
  // The role is changed last, because the check above needs a user allowed to search.
  sign_in(domain::Role::technician);
  EXPECT_EQ(search("signal")["code"], "Forbidden");
  EXPECT_EQ(invoke("reference_search_blocks", {{"fileId", "official-f-2"}})["code"], "Forbidden");
}

}  // namespace search_commands_test
