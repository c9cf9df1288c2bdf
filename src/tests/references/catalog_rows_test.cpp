// The catalogue's shared row operations: cells as JSON, the editor's field
// rules, the metadata check, snapshots, the journal and the time stamp.
#include "references/catalog_fields.hpp"
#include "references/catalog_rows.hpp"

#include "common/date.hpp"
#include "common/json.hpp"
#include "tests/references/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace catalog_rows_test {

using domain::ErrorKind;
using nlohmann::json;
using references_testing::refusal_of;
namespace catalog = references::catalog;

std::pair<ErrorKind, std::string> invalid(std::string message) { return {ErrorKind::Validation, std::move(message)}; }

// Empty on purpose: it gives the tests the library's database and row helpers, new for each test.
class CatalogRows : public testing::Test, protected references_testing::Library {};

TEST_F(CatalogRows, CellsBecomeJsonByStorageClass) {
  // A name ending in _json has its text parsed, and text that is not JSON becomes null. Infinity
  // (9e999) and blobs become null too, since JSON has no form for them. Of two columns named b the
  // later wins, so 7 gives way to 1, and a byte that is not UTF-8 becomes U+FFFD.
  const std::vector<json> found = catalog::rows(
      db,
      "SELECT NULL AS a,7 AS b,1.5 AS c,9e999 AS d,'texte' AS e,'[1,{\"x\":2}]' AS f_json,'pas du json' AS g_json,"
      "x'00ff' AS h,CAST(x'41ff42' AS TEXT) AS i,1 AS b");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], json::parse(R"({"a":null,"b":1,"c":1.5,"d":null,"e":"texte","f_json":[1,{"x":2}],)"
                                  R"("g_json":null,"h":null,"i":"A\ufffdB"})"));
  EXPECT_EQ(catalog::rows(db, "SELECT ?1 AS a,?2 AS b", {"un", "deux"}),
            (std::vector<json>{json{{"a", "un"}, {"b", "deux"}}}));
  // A query that cannot be prepared comes out as a storage error, not as an empty result.
  EXPECT_EQ(refusal_of([&] { catalog::rows(db, "SELECT * FROM nowhere"); }).first, ErrorKind::Storage);
}

TEST_F(CatalogRows, OneGivesTheWholeRowOrTheSameRefusalForEveryTable) {
  document("d", "IN 1", false);
  db.execute("UPDATE reference_documents SET aliases_json='[\"IN1\"]' WHERE id='d'");
  // The whole row is read, and its _json columns arrive already parsed: the text ["IN1"] is an
  // array here.
  EXPECT_EQ(catalog::one(db, "reference_documents", "d")["aliases_json"], json::array({"IN1"}));
  for (const char* table : {"reference_documents", "reference_editions", "reference_relations", "reference_categories",
                            "reference_usages"})
    EXPECT_EQ(refusal_of([&] { catalog::one(db, table, "absent"); }), invalid("Notice ou édition introuvable.")) << table;
}

