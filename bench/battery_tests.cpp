// battery_test_save of a document of nearly 16 MiB (the bound of a test),
// through the registry from its JSON arguments to the committed row, against
// parsing the same arguments and writing the document back as compact JSON.
// The goal: the save within 2 times the baseline. The save writes the
// document twice (the stored payload and the answer that gives it back), so
// parse_and_write_twice is its floor too. The same save of a quarter of the
// size gives the growth (goal: at most 4.4). After the table the run prints
// the ratios of the medians (real and CPU time).
#include "median_reporter.hpp"
#include "signed_in_registry.hpp"

#include "common/json.hpp"
#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t document_bound = 16'777'216;

// A test with ten recordings of `points` points (50,000: about 14 MiB) and a
// remark that brings it near `bound`.
nlohmann::json large_document(std::size_t bound, int point_count) {
  nlohmann::json recordings = nlohmann::json::array();
  for (int r = 0; r < 10; ++r) {
    nlohmann::json points = nlohmann::json::array();
    const auto hundredths = [](double value) { return std::round(value * 100) / 100; };
    for (int k = 0; k < point_count; ++k)
      points.push_back({k * 2, hundredths(52.3 - k / 5000.0), 100.0 + r, hundredths(k / 18.0)});
    recordings.push_back({{"id", common::Uuid::v4().to_string()}, {"fichier", "decharge.txt"}, {"points", std::move(points)}});
  }
  nlohmann::json doc = {{"date", "2026-05-14"}, {"titre", "P12 – Test autonomie batterie"}, {"enregistrements", recordings}};
  const std::size_t size = doc.dump().size();
  const std::size_t room = bound - 2'000;
  if (size > room) throw std::logic_error("the benchmark's document is over the bound");
  doc["remarques"] = std::string(room - size, 'x');
  return doc;
}

struct Workstation : SignedInRegistry {
  std::string id;
  std::int64_t revision = 0;
  nlohmann::json doc;

  Workstation(std::size_t bound, int point_count) : doc(large_document(bound, point_count)) { save(); }

  std::string arguments() const {
    return nlohmann::json{{"projectId", project},
                          {"id", id.empty() ? nlohmann::json(nullptr) : nlohmann::json(id)},
                          {"expectedRevision", revision},
                          {"doc", doc},
                          {"localOnly", false}}
        .dump();
  }

  // One save through the registry; the answer's text comes back unread.
  shell::Answer send(std::string text) { return SignedInRegistry::send("battery_test_save", shell::JsonText{std::move(text)}); }

  void read_answer(const shell::Answer& reply) {
    const nlohmann::json saved = nlohmann::json::parse(reply.json);
    id = saved["id"];
    revision = saved["revision"];
  }

  void save() { read_answer(send(arguments())); }
};

Workstation& workstation(bool quarter = false) {
  static Workstation made(document_bound, 50'000);
  if (!quarter) return made;
  static Workstation smaller(document_bound / 4, 12'500);
  return smaller;
}

template <bool quarter>
void native_save(benchmark::State& state) {
  Workstation& station = workstation(quarter);
  // Writing the arguments and reading the answer are the caller's work, out
  // of the measure; the measure is the save from its text to its answer's.
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = station.arguments();
    state.ResumeTiming();
    const shell::Answer reply = station.send(std::move(text));
    state.PauseTiming();
    station.read_answer(reply);
    state.ResumeTiming();
  }
}

void parse_and_write(benchmark::State& state) {
  Workstation& station = workstation();
  const std::string text = station.arguments();
  for (auto _ : state) {
    const nlohmann::json read = common::parse_json(text);
    benchmark::DoNotOptimize(read.at("doc").dump());
  }
}

// The payload written, then the answer that holds the document again.
void parse_and_write_twice(benchmark::State& state) {
  Workstation& station = workstation();
  const std::string text = station.arguments();
  for (auto _ : state) {
    nlohmann::json read = common::parse_json(text);
    benchmark::DoNotOptimize(read.at("doc").dump());
    const nlohmann::json answer = {{"doc", std::move(read.at("doc"))}, {"id", station.id}, {"revision", station.revision}};
    benchmark::DoNotOptimize(answer.dump());
  }
}

BENCHMARK(native_save<false>)->Name("native_save")->Unit(benchmark::kMillisecond);
BENCHMARK(parse_and_write)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_and_write_twice)->Unit(benchmark::kMillisecond);
BENCHMARK(native_save<true>)->Name("native_save_quarter")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("battery_test_save of a %zu-byte document (and of %zu bytes) against parsing its arguments and "
                    "writing it back\n",
                    workstation().doc.dump().size(), workstation(true).doc.dump().size());
      },
      {{"native_save", "parse_and_write"},
       {"native_save", "parse_and_write_twice"},
       {"native_save", "native_save_quarter"}});
}
