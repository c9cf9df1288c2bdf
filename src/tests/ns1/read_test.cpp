// The reads of ns1::read on a small library: rows by id, the search of the
// active catalogue with its order and bounds, a version, the overview, the
// request and archive lists for their owner or an admin, the preview and
// the accessory totals.
#include "tests/ns1/library.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ns1_read_test {

using namespace ns1_testing;
using nlohmann::json;

// A fixture whose helpers insert straight into the tables, so a test picks status, order and even
// an unreadable payload for itself. The reads then go through `read`, which hands back parsed
// JSON, or through `refusal`, which hands back the kind and message of what was thrown.
class Reading : public Library {
 protected:
  /// A published row of the active version `v-1` with its marker, code and family.
  void add(const std::string& id, const std::string& marker, const std::string& code, const std::string& family,
           const std::string& search, const std::string& version = "v-1", const std::string& ns1 = "NS1-x") {
    // The marker is stored twice, in cell 2 of the payload and in the marker column below. Both
    // must change together for a row to be consistent: the payload is what a read answers, the
    // column is what a search orders by.
    ns1::Row row = catalogue_row(1);
    row.cells[2] = marker;
    // The id is bound to the fourth column too, so distinct ids give distinct values there. The
    // third column, the material, stays NULL and reads as JSON null.
    db.execute("INSERT INTO ns1_rows VALUES(?1,?2,NULL,?1,'d',?3,?4,?5,?6,?7,?8)", id, version, ns1, marker, code,
               family, search, ns1::encode(row));
  }
  void add_version(const std::string& id, const std::string& status, const std::string& created) {
    // The last character of the id becomes a stored number: `v-2` gives '2' - '0' = 2, which the
    // overview answers as `extractionRevision`. An id must therefore end in a digit. The literal 1
    // after the status is the version's own `revision`.
    db.execute("INSERT INTO ns1_versions VALUES(?1,'ns1','ed-1','file-1',?2,'{\"number\":\"MT 02438\"}',?3,?4,1,"
               "'{\"rows\":[]}','{\"organization\":\"SNCF\"}','u-admin',?5)",
               id, source_sha, static_cast<std::int64_t>(id.back() - '0'), status, created);
  }
  // Keeps the order of the answer, so comparing the result with a list checks the order as well as
  // the choice of rows.
  std::vector<std::string> ids(const json& rows) {
    std::vector<std::string> found;
    for (const json& row : rows) found.push_back(row["id"]);
    return found;
  }
  std::vector<std::string> search(const json& data) { return ids(read(technician, "search", data)); }
  // An action that throws nothing gives a pair equal to `passes`, so accepted and refused inputs
  // can share one comparison.
  std::pair<domain::ErrorKind, std::string> refusal(const std::string& action, const json& data,
                                                    const domain::User& user) {
    return test_refusals::refusal_of([&] { read(user, action, data); });
  }
};

TEST_F(Reading, RowsByIdInAnyVersion) {
  // No catalogue is made active here, so finding the rows shows that a read by id depends on
  // neither an active version nor a single version.
  add_version("v-1", "published", "2026-01-01");
  add_version("v-2", "published", "2026-02-01");
  add("r-1", "1", "C1", "relais", "s");
  add("r-2", "2", "C2", "relais", "s", "v-2");
  // An unknown id is dropped without a refusal: three ids asked, two rows answered. The loop below
  // looks at each row by its id, so this test leaves the order of the answer open.
  const json found = read(reader, "rows", {{"ids", {"r-2", "r-1", "r-none"}}});
  ASSERT_EQ(found.size(), 2u);
  for (const json& row : found) {
    const std::string id = row["id"];
    EXPECT_EQ(row["version"], id == "r-1" ? "v-1" : "v-2");
    EXPECT_TRUE(row["material"].is_null());
    EXPECT_EQ(row["row"]["cells"][2], id == "r-1" ? "1" : "2");
  }
  EXPECT_EQ(read(reader, "rows", {{"ids", json::array()}}), json::array());
  // The limit counts the ids as given, before repeats fold together: 1000 copies of `r-1` pass and
  // answer one row, while 1001 copies of it are refused.
  EXPECT_EQ(read(reader, "rows", {{"ids", std::vector<std::string>(1000, "r-1")}}).size(), 1u);
  EXPECT_EQ(refusal("rows", {{"ids", std::vector<std::string>(1001, "r-1")}}, reader), validation("Trop de lignes"));
  // The payload goes in as literal text because `encode` could not write a key twice.
  db.execute(R"(INSERT INTO ns1_rows VALUES('r-twice','v-1',NULL,'k','d','n','m','c','f','s','{"key":1,"key":2}'))");
  EXPECT_EQ(refusal("rows", {{"ids", {"r-twice"}}}, reader), validation("Données enregistrées illisibles"))
      << "a key given twice";
  // In turn: no `ids` member, a text in place of the list, a number among the ids, and a list in
  // place of the object. One bad element refuses the whole request.
  for (const json& bad : {json::object(), json{{"ids", "r-1"}}, json{{"ids", {"r-1", 2}}}, json::array()})
    EXPECT_EQ(refusal("rows", bad, reader), validation("Identifiants invalides")) << bad.dump();
}

