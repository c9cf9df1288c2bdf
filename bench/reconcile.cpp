// The acknowledgement of a server restoration over 100,000 accepted
// operations, and the next push batch then read among them, against the
// batch read among 100 pending operations alone; goal 2×. The floor is the
// 100,000 status changes alone on a copy of the rows that carries what the
// schema makes a change of status rewrite or run: the two journal indexes
// (by status, and the unsent rows by project) and the lightening's mark
// trigger; goal 1.5×. Beside it, the same update of a copy that carries the
// status index alone (the one of the table's own definition) and the
// trigger, and of a copy with no index and no trigger, all against the same
// baseline. Each round is rolled back, the roll-back of the 100,000
// rows untimed. Medians of 9 repetitions, interleaved: the update moves some
// 100 MiB of pages, and a burst of other work on the machine moves its time
// by a third.
#include "outbox_fixture.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/conflicts.hpp"

#include "common/record.hpp"
#include "sync_protocol/payload.hpp"

#include <cstdio>
#include <initializer_list>

namespace {

using outbox_fixture::organization;
using outbox_fixture::project;

void append(sqlite::Connection& db, const char* status) {
  sync_protocol::Operation operation;
  operation.operation_id = common::Uuid::v4();
  operation.organization_id = *common::Uuid::parse(organization);
  operation.project_id = *common::Uuid::parse(project);
  operation.entity_id = common::Uuid::v4();
  sync_protocol::Sheet sheet;
  sheet.title = "Fiche";
  sheet.result = std::string(1'000, 'x');
  operation.payload = sheet;
  db.execute_cached(
      "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
      "VALUES(?1,?2,?3,'sheet',?4,?5,'t')",
      operation.operation_id.to_string(), operation.entity_id.to_string(), project, common::to_text(operation),
      status);
}

sqlite::Connection built_journal(int accepted, int pending) {
  sqlite::Connection db = outbox_fixture::bound_database();
  sqlite::Transaction transaction(db);
  for (int i = 0; i < accepted; ++i) append(db, "accepted");
  for (int i = 0; i < pending; ++i) append(db, "pending");
  db.execute("INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) "
             "VALUES('server_restored',NULL,'{}','t')");
  transaction.commit();
  return db;
}

void reconcile_and_batch(benchmark::State& state) {
  static sqlite::Connection db = built_journal(100'000, 0);
  for (auto _ : state) {
    {
      const sqlite::Transaction round(db);
      business_sync::reconcile(db);
      const bool full = journal::pending(db).size() == 32;
      state.PauseTiming();
      if (!full) state.SkipWithError("a full batch expected");
    }  // rolled back, untimed: the command commits
    state.ResumeTiming();
  }
}

// The journal with a bare copy of its rows, carrying the given indexes and triggers.
sqlite::Connection bare_copy(std::initializer_list<const char*> schema) {
  sqlite::Connection copy = built_journal(100'000, 0);
  copy.execute("CREATE TABLE bare_outbox AS SELECT * FROM sync_outbox");
  for (const char* statement : schema) copy.execute(statement);
  return copy;
}

// One statement timed in a transaction rolled back untimed.
void rolled_back(benchmark::State& state, sqlite::Connection& db, const char* statement) {
  for (auto _ : state) {
    {
      const sqlite::Transaction round(db);
      db.execute(statement);
      state.PauseTiming();
    }  // rolled back, untimed
    state.ResumeTiming();
  }
}

void status_changes_alone(benchmark::State& state) {
  static sqlite::Connection db = bare_copy({});
  rolled_back(state, db, "UPDATE bare_outbox SET status='pending' WHERE status='accepted'");
}

constexpr const char* status_index = "CREATE INDEX bare_outbox_status ON bare_outbox(status,sequence)";
constexpr const char* unsent_index =
    "CREATE INDEX bare_outbox_unsent ON bare_outbox(project_id,kind,sequence) WHERE status IN('pending','blocked')";
// The lightening's mark trigger, as every opening leaves it on the journal.
constexpr const char* mark_trigger =
    "CREATE TRIGGER bare_outbox_marks AFTER UPDATE OF receipt_json,status ON bare_outbox "
    "WHEN NEW.receipt_json IS NOT OLD.receipt_json OR NEW.status IS NOT OLD.status BEGIN "
    "DELETE FROM sync_light WHERE key='op:'||NEW.operation_id; END";
constexpr const char* update_in_place = "UPDATE bare_outbox NOT INDEXED SET status='pending' WHERE status='accepted'";

void status_changes_with_status_index(benchmark::State& state) {
  static sqlite::Connection db = bare_copy({status_index, mark_trigger});
  rolled_back(state, db, update_in_place);
}

void status_changes_with_index(benchmark::State& state) {
  static sqlite::Connection db = bare_copy({status_index, unsent_index, mark_trigger});
  rolled_back(state, db, update_in_place);
}

void batch_among_pending(benchmark::State& state) {
  static sqlite::Connection db = built_journal(0, 100);
  for (auto _ : state) {
    const sqlite::Transaction round(db);
    if (journal::pending(db).size() != 32) state.SkipWithError("a full batch expected");
  }
}

BENCHMARK(reconcile_and_batch)->Unit(benchmark::kMillisecond);
BENCHMARK(status_changes_alone)->Unit(benchmark::kMillisecond);
BENCHMARK(status_changes_with_status_index)->Unit(benchmark::kMillisecond);
BENCHMARK(status_changes_with_index)->Unit(benchmark::kMillisecond);
BENCHMARK(batch_among_pending)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  run_against_baselines(
      argc, argv,
      [] { std::printf("goal: reconcile_and_batch ≤ 2× batch_among_pending, ≤ 1.5× status_changes_with_index\n"); },
      {{"reconcile_and_batch", "batch_among_pending"},
       {"status_changes_alone", "batch_among_pending"},
       {"status_changes_with_status_index", "batch_among_pending"},
       {"status_changes_with_index", "batch_among_pending"},
       {"reconcile_and_batch", "status_changes_alone"},
       {"reconcile_and_batch", "status_changes_with_status_index"},
       {"reconcile_and_batch", "status_changes_with_index"}},
      9);
}
