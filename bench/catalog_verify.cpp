// The signed library verification and the extension check on a maximal
// catalogue: an 8 MiB payload at the validation's bounds where they fit
// (10,000 categories in one chain, 100 NS1 versions whose sources are the
// last editions of the list, 100 purge orders), and as many documents as the
// payload cap leaves room for, each replacing the next, one in ten with a
// search index descriptor. Baselines in the same run: the signature check alone and the
// strict reading alone, which verify contains.
//
// Then the two lookups that a plain reading of the rules makes quadratic (the
// category parent walk, the search of each NS1 version's source edition) are
// timed on growing catalogues, with the fitted complexity printed by the
// benchmark library ("BigO"), and the time per element at each size.
#include "reference_protocol/catalog.hpp"
#include "reference_protocol/decode.hpp"
#include "reference_protocol/envelope.hpp"
#include "reference_protocol/history.hpp"
#include "reference_protocol/library.hpp"

#include "catalogue_rows.hpp"

#include "common/base64.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace reference_protocol;
using namespace catalogue_rows;

void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

Catalog skeleton() {
  Catalog catalog;
  catalog.schema_version = 5;
  catalog.library_id = "com.corvantile.studio.references";
  catalog.library_version = 41;
  catalog.published_at = "2024-06-01T08:00:00Z";
  catalog.expires_at = "2024-08-30T08:00:00Z";
  return catalog;
}

Catalog with_documents(std::size_t documents) {
  Catalog c = skeleton();
  c.categories = chain(10'000);
  for (std::size_t i = 0; i < documents; ++i) c.documents.push_back(document(i, i % 10 == 0));
  for (std::size_t i = 0; i + 1 < documents; ++i)
    c.relations.push_back({numbered("l", i), numbered("d", i), numbered("d", i + 1), std::nullopt, std::nullopt,
                           "replaces", "", "", "", author, "2024-05-01T00:00:00Z"});
  for (std::size_t i = 0; i < 100; ++i)
    c.withdrawals.push_back({numbered("d", i * 3), "Remplacé", "2024-05-02T00:00:00Z"});
  for (std::size_t i = 0; i < 100; ++i)
    c.purges.push_back({numbered("gone", i), {{numbered("gf", i), sha(i + 2'000'000)}}, "2024-04-01T00:00:00Z"});
  c.ns1 = ns1_library(c.documents, c.documents.size() - 100, 10);
  return c;
}

// The maximal catalogue: the most documents that fit, then padded (in a free
// NS1 value, which has no length rule) to exactly 8 MiB of payload.
const Catalog& maximal() {
  static const Catalog catalog = [] {
    std::size_t fits = 100, too_many = 10'001;
    while (too_many - fits > 1) {
      const std::size_t middle = (fits + too_many) / 2;
      (common::to_text(with_documents(middle)).size() <= library_payload_cap ? fits : too_many) = middle;
    }
    Catalog c = with_documents(fits);
    const std::size_t size = common::to_text(c).size() + std::string_view(R"("padding":"")").size();
    c.ns1->versions[0].payload["padding"] = std::string(library_payload_cap - size, 'x');
    require(common::to_text(c).size() == library_payload_cap, "the padding missed 8 MiB");
    return c;
  }();
  return catalog;
}

const std::string& payload() {
  static const std::string text = common::to_text(maximal());
  return text;
}

// An Ed25519 key pair made for the run; the envelope of the payload and the key that verifies it.
struct Signed {
  std::string envelope;
  std::optional<common::VerifyingKey> key;
};

const Signed& signed_payload() {
  static const Signed result = [] {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                                             EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    std::array<std::uint8_t, 32> raw{};
    std::size_t raw_length = raw.size();
    if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(payload().data()), payload().size()) != 1 ||
        EVP_PKEY_get_raw_public_key(pkey.get(), raw.data(), &raw_length) != 1)
      throw std::runtime_error("signing failed");
    Signed out;
    out.envelope = R"({"payloadBase64":")" + common::base64_encode(payload()) + R"(","signatureBase64":")" +
                   common::base64_encode(signature) + R"("})";
    out.key = *common::VerifyingKey::from_bytes(raw);
    return out;
  }();
  return result;
}