TEST_F(Reading, SearchOrdersExactMatchesThenMarkersAsIntegers) {
  EXPECT_EQ(search(json::object()), std::vector<std::string>{}) << "no active version";
  add_version("v-1", "published", "2026-01-01");
  add_version("v-2", "published", "2026-02-01");
  add("r-a", "10", "C512", "relais", "relais ns1 aiguille");
  add("r-b", "abc", "C7", "relais", "relais ns1 signal");
  add("r-c", "2", "C12", "alimentation", "transformateur");
  add("r-d", "12", "C9", "relais", "relais 12");
  // This row has the lowest numeric marker but one, the code C12 and a text holding ns1, so it
  // would show up in several of the searches below if another version leaked into them.
  add("r-old", "1", "C12", "relais", "relais ns1", "v-2");
  db.execute("UPDATE ns1_catalogs SET active_version='v-1'");

  // With no query every row of the active version matches, and markers compare as integers: as
  // texts, "10" would come before "2".
  EXPECT_EQ(search(json::object()), (std::vector<std::string>{"r-b", "r-c", "r-a", "r-d"}))
      << "the whole active catalogue: abc reads as 0, then 2, 10, 12";
  // The query is normalised to `ns1` before it is looked for in the search text. Only r-a and r-b
  // hold it, and r-b leads because its marker abc counts as 0 against 10.
  EXPECT_EQ(search({{"query", "N.S.1"}}), (std::vector<std::string>{"r-b", "r-a"}));
  // An exact marker goes ahead of the integer order: r-d, marker 12, precedes r-c with 2 and r-a
  // with 10.
  EXPECT_EQ(search({{"query", "12"}}), (std::vector<std::string>{"r-d", "r-c", "r-a"}))
      << "the marker 12 first; C12 and C512 hold 12 in their code";
  // With `field` set to `code` the whole code must match, so 12 finds neither C12 nor C512, and
  // C12 below finds r-c alone.
  EXPECT_EQ(search({{"query", "12"}, {"field", "code"}}), std::vector<std::string>{});
  EXPECT_EQ(search({{"query", "C12"}, {"field", "code"}}), std::vector<std::string>{"r-c"});
  EXPECT_EQ(search({{"query", "RELAIS"}, {"family", "relais"}}), (std::vector<std::string>{"r-b", "r-a", "r-d"}));
  EXPECT_EQ(search({{"family", "Relais"}}), std::vector<std::string>{}) << "families compare exactly";
  EXPECT_EQ(search({{"query", 12}, {"field", true}}).size(), 4u) << "members of another type read as empty";

  // The limit is 300 bytes, not characters. 150 times é makes 300 bytes and passes; one é with 299
  // letters is only 300 characters but 301 bytes, and is refused.
  for (const auto& [query, accepted] : std::vector<std::pair<std::string, bool>>{
           {std::string(300, 'a'), true}, {std::string(301, 'a'), false}, {[] {
              std::string text;
              for (int i = 0; i < 150; ++i) text += "é";
              return text;
            }(), true}, {std::string("é") + std::string(299, 'a'), false}})
    EXPECT_EQ(refusal("search", {{"query", query}}, technician),
              accepted ? passes : validation("Recherche trop longue"))
        << query.size();
}

