// The local full-text index kept in step with the installed catalogue, and
// the installed state's identifiers and authors.
#include "references/remote/search.hpp"
#include "references/remote/store.hpp"
#include "references/remote/text_search.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/search_fixture.hpp"

#include <gtest/gtest.h>

namespace search_test {

using namespace references_testing;
namespace search = references::remote::search;
using Texts = std::vector<std::string>;
using Refusal = std::pair<domain::ErrorKind, std::string>;

// Catalogues are built in memory and their index blobs stored, then activated directly or through
// reconcile, which first compares the installed version with the recorded generation. The tests
// read back the full-text rows, the active descriptors and the generation, which have to change
// together or not at all. Refusals are compared as pairs of error kind and message. The last tests
// cover the installed payload, the authors recorded for remote entities and the mapping of
// identifiers.
Refusal validation(std::string message) { return {domain::ErrorKind::Validation, std::move(message)}; }
Refusal storage(std::string message) { return {domain::ErrorKind::Storage, std::move(message)}; }

struct SearchIndexes : testing::Test {
  Library library;
  // Refers into the library above, so it must stay declared after it.
  sqlite::Connection& db = library.db;

  // The shape is deliberate: page 2 is listed twice, page 3 has no block, and the two blocks of
  // page 1 are separated by one of page 2. Its four listings give four rows, with the texts of
  // page 1 joined by a space.
  IndexedFile f1 = indexed_file("f-1", std::string(64, 'a'), {1, 2, 2, 3},
                                {search_block(1, "Signal C12"), search_block(2, "Carré"), search_block(1, "fermé")});
  IndexedFile f2 = indexed_file("f-2", std::string(64, 'b'), {4}, {search_block(4, "Aiguille 3")});

  // Activation runs inside the caller's transaction. When it throws, the commit is never reached,
  // which is why the tests can expect no rows after a refusal.
  void activate(const reference_protocol::Catalog& catalog, bool restricted = false) {
    sqlite::Transaction transaction(db);
    search::activate_scoped(db, catalog, restricted);
    transaction.commit();
  }
  std::int64_t generation() { return db.query_int("SELECT library_version FROM reference_search_generation"); }
  Texts active() {
    Texts rows;
    for (sqlite::Statement row = db.prepare("SELECT file_id,descriptor FROM reference_search_active ORDER BY file_id");
         row.step();)
      rows.push_back(row.column_text(0) + " " + row.column_text(1));
    return rows;
  }
  std::int64_t blobs() { return db.query_int("SELECT count(*) FROM reference_search_blobs"); }
};

TEST_F(SearchIndexes, ActivationWritesOnePageRowPerListingAndTheCompactDescriptor) {
  const auto catalog = search_catalog(7, {f1, f2});
  install_catalog(db, catalog, {f1, f2});
  // A leftover row for a file with no active descriptor. Activation has to remove it, or page 9
  // would show up among the rows below.
  db.execute("INSERT INTO reference_search_fts VALUES('official-f-2',9,0,'reste d’un index effacé')");
  activate(catalog);
  EXPECT_EQ(fts_rows(db), (Texts{"official-f-1 1: Signal C12 fermé", "official-f-1 2: Carré", "official-f-1 2: Carré",
                                 "official-f-1 3: ", "official-f-2 4: Aiguille 3"}));
  // A page without blocks stores an empty text, not NULL.
  EXPECT_EQ(db.query_optional_text("SELECT typeof(text) FROM reference_search_fts WHERE page=3"), "text");
  const std::string sha = reference_protocol::hash(f1.blob);
  // Compared as raw text, so the order of the keys and the absence of spaces are part of what is
  // checked.
  EXPECT_EQ(active()[0], R"(official-f-1 {"fileId":"f-1","sourceSha":")" + f1.source_sha + R"(","sha256":")" + sha +
                             R"(","size":)" + std::to_string(f1.blob.size()) +
                             R"(,"pipeline":"search-1","pages":[1,2,2,3],"totalPages":12})");
  EXPECT_EQ(generation(), 7);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_search_active WHERE json_extract(descriptor,'$.sourceSha')=?1",
                         f2.source_sha),
            1);
}

