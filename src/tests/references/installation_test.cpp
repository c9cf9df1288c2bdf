// A signed catalogue recorded and installed whole: the official rows, the
// rollback check with its journal tolerance, purges, the NS1 library, and
// nothing at all left of a refused installation.
#include "references/remote/ns1.hpp"
#include "references/remote/purge.hpp"
#include "references/remote/store.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/references/search_fixture.hpp"

#include "common/hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace installation_test {

using namespace references_testing;
namespace store = references::remote::store;
namespace purge = references::remote::purge;
namespace ns1 = references::remote::ns1;
using reference_protocol::Catalog;
using Refusal = std::pair<domain::ErrorKind, std::string>;
using Texts = std::vector<std::string>;

Refusal validation_refusal(std::string message) { return {domain::ErrorKind::Validation, std::move(message)}; }
// The answer expected for a failure raised in the database. Its text is the same whichever
// constraint fails, so a case that expects it does not show by itself which rule stopped the call.
const Refusal database_refusal{domain::ErrorKind::Storage, "Impossible d’effectuer cette opération. Réessayez."};
// Compared with when a call is expected to go through, so that accepted and refused cases fit in
// one table.
const Refusal none{domain::ErrorKind::Validation, "none"};

// Reads the first column in the order the query gives, so a comparison in order needs an ORDER BY.
// NULL gets no text of its own here, unlike in the fixture's column().
Texts column_of(const sqlite::Connection& db, const std::string& sql) {
  Texts values;
  for (sqlite::Statement row = db.prepare(sql); row.step();) values.push_back(row.column_text(0));
  return values;
}

// Gives each test its own in-memory database with the administrator in it, so versions and maxima
// recorded by one test do not reach another.
struct CatalogueInstallation : testing::Test {
  Library library;
  sqlite::Connection& db = library.db;

  // Runs the two steps in order: authenticated records the catalogue in the journal and raises the
  // known maximum version, then activate_scoped writes its rows. Both get the same payload text,
  // whose hash identifies the catalogue. A refusal from the first leaves the second unrun.
  void install(const Catalog& catalog, bool restricted = false) {
    const std::string payload = payload_of(catalog);
    store::authenticated(db, catalog, payload);
    store::activate_scoped(db, catalog, payload, restricted);
  }
  Texts column(const std::string& sql) {
    Texts values;
    for (sqlite::Statement row = db.prepare(sql); row.step();)
      values.push_back(row.is_null(0) ? "NULL" : row.column_text(0));
    return values;
  }
  std::string text(const std::string& sql) { return db.query_optional_text(sql).value_or("NULL"); }
};

TEST_F(CatalogueInstallation, WritesOfficialRowsWithoutAuthorAndTheInstalledState) {
  const Catalog catalog = installable(3);
  install(catalog);

  // c-child is listed before its parent c-root, so the parent link has to hold although the
  // parent's entry comes later.
  EXPECT_EQ(column("SELECT id||' '||ifnull(parent_id,'-')||' '||name FROM reference_categories "
                   "WHERE id LIKE 'official-%' ORDER BY id"),
            (Texts{"official-c-child official-c-root Relais", "official-c-root - Signalisation"}));
  // The user index of d-1 is B2, taken from its edition e-2, the one that has such a text. That of
  // d-2 stays empty because e-3 gives the number 7, not a text. The single date of each document
  // fills both time columns.
  EXPECT_EQ(column("SELECT id||' '||number||' '||aliases_json||' '||user_index||' '||created_at||' '||updated_at "
                   "FROM reference_documents ORDER BY id"),
            (Texts{R"(official-d-1 MT 2438 ["MT2438","R-1"] B2 2024-02-02T09:00:00Z 2024-02-02T09:00:00Z)",
                   "official-d-2 IN 1235 []  2024-02-03T09:00:00Z 2024-02-03T09:00:00Z"}));
  EXPECT_EQ(text("SELECT metadata_json FROM reference_editions WHERE id='official-e-2'"),
            R"({"userIndex":"B2","versionDate":"2024-03-01","zeta":true})");
  // Number comes from the document and version from the edition label. The version date is kept
  // when it is a text, as 2024-03-01 for f-2; the number 20240101 of e-1 gives an empty one. The
  // approved validation v-1 does not change the status of f-1.
  EXPECT_EQ(column("SELECT id||' '||number||' '||version||' '||version_date||' '||kind||' '||status FROM "
                   "reference_files ORDER BY id"),
            (Texts{"official-f-1 MT 2438 A  document pending_review",
                   "official-f-2 MT 2438 B 2024-03-01 rectificatif pending_review",
                   "official-f-3 IN 1235 1  document pending_review"}));
  // Row id order shows the order of insertion: v-2 goes in before v-1, the reverse of the
  // catalogue's list.
  EXPECT_EQ(column("SELECT id FROM reference_validations ORDER BY rowid"),
            (Texts{"official-v-2", "official-v-1"}));
  EXPECT_EQ(column("SELECT source_id||' '||target_id||' '||ifnull(edition_id,'NULL')||' '||target_edition_id "
                   "FROM reference_relations"),
            (Texts{"official-d-2 official-d-1 NULL official-e-1"}));
  EXPECT_EQ(column("SELECT document_id||' '||library_version FROM reference_remote_withdrawals"),
            (Texts{"official-d-2 3"}));
  // Official rows have no local author; the signed author goes to reference_remote_entities.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_documents WHERE created_by IS NOT NULL OR updated_by IS NOT "
                         "NULL"),
            0);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_validations WHERE actor_id IS NOT NULL"), 0);
  // The map from signed ids to local ones, which add the prefix official-.
  EXPECT_EQ(column("SELECT kind||' '||remote_id||' '||local_id FROM reference_remote_entities WHERE kind IN "
                   "('file','validation') ORDER BY kind,remote_id"),
            (Texts{"file f-1 official-f-1", "file f-2 official-f-2", "file f-3 official-f-3",
                   "validation v-1 official-v-1", "validation v-2 official-v-2"}));
  // One pin for each digest in the catalogue, with the size and page count of its file entry.
  EXPECT_EQ(column("SELECT sha256||' '||size||' '||pages FROM reference_object_pins ORDER BY sha256"),
            (Texts{std::string(64, 'a') + " 1000 3", std::string(64, 'b') + " 2000 4",
                   std::string(64, 'c') + " 3000 5"}));
  EXPECT_EQ(text("SELECT state FROM reference_sync_journal WHERE version=3"), "installed");
  // The packed row as the journal view's trigger writes it.
  EXPECT_EQ(db.query_int("SELECT payload IS history_pack(?1) AND signed_envelope IS NULL "
                         "FROM reference_sync_journal_packed WHERE version=3",
                         payload_of(catalog)),
            1);
  EXPECT_EQ(db.query_int("SELECT installed_version FROM reference_remote_state"), 3);
  EXPECT_EQ(store::installed(db), catalog);
  EXPECT_EQ(text("SELECT expires_at FROM reference_remote_state"), catalog.expires_at);
  EXPECT_EQ(db.query_int("SELECT library_version FROM reference_search_generation"), 3);
  EXPECT_EQ(column("PRAGMA foreign_key_check"), Texts{});
}

// Every reference and NS1 table in row id (or key) order, each value quoted
// with its SQL type, the program's own stamps of the time masked.
std::string stored_rows(const sqlite::Connection& db) {
  std::string dump;
  // The type filter leaves out views, virtual tables and their shadow tables. The escaped
  // underscore matches itself and not any character, and wr tells tables made WITHOUT ROWID.
  for (sqlite::Statement table = db.prepare(
           "SELECT name,wr FROM pragma_table_list WHERE schema='main' AND type='table' AND "
           "(name LIKE 'reference\\_%' ESCAPE '\\' OR name LIKE 'ns1\\_%' ESCAPE '\\') ORDER BY name");
       table.step();) {
    const std::string name = table.column_text(0);
    // Such a table has no rowid to select or sort by, so its lines start empty and are ordered by
    // all columns.
    const bool without_rowid = table.column_int(1) != 0;
    std::string values = without_rowid ? "''" : "rowid", order;
    sqlite::Statement column = db.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    column.bind(1, name);
    while (column.step()) {
      const std::string quoted = "\"" + column.column_text(0) + "\"";
      // quote() keeps the storage class visible: 5, '5', X'35' and NULL all read differently. A
      // time such as 2024-05-01T10:00:00.123+00:00 fits the pattern and becomes now; the
      // catalogue's own 2024-02-02T09:00:00Z has neither fraction nor numeric offset and is kept.
      values += "||'|'||CASE WHEN typeof(" + quoted + ")='text' AND " + quoted +
                " GLOB '[0-9][0-9][0-9][0-9]-*T*.*+00:00' THEN 'now' ELSE quote(" + quoted + ") END";
      order += (order.empty() ? "" : ",") + quoted;
    }
    dump += "== " + name + "\n";
    // Showing and ordering by row id makes the order of insertion part of the dump, so a change in
    // that order changes the digest too.
    for (sqlite::Statement row = db.prepare("SELECT " + values + " FROM \"" + name + "\" ORDER BY " +
                                            (without_rowid ? order : "rowid"));
         row.step();)
      dump += row.column_text(0) + "\n";
  }
  return dump;
}

