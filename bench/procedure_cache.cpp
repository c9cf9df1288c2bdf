// The procedure cache at its sizes, each against its baseline in the same
// run, medians of five repetitions:
//  - procedure_search with 20 terms over 50 cached documents of 2 MB each,
//    against reading the same 50 documents from the table and parsing them
//    alone (goal: at most 1.5 times): once with terms every block holds (the
//    search stops when five hits hold them all), once with ten of the terms
//    in no text (every block read);
//  - maintain with 200 execution sessions at the 850,000-byte record cap,
//    against SELECT length(payload) over them (goal: at most 1.5 times);
//  - decoding a legacy catalogue of 5,000 items, the most a list may hold
//    (small documents: the signed list stays within its 8 MiB payload), against
//    verifying its 5,001 signatures alone.
#include "startup/database.hpp"
#include "procedure_cache/decode.hpp"
#include "procedure_cache/search.hpp"
#include "procedure_cache/store.hpp"
#include "procedure_cache/upkeep.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include <common/base64.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <reference_protocol/envelope.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;

// Sets three operations of the procedure cache against the bare work each cannot avoid: parsing
// for the search, reading lengths for the upkeep, checking signatures for the decoding. Seeded
// generators make the documents, and function-local statics hold the three data sets, so each is
// built at its first use and shared by the benchmarks that compare on it. MedianReporter collects
// the medians while the benchmarks run, and main divides them in pairs at the end. The search gets
// a fixed time, so its result does not depend on the day of the run.
constexpr std::int64_t now = 1'750'000'000;
constexpr std::size_t documents = 50;
constexpr std::size_t document_bytes = 2'000'000;
constexpr std::size_t sessions = 200;
constexpr std::size_t session_bytes = 850'000;

// Both search benchmarks draw on this list and throw unless they end up with 20 terms, so adding,
// removing or repeating a word breaks them.
const char* const words[] = {"vérifier", "serrage",  "borne",   "relais",    "tension",  "fusible", "câble",
                             "contrôle", "isolement", "mesure", "disjoncteur", "équipement", "armoire", "signal",
                             "voie",     "circuit",  "alimentation", "consigner", "déconsigner", "étiquette"};

// Adds whole words until the text has at least `length` bytes, so it can overshoot by part of a
// word. Bytes are counted, not characters: with length 10, "câble" counts 6, and adding " voie"
// makes 11 and stops.
std::string sentence(std::mt19937& random, std::size_t length) {
  std::string text;
  while (text.size() < length) {
    if (!text.empty()) text += ' ';
    text += words[random() % std::size(words)];
  }
  return text;
}

// Fills sections of at most 100 blocks until the running size reaches `bytes`. With 2,000,000
// bytes and blocks of about 1,800, that makes some 1,060 blocks in 11 sections; with bytes = 1 it
// makes a single section of one block.
json procedure(std::size_t number, std::mt19937& random, std::size_t bytes, std::size_t block_characters = 1'800) {
  json sections = json::array();
  std::size_t written = 0;
  for (std::size_t s = 0; written < bytes; ++s) {
    json blocks = json::array();
    for (std::size_t b = 0; b < 100 && written < bytes; ++b) {
      std::string text = sentence(random, block_characters);
      // The size is an estimate, the text plus a flat 80 per block, not the length of the JSON
      // finally written.
      written += text.size() + 80;
      blocks.push_back({{"id", "b" + std::to_string(s) + "-" + std::to_string(b)}, {"kind", "check"},
                        {"text", std::move(text)}, {"review", "verifie"}, {"rows", json::array()}});
    }
    sections.push_back({{"id", "s" + std::to_string(s)}, {"title", "Section"}, {"blocks", std::move(blocks)}});
  }
  const std::string id = std::to_string(number);
  // The number ties the identifiers together: 3 gives proc-3 and rev-3. The source hash is the
  // same 64 letters in every document.
  return {{"schemaVersion", 1}, {"procedureId", "proc-" + id}, {"revisionId", "rev-" + id},
          {"reference", "MO " + id}, {"title", "Contrôle du relais"}, {"version", "A"}, {"owner", "Maintenance"},
          {"rightsVerified", true}, {"distribution", "global"}, {"family", "Essais"},
          {"effectiveAt", "2024-01-01T00:00:00Z"},
          {"source", {{"sha256", std::string(64, 'a')}, {"pages", 3}, {"name", "s.pdf"}}},
          {"sections", std::move(sections)}};
}