TEST_F(SearchIndexes, AnUnchangedBlobIsNotReadAgainAndAChangedOneReplacesItsPages) {
  const auto first = search_catalog(7, {f1, f2});
  install_catalog(db, first, {f1, f2});
  activate(first);
  // f-1's blob gone: unchanged, so neither read nor checked.
  db.execute("DELETE FROM reference_search_blobs WHERE sha256=?1", reference_protocol::hash(f1.blob));
  // Same file and same PDF, but a new blob: the index digest alone makes it count as changed.
  IndexedFile f2_new = indexed_file("f-2", std::string(64, 'b'), {5}, {search_block(5, "Relais R12")});
  const auto second = search_catalog(8, {f1, f2_new});
  // Only the new blob is stored. Reading f-1's would fail here, so a successful activation proves
  // that it was skipped.
  install_catalog(db, second, {f2_new});
  activate(second);
  EXPECT_EQ(fts_rows(db), (Texts{"official-f-1 1: Signal C12 fermé", "official-f-1 2: Carré", "official-f-1 2: Carré",
                                 "official-f-1 3: ", "official-f-2 5: Relais R12"}));
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_search_active WHERE sha256=?1",
                         reference_protocol::hash(f2_new.blob)),
            1);
  EXPECT_EQ(generation(), 8);
}

TEST_F(SearchIndexes, AFileListedByTwoEditionsEndsWithTheLaterIndex) {
  auto catalog = search_catalog(7, {f1});
  install_catalog(db, catalog, {f1});
  activate(catalog);
  // A second index of the same PDF, covering page 2 alone, to be announced by a later edition of
  // the same document.
  IndexedFile f1_other = indexed_file("f-1", f1.source_sha, {2}, {search_block(2, "Relais R12")});
  reference_protocol::Edition later = catalog.documents[0].editions[0];
  later.id = "e-later";
  later.metadata["searchIndexes"] = "[" + common::to_text(descriptor_of(f1_other)) + "]";
  catalog.documents[0].editions.push_back(later);
  catalog.library_version = 8;
  // f1's own blob is still stored from the first installation, and the second activation below
  // needs it, since it reads both listings again.
  install_catalog(db, catalog, {f1_other});
  // The first listing equals the active row and is skipped; the second differs and replaces the
  // pages.
  activate(catalog);
  EXPECT_EQ(fts_rows(db), (Texts{"official-f-1 2: Relais R12"}));
  activate(catalog);  // the first listing now differs from the active row, the second puts it back
  EXPECT_EQ(fts_rows(db), (Texts{"official-f-1 2: Relais R12"}));
}

TEST_F(SearchIndexes, FilesThatLeaveTheCatalogueOrARestrictedUserLoseTheirRowsButKeepTheirBlobs) {
  auto catalog = search_catalog(7, {f1, f2});
  install_catalog(db, catalog, {f1, f2});
  activate(catalog);
  // The document stays in the catalogue's list, and the withdrawal alone takes its file out of the
  // search.
  catalog.withdrawals = {{"d-f-1", "Remplacé", "2024-02-03T00:00:00Z"}};
  catalog.library_version = 8;
  activate(catalog);
  EXPECT_EQ(fts_rows(db), (Texts{"official-f-2 4: Aiguille 3"}));
  EXPECT_EQ(active().size(), 1u);
  catalog.library_version = 9;
  // A restricted user gets no rows at all, yet the generation still moves to 9, so the empty index
  // counts as current.
  activate(catalog, true);
  EXPECT_TRUE(fts_rows(db).empty());
  EXPECT_TRUE(active().empty());
  EXPECT_EQ(generation(), 9);
  // The blobs outlive the rows, so a later activation can index these files without storing them
  // again.
  EXPECT_EQ(blobs(), 2);
}

TEST_F(SearchIndexes, ARefusedCatalogueOrBlobEndsTheActivation) {
  IndexedFile broken = f2;
  // The blob ends with the page total, so "12}" becomes "1 }". It is still valid JSON, and nothing
  // but the digest is wrong.
  broken.blob[broken.blob.size() - 2] = ' ';  // same length, other digest than announced
  auto catalog = search_catalog(7, {f1, f2});
  install_catalog(db, catalog, {f1, broken});
  // Installing filed the broken bytes under their own digest. They are moved under the digest the
  // catalogue announces, so that activation finds them and has to check them.
  db.execute("DELETE FROM reference_search_blobs WHERE sha256=?1", reference_protocol::hash(broken.blob));
  db.execute("INSERT INTO reference_search_blobs VALUES(?1,?2)", reference_protocol::hash(f2.blob),
             std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(broken.blob.data()),
                                           broken.blob.size()));
  EXPECT_EQ(refusal_of([&] { activate(catalog); }), validation("Hash d’index invalide"));

  // The metadata should be a text holding a JSON list. f-2's blob is still broken, so this message
  // also shows that the first document's fault is the one reported.
  catalog.documents[0].editions[0].metadata["searchIndexes"] = 3;
  EXPECT_EQ(refusal_of([&] { activate(catalog); }), validation("Index invalide"));
  EXPECT_TRUE(fts_rows(db).empty());
}