// The rows a catalogue leaves, byte for byte, against those of the
// installation they were first taken from (a fixed payload: fixed dates).
TEST_F(CatalogueInstallation, LeavesTheRowsItAlwaysLeft) {
  // The small catalogue gains quotes, a backslash, a tab and accents in names and aliases, nested
  // metadata, a second relation and two NS1 versions, so the digest depends on how each of these
  // is encoded and stored.
  Catalog catalog = installable(3);
  // hours_from_now would put a new date in the stored payload on each run and so change the
  // digest; the far expiry keeps the catalogue valid.
  catalog.published_at = "2024-01-01T00:00:00Z";
  catalog.expires_at = "2999-01-01T00:00:00Z";
  catalog.categories.push_back({"c-other", "c-root", "Câbles \"BT\"", "family"});
  catalog.documents[0].category_ids = {"c-other", "c-child"};
  catalog.documents[0].aliases.push_back("guillemet \" barre \\ tab\t é");
  catalog.documents[0].editions[0].metadata.emplace(
      "nested", nlohmann::json{{"list", {1, "deux", nullptr, 2.5}}, {"ligne", "a\nb"}});
  catalog.relations.push_back({"r-2", "d-1", "d-2", "e-2", "e-3", "associated", "", "partielle", "", editor(),
                               "2024-02-04T09:00:00Z"});
  // The second version has extraction 2, since two official versions with the same file and
  // extraction are refused. The active one is n-2.
  catalog.ns1 = reference_protocol::Ns1Library{"n-2", {ns1_version("n-1"), ns1_version("n-2", 2)}};
  install(catalog);
  // A digest cannot say what differs, so a failure prints the whole dump. A deliberate change to a
  // stored value, a column or the insertion order of these tables needs a new digest here.
  EXPECT_EQ(common::sha256_hex(stored_rows(db)), "7c86787f72abffe1b1d1040fd2584440ead444ab4c2584df411bc62090c46f87")
      << stored_rows(db);
}

TEST_F(CatalogueInstallation, TheSameCatalogueAgainChangesOnlyTheTimesOfTheState) {
  const Catalog catalog = installable(3);
  install(catalog);
  // table_dump masks no times, which is why the state table has to be cut out before comparing.
  const std::string before = table_dump(db);
  const std::string created = text("SELECT created_at FROM reference_sync_journal WHERE version=3");
  install(catalog);
  const std::string after = table_dump(db);
  EXPECT_EQ(text("SELECT created_at FROM reference_sync_journal WHERE version=3"), created);
  // The state's two times aside, every table reads as before.
  auto without_state = [](std::string dump) {
    const auto start = dump.find("== reference_remote_state\n");
    // Searching from start + 3 passes over this section's own heading. If no section follows, end
    // is npos and the erase runs to the end of the dump.
    const auto end = dump.find("== ", start + 3);
    return dump.erase(start, end - start);
  };
  EXPECT_EQ(without_state(after), without_state(before));
}

// Authenticating again resets the journal row: the payload and its digest
// are those given (the packed payload kept when it holds the same bytes), a
// recorded envelope is dropped, and a packed value that no longer unpacks
// fails the reset.
TEST_F(CatalogueInstallation, AuthenticatingAgainResetsTheJournalRow) {
  const Catalog catalog = installable(3);
  // nlohmann::json sorts object keys, so parsing and dumping gives the same content as different
  // bytes, with a different hash.
  const std::string reordered = nlohmann::json::parse(payload_of(catalog)).dump();  // keys in byte order
  ASSERT_NE(reordered, payload_of(catalog));
  struct Case {
    const char* name;
    const char* damage;  // run on the packed row before authenticating again
    std::string payload;
    Refusal answer;
  };
  const std::vector<Case> cases = {
      {"the same payload, with an envelope recorded",
       "UPDATE reference_sync_journal SET signed_envelope=CAST('{}' AS BLOB) WHERE version=3", payload_of(catalog),
       none},
      {"the same catalogue with its keys in another order", "", reordered, none},
      {"a damaged envelope", "UPDATE reference_sync_journal_packed SET signed_envelope=X'00' WHERE version=3",
       payload_of(catalog), {domain::ErrorKind::Storage, "Impossible d’effectuer cette opération. Réessayez."}},
  };
  for (const Case& c : cases) {
    Library fresh_library;
    sqlite::Connection& fresh = fresh_library.db;
    store::authenticated(fresh, catalog, payload_of(catalog));
    store::activate_scoped(fresh, catalog, payload_of(catalog), false);
    // An empty text means no damage; the first character is tested because the pointer itself is
    // not null.
    if (*c.damage) fresh.execute(c.damage);
    const auto packed = [&] {
      // Read from the packed table and not from the journal view, so that the comparison is about
      // the packed bytes and not the text they unpack to.
      return fresh.query_optional_text("SELECT hex(payload) FROM reference_sync_journal_packed WHERE version=3");
    };
    const std::optional<std::string> packed_before = packed();
    const std::string created = *fresh.query_optional_text("SELECT created_at FROM reference_sync_journal");
    EXPECT_EQ(refusal_of([&] {
                store::authenticated(fresh, catalog, c.payload);
                store::activate_scoped(fresh, catalog, c.payload, false);
              }),
              c.answer)
        << c.name;
    if (c.answer != none) continue;
    // The view gives the payload back as text. State is installed again because the second step
    // ran, the creation time is the first one, and the envelope is gone.
    EXPECT_EQ(fresh.query_optional_text("SELECT CAST(payload AS TEXT)||' '||digest||' '||state||' '||created_at||' '||"
                                        "ifnull(signed_envelope,'NULL') FROM reference_sync_journal"),
              c.payload + " " + reference_protocol::hash(c.payload) + " installed " + created + " NULL")
        << c.name;
    // Equality is expected both ways: the same payload must leave the packed bytes alone, and the
    // reordered one must replace them.
    EXPECT_EQ(packed() == packed_before, c.payload == payload_of(catalog)) << c.name;
  }
}

// An unchanged catalogue writes only the rows that differ from it: each row
// changed since the installation is written back, the others stay.
TEST_F(CatalogueInstallation, TheSameCatalogueAgainRestoresEveryOfficialRowChangedSince) {
  const Catalog catalog = installable(3);
  install(catalog);
  auto without_state = [](std::string dump) {
    const auto start = dump.find("== reference_remote_state\n");
    return dump.erase(start, dump.find("== ", start + 3) - start);
  };
  const std::string installed = without_state(table_dump(db));
  // Each change damages official rows in one table, by update, removal or addition. A real
  // revision 2.5 and emptied JSON show that stored values are compared, not just the presence of
  // the row.
  const struct {
    const char* name;
    const char* change;
  } cases[] = {
      {"document title", "UPDATE reference_documents SET title='Autre' WHERE id='official-d-1'"},
      {"document revision as a real", "UPDATE reference_documents SET revision=2.5 WHERE id='official-d-1'"},
      {"document user index", "UPDATE reference_documents SET user_index='Z9' WHERE id='official-d-1'"},
      {"edition metadata", "UPDATE reference_editions SET metadata_json='{}' WHERE id='official-e-2'"},
      {"edition update time",
       "UPDATE reference_editions SET updated_at='2030-01-01T00:00:00Z' WHERE id='official-e-3'"},
      {"classification removed", "DELETE FROM reference_classification WHERE document_id='official-d-1'"},
      {"classification added", "INSERT INTO reference_classification VALUES('official-d-2','official-c-child')"},
      {"edition author",
       "UPDATE reference_remote_entities SET author_json='{}' WHERE kind='edition' AND remote_id='e-2'"},
      {"relation author", "UPDATE reference_remote_entities SET author_json='{}' WHERE kind='relation'"},
      {"author link removed", "DELETE FROM reference_remote_entities WHERE kind='validation' AND remote_id='v-1'"},
      {"edition file link removed", "DELETE FROM reference_edition_files WHERE file_id='official-f-2'"},
  };
  // The cases share one database, as each installation brings back the state the next case starts
  // from.
  for (const auto& c : cases) {
    db.execute(c.change);
    // Proves that the change touched something; a condition matching no row would let the case
    // pass without testing anything.
    ASSERT_NE(without_state(table_dump(db)), installed) << c.name;
    install(catalog);
    EXPECT_EQ(without_state(table_dump(db)), installed) << c.name;
  }
  // Size 2000 selects the pin of f-2, whose 4 pages have to come back from the file entry.
  db.execute("DELETE FROM reference_object_pins WHERE size=2000");
  install(catalog);
  EXPECT_EQ(text("SELECT pages FROM reference_object_pins WHERE size=2000"), "4");
}

