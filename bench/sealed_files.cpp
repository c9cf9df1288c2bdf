// Sealed files against raw AES-256-GCM, in one run.
//
// The baseline is one AES-256-GCM pass of OpenSSL over the same bytes into an
// output buffer reused across iterations: the cipher alone. The pass into a
// fresh buffer each time is shown beside it, since Context::encode and
// Context::decode return a new buffer, whose first touch costs page faults
// (on this kind of virtual machine, more than the cipher).
// Measured, for 1 MiB and 100 MiB:
//   sealed_encode_into / _decode_into  the whole-buffer encoder and decoder
//                                   into a reused buffer, against the baseline;
//   sealed_encode / sealed_decode   the same returning a new buffer, against
//                                   the pass into a fresh buffer;
//   sealed_write                    local_storage::atomic_write into a profile
//                                   directory (sealed as it is written, flushed,
//                                   renamed), against atomic_raw of the same
//                                   plaintext outside it (plain_write);
//   sealed_read / sealed_length     local_storage::read and ::length of that
//                                   file, read chunk by chunk, against raw_read
//                                   of the plain file (plain_read).
// The closing lines give each figure against the baselines, from the medians
// of 3 repetitions (interleaved at random) unless --benchmark_repetitions
// says otherwise. The files live in a directory of TMPDIR removed at exit.
#include "local_storage/atomic_write.hpp"
#include "local_storage/context.hpp"
#include "local_storage/registry.hpp"
#include "local_storage/stored_files.hpp"
#include "median_reporter.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const std::uint8_t key_bytes[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::shared_ptr<const local_storage::Context> shared_context() {
  static const auto instance =
      std::make_shared<const local_storage::Context>(local_storage::Key(std::span(key_bytes)), "benchmark");
  return instance;
}
const local_storage::Context& context() { return *shared_context(); }

class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern = (fs::temp_directory_path() / "corvantile-bench-sealed-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    path_ = pattern;
    fs::create_directory(path_ / "profile");
    fs::create_directory(path_ / "plain");
    local_storage::register_directory(path_ / "profile", shared_context());
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;
  ~WorkDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  fs::path sealed(std::int64_t size) const { return path_ / "profile" / (std::to_string(size) + ".bin"); }
  fs::path plain(std::int64_t size) const { return path_ / "plain" / (std::to_string(size) + ".bin"); }

 private:
  fs::path path_;
};

// Removed by its destructor at exit; an interrupted run leaves it behind.
const WorkDirectory& work() {
  static const WorkDirectory directory;
  return directory;
}

Bytes plaintext_of(std::size_t size) {
  Bytes bytes(size);
  RAND_bytes(bytes.data(), static_cast<int>(size));
  return bytes;
}

