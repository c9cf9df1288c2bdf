/*
 * Replaces journal rows by fresh copies and carries each replacement down the chain of
 * dependencies. The link is the map in Reissues from replaced id to copy: record fills it, and
 * follow looks up an operation's dependency in it. Operations must therefore be passed to follow
 * after the ones they depend on.
 */
#include "journal/reissue.hpp"

#include <vector>

namespace journal {

void supersede(sqlite::Connection& db, const common::Uuid& operation_id) {
  db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1", operation_id.to_string());
}

common::Uuid issue_again(sqlite::Connection& db, const sync_protocol::Operation& operation,
                         std::optional<common::Uuid> dependency, const std::optional<std::string>& base) {
  sync_protocol::Operation copy = operation;
  copy.operation_id = common::Uuid::v4();
  copy.dependency = dependency;
  insert_operation(db, copy, base);
  supersede(db, operation.operation_id);
  return copy.operation_id;
}

void Reissues::record(const sync_protocol::Operation& replaced, const common::Uuid& copy) {
  copies_[replaced.operation_id] = {copy, replaced.organization_id, replaced.project_id};
}

bool Reissues::follow(sqlite::Connection& db, const sync_protocol::Operation& operation,
                      const std::optional<std::string>& base) {
  if (!operation.dependency) return false;
  const auto found = copies_.find(*operation.dependency);
  if (found == copies_.end()) return false;
  // Answers true although nothing is issued: the dependency was replaced, but under another
  // organisation or project, so this operation keeps its row.
  if (found->second.organization != operation.organization_id || found->second.project != operation.project_id)
    return true;
  // Recording the new copy lets the next one follow: A becomes A2, B behind A becomes B2 behind
  // A2, then C behind B becomes C2 behind B2.
  record(operation, issue_again(db, operation, found->second.operation, base));
  return true;
}

std::vector<StoredOperation> stored_operations(const sqlite::Connection& db, std::string_view sql) {
  std::vector<StoredOperation> rows;
  sqlite::Statement statement = db.prepare(sql);
  while (statement.step()) rows.push_back({statement.column_text(0), statement.column_optional_text(1)});
  return rows;
}

}  // namespace journal