// Each stored row is compared with the catalogue's entry of its id, among
// the entries sorted by id: rows of one side only, before or after every id
// of the other side, neither miss the comparison of the others nor pair them
// with another's row. Each case
// also changes the rows of the first and last ids both sides hold: the
// installation writes back those and inserts the rows listed only, writes
// nothing else (a log kept by triggers) and leaves the rows no catalogue
// lists as they are.
TEST_F(CatalogueInstallation, RowsOfOneSideOnlyAtEitherEndOfTheIdOrder) {
  // Official rows of every compared table under `key`, which no catalogue lists.
  const auto add_stored_only = [](Library& target, const std::string& key) {
    // One id serves the document, edition, file and validation alike. The keys set the place in
    // the order: official-a sorts before official-d-1, official-zz after every listed id.
    const std::string id = "official-" + key;
    target.document(id, "S " + key, true);
    target.edition(id, id, "S", true);
    target.file(id, std::string(64, 'e'), id, true, "S " + key);
    target.db.execute("INSERT INTO reference_validations VALUES(?1,?1,1,1,'approved','Tout',NULL,'t')", id);
    target.db.execute("INSERT INTO reference_classification VALUES(?1,'official-c-root')", id);
    for (const char* kind : {"document", "edition", "file", "validation"})
      target.db.execute("INSERT INTO reference_remote_entities(kind,remote_id,local_id,author_json) "
                        "VALUES(?1,?2,?3,'{}')",
                        kind, key, id);
  };
  // Documents d-<n> with edition e-<n>, file f-<n> and validation v-<n>.
  const auto listed_only = [](char n) {
    // The character builds the ids and, repeated 64 times, a digest of the file's own: '9' gives
    // d-9, e-9, f-9 and v-9.
    const std::string number(1, n);
    reference_protocol::Edition edition{"e-" + number, "A", 1, {}, editor(), "2024-02-04T09:00:00Z",
                                        {{"f-" + number, std::string(64, n), 100, 1, "N.pdf", "document"}},
                                        {validation("v-" + number, "approved")}};
    return reference_protocol::Document{"d-" + number, "N " + number, "Notice", {}, 1, editor(),
                                        "2024-02-04T09:00:00Z", {"c-root"}, {edition}};
  };
  // The first and last ids of each table that both sides hold, changed.
  const char* const changes =
      "UPDATE reference_documents SET title='Autre' WHERE id IN ('official-d-1','official-d-2');"
      "UPDATE reference_editions SET metadata_json='{}' WHERE id IN ('official-e-1','official-e-3');"
      "UPDATE reference_remote_entities SET author_json='{}' WHERE (kind,remote_id) IN "
      "(VALUES('document','d-1'),('validation','v-2'));"
      "DELETE FROM reference_classification WHERE document_id IN ('official-d-1','official-d-2');"
      "DELETE FROM reference_edition_files WHERE edition_id IN ('official-e-1','official-e-3');"
      "DELETE FROM reference_files WHERE id='official-f-3';";
  // Each row inserted or updated in the compared tables, by key.
  const auto log_writes = [](sqlite::Connection& target) {
    target.execute("CREATE TEMP TABLE written(line TEXT)");
    const struct {
      const char* table;
      const char* key;
    } keyed[] = {{"reference_documents", "NEW.id"},
                 {"reference_editions", "NEW.id"},
                 {"reference_files", "NEW.id"},
                 {"reference_edition_files", "NEW.edition_id||'/'||NEW.file_id"},
                 {"reference_validations", "NEW.id"},
                 {"reference_classification", "NEW.document_id||'/'||NEW.category_id"},
                 {"reference_remote_entities", "NEW.kind||'/'||NEW.remote_id"}};
    // An update that sets equal values fires its trigger as well, so a needless rewrite shows in
    // the log. Deletions are not logged; they show in the comparison with the fresh library.
    for (const auto& [table, key] : keyed)
      for (const std::string operation : {"insert", "update"})
        target.execute_batch("CREATE TEMP TRIGGER log_" + operation + "_" + table + " AFTER " + operation + " ON " +
                             table + " BEGIN INSERT INTO written VALUES('" + table + " " + operation + " '||" + key +
                             "); END");
  };
  const auto writes_listed_only = [](char n) {
    // A new document costs ten inserts: its row, edition, file, edition link, validation and
    // classification, and four entries in reference_remote_entities. Those four are logged under
    // the signed ids, the other six under the local ones.
    const std::string d = "official-d-", e = "official-e-", f = "official-f-", v = "official-v-";
    const std::string number(1, n);
    return Texts{"reference_documents insert " + d + number,
                 "reference_editions insert " + e + number,
                 "reference_files insert " + f + number,
                 "reference_edition_files insert " + e + number + "/" + f + number,
                 "reference_validations insert " + v + number,
                 "reference_classification insert " + d + number + "/official-c-root",
                 "reference_remote_entities insert document/d-" + number,
                 "reference_remote_entities insert edition/e-" + number,
                 "reference_remote_entities insert file/f-" + number,
                 "reference_remote_entities insert validation/v-" + number};
  };
  // What repairing the changes takes: altered rows come back by update, removed ones by insert.
  // The file f-3 is inserted along with its link to e-3. Rows the changes left alone, such as file
  // f-1, are not to appear.
  const Texts writes_of_changes = {"reference_documents update official-d-1",
                                   "reference_documents update official-d-2",
                                   "reference_editions update official-e-1",
                                   "reference_editions update official-e-3",
                                   "reference_remote_entities update document/d-1",
                                   "reference_remote_entities update validation/v-2",
                                   "reference_classification insert official-d-1/official-c-child",
                                   "reference_classification insert official-d-2/official-c-root",
                                   "reference_edition_files insert official-e-1/official-f-1",
                                   "reference_edition_files insert official-e-3/official-f-3",
                                   "reference_files insert official-f-3"};
  // Values with their storage class, each table's rows sorted.
  const auto official_rows = [](const sqlite::Connection& target) {
    // Sorting by content leaves row ids out of this comparison; document_rowids checks those for
    // the documents.
    Texts rows;
    for (const char* table : {"reference_documents", "reference_editions", "reference_files",
                              "reference_edition_files", "reference_validations", "reference_classification",
                              "reference_remote_entities"}) {
      std::string columns;
      for (sqlite::Statement column = target.prepare(std::string("SELECT name FROM pragma_table_info('") + table +
                                                     "')");
           column.step();)
        columns += (columns.empty() ? "" : "||','||") + std::string("quote(") + column.column_text(0) + ")";
      for (sqlite::Statement row = target.prepare("SELECT '" + std::string(table) + " '||" + columns + " FROM " +
                                                  table + " ORDER BY 1");
           row.step();)
        rows.push_back(row.column_text(0));
    }
    return rows;
  };
  const struct {
    const char* name;
    std::vector<std::string> stored_only;
    std::vector<char> listed_only;  // the first added last and the other first, so that only the sort orders them
    // Ids expected in row id order: the rows of version 3 first, then stored-only ones, then new
    // ones in the order the catalogue lists them. For '0' and '9' that is d-9 before d-0, as d-9
    // is put at the front of the list and d-0 at its end.
    Texts document_rowids;
  } cases[] = {
      {"stored only at both ends", {"a", "zz"}, {}, {"official-d-1", "official-d-2", "official-a", "official-zz"}},
      {"listed only at both ends", {}, {'0', '9'}, {"official-d-1", "official-d-2", "official-d-9", "official-d-0"}},
      {"stored only first, listed only last", {"a"}, {'9'}, {"official-d-1", "official-d-2", "official-a",
                                                               "official-d-9"}},
      {"listed only first, stored only last", {"zz"}, {'0'}, {"official-d-1", "official-d-2", "official-zz",
                                                               "official-d-0"}},
  };
  for (const auto& c : cases) {
    Catalog catalog = installable(4);
    for (std::size_t i = 0; i < c.listed_only.size(); ++i) {
      const reference_protocol::Document document = listed_only(c.listed_only[i]);
      if (i == 0)
        catalog.documents.push_back(document);
      else
        catalog.documents.insert(catalog.documents.begin(), document);
    }
    Library installed_before;
    const auto install_on = [](sqlite::Connection& target, const Catalog& installed) {
      const std::string payload = payload_of(installed);
      store::authenticated(target, installed, payload);
      store::activate_scoped(target, installed, payload, false);
    };
    install_on(installed_before.db, installable(3));
    for (const std::string& key : c.stored_only) add_stored_only(installed_before, key);
    installed_before.db.execute_batch(changes);
    // Set up after the changes, so that the log holds the installation's writes and not the
    // damage.
    log_writes(installed_before.db);
    install_on(installed_before.db, catalog);
    Texts written = column_of(installed_before.db, "SELECT line FROM written ORDER BY line");
    Texts expected_writes = writes_of_changes;
    for (const char n : c.listed_only) std::ranges::copy(writes_listed_only(n), std::back_inserter(expected_writes));
    // Both lists are in byte order, SQLite's default for text and that of std::string, so a row
    // written twice or not at all shows as a difference.
    std::ranges::sort(expected_writes);
    EXPECT_EQ(written, expected_writes) << c.name;

    Library fresh;
    install_on(fresh.db, catalog);
    // Stored-only rows are added here after the installation instead of before it; the result has
    // to be the same because the installation leaves them alone.
    for (const std::string& key : c.stored_only) add_stored_only(fresh, key);
    EXPECT_EQ(official_rows(installed_before.db), official_rows(fresh.db)) << c.name;
    EXPECT_EQ(column_of(installed_before.db, "SELECT id FROM reference_documents ORDER BY rowid"), c.document_rowids)
        << c.name;
  }
}

