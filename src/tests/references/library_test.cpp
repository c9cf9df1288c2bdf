// The library view: documents in number order with their editions (shorter
// labels first), files with `available`, decisions and journal newest first
// as instants, the publication state of local drafts, and what readers may
// not see.
#include "references/library.hpp"

#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace library_test {

using nlohmann::json;
namespace catalog = references::catalog;

// The digest serves both as a file's sha256 and, with ".pdf" appended, as its object's name on
// disk. Two distinct values keep the two files' objects apart.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

class LibraryView : public testing::Test, protected references_testing::Library {
 protected:
  LibraryView() : objects_(scratch_ / "reference-objects") {
    std::filesystem::create_directories(objects_);
    // The admin needs no such call: the empty library already lists both users, so the base
    // fixture supplies the admin row. The id matches technician_.
    user("tech", "Théo", "Durand", "technician");
  }

  // Each call builds a fresh view from the database, so a test that changes rows must call again
  // to see the effect.
  json view(const domain::User& who) { return catalog::library(db, objects_, who, 0); }
  json view() { return view(admin_); }

  // Keeps the list's order, so one comparison with an expected vector checks order, count and
  // content. Every row must hold a string under key.
  std::vector<std::string> members(const json& list, const std::string& key) {
    std::vector<std::string> values;
    for (const json& row : list) values.push_back(row[key].get<std::string>());
    return values;
  }

  // The result refers into the library argument. With a temporary view(), copy or compare what you
  // need within the same full expression, as the callers do.
  const json& document_of(const json& library, const std::string& id) {
    for (const json& document : library["documents"])
      if (document["id"] == id) return document;
    // Static so that the returned reference outlives the call. Indexing this const null by a
    // member name throws, so a missing document fails the test instead of passing as an empty
    // value.
    static const json none;
    return none;
  }