// There are two ways to the same JSON: rows builds objects, while written_rows gives the text. The
// expected side is computed from rows, so this test proves that they agree, and the values
// themselves are pinned by the storage class test above. A change to how one treats a cell must be
// made in the other.
TEST_F(CatalogRows, WrittenRowsAreTheTextOfTheRowObjects) {
  // Gives an SQL string literal, quotes included: nested(2) is '[[]]'. Depths 127 and 128 are used
  // below to fall on either side of the reader's limit.
  const auto nested = [](int depth) { return "'" + std::string(depth, '[') + std::string(depth, ']') + "'"; };
  const std::vector<std::string> statements = {
      // Every storage class, a repeated name, mended text.
      "SELECT NULL AS a,7 AS b,1.5 AS c,9e999 AS d,'texte' AS e,'[1,{\"x\":2}]' AS f_json,'pas du json' AS g_json,"
      "x'00ff' AS h,CAST(x'41ff42' AS TEXT) AS i,1 AS b",
      "SELECT -9223372036854775807-1 AS a,-0.0 AS b,1e300 AS c,0.1 AS d,100.0 AS e,1e-7 AS f,-3 AS g",
      // JSON cells in the writer's form and not: spaces, order, repeated names, doubles, long integers,
      // escapes, empty text, nesting at and past the reader's depth, mended text.
      "SELECT ' [1, 2] ' AS a_json,'{\"b\":1,\"a\":2}' AS b_json,'{\"a\":1,\"a\":2}' AS c_json,"
      "'[1.50,2e3]' AS d_json,'12345678901234567890' AS e_json,'\"\\u00e9\\n\\t\"' AS f_json,"
      "'{\"\\u0061\":1}' AS g_json,'[\"a\\/b\"]' AS h_json,'' AS i_json,'null' AS j_json," +
          nested(127) + " AS k_json," + nested(128) + " AS l_json,CAST(x'5b2241ff225d' AS TEXT) AS m_json,"
          "'{\"a\":[],\"b\":{}}' AS n_json,3 AS o_json,x'5b5d' AS p_json",
      // Names escaped and ordered by their bytes.
      "SELECT 1 AS \"z\",2 AS \"a b\",3 AS \"\u00e9\",4 AS \"q\"\"uote\",5 AS \"A\",6 AS \"\"",
      // Text with escapes, controls and every kind of ill-formed UTF-8.
      "SELECT 'a\"b\\c'||char(9)||char(1)||char(127)||char(1114111) AS a,CAST(x'c0af' AS TEXT) AS b,"
      "CAST(x'eda080' AS TEXT) AS c,CAST(x'f4908080' AS TEXT) AS d,CAST(x'e282' AS TEXT) AS e,"
      "CAST(x'410042' AS TEXT) AS f,CAST(x'f880808080' AS TEXT) AS g",
      "SELECT 'x' AS id UNION ALL SELECT 'y'",
      "SELECT 1 AS a WHERE 0",
  };
  // The last two queries cover the array itself: two rows need a comma between them, and no rows
  // must give [] rather than empty text.
  for (const std::string& sql : statements)
    EXPECT_EQ(catalog::written_rows(db, sql), common::write_json(json(catalog::rows(db, sql)))) << sql;
  EXPECT_EQ(catalog::written_rows(db, "SELECT ?1 AS a,?2 AS b", {"un", "deux"}), R"([{"a":"un","b":"deux"}])");
  EXPECT_EQ(refusal_of([&] { catalog::written_rows(db, "SELECT * FROM nowhere"); }).first, ErrorKind::Storage);
}

TEST_F(CatalogRows, AWrittenRowIsTheTextOfOneWithItsMembersSet) {
  // The quotes in the number force escaping, and the spaces and 2.50 in the aliases differ from
  // the writer's form, so copying the stored text as it is would fail the comparison.
  document("d", "IN \"1\"");
  db.execute("UPDATE reference_documents SET aliases_json='[ \"IN1\", 2.50 ]',revision=4 WHERE id='d'");
  catalog::WrittenRow row = catalog::written_one(db, "reference_documents", "d");
  // The same row is read in both forms, and each change below is made to both, so the two texts
  // must stay equal after every step.
  json object = catalog::one(db, "reference_documents", "d");
  EXPECT_EQ(row.text(), common::write_json(object));
  EXPECT_EQ(row.integer("revision"), 4);
  // A text member and an absent one give the same empty answer, so a caller cannot tell them apart
  // by it.
  EXPECT_EQ(row.integer("number"), std::nullopt);
  EXPECT_EQ(row.integer("absent"), std::nullopt);
  // The value is JSON text, not a plain string. A new member must also land in name order, because
  // the json object it is compared with keeps its names sorted.
  row.set("categories", R"([{"category_id":"c"}])");
  object["categories"] = json::array({{{"category_id", "c"}}});
  // Setting an existing member replaces it. The inner quotes make the value a JSON string, so it
  // no longer reads as an integer afterwards.
  row.set("revision", R"("5")");
  object["revision"] = "5";
  EXPECT_EQ(row.text(), common::write_json(object));
  EXPECT_EQ(row.integer("revision"), std::nullopt);
  EXPECT_EQ(refusal_of([&] { catalog::written_one(db, "reference_documents", "absent"); }),
            invalid("Notice ou édition introuvable."));
}

