// The NS1 catalogue's heavy actions against their floor in the same run:
// the publication of 10,000 material rows against plain INSERTs of the same
// rows in one transaction; a search answering 10,001 rows against selecting
// their payloads; a review of 10,000 rows against decoding both extractions.
#include "median_reporter.hpp"

#include "startup/database.hpp"
#include "ns1/change.hpp"
#include "ns1/checks.hpp"
#include "ns1/read.hpp"
#include "ns1/uid.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::size_t rows = 10000;
// Has the 64 characters of a SHA-256 in hexadecimal. The file and the versions made from it carry
// the same value, so they agree.
const std::string sha(64, 'a');

ns1::Row catalogue_row(std::size_t i) {
  ns1::Row row;
  row.key = "k-" + std::to_string(i);
  row.page = 3;
  row.board = 2;
  row.box = std::array<double, 4>{10, 20, 300, 32};
  // Cells, states and raw texts grow together and stay parallel. Cell 2 holds the plain row
  // number, while the others number on across the rows: row 1 starts with "Relais NS1 13", so no
  // two rows share those texts.
  for (int c = 0; c < 13; ++c) {
    row.cells.push_back(c == 2 ? std::to_string(i) : "Relais NS1 " + std::to_string(i * 13 + c));
    row.states.emplace_back("value");
    row.raw.push_back(row.cells.back());
  }
  row.kind = "material";
  row.qualified = true;
  row.review_note = "Nouvelle lecture";
  row.family = "relais";
  return row;
}

// Built on the first call and then shared, so the drafts, the plain INSERTs and the decoding start
// from the same rows.
const ns1::Extraction& extraction() {
  static const ns1::Extraction made = [] {
    ns1::Extraction out;
    for (std::size_t i = 0; i < rows; ++i) out.rows.push_back(catalogue_row(i));
    // The second board agrees with the rows: they name board 2 and page 3, have 13 cells each and
    // number 10,000. A change to catalogue_row() or to `rows` has to keep these figures in step.
    out.boards = {{1, 1, 0, 0, 0, 0, {}}, {2, 3, 13, static_cast<std::uint32_t>(rows), 0, 0, {}}};
    out.expected = 2;
    out.notes = "Planches lues";
    out.extractor = "geometry-1";
    return out;
  }();
  return made;
}

// Encoded once, so adding a draft or decoding the text does not pay for the encoding again.
const std::string& stored() {
  static const std::string text = ns1::encode(extraction());
  return text;
}

// The id must be the one library() inserts in users and gives the validation permission.
domain::User administrator() {
  domain::User user;
  user.id = "u-admin";
  user.role = domain::Role::admin;
  return user;
}

// Each call opens a separate database in memory, so the versions one benchmark adds do not show up
// in another's.
sqlite::Connection library() {
  sqlite::Connection db = startup::open_database(":memory:");
  db.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
             "VALUES('u-admin','A','B','a','x','admin','t')");
  db.execute("INSERT INTO reference_validation_permissions VALUES('u-admin','u-admin','t')");
  db.execute("INSERT INTO reference_documents(id,number,title,created_at,updated_at) VALUES('d','N','T','t','t')");
  db.execute("INSERT INTO reference_editions(id,document_id,label,created_at,updated_at) VALUES('e','d','1','t','t')");
  // The file is given 4 pages, so the rows' page 3 lies within it, and the same sha that
  // add_draft() writes on the version.
  db.execute("INSERT INTO reference_files(id,number,title,version,version_date,kind,category,pages,sha256,"
             "original_name,notes,created_at) VALUES('f','N','T','1','','document','',4,?1,'a.pdf','','t')",
             sha);
  db.execute("INSERT INTO reference_edition_files VALUES('e','f')");
  return db;
}

// Never reset, so ids and version numbers stay distinct however many iterations and repetitions
// the benchmark library chooses to run.
int draft_number = 0;
std::string add_draft(sqlite::Connection& db) {
  const std::string id = "v-" + std::to_string(++draft_number);
  // The draft starts at revision 1, the number that both the publication and the first review send
  // back.
  db.execute("INSERT INTO ns1_versions VALUES(?1,'ns1','e','f',?2,'{}',?3,'draft',1,?4,'{}','u-admin','t')", id, sha,
             std::int64_t{draft_number}, stored());
  return id;
}

void publish_10000_rows(benchmark::State& state) {
  sqlite::Connection db = library();
  for (auto _ : state) {
    // Each iteration needs a draft of its own, as the previous one has been published. Writing its
    // large payload is kept out of the timing.
    state.PauseTiming();
    const std::string id = add_draft(db);
    state.ResumeTiming();
    // The request is put together by hand; the id is only "v-" and digits, so it needs no escaping
    // in JSON.
    ns1::change(db, administrator(), "publish", R"({"id":")" + id + R"(","revision":1,"comparisonReviewed":true})", 0);
  }
}