// Relations and withdrawals are replaced whole: after any change an unchanged
// catalogue leaves them as replacing them gives, values, storage classes and
// row ids (rows read in row id order) alike.
TEST_F(CatalogueInstallation, TheSameCatalogueAgainLeavesRelationsAndWithdrawalsAsReplacingThemGives) {
  Catalog catalog = installable(3);
  // r-1 has a target edition and no source edition, r-2 the reverse, so NULL and a value are
  // compared in either column.
  catalog.relations.push_back(
      {"r-2", "d-1", "d-2", "e-2", std::nullopt, "associated", "", "Voir", "", editor(), "2024-02-04T09:00:00Z"});
  catalog.withdrawals.push_back({"d-1", "Abrogé", "2024-02-05T00:00:00Z"});
  install(catalog);
  const auto rows = [&] {
    // The row id leads each line and quote() shows the storage class, so a moved row or a blob in
    // place of a text differs even when its text is equal.
    Texts both = column(
        "SELECT 'relation '||rowid||quote(id)||quote(source_id)||quote(target_id)||quote(edition_id)||"
        "quote(target_edition_id)||quote(kind)||quote(provenance)||quote(qualification)||quote(paragraph)||"
        "quote(created_by)||quote(created_at) FROM reference_relations ORDER BY rowid");
    const Texts withdrawals = column(
        "SELECT 'withdrawal '||rowid||quote(document_id)||quote(reason)||quote(withdrawn_at)||"
        "quote(library_version) FROM reference_remote_withdrawals ORDER BY rowid");
    both.insert(both.end(), withdrawals.begin(), withdrawals.end());
    return both;
  };
  const Texts installed = rows();
  const struct {
    const char* name;
    const char* change;
  } cases[] = {
      {"relation kind", "UPDATE reference_relations SET kind='amends' WHERE id='official-r-1'"},
      {"relation paragraph as a blob", "UPDATE reference_relations SET paragraph=CAST(paragraph AS BLOB)"},
      {"relation edition given", "UPDATE reference_relations SET edition_id='official-e-1' WHERE id='official-r-1'"},
      {"relation edition removed", "UPDATE reference_relations SET edition_id=NULL WHERE id='official-r-2'"},
      {"relation removed", "DELETE FROM reference_relations WHERE id='official-r-2'"},
      {"relation added",
       "INSERT INTO reference_relations VALUES('official-r-9','official-d-1','official-d-2',NULL,NULL,'completes',"
       "'','','',NULL,'t')"},
      {"relations in another row order",
       "DELETE FROM reference_relations WHERE id='official-r-1'; INSERT INTO reference_relations "
       "VALUES('official-r-1','official-d-2','official-d-1',NULL,'official-e-1','replaces','Note 12','','§ 3',NULL,"
       "'2024-02-02T09:00:00Z')"},
      {"withdrawal reason", "UPDATE reference_remote_withdrawals SET reason='Autre' WHERE document_id='official-d-1'"},
      {"withdrawal version as a blob", "UPDATE reference_remote_withdrawals SET library_version=CAST('3' AS BLOB)"},
      {"withdrawal version", "UPDATE reference_remote_withdrawals SET library_version=2"},
      {"withdrawal removed", "DELETE FROM reference_remote_withdrawals WHERE document_id='official-d-2'"},
      {"withdrawals in another row order",
       "DELETE FROM reference_remote_withdrawals WHERE document_id='official-d-2'; INSERT INTO "
       "reference_remote_withdrawals VALUES('official-d-2','Remplacé','2024-02-03T00:00:00Z',3)"},
  };
  for (const auto& c : cases) {
    db.execute_batch(c.change);
    // The two reordering cases insert a row again with equal values; the row id in rows() is what
    // makes them differ here.
    ASSERT_NE(rows(), installed) << c.name;
    install(catalog);
    EXPECT_EQ(rows(), installed) << c.name;
  }

  // A local relation made after the installation: replacing the official
  // ones puts them above it, and once it is gone, back from row id 1.
  library.document("local-1", "L 1");
  // With r-1 and r-2 at row ids 1 and 2, the local relation takes 3.
  db.execute("INSERT INTO reference_relations(id,source_id,target_id,kind,provenance,qualification,paragraph,"
             "created_by,created_at) VALUES('rl','local-1','official-d-1','associated','','','','admin','t')");
  const Texts rowids = {"1 official-r-1", "2 official-r-2", "3 rl"};
  const char* const order = "SELECT rowid||' '||id FROM reference_relations ORDER BY rowid";
  EXPECT_EQ(column(order), rowids);
  install(catalog);
  // SQLite gives a new row the highest row id in use plus one. Once the official rows 1 and 2 are
  // deleted, rl holds 3, so they come back as 4 and 5.
  EXPECT_EQ(column(order), (Texts{"3 rl", "4 official-r-1", "5 official-r-2"}));
  install(catalog);
  // Replacing again deletes 4 and 5 and hands out the same two ids, so nothing moves.
  EXPECT_EQ(column(order), (Texts{"3 rl", "4 official-r-1", "5 official-r-2"}));
  db.execute("DELETE FROM reference_relations WHERE id='rl'");
  install(catalog);
  // With rl gone the table is empty after the deletion and numbering starts at 1 again, as in the
  // first installation.
  EXPECT_EQ(rows(), installed);
}

TEST_F(CatalogueInstallation, ALaterCatalogueReplacesRelationsWithdrawalsAndParentsAndKeepsCreation) {
  install(installable(3));
  library.document("local-1", "L 1");
  db.execute("INSERT INTO reference_relations(id,source_id,target_id,kind,provenance,qualification,paragraph,"
             "created_by,created_at) VALUES('rl','local-1','official-d-1','associated','','','','admin','t')");
  Catalog later = installable(4);
  later.relations.clear();
  later.withdrawals.clear();
  // c-child stays in the catalogue without a parent, so its stored link has to be cleared, not
  // kept from version 3.
  later.categories[0].parent_id.reset();
  later.documents[0].title = "Règle révisée";
  later.documents[0].updated_at = "2024-05-01T00:00:00Z";
  install(later);
  EXPECT_EQ(column("SELECT id FROM reference_relations"), Texts{"rl"});
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_remote_withdrawals"), 0);
  EXPECT_EQ(text("SELECT parent_id FROM reference_categories WHERE id='official-c-child'"), "NULL");
  // The update time follows the catalogue while the creation time stays that of the first
  // installation; the catalogue gives just one date, so writing it to both would lose the earlier
  // one.
  EXPECT_EQ(text("SELECT title||' '||created_at||' '||updated_at FROM reference_documents WHERE id='official-d-1'"),
            "Règle révisée 2024-02-02T09:00:00Z 2024-05-01T00:00:00Z");
  EXPECT_EQ(column("SELECT version||' '||state FROM reference_sync_journal ORDER BY version"),
            (Texts{"3 installed", "4 installed"}));
}

