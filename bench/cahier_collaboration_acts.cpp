// Reading and checking 10,000 received acts, as a pull or the act table
// hands them over, against one strict reading of the same bytes by the common
// JSON reader (parse_json, duplicates refused) in the same run. Among the
// acts: one `start` whose snapshot is the maximal notebook
// (notebook_generator.hpp), ten statements with 10,000 `supersedes` ids and a
// 40,000-byte signature each, and acts of every other variant. Then the same
// three measures for the activation alone and for the heavy statements
// alone. Each benchmark is repeated; after the table the run prints the
// ratios of the medians to their baseline (goals: reading at most 2, the
// check at most 0.5).
#include "notebook_generator.hpp"

#include "median_reporter.hpp"

#include <sync_protocol/cahier_collaboration.hpp>

#include <common/json.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

const std::string actor = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

using bench_notebook::next_uuid;

// The ids come from the caller's generator, so each call advances it by `count` draws: adding,
// removing or reordering calls changes the ids that later acts receive.
std::vector<common::Uuid> uuids(std::mt19937_64& random, std::size_t count) {
  std::vector<common::Uuid> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(next_uuid(random));
  return out;
}

// `signature_bytes` is the length of the whole data URL, prefix included: 40,000 gives the
// 22-character prefix and 39,978 times 'A'. Pass 0 for no signature, otherwise at least 22, since
// the subtraction is unsigned and would wrap.
cc::Statement statement(std::mt19937_64& random, std::size_t supersedes, std::size_t signature_bytes) {
  cc::Statement s;
  s.target = {"3f2a9c1d7e6b5a4f3e2d", "", "9a8b7c6d5e4f3a2b1c0d"};
  // The two adjacent literals join into one string of 64 characters.
  s.definition = "5d41402abc4b2a76b9719d911017c592" "5d41402abc4b2a76b9719d911017c592";
  s.pointing = cv::Record{"C", "DUPONT", "2024-03-05", "JDU", "12,4 V", actor, "Jean DUPONT", "2024-03-05T10:12:00.000Z"};
  if (signature_bytes > 0) s.signature = "data:image/png;base64," + std::string(signature_bytes - 22, 'A');
  s.supersedes = uuids(random, supersedes);
  return s;
}

// The remainder of `index` by 7 picks the variant, and the draws made for it depend on that
// choice. Braced initialisers are evaluated left to right, so the ids are drawn in the order
// written.
cc::Action::Content ordinary(std::mt19937_64& random, std::size_t index) {
  switch (index % 7) {
    case 0: {
      cv::Reserve reserve{"4f1c2a9b8e7d6c5b4a39", static_cast<std::uint32_t>(index), "Câble mal serré au point 12",
                          "Observation", false, std::nullopt, {{"9e8d7c6b5a4f3e2d1c0b", "photo.jpg"}}};
      // Multiples of 7 alternate between odd and even, so every other reserve is lifted: index 14
      // carries a lift, index 21 does not.
      if (index % 2 == 0)
        reserve.lift = cv::Lift{"2024-05-01", "Jean DUPONT", "Chargé VT", "JDU", "Levée", actor, "Jean DUPONT",
                                "2024-05-01T09:00:00Z"};
      return cc::ReserveChange{reserve, uuids(random, 2), false, ""};
    }
    case 1: return statement(random, 1, 0);
    case 2: return cc::Withdraw{next_uuid(random), "Pointage en double"};
    case 3: {
      // Drawn once into a local, so that the id chosen below, `candidates[1]`, is one of the three
      // listed rather than a fresh one.
      const std::vector<common::Uuid> candidates = uuids(random, 3);
      return cc::Decide{{"3f2a9c1d7e6b5a4f3e2d", "a1b2c3d4e5f6a7b8c9d0", "9a8b7c6d5e4f3a2b1c0d"}, candidates,
                        candidates[1], std::string(64, 'e'), uuids(random, 1), "Constat retenu après contrôle"};
    }
    case 4: return cc::Assign{{"3f2a9c1d7e6b5a4f3e2d", "a1b2c3d4e5f6a7b8c9d0", actor, "Paul MARTIN"}, uuids(random, 1)};
    case 5: return cc::Transmit{next_uuid(random), uuids(random, 12)};
    // Takes remainder 6, the only one without a case of its own.
    default: return cc::TakeOver{next_uuid(random), uuids(random, 12), "Agent absent"};
  }
}

struct Acts {
  std::vector<std::string> all;      // the 10,000 texts
  std::vector<std::string> start;    // the activation
  std::vector<std::string> heavy;    // the ten heavy statements
  // Total size of the texts in `all`, which already includes copies of `start` and `heavy`.
  std::size_t bytes = 0;

