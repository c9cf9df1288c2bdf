// map_features_list of a project of 10,000 features (zones and points, each
// with a journalled operation, so 10,000 operations of kind map_feature in
// the outbox), its answer written, against reading and decoding the same
// rows alone, on the same store (goal: at most 1.5×). Its floors:
// decode_scan_copy, the same decoding, one scan of the journal's ids and
// statuses, and each payload copied into one answer; decode_scan_answer, the
// answer's own bytes written instead, each item with its status. Medians of
// 7 repetitions, interleaved at random.
#include "median_reporter.hpp"

#include "maps/project_map.hpp"
#include "startup/database.hpp"
#include "shell/app_state.hpp"

#include "common/json.hpp"
#include "common/json_codec.hpp"
#include "common/uuid.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace project_map = maps;

constexpr int feature_count = 10'000;
constexpr const char* stamp = "2026-12-01T08:00:00+00:00";
// What the list reads: the project's features, and its journal's map operations in order.
constexpr const char* rows_sql = "SELECT id,revision,payload FROM map_features WHERE project_id=?1";
constexpr const char* journal_sql =
    "SELECT entity_id,status FROM sync_outbox WHERE kind='map_feature' AND project_id=?1 ORDER BY sequence";

project_map::MapFeature feature(int k) {
  project_map::MapFeature made;
  made.kind = k % 5 == 0 ? "zone" : "signal";
  made.title = fmt::format("Carré C{} · voie 1", k);
  made.notes = "Accès par le portail nord";
  const double x = 2.0 + k * 1e-4;
  made.coordinates = k % 5 == 0 ? std::vector<sync_protocol::project_map::Point>{{x, 48.0}, {x + 1e-3, 48.0}, {x, 48.001}}
                                : std::vector<sync_protocol::project_map::Point>{{x, 48.0}};
  made.created_by = made.updated_by = "u";
  made.created_at = made.updated_at = stamp;
  return made;
}

struct Fixture {
  std::unique_ptr<shell::AppState> state = std::make_unique<shell::AppState>(startup::open_database(":memory:"));
  std::string project = common::Uuid::v4().to_string();
  domain::User user;

  Fixture() {
    user.id = "u";
    user.role = domain::Role::technician;
    state->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      db.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','Anne','Martin','u','x','technician','2024-01-01T00:00:00Z')");
      db.execute(
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES(?1,'Chantier','P-1','active','{}','u',?2,?2)",
          project, stamp);
      sqlite::Transaction transaction(db);
      for (int k = 0; k < feature_count; ++k) {
        const std::string id = common::Uuid::v4().to_string();
        db.execute("INSERT INTO map_features(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,?4)", id,
                   project, common::to_text(feature(k)), stamp);
        db.execute(
            "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
            "VALUES(?1,?2,?3,'map_feature','{}',?4,?5)",
            common::Uuid::v4().to_string(), id, project, k % 2 == 0 ? "accepted" : "pending", stamp);
      }
      transaction.commit();
    });
  }
};

Fixture& fixture() {
  static Fixture made;
  return made;
}

void decode_rows(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.state->with_store("", [&](shell::Store& store) {
      std::size_t titles = 0;
      sqlite::Statement rows = store.connection.prepare(rows_sql);
      rows.bind(1, f.project);
      while (rows.step()) titles += project_map::decode(rows.column_view(2)).title.size();
      return titles;
    }));
}

void decode_scan_copy(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.state->with_store("", [&](shell::Store& store) {
      std::size_t read = 0;
      sqlite::Statement journal = store.connection.prepare(journal_sql);
      journal.bind(1, f.project);
      while (journal.step()) read += journal.column_view(0).size() + journal.column_view(1).size();
      std::string answer;
      answer.reserve(feature_count * 256);
      sqlite::Statement rows = store.connection.prepare(rows_sql);
      rows.bind(1, f.project);
      while (rows.step()) {
        const std::string_view payload = rows.column_view(2);
        read += project_map::decode(payload).title.size();
        answer += payload;
      }
      return read + answer.size();
    }));
}

// The answer's own bytes written: each item's id, revision, payload and
// status, the statuses taken in the journal's order, which here is the
// rows' (no implementation can count on it; the ids are compared so that
// the pairing is checked).
void decode_scan_answer(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.state->with_store("", [&](shell::Store& store) {
      std::string ids;  // the journal's ids one after another, each status beside its end
      std::vector<std::pair<std::size_t, std::string>> statuses;
      statuses.reserve(feature_count);
      sqlite::Statement journal = store.connection.prepare(journal_sql);
      journal.bind(1, f.project);
      while (journal.step()) {
        ids += journal.column_view(0);
        statuses.emplace_back(ids.size(), journal.column_view(1));
      }
      std::string answer = R"({"items":[)";
      answer.reserve(feature_count * 340);
      sqlite::Statement rows = store.connection.prepare(rows_sql);
      rows.bind(1, f.project);
      for (std::size_t k = 0, from = 0; rows.step(); from = statuses[k++].first) {
        const std::string_view id = rows.column_view(0), payload = rows.column_view(2);
        if (k >= statuses.size() || std::string_view(ids).substr(from, statuses[k].first - from) != id)
          throw std::logic_error("journal out of step");
        benchmark::DoNotOptimize(project_map::decode(payload).deleted);
        if (k > 0) answer.push_back(',');
        answer += R"({"id":)";
        common::append_quoted(answer, id);
        answer += R"(,"revision":)";
        std::array<char, 24> revision;
        answer.append(revision.data(), std::to_chars(revision.begin(), revision.end(), rows.column_int(1)).ptr);
        answer += R"(,"event":)";
        answer += payload;
        answer += R"(,"sync":)";
        common::append_quoted(answer, statuses[k].second);
        answer.push_back('}');
      }
      answer += R"(],"me":"u","role":"responsable","canManage":true})";
      return answer.size();
    }));
}

void map_features_list(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    benchmark::DoNotOptimize(f.state->with_store("", [&](shell::Store& store) {
      return project_map::list(store.connection, f.user, false, f.project, store.clock().unix_seconds()).size();
    }));
}

BENCHMARK(decode_rows)->Name("decode_rows")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_scan_copy)->Name("decode_scan_copy")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_scan_answer)->Name("decode_scan_answer")->Unit(benchmark::kMillisecond);
BENCHMARK(map_features_list)->Name("map_features_list")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("map_features_list: %d features of about %zu bytes, each with an outbox operation\n",
                    feature_count, common::to_text(feature(1)).size());
      },
      {{"map_features_list", "decode_rows"}, {"decode_scan_copy", "decode_rows"},
       {"decode_scan_answer", "decode_rows"}, {"map_features_list", "decode_scan_answer"}});
}
