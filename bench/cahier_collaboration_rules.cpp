// The collaboration rules over the maximal notebook (notebook_generator.hpp)
// and 10,000 received acts: statements over its targets by five agents (some
// superseding their own), reserve changes chained over its 600 reserves, and
// assignments of its fiches (some replacing earlier ones). Measured against
// reading those acts from their texts in the same run: expand + points +
// project, and the authorisation of one more act (a statement that raises a
// reserve and supersedes its author's last statement on its target). The
// same three measures over 20,000 acts (and the reading and authorisation
// over 40,000) tell whether doubling the acts at most doubles each time; an
// activation of the maximal notebook is expanded against reading its text; one copy of the notebook, which every projection
// returns, is the floor of the rules. The projection as a view makes it
// (the acts read, then projected) is set against its floor (the acts read,
// the notebook copied once) at 10,000 and 40,000 acts. After the table the
// run prints the ratios of the medians (goals: the rules at most 3 times the
// reading, authorize at most once, doubling 2 ± 30 %; the projection at most
// 1.5 times its floor, ×4 the acts at most 4.4 times the time).
#include "notebook_generator.hpp"

#include "median_reporter.hpp"

#include <sync_protocol/cahier_collaboration.hpp>

#include <common/json.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

const cv::CahierVt& notebook() {
  static const cv::CahierVt value = bench_notebook::maximal_notebook();
  return value;
}

using bench_notebook::next_uuid;

// Every pointable target of the notebook: unit fiche operations and group cells.
std::vector<cc::Target> targets() {
  std::vector<cc::Target> out;
  for (const cv::Fiche& fiche : notebook().fiches) {
    if (fiche.kind == "unit")
      for (const cv::Section& section : fiche.sections)
        for (const cv::Operation& operation : section.operations) out.push_back({fiche.id, "", operation.id});
    if (fiche.kind == "group")
      for (const cv::Installation& row : fiche.installations)
        for (const auto& [key, cell] : row.cells) out.push_back({fiche.id, row.id, key});
  }
  return out;
}

struct Acts {
  std::vector<std::string> texts;
  std::vector<cc::Received> read;
  cc::Event one_more;
};

const std::vector<std::string>& agents() {
  static const std::vector<std::string> value = {
      "7c9e6679-7425-40de-944b-e07fc1f90ae7", "16fd2706-8baf-433b-82eb-8c7fada847da",
      "886313e1-3b8a-5372-9b90-0c9aee199e5d", "a8098c1a-f86e-11da-bd1a-00112444be1e",
      "6fa459ea-ee8a-3ca4-894e-db77e160355e"};
  return value;
}
const std::string manager = "e902893a-9d22-3c7d-a7b8-4e5e3e6b5d4f";
const common::Uuid cahier = common::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e").value();

Acts make_acts(std::size_t count) {
  std::mt19937_64 random(61);
  const std::vector<cc::Target> all_targets = targets();
  Acts out;
  std::map<std::string, common::Uuid> last_change;  // per reserve id
  std::map<std::pair<std::string, cc::Target>, common::Uuid> last_statement;  // per author and target
  std::vector<common::Uuid> assignments;
  const auto statement = [&](const std::string& actor, const cc::Target& target) {
    cc::Statement s;
    s.target = target;
    s.definition = cc::definition(notebook(), target).value();
    s.pointing = cv::Record{"C", "DUPONT", "2024-03-05", "JDU", "", actor, "Jean DUPONT", "2024-03-05T10:12:00.000Z"};
    if (const auto earlier = last_statement.find({actor, target}); earlier != last_statement.end())
      s.supersedes.push_back(earlier->second);
    return s;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const common::Uuid id = next_uuid(random);
    const std::string& agent = agents()[random() % agents().size()];
    cc::Event event{id, cahier, agent, "Jean DUPONT", "2024-03-05T10:12:00.000Z", cc::Action{}};
    const std::size_t kind = random() % 10;
    if (kind < 6) {
      // Statements gather on a tenth of the targets, so that points compete.
      const cc::Target& target = all_targets[random() % (all_targets.size() / 10)];
      event.action.content = statement(agent, target);
      last_statement[{agent, target}] = id;
    } else if (kind < 9) {
      cv::Reserve reserve = notebook().reserves[random() % notebook().reserves.size()];
      reserve.observations = "Observation " + std::to_string(i);
      std::vector<common::Uuid> parents;
      if (const auto last = last_change.find(reserve.id); last != last_change.end()) parents.push_back(last->second);
      event.action.content = cc::ReserveChange{std::move(reserve), std::move(parents), false, ""};
      last_change[reserve.id] = id;
    } else {
      const cv::Fiche& fiche = notebook().fiches[random() % notebook().fiches.size()];
      std::vector<common::Uuid> replaces;
      if (!assignments.empty() && random() % 3 == 0) replaces.push_back(assignments[random() % assignments.size()]);
      event.actor = manager;
      event.action.content = cc::Assign{{fiche.id, std::nullopt, agent, "Paul MARTIN"}, std::move(replaces)};
      assignments.push_back(id);
    }
    cc::Received act{std::move(event), i % 2 ? "2024-03-05T10:12:01.250Z" : "", false, std::nullopt};
    out.texts.push_back(common::to_text(act));
    out.read.push_back(std::move(act));
  }
  const std::string& agent = agents()[0];
  cc::Statement last = statement(agent, all_targets[0]);
  last.pointing.value = "R";
  last.reserve_id = notebook().reserves[0].id;
  out.one_more = cc::Event{next_uuid(random), cahier, agent, "Jean DUPONT", "2024-03-06T08:00:00.000Z",
                           cc::Action{std::move(last)}};
  return out;
}