// Blobs are validated ahead of the pages being written: the first failing
// blob in catalogue order still decides the error, and nothing is written.
TEST_F(SearchIndexes, TheFirstFailingBlobInCatalogueOrderEndsTheActivation) {
  std::vector<IndexedFile> files;
  for (char n = '1'; n <= '5'; ++n)
    files.push_back(indexed_file(std::string("f-") + n, std::string(64, n), {1}, {search_block(1, "Relais")}));
  const auto catalog = search_catalog(7, files);
  const Refusal wrong_digest = validation("Hash d’index invalide");
  const Refusal missing = storage("Impossible d’effectuer cette opération. Réessayez.");
  // Both numbers are positions in the list of files. With 1 damaged and 2 removed, file 1 comes
  // first and the digest error wins; with the two swapped, the missing blob wins.
  const struct {
    const char* name;
    std::optional<std::size_t> damaged, removed;
    Refusal expected;
  } cases[] = {
      {"damaged, then missing", 1, 2, wrong_digest},
      {"missing, then damaged", 2, 1, missing},
      {"the last one damaged", 4, std::nullopt, wrong_digest},
      {"the last one missing", std::nullopt, 4, missing},
  };
  for (const auto& c : cases) {
    // Installing ignores a digest that is already stored, so without this a blob damaged by the
    // previous case would survive into the next one.
    db.execute("DELETE FROM reference_search_blobs");
    install_catalog(db, catalog, files);
    if (c.damaged) {
      std::string bytes = files[*c.damaged].blob;
      bytes[bytes.size() - 2] = ' ';
      // The key keeps the digest of the intact blob, so the row is still found and fails only when
      // its bytes are hashed.
      db.execute("UPDATE reference_search_blobs SET payload=?2 WHERE sha256=?1",
                 reference_protocol::hash(files[*c.damaged].blob),
                 std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    if (c.removed)
      db.execute("DELETE FROM reference_search_blobs WHERE sha256=?1", reference_protocol::hash(files[*c.removed].blob));
    EXPECT_EQ(refusal_of([&] { activate(catalog); }), c.expected) << c.name;
    EXPECT_TRUE(fts_rows(db).empty()) << c.name;
    EXPECT_TRUE(active().empty()) << c.name;
  }
  db.execute("DELETE FROM reference_search_blobs");
  install_catalog(db, catalog, files);
  // With all the blobs restored the same catalogue loads, so the failures left nothing behind that
  // blocks a later activation.
  activate(catalog);
  EXPECT_EQ(fts_rows(db).size(), 5u);
}

// A stored payload is read as the bytes its column gives, whatever its
// storage class: a text of the blob's bytes loads as the blob does, and a
// number reads as its digits, which fail the digest; the search reads it alike.
TEST_F(SearchIndexes, AStoredPayloadIsItsColumnsBytesWhateverItsStorageClass) {
  const auto catalog = search_catalog(7, {f1, f2});
  install_catalog(db, catalog, {f1, f2});
  activate(catalog);
  const auto as_blobs = fts_rows(db);
  const Texts descriptors = active();
  // Without active rows every file counts as changed. Otherwise activation would skip them and
  // never read the payloads converted below.
  db.execute("DELETE FROM reference_search_active");
  db.execute("DELETE FROM reference_search_fts");
  db.execute("UPDATE reference_search_blobs SET payload=CAST(payload AS TEXT)");
  activate(catalog);
  EXPECT_EQ(fts_rows(db), as_blobs);
  EXPECT_EQ(active(), descriptors);
  const knowledge::discussion::Discussion none;
  EXPECT_EQ(search::rank(search::find(db, "Aiguille", none)).results.size(), 1u);

  db.execute("UPDATE reference_search_blobs SET payload=12 WHERE sha256=?1", reference_protocol::hash(f2.blob));
  // The full-text row for the word is still there, so the search gets as far as the blob and is
  // refused on its digest.
  EXPECT_EQ(refusal_of([&] { search::rank(search::find(db, "Aiguille", none)); }),
            validation("Hash d’index invalide"));
  // Forces the blobs to be read again: f-1's text loads, then f-2's number fails.
  db.execute("DELETE FROM reference_search_active");
  EXPECT_EQ(refusal_of([&] { activate(catalog); }), validation("Hash d’index invalide"));
}

TEST_F(SearchIndexes, ReconcileRebuildsOnlyWhenTheGenerationLagsAndKeepsTheOldDataOnFailure) {
  // Nothing installed: cleared to generation 0.
  db.execute("INSERT INTO reference_search_fts VALUES('stale',1,0,'x')");
  search::reconcile(db);
  EXPECT_TRUE(fts_rows(db).empty());
  EXPECT_EQ(generation(), 0);

  // Installed, generation absent (as after the migration): rebuilt.
  const auto catalog = search_catalog(7, {f1, f2});
  install_catalog(db, catalog, {f1, f2});
  // A missing generation has to count as lagging, not as zero with nothing to do.
  db.execute("DELETE FROM reference_search_generation");
  search::reconcile(db);
  EXPECT_EQ(fts_rows(db).size(), 5u);
  EXPECT_EQ(generation(), 7);

  // Current: nothing is read or written, even derived rows deleted by hand.
  db.execute("DELETE FROM reference_search_fts WHERE file_id='official-f-2'");
  search::reconcile(db);
  // Five rows less the one deleted by hand. The count stays at four because the generation equals
  // the installed version, and only that comparison triggers a rebuild.
  EXPECT_EQ(fts_rows(db).size(), 4u);

  // A newer catalogue whose blob is missing: Storage, and the old data stay.
  IndexedFile f3 = indexed_file("f-3", std::string(64, 'c'), {1}, {search_block(1, "Poste 3")});
  // The version moves to 8 but no blob is stored, so the rebuild starts and fails on f-3.
  install_catalog(db, search_catalog(8, {f1, f3}), {});
  EXPECT_EQ(refusal_of([&] { search::reconcile(db); }), storage("Impossible d’effectuer cette opération. Réessayez."));
  // Four rows and two active files are the state before the call, so f-2 was not dropped although
  // the new catalogue no longer lists it.
  EXPECT_EQ(fts_rows(db).size(), 4u);
  EXPECT_EQ(generation(), 7);
  EXPECT_EQ(active().size(), 2u);

  // Once the blob is there the next call rebuilds.
  install_catalog(db, search_catalog(8, {f1, f3}), {f3});
  search::reconcile(db);
  // Rows come in insertion order, so the new file's page is the last one.
  EXPECT_EQ(fts_rows(db).back(), "official-f-3 1: Poste 3");
  EXPECT_EQ(generation(), 8);

  // An unreadable installed payload is refused and changes nothing.
  db.execute("UPDATE reference_remote_state SET installed_version=9, installed_payload=X'7B7D'");
  // Version 9 is ahead of generation 8, so the payload is read and refused, and the generation
  // must not move.
  EXPECT_EQ(refusal_of([&] { search::reconcile(db); }), validation("Schéma JSON invalide"));
  EXPECT_EQ(generation(), 8);
}

// Blobs load with the full-text table's memory setting raised for the
// while: its configuration rows end as they were, whether the rebuild loads
// or fails, and whether the table had a value of its own or not.
TEST_F(SearchIndexes, ARebuildLeavesTheFullTextTablesSettingsAsTheyWere) {
  // quote() keeps the type visible: a number and a text of the same digits give different strings,
  // so a value restored with another type would be noticed.
  const auto settings = [&] {
    Texts rows;
    for (sqlite::Statement row = db.prepare("SELECT k,quote(v) FROM reference_search_fts_config ORDER BY k");
         row.step();)
      rows.push_back(row.column_text(0) + "=" + row.column_text(1));
    return rows;
  };
  const auto catalog = search_catalog(7, {f1, f2});
  const struct {
    const char* name;
    bool own_value, blob_missing;
  } cases[] = {
      {"loaded", false, false},
      {"loaded, a value of its own", true, false},
      {"failed", false, true},
      {"failed, a value of its own", true, true},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM reference_search_fts");
    db.execute("DELETE FROM reference_search_active");
    db.execute("DELETE FROM reference_search_generation");
    db.execute("DELETE FROM reference_search_blobs");
    // Removes any value left by the previous case, so that "no value of its own" really starts
    // without the row.
    db.execute("DELETE FROM reference_search_fts_config WHERE k='hashsize'");
    if (c.own_value)
      db.execute("INSERT INTO reference_search_fts(reference_search_fts,rank) VALUES('hashsize',2097152)");
    // Taken after the case's own value is set and before the rebuild, so it is the state to return
    // to.
    const Texts before = settings();
    // In the failing cases f-1 can be loaded and f-2 cannot, so the error strikes once the rebuild
    // is under way. The zero rows expected below show that f-1's pages are undone as well.
    install_catalog(db, catalog, c.blob_missing ? std::vector<IndexedFile>{f1} : std::vector<IndexedFile>{f1, f2});
    if (c.blob_missing)
      EXPECT_EQ(refusal_of([&] { search::reconcile(db); }), storage("Impossible d’effectuer cette opération. Réessayez."))
          << c.name;
    else
      search::reconcile(db);
    EXPECT_EQ(settings(), before) << c.name;
    EXPECT_EQ(fts_rows(db).size(), c.blob_missing ? 0u : 5u) << c.name;
  }
}

// Rows deleted by hand leave their words in the full-text index until they
// are merged away; a rebuild over them matches the new pages only, whether
// every row was deleted (as by the migration) or some remain.
TEST_F(SearchIndexes, ARebuildAfterDeletedRowsMatchesOnlyTheNewPages) {
  const auto matches = [&](const char* word) {
    Texts pages;
    sqlite::Statement row = db.prepare(
        "SELECT file_id||' '||page FROM reference_search_fts WHERE reference_search_fts MATCH ?1 ORDER BY rowid");
    row.bind(1, word);
    while (row.step()) pages.push_back(row.column_text(0));
    return pages;
  };
  IndexedFile f2_new = indexed_file("f-2", std::string(64, 'b'), {5}, {search_block(5, "Relais R12")});
  const struct {
    const char* name;
    const char* deleted;
  } cases[] = {
      {"every row deleted", "DELETE FROM reference_search_fts; DELETE FROM reference_search_active"},
      {"one file's rows deleted", "DELETE FROM reference_search_fts WHERE file_id='official-f-2'"},
  };
  for (const auto& c : cases) {
    db.execute("DELETE FROM reference_search_fts");
    db.execute("DELETE FROM reference_search_active");
    const auto first = search_catalog(7, {f1, f2});
    install_catalog(db, first, {f1, f2});
    // Activation does not look at the generation, so it takes the second case back from 8 to 7,
    // and the reconcile below has something to rebuild.
    activate(first);
    // Run as a batch because the first case holds two statements.
    db.execute_batch(c.deleted);
    const auto second = search_catalog(8, {f1, f2_new});
    install_catalog(db, second, {f2_new});
    search::reconcile(db);
    // FTS5 raises an error here if its index and its stored rows disagree, which would fail the
    // test before the searches.
    db.execute("INSERT INTO reference_search_fts(reference_search_fts) VALUES('integrity-check')");
    EXPECT_EQ(matches("aiguille"), Texts{}) << c.name;
    EXPECT_EQ(matches("relais"), Texts{"official-f-2 5"}) << c.name;
    // Found without its accent, and twice because the page is listed twice. In the second case
    // these rows date from the first activation, since f-1 is unchanged.
    EXPECT_EQ(matches("carre"), (Texts{"official-f-1 2", "official-f-1 2"})) << c.name;
  }
}

TEST_F(SearchIndexes, TheSearchTakesAtMost200Bytes) {
  // Resolution already holds a question to 200 bytes; the search holds itself too.
  const knowledge::discussion::Discussion none;
  EXPECT_EQ(refusal_of([&] { search::find(db, std::string(201, 'a'), none); }), validation("Recherche trop longue"));
  // Exactly 200 bytes are accepted; the result is empty because nothing is indexed.
  EXPECT_TRUE(search::find(db, std::string(200, 'a'), none).rows.empty());
}

TEST(InstalledState, NothingInstalledReadsAsNoneAndAPayloadIsReadStrictly) {
  Library library;
  EXPECT_FALSE(references::remote::store::installed(library.db));
  // The first payload is one byte over 8 MiB (8 × 1,048,576 + 1). Blanks alone are not valid JSON
  // either, so its message shows that the size is checked before parsing. The second repeats a
  // key, which many parsers accept silently, and the third is well formed but lacks the required
  // fields.
  const struct {
    std::string payload;
    Refusal refusal;
  } cases[] = {
      {std::string(8'388'609, ' '), validation("JSON trop volumineux")},
      {R"({"schemaVersion":5,"schemaVersion":5})", validation("JSON ambigu ou invalide")},
      {"{}", validation("Schéma JSON invalide")},
  };
  for (const auto& c : cases) {
    library.db.execute("UPDATE reference_remote_state SET installed_payload=CAST(?1 AS BLOB)", c.payload);
    EXPECT_EQ(refusal_of([&] { references::remote::store::installed(library.db); }), c.refusal);
  }
}

TEST(InstalledState, ProvenanceKeepsOneRowPerEntityAndReplacesOnlyItsAuthor) {
  Library library;
  references::remote::store::provenance(library.db, "document", "d-1", {"a-1", "Anne Roy"});
  // Same kind and same remote id, so the row is kept and its author replaced. The quotes in the
  // name test the escaping of the stored JSON.
  references::remote::store::provenance(library.db, "document", "d-1", {"a-2", "Luc \"Lulu\" Roy"});
  // The kind is part of the key: a file with the document's id gets a row of its own.
  references::remote::store::provenance(library.db, "file", "d-1", {"a-1", "Anne Roy"});
  sqlite::Statement rows =
      library.db.prepare("SELECT kind,remote_id,local_id,author_json,origin FROM reference_remote_entities ORDER BY kind");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.column_text(2), "official-d-1");
  EXPECT_EQ(rows.column_text(3), R"({"id":"a-2","displayName":"Luc \"Lulu\" Roy"})");
  EXPECT_EQ(rows.column_text(4), "official");
  ASSERT_TRUE(rows.step());
  EXPECT_EQ(rows.column_text(0), "file");
  // Three calls have left exactly two rows.
  EXPECT_FALSE(rows.step());
}

