#include "journal/settling.hpp"

#include "database/stamps.hpp"

namespace journal {
namespace {

// The connection's CHECK constraints left out while it lives, then put back
// as they were (a failure to put them back ends the program rather than
// leave them out): only around a statement whose written values they admit.
class ChecksLeftOut {
 public:
  explicit ChecksLeftOut(sqlite::Connection& db)
      : db_(db), before_(db.query_int("PRAGMA ignore_check_constraints") != 0) {
    db_.execute("PRAGMA ignore_check_constraints=ON");
  }
  ChecksLeftOut(const ChecksLeftOut&) = delete;
  ChecksLeftOut& operator=(const ChecksLeftOut&) = delete;
  ~ChecksLeftOut() {
    if (!before_) db_.execute("PRAGMA ignore_check_constraints=OFF");
  }

 private:
  sqlite::Connection& db_;
  bool before_;
};

}  // namespace

void replace_base(sqlite::Connection& db, std::string_view kind, std::string_view entity_id,
                  std::string_view state_json) {
  db.execute_cached(
      "INSERT INTO sync_bases(kind,entity_id,state_json) VALUES(?1,?2,?3) ON CONFLICT(kind,entity_id) DO UPDATE "
      "SET state_json=excluded.state_json",
      kind, entity_id, state_json);
}

void supersede_unsent(sqlite::Connection& db, std::string_view kind, std::string_view entity_id) {
  db.execute_cached(
      "UPDATE sync_outbox SET status='superseded' WHERE entity_id=?1 AND kind=?2 AND "
      "status NOT IN('accepted','superseded')",
      entity_id, kind);
}

void supersede(sqlite::Connection& db, std::string_view operation_id) {
  db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", operation_id);
}

void record_receipt(sqlite::Connection& db, std::string_view operation_id, std::string_view status,
                    std::string_view receipt_json) {
  db.execute_cached(
      "UPDATE sync_outbox SET status=?1,receipt_json=?2 WHERE operation_id=?3 AND status IN('pending','blocked')",
      status, receipt_json, operation_id);
  db.execute_cached(
      "INSERT OR IGNORE INTO sync_receipt_history(operation_id,receipt_json,received_at) VALUES(?1,?2,?3)",
      operation_id, receipt_json, database::rfc3339_utc_now());
}

void record_conflict(sqlite::Connection& db, std::string_view operation_id, std::string_view entity_id,
                     const std::optional<std::string>& base_json, std::string_view local_json,
                     const std::optional<std::string>& remote_json, std::string_view reason) {
  db.execute_cached(
      "INSERT INTO sync_conflicts(operation_id,entity_id,base_json,local_json,remote_json,reason) "
      "VALUES(?1,?2,?3,?4,?5,?6) ON CONFLICT(operation_id) DO NOTHING",
      operation_id, entity_id, base_json, local_json, remote_json, reason);
}

void resolve_conflicts(sqlite::Connection& db, std::string_view entity_id, std::string_view resolving_operation_id) {
  db.execute_cached("UPDATE sync_conflicts SET resolved_by=?1 WHERE entity_id=?2 AND resolved_by IS NULL",
                    resolving_operation_id, entity_id);
}

void send_accepted_again(sqlite::Connection& db) {
  // 'pending' is a status the table's check admits, and checking its list
  // for each of 100,000 rows is a third of the update. Nearly every row
  // changes, so the table is read in place rather than through the status
  // index the update rewrites.
  const ChecksLeftOut left_out(db);
  db.execute("UPDATE sync_outbox NOT INDEXED SET status='pending' WHERE status='accepted'");
}

}  // namespace journal