// The row objects read the same, byte for byte, as SQLite's json_object
// writes them: ids to escape, a material or none, published rows.
TEST_F(Reading, RowObjectsReadAsJsonObjectWritesThem) {
  const std::string version = published(3);
  db.execute("UPDATE ns1_catalogs SET active_version=?1", version);
  // The id holds a quote, a backslash, a two-byte letter and a control character, so that escaped
  // and unescaped characters both occur in the compared text.
  db.execute("INSERT INTO ns1_rows VALUES(?1,?2,NULL,'k-odd','d','n','0','c','f','s',?3)",
             std::string("r-\"quoted\\ é \x01"), version, ns1::encode(catalogue_row(7)));
  // Rebuilds the array from the ids of the answer itself, in their order. It therefore checks how
  // each object is written, not which rows were chosen or how they are sorted; the count of rows
  // is asserted apart.
  const auto written_by_sqlite = [&](const json& answer) {
    std::string expected = "[";
    for (const json& row : answer) {
      if (expected.size() > 1) expected += ',';
      // `json(payload)` embeds the stored text as an object; without it `json_object` would write
      // the payload as a quoted string.
      expected += *db.query_optional_text(
          "SELECT json_object('id',id,'version',version_id,'material',material_id,'row',json(payload)) "
          "FROM ns1_rows WHERE id=?1",
          row["id"].get<std::string>());
    }
    return expected + "]";
  };
  // Calls `ns1::read` directly for its raw text. The fixture's `read` gives parsed JSON, in which
  // spacing and key order, the very things compared here, are lost.
  const std::string searched = ns1::read(db, reader, "search", json::object());
  ASSERT_EQ(json::parse(searched).size(), 4u);
  EXPECT_EQ(searched, written_by_sqlite(json::parse(searched)));
  EXPECT_EQ(std::ranges::count_if(json::parse(searched), [](const json& row) { return row["material"].is_null(); }), 1)
      << "the added row has no material, the published ones have theirs";
  const std::string by_id = ns1::read(db, reader, "rows", {{"ids", {"r-\"quoted\\ é \x01"}}});
  EXPECT_EQ(by_id, written_by_sqlite(json::parse(by_id)));

  // The row joins the active version, so one unreadable payload refuses the whole search instead
  // of being skipped.
  db.execute("INSERT INTO ns1_rows VALUES('r-cut',?1,NULL,'k-cut','d','n','0','c','f','s','{\"key\":')", version);
  EXPECT_EQ(refusal("search", json::object(), reader), validation("Données enregistrées illisibles"))
      << "a stored payload that does not read";
}

TEST_F(Reading, SearchAnswersAtMostTenThousandAndOneRows) {
  add_version("v-1", "published", "2026-01-01");
  db.execute("UPDATE ns1_catalogs SET active_version='v-1'");
  const std::string payload = ns1::encode(catalogue_row(1));
  // Inserts 10002 rows, one more than a search answers, with the counter as marker. The integer
  // order is then 1 to 10002, and the row cut off is r-10002. All share one payload, so the order
  // cannot come from it.
  db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<10002) "
             "INSERT INTO ns1_rows SELECT 'r-'||i,'v-1',NULL,'k-'||i,'d','n',i,'c','f','s',?1 FROM n",
             payload);
  const json found = read(technician, "search");
  ASSERT_EQ(found.size(), 10001u);
  EXPECT_EQ(found[0]["id"], "r-1");
  EXPECT_EQ(found[10000]["id"], "r-10001");
}