using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One GCM pass over `input` into `output` (resized only when its size
// differs); with encrypt, the tag is appended.
void raw_gcm(EVP_CIPHER_CTX* cipher, const Bytes& input, const std::uint8_t* nonce, bool encrypt, Bytes& output) {
  const std::size_t body = encrypt ? input.size() : input.size() - 16;
  output.resize(encrypt ? input.size() + 16 : body);
  int written = 0;
  bool ok = EVP_CipherInit_ex2(cipher, EVP_aes_256_gcm(), key_bytes, nonce, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(cipher, output.data(), &written, input.data(), static_cast<int>(body)) == 1;
  if (encrypt) {
    ok = ok && EVP_CipherFinal_ex(cipher, output.data() + body, &written) == 1 &&
         EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_GET_TAG, 16, output.data() + body) == 1;
  } else {
    ok = ok && EVP_CIPHER_CTX_ctrl(cipher, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(input.data() + body)) == 1 &&
         EVP_CipherFinal_ex(cipher, output.data() + body, &written) == 1;
  }
  if (!ok) throw std::runtime_error("AES-256-GCM failed");
}

void sealed_encode(benchmark::State& state) {
  const Bytes plaintext = plaintext_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(context().encode(plaintext));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sealed_decode(benchmark::State& state) {
  const Bytes file = context().encode(plaintext_of(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(context().decode(file, file.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Into an output buffer reused across iterations, touched once before.
void sealed_encode_into(benchmark::State& state) {
  const Bytes plaintext = plaintext_of(static_cast<std::size_t>(state.range(0)));
  Bytes file;
  context().encode_into(plaintext, file);
  for (auto _ : state) {
    context().encode_into(plaintext, file);
    benchmark::DoNotOptimize(file.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sealed_decode_into(benchmark::State& state) {
  const Bytes file = context().encode(plaintext_of(static_cast<std::size_t>(state.range(0))));
  Bytes plaintext;
  context().decode_into(file, file.size(), plaintext);
  for (auto _ : state) {
    context().decode_into(file, file.size(), plaintext);
    benchmark::DoNotOptimize(plaintext.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// `fresh`: a new output buffer every iteration, as encode and decode return one.
void raw_encrypt(benchmark::State& state, bool fresh) {
  const Bytes plaintext = plaintext_of(static_cast<std::size_t>(state.range(0)));
  CipherPtr cipher(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::uint8_t nonce[12];
  RAND_bytes(nonce, sizeof nonce);
  Bytes reused;
  raw_gcm(cipher.get(), plaintext, nonce, true, reused);  // touched before the timing
  for (auto _ : state) {
    RAND_bytes(nonce, sizeof nonce);
    if (fresh) {
      Bytes output;
      raw_gcm(cipher.get(), plaintext, nonce, true, output);
      benchmark::DoNotOptimize(output.data());
    } else {
      raw_gcm(cipher.get(), plaintext, nonce, true, reused);
      benchmark::DoNotOptimize(reused.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void raw_decrypt(benchmark::State& state, bool fresh) {
  CipherPtr cipher(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::uint8_t nonce[12];
  RAND_bytes(nonce, sizeof nonce);
  Bytes sealed;
  raw_gcm(cipher.get(), plaintext_of(static_cast<std::size_t>(state.range(0))), nonce, true, sealed);
  Bytes reused;
  raw_gcm(cipher.get(), sealed, nonce, false, reused);  // touched before the timing
  for (auto _ : state) {
    if (fresh) {
      Bytes output;
      raw_gcm(cipher.get(), sealed, nonce, false, output);
      benchmark::DoNotOptimize(output.data());
    } else {
      raw_gcm(cipher.get(), sealed, nonce, false, reused);
      benchmark::DoNotOptimize(reused.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Whole-file replacement on disk: sealed into the profile directory, or the
// same plaintext as it stands outside it.
void file_write(benchmark::State& state, bool sealed) {
  const Bytes plaintext = plaintext_of(static_cast<std::size_t>(state.range(0)));
  const fs::path path = sealed ? work().sealed(state.range(0)) : work().plain(state.range(0));
  for (auto _ : state) {
    if (sealed) local_storage::atomic_write(path, plaintext);
    else local_storage::atomic_raw(path, plaintext);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

enum class Reading : std::uint8_t { sealed_read, sealed_length, plain_read };

void file_read(benchmark::State& state, Reading reading) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes plaintext = plaintext_of(size);
  const fs::path path = reading == Reading::plain_read ? work().plain(state.range(0)) : work().sealed(state.range(0));
  local_storage::atomic_write(path, plaintext);
  for (auto _ : state) {
    switch (reading) {
      case Reading::sealed_read: benchmark::DoNotOptimize(local_storage::read(path, size).data()); break;
      case Reading::sealed_length:
        if (local_storage::length(path) != size) throw std::runtime_error("wrong length");
        break;
      case Reading::plain_read: benchmark::DoNotOptimize(local_storage::raw_read(path, size).data()); break;
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr std::int64_t mebibyte = 1 << 20;

void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(mebibyte)->Arg(100 * mebibyte)->Unit(benchmark::kMillisecond)->MinTime(0.5);
}

BENCHMARK_CAPTURE(raw_encrypt, reused, false)->Apply(sizes);
BENCHMARK_CAPTURE(raw_encrypt, fresh, true)->Apply(sizes);
BENCHMARK(sealed_encode)->Apply(sizes);
BENCHMARK(sealed_encode_into)->Apply(sizes);
BENCHMARK_CAPTURE(raw_decrypt, reused, false)->Apply(sizes);
BENCHMARK_CAPTURE(raw_decrypt, fresh, true)->Apply(sizes);
BENCHMARK(sealed_decode)->Apply(sizes);
BENCHMARK(sealed_decode_into)->Apply(sizes);
BENCHMARK_CAPTURE(file_write, plain_write, false)->Apply(sizes);
BENCHMARK_CAPTURE(file_write, sealed_write, true)->Apply(sizes);
BENCHMARK_CAPTURE(file_read, plain_read, Reading::plain_read)->Apply(sizes);
BENCHMARK_CAPTURE(file_read, sealed_read, Reading::sealed_read)->Apply(sizes);
BENCHMARK_CAPTURE(file_read, sealed_length, Reading::sealed_length)->Apply(sizes);

// Keeps each benchmark's median throughput; the console shows the medians only.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      shown.push_back(run);
      if (run.counters.count("bytes_per_second"))
        throughput[run.run_name.function_name + "/" + run.run_name.args] = run.counters.at("bytes_per_second");
    }
    ConsoleReporter::ReportRuns(shown);
  }
  double rate(const std::string& name) const {
    const auto found = throughput.find(name);
    return found != throughput.end() ? found->second : 0.0;
  }
  std::map<std::string, double> throughput;
};

}  // namespace

int main(int argc, char** argv) {
  initialize_interleaved(argc, argv, 3);
  work();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n");
  for (const char* size : {"1048576", "104857600"}) {
    const auto line = [&](const char* ours, const char* baseline, const char* fresh) {
      const double mine = reporter.rate(std::string(ours) + "/" + size);
      const double base = reporter.rate(std::string(baseline) + "/" + size);
      if (mine <= 0 || base <= 0) return;
      std::printf("%-28s %9s: %6.0f MiB/s; %s %6.0f MiB/s, ratio %.2f", ours, size, mine / mebibyte, baseline,
                  base / mebibyte, mine / base);
      if (fresh != nullptr) {
        const double other = reporter.rate(std::string(fresh) + "/" + size);
        if (other > 0) std::printf("; %s %6.0f MiB/s, ratio %.2f", fresh, other / mebibyte, mine / other);
      }
      std::printf("\n");
    };
    line("sealed_encode_into", "raw_encrypt/reused", nullptr);
    line("sealed_decode_into", "raw_decrypt/reused", nullptr);
    line("sealed_encode", "raw_encrypt/fresh", "raw_encrypt/reused");
    line("sealed_decode", "raw_decrypt/fresh", "raw_decrypt/reused");
    line("file_write/sealed_write", "file_write/plain_write", "raw_encrypt/reused");
    line("file_read/sealed_read", "file_read/plain_read", "raw_decrypt/reused");
    line("file_read/sealed_length", "file_read/plain_read", "raw_decrypt/reused");
  }
  benchmark::Shutdown();
  return 0;
}