// Three benchmarks share this one database, so the searches and the parsing they are measured
// against see the same 50 documents.
sqlite::Connection& search_database() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = startup::open_database(":memory:");
    std::mt19937 random(7);
    json items = json::array();
    for (std::size_t i = 0; i < documents; ++i) {
      const json text = procedure(i, random, document_bytes);
      // The catalogue entry and the cached row carry the same revision and procedure ids, which is
      // what links a listed item to its text.
      items.push_back({{"id", text["revisionId"]}, {"state", "published"}, {"document", {{"procedureId", text["procedureId"]}}}});
      made.execute("INSERT INTO procedure_document_cache VALUES(?1,?2,x'00',?3)", text["revisionId"].get<std::string>(),
                   text["procedureId"].get<std::string>(), common::write_json(text));
    }
    procedure_cache::put_catalog(made, {{"checkedAt", "2025-03-01T08:15:00Z"}, {"items", items}});
    return made;
  }();
  return db;
}

void search_twenty_terms(benchmark::State& state) {
  const auto& db = search_database();
  std::string query;
  for (const char* word : words) query += std::string(word) + " ";
  const auto terms = procedure_cache::search_terms(query);
  // Guards the comparison: if search_terms dropped or merged words, the figure would no longer be
  // for twenty terms.
  if (terms.size() != 20) throw std::runtime_error("twenty terms expected");
  for (auto _ : state) benchmark::DoNotOptimize(procedure_cache::search(db, terms, now));
}

// Half the terms absent from every text: no five hits ever hold every term,
// so the search never ends early and reads every block of every document.
void search_ten_of_twenty_terms(benchmark::State& state) {
  const auto& db = search_database();
  std::string query;
  // The number makes each absent word distinct, so ten of them stay ten terms; none can occur,
  // since the texts are built from the word list.
  for (std::size_t i = 0; i < 10; ++i) query += std::string(words[i]) + " absent" + std::to_string(i) + " ";
  const auto terms = procedure_cache::search_terms(query);
  if (terms.size() != 20) throw std::runtime_error("twenty terms expected");
  for (auto _ : state) benchmark::DoNotOptimize(procedure_cache::search(db, terms, now));
}

void parse_documents_alone(benchmark::State& state) {
  const auto& db = search_database();
  // The statement is prepared anew in each iteration, so one iteration reads and parses all 50
  // documents, down to the typed Document.
  for (auto _ : state) {
    auto statement = db.prepare("SELECT document FROM procedure_document_cache");
    while (statement.step())
      benchmark::DoNotOptimize(common::from_text<reference_protocol::procedures::Document>(statement.column_view(0)));
  }
}