  // Must stay declared before objects_, whose initialiser builds its path from it.
  storage_test::ScratchDir scratch_;
  std::filesystem::path objects_;
  const domain::User admin_{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  const domain::User technician_{"tech", "Théo", "Durand", "tech", domain::Role::technician, std::nullopt};
};

TEST_F(LibraryView, AnEmptyLibraryHasEveryMember) {
  // Compares the whole answer, so a member added to or dropped from the view fails here. Key order
  // is irrelevant, array order is not: Durand comes before Martin although "admin" sorts before
  // "tech".
  EXPECT_EQ(view(), json::parse(R"({"canManage":true,"canPublish":true,"canValidate":false,"categories":[],)"
                                R"("documents":[],"history":[],"publishedUsages":[],"relations":[],"ruleUsages":[],)"
                                R"("sheets":[],"usages":[],"users":[{"first_name":"Théo","id":"tech","last_name":"Durand"},)"
                                R"({"first_name":"Alice","id":"admin","last_name":"Martin"}],"validators":[],"versionUsages":[]})"));
  const json technician = view(technician_);
  EXPECT_EQ(technician["canManage"], false);
  EXPECT_EQ(technician["canPublish"], false);
}

TEST_F(LibraryView, OrdersDocumentsByteWiseAndEditionsShorterLabelsFirst) {
  // In bytes, A is 0x41, B 0x42, b 0x62 and É starts with 0xC3 in UTF-8. Inserting b ahead of B
  // means insertion order cannot produce the expected result.
  for (const char* number : {"b", "B", "A", "É"}) document(std::string("d") + number, number);
  // Lengths 1, 2 and 3 give 9, 10, 1.0. Plain text order would give 1.0, 10, 9, and numeric order
  // would put 1.0 first.
  for (const char* label : {"10", "9", "1.0"}) edition(std::string("e") + label, "dA", label);
  const json library = view();
  EXPECT_EQ(members(library["documents"], "number"), (std::vector<std::string>{"A", "B", "b", "É"}));
  EXPECT_EQ(members(document_of(library, "dA")["editions"], "label"), (std::vector<std::string>{"9", "10", "1.0"}));
  EXPECT_EQ(document_of(library, "dA")["updated_author"], "Alice Martin");
  EXPECT_EQ(document_of(library, "dA")["origin"], "local");
}

TEST_F(LibraryView, FilesAreAvailableOnlyAsRegularObjects) {
  document("official-d", "N", true);
  edition("official-e", "official-d", "1", true);
  file("official-f1", digest_a, "official-e", true);
  file("official-f2", digest_b, "official-e", true);
  // The temporary stream closes at the end of this statement, so the bytes are written before any
  // view is taken.
  std::ofstream(objects_ / (digest_a + ".pdf")) << "%PDF";
  // The link leads to an existing regular file, so a test that followed links would report it
  // available. The expected false shows that the entry itself must be regular.
  std::filesystem::create_symlink(objects_ / (digest_a + ".pdf"), objects_ / (digest_b + ".pdf"));
  const json edition = document_of(view(), "official-d")["editions"][0];
  EXPECT_EQ(edition["files"][0]["available"], true);
  EXPECT_EQ(edition["files"][1]["available"], false);
  EXPECT_EQ(edition["adminImported"], false);  // an official edition
  EXPECT_EQ(document_of(view(), "official-d")["updated_author"], "Provenance inconnue");
}

TEST_F(LibraryView, DecisionsAndJournalComeNewestFirstAsInstants) {
  document("d", "N");
  edition("e", "d", "1");
  // 10:30+02:00 is 08:30 UTC, before 09:00+00:00 although it sorts after it as text.
  for (const auto& [id, at] : std::vector<std::pair<std::string, std::string>>{
           {"v-early", "2024-03-01T10:30:00+02:00"}, {"v-late", "2024-03-01T09:00:00+00:00"}}) {
    db.execute("INSERT INTO reference_validations VALUES (?1,'e',1,1,'approved','full','admin',?2)", id, at);
    // The journal rows carry the same two instants as the decisions, so both lists have to be
    // ordered by instant rather than by text.
    db.execute("INSERT INTO reference_history VALUES (?1,'d','admin','validate','null','null',?2)", "h-" + id, at);
  }
  // The newest row of all: if usage entries were part of the history, it would head the list
  // expected below.
  db.execute("INSERT INTO reference_history VALUES ('h-usage','d','admin','usage','null','null','2025-01-01T00:00:00Z')");
  const json library = view();
  EXPECT_EQ(members(document_of(library, "d")["editions"][0]["validations"], "id"),
            (std::vector<std::string>{"v-late", "v-early"}));
  EXPECT_EQ(members(library["history"], "id"), (std::vector<std::string>{"h-v-late", "h-v-early"}));
  EXPECT_EQ(library["history"][0]["actor"], "Alice Martin");
  EXPECT_EQ(document_of(library, "d")["editions"][0]["validations"][0]["actor"], "Alice Martin");
}

TEST_F(LibraryView, DeletedDocumentsLeaveTheViewAndTheirRelationsButNotTheJournal) {
  document("d1", "N1");
  document("d2", "N2");
  db.execute("INSERT INTO reference_relations (id,source_id,target_id,kind,provenance,qualification,created_by,"
             "created_at) VALUES ('r','d1','d2','associated','p','q','admin','t')");
  // Shows that the relation is visible while both ends exist, so its absence after the deletion
  // means something.
  EXPECT_EQ(view()["relations"].size(), 1u);
  delete_document("d2");
  const json library = view();
  EXPECT_EQ(members(library["documents"], "id"), std::vector<std::string>{"d1"});
  // An empty array and null compare unequal, so the member has to remain a list even with nothing
  // in it.
  EXPECT_EQ(library["relations"], json::array());
  EXPECT_EQ(members(library["history"], "operation"), std::vector<std::string>{"deleteDocument"});
}

// A draft prepared from the official document "official-n": its twin.
class DraftState : public LibraryView {
 protected:
  DraftState() {
    document("official-n", "IN 1", true);
    edition("official-e", "official-n", "1", true);
    file("official-f", digest_a, "official-e", true);
    document("draft-n", "IN 1");
    edition("draft-e", "draft-n", "1");
    // The draft's edition is linked to the official file's own row, not to a copy. With the same
    // number and edition label too, the pair starts out without differences.
    db.execute("INSERT INTO reference_edition_files VALUES ('draft-e','official-f')");
  }
  // Also checks the link to the twin on each call, so an edit that broke the pairing would be
  // reported apart from a wrong state.
  std::string state() {
    const json draft = document_of(view(), "draft-n");
    EXPECT_EQ(draft["officialId"], "official-n");
    return draft["publicationState"];
  }
};

TEST_F(DraftState, PublishedUntilAnEditDiffersFromTheTwin) {
  EXPECT_EQ(state(), "published");
  EXPECT_EQ(document_of(view(), "official-n")["publicationState"], "official");
  // Each entry changes one thing on the draft's side only, so every kind of difference has to be
  // noticed by itself.
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"title", "UPDATE reference_documents SET title='Autre' WHERE id='draft-n'"},
      {"archived", "UPDATE reference_documents SET archived=1 WHERE id='draft-n'"},
      {"metadata", "UPDATE reference_editions SET metadata_json='{\"notes\":\"x\"}' WHERE id='draft-e'"},
      {"file", "INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
               "original_name,notes,created_by,created_at) VALUES ('extra','N','T','1','','document','',1,'" +
                   digest_b + "','x.pdf','','admin','t');INSERT INTO reference_edition_files VALUES ('draft-e','extra')"},
      {"decision", "INSERT INTO reference_validations VALUES ('v','draft-e',1,1,'approved','full','admin','t')"},
  };
  for (const auto& [what, sql] : edits) {
    // The savepoint confines each edit to its own pass; otherwise the changed title would keep the
    // state "modified" and the later cases would prove nothing. ROLLBACK TO undoes the edit but
    // leaves the savepoint open, hence the RELEASE after it.
    db.execute_batch("SAVEPOINT edit;" + sql);
    EXPECT_EQ(state(), "modified") << what;
    db.execute_batch("ROLLBACK TO edit;RELEASE edit;");
  }
}

