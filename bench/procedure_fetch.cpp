// Procedure downloads from the documentary double:
//  - one revision fetched on demand, checked and stored, against the same
//    bytes fetched by the same client unchecked: a package of about 26 MiB
//    of text showing 3 images of 1,000,000 bytes, and a small package
//    showing 20 such images. (A document with its images in place must stay
//    within the 32 MiB of the publication rules, which a revision showing
//    100 such images never does: it is refused at its check.)
//  - the synchronisation of a 5,000-item manifest (nothing kept), against
//    verifying and parsing that manifest alone.
// Each has its floor beside it, what any implementation must do for the
// answer: the same bytes fetched, the checks the answer needs (for a
// revision: its hash, its signature, one strict reading of its payload, each
// image's hash and the publication rules on the document with its images),
// and one transaction of plain INSERTs of what is kept (for a revision: the
// package, the document's text and the images).
// Medians of 15 interleaved repetitions; each entry's ratio to its floor
// prints last.
//   build/bench/bench_procedure_fetch
#include "median_reporter.hpp"

#include "references/remote/documentary_key.hpp"
#include "account/guard.hpp"
#include "startup/database.hpp"
#include "procedure_cache/decode.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_cache/demand/manifest.hpp"
#include "procedure_cache/demand/package.hpp"
#include "procedure_cache/key.hpp"
#include "procedure_cache/store.hpp"
#include "sqlite/sqlite.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "testing/central_doubles.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include <common/base64.hpp>
#include <common/json.hpp>
#include <common/record.hpp>
#include <reference_protocol/envelope.hpp>
#include <reference_protocol/procedures/validation.hpp>

#include <stdexcept>

namespace {

using namespace procedure_packages;
namespace demand = procedure_cache::demand;
namespace transfer = references::remote::transfer;

constexpr std::size_t image_size = 1'000'000;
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

/// A plain table for the floors' writes.
sqlite::Connection plain_kept() {
  sqlite::Connection db = sqlite::Connection::open(":memory:");
  db.execute_batch("CREATE TABLE kept(id TEXT PRIMARY KEY, bytes BLOB NOT NULL)");
  return db;
}

struct Bench {
  doubles::CentralDoubles doubles;
  shell::App app{2, 4};
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
  std::optional<demand::Connection> connection;
  // The revision floors' table lives as long as the program's database, so
  // that each repetition writes where the one before freed its pages, as the
  // fetches do.
  sqlite::Connection floor_db = plain_kept();
  struct Revision {
    std::string id;
    json item;
    std::vector<std::string> image_digests;
  };
  Revision large_text;
  Revision many_images;
  json sync_manifest;
  std::string sync_answer;

