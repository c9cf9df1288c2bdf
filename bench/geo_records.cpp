// The geo plan rule on a plan of 10,000 objects, each with its evidence, and
// 100 sources, against one strict reading of the same plan from text; and
// the reassembly of a 100 MiB source from its 400 chunks, against one strict
// base64 decoding of the whole file and its SHA-256. Each benchmark is
// repeated 5 times; after the table the run prints the ratios of the medians
// (goals: the rule at most 1x the reading, the reassembly at most 1.3x).
#include "median_reporter.hpp"

#include <sync_protocol/geo.hpp>

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/json.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

namespace geo = sync_protocol::geo;
using nlohmann::json;

// Each byte keeps the low 8 bits of its own draw, so the id depends only on where the generator
// stands in its sequence.
std::string uuid_of(std::mt19937_64& random) {
  common::Uuid::Bytes bytes{};
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return common::Uuid(bytes).to_string();
}

// A plan as the front end writes it: tracks first, then objects on them,
// every object with one or two proofs citing the plan's sources.
const std::string& plan_text() {
  // Built on the first call and kept for the whole run; later calls return the same string, so
  // both plan benchmarks work on identical text.
  static const std::string text = [] {
    // The fixed seed gives the same ids and citations in every run. Draws are taken in order
    // (source ids, evidence picks, then the document's two ids), so adding one in between changes
    // all that follow.
    std::mt19937_64 random(57);
    json sources = json::array();
    for (int i = 0; i < 100; ++i)
      sources.push_back({{"id", uuid_of(random)}, {"name", "plan-" + std::to_string(i) + ".pdf"}, {"kind", "pdf"},
                         {"size", 1'000'000 + i}, {"hash", common::sha256_hex(std::to_string(i))}});
    const char* kinds[] = {"signal", "joint", "zone", "bsp", "dcv", "centre", "annotation"};
    json objects = json::array();
    for (int i = 0; i < 10'000; ++i) {
      // Objects 0 to 199 are the tracks, and a later object's trackId is i % 200, so it names a
      // track already listed: object 437 lies on "o37".
      const bool track = i < 200;
      // Objects stand 37 metres apart, from 12,000 for the first to 381,963 for the last.
      const std::uint64_t metres = 12'000 + static_cast<std::uint64_t>(i) * 37;
      // The remainder is padded to three digits so that the text agrees with pkMetres: object 1 is
      // at 12,037 metres, whose remainder "37" takes one zero, giving "12+037".
      const std::string pk = std::to_string(metres / 1000) + "+" + std::string(3 - std::to_string(metres % 1000).size(), '0') +
                             std::to_string(metres % 1000);
      json evidence = json::array();
      // Even objects get one proof and odd ones two, 15,000 in all. Each cites one of the 100
      // sources by an id copied from the list above, so no citation dangles.
      for (int k = 0; k < 1 + i % 2; ++k)
        evidence.push_back({{"sourceId", sources[static_cast<std::size_t>(random() % 100)]["id"]},
                            {"page", 1 + i % 7},
                            {"box", {10, 20, 30, 40}},
                            {"raw", "PK " + pk},
                            {"method", "native"},
                            {"confidence", nullptr},
                            {"pipeline", "geo-5"}});
      objects.push_back({{"id", "o" + std::to_string(i)},
                         {"kind", track ? "track" : kinds[i % 7]},
                         {"label", "Objet " + std::to_string(i)},
                         {"trackId", track ? json(nullptr) : json("o" + std::to_string(i % 200))},
                         {"axis", "LGV"},
                         {"pk", pk},
                         {"pkMetres", metres},
                         {"x", 100 + i % 1000},
                         {"y", 180.5},
                         {"x2", 1200},
                         {"y2", 180},
                         {"dx", 0},
                         {"dy", -12.25},
                         {"hidden", false},
                         {"decision", "accepted"},
                         {"evidence", evidence},
                         {"warnings", json::array({"à vérifier"})},
                         {"from", nullptr},
                         {"to", nullptr},
                         {"installationId", nullptr}});
    }
    const json document = {{"schema", 1},
                           {"id", uuid_of(random)},
                           {"projectId", uuid_of(random)},
                           {"siteId", nullptr},
                           {"centre", ""},
                           {"name", "Situation géographique"},
                           {"revision", 4},
                           {"archived", false},
                           {"shared", true},
                           {"objects", objects},
                           {"sources", sources},
                           {"coverage", json::array()},
                           {"warnings", json::array()},
                           {"layers", {"track", "zone", "joint", "bsp", "signal", "dcv", "centre", "connection", "annotation"}},
                           {"locked", json::array()},
                           {"author", "Léa Martin"},
                           {"updatedAt", "2024-06-01T08:00:00Z"}};
    // The plan goes under a "document" key, the shape from_text<geo::GeoPlan> is given in both
    // plan benchmarks.
    return common::write_json(json{{"document", document}});
  }();
  return text;
}

