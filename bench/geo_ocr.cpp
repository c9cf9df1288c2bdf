// The plan reading's native helpers through the registry, each against its
// baseline in the same run:
// - geo_local_ocr of an A1 page (48 tiles, words scattered over it), its
//   cache row removed before each call, against drawing and recognising the
//   same 48 tiles by the same poppler and Tesseract pair called directly
//   (goal: at most 1.2x);
// - its cached second call against a geo_cache read of the same key (at
//   most 1.5x);
// - geo_document_ocr of 30 pages of 1 MB readings against selecting the
//   same rows alone (at most 2x), and against its floor: each of the same
//   readings read from its row and checked to be in the written form; the
//   check of the 30 readings alone, already read, against selecting the rows
//   (2x is out of reach while it takes longer than the selection).
// Medians of the repetitions interleaved at random (a recognition of the A1
// page takes tens of seconds: `--benchmark_repetitions=3` keeps a run short).
//   build/bench/bench_geo_ocr
#include "median_reporter.hpp"

#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "commands/all.hpp"
#include "common/hash.hpp"
#include "common/json.hpp"
#include "startup/database.hpp"
#include "platform/local_ocr.hpp"
#include "platform/pdf_drawing.hpp"
#include "platform/text_recognition.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/registry.hpp"
#include "sqlite/blob_view.hpp"
#include "tests/geo/hand_pdf.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
constexpr double a1_width = 1684;
constexpr double a1_height = 2384;

// An A1 page with a label in every 160 × 120-point cell of a grid.
std::string a1_pdf() {
  std::string stream;
  int n = 0;
  for (int y = 60; y < a1_height - 40; y += 120)
    for (int x = 40; x < a1_width - 120; x += 160)
      stream += fmt::format("BT /F1 10 Tf {} {} Td (C{} SIG {}) Tj ET\n", x, y, ++n, (x + y) % 97);
  return geo_testing::one_page_pdf(a1_width, a1_height, stream);
}

struct Workstation {
  shell::App app{2, 2};
  shell::Registry registry{app};
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
  std::string pdf = a1_pdf();
  std::string digest = common::sha256_hex(pdf);
  std::string source_id = "0d9c7b64-5f0e-4f5c-8a57-0d1c2b3a4f59";
  std::string key;

  Workstation() {
    cloud::set_up_guard(false);
    app.states().manage(state);
    commands::register_all(registry);
    key = nlohmann::json::array({"geo-vision-1", digest, 1}).dump();
    state->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) VALUES"
          "('u','Anne','Martin','admin','x','admin','2024-01-01T00:00:00+00:00')");
      store.connection.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}','u','t','t')",
          project);
      store.connection.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan-a1.pdf',?3,'pdf',?4)", source_id, project,
                               digest,
                               std::span(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size()));
      domain::User user;
      user.id = "u";
      user.first_name = "Anne";
      user.last_name = "Martin";
      user.username = "admin";
      user.role = domain::Role::admin;
      store.session = shell::Session{user, store.clock().monotonic()};
      seed_documentary_pages(store.connection);
    });
  }

  // An input document whose 30 pages each hold a reading of about 1 MB.
  void seed_documentary_pages(sqlite::Connection& db) const {
    const std::string version = nlohmann::json{{"id", "v1"}, {"sourceId", "0d9c7b64-5f0e-4f5c-8a57-0d1c2b3a4f60"},
                                               {"hash", digest}, {"name", "plan.pdf"}, {"kind", "pdf"},
                                               {"size", pdf.size()}, {"uploadedBy", "u"}, {"uploadedByName", "A"},
                                               {"uploadedAt", "2025-01-01T00:00:00+00:00"}}
                                    .dump();
    db.execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('d-pt',?1,1,?2,'t')",
               project,
               R"({"section":"200.PT","title":"Plan","createdBy":"u","createdAt":"2025-01-01T00:00:00+00:00",)"
               R"("versions":[)" + version + "]}");
    nlohmann::json reading{{"width", 595}, {"height", 842}, {"blocks", nlohmann::json::array()}};
    // The size of the reading's text kept as it grows, rather than written again at each block.
    for (std::size_t size = reading.dump().size(), i = 0; size < 1'000'000; ++i) {
      nlohmann::json block{{"bounds", {i % 595, i % 842, i % 595 + 20, i % 842 + 8}},
                           {"text", fmt::format("Repère {} du poste 2", i)}};
      size += block.dump().size() + (i > 0 ? 1 : 0);
      reading["blocks"].push_back(std::move(block));
    }
    const std::string text = reading.dump();
    for (int page = 1; page <= 30; ++page)
      db.execute("INSERT INTO document_ocr_pages VALUES(?1,'d-pt',?2,?3,'page','mistral-ocr-4-1',?4,'t')", project,
                 digest, page, text);
  }

  std::string call(const char* name, const nlohmann::json& arguments) {
    auto answered = std::make_shared<std::promise<shell::Answer>>();
    auto future = answered->get_future();
    registry.invoke({name, shell::JsonText{arguments.dump()}, {"main", "main", shell::Origin::Local, nullptr}},
                    [answered](shell::Answer answer) { answered->set_value(std::move(answer)); });
    shell::Answer answer = future.get();
    if (answer.form == shell::Answer::Form::Failure) throw std::runtime_error(std::string(name) + ": " + answer.json);
    return std::move(answer.json);
  }
  nlohmann::json local_ocr_arguments() const {
    return {{"projectId", project}, {"id", source_id}, {"expectedSha", digest}, {"page", 1}};
  }
  void forget_reading() {
    state->with_store("", [](shell::Store& store) { store.connection.execute("DELETE FROM geo_analysis_cache"); });
  }
};