  Bench() {
    references::remote::use_documentary_key(doubles.procedure_key());
    app.states().manage(state);
    state->with_store("", [](shell::Store& store) {
      store.session = shell::Session{domain::User{"u", "Anne", "Martin", "amartin", domain::Role::technician, {}},
                                     store.clock().monotonic()};
    });
    account::Service config;
    config.documentary = doubles.documentary();
    config.authority = doubles.authority();
    connection.emplace(demand::Connection{transfer::client_with_policy(config, std::nullopt, false), "jeton"});

    large_text = publish("rev-text", 290, 3, 1);
    many_images = publish("rev-images", 1, 20, 1000);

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

  /// A revision of its own procedure showing `images` distinct images beside `text_blocks` blocks of text.
  Revision publish(const std::string& id, std::size_t text_blocks, std::size_t images, std::uint32_t seed) {
    Revision made{id, json(), {}};
    json blocks = json::array();
    json served_images = json::object();
    for (std::size_t i = 0; i < images; ++i) {
      const std::string bytes = png(pseudo_random(image_size - 8, seed + static_cast<std::uint32_t>(i)));
      made.image_digests.push_back(reference_protocol::hash(bytes));
      served_images[made.image_digests.back()] = common::base64_encode(bytes);
      blocks.push_back(figure("f" + std::to_string(i), bytes));
    }
    for (std::size_t i = 0; i < text_blocks; ++i)
      blocks.push_back(block("t" + std::to_string(i), std::string(block_text, static_cast<char>('a' + i % 26))));
    const json text = document("proc-" + id, id, blocks);
    const json served =
        doubles.control({{"op", "procedures"}, {"documents", {{id, package_payload(text)}}}, {"images", served_images}});
    made.item = {{"id", id}, {"state", "published"}, {"sha256", served["documents"][id]["sha256"]},
                 {"size", served["documents"][id]["size"]}, {"document", metadata_of(text)}};
    return made;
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

void fetch_checked_and_stored(benchmark::State& state, const Bench::Revision& revision) {
  for (auto _ : state) {
    state.PauseTiming();
    bench->with_db([&](sqlite::Connection& db) {
      db.execute_batch(
          "DELETE FROM procedure_image_refs;DELETE FROM procedure_document_cache;DELETE FROM procedure_image_cache");
      procedure_cache::put_catalog(db, manifest_payload(json::array({revision.item})));
    });
    state.ResumeTiming();
    const auto document = bench->run(demand::fetch(bench->app, *bench->connection,
                                                   demand::Guard{"u", account::EPOCH.load()}, revision.id));
    benchmark::DoNotOptimize(document.revision_id.data());
  }
}

void same_bytes_unchecked(benchmark::State& state, const Bench::Revision& revision) {
  const demand::Connection& connection = *bench->connection;
  const std::string path = "/procedures/document/" + revision.id + "?" + std::string(demand::capability_query);
  for (auto _ : state) {
    const std::string package =
        bench->run(transfer::send_json_within(bench->app.runtime(), connection.client, "GET", path, connection.token,
                                              std::nullopt, demand::max_package_size, {}));
    benchmark::DoNotOptimize(package.data());
    for (const std::string& digest : revision.image_digests) {
      const net::HttpAnswer answer = transfer::bounded(
          connection.client, transfer::request(connection.client, "GET", "/procedures/images/" + digest, connection.token),
          demand::max_image_bytes);
      if (answer.body.size() != image_size) throw std::runtime_error("short image");
    }
  }
}

/// The floors' INSERT, prepared once for all their rows.
sqlite::Statement kept_insert(sqlite::Connection& db) { return db.prepare("INSERT INTO kept(id,bytes) VALUES(?1,?2)"); }

void insert_kept(sqlite::Statement& insert, const std::string& id, std::string_view bytes) {
  insert.bind_all_in_place(id, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  insert.run();
  insert.reset();
}

/// The package as its floor reads it: the document, any other member skipped.
struct SignedPackage {
  reference_protocol::procedures::Document document;
  static const common::Record<SignedPackage>& record() {
    static const common::Record<SignedPackage> record{
        "SignedPackage", {common::required("document", &SignedPackage::document)}, common::UnknownFields::ignored};
    return record;
  }
};

/// The unchecked bytes, the package hashed, its signature checked and its
/// payload read once by the strict reader, each image hashed, the
/// publication rules applied to the document with its images' bytes (not
/// written into it), and the package, the document's text (kept beside it,
/// as the cache keeps it) and the images written in one transaction.
void floor_checks_and_plain_writes(benchmark::State& state, const Bench::Revision& revision) {
  const demand::Connection& connection = *bench->connection;
  const std::string path = "/procedures/document/" + revision.id + "?" + std::string(demand::capability_query);
  sqlite::Connection& db = bench->floor_db;
  for (auto _ : state) {
    state.PauseTiming();
    db.execute("DELETE FROM kept");
    state.ResumeTiming();
    const std::string package =
        bench->run(transfer::send_json_within(bench->app.runtime(), connection.client, "GET", path, connection.token,
                                              std::nullopt, demand::max_package_size, {}));
    if (reference_protocol::hash(package) != revision.item["sha256"]) throw std::runtime_error("package");
    const auto payload = reference_protocol::verify_payload_within(package, procedure_cache::key(),
                                                                   procedure_cache::package_payload_cap);
    if (!payload) throw std::runtime_error("signature");
    const auto read = common::decode_strict<SignedPackage>(*payload, procedure_cache::package_payload_cap);
    procedure_cache::ImageBytes images;
    for (const std::string& digest : revision.image_digests) {
      net::HttpAnswer answer = transfer::bounded(
          connection.client, transfer::request(connection.client, "GET", "/procedures/images/" + digest, connection.token),
          demand::max_image_bytes);
      if (reference_protocol::hash(answer.body) != digest) throw std::runtime_error("image");
      images.emplace(digest, std::move(answer.body));
    }
    const auto detached = [&](std::string_view sha256) -> std::optional<std::string_view> {
      const auto found = images.find(std::string(sha256));
      return found == images.end() ? std::nullopt : std::optional<std::string_view>(found->second);
    };
    if (reference_protocol::procedures::validate(read.document, true, detached)) throw std::runtime_error("rules");
    sqlite::Transaction transaction(db);
    sqlite::Statement insert = kept_insert(db);
    insert_kept(insert, revision.id, package);
    insert_kept(insert, revision.id + "/document", common::to_text(read.document));
    for (const auto& [digest, bytes] : images) insert_kept(insert, digest, bytes);
    transaction.commit();
  }
}

void fetch_large_text(benchmark::State& state) { fetch_checked_and_stored(state, bench->large_text); }
void unchecked_large_text(benchmark::State& state) { same_bytes_unchecked(state, bench->large_text); }
void floor_large_text(benchmark::State& state) { floor_checks_and_plain_writes(state, bench->large_text); }
void fetch_many_images(benchmark::State& state) { fetch_checked_and_stored(state, bench->many_images); }
void unchecked_many_images(benchmark::State& state) { same_bytes_unchecked(state, bench->many_images); }
void floor_many_images(benchmark::State& state) { floor_checks_and_plain_writes(state, bench->many_images); }

void sync_five_thousand_items(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench->with_db([](sqlite::Connection& db) { db.execute("DELETE FROM procedure_catalog_cache"); });
    state.ResumeTiming();
    const json listed = bench->run(
        demand::sync_over(bench->app, *bench->connection, demand::Guard{"u", account::EPOCH.load()}));
    if (listed["items"].size() != manifest_items) throw std::runtime_error("items");
  }
}

void verify_and_parse_manifest(benchmark::State& state) {
  const auto key = procedure_cache::key();
  for (auto _ : state) {
    const json payload =
        procedure_cache::verified_payload(bench->sync_answer, key, reference_protocol::default_payload_cap);
    benchmark::DoNotOptimize(payload.size());
  }
}

/// The manifest fetched, verified and read, its items written in one
/// transaction and read back as the answer's list.
void floor_manifest_kept_and_listed(benchmark::State& state) {
  const demand::Connection& connection = *bench->connection;
  const auto key = procedure_cache::key();
  sqlite::Connection db = plain_kept();
  for (auto _ : state) {
    state.PauseTiming();
    db.execute("DELETE FROM kept");
    state.ResumeTiming();
    const std::string answer =
        bench->run(transfer::send_json(bench->app.runtime(), connection.client, "GET",
                                       "/procedures/manifest?" + std::string(demand::capability_query),
                                       connection.token, std::nullopt, {}));
    const json manifest = procedure_cache::verified_payload(answer, key, reference_protocol::default_payload_cap);
    sqlite::Transaction transaction(db);
    sqlite::Statement insert = kept_insert(db);
    for (const json& item : manifest["items"]) insert_kept(insert, item["id"].get<std::string>(), item.dump());
    transaction.commit();
    json listed = json::array();
    auto rows = db.prepare("SELECT bytes FROM kept ORDER BY id");
    while (rows.step()) listed.push_back(common::parse_json(rows.column_view(0)));
    if (listed.size() != manifest_items) throw std::runtime_error("items");
  }
}

}  // namespace

BENCHMARK(fetch_large_text)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(unchecked_large_text)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(floor_large_text)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(fetch_many_images)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(unchecked_many_images)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(floor_many_images)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sync_five_thousand_items)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(verify_and_parse_manifest)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(floor_manifest_kept_and_listed)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Bench made;
  bench = &made;
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("procedure downloads from the documentary double: 26 MiB of text and 3 images; 20 images; "
                    "a 5,000-item manifest\n");
      },
      {{"fetch_large_text", "unchecked_large_text"},
       {"floor_large_text", "unchecked_large_text"},
       {"fetch_many_images", "unchecked_many_images"},
       {"floor_many_images", "unchecked_many_images"},
       {"sync_five_thousand_items", "verify_and_parse_manifest"},
       {"floor_manifest_kept_and_listed", "verify_and_parse_manifest"},
       {"fetch_large_text", "floor_large_text"},
       {"fetch_many_images", "floor_many_images"},
       {"sync_five_thousand_items", "floor_manifest_kept_and_listed"}},
      15);
}