/// A file database holding 200 sessions at the record cap; remade for each
/// run of maintain so that every run finds the same state.
struct SessionDatabase {
  std::string path = "/tmp/bench_procedure_cache_sessions.sqlite";
  SessionDatabase() {
    // The path is fixed, so a file left by a run that was cut short must go first; its rows would
    // clash with the same ids inserted below.
    std::remove(path.c_str());
    sqlite::Connection db = startup::open_database(path);
    db.execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
               "VALUES ('u','A','B','ab','x','admin','t')");
    db.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
               "VALUES('p','Chantier','1','active','{}','u','t','t')");
    std::mt19937 random(11);
    sqlite::Transaction transaction(db);
    for (std::size_t i = 0; i < sessions; ++i) {
      // Aiming 20,000 bytes under the cap leaves room for the wrapping JSON and for the estimate
      // made by procedure(); the check below tests the real length and stops the run if it is
      // above the cap.
      json payload = {{"document", procedure(i, random, session_bytes - 20'000)}, {"state", "draft"}};
      std::string text = common::write_json(payload);
      if (text.size() > session_bytes) throw std::runtime_error("session above the cap");
      db.execute("INSERT INTO procedure_sessions VALUES(?1,'p',1,?2,'t')", "s" + std::to_string(i), text);
    }
    // The key is the source hash that every generated document names, so the sessions' source is
    // present in the cache.
    db.execute("INSERT INTO procedure_source_cache VALUES(?1,x'00')", std::string(64, 'a'));
    transaction.commit();
  }
  ~SessionDatabase() { std::remove(path.c_str()); }
};

// Both session benchmarks open their own connection to this file; calling this function first
// makes sure it exists. The destructor deletes it when the process ends.
SessionDatabase& session_database() {
  static SessionDatabase made;
  return made;
}

void maintain_two_hundred_sessions(benchmark::State& state) {
  sqlite::Connection db = sqlite::Connection::open(session_database().path);
  // SQLite keeps this setting per connection, so opening the file again does not bring it back.
  db.execute_batch("PRAGMA foreign_keys=ON");
  // Every iteration works on the same file, so those after the first find what the previous one
  // left.
  for (auto _ : state) procedure_cache::maintain(db);
}

void session_lengths_alone(benchmark::State& state) {
  sqlite::Connection db = sqlite::Connection::open(session_database().path);
  // For a text value length() counts characters, so SQLite has to read each payload to its end:
  // the least that looking at every session costs.
  for (auto _ : state) benchmark::DoNotOptimize(db.query_int("SELECT sum(length(payload)) FROM procedure_sessions"));
}

struct LargestList {
  procedure_packages::Signer signer;
  // Derived from signer, which must therefore stay declared above it. The same key checks the list
  // and the packages inside it.
  common::VerifyingKey key = *common::public_key(signer.pem());
  std::vector<std::string> packages;
  std::string stored;
  LargestList() {
    std::mt19937 random(5);
    json items = json::array();
    for (std::size_t i = 0; i < procedure_cache::max_list_items; ++i) {
      // One block of about 60 bytes per document keeps the whole list small despite its number of
      // items.
      const json envelope = signer.envelope(
          {{"kind", "corvantile.procedure"}, {"schemaVersion", 1}, {"document", procedure(i, random, 1, 60)}});
      // The same envelope is kept twice, as text for the signature baseline and inside the list
      // for the decoder, so both verify the same signatures.
      packages.push_back(common::write_json(envelope));
      items.push_back({{"id", "rev-" + std::to_string(i)}, {"state", "published"}, {"envelope", envelope}});
    }
    // Signed last, because this outer signature covers all the items, their own envelopes
    // included.
    stored = common::write_json(signer.envelope({{"kind", "corvantile.procedure-catalog"}, {"schemaVersion", 1},
                                                 {"checkedAt", "2025-03-01T08:15:00Z"}, {"items", items}}));
  }
};

const LargestList& largest_list() {
  static const LargestList made;
  return made;
}

void decode_five_thousand_items(benchmark::State& state) {
  const auto& list = largest_list();
  for (auto _ : state) benchmark::DoNotOptimize(procedure_cache::decode_with_key(list.stored, list.key));
}

void signatures_alone(benchmark::State& state) {
  const auto& list = largest_list();
  for (auto _ : state) {
    // One check for the list and one for each package, with nothing decoded into a catalogue
    // afterwards.
    benchmark::DoNotOptimize(reference_protocol::verify_payload(list.stored, list.key));
    for (const auto& package : list.packages)
      benchmark::DoNotOptimize(
          reference_protocol::verify_payload_within(package, list.key, procedure_cache::package_payload_cap));
  }
}

// The repetitions are fixed here because the medians read by the reporter exist only as aggregates
// over several repetitions.
BENCHMARK(search_twenty_terms)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(search_ten_of_twenty_terms)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(parse_documents_alone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(maintain_two_hundred_sessions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(session_lengths_alone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(decode_five_thousand_items)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(signatures_alone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Records medians on their way to the console and leaves the printed output as it was, by passing
// every run on to the base class.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  spdlog::set_level(spdlog::level::warn);  // one report line per maintain run would flood the output
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* ours, const char* baseline) {
    // With a filter on the command line one side may not have run; the pair is then left out,
    // where operator[] would insert a zero and divide by it. Medians of 300 and 200 print 1.50.
    if (reporter.milliseconds.count(ours) && reporter.milliseconds.count(baseline))
      std::printf("median %s / %s: %.2f\n", ours, baseline, reporter.milliseconds[ours] / reporter.milliseconds[baseline]);
  };
  ratio("search_twenty_terms", "parse_documents_alone");
  ratio("search_ten_of_twenty_terms", "parse_documents_alone");
  ratio("maintain_two_hundred_sessions", "session_lengths_alone");
  ratio("decode_five_thousand_items", "signatures_alone");
  benchmark::Shutdown();
}