TEST(CatalogFields, RequiredNormalisesAndRefuses) {
  // This letter takes two bytes in UTF-8, so 4000 of them are 8000 bytes. Their acceptance shows
  // that the limit counts characters, and one more "e" makes 4001 and is refused.
  const std::string e_acute = "\xc3\xa9";
  std::string four_thousand;
  for (int i = 0; i < 4000; ++i) four_thousand += e_acute;
  // CRLF and a lone CR both become LF, and a tab becomes a space. Blanks at the ends are kept,
  // although a value made of blanks alone is refused below.
  const std::vector<std::pair<json, std::string>> accepted = {
      {"a\r\nb\rc\td", "a\nb\nc d"},
      {"  x  ", "  x  "},
      {four_thousand, four_thousand},
  };
  for (const auto& [value, expected] : accepted)
    EXPECT_EQ(catalog::required(json{{"title", value}}, "title"), expected);
  // A missing value, a wrong type and blank text share one message, and the ideographic space
  // U+3000 counts as blank. The string with a NUL is given its length, because otherwise it would
  // end at the NUL.
  const std::vector<std::pair<json, std::string>> refused = {
      {json{{"title", 12}}, "Le champ title est obligatoire."},
      {json{{"title", " \n\u3000"}}, "Le champ title est obligatoire."},
      {json::array({"title"}), "Le champ title est obligatoire."},
      {json{{"title", four_thousand + "e"}}, "Le champ title dépasse 4 000 caractères."},
      {json{{"title", "a\u0085b"}}, "Le champ title contient un caractère non pris en charge."},
      {json{{"title", std::string("a\0b", 3)}}, "Le champ title contient un caractère non pris en charge."},
      {json{{"title", "a\x7f"}}, "Le champ title contient un caractère non pris en charge."},
  };
  for (const auto& [payload, message] : refused)
    EXPECT_EQ(refusal_of([&] { catalog::required(payload, "title"); }), invalid(message)) << payload.dump();
  // The lenient reader gives empty text for a number, where required would throw.
  EXPECT_EQ(catalog::text(json{{"n", 12}}, "n"), "");
}

TEST(CatalogFields, MetadataChecksMembersInNameOrder) {
  std::string two_thousand_and_one;
  for (int i = 0; i < 2001; ++i) two_thousand_and_one += "\xc3\xa9";
  // The first object has two faults, and the one reported belongs to "abrogatory", which sorts
  // before "zzz". Dates must exist as well as look right, so 2023-02-29 fails. A receipt mode is
  // refused with a date, but passes below with an empty one.
  const std::vector<std::pair<json, std::string>> refused = {
      {json::array(), "Métadonnées invalides."},
      {json{{"abrogatory", "oui"}, {"zzz", 1}}, "Un indicateur doit être Oui, Non ou Non renseigné."},
      {json{{"zzz", "x"}}, "Métadonnée inconnue."},
      {json{{"notes", nullptr}}, "Valeur de métadonnée invalide."},
      {json{{"notes", two_thousand_and_one}}, "Valeur de métadonnée invalide."},
      {json{{"applicationMode", "bientôt"}}, "Mode d’application inconnu."},
      {json{{"applicationMode", "receipt"}, {"applicationDate", "2024-01-15"}},
       "Dès réception ne comporte pas de date d’application déduite."},
      {json{{"applicationMode", "date"}, {"applicationDate", "15/01/2024"}}, "Date attendue au format AAAA-MM-JJ."},
      {json{{"applicationDate", "2023-02-29"}}, "Date attendue au format AAAA-MM-JJ."},
      {json{{"consultedAt", "hier"}}, "Date attendue au format AAAA-MM-JJ."},
  };
  for (const auto& [value, message] : refused)
    EXPECT_EQ(refusal_of([&] { catalog::metadata(value); }), invalid(message)) << value.dump();
  // Accepted values come back unchanged. Null is allowed for an indicator though not for notes,
  // and versionDate may be free text such as "mars 2024", unlike the dates checked above.
  for (const json& value : {json::object(), json{{"transferable", nullptr}},
                            json{{"applicationMode", "receipt"}, {"applicationDate", ""}},
                            json{{"applicationDate", "2024-02-29"}, {"consultedAt", ""}, {"versionDate", "mars 2024"}}})
    EXPECT_EQ(catalog::metadata(value), value) << value.dump();
}