// Classifications of the first and last documents changed around a kept
// one: each document's rows are deleted and written again in turn, so the
// new rows take the row ids that order gives (the rows written before a
// delete already hold theirs), not those of all deletes first.
TEST_F(CatalogueInstallation, ChangedClassificationsTakeTheRowIdsOfTheirTurn) {
  const auto with_third = [](std::uint64_t version) {
    Catalog catalog = installable(version);
    // d-3 gives the catalogue a last document, so that d-2, unchanged between the versions, lies
    // between two changed ones.
    reference_protocol::Edition edition{"e-4", "A", 1, {}, editor(), "2024-02-04T09:00:00Z",
                                        {{"f-4", std::string(64, 'd'), 4000, 2, "Trois.pdf", "document"}}, {}};
    catalog.documents.push_back(
        {"d-3", "IN 7", "Troisième", {}, 1, editor(), "2024-02-04T09:00:00Z", {"c-root"}, {edition}});
    return catalog;
  };
  install(with_third(3));
  const auto classification = [&] {
    return column("SELECT rowid||' '||document_id||' '||category_id FROM reference_classification ORDER BY rowid");
  };
  ASSERT_EQ(classification(), (Texts{"1 official-d-1 official-c-child", "2 official-d-2 official-c-root",
                                     "3 official-d-3 official-c-root"}));
  Catalog later = with_third(4);
  later.documents[0].category_ids = {"c-root"};
  later.documents[2].category_ids = {"c-child"};
  install(later);
  // d-1 loses row 1 and, with 3 the highest id, gets 4; d-3 then loses row 3 and gets 5. Had both
  // rows been deleted first, row 2 would be the highest and the new ones would take 3 and 4.
  EXPECT_EQ(classification(), (Texts{"2 official-d-2 official-c-root", "4 official-d-1 official-c-root",
                                     "5 official-d-3 official-c-child"}));
  EXPECT_EQ(column("PRAGMA foreign_key_check"), Texts{});
}

// A document listed twice (never in a valid catalogue, still installed as
// listed): its second entry rewrites the row and the classification the
// first wrote, on an empty library as on another.
TEST_F(CatalogueInstallation, ADocumentListedTwiceTakesItsSecondEntry) {
  Catalog catalog = installable(3);
  // A copy with the same id and editions but another title and category, listed after d-2.
  reference_protocol::Document again = catalog.documents[0];
  again.title = "Règle révisée";
  again.category_ids = {"c-root"};
  catalog.documents.push_back(again);
  install(catalog);
  // The first entry wrote row 1 and d-2 row 2. The second entry deletes row 1 and inserts c-root
  // as row 3, so d-1 ends after d-2 and c-child is gone.
  EXPECT_EQ(column("SELECT rowid||' '||document_id||' '||category_id FROM reference_classification ORDER BY rowid"),
            (Texts{"2 official-d-2 official-c-root", "3 official-d-1 official-c-root"}));
  EXPECT_EQ(text("SELECT title||' '||user_index FROM reference_documents WHERE id='official-d-1'"),
            "Règle révisée B2");
  EXPECT_EQ(column("PRAGMA foreign_key_check"), Texts{});
}

// The same payload authenticated again is still set against itself: a
// document listed again with an edition its first entry lacks, or an edition
// listed again with a file the first lacks, is refused as not extending the
// installed catalogue; listed again identical, it passes.
TEST_F(CatalogueInstallation, TheSamePayloadAgainIsRefusedWhenItsRepeatedIdsDoNotExtendIt) {
  const auto with_repeat = [](auto change) {
    Catalog catalog = installable(3);
    change(catalog);
    return catalog;
  };
  struct Case {
    const char* name;
    Catalog catalog;
    Refusal answer;
  };
  const std::vector<Case> cases = {
      {"a document again with another edition", with_repeat([](Catalog& c) {
         // Keeps one edition and renames it e-9 with file f-9. The entry of d-1 listed first lacks
         // e-9, which reads as a historical edition gone missing when the catalogue is compared
         // with itself.
         reference_protocol::Document again = c.documents[0];
         again.editions = {again.editions[0]};
         again.editions[0].id = "e-9";
         again.editions[0].label = "C";
         again.editions[0].files[0].id = "f-9";
         again.editions[0].validations.clear();
         c.documents.push_back(again);
       }),
       validation_refusal("Édition historique absente")},
      {"an edition again with another file", with_repeat([](Catalog& c) {
         // The repeated e-1 has f-9 in place of f-1, so its first listing lacks a file that the
         // second one has.
         reference_protocol::Edition again = c.documents[0].editions[0];
         again.files[0].id = "f-9";
         c.documents[0].editions.push_back(again);
       }),
       validation_refusal("Ancien fichier remplacé ou absent")},
      {"a document again identical", with_repeat([](Catalog& c) { c.documents.push_back(c.documents[0]); }), none},
  };
  for (const Case& c : cases) {
    Library fresh;
    const std::string payload = payload_of(c.catalog);
    // With nothing installed before, there is no earlier catalogue to extend, so the repeats go in
    // unhindered.
    ASSERT_EQ(refusal_of([&] {
                store::authenticated(fresh.db, c.catalog, payload);
                store::activate_scoped(fresh.db, c.catalog, payload, false);
              }),
              none)
        << c.name;
    // authenticated alone is enough: the comparison with the installed catalogue is made there,
    // before activate_scoped would write rows.
    EXPECT_EQ(refusal_of([&] { store::authenticated(fresh.db, c.catalog, payload); }), c.answer) << c.name;
  }
}

TEST_F(CatalogueInstallation, TheRollbackCheckToleratesOnlyTheSameCatalogueInTheJournal) {
  const Catalog installed = installable(3);
  // The installed payload includes an NS1 library and a case below leaves it out, which the check
  // accepts as the same catalogue.
  Catalog with_ns1 = installed;
  with_ns1.ns1 = reference_protocol::Ns1Library{std::nullopt, {ns1_version("n-1")}};
  install(with_ns1);
  const std::string digest = reference_protocol::hash(payload_of(with_ns1));
  nlohmann::json reordered = nlohmann::json::parse(payload_of(installed));  // keys now in byte order
  Catalog changed = installed;
  changed.documents[0].title = "Autre";
  Catalog lower = installed;
  lower.library_version = 2;
  struct Case {
    const char* name;
    Catalog catalog;
    std::string payload;
    Refusal answer;
  };
  const std::vector<Case> cases = {
      {"the same bytes", with_ns1, payload_of(with_ns1), none},
      {"keys in another order, NS1 library left out", installed, reordered.dump(), none},
      {"another content", changed, payload_of(changed), validation_refusal("Même version avec un contenu différent")},
      {"a lower version", lower, payload_of(lower), validation_refusal("Retour arrière refusé")},
  };
  // The check is called directly with the installed version 3 and its digest. Equal bytes give
  // that digest; for other bytes of the same version the payload recorded in the journal decides,
  // as the damaged one below shows.
  for (const Case& c : cases)
    EXPECT_EQ(refusal_of([&] { store::monotone_scoped(db, c.catalog, c.payload, 3, digest); }), c.answer) << c.name;

  // Leaves a recorded payload that matches its digest but does not parse, so the digest cannot be
  // what refuses it.
  db.execute("UPDATE reference_sync_journal SET payload=CAST('{' AS BLOB), digest=?1 WHERE version=3",
             reference_protocol::hash("{"));
  // The reordered bytes have another digest, so the check has to read the recorded payload and
  // reports that as invalid JSON, not as different content.
  EXPECT_EQ(refusal_of([&] { store::monotone_scoped(db, installed, reordered.dump(), 3, reference_protocol::hash("{")); }),
            validation_refusal("JSON ambigu ou invalide"));
}

