// Procedure downloads from the documentary double:
//  - one revision fetched on demand (a package of about 30 MiB whose
//    document shows 100 distinct images of 1,000,000 bytes), checked and
//    stored, against the same bytes fetched by the same client unchecked;
//  - the synchronisation of a 5,000-item manifest (nothing kept), against
//    verifying and parsing that manifest alone.
//   build/bench/bench_procedure_fetch
#include "median_reporter.hpp"

#include "database/open.hpp"
#include "procedure_cache/decode.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_cache/demand/manifest.hpp"
#include "procedure_cache/demand/package.hpp"
#include "procedure_cache/key.hpp"
#include "procedure_cache/store.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "testing/central_doubles.hpp"
#include "tests/procedures/signed_packages.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include <common/base64.hpp>
#include <reference_protocol/envelope.hpp>

#include <stdexcept>

namespace {

using namespace procedure_packages;
namespace demand = commands::procedures::demand;
namespace transfer = references::remote::transfer;

constexpr std::size_t images = 100;
constexpr std::size_t image_size = 1'000'000;
constexpr std::size_t text_blocks = 330;
constexpr std::size_t block_text = 95'000;
constexpr std::size_t manifest_items = 5'000;

std::string pseudo_random(std::size_t size, std::uint32_t seed) {
  std::string made(size, '\0');
  for (char& c : made) {
    seed = seed * 1'664'525U + 1'013'904'223U;
    c = static_cast<char>(seed >> 24);
  }
  return made;
}

struct Bench {
  doubles::CentralDoubles doubles;
  shell::App app{2, 4};
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>(database::open(":memory:"));
  std::optional<demand::Connection> connection;
  std::vector<std::string> image_digests;
  std::string package_path;
  json package_item;
  json sync_manifest;
  std::string sync_answer;

  Bench() {
    procedure_cache::use_documentary_key(doubles.procedure_key());
    app.states().manage(state);
    state->with_store("", [](shell::Store& store) {
      store.session = shell::Session{domain::User{"u", "Anne", "Martin", "amartin", domain::Role::technician, {}},
                                     store.clock().monotonic()};
    });
    cloud::Config config;
    config.documentary = doubles.documentary();
    config.authority = doubles.authority();
    connection.emplace(demand::Connection{transfer::client_with_policy(config, std::nullopt, false), "jeton"});

    json blocks = json::array();
    json served_images = json::object();
    for (std::size_t i = 0; i < images; ++i) {
      const std::string bytes = png(pseudo_random(image_size - 8, static_cast<std::uint32_t>(i + 1)));
      image_digests.push_back(reference_protocol::hash(bytes));
      served_images[image_digests.back()] = common::base64_encode(bytes);
      blocks.push_back(figure("f" + std::to_string(i), bytes));
    }
    for (std::size_t i = 0; i < text_blocks; ++i)
      blocks.push_back(block("t" + std::to_string(i), std::string(block_text, static_cast<char>('a' + i % 26))));
    const json text = document("proc-1", "rev-1", blocks);
    const json served = doubles.control(
        {{"op", "procedures"}, {"documents", {{"rev-1", package_payload(text)}}}, {"images", served_images}});
    package_item = {{"id", "rev-1"}, {"state", "published"}, {"sha256", served["documents"]["rev-1"]["sha256"]},
                    {"size", served["documents"]["rev-1"]["size"]}, {"document", metadata_of(text)}};
    package_path = "/procedures/document/rev-1?" + std::string(demand::capability_query);

    json items = json::array();
    for (std::size_t i = 0; i < manifest_items; ++i) {
      const std::string n = std::to_string(i);
      items.push_back(manifest_item(document("proc-" + n, "rev-" + n), "package " + n));
    }
    sync_manifest = manifest_payload(std::move(items));
    const json answered = doubles.control({{"op", "procedures"}, {"manifest", sync_manifest}});
    sync_answer = transfer::bounded(connection->client,
                                    transfer::request(connection->client, "GET",
                                                      "/procedures/manifest?" + std::string(demand::capability_query),
                                                      connection->token),
                                    transfer::json_answer_cap)
                      .body;
    if (reference_protocol::hash(sync_answer) != answered["manifest"]["sha256"]) throw std::runtime_error("manifest");
  }

  template <class Result>
  Result run(asio::awaitable<Result> work) {
    return asio::co_spawn(app.runtime().tasks(), std::move(work), asio::use_future).get();
  }
  void with_db(const std::function<void(sqlite::Connection&)>& work) {
    state->with_store("", [&](shell::Store& store) { work(store.connection); });
  }
};
Bench* bench = nullptr;

void fetch_checked_and_stored(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench->with_db([](sqlite::Connection& db) {
      db.execute_batch(
          "DELETE FROM procedure_image_refs;DELETE FROM procedure_document_cache;DELETE FROM procedure_image_cache");
      procedure_cache::put_catalog(db, manifest_payload(json::array({bench->package_item})));
    });
    state.ResumeTiming();
    const auto document = bench->run(demand::fetch(bench->app, *bench->connection,
                                                   demand::Guard{"u", cloud::EPOCH.load()}, "rev-1"));
    benchmark::DoNotOptimize(document.revision_id.data());
  }
}

void same_bytes_unchecked(benchmark::State& state) {
  const demand::Connection& connection = *bench->connection;
  for (auto _ : state) {
    const std::string package =
        bench->run(transfer::send_json_within(bench->app.runtime(), connection.client, "GET", bench->package_path,
                                              connection.token, std::nullopt, demand::max_package_size, {}));
    benchmark::DoNotOptimize(package.data());
    for (const std::string& digest : bench->image_digests) {
      const cloud::HttpAnswer answer = transfer::bounded(
          connection.client, transfer::request(connection.client, "GET", "/procedures/images/" + digest, connection.token),
          demand::max_image_bytes);
      if (answer.body.size() != image_size) throw std::runtime_error("short image");
    }
  }
}

void sync_five_thousand_items(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench->with_db([](sqlite::Connection& db) { db.execute("DELETE FROM procedure_catalog_cache"); });
    state.ResumeTiming();
    const json listed = bench->run(
        demand::sync_over(bench->app, *bench->connection, demand::Guard{"u", cloud::EPOCH.load()}));
    if (listed["items"].size() != manifest_items) throw std::runtime_error("items");
  }
}

void verify_and_parse_manifest(benchmark::State& state) {
  const auto key = procedure_cache::key();
  for (auto _ : state) {
    const json payload =
        commands::procedures::verified_payload(bench->sync_answer, key, reference_protocol::default_payload_cap);
    benchmark::DoNotOptimize(payload.size());
  }
}

}  // namespace

BENCHMARK(fetch_checked_and_stored)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(same_bytes_unchecked)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sync_five_thousand_items)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(verify_and_parse_manifest)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Bench made;
  bench = &made;
  run_against_baselines(
      argc, argv,
      [] { std::printf("procedure downloads from the documentary double: a 30 MiB package and 100 images; a 5,000-item manifest\n"); },
      {{"fetch_checked_and_stored", "same_bytes_unchecked"}, {"sync_five_thousand_items", "verify_and_parse_manifest"}});
}
