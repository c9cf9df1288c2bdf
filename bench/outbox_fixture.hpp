// What the outbox benchmarks share: a bound database with one project, the
// largest source file (100 MiB of seeded random bytes), the baseline of the
// chunking builders (base64 plus SHA-256 of a file), and medians of 5.
#pragma once

#include "median_reporter.hpp"

#include "startup/database.hpp"
#include "sqlite/sqlite.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "sync_protocol/geo.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace outbox_fixture {

inline const std::string organization = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01";
inline const std::string account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
inline const std::string project = "9a4e2f6c-0000-4000-8000-000000000001";

/// The bound database at `path` (":memory:": in memory).
inline sqlite::Connection bound_database_at(const std::string& path) {
  sqlite::Connection db = startup::open_database(path);
  db.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
      "VALUES('admin','A','B','admin','x','admin','2024-01-01T00:00:00+00:00')");
  db.execute(
      "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
      "VALUES(?1,'Chantier','P-1','active','{}','admin','t','t')",
      project);
  db.execute(
      "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
      "VALUES(1,'production','i','s',?1,?2,'d')",
      account, organization);
  return db;
}

inline sqlite::Connection bound_database() { return bound_database_at(":memory:"); }

/// The largest source file allowed, of random bytes from `seed`.
inline std::vector<std::uint8_t> largest_file(std::uint64_t seed) {
  std::vector<std::uint8_t> out(sync_protocol::geo::max_source_bytes);
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i < out.size(); i += 8) {
    const std::uint64_t word = random();
    for (std::size_t k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return out;
}

inline std::string_view text_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// What cutting `bytes` into chunks cannot avoid: base64 and SHA-256 of it.
inline void encode_and_hash(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(common::base64_encode(bytes));
    benchmark::DoNotOptimize(common::sha256_hex(text_of(bytes)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

/// run_against_baselines with medians of 5 repetitions unless the command
/// line sets how many.
inline void run_five_against_baselines(int argc, char** argv, const std::function<void()>& describe,
                                       const std::vector<std::pair<const char*, const char*>>& ratios) {
  std::vector<char*> args(argv, argv + argc);
  std::string five = "--benchmark_repetitions=5";
  if (std::none_of(args.begin(), args.end(),
                   [](const char* a) { return std::string_view(a).starts_with("--benchmark_repetitions"); }))
    args.push_back(five.data());
  run_against_baselines(static_cast<int>(args.size()), args.data(), describe, ratios);
}

}  // namespace outbox_fixture