TEST_F(CatalogueInstallation, AuthenticationRaisesTheMaximumEvenWhenTheLaterChecksRefuse) {
  install(installable(3));
  Catalog dropping = installable(5);
  dropping.documents.pop_back();  // drops an installed document
  EXPECT_EQ(refusal_of([&] { store::authenticated(db, dropping, payload_of(dropping)); }).first,
            domain::ErrorKind::Validation);
  // The maximum rises to 5 although the catalogue is refused, while the journal below still holds
  // just version 3: the two are not undone together.
  EXPECT_EQ(db.query_int("SELECT max_version FROM reference_remote_state"), 5);
  EXPECT_EQ(column("SELECT version FROM reference_sync_journal"), Texts{"3"});
  // 4 is above the installed 3 but below the maximum 5 now on record, so it counts as going back.
  EXPECT_EQ(refusal_of([&] { install(installable(4)); }), validation_refusal("Retour arrière refusé"));

  Catalog expired = installable(6);
  expired.expires_at = hours_from_now(-1);
  EXPECT_EQ(refusal_of([&] { store::authenticated(db, expired, payload_of(expired)); }),
            validation_refusal("Métadonnées expirées"));
  // Expiry is no exception: the refused version 6 is the new maximum, and so the last step has to
  // use 7.
  EXPECT_EQ(db.query_int("SELECT max_version FROM reference_remote_state"), 6);

  // An observation time that does not read as RFC 3339 counts as none.
  db.execute("UPDATE reference_remote_state SET last_observed_at='hier'");
  EXPECT_EQ(refusal_of([&] { install(installable(7)); }), none);
}

// After a refused installation not one row of the reference and NS1 tables
// differs: the installation is one transaction.
TEST_F(CatalogueInstallation, ARefusedInstallationLeavesEveryTableAsItWas) {
  Catalog first = installable(3);
  first.ns1 = reference_protocol::Ns1Library{"n-1", {ns1_version("n-1")}};
  install(first);

  // A next version with one title changed in d-2. That change gives an installation a row to
  // write, so one stopped halfway without rollback would show in the dump.
  auto later = [&] {
    Catalog catalog = first;
    catalog.library_version = 4;
    catalog.documents[1].title = "Nouveau titre";
    return catalog;
  };
  Catalog expired = later();
  expired.expires_at = hours_from_now(-1);
  // d-1 is purged while n-1, still in the library, draws on its file f-1.
  Catalog purging_ns1_source = later();
  purging_ns1_source.documents.erase(purging_ns1_source.documents.begin());
  purging_ns1_source.purges = {{"d-1", {{"f-1", std::string(64, 'a')}, {"f-2", std::string(64, 'b')}},
                                "2024-04-01T00:00:00Z"}};
  Catalog missing_index = later();
  // The descriptor put into e-2's metadata names an index for f-2, but no step stores its blob in
  // this database.
  const IndexedFile indexed = indexed_file("f-2", std::string(64, 'b'), {1}, {search_block(1, "Signal")}, 4);
  missing_index.documents[0].editions[1].metadata["searchIndexes"] = "[" + common::to_text(descriptor_of(indexed)) + "]";
  Catalog relabelled_ns1_edition = later();
  relabelled_ns1_edition.documents[0].editions[0].label = "A bis";
  Catalog new_ns1_clash = later();
  new_ns1_clash.ns1->versions.push_back(ns1_version("n-2"));  // same file and extraction as n-1
  // A new version one of whose row payloads does not read as a catalogue row.
  const auto odd_row = [&](auto change) {
    Catalog catalog = later();
    // Extraction 2 keeps n-2 clear of the clash above, so the altered payload of its second row is
    // what gets refused.
    catalog.ns1->versions.push_back(ns1_version("n-2", 2));
    change(catalog.ns1->versions.back().rows[1].payload);
    return catalog;
  };
  const Catalog row_without_marks = odd_row([](nlohmann::json& payload) { payload.erase("marks"); });
  const Catalog row_without_anomalies = odd_row([](nlohmann::json& payload) { payload.erase("anomalies"); });
  const Catalog row_marks_not_a_list = odd_row([](nlohmann::json& payload) { payload["marks"] = "npa"; });
  // A payload lacking a key and one with a text for a list get the same answer, a validation
  // refusal and not the generic database one.
  const Refusal odd_row_refusal = validation_refusal("Source de ligne NS1 incohérente");

  struct Case {
    const char* name;
    Catalog catalog;
    Refusal answer;
  };
  const std::vector<Case> cases = {
      {"expired", expired, validation_refusal("Métadonnées expirées")},
      {"purge of an NS1 source file", purging_ns1_source, database_refusal},
      {"index blob never stored", missing_index, database_refusal},
      {"edition used by NS1 relabelled", relabelled_ns1_edition, database_refusal},
      {"two official extractions of one file", new_ns1_clash, database_refusal},
      {"an NS1 row without marks", row_without_marks, odd_row_refusal},
      {"an NS1 row without anomalies", row_without_anomalies, odd_row_refusal},
      {"an NS1 row whose marks are a text", row_marks_not_a_list, odd_row_refusal},
  };
  for (const Case& c : cases) {
    const std::string before = table_dump(db);
    // authenticated is left out here: it raises the maximum version before refusing, which would
    // change the state table and spoil the comparison.
    const Refusal answer =
        refusal_of([&] { store::activate_scoped(db, c.catalog, payload_of(c.catalog), false); });
    EXPECT_EQ(answer, c.answer) << c.name;
    // A transaction left open would carry over into the next case on this connection.
    EXPECT_FALSE(db.in_transaction()) << c.name;
    EXPECT_EQ(table_dump(db), before) << c.name;
  }
  EXPECT_EQ(store::installed(db), first);
}

// Adds a folder of PDF objects to the installation tests: a purge removes rows in the database,
// and remove_files deletes the objects, named by digest, as a separate step.
struct Purges : CatalogueInstallation {
  // A folder of its own: the cases run in parallel processes.
  storage_test::ScratchDir scratch;
  std::filesystem::path root = scratch.path();
  // An ofstream does not create folders, so object() needs this one first.
  void SetUp() override { std::filesystem::create_directories(root / "reference-objects"); }
  void object(const std::string& sha) { std::ofstream(root / "reference-objects" / (sha + ".pdf")) << "%PDF"; }
  bool has_object(const std::string& sha) {
    return std::filesystem::exists(root / "reference-objects" / (sha + ".pdf"));
  }
  /// The first catalogue with d-1 purged: f-1 and f-2 named, f-2's bytes
  /// also those of f-3 when `shared`.
  Catalog purging(std::uint64_t version) {
    Catalog catalog = installable(version);
    catalog.documents.erase(catalog.documents.begin());
    catalog.relations.clear();
    catalog.purges = {{"d-1", {{"f-1", std::string(64, 'a')}, {"f-2", std::string(64, 'b')}},
                       "2024-04-01T00:00:00Z"}};
    return catalog;
  }
};