Workstation& station() {
  static Workstation made;
  return made;
}

void geo_local_ocr(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    station().forget_reading();
    state.ResumeTiming();
    benchmark::DoNotOptimize(station().call("geo_local_ocr", station().local_ocr_arguments()));
  }
}

void draw_and_recognise_tiles(benchmark::State& state) {
  const std::span<const std::uint8_t> pdf(reinterpret_cast<const std::uint8_t*>(station().pdf.data()),
                                          station().pdf.size());
  for (auto _ : state) {
    const auto drawing = local_ocr::pdf_drawing();
    const auto recognition = local_ocr::text_recognition();
    const auto document = drawing->open(pdf);
    const auto page = document->page(1);
    std::size_t seen = 0;
    for (const local_ocr::Tile& tile : local_ocr::tiles(a1_width, a1_height)) {
      auto bitmap = local_ocr::gray_bitmap(local_ocr::pixels_of(tile.width), local_ocr::pixels_of(tile.height));
      if (!bitmap || !page->draw(tile, a1_height, *bitmap)) throw std::runtime_error("drawing failed");
      seen += recognition->recognise(*bitmap).value().size();
    }
    benchmark::DoNotOptimize(seen);
  }
}

void geo_local_ocr_cached(benchmark::State& state) {
  station().call("geo_local_ocr", station().local_ocr_arguments());
  for (auto _ : state) benchmark::DoNotOptimize(station().call("geo_local_ocr", station().local_ocr_arguments()));
}

void geo_cache_read(benchmark::State& state) {
  station().call("geo_local_ocr", station().local_ocr_arguments());
  const nlohmann::json arguments{{"projectId", project}, {"key", station().key}};
  for (auto _ : state) benchmark::DoNotOptimize(station().call("geo_cache", arguments));
}

void geo_document_ocr(benchmark::State& state) {
  std::vector<int> pages(30);
  for (int i = 0; i < 30; ++i) pages[i] = i + 1;
  const nlohmann::json arguments{{"projectId", project}, {"documentId", "d-pt"}, {"versionId", "v1"}, {"pages", pages}};
  for (auto _ : state) benchmark::DoNotOptimize(station().call("geo_document_ocr", arguments));
}

void select_rows(benchmark::State& state) {
  for (auto _ : state)
    station().state->with_store("", [](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare(
          "SELECT page,engine,payload FROM document_ocr_pages WHERE project_id=?1 AND document_id='d-pt' AND "
          "source_hash=?2 AND step='page' ORDER BY page,engine DESC");
      rows.bind_all(project, station().digest);
      std::size_t bytes = 0;
      while (rows.step()) bytes += rows.column_text(2).size();
      benchmark::DoNotOptimize(bytes);
    });
}

// The floor of geo_document_ocr: the same rows, each reading read from its
// row's pages into one buffer and checked to be in the written form, as any
// answer vouching for the stored text must.
void select_and_check_rows(benchmark::State& state) {
  std::vector<std::size_t> members;
  std::string reading;
  for (auto _ : state)
    station().state->with_store("", [&](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare(
          "SELECT page,engine,rowid FROM document_ocr_pages WHERE project_id=?1 AND document_id='d-pt' AND "
          "source_hash=?2 AND step='page' ORDER BY page,engine DESC");
      rows.bind_all(project, station().digest);
      std::size_t written = 0;
      while (rows.step()) {
        reading.clear();
        sqlite::RowValue(store.connection, "document_ocr_pages", "payload", rows.column_int(2)).append_to(reading);
        written += common::is_written_form(reading, &members) ? 1 : 0;
      }
      if (written != 30) throw std::runtime_error("a reading is not in the written form");
    });
}

// The check alone of the same 30 readings, read from their rows beforehand.
void check_readings(benchmark::State& state) {
  std::vector<std::string> readings;
  station().state->with_store("", [&](shell::Store& store) {
    sqlite::Statement rows = store.connection.prepare(
        "SELECT payload FROM document_ocr_pages WHERE project_id=?1 AND document_id='d-pt' AND source_hash=?2 AND "
        "step='page' ORDER BY page,engine DESC");
    rows.bind_all(project, station().digest);
    while (rows.step()) readings.emplace_back(rows.column_text(0));
  });
  std::vector<std::size_t> members;
  for (auto _ : state) {
    std::size_t written = 0;
    for (const std::string& reading : readings) written += common::is_written_form(reading, &members) ? 1 : 0;
    if (written != 30) throw std::runtime_error("a reading is not in the written form");
  }
}

BENCHMARK(geo_local_ocr)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(draw_and_recognise_tiles)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(geo_local_ocr_cached)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(geo_cache_read)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(geo_document_ocr)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(select_rows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(select_and_check_rows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(check_readings)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("A1 page: %zu tiles, PDF of %zu bytes\n", local_ocr::tiles(a1_width, a1_height).size(),
                    station().pdf.size());
      },
      {{"geo_local_ocr", "draw_and_recognise_tiles"},
       {"geo_local_ocr_cached", "geo_cache_read"},
       {"geo_document_ocr", "select_rows"},
       {"geo_document_ocr", "select_and_check_rows"},
       {"check_readings", "select_rows"}});
}
