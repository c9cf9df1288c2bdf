// The check of a knowledge release against reading it: `validate` of a
// release near the 8 MiB cap (proofs, entities, assertions, mentions and
// models in the proportions 2 : 1 : 1 : 1 : 1/100, every rule backed) against
// decoding the same bytes plus one SHA-256 of them; and a release over a count
// limit, read then refused, against reading it alone.
#include "knowledge_fixtures.hpp"

#include "common/hash.hpp"

#include "median_reporter.hpp"

#include <cstdio>
#include <string>

namespace {

using namespace knowledge_fixtures;

// Scales are kept to multiples of this, so that the division into rules per model leaves no
// assertion without a rule.
constexpr int model_count = 100;

// Builds in dependency order: assertions are given the proofs already stored, and mentions look
// theirs up with `at`. A scale of 5,000 gives 10,000 proofs, 5,000 entities, assertions and
// mentions, and 100 models of 50 rules.
bundle::Bundle release_of_scale(int scale) {
  bundle::Bundle release = release_envelope();
  for (int i = 0; i < 2 * scale; ++i) {
    const std::string id = "preuve-" + std::to_string(i);
    release.proofs.emplace(id, library_proof(id, "Le signal C" + std::to_string(i) +
                                                     " protège l’aiguille " + std::to_string(i) + " du poste PN."));
  }
  for (int i = 0; i < scale; ++i) {
    const std::string id = "entite-" + std::to_string(i);
    release.entities.emplace(id, library_entity(id, "Signal C" + std::to_string(i)));
  }
  for (int i = 0; i < scale; ++i) {
    const std::string id = "assertion-" + std::to_string(i);
    // Assertion i cites proofs 2i and 2i+1, so no proof is shared or left over. The modulo closes
    // the entities into a ring: at scale 5,000 the last assertion links entite-4999 to entite-0
    // instead of an entity that does not exist.
    release.assertions.emplace(
        id, validated_assertion(id, "entite-" + std::to_string(i), "entite-" + std::to_string((i + 1) % scale),
                                {{"preuve-" + std::to_string(2 * i), "preuve-" + std::to_string(2 * i + 1)}},
                                release.proofs));
  }
  const int rules_per_model = scale / model_count;
  for (int m = 0; m < model_count; ++m) {
    std::vector<impact::Rule> rules;
    for (int r = 0; r < rules_per_model; ++r) {
      const impact::Condition when{impact::Condition::Op::all, {}, {fact("a"), {impact::Condition::Op::negation, {}, {fact("b")}}}};
      // Rule ids restart in each model, but the assertion index runs on across models: with 50
      // rules per model, rule 7 of model 3 takes assertion-157.
      rules.push_back(rule("regle-" + std::to_string(r), "assertion-" + std::to_string(m * rules_per_model + r), when, "b"));
    }
    release.models.push_back(model("modele-" + std::to_string(m), std::move(rules)));
  }
  bind_rules(release);
  for (int i = 0; i < scale; ++i) {
    // Only the even proofs get a mention, one per entity. `front` needs at least one candidate in
    // each of these texts, so a change to the proof wording must keep one.
    const Proof& proof = release.proofs.at("preuve-" + std::to_string(2 * i));
    release.mentions.push_back(resolution(mentions::candidates(proof).front(), proof, "entite-" + std::to_string(i)));
  }
  return release;
}

struct Fixture {
  std::string payload;
  bundle::Bundle release;
  std::string over_limit_payload;
};

// The largest release of those proportions that fits the cap, and the same
// release with models past their limit.
const Fixture& fixture() {
  static const Fixture built = [] {
    int scale = 10'000;
    std::string payload = common::to_text(release_of_scale(scale));
    while (payload.size() > bundle::release_size_cap) {
      // Shrinks in proportion to the overshoot, with 2% to spare because size is not exactly
      // linear in scale. A payload twice the cap at 10,000 gives 4,900, already a multiple of 100;
      // one 1.5 times the cap gives 6,533, rounded down to 6,500. Each pass lowers the scale, so
      // the loop cannot stall.
      scale = static_cast<int>(scale * 0.98 * static_cast<double>(bundle::release_size_cap) / static_cast<double>(payload.size()));
      scale -= scale % model_count;
      payload = common::to_text(release_of_scale(scale));
    }
    bundle::Bundle over = bundle::read_release(payload);
    while (over.models.size() <= bundle::max_models) over.models.push_back(model("vide-" + std::to_string(over.models.size())));
    // The release is decoded from the payload, not kept from the builder, so validation is timed
    // on the content that the baseline decodes.
    return Fixture{payload, bundle::read_release(payload), common::to_text(over)};
  }();
  return built;
}

// The fixture is fetched before the loop, which keeps its costly construction out of the timing.
void decode_and_hash(benchmark::State& state) {
  const std::string& payload = fixture().payload;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bundle::read_release(payload));
    benchmark::DoNotOptimize(common::sha256_hex(payload));
  }
}

void validate_release(benchmark::State& state) {
  const bundle::Bundle& release = fixture().release;
  for (auto _ : state) {
    const Checked checked = release.validate();
    if (!checked) state.SkipWithError("the release should pass");
    benchmark::DoNotOptimize(checked);
  }
}

void read_over_limit(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bundle::read_release(fixture().over_limit_payload));
}

// Decodes afresh in each iteration, as its baseline does, so the gap between the two is the cost
// of the refusal.
void read_and_refuse_over_limit(benchmark::State& state) {
  for (auto _ : state) {
    const Checked checked = bundle::read_release(fixture().over_limit_payload).validate();
    if (checked) state.SkipWithError("the release should be refused");
    benchmark::DoNotOptimize(checked);
  }
}

BENCHMARK(decode_and_hash)->Unit(benchmark::kMillisecond);
BENCHMARK(validate_release)->Unit(benchmark::kMillisecond);
BENCHMARK(read_over_limit)->Unit(benchmark::kMillisecond);
BENCHMARK(read_and_refuse_over_limit)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        const Fixture& f = fixture();
        // The first model's rule count stands for all, since each model receives the same number.
        std::printf("release: %zu bytes, %zu proofs, %zu entities, %zu assertions, %zu mentions, %zu models of %zu rules;"
                    " over the model limit: %zu bytes\n",
                    f.payload.size(), f.release.proofs.size(), f.release.entities.size(), f.release.assertions.size(),
                    f.release.mentions.size(), f.release.models.size(), f.release.models.front().rules.size(),
                    f.over_limit_payload.size());
      },
      {{"validate_release", "decode_and_hash"}, {"read_and_refuse_over_limit", "read_over_limit"}});
}