const Acts& acts(std::size_t count) {
  static std::map<std::size_t, Acts> made;
  auto found = made.find(count);
  if (found == made.end()) found = made.emplace(count, make_acts(count)).first;
  return found->second;
}

void reading(benchmark::State& state, std::size_t count) {
  const Acts& a = acts(count);
  for (auto _ : state)
    for (const std::string& text : a.texts) benchmark::DoNotOptimize(common::from_text<cc::Received>(text));
}

void rules(benchmark::State& state, std::size_t count) {
  const Acts& a = acts(count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cc::expand(a.read));
    benchmark::DoNotOptimize(cc::points(notebook(), a.read));
    benchmark::DoNotOptimize(cc::project(notebook(), a.read));
  }
}

void authorize(benchmark::State& state, std::size_t count) {
  const Acts& a = acts(count);
  if (const auto refusal = cc::authorize(notebook(), a.read, a.one_more, a.one_more.actor, false))
    state.SkipWithError(("the last act should be authorised, not " + *refusal).c_str());
  for (auto _ : state)
    benchmark::DoNotOptimize(cc::authorize(notebook(), a.read, a.one_more, a.one_more.actor, false));
}

// An activation carrying the maximal notebook, whose pointings imply some
// 100,000 statements: reading its text against expanding it and settling
// every point it implies.
struct Activation {
  std::string text;
  std::vector<cc::Received> read;
};
const Activation& activation() {
  static const Activation value = [] {
    cc::Received start{{common::Uuid::parse("5d41402a-bc4b-4a76-b971-9d911017c592").value(), cahier, manager,
                        "Marie MARTIN", "2024-03-01T08:00:00.000Z",
                        cc::Action{cc::Start{cc::Boxed<cv::CahierVt>(notebook())}}},
                       "", false, std::nullopt};
    return Activation{common::to_text(start), {start}};
  }();
  return value;
}
void activation_reading(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::from_text<cc::Received>(activation().text));
}
void activation_rules(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(cc::expand(activation().read));
    benchmark::DoNotOptimize(cc::points(notebook(), activation().read));
  }
}

// The floor of any projection: one copy of the maximal notebook, made and dropped.
void notebook_copy(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cv::CahierVt(notebook()));
}

std::vector<cc::Received> read_all(const Acts& a) {
  std::vector<cc::Received> read;
  read.reserve(a.texts.size());
  for (const std::string& text : a.texts) read.push_back(common::from_text<cc::Received>(text));
  return read;
}

// The projection as a view makes it: the acts read from their texts, then
// projected onto the notebook; against its floor, the acts read and the
// notebook copied once.
void projection(benchmark::State& state, std::size_t count) {
  const Acts& a = acts(count);
  for (auto _ : state) benchmark::DoNotOptimize(cc::project(notebook(), read_all(a)));
}
void projection_floor(benchmark::State& state, std::size_t count) {
  const Acts& a = acts(count);
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_all(a));
    benchmark::DoNotOptimize(cv::CahierVt(notebook()));
  }
}

void reading_10000(benchmark::State& state) { reading(state, 10000); }
void reading_20000(benchmark::State& state) { reading(state, 20000); }
void rules_10000(benchmark::State& state) { rules(state, 10000); }
void rules_20000(benchmark::State& state) { rules(state, 20000); }
void authorize_10000(benchmark::State& state) { authorize(state, 10000); }
void authorize_20000(benchmark::State& state) { authorize(state, 20000); }
void reading_40000(benchmark::State& state) { reading(state, 40000); }
void projection_10000(benchmark::State& state) { projection(state, 10000); }
void projection_floor_10000(benchmark::State& state) { projection_floor(state, 10000); }
void projection_40000(benchmark::State& state) { projection(state, 40000); }
void projection_floor_40000(benchmark::State& state) { projection_floor(state, 40000); }
void authorize_40000(benchmark::State& state) { authorize(state, 40000); }

#define REPEATED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
REPEATED(reading_10000);
REPEATED(rules_10000);
REPEATED(authorize_10000);
REPEATED(reading_20000);
REPEATED(rules_20000);
REPEATED(authorize_20000);
REPEATED(reading_40000);
REPEATED(authorize_40000);
REPEATED(notebook_copy);
REPEATED(projection_10000);
REPEATED(projection_floor_10000);
REPEATED(projection_40000);
REPEATED(projection_floor_40000);
REPEATED(activation_reading);
REPEATED(activation_rules);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        (void)notebook();
      },
      {{"rules_10000", "reading_10000"},
       {"authorize_10000", "reading_10000"},
       {"rules_20000", "reading_20000"},
       {"authorize_20000", "reading_20000"},
       {"notebook_copy", "reading_10000"},
       {"reading_20000", "reading_10000"},
       {"rules_20000", "rules_10000"},
       {"authorize_20000", "authorize_10000"},
       {"reading_40000", "reading_20000"},
       {"activation_rules", "activation_reading"},
       {"authorize_40000", "authorize_20000"},
       {"projection_10000", "projection_floor_10000"},
       {"projection_40000", "projection_floor_40000"},
       {"projection_40000", "projection_10000"}});
}
