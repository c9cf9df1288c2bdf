// The text functions of the knowledge searches against their cheapest part:
// geo::matches over a plan of 10,000 objects (texts up to 8000 bytes, every
// one holding the query's word so that each is tokenised both ways) against
// the word tokens of the same texts alone; and records::fields then
// Source::proofs at 4096 passages and 1,048,576 bytes of text against one
// SHA-256 per passage.
#include "knowledge/geo.hpp"
#include "knowledge/identifiers.hpp"
#include "knowledge/records.hpp"

#include "common/hash.hpp"

#include "median_reporter.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// One object in a hundred carries a text near 8000 bytes; the others, labels
// of a few words, an axis and a kilometre point.
std::string label_of(int index) {
  std::string label = "Signal C" + std::to_string(index) + " du poste d’aiguillage";
  const std::size_t wanted = index % 100 == 0 ? 7900 : 20 + static_cast<std::size_t>(index % 200);
  for (int word = 0; label.size() < wanted; ++word) label += " zone É" + std::to_string(word % 37) + " voie";
  return label;
}

struct Plan {
  json document;
  std::vector<std::string> texts;
};

const Plan& plan() {
  static const Plan built = [] {
    Plan p;
    json objects = json::array();
    for (int i = 0; i < 10'000; ++i) {
      const std::string label = label_of(i);
      const std::string pk = std::to_string(i / 10) + "+" + std::to_string(100 + i % 900);
      objects.push_back({{"id", "objet-" + std::to_string(i)}, {"label", label}, {"axis", "V1"}, {"pk", pk},
                         {"decision", "pending"}});
      p.texts.push_back(label + " \u00b7 V1 \u00b7 " + pk);
    }
    p.document = {{"schema", 1}, {"id", "plan-1"}, {"projectId", "p1"}, {"name", "Plan"}, {"revision", 1},
                  {"updatedAt", "2026-12-20T00:00:00Z"}, {"objects", std::move(objects)}};
    return p;
  }();
  return built;
}

void tokens_of_the_texts(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& text : plan().texts) benchmark::DoNotOptimize(knowledge::tokens(text));
}

void geo_matches(benchmark::State& state) {
  for (auto _ : state) {
    const auto found = knowledge::geo::matches(plan().document, "p1", "plan-1", std::string(64, 'a'), "signal C9999");
    if (!found || found->matches.size() != 1) state.SkipWithError("one object should match");
    benchmark::DoNotOptimize(found);
  }
}

// A title and 4095 result members of 256 bytes of text each: 4096 passages,
// 1,048,576 bytes.
struct Record {
  std::string title = std::string(256, 't');
  knowledge::records::Inputs inputs;
  json result = json::object();
  std::vector<knowledge::records::Passage> passages;
};

const Record& record() {
  static const Record built = [] {
    Record r;
    for (int i = 0; i < 4095; ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "m%04d", i);
      r.result[name] = std::string(246, static_cast<char>('a' + i % 26));  // name : "…" is 256 bytes
    }
    r.passages = *knowledge::records::fields(r.title, r.inputs, r.result);
    return r;
  }();
  return built;
}

const knowledge::records::Source source{"version-1", std::string(64, 'a'), "ite-record-fields-1",
                                        knowledge::Scope::of_project("org", "proj"), 1, 1'700'000'000};

void sha256_per_passage(benchmark::State& state) {
  for (auto _ : state)
    for (const auto& passage : record().passages) benchmark::DoNotOptimize(common::sha256_hex(passage.text));
}

void fields_then_proofs(benchmark::State& state) {
  const Record& r = record();
  for (auto _ : state) {
    auto passages = knowledge::records::fields(r.title, r.inputs, r.result);
    const auto proofs = source.proofs(std::move(*passages));
    if (!proofs || proofs->size() != 4096) state.SkipWithError("4096 proofs expected");
    benchmark::DoNotOptimize(proofs);
  }
}

BENCHMARK(tokens_of_the_texts)->Unit(benchmark::kMillisecond);
BENCHMARK(geo_matches)->Unit(benchmark::kMillisecond);
BENCHMARK(sha256_per_passage)->Unit(benchmark::kMillisecond);
BENCHMARK(fields_then_proofs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::size_t plan_bytes = 0;
        for (const std::string& text : plan().texts) plan_bytes += text.size();
        std::size_t record_bytes = 0;
        for (const auto& passage : record().passages) record_bytes += passage.text.size();
        std::printf("plan: %zu objects, %zu bytes of text; record: %zu passages, %zu bytes of text\n",
                    plan().texts.size(), plan_bytes, record().passages.size(), record_bytes);
      },
      {{"geo_matches", "tokens_of_the_texts"}, {"fields_then_proofs", "sha256_per_passage"}});
}