// The installed catalogue: the maximal one. The candidate adds a document.
const Catalog& candidate() {
  static const Catalog catalog = [] {
    Catalog c = maximal();
    c.documents.push_back(document(10'000, false));
    c.library_version += 1;
    return c;
  }();
  return catalog;
}

void verify_library(benchmark::State& state) {
  const Signed& s = signed_payload();
  for (auto _ : state) {
    auto library = verify(s.envelope, *s.key);
    require(library && library->catalog, "verify refused the maximal catalogue");
    benchmark::DoNotOptimize(library);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

void signature_only(benchmark::State& state) {
  const Signed& s = signed_payload();
  for (auto _ : state) benchmark::DoNotOptimize(verify_payload_within(s.envelope, *s.key, library_payload_cap));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

void strict_decode_only(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decode<Catalog>(payload(), library_payload_cap));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload().size()));
}

void validate_only(benchmark::State& state) {
  for (auto _ : state) require(maximal().validate().has_value(), "the maximal catalogue is refused");
}

void transition_only(benchmark::State& state) {
  for (auto _ : state) require(transition(maximal(), candidate()).has_value(), "transition refused");
}

void verify_then_transition(benchmark::State& state) {
  const Signed& s = signed_payload();
  for (auto _ : state) {
    const auto library = verify(s.envelope, *s.key);
    require(library && transition(maximal(), *library->catalog).has_value(), "verify then transition refused");
  }
}

BENCHMARK(verify_library)->Unit(benchmark::kMillisecond);
BENCHMARK(signature_only)->Unit(benchmark::kMillisecond);
BENCHMARK(strict_decode_only)->Unit(benchmark::kMillisecond);
BENCHMARK(validate_only)->Unit(benchmark::kMillisecond);
BENCHMARK(transition_only)->Unit(benchmark::kMillisecond);
BENCHMARK(verify_then_transition)->Unit(benchmark::kMillisecond);

// The category step on a chain of N categories listed leaf first.
void category_chain(benchmark::State& state) {
  Catalog c = skeleton();
  c.categories = chain(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) require(c.validate().has_value(), "chain refused");
  state.SetComplexityN(state.range(0));
}

// N documents and 100 NS1 versions whose sources are the last editions.
void ns1_sources(benchmark::State& state) {
  Catalog c = skeleton();
  for (std::size_t i = 0; i < static_cast<std::size_t>(state.range(0)); ++i) c.documents.push_back(document(i, false));
  for (Document& d : c.documents) d.category_ids.clear();
  c.ns1 = ns1_library(c.documents, c.documents.size() - 100, 0);
  for (auto _ : state) require(c.validate().has_value(), "NS1 catalogue refused");
  state.SetComplexityN(state.range(0));
}

BENCHMARK(category_chain)->Arg(625)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10'000)->Complexity()->Unit(
    benchmark::kMicrosecond);
BENCHMARK(ns1_sources)->Arg(625)->Arg(1250)->Arg(2500)->Arg(5000)->Arg(10'000)->Complexity()->Unit(
    benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("payload: %zu bytes (%zu documents, %zu categories, %zu relations), envelope: %zu bytes\n",
              payload().size(), maximal().documents.size(), maximal().categories.size(), maximal().relations.size(),
              signed_payload().envelope.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* ours, const char* baseline) {
    if (reporter.milliseconds.count(ours) && reporter.milliseconds.count(baseline))
      std::printf("%s / %s: %.2f\n", ours, baseline, reporter.milliseconds[ours] / reporter.milliseconds[baseline]);
  };
  ratio("verify_library", "signature_only");
  ratio("verify_library", "strict_decode_only");
  ratio("verify_then_transition", "verify_library");
  // Time per element at the smallest and the largest size: flat when linear.
  for (const char* name : {"category_chain", "ns1_sources"}) {
    const std::string small = std::string(name) + "/625", large = std::string(name) + "/10000";
    if (reporter.milliseconds.count(small) && reporter.milliseconds.count(large))
      std::printf("%s: %.3f us per element at 625, %.3f us at 10000\n", name, reporter.milliseconds[small] / 625,
                  reporter.milliseconds[large] / 10'000);
  }
  benchmark::Shutdown();
}
