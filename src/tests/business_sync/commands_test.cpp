// The status, resolution and reconciliation commands through the command
// door: the status object's three members, a reconciliation acknowledging
// every waiting restoration, arguments refused by the registry, a refused or
// failed resolution leaving journal, conflicts and bases byte-identical, and
// a status read dropped when the central session changes under it.
#include "tests/projects/fixture.hpp"

#include "sync/business_status.hpp"
#include "account/guard.hpp"
#include "doors/project_access.hpp"
#include "sqlite/sqlite.hpp"
#include "sync/accepted/conflicts.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/geo.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <future>
#include <string>
#include <thread>

namespace sync_commands_test {

using projects_testing::Reply;
using sync_protocol::Operation;
using sync_protocol::State;

// The constructor writes this id into the binding row, so the workstation under test has a fixed
// device.
constexpr const char* device = "3b241101-e2bb-4255-8caf-4136c566a962";
// Several different failures below give this same text: nothing to reconcile, an unknown choice, a
// payload that fails its check. The text alone does not tell which check refused, so the tests
// vary one argument at a time and compare the tables as well.
constexpr const char* invalid =
    "Validation: Données de synchronisation invalides ; saisie conservée.";

class SyncCommands : public projects_testing::Workstation {
 protected:
  // bind() comes first because the UPDATE below changes only a binding row that already exists.
  // The grant's window runs from 10 before the current time to 3600 after it, so it is open for
  // the whole test.
  SyncCommands() {
    bind();
    project_ = seed_project();
    const std::int64_t now = project_access::now();
    grant(project_, true, std::nullopt, now - 10, now + 3600);
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute("UPDATE cloud_profile_binding SET device_id=?1", device);
      // The account id is bound once and used twice, as the user's id and as its username.
      store.connection.execute(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES(?1,'Camille','Roux',?1,'cloud-login-disabled','technician','t')",
          projects_testing::account);
    });
  }

  /// A conflicted operation carrying `local`, its entity's base carrying
  /// `remote` at revision 4, and a pending follower of another entity.
  Operation conflict(const sync_protocol::Payload& local, const sync_protocol::Payload& remote,
                     const common::Uuid& entity) {
    // The rows are planted with plain INSERTs instead of going through the synchronisation code,
    // so a payload which that code would refuse can still be stored. The chunk case further down
    // relies on this.
    Operation operation;
    operation.operation_id = common::Uuid::v4();
    operation.organization_id = *common::Uuid::parse(projects_testing::organization);
    operation.project_id = *common::Uuid::parse(project_);
    operation.entity_id = entity;
    operation.payload = local;
    State state;
    state.entity_id = entity;
    state.project_id = operation.project_id;
    // A resolution has to name this revision: 4 is accepted below, 3 is refused as stale.
    state.revision = 4;
    state.payload = remote;
    state.author_id = common::Uuid::v4();
    state.device_id = common::Uuid::v4();
    state.operation_id = common::Uuid::v4();
    state.accepted_at = "2026-01-01T00:00:00Z";
    // Copied once the operation is filled in, so project and payload are shared. It then needs its
    // own operation and entity ids, and its dependency makes it wait for the conflicted one.
    Operation follower = operation;
    follower.operation_id = common::Uuid::v4();
    follower.entity_id = common::Uuid::v4();
    follower.dependency = operation.operation_id;
    state_->with_store("", [&](shell::Store& store) {
      auto& db = store.connection;
      for (const auto& [row, status] : {std::pair{operation, "conflict"}, std::pair{follower, "pending"}})
        db.execute(
            "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
            "VALUES(?1,?2,?3,?4,?5,?6,'t')",
            row.operation_id.to_string(), row.entity_id.to_string(), project_, row.payload.kind(),
            common::to_text(row), status);
      // The base is stored under the kind of the remote payload and the entity's id. It is the one
      // place where revision 4 is written.
      db.execute("INSERT INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3)", remote.kind(),
                 entity.to_string(), common::to_text(state));
      // No remote version is written to the conflict row, so the remote that the status reports
      // has to come from the base above.
      db.execute(
          "INSERT INTO sync_conflicts(operation_id,entity_id,local_json,reason) VALUES(?1,?2,?3,'revision_conflict')",
          operation.operation_id.to_string(), entity.to_string(), common::to_text(operation));
    });
    return operation;
  }

  // Flattens five tables into one text, a line per row such as "sync_bases|...|...", so that two
  // snapshots can be compared with a single equality. Sorting on the first column keeps the text
  // independent of the order in which rows are read.
  std::string journal_rows() {
    return state_->with_store("", [](shell::Store& store) {
      std::string out;
      for (const char* table : {"sync_outbox", "sync_conflicts", "sync_bases", "sync_reconciliation", "ite_sheets"}) {
        // A table name cannot be a bound parameter, hence the concatenation. The names come from
        // the fixed list above.
        sqlite::Statement rows = store.connection.prepare(std::string("SELECT * FROM ") + table + " ORDER BY 1");
        while (rows.step()) {
          out += table;
          for (int column = 0; column < rows.column_count(); ++column)
            out += "|" + rows.column_optional_text(column).value_or("NULL");
          out += "\n";
        }
      }
      return out;
    });
  }

  // Goes through invoke, so the arguments pass the registry before the command runs. The revision
  // is handed over as JSON, exactly as the caller wrote it.
  Reply resolve(const Operation& conflicted, const std::string& choice, const nlohmann::json& revision) {
    return invoke("business_sync_resolve",
                  {{"operationId", conflicted.operation_id.to_string()}, {"choice", choice}, {"remoteRevision", revision}});
  }

  std::string project_;
};

