// battery_test_save of a document of nearly 16 MiB (the bound of a test),
// through the registry from its JSON arguments to the committed row, against
// parsing the same arguments and writing the document back as compact JSON.
// The goal: the save within 3 times the baseline. After the table the run
// prints the ratio of the medians (real and CPU time).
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

// A test with ten recordings of 50,000 points (about 14 MiB) and a remark
// that brings it near the bound.
nlohmann::json large_document() {
  nlohmann::json recordings = nlohmann::json::array();
  for (int r = 0; r < 10; ++r) {
    nlohmann::json points = nlohmann::json::array();
    const auto hundredths = [](double value) { return std::round(value * 100) / 100; };
    for (int k = 0; k < 50'000; ++k)
      points.push_back({k * 2, hundredths(52.3 - k / 5000.0), 100.0 + r, hundredths(k / 18.0)});
    recordings.push_back({{"id", common::Uuid::v4().to_string()}, {"fichier", "decharge.txt"}, {"points", std::move(points)}});
  }
  nlohmann::json doc = {{"date", "2026-05-14"}, {"titre", "P12 – Test autonomie batterie"}, {"enregistrements", recordings}};
  const std::size_t size = doc.dump().size();
  const std::size_t room = 16'777'216 - 2'000;
  if (size > room) throw std::logic_error("the benchmark's document is over the bound");
  doc["remarques"] = std::string(room - size, 'x');
  return doc;
}

struct Workstation : SignedInRegistry {
  std::string id;
  std::int64_t revision = 0;
  nlohmann::json doc = large_document();

  Workstation() { save(); }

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

Workstation& workstation() {
  static Workstation made;
  return made;
}

void native_save(benchmark::State& state) {
  Workstation& station = workstation();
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

BENCHMARK(native_save)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_and_write)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("battery_test_save of a %zu-byte document against parsing its arguments and writing it back\n",
                    workstation().doc.dump().size());
      },
      {{"native_save", "parse_and_write"}});
}
