// The door's decoding of a maintenance_save call carrying a real-sized sheet
// of 1 MiB (rows of labels, verdicts, measures and comments), from the
// call's text to the function's arguments, against the reading it did
// before its bounds: the strict reader alone (the call's members, then each
// value's tree). A third line times the bounds pass over the sheet's text
// by itself. Then a text map of 999,999 members whose names repeat within
// its cap of 2,048 (cloud_recovery_write's), against a map of the same bytes
// with distinct names given to a command with no cap; both are read whole
// and refused at the call's share of trees. Medians of 21 repetitions,
// interleaved (at 7 the door's medians fell in two groups).
//   build/bench/bench_door_arguments
#include "median_reporter.hpp"
#include "shell/app.hpp"
#include "shell/registry.hpp"

#include "common/json.hpp"
#include "common/json_bounds.hpp"
#include "common/json_members.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Sink {};

std::string sheet_call() {
  nlohmann::json rows = nlohmann::json::array();
  nlohmann::json sheet = {{"poste", "PRS 12"}, {"date", "2024-05-02"}, {"technicien", "Paul Durand"}};
  for (int i = 0; common::write_json(rows).size() < (std::size_t{1} << 20); ++i) {
    for (int j = 0; j < 50; ++j) {
      rows.push_back({{"label", fmt::format("Contrôle {} de l’organe {}", j, i)},
                      {"verdict", j % 5 == 0 ? "Non conforme" : "Conforme"},
                      {"measure", 12.5 + j},
                      {"unit", "mm"},
                      {"comment", j % 3 == 0 ? "Usure visible, à reprendre lors de la prochaine visite" : ""},
                      {"checked", true}});
    }
  }
  sheet["rows"] = std::move(rows);
  return common::write_json(
      {{"projectId", "p"}, {"id", nullptr}, {"expectedRevision", 0}, {"sheet", std::move(sheet)}});
}

const std::string& call_text() {
  static const std::string text = sheet_call();
  return text;
}

void BM_door(benchmark::State& state) {
  shell::App app(1, 1);
  app.states().manage(std::make_shared<Sink>());
  shell::Registry registry(app);
  registry.serve("maintenance_save",
                 [](Sink&, std::string, std::optional<std::string>, std::int64_t, nlohmann::json sheet) {
                   return nlohmann::json(sheet.size());
                 });
  for (auto _ : state) {
    bool answered = false;
    registry.invoke({"maintenance_save", shell::JsonText{call_text()}, {"main", "main", shell::Origin::Local, nullptr}},
                    [&](shell::Answer answer) { answered = answer.form == shell::Answer::Form::Value; });
    if (!answered) {
      state.SkipWithError("the call was refused");
      return;
    }
  }
}

void BM_strict_reader(benchmark::State& state) {
  const std::string_view wanted[] = {"projectId", "id", "expectedRevision", "sheet"};
  for (auto _ : state) {
    const std::string text = call_text();
    const std::vector<common::MemberText> members = common::object_members(text, wanted);
    for (const common::MemberText& member : members) {
      nlohmann::json value = common::parse_json(member.value, common::Duplicates::keep_last);
      benchmark::DoNotOptimize(value);
    }
  }
}

void BM_bounds_pass(benchmark::State& state) {
  const std::vector<common::MemberText> members = common::object_members(call_text());
  const common::JsonBounds bounds{.items = 1'000'000, .depth = 64, .nodes = 4'000'000, .string_bytes = 16 << 20};
  for (auto _ : state) {
    for (const common::MemberText& member : members) benchmark::DoNotOptimize(common::read_bounded(member.value, bounds));
  }
}

// The cloud_recovery_write call with a map of 999,999 members: names of
// six digits that repeat within 2,048, or all distinct, so that both texts
// take the same bytes.
std::string map_call(bool repeated) {
  constexpr std::size_t members = 999'999;
  std::string text = R"({"ticket":"t","sequence":1,"inputs":{)";
  for (std::size_t i = 0; i < members; ++i)
    fmt::format_to(std::back_inserter(text), R"("{:06}":"v",)", repeated ? i % 2'048 : i);
  text.back() = '}';
  return text + "}";
}

void door_map(benchmark::State& state, bool repeated) {
  static const std::string repeated_text = map_call(true);
  static const std::string distinct_text = map_call(false);
  const std::string& text = repeated ? repeated_text : distinct_text;
  shell::App app(1, 1);
  shell::Registry registry(app);
  const auto write = [](std::string, std::uint64_t, std::optional<std::string>, std::optional<std::int64_t>,
                        shell::TextMap) {};
  std::vector<shell::Cap> caps;
  if (repeated) caps.push_back({"inputs", 2'048, domain::AppError::validation("Brouillon trop volumineux")});
  registry.serve("cloud_recovery_write", write, std::move(caps));
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    bool refused = false;
    registry.invoke({"cloud_recovery_write", shell::JsonText{text}, {"main", "main", shell::Origin::Local, nullptr}},
                    [&](shell::Answer answer) { refused = answer.form == shell::Answer::Form::Failure; });
    if (!refused) {
      state.SkipWithError("the call was not refused");
      return;
    }
  }
}

void BM_capped_map_of_repeated_names(benchmark::State& state) { door_map(state, true); }
void BM_plain_map_of_distinct_names(benchmark::State& state) { door_map(state, false); }

BENCHMARK(BM_door)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_capped_map_of_repeated_names)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_plain_map_of_distinct_names)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_strict_reader)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_bounds_pass)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] { std::printf("maintenance_save with a sheet of %zu bytes\n", call_text().size()); },
      {{"BM_door", "BM_strict_reader"},
       {"BM_bounds_pass", "BM_strict_reader"},
       {"BM_capped_map_of_repeated_names", "BM_plain_map_of_distinct_names"}},
      21);
  return 0;
}