TEST_F(Purges, AnUnusedDocumentGoesWholeAndAUsedEditionStaysWithItsValidations) {
  install(installable(3));
  library.document("local-1", "L 1");
  library.edition("local-e", "local-1", "A");
  library.file("local-f", std::string(64, 'b'), "local-e");  // the bytes of f-2
  // A recorded rule usage is what holds e-1; e-2 has none and can go.
  db.execute("INSERT INTO reference_rule_usages(id,edition_id,rule_key,engine_version,paragraph,snapshot_json,"
             "created_by,created_at) VALUES('u','official-e-1','k','1','§','{}','admin','t')");
  // The purge finds an index blob by the fileId in its content, not by its key. This one names the
  // purged f-2.
  db.execute("INSERT INTO reference_search_blobs VALUES(?1,CAST(?2 AS BLOB))", std::string(64, '1'),
             R"({"fileId":"f-2","schema":1})");
  // A blob that is not JSON names no file and must neither stop the purge nor be removed.
  db.execute("INSERT INTO reference_search_blobs VALUES(?1,CAST('not json' AS BLOB))", std::string(64, '2'));
  for (const char* sha : {"a", "b", "c"}) object(std::string(64, sha[0]));
  for (const auto& [id, source, target] : {std::tuple{"lr-to", "local-1", "official-d-1"},
                                           std::tuple{"lr-from", "official-d-1", "local-1"},
                                           std::tuple{"lr-kept", "local-1", "official-d-2"}})
    db.execute("INSERT INTO reference_relations(id,source_id,target_id,kind,provenance,qualification,created_by,"
               "created_at) VALUES(?1,?2,?3,'associated','','','admin','t')",
               id, source, target);

  const Catalog catalog = purging(4);
  install(catalog);
  // e-1 stays for its usage and e-2 goes. Since e-1 needs its document, the row of d-1 stays too,
  // without classification or files.
  EXPECT_EQ(column("SELECT id FROM reference_editions ORDER BY id"), (Texts{"local-e", "official-e-1", "official-e-3"}));
  EXPECT_EQ(column("SELECT id FROM reference_validations ORDER BY id"), (Texts{"official-v-1", "official-v-2"}));
  EXPECT_EQ(column("SELECT id FROM reference_documents ORDER BY id"), (Texts{"local-1", "official-d-1", "official-d-2"}));
  EXPECT_EQ(column("SELECT id FROM reference_files ORDER BY id"), (Texts{"local-f", "official-f-3"}));
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_edition_files WHERE edition_id='official-e-1'"), 0);
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_classification WHERE document_id='official-d-1'"), 0);
  // Digest a has no file row left, so its pin goes. Digest b is still that of local-f, and c that
  // of f-3.
  EXPECT_EQ(column("SELECT sha256 FROM reference_object_pins ORDER BY sha256"),
            (Texts{std::string(64, 'b'), std::string(64, 'c')}));
  // The blob of f-2 goes although local-f has the same bytes: it is tied to the file id.
  EXPECT_EQ(column("SELECT sha256 FROM reference_search_blobs"), Texts{std::string(64, '2')});
  EXPECT_EQ(column("SELECT id FROM reference_relations"), Texts{"lr-kept"});  // either end purged: gone
  EXPECT_EQ(column("SELECT remote_id FROM reference_remote_entities WHERE kind='file' ORDER BY remote_id"),
            Texts{"f-3"});
  // The entry of e-2 stays although its row is gone, unlike those of the files.
  EXPECT_EQ(db.query_int("SELECT count(*) FROM reference_remote_entities WHERE kind='edition'"), 3);
  EXPECT_EQ(text("SELECT library_version||' '||payload FROM reference_remote_purges"),
            R"(4 {"documentId":"d-1","files":[{"id":"f-1","sha256":")" + std::string(64, 'a') +
                R"("},{"id":"f-2","sha256":")" + std::string(64, 'b') + R"("}],"deletedAt":"2024-04-01T00:00:00Z"})");
  EXPECT_EQ(column("PRAGMA foreign_key_check"), Texts{});

  // Runs after the installation, on the rows it left: a digest that a file row still has keeps its
  // object.
  purge::remove_files(db, catalog, root);
  EXPECT_FALSE(has_object(std::string(64, 'a')));
  EXPECT_TRUE(has_object(std::string(64, 'b')));  // a local file has these bytes
  EXPECT_TRUE(has_object(std::string(64, 'c')));
  EXPECT_NO_THROW(purge::remove_files(db, catalog, root));  // already absent

  install(purging(5));  // re-applied: one row, the later version
  EXPECT_EQ(text("SELECT group_concat(library_version) FROM reference_remote_purges"), "5");
}

TEST_F(Purges, AnObjectThatCannotBeRemovedIsRefusedAndTheRowsStay) {
  install(installable(3));
  const Catalog catalog = purging(4);
  install(catalog);
  const std::string before = table_dump(db);
  // A folder with something in it takes the place of the PDF. Plain removal fails on a folder that
  // is not empty, which gives a failure without needing a locked file.
  std::filesystem::create_directories(root / "reference-objects" / (std::string(64, 'a') + ".pdf") / "inside");
  EXPECT_EQ(refusal_of([&] { purge::remove_files(db, catalog, root); }),
            validation_refusal("Catalogue mis à jour, mais un PDF supprimé reste verrouillé. Fermez son aperçu puis "
                               "relancez la synchronisation."));
  // The failure comes after the installation has been committed, so the purge stays in force in
  // the tables and nothing is put back.
  EXPECT_EQ(table_dump(db), before);
}

// Orders re-applied at a later installation, to rows already purged and to
// official rows of d-1 put back since (some held by a usage or a local
// edition), leave exactly the rows that keep a hold; the orders for d-8 and
// d-9, never installed, stand on either side of d-1's.
TEST_F(Purges, OrdersReappliedToPurgedRowsAndRowsPutBackLeaveOnlyTheHeldRows) {
  install(installable(3));
  library.document("local-1", "L 1");
  library.edition("local-e", "local-1", "A");
  // Copies of the rows as first installed, from which the cases put them back. Temporary tables
  // are not in sqlite_master, so table_dump does not list them.
  for (const char* table : {"reference_documents", "reference_classification", "reference_editions",
                            "reference_validations", "reference_files", "reference_edition_files"})
    db.execute(std::string("CREATE TEMP TABLE saved_") + table + " AS SELECT * FROM " + table);
  Catalog catalog = purging(4);
  // d-9 goes first and d-8 last, out of id order and naming things the tables do not hold; neither
  // may disturb the order for d-1.
  catalog.purges.insert(catalog.purges.begin(), {"d-9", {{"f-9", std::string(64, '9')}}, "2024-04-01T00:00:00Z"});
  catalog.purges.push_back({"d-8", {{"f-8", std::string(64, '8')}}, "2024-04-01T00:00:00Z"});
  install(catalog);
  ASSERT_EQ(db.query_int("SELECT count(*) FROM reference_documents WHERE id='official-d-1'"), 0);

  const std::string document = "INSERT INTO reference_documents SELECT * FROM saved_reference_documents "
                               "WHERE id='official-d-1'";
  const std::string classification = "INSERT INTO reference_classification SELECT * FROM "
                                     "saved_reference_classification WHERE document_id='official-d-1'";
  const auto edition = [](const std::string& id) {
    return "INSERT INTO reference_editions SELECT * FROM saved_reference_editions WHERE id='" + id + "'";
  };
  const auto validations = [](const std::string& edition_id) {
    return "INSERT INTO reference_validations SELECT * FROM saved_reference_validations WHERE edition_id='" +
           edition_id + "'";
  };
  const std::string files = "INSERT INTO reference_files SELECT * FROM saved_reference_files "
                            "WHERE id IN ('official-f-1','official-f-2')";
  const std::string links = "INSERT INTO reference_edition_files SELECT * FROM saved_reference_edition_files "
                            "WHERE file_id IN ('official-f-1','official-f-2')";
  const auto relation = [](const std::string& id, const std::string& source, const std::string& target) {
    return "INSERT INTO reference_relations(id,source_id,target_id,kind,provenance,qualification,created_by,"
           "created_at) VALUES('" + id + "','" + source + "','" + target + "','associated','','','admin','t')";
  };
  // The digest is that of f-1; as long as no file row has it, the pin alone is no hold.
  const std::string pin = "INSERT INTO reference_object_pins VALUES('" + std::string(64, 'a') + "',1000,3,'t')";
  const std::string usage = "INSERT INTO reference_rule_usages(id,edition_id,rule_key,engine_version,paragraph,"
                            "snapshot_json,created_by,created_at) VALUES('u','official-e-1','k','1','§','{}','admin','t')";
  struct Case {
    const char* name;
    std::vector<std::string> held;  // put back and kept
    std::vector<std::string> gone;  // put back and purged again
  };
  // In the rule case the usage holds e-1, and with it d-1 and the validations, while the
  // classification, e-2, the files and their links go. In the last case the links from local-e
  // keep f-1 and f-2 although the orders name them, and f-1's row keeps its pin.
  const std::vector<Case> cases = {
      {"nothing put back", {}, {}},
      {"the document alone", {}, {document}},
      {"the document and its classification", {}, {document, classification}},
      {"the document and relations to and from it",
       {},
       {document, relation("lr-to", "local-1", "official-d-1"), relation("lr-from", "official-d-1", "local-1")}},
      {"a relation between documents never purged", {relation("lr-kept", "local-1", "official-d-2")}, {}},
      {"an unused edition and its validations", {}, {document, edition("official-e-1"), validations("official-e-1")}},
      {"the file rows alone", {}, {files}},
      {"every row", {}, {document, classification, edition("official-e-1"), edition("official-e-2"),
                         validations("official-e-1"), files, links}},
      {"an edition used by a rule",
       {document, edition("official-e-1"), validations("official-e-1"), usage},
       {classification, edition("official-e-2"), files, links}},
      {"a pin alone", {}, {pin}},
      {"a file row held by a local edition",
       {files, "INSERT INTO reference_edition_files VALUES('local-e','official-f-1'),('local-e','official-f-2')", pin},
       {}},
  };
  for (const Case& c : cases) {
    // Not committed, so what a case puts back is undone before the next one inserts the same ids.
    sqlite::Transaction transaction(db);
    for (const std::string& sql : c.held) db.execute(sql);
    // Taken between the two groups of inserts: the tables with the held rows alone are what the
    // orders have to lead back to.
    const std::string held = table_dump(db);
    for (const std::string& sql : c.gone) db.execute(sql);
    // apply is called on its own, inside the open transaction, so the comparison shows the purge
    // without the other writes of an installation.
    purge::apply(db, catalog);
    EXPECT_EQ(table_dump(db), held) << c.name;
    EXPECT_EQ(column("PRAGMA foreign_key_check"), Texts{}) << c.name;
  }
}

