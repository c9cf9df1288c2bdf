// One 104,857,600-byte PDF object of a publication uploaded in acknowledged
// chunks of 1 MiB (an offset request before each), against the baseline of
// one PUT of the same bytes to the same documentary double by the same client.
//   build/bench/bench_chunked_upload
#include "median_reporter.hpp"

#include "cloud/cloud.hpp"
#include "common/hash.hpp"
#include "references/remote/staging.hpp"
#include "references/remote/upload.hpp"
#include "shell/runtime.hpp"

#include "testing/central_doubles.hpp"
#include "tests/references/pdf_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace transfer = references::remote::transfer;
using nlohmann::json;

// The draft, the upload and the PUT path all carry this id, so the bytes are sent to the
// publication that declare() has just posted.
constexpr std::string_view operation = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";

// State shared by both benchmarks, built once in main. Members are destroyed in reverse order, so
// the runtime goes before the client and the double.
struct Bench {
  doubles::CentralDoubles doubles;
  fs::path root = fs::temp_directory_path() / ("bench-chunked-upload-" + std::to_string(::getpid()));
  std::optional<transfer::Client> client;
  reference_protocol::File entry;
  std::string body;
  std::string draft;
  shell::Runtime runtime{2, 4};

  Bench() : body(references_testing::pdf_of_size(transfer::object_cap)) {
    entry = {.id = "f", .sha256 = common::sha256_hex(body), .size = body.size(), .pages = 1,
             .original_name = "f.pdf", .kind = "document"};
    fs::create_directories(root / "reference-objects");
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before a transfer starts. The upload is given the root and the entry, not the bytes; the PUT
    // sends the copy in memory.
    std::ofstream(root / "reference-objects" / (entry.sha256 + ".pdf"), std::ios::binary) << body;
    const json file = {{"id", "f"}, {"sha256", entry.sha256}, {"size", entry.size}};
    // The triple braces make arrays of one object: one document with one edition that lists one
    // file.
    draft = json{{"operationId", operation},
                 {"baseVersion", 0},
                 {"catalog", {{"documents", {{{"editions", {{{"files", {file}}}}}}}}}}}
                .dump();
    account::Service config;
    config.documentary = doubles.documentary();
    config.authority = doubles.authority();
    client.emplace(transfer::client_with_policy(config, std::nullopt, true));
  }
  // The error code overload keeps a failed removal from throwing out of the destructor.
  ~Bench() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // A fresh declaration: the double holds none of the object.
  void declare() {
    doubles.control({{"op", "publications"}, {"reset", true}});
    net::HttpRequest post = transfer::request(*client, "POST", "/api/publications", std::string(64, 'e'));
    post.body = draft;
    if (transfer::bounded(*client, post, 1 << 20).status != 200) throw std::runtime_error("not declared");
  }
};
// Null until main sets it; the benchmarks are registered before main but run only after that.
Bench* bench = nullptr;

void chunked_upload(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench->declare();
    state.ResumeTiming();
    // The coroutine runs on the runtime's tasks while get() blocks until it ends, so the timing
    // covers the whole transfer. get() also rethrows a failed upload's exception.
    asio::co_spawn(bench->runtime.tasks(),
                   transfer::upload(bench->runtime, *bench->client, std::string(64, 'e'), std::string(operation),
                                    bench->root, bench->entry),
                   asio::use_future)
        .get();
  }
}

void one_put(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    bench->declare();
    state.ResumeTiming();
    net::HttpRequest put = transfer::request(
        *bench->client, "PUT", "/api/publications/" + std::string(operation) + "/objects/" + bench->entry.sha256 + "?offset=0",
        std::string(64, 'e'));
    put.headers.emplace_back("Content-Type", "application/octet-stream");
    put.body = bench->body;
    // Without this check a refused PUT would be timed as a very fast baseline.
    if (transfer::bounded(*bench->client, std::move(put), 1024).status != 200) throw std::runtime_error("refused");
  }
}

}  // namespace

// Real time, because the upload's work runs outside the benchmark thread, whose own CPU time would
// miss it.
BENCHMARK(chunked_upload)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(one_put)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
  Bench made;
  bench = &made;
  // The measured benchmark comes first and its baseline second, under their registered function
  // names.
  run_against_baselines(
      argc, argv, [] { std::printf("one 100 MiB PDF object sent to the documentary double, plain files\n"); },
      {{"chunked_upload", "one_put"}});
}