TEST(InstalledState, ExportedAuthorsNameTheLocalUserOrTheFallback) {
  Library library;  // "admin" is Alice Martin
  namespace store = references::remote::store;
  const reference_protocol::Author alice = store::export_author(library.db, "admin", std::nullopt);
  EXPECT_EQ(alice, (reference_protocol::Author{"editor-admin", "Alice Martin"}));
  const reference_protocol::Author kept{"a-9", "Éditeur"};
  EXPECT_EQ(store::export_author(library.db, std::nullopt, kept), kept);
  // When both are given, the local user wins over the fallback.
  EXPECT_EQ(store::export_author(library.db, "admin", kept), alice);
  EXPECT_EQ(refusal_of([&] { store::export_author(library.db, std::nullopt, std::nullopt); }),
            validation("Provenance éditoriale absente"));
  // An unknown user is a Storage error, whereas having neither a user nor a fallback is a
  // Validation error.
  EXPECT_EQ(refusal_of([&] { store::export_author(library.db, "nobody", std::nullopt); }),
            storage("Impossible d’effectuer cette opération. Réessayez."));
}

TEST(InstalledState, RemoteIdentifiersDropTheirPrefixOrTakeTheKind) {
  // A prefix counts only with its hyphen and in lower case, and only one is removed:
  // "draft-official-x" gives "official-x". Anything else is kept whole behind the kind, so
  // "official" becomes "document-official", while a bare "official-" leaves an empty identifier.
  const struct {
    const char* local;
    const char* remote;
  } cases[] = {
      {"official-d-1", "d-1"}, {"draft-d-1", "d-1"}, {"official-", ""},        {"draft-", ""},
      {"official", "document-official"}, {"draft", "document-draft"}, {"d-1", "document-d-1"},
      {"Official-d", "document-Official-d"}, {"draft-official-x", "official-x"},
  };
  for (const auto& c : cases) EXPECT_EQ(references::remote::store::remote_id("document", c.local), c.remote) << c.local;
}

}  // namespace search_test