TEST_F(Reading, VersionAndOverview) {
  add_version("v-1", "published", "2026-01-01");
  add_version("v-2", "cancelled", "2026-02-01");
  add("r-1", "1", "C1", "relais", "s");
  add("r-2", "2", "C2", "alimentation", "s");
  add("r-3", "3", "C3", "relais", "s");
  // The version is cancelled and still readable by its id; the stored extraction comes back as an
  // object next to the revision.
  EXPECT_EQ(read(reader, "version", {{"id", "v-2"}}), (json{{"extraction", {{"rows", json::array()}}}, {"revision", 1}}));
  // An unknown id is not a validation refusal: an `sqlite::Error` leaves `read`, and the inner
  // handler turns it into the application error that `refusal_of` can compare.
  EXPECT_EQ(test_refusals::refusal_of([&] {
              try {
                read(reader, "version", {{"id", "v-none"}});
              } catch (const sqlite::Error& error) {
                throw domain::AppError::from(error);
              }
            }),
            storage);

  // Rows exist in v-1 already, yet `families` is empty, because it follows the active version and
  // none is set.
  json overview = read(technician, "overview");
  EXPECT_EQ(overview["active"], json());
  EXPECT_EQ(overview["families"], json::array());
  EXPECT_EQ(overview["canValidate"], false) << "a refused validator check is no error";
  ASSERT_EQ(overview["versions"].size(), 2u);
  // v-2, created later, comes first. The stored policy and source come back as nested objects, not
  // as texts.
  EXPECT_EQ(overview["versions"][0],
            (json{{"id", "v-2"}, {"edition", "ed-1"}, {"file", "file-1"}, {"sha", source_sha}, {"revision", 1},
                  {"extractionRevision", 2}, {"status", "cancelled"}, {"created", "2026-02-01"},
                  {"policy", {{"organization", "SNCF"}}}, {"source", {{"number", "MT 02438"}}}}));
  db.execute("UPDATE ns1_catalogs SET active_version='v-1'");
  overview = read(admin, "overview");
  EXPECT_EQ(overview["active"], "v-1");
  EXPECT_EQ(overview["canValidate"], true);
  // Two rows share `relais`, which is listed once, and the names are sorted.
  EXPECT_EQ(overview["families"], (json{"alimentation", "relais"}));
}

TEST_F(Reading, RequestsAndExportsForTheirOwnerOrAnAdmin) {
  add_version("v-1", "published", "2026-01-01");
  add("r-1", "1", "C1", "relais", "s");
  // Two requests for one owner and one for another, with growing dates, so that both the owner
  // filter and the newest-first order show in the lists.
  for (const auto& [id, owner, updated] : {std::tuple("q-1", "u-tech", "2026-03-01"), {"q-2", "u-tech2", "2026-03-02"},
                                           {"q-3", "u-tech", "2026-03-03"}}) {
    ns1::Request stored = request(1);
    // The list answers stored payloads, so the id must be set inside the request before it is
    // encoded, not just in the id column.
    stored.id = id;
    db.execute("INSERT INTO ns1_requests VALUES(?1,?2,NULL,NULL,2,?3,?4)", std::string(id), std::string(owner),
               ns1::encode(stored), std::string(updated));
    db.execute("INSERT INTO ns1_request_revisions VALUES(?1,?1,2,'{}',?2,'t')", std::string(id), std::string(owner));
    db.execute("INSERT INTO ns1_exports VALUES(?1,?1,x'00','h','ns1-a4-6',?2,'final')", std::string(id),
               std::string(updated));
  }
  // A deletion is a row in a table of its own; the request row stays. The admin's list leaves q-3
  // out as well.
  db.execute("INSERT INTO ns1_deleted_requests VALUES('q-3','u-tech','t')");
  const auto request_ids = [&](const domain::User& user) {
    std::vector<std::string> found;
    for (const json& payload : read(user, "requests")) found.push_back(payload["id"]);
    return found;
  };
  EXPECT_EQ(request_ids(technician), std::vector<std::string>{"q-1"}) << "the deleted one is left out";
  EXPECT_EQ(request_ids(admin), (std::vector<std::string>{"q-2", "q-1"}));
  EXPECT_EQ(ids(read(technician, "exports")), (std::vector<std::string>{"q-3", "q-1"}))
      << "a deleted request's archives stay listed";
  EXPECT_EQ(ids(read(admin, "exports")), (std::vector<std::string>{"q-3", "q-2", "q-1"}));
  // The entry gives revision 2 and the status, but neither the archived bytes nor the format text
  // stored beside them.
  EXPECT_EQ(read(technician, "exports")[1], (json{{"id", "q-1"}, {"request", "q-1"}, {"revision", 2},
                                                  {"created", "2026-03-01"}, {"sha", "h"}, {"status", "final"}}));
}

