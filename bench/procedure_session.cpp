// The session rules on a maximal execution session against one strict read
// of it: a submitted session whose compact text is 849,999 bytes, the most
// the size rule admits, with as many check blocks and "done" results as fit
// beside one evidence file of 400,000 base64 characters (300,000 bytes of
// PDF). `valid` then runs every rule: the size, the document validation, each
// result against its block, the decoding and digest of the evidence, and the
// completeness over the active blocks. `follows` judges the step to
// "validated" with a reviewer, which compares the documents, results and
// evidence whole. Each benchmark is repeated 7 times, the repetitions
// interleaved at random unless the command line says otherwise; the run ends
// with the ratios of the medians against the read.
#include "median_reporter.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/record.hpp>
#include <common/record_length.hpp>
#include <sync_protocol/procedure.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

namespace procedures = reference_protocol::procedures;
using sync_protocol::procedure::Evidence;
using sync_protocol::procedure::ProcedureSession;
using sync_protocol::procedure::ResultEntry;

procedures::Block check_block(std::string id, procedures::Kind kind = procedures::Kind::check) {
  procedures::Block block;
  block.id = std::move(id);
  block.kind = kind;
  block.text = "Contrôler le serrage des bornes";
  block.review = procedures::Review::verifie;
  return block;
}

ProcedureSession maximal() {
  ProcedureSession session;
  session.document.schema_version = 1;
  session.document.procedure_id = "proc-1";
  session.document.revision_id = "rev-1";
  session.document.reference = "MO 0001";
  session.document.title = "Contrôle des relais";
  session.document.version = "A";
  session.document.owner = "Maintenance";
  session.document.rights_verified = true;
  session.document.distribution = "global";
  session.document.family = "Essais";
  session.document.effective_at = "2024-01-01T00:00:00Z";
  session.state = "submitted";
  session.equipment = "Poste 12";
  session.created_at = "2024-05-02T08:30:00Z";
  session.updated_at = "2024-05-02T09:30:00Z";
  session.creator = "u-1";

  auto& blocks = session.document.sections.emplace_back(procedures::Section{"s1", "Contrôles", {}}).blocks;
  blocks.push_back(check_block("preuve", procedures::Kind::evidence_requirement));
  session.results["preuve"] = {"done", std::nullopt, std::nullopt, "Relevé joint", std::nullopt};
  const std::string pdf = "%PDF-" + std::string(300'000 - 5, 'p');
  session.evidence.push_back(
      Evidence{"e1", "preuve", "releve.pdf", "application/pdf", common::sha256_hex(pdf), common::base64_encode(pdf)});

  constexpr std::size_t target = ProcedureSession::max_text_bytes - 1;
  const std::size_t start = common::text_length(session);
  blocks.push_back(check_block("b00000"));
  session.results["b00000"] = {"done", std::nullopt, std::nullopt, "Conforme", std::nullopt};
  const std::size_t per_block = common::text_length(session) - start;
  for (std::size_t i = 1; common::text_length(session) + per_block <= target; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "b%05zu", i);
    blocks.push_back(check_block(id));
    session.results[id] = {"done", std::nullopt, std::nullopt, "Conforme", std::nullopt};
  }
  blocks.back().text.append(target - common::text_length(session), 'x');
  return session;
}

const std::string& session_text() {
  static const std::string text = common::to_text(maximal());
  return text;
}

void session_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::from_text<ProcedureSession>(session_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * session_text().size()));
}

void session_valid(benchmark::State& state) {
  const auto session = common::from_text<ProcedureSession>(session_text());
  if (!session.valid()) state.SkipWithError("the maximal session is not valid");
  for (auto _ : state) benchmark::DoNotOptimize(session.valid());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * session_text().size()));
}

void session_follows(benchmark::State& state) {
  const auto stored = common::from_text<ProcedureSession>(session_text());
  auto proposal = stored;
  proposal.state = "validated";
  proposal.reviewer = "chef";
  proposal.reviewed_at = "2024-05-04T10:00:00Z";
  if (!proposal.follows(stored)) state.SkipWithError("the step to validated is refused");
  for (auto _ : state) benchmark::DoNotOptimize(proposal.follows(stored));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * session_text().size()));
}

#define REPEATED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)
REPEATED(session_read);
REPEATED(session_valid);
REPEATED(session_follows);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        const auto session = common::from_text<ProcedureSession>(session_text());
        std::printf("maximal session: %zu bytes of compact text, %zu blocks, %zu results, one evidence of %zu "
                    "characters\n",
                    session_text().size(), session.document.sections[0].blocks.size(), session.results.size(),
                    session.evidence[0].data.size());
      },
      {{"session_valid", "session_read"}, {"session_follows", "session_read"}});
}