// Fills in the title alone, so two sheets built here differ when their titles do.
sync_protocol::Payload sheet(const std::string& title) {
  sync_protocol::Sheet record;
  record.title = title;
  return record;
}

TEST_F(SyncCommands, TheStatusCountsWaitingRestorationsUntilTheyAreAcknowledged) {
  // The whole object is compared, so an additional member would fail the test just as a wrong
  // value would.
  EXPECT_EQ(invoke("business_sync_status", nlohmann::json::object()).value,
            nlohmann::json::parse(R"({"conflicts":[],"operations":[],"reconciliationRequired":0})"));
  // With nothing waiting, a reconciliation is refused; it does not succeed silently.
  EXPECT_EQ(invoke("business_sync_reconcile", nlohmann::json::object()).refusal(), invalid);

  // Two rows, so that the single reconciliation below has to acknowledge both. Acknowledging just
  // one would leave a count of 1.
  execute(
      "INSERT INTO sync_reconciliation(reason,old_cursor,new_cursor,created_at) VALUES"
      "('server_restored',NULL,'{}','t'),('server_restored',NULL,'{}','t')");
  const Operation conflicted = conflict(sheet("Locale"), sheet("Distante"), common::Uuid::v4());
  const Reply status = invoke("business_sync_status", nlohmann::json::object());
  // Stops here on failure, because the lines below index into the status object.
  ASSERT_FALSE(status.failed) << status.refusal();
  EXPECT_EQ(status.value["reconciliationRequired"], 2);
  // nlohmann::json finds 2 and 2.0 equal, so the comparison above would let a floating-point count
  // through. This line pins the type.
  EXPECT_TRUE(status.value["reconciliationRequired"].is_number_integer());
  // The conflicted operation and its pending follower are both listed, while the follower adds no
  // conflict.
  ASSERT_EQ(status.value["operations"].size(), 2u);
  ASSERT_EQ(status.value["conflicts"].size(), 1u);
  EXPECT_EQ(status.value["conflicts"][0]["operationId"], conflicted.operation_id.to_string());
  EXPECT_EQ(status.value["conflicts"][0]["remote"]["revision"], 4);

  const Reply reconciled = invoke("business_sync_reconcile", nlohmann::json::object());
  EXPECT_FALSE(reconciled.failed) << reconciled.refusal();
  EXPECT_TRUE(reconciled.value.is_null());
  EXPECT_EQ(invoke("business_sync_status", nlohmann::json::object()).value["reconciliationRequired"], 0);
  // The count is back at 0, so a second reconciliation meets the same refusal as the first call of
  // this test.
  EXPECT_EQ(invoke("business_sync_reconcile", nlohmann::json::object()).refusal(), invalid);
}