TEST_F(Reading, PreviewAndAccessoriesOfARequest) {
  add_version("v-1", "published", "2026-01-01");
  add_version("v-2", "published", "2026-02-01");
  // The rows used below belong to v-1 while v-2 is active. Totals and a draft preview accept that;
  // the final preview near the end is refused for it.
  db.execute("UPDATE ns1_catalogs SET active_version='v-2'");
  // Cells 5 to 8 hold the four counts. With a quantity of 3, "2" gives 6 and a zero gives 0,
  // whereas an empty cell and "2a" give null: a missing count is not a count of zero.
  ns1::Row counted = catalogue_row(7);
  counted.cells[5] = "2";
  counted.cells[6] = "0";
  counted.states[6] = "zero";
  counted.cells[7] = "";
  counted.states[7] = "empty";
  counted.cells[8] = "2a";
  // A leading plus is read, a leading space is not. 4294967295, the largest unsigned 32-bit
  // number, is multiplied without wrapping: 3 times it is 12884901885. One more no longer reads as
  // a count and gives null.
  ns1::Row signed_count = catalogue_row(8);
  signed_count.cells[5] = "+4";
  signed_count.cells[6] = "4294967295";
  signed_count.cells[7] = "4294967296";
  signed_count.cells[8] = " 4";
  // Cell 5 would give 9, but without states no total is worked out for any cell.
  ns1::Row stateless = catalogue_row(9);
  stateless.cells[5] = "3";
  stateless.states.clear();
  for (const auto& [id, row] : {std::pair("r-1", counted), {"r-2", signed_count}, {"r-3", stateless}})
    db.execute("INSERT INTO ns1_rows VALUES(?1,'v-1',NULL,?1,'d','n','m','c','f','s',?2)", std::string(id),
               ns1::encode(row));
  ns1::Request sent = request(3);
  sent.lines[1].row_id = "r-2";
  sent.lines[2].row_id = "r-3";
  for (ns1::Line& line : sent.lines) line.quantity = 3;
  const json totals = read(technician, "accessories", value_of(sent));
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0], (json{{"mark", "7"}, {"quantity", 3}, {"board", 2}, {"page", 3},
                             {"values", {{{"raw", "2"}, {"total", 6}}, {{"raw", "0"}, {"total", 0}},
                                         {{"raw", ""}, {"total", nullptr}}, {{"raw", "2a"}, {"total", nullptr}}}}}));
  EXPECT_EQ(totals[1]["values"], (json{{{"raw", "+4"}, {"total", 12}}, {{"raw", "4294967295"}, {"total", 12884901885}},
                                       {{"raw", "4294967296"}, {"total", nullptr}}, {{"raw", " 4"}, {"total", nullptr}}}));
  for (const json& value : totals[2]["values"]) EXPECT_TRUE(value["total"].is_null()) << "a row without states";

  const json pdf = read(technician, "preview", value_of(sent));
  ASSERT_GT(pdf.size(), 5u);
  std::string head;
  // The preview is answered as a JSON list of byte values, so its head is rebuilt one number at a
  // time.
  for (std::size_t i = 0; i < 5; ++i) head += static_cast<char>(pdf[i].get<int>());
  EXPECT_EQ(head, "%PDF-") << "the request itself, a draft";
  EXPECT_EQ(refusal("preview", {{"request", value_of(sent)}, {"draft", false}}, technician),
            validation("Catalogue modifié : migration explicite de la demande requise"))
      << "a final preview checks strictly";
  // A `draft` that is not a boolean does not count as false: the same request passes, as a draft
  // does.
  EXPECT_EQ(refusal("preview", {{"request", value_of(sent)}, {"draft", "non"}}, technician), passes);
  for (const char* action : {"preview", "accessories"}) {
    // The request is a valid one, so the refusal comes from the user's role alone.
    EXPECT_EQ(refusal(action, value_of(sent), reader), forbidden("Consultation seule")) << action;
    EXPECT_EQ(refusal(action, {{"lines", 1}}, technician), validation("Demande invalide")) << action;
  }
  // Action names match by exact case, and an admin gets no exception.
  EXPECT_EQ(refusal("Rows", json::object(), admin), validation("Lecture inconnue"));
}

}  // namespace ns1_read_test
