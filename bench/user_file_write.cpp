// A 30 MB file the user chose, written through the one writer
// (local_storage::replace_file: a temporary file beside it, every byte
// written, flushed, renamed over the previous file, the folder flushed)
// against the baseline of the same bytes written over the file in place and
// flushed (open with O_TRUNC, write, fsync), in one run, each replacing a
// file that is already there. The files live in a directory of TMPDIR (put
// it on the disk to measure: a tmpfs flushes nothing) removed at exit.
#include "local_storage/posix_file.hpp"
#include "local_storage/replace_file.hpp"
#include "median_reporter.hpp"
#include "work_directory.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t file_bytes = 30'000'000;

const std::vector<std::uint8_t>& content() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> made(file_bytes);
    std::mt19937 generator(153);
    for (std::uint8_t& byte : made) byte = static_cast<std::uint8_t>(generator());
    return made;
  }();
  return bytes;
}

const fs::path& work() {
  static const WorkDirectory directory("corvantile-bench-user-file");
  return directory.path();
}

void user_file_write(benchmark::State& state) {
  const fs::path path = work() / "Fiche 101.pdf";
  for (auto _ : state)
    if (local_storage::replace_file(path, content()) != local_storage::Replaced::done)
      state.SkipWithError("the file was not written");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
}

void plain_write_fsync(benchmark::State& state) {
  namespace posix = local_storage::posix;
  const fs::path path = work() / "in place.pdf";
  for (auto _ : state) {
    const posix::UniqueFd file = posix::open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    posix::write_all(file.get(), content());
    posix::sync(file.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_bytes));
}

BENCHMARK(user_file_write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plain_write_fsync)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  content();
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("A %zu-byte user file through the one writer against write+fsync in place, in %s\n", file_bytes,
                    fs::temp_directory_path().c_str());
      },
      {{"user_file_write", "plain_write_fsync"}});
}
