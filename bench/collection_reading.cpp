// management_collection of a PDF of 64 batches (pages of five tiles, a batch
// each) against the documentary double answering every request after
// 200 ms, with four requests of a stage in flight, against the same reading
// one request at a time in the same run. Each reading starts from an empty
// page cache.
//   build/bench/bench_collection_reading
#include "central_workstation.hpp"
#include "median_reporter.hpp"

#include "collection/reading/reading.hpp"
#include "commands/all.hpp"
#include "shell/registry.hpp"

#include "tests/collection/pdfs.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

// This count sizes both the PDF and the banner. With one batch a page, the waiting alone comes to
// about 64 / 4 × 200 ms = 3.2 s with four requests in flight, and 64 × 200 ms = 12.8 s one at a
// time.
constexpr int page_count = 64;

// The station is declared first because the registry is built on its app and has to be destroyed
// before it.
struct Reader {
  bench_central::Workstation station{"bench-collection-reading"};
  shell::Registry registry{station.app};
  std::shared_ptr<collection::Pace> pace = std::make_shared<collection::Pace>();
  nlohmann::json arguments;  // the reading's

  Reader() {
    // The application gets the same object that this struct keeps, which is how read_with changes
    // the limit between readings without a new workstation.
    station.app.states().manage(pace);
    commands::register_all(registry);
    station.on_db([](sqlite::Connection& db, const std::string&) {
      db.execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
                 "VALUES('poste-1',?1,'{\"name\":\"Poste 1\"}','t','t')",
                 bench_central::project);
    });
    // Pages 4,200 points wide: five tiles of 842 points, so each page is a batch.
    const std::vector<std::uint8_t> pdf =
        collection_testing::make_pdf(std::vector<std::string>(page_count, "/MediaBox [0 0 4200 842]"));
    const std::filesystem::path path = station.folder / "lot.pdf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the import is given its path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const nlohmann::json view = nlohmann::json::parse(call("management_import", {{"projectId", bench_central::project},
                                                                                {"sectionCode", "200.PT"},
                                                                                {"path", path.string()},
                                                                                {"indice", "?"},
                                                                                {"group", "poste-1"}}));
    // The import answers with the document's view. The reading is aimed at its last version, and
    // at() throws if a member is absent.
    arguments = {{"id", view.at("id")}, {"versionId", view.at("document").at("versions").back().at("id")}};
    // The delay is set once the import has returned, so it weighs on the readings and not on the
    // preparation.
    station.doubles.control({{"op", "rule"}, {"path", "/v1/management/ocr"}, {"delay_ms", 200}});
  }

  // The answer's JSON text; a refusal throws.
  std::string call(const std::string& name, const nlohmann::json& arguments_of) {
    // A promise cannot be copied, so the callback holds it through a shared pointer. The get()
    // below blocks this thread until the callback has run, which makes the call synchronous.
    auto answered = std::make_shared<std::promise<shell::Answer>>();
    auto future = answered->get_future();
    registry.invoke({name, shell::JsonText{arguments_of.dump()}, {"main", "main", shell::Origin::Local, nullptr}},
                    [answered](shell::Answer answer) { answered->set_value(std::move(answer)); });
    shell::Answer answer = future.get();
    if (answer.form == shell::Answer::Form::Failure) throw std::runtime_error(name + " refused: " + answer.json);
    return answer.json;
  }
};

// The benchmarks are plain functions without a context argument, so they reach the workstation
// here. main sets it before the run, and the object outlives the run.
Reader* reader = nullptr;

void read_with(benchmark::State& state, std::size_t in_flight) {
  reader->pace->in_flight = in_flight;
  for (auto _ : state) {
    state.PauseTiming();
    // Both benchmarks read the same document, so pages kept from one reading would spare the next
    // its requests. The deletion happens while the clock is stopped.
    reader->station.on_db([](sqlite::Connection& db, const std::string&) { db.execute("DELETE FROM document_ocr_pages"); });
    state.ResumeTiming();
    benchmark::DoNotOptimize(reader->call("management_collection", reader->arguments));
  }
}

void four_in_flight(benchmark::State& state) { read_with(state, 4); }
void one_at_a_time(benchmark::State& state) { read_with(state, 1); }

}  // namespace

// Real time is needed because the calling thread mostly sleeps while it waits, which its CPU time
// would not show.
BENCHMARK(four_in_flight)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(one_at_a_time)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Reader made;
  reader = &made;
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("a reading of %d batches and one title-block page, the documentary double answering each "
                    "request after 200 ms\n", page_count);
      },
      {{"four_in_flight", "one_at_a_time"}}, 5);
}