TEST_F(CatalogRows, SnapshotCarriesTheEditorialAuthorOfOfficialRowsOnly) {
  document("official-d", "IN 1", true);
  edition("official-e", "official-d", "1", true, R"({"notes":"n"})");
  file("official-f", std::string(64, 'a'), "official-e", true);
  // The author is found through local_id and the kind. With a row for the document alone, the
  // edition must carry no author member at all.
  db.execute("INSERT INTO reference_remote_entities (kind,remote_id,local_id,author_json) "
             "VALUES ('document','d','official-d','{\"id\":\"a\",\"displayName\":\"Rédaction\"}')");
  const json picture = catalog::snapshot(db, "official-e");
  EXPECT_EQ(picture["document"]["editorial_author"]["displayName"], "Rédaction");
  EXPECT_FALSE(picture["edition"].contains("editorial_author"));
  EXPECT_EQ(picture["edition"]["metadata_json"], (json{{"notes", "n"}}));
  // Files are cut down to three members, and comparing the whole array makes any further member
  // fail the test.
  const json expected_files =
      json::array({{{"id", "official-f"}, {"original_name", "n.pdf"}, {"sha256", std::string(64, 'a')}}});
  EXPECT_EQ(picture["files"], expected_files);

  // This row must come after the first snapshot: an author that cannot be parsed makes the whole
  // snapshot fail instead of being left out.
  db.execute("INSERT INTO reference_remote_entities (kind,remote_id,local_id,author_json) "
             "VALUES ('edition','e','official-e','pas du json')");
  EXPECT_EQ(refusal_of([&] { catalog::snapshot(db, "official-e"); }), invalid("Provenance éditoriale invalide."));

  // With no provenance row the author member is absent, and an edition without files gives an
  // empty array, not null.
  document("d", "IN 2");
  edition("e", "d", "1");
  const json local = catalog::snapshot(db, "e");
  EXPECT_FALSE(local["document"].contains("editorial_author"));
  EXPECT_EQ(local["files"], json::array());
  EXPECT_EQ(refusal_of([&] { catalog::snapshot(db, "absent"); }), invalid("Notice ou édition introuvable."));
}

TEST_F(CatalogRows, HistoryWritesOneCompactEntryAndItsAuditEvent) {
  const domain::User admin{"admin", "Alice", "Martin", "admin", domain::Role::admin, std::nullopt};
  // No document id and no earlier state: the id is stored as NULL, and the empty json is written
  // as the text null.
  catalog::history(db, admin, std::nullopt, "category", json(), json{{"z", 1}, {"a", json::array({" x"})}});
  catalog::history(db, admin, std::string("d"), "document", json{{"title", "T"}}, json{{"title", "U"}});
  const std::vector<json> entries = catalog::rows(db, "SELECT * FROM reference_history ORDER BY rowid");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0]["document_id"].is_null());
  // The raw columns are read to check the stored text itself: names are sorted, no spaces are
  // added, and the blank inside " x" is kept.
  EXPECT_EQ(db.query_optional_text("SELECT before_json||' '||after_json FROM reference_history WHERE operation='category'"),
            std::string(R"(null {"a":[" x"],"z":1})"));
  EXPECT_TRUE(common::parse_rfc3339(entries[1]["created_at"].get<std::string>()));
  // Each history entry has one audit event, whose action is the operation and whose entity is the
  // document. The entity is null when the entry had no document.
  EXPECT_EQ(catalog::rows(db, "SELECT user_id,action,entity_type,entity_id FROM audit_events ORDER BY rowid"),
            (std::vector<json>{{{"user_id", "admin"}, {"action", "category"}, {"entity_type", "reference"}, {"entity_id", nullptr}},
                               {{"user_id", "admin"}, {"action", "document"}, {"entity_type", "reference"}, {"entity_id", "d"}}}));
}

TEST(CatalogNow, WritesTheLocalTimeWithItsOffset) {
  const std::string stamp = catalog::now();
  // The fraction may be absent or have 3, 6 or 9 digits, and the offset must be numeric:
  // "2024-01-15T10:30:00.123+01:00" matches, while the same time ending in "Z" does not.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d)")))
      << stamp;
  EXPECT_TRUE(common::parse_rfc3339(stamp)) << stamp;
}

TEST_F(CatalogRows, ProjectRowsDropProjectsTheUserMayNotSee) {
  // The same query runs before and after the tombstone is added. All three rows are kept at first,
  // so the later loss of b comes from the tombstone and not from the query.
  const std::vector<json> kept = catalog::project_rows(
      db, "SELECT 'a' AS id,NULL AS _project_id UNION ALL SELECT 'b','tombstoned' UNION ALL SELECT 'c','live'", 0);
  // Alone, every project but a tombstoned one is allowed.
  db.execute("INSERT INTO project_tombstones (project_id) VALUES ('tombstoned')");
  const std::vector<json> after = catalog::project_rows(
      db, "SELECT 'a' AS id,NULL AS _project_id UNION ALL SELECT 'b','tombstoned' UNION ALL SELECT 'c','live'", 0);
  EXPECT_EQ(kept.size(), 3u);
  // A row with no project is kept, and _project_id serves the filter only: it is removed from the
  // rows returned.
  EXPECT_EQ(after, (std::vector<json>{{{"id", "a"}}, {{"id", "c"}}}));
}

}  // namespace catalog_rows_test