void insert_10000_rows(benchmark::State& state) {
  sqlite::Connection db = library();
  // Payloads and search texts are prepared before the loop, which leaves the INSERTs, their fresh
  // uids and the transaction as the floor.
  std::vector<std::string> payloads;
  std::vector<std::string> searches;
  for (const ns1::Row& row : extraction().rows) {
    payloads.push_back(ns1::encode(row));
    searches.push_back(ns1::normalized(row.cells[0]));
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Adds the same draft as the publication does, untimed, so that the rows have a version to
    // name and both databases grow alike from one iteration to the next.
    const std::string id = add_draft(db);
    state.ResumeTiming();
    sqlite::Transaction transaction(db);
    for (std::size_t i = 0; i < rows; ++i) {
      const ns1::Row& row = extraction().rows[i];
      // The bound cells are 0, 1, 2 and 4 of the row; the full row travels in the encoded payload.
      db.execute_cached("INSERT INTO ns1_rows VALUES(?1,?2,NULL,?3,?4,?5,?6,?7,?8,?9,?10)", ns1::uid(), id, row.key,
                        row.cells[0], row.cells[1], row.cells[2], row.cells[4], row.family, searches[i], payloads[i]);
    }
    transaction.commit();
  }
}

sqlite::Connection& searched() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = library();
    made.execute("INSERT INTO ns1_versions VALUES('v-s','ns1','e','f',?1,'{}',1,'published',1,'{}','{}','u-admin','t')",
                 sha);
    // The search names no version, so the catalogue is pointed at v-s here.
    made.execute("UPDATE ns1_catalogs SET active_version='v-s'");
    sqlite::Transaction transaction(made);
    // Inserts 10,002 rows, one more than the 10,001 asked for, so it is the limit that ends the
    // selection and not the end of the table. The constant search text contains "ns1", so each row
    // matches the query.
    for (std::size_t i = 0; i < rows + 2; ++i)
      made.execute_cached("INSERT INTO ns1_rows VALUES(?1,'v-s',NULL,?1,'d','n',?2,'c','relais','relais ns1',?3)",
                          "r-" + std::to_string(i), std::to_string(i), ns1::encode(catalogue_row(i)));
    transaction.commit();
    return made;
  }();
  return db;
}

void search_10001_rows(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ns1::read(searched(), administrator(), "search", {{"query", "ns1"}}));
}

void select_10001_payloads(benchmark::State& state) {
  for (auto _ : state) {
    // The ids are text, so the order is r-0, r-1, r-10, r-100 and not that of the numbers.
    sqlite::Statement statement =
        searched().prepare("SELECT payload FROM ns1_rows WHERE version_id='v-s' ORDER BY id LIMIT 10001");
    // Adding up the sizes makes the loop read each payload without decoding or keeping it.
    std::size_t bytes = 0;
    while (statement.step()) bytes += statement.column_view(0).size();
    benchmark::DoNotOptimize(bytes);
  }
}

// The call's data as its text arrives, the extraction sent back as it was read.
void review_10000_rows(benchmark::State& state) {
  sqlite::Connection db = library();
  const std::string id = add_draft(db);
  // Parsed and written again once, before the timing: nlohmann::json sorts the keys and writes no
  // spaces, so this is the text of the extraction as a JSON value.
  const std::string sent = nlohmann::json::parse(stored()).dump();
  std::int64_t revision = 1;
  for (auto _ : state) {
    // The request is rebuilt within the timing because the revision changes each time, so the copy
    // of the extraction's text is part of the measure.
    const std::string data =
        R"({"id":")" + id + R"(","revision":)" + std::to_string(revision) + R"(,"extraction":)" + sent + "}";
    // The next call must send the revision this one returned. One draft thus serves the whole
    // loop, with no pause to add another.
    revision = ns1::change(db, administrator(), "review", data, 0)["revision"];
  }
}

void decode_both_extractions(benchmark::State& state) {
  const nlohmann::json sent = nlohmann::json::parse(stored());
  for (auto _ : state) {
    benchmark::DoNotOptimize(ns1::decode<ns1::Extraction>(stored()));
    // The second text is written inside the loop, so this floor too includes producing the sent
    // extraction.
    benchmark::DoNotOptimize(ns1::decode<ns1::Extraction>(sent.dump()));
  }
}

// Only the aggregates are printed, the median among them. UseRealTime adds "/real_time" to the
// displayed name, but MedianReporter files the median under the function's name alone, so the
// pairs in main() do without the suffix.
BENCHMARK(publish_10000_rows)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(insert_10000_rows)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(search_10001_rows)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(select_10001_payloads)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(review_10000_rows)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(decode_both_extractions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Printing the sizes builds extraction() and stored() before a benchmark starts, so their first
  // construction falls outside the timings.
  run_against_baselines(
      argc, argv,
      [] { std::printf("extraction of %zu rows, %zu bytes\n", extraction().rows.size(), stored().size()); },
      {{"publish_10000_rows", "insert_10000_rows"},
       {"search_10001_rows", "select_10001_payloads"},
       {"review_10000_rows", "decode_both_extractions"}});
}