// Each refusal is followed by a snapshot comparison, and the first conflict is settled at the end,
// which shows that the earlier attempts did not use it up.
TEST_F(SyncCommands, AResolutionRefusedOrFailedChangesNothing) {
  const Operation conflicted = conflict(sheet("Locale"), sheet("Distante"), common::Uuid::v4());
  const std::string before = journal_rows();
  // Missing or non-integer revisions never reach the command.
  for (const nlohmann::json& arguments :
       {nlohmann::json{{"operationId", conflicted.operation_id.to_string()}, {"choice", "remote"}},
        nlohmann::json{{"operationId", conflicted.operation_id.to_string()}, {"choice", "remote"}, {"remoteRevision", "4"}},
        nlohmann::json{{"operationId", conflicted.operation_id.to_string()}, {"choice", "remote"}, {"remoteRevision", 4.5}}}) {
    // The wording of these refusals is left open: the test asks for a failure whose value is a
    // string.
    const Reply reply = invoke("business_sync_resolve", arguments);
    EXPECT_TRUE(reply.failed) << arguments.dump();
    EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
  }
  // The choice is valid, so the revision is the sole reason: 3 was sent and the base holds 4.
  EXPECT_EQ(resolve(conflicted, "remote", 3).refusal(),
            "Validation: La version distante a changé. Comparez à nouveau avant de résoudre.");
  // Here the revision matches and the choice is the unknown part.
  EXPECT_EQ(resolve(conflicted, "tout", 4).refusal(), invalid);
  EXPECT_EQ(journal_rows(), before);

  // A lightened remote chunk fails its check after the entity's rows were
  // superseded: the transaction is rolled back whole.
  const auto bytes = std::vector<std::uint8_t>(64, 0x2a);
  const sync_protocol::geo::SourceFile file{common::Uuid::v4(), "plan.pdf",
                                             "0000000000000000000000000000000000000000000000000000000000000000", "pdf"};
  const auto chunk = *sync_protocol::geo::cut_chunk(file, bytes, 0);
  // Everything but the data is kept, so both versions still describe the same chunk.
  auto lightened = chunk;
  lightened.data.clear();
  // The entity id is taken from the chunk itself, not drawn at random, so that the row and its
  // payload name the same entity.
  const Operation chunk_conflict = conflict(chunk, lightened, chunk.entity());
  // A new snapshot is needed because planting the second conflict added rows; the first one would
  // no longer match.
  const std::string with_chunk = journal_rows();
  EXPECT_EQ(resolve(chunk_conflict, "remote", 4).refusal(), invalid);
  EXPECT_EQ(journal_rows(), with_chunk);

  const Reply resolved = resolve(conflicted, "remote", 4);
  EXPECT_FALSE(resolved.failed) << resolved.refusal();
  EXPECT_TRUE(resolved.value.is_null());
  // Exactly one pending operation names the conflict it resolves.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE status='pending' AND json_extract(request_json,"
                   "'$.resolves')='" + conflicted.operation_id.to_string() + "'"),
            1);
  // The one still open is the chunk conflict, whose resolution was rolled back.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_conflicts WHERE resolved_by IS NULL"), 1);
}

TEST_F(SyncCommands, TheCommandsNeedASignedInSession) {
  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  const std::string locked = "Session: Session verrouillée. Connectez-vous pour continuer.";
  EXPECT_EQ(invoke("business_sync_status", nlohmann::json::object()).refusal(), locked);
  EXPECT_EQ(invoke("business_sync_reconcile", nlohmann::json::object()).refusal(), locked);
  // "x" is no UUID, yet the answer is the session refusal: the session is checked before the
  // operation id is judged.
  EXPECT_EQ(invoke("business_sync_resolve", {{"operationId", "x"}, {"choice", "local"}, {"remoteRevision", 1}})
                .refusal(),
            locked);
}

TEST_F(SyncCommands, AStatusReadDuringAChangeOfCentralSessionIsDropped) {
  // Two signals fix the order of events: held says that the thread has the store, release lets it
  // go.
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    state_->with_store("", [&](shell::Store&) {
      held.set_value();
      release.get_future().wait();
    });
  });
  // Without this wait the read could reach the store before the holder and finish under the old
  // epoch.
  held.get_future().wait();
  // The epoch is read here, while the arguments are evaluated, and travels with the read. The
  // increment below then makes it out of date.
  auto read = asio::co_spawn(app_.runtime().tasks(), business_sync::sync_status(app_, account::session_epoch()),
                             asio::use_future);
  account::EPOCH.fetch_add(1);  // a sign-out while the read waits for the store
  // Comes after the increment. Released earlier, the read could complete while its epoch was still
  // current.
  release.set_value();
  // The thread uses local variables by reference, and destroying a std::thread that is still
  // joinable ends the program.
  holder.join();
  try {
    // get() waits for the coroutine and rethrows what it threw, which is how the dropped read
    // shows itself.
    read.get();
    ADD_FAILURE() << "the read was answered";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error, domain::AppError::session("Profil changé ; réponse ignorée."));
  }
}

}  // namespace sync_commands_test