TEST_F(Purges, ACatalogueWithoutPurgeOrdersTouchesNothing) {
  install(installable(3));
  const std::string before = table_dump(db);
  // apply gets its transaction from the caller, and the comparison follows the commit.
  sqlite::Transaction transaction(db);
  purge::apply(db, installable(3));
  transaction.commit();
  EXPECT_EQ(table_dump(db), before);
}

struct CatalogueNs1 : CatalogueInstallation {
  /// A local published version "loc" of e-1/f-1 by the administrator, made
  /// active.
  void publish_local() {
    // Needs e-1 and f-1 installed. The version goes in as a draft, gets its material and row, and
    // is then published and made active, in that order. Its source digest is that of f-1.
    db.execute("INSERT INTO ns1_versions(id,catalog_id,edition_id,file_id,source_sha,source_snapshot,"
               "extraction_revision,status,revision,payload,policy,created_by,created_at) VALUES('loc','ns1',"
               "'official-e-1','official-f-1',?1,'{\"pages\":3}',2,'draft',1,'{}','{}','admin','2024-03-01T00:00:00Z')",
               std::string(64, 'a'));
    db.execute("INSERT INTO ns1_materials(id,catalog_id) VALUES('mat','ns1')");
    db.execute("INSERT INTO ns1_rows(id,version_id,material_id,source_key,designation,ns1,marker,code,family,"
               "search_text,payload) VALUES('row','loc','mat','K','Relais','N','R','C','F','s',?1)",
               ::ns1::encode(ns1_row("K")));
    db.execute("UPDATE ns1_versions SET status='published' WHERE id='loc'");
    db.execute("UPDATE ns1_catalogs SET active_version='loc' WHERE id='ns1'");
  }
};

TEST_F(CatalogueNs1, SignedVersionsAreInstalledOnceAsPublishedOfficialVersions) {
  Catalog catalog = installable(3);
  catalog.ns1 = reference_protocol::Ns1Library{"n-1", {ns1_version("n-1")}};
  install(catalog);
  EXPECT_EQ(text("SELECT id||' '||edition_id||' '||file_id||' '||status||' '||ifnull(created_by,'NULL')||' '||"
                 "source_snapshot||' '||policy FROM ns1_versions"),
            R"(official-n-1 official-e-1 official-f-1 published NULL {"pages":3} {"rule":"strict"})");
  // Rows r1 and r2 name the same material, so one material row serves both; r3 has none and stays
  // unlinked.
  EXPECT_EQ(column("SELECT id||' '||ifnull(material_id,'NULL') FROM ns1_rows ORDER BY id"),
            (Texts{"official-n-1-r1 official-m-1", "official-n-1-r2 official-m-1", "official-n-1-r3 NULL"}));
  EXPECT_EQ(column("SELECT id FROM ns1_materials"), Texts{"official-m-1"});
  EXPECT_EQ(text("SELECT active_version FROM ns1_catalogs"), "official-n-1");
  EXPECT_EQ(text("SELECT author_json FROM reference_remote_entities WHERE kind='ns1-version'"),
            R"({"id":"a-1","displayName":"Anne Roy"})");

  Catalog without_active = catalog;
  without_active.library_version = 4;
  // A library without an active version clears the active one, though the version itself stays
  // installed.
  without_active.ns1->active_version.reset();
  without_active.ns1->versions[0].author.display_name = "Anne Roy-Martin";  // refreshed, not rewritten
  store::activate_scoped(db, without_active, payload_of(without_active), false);
  EXPECT_EQ(text("SELECT active_version FROM ns1_catalogs"), "NULL");
  EXPECT_EQ(text("SELECT author_json FROM reference_remote_entities WHERE kind='ns1-version'"),
            R"({"id":"a-1","displayName":"Anne Roy-Martin"})");
  EXPECT_EQ(db.query_int("SELECT count(*) FROM ns1_rows"), 3);

  // A catalogue with no NS1 library at all differs from a library without an active version: it
  // leaves the installed versions alone.
  Catalog without_library = installable(5);
  const std::string before = text("SELECT group_concat(id) FROM ns1_versions");
  store::activate_scoped(db, without_library, payload_of(without_library), false);
  EXPECT_EQ(text("SELECT group_concat(id) FROM ns1_versions"), before);
}

TEST_F(CatalogueNs1, ALocalActiveVersionMustBeInTheSignedLibraryIdentical) {
  install(installable(3));
  publish_local();
  Catalog lacking = installable(4);
  // The signed library holds n-1 alone; activating it would set aside the administrator's version
  // loc, hence the refusal.
  lacking.ns1 = reference_protocol::Ns1Library{"n-1", {ns1_version("n-1")}};
  EXPECT_EQ(refusal_of([&] { store::activate_scoped(db, lacking, payload_of(lacking), false); }),
            validation_refusal("Un catalogue NS1 local est actif : rapprochement explicite requis"));

  Catalog exported = installable(4);
  // Adds the local published version to the catalogue, with ids made for signing: ns1-version- and
  // similar prefixes for its own, and e-1 and f-1 without the official- prefix they have locally.
  ns1::export_library(db, exported);
  ASSERT_TRUE(exported.ns1);
  EXPECT_EQ(exported.ns1->active_version, "ns1-version-loc");
  const reference_protocol::Ns1Version& version = exported.ns1->versions.at(0);
  EXPECT_EQ(version.edition_id, "e-1");
  EXPECT_EQ(version.file_id, "f-1");
  // Built from the users row: editor- before the id, then first and last name.
  EXPECT_EQ(version.author, (reference_protocol::Author{"editor-admin", "Alice Martin"}));
  EXPECT_EQ(version.rows.at(0).id, "ns1-row-row");
  EXPECT_EQ(version.rows.at(0).material_id, "ns1-material-mat");
  EXPECT_EQ(version.rows.at(0).payload, ns1_row_payload("K")) << "the stored text parsed";

  // Now the library contains the active local version unchanged, so the installation goes through
  // where the one before was refused.
  store::activate_scoped(db, exported, payload_of(exported), false);
  // The active version moves to the official copy, whose id gets official- in front of the
  // exported id; loc stays beside it.
  EXPECT_EQ(text("SELECT active_version FROM ns1_catalogs"), "official-ns1-version-loc");
  EXPECT_EQ(column("SELECT id FROM ns1_versions ORDER BY id"), (Texts{"loc", "official-ns1-version-loc"}));
  EXPECT_EQ(text("SELECT material_id FROM ns1_rows WHERE id='official-ns1-row-row'"), "official-ns1-material-mat");
}

TEST_F(CatalogueNs1, TheExportAppendsOnceRaisesTheSchemaAndRefusesAChangedVersion) {
  install(installable(3));
  // No NS1 version exists yet, so the export adds no library and leaves schema 2 as it is.
  Catalog empty = installable(4);
  empty.schema_version = 2;
  ns1::export_library(db, empty);
  EXPECT_FALSE(empty.ns1);
  EXPECT_EQ(empty.schema_version, 2u);

  publish_local();
  Catalog old = installable(4);
  old.schema_version = 2;
  ns1::export_library(db, old);
  // Adding the library raises schema 2 to 3; the catalogue at 5 further down is not lowered.
  EXPECT_EQ(old.schema_version, 3u);
  Catalog twice = old;
  ns1::export_library(db, twice);
  EXPECT_EQ(twice, old);
  Catalog newer = installable(4);
  ns1::export_library(db, newer);
  EXPECT_EQ(newer.schema_version, 5u);

  // The exported author name comes from the users row, so Alice Martin becomes Alice Durand and
  // ns1-version-loc no longer equals the one already in old.
  db.execute("UPDATE users SET last_name='Durand' WHERE id='admin'");
  EXPECT_EQ(refusal_of([&] { ns1::export_library(db, old); }), validation_refusal("Version NS1 publiée modifiée"));
}

}  // namespace installation_test