void plan_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::from_text<geo::GeoPlan>(plan_text()));
}
void plan_valid(benchmark::State& state) {
  // Parsed once outside the loop, so that only the rule is timed.
  const geo::GeoPlan plan = common::from_text<geo::GeoPlan>(plan_text());
  // A plan refused early could make the rule look fast; after SkipWithError the loop below does
  // not run.
  if (!plan.valid()) state.SkipWithError("the benchmark plan should be valid");
  for (auto _ : state) benchmark::DoNotOptimize(plan.valid());
}

const std::vector<std::uint8_t>& file() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out(geo::max_source_bytes);
    std::mt19937_64 random(57);
    // Each step writes eight bytes without checking the end, so the size must be a multiple of 8,
    // as 100 MiB (104,857,600) is.
    for (std::size_t i = 0; i < out.size(); i += 8) {
      const std::uint64_t word = random();
      // The shift takes the lowest byte first, whatever the machine's byte order.
      for (std::size_t k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return out;
  }();
  return bytes;
}

std::string hash_of(const std::vector<std::uint8_t>& bytes) {
  // The view carries an explicit length, so zero bytes in the file are hashed like the others, and
  // nothing is copied to make it.
  return common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void source_complete(benchmark::State& state) {
  const geo::SourceFile source{common::Uuid::v4(), "plan.pdf", hash_of(file()), "pdf"};
  const std::vector<geo::GeoSource> chunks = geo::cut_source(source, file());
  // 104,857,600 bytes in 400 chunks is 262,144 bytes each. Reassembly is tried once before timing,
  // so a failing one is reported as an error and not as a time.
  if (chunks.size() != 400 || !geo::complete_source(chunks)) state.SkipWithError("400 chunks should reassemble");
  for (auto _ : state) benchmark::DoNotOptimize(geo::complete_source(chunks));
  // Counts the file's own bytes, not the longer base64 text, as the baseline does, so the two
  // rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}
void source_decode_and_hash(benchmark::State& state) {
  // Encoding stays outside the loop; the baseline times only the decoding and the digest.
  const std::string text = common::base64_encode(file());
  for (auto _ : state) {
    const auto bytes = common::base64_decode(text);
    benchmark::DoNotOptimize(hash_of(*bytes));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

// With aggregates only, the table shows the mean, median and spread of the five repetitions, not
// each one.
#define REPEATED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
REPEATED(plan_read);
REPEATED(plan_valid);
REPEATED(source_decode_and_hash);
REPEATED(source_complete);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Printing the sizes also builds the plan and the file here, before any benchmark runs;
  // otherwise the first timed call of plan_text() in plan_read would include generating the plan.
  std::printf("plan: %zu bytes, 10,000 objects, 100 sources; source: %zu bytes, 400 chunks\n", plan_text().size(),
              file().size());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* ours, const char* theirs, const char* goal) {
    // A filter on the command line can leave a benchmark out; its ratio is then not printed. The
    // names must match the registered functions, so a renamed benchmark loses its line silently.
    // The goal is only printed, never enforced.
    if (reporter.median.count(ours) && reporter.median.count(theirs))
      std::printf("median %s / %s: %.2f (goal %s; CPU %.2f)\n", ours, theirs, reporter.median[ours] / reporter.median[theirs],
                  goal, reporter.cpu_median[ours] / reporter.cpu_median[theirs]);
  };
  ratio("plan_valid", "plan_read", "at most 1");
  ratio("source_complete", "source_decode_and_hash", "at most 1.3");
  benchmark::Shutdown();
}
