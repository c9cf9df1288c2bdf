// Validation of a procedure document at every cap at once against reading
// the same document from its compact text: 2,000 sections holding 30,000
// blocks; one table of 500 rows of 100 cells with a cell of 10,000 bytes,
// 500 row heights, 100 column widths, 50,000 merges and 10,000 rich cells;
// a rich text of 1,000 paragraphs whose first holds 2,000 runs; a figure with
// a picture of 2,000,000 Base64 characters (1,500,000 bytes) and 50
// annotations; a branch of 30 choices; a text of 100,000 bytes; the longest
// title and reference. The document is accepted, so validation runs every
// rule and ends by measuring the compact text. Each benchmark is repeated 7
// times, the repetitions interleaved at random unless the command line says
// otherwise; after the table the run prints the ratios of the medians, of
// real and of CPU time (at most 1: the validation costs no more than reading).
// Writing the compact text is shown beside them.
#include "median_reporter.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/record.hpp>
#include <reference_protocol/procedures/validation.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace procedures = reference_protocol::procedures;

procedures::Block block(std::string id, procedures::Kind kind, std::string text) {
  procedures::Block b;
  b.id = std::move(id);
  b.kind = kind;
  b.text = std::move(text);
  b.review = procedures::Review::verifie;
  return b;
}

procedures::Run run(std::string text) {
  procedures::Run r;
  r.text = std::move(text);
  r.font_family = "Arial";
  r.font_size = 11;
  return r;
}

procedures::Block table() {
  procedures::Block t = block("table", procedures::Kind::structured_table, "Relevés");
  t.rows.assign(500, std::vector<std::string>(100));
  t.rows[0][0] = std::string(10'000, 'c');
  t.row_heights.assign(500, 14);
  t.column_widths.assign(100, 20);
  for (std::uint64_t r = 0; r < 500; ++r)
    for (std::uint64_t c = 0; c < 100; ++c) t.spans.push_back({r, c, 1, 1});
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    procedures::TableRich cell;
    cell.row = i / 100;
    cell.column = i % 100;
    cell.background = "#F0F0F0";
    if (i == 0) cell.rich = {{run(t.rows[0][0])}};
    t.table_rich.push_back(std::move(cell));
  }
  return t;
}

procedures::Block rich_text() {
  procedures::Block b = block("rich", procedures::Kind::rich_text, "");
  procedures::RichText rich(1000, {run("b")});
  rich[0].assign(2000, run("a"));
  b.text = std::string(2000, 'a');
  for (std::size_t i = 1; i < rich.size(); ++i) b.text += "\nb";
  b.rich = std::move(rich);
  return b;
}

procedures::Block figure() {
  procedures::Block b = block("figure", procedures::Kind::annotated_figure, "Schéma du relais");
  std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8);
  for (std::size_t i = bytes.size(); i < 1'500'000; ++i) bytes.push_back(static_cast<char>(i * 2654435761u >> 24));
  procedures::ImageAsset image;
  image.sha256 = common::sha256_hex(bytes);
  image.mime = "image/png";
  image.data = common::base64_encode(bytes);
  image.name = "relais.png";
  image.provenance = "Planche 4";
  b.image = std::move(image);
  for (int i = 0; i < 50; ++i) b.annotations.push_back({"a" + std::to_string(i), i / 50.0, 1 - i / 50.0, "Repère"});
  return b;
}

procedures::Document at_every_cap() {
  procedures::Document d;
  d.schema_version = 1;
  d.procedure_id = "proc-caps";
  d.revision_id = "rev-1";
  d.reference = std::string(100, 'R');
  d.title = std::string(500, 'T');
  d.version = "A";
  d.owner = "Maintenance";
  d.rights_verified = true;
  d.distribution = "global";
  d.family = "Relais";
  d.effective_at = "2024-01-01T00:00:00+01:00";
  d.source = procedures::Source{std::string(64, 'a'), 2000, "notice.pdf"};
  procedures::Block branch = block("branch", procedures::Kind::branch, "Quel montage ?");
  for (int i = 0; i < 30; ++i) branch.choices.push_back("montage " + std::to_string(i));
  procedures::Block measure = block("measure", procedures::Kind::measurement, "Tension aux bornes");
  measure.measurement = procedures::Criterion{"V", 2, "11,50", "12,60", true, true, true, "IN 1234 §3", "v1"};
  measure.condition = procedures::Condition{"branch", "montage 3"};
  std::vector<procedures::Block> specials{table(), rich_text(), figure(), branch, measure,
                                          block("long", procedures::Kind::technical_step, std::string(100'000, 'x'))};
  int count = 0;
  for (int s = 0; s < 2000; ++s) {
    procedures::Section section{"s" + std::to_string(s), "Section", {}};
    for (int i = 0; i < 15; ++i, ++count) {
      if (count < static_cast<int>(specials.size())) {
        section.blocks.push_back(specials[static_cast<std::size_t>(count)]);
        continue;
      }
      procedures::Block step = block("b" + std::to_string(count), procedures::Kind::technical_step, "Serrer les bornes");
      step.source = procedures::Provenance{static_cast<std::uint32_t>(1 + count % 2000), "Serrer", {{0.1, 0.2, 0.9, 0.3}}, "ocr"};
      step.layout = procedures::BlockLayout{{}, 56, 480, 6, 14};
      section.blocks.push_back(std::move(step));
    }
    d.sections.push_back(std::move(section));
  }
  return d;
}

const std::string& document_text() {
  static const std::string text = common::to_text(at_every_cap());
  return text;
}

void procedure_read(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::from_text<procedures::Document>(document_text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document_text().size()));
}

void procedure_validate(benchmark::State& state) {
  const procedures::Document document = common::from_text<procedures::Document>(document_text());
  for (auto _ : state) {
    const auto problem = procedures::validate(document);
    if (problem) state.SkipWithError(std::string(*problem).c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document_text().size()));
}

void procedure_write(benchmark::State& state) {
  const procedures::Document document = common::from_text<procedures::Document>(document_text());
  for (auto _ : state) benchmark::DoNotOptimize(common::to_text(document));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document_text().size()));
}

#define REPEATED(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true)
REPEATED(procedure_read);
REPEATED(procedure_validate);
REPEATED(procedure_write);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv, [] { std::printf("document at every cap: %zu bytes of compact text\n", document_text().size()); },
      {{"procedure_validate", "procedure_read"}, {"procedure_write", "procedure_read"}});
}