  // The seed is fixed and the three groups are drawn in a set order, so the generator yields the
  // same sequence on each run and timings of two runs compare the same acts.
  Acts() {
    std::mt19937_64 random(60);
    const auto text = [&](cc::Action::Content content, std::size_t index) {
      // `index` only decides the second field of the received act: a time for odd indexes, an
      // empty string for even ones.
      cc::Received received{{next_uuid(random), common::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value(),
                             actor, "Jean DUPONT", "2024-03-05T10:12:00.000Z", cc::Action{std::move(content)}},
                            index % 2 ? "2024-03-05T10:12:01.250Z" : "", false, std::nullopt};
      return common::to_text(received);
    };
    start.push_back(text(cc::Start{cc::Boxed<cv::CahierVt>(bench_notebook::maximal_notebook())}, 0));
    for (std::size_t i = 0; i < 10; ++i) heavy.push_back(text(statement(random, 10000, 40000), i));
    all = start;
    all.insert(all.end(), heavy.begin(), heavy.end());
    // `i` starts at 11, after the activation and the ten heavy statements, and ends at 9,999. That
    // makes 9,989 ordinary acts, exactly 1,427 of each of the seven variants.
    for (std::size_t i = all.size(); i < 10000; ++i) all.push_back(text(ordinary(random, i), i));
    for (const std::string& act : all) bytes += act.size();
  }
};

// Built on the first call and kept until the program ends, so references into it stay valid. The
// benchmarks below call it while evaluating an argument, before their timed loop, which keeps the
// construction out of the measure.
const Acts& acts() {
  static const Acts value;
  return value;
}

std::vector<cc::Received> read_all(const std::vector<std::string>& texts) {
  std::vector<cc::Received> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(common::from_text<cc::Received>(text));
  return out;
}

// Call it after the timed loop: the library expects the total over the run, so the size of one
// pass is multiplied by the iterations done.
void set_bytes(benchmark::State& state, const std::vector<std::string>& texts) {
  std::size_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One iteration goes through the whole set, here as in `read` and `check`, so their times can be
// divided directly. Destroying each parsed value is timed too.
void json_baseline(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state)
    for (const std::string& text : texts) benchmark::DoNotOptimize(common::parse_json(text));
  set_bytes(state, texts);
}
void read(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state)
    for (const std::string& text : texts) benchmark::DoNotOptimize(common::from_text<cc::Received>(text));
  set_bytes(state, texts);
}
// The acts are parsed before the loop, so only `valid()` is timed. The throughput still counts the
// bytes of the texts, which keeps it comparable with the two readings.
void check(benchmark::State& state, const std::vector<std::string>& texts) {
  const std::vector<cc::Received> read = read_all(texts);
  // A refused act might leave `valid()` early and look fast. After `SkipWithError` the timed loop
  // is not entered and the benchmark is reported as an error.
  for (const cc::Received& act : read)
    if (!act.event.valid()) state.SkipWithError("every act of the benchmark should pass its check");
  for (auto _ : state)
    for (const cc::Received& act : read) benchmark::DoNotOptimize(act.event.valid());
  set_bytes(state, texts);
}

// The function names double as benchmark names through `BENCHMARK`; the pairs in `main` repeat
// them as strings, so rename both together.
void acts_json_baseline(benchmark::State& state) { json_baseline(state, acts().all); }
void acts_read(benchmark::State& state) { read(state, acts().all); }
void acts_check(benchmark::State& state) { check(state, acts().all); }
void start_json_baseline(benchmark::State& state) { json_baseline(state, acts().start); }
void start_read(benchmark::State& state) { read(state, acts().start); }
void start_check(benchmark::State& state) { check(state, acts().start); }
void heavy_statements_json_baseline(benchmark::State& state) { json_baseline(state, acts().heavy); }
void heavy_statements_read(benchmark::State& state) { read(state, acts().heavy); }
void heavy_statements_check(benchmark::State& state) { check(state, acts().heavy); }

// The repetitions are what gives a median to compare; with aggregates only, the five individual
// runs are left out of the report.
#define REPEATED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
REPEATED(acts_json_baseline);
REPEATED(acts_read);
REPEATED(acts_check);
REPEATED(start_json_baseline);
REPEATED(start_read);
REPEATED(start_check);
REPEATED(heavy_statements_json_baseline);
REPEATED(heavy_statements_read);
REPEATED(heavy_statements_check);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("%zu acts, %zu bytes (the activation %zu bytes, each heavy statement %zu bytes)\n",
                    acts().all.size(), acts().bytes, acts().start[0].size(), acts().heavy[0].size());
      },
      {{"acts_read", "acts_json_baseline"},
       {"acts_check", "acts_json_baseline"},
       {"start_read", "start_json_baseline"},
       {"start_check", "start_json_baseline"},
       {"heavy_statements_read", "heavy_statements_json_baseline"},
       {"heavy_statements_check", "heavy_statements_json_baseline"}});
}