TEST_F(DraftState, ExtraTwinFilesAndOldDecisionsDoNotHoldItBack) {
  // The comparison is one-sided: a file that only the twin has is ignored, while the previous test
  // shows that one only the draft has counts as a change.
  file("official-g", digest_b, "official-e", true);
  // The 0 in the third column, where the counted decisions have 1, is what makes this one old.
  db.execute("INSERT INTO reference_validations VALUES ('v-old','draft-e',0,1,'approved','full','admin','t')");
  EXPECT_EQ(state(), "published");
  db.execute("INSERT INTO reference_validations VALUES ('v','draft-e',1,1,'approved','full','admin','t')");
  // Each side now has one decision with the same outcome, so comparing counts or outcomes alone
  // would wrongly find them equal.
  db.execute("INSERT INTO reference_validations VALUES ('official-v','official-e',1,1,'approved','full',NULL,'t')");
  EXPECT_EQ(state(), "modified");  // "v" and "official-v" are different decisions
}

TEST_F(LibraryView, ANeverPublishedLocalDocumentIsADraft) {
  document("d", "N");
  const json draft = document_of(view(), "d");
  EXPECT_EQ(draft["publicationState"], "draft");
  // The member is absent, not null, until an official document with the same number exists.
  EXPECT_FALSE(draft.contains("officialId"));
  document("official-document-d", "N", true);
  EXPECT_EQ(document_of(view(), "d")["officialId"], "official-document-d");
}

TEST_F(LibraryView, TechniciansSeeNeitherWithdrawnDocumentsNorDraftsOnceACatalogueIsInstalled) {
  document("official-w", "W", true);
  document("official-o", "O", true);
  document("local", "L");
  db.execute("INSERT INTO reference_remote_withdrawals VALUES ('official-w','r','t',1)");
  EXPECT_EQ(members(view(technician_)["documents"], "id"), (std::vector<std::string>{"local", "official-o"}));
  // Nothing about the local document changes here; the installed version alone removes it from the
  // technician's list. The administrator still gets all three, with the withdrawn one flagged.
  db.execute("UPDATE reference_remote_state SET installed_version=1 WHERE id=1");
  EXPECT_EQ(members(view(technician_)["documents"], "id"), std::vector<std::string>{"official-o"});
  EXPECT_EQ(members(view()["documents"], "id"), (std::vector<std::string>{"local", "official-o", "official-w"}));
  EXPECT_EQ(document_of(view(), "official-w")["withdrawn"], true);
}

}  // namespace library_test
