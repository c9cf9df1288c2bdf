// What the journal repairs share to change an operation without editing it:
// the row is superseded and a copy with a fresh identifier and the chosen
// dependency is appended as pending, and the operations that waited behind
// it follow the copy.
//
//   Reissues moved;
//   const common::Uuid copy = issue_again(db, operation, new_dependency, base);
//   moved.record(operation, copy);
//   moved.follow(db, later_operation, later_base);  // behind the copy, if it waited
#pragma once

#include "journal/business_sync.hpp"

#include <map>
#include <optional>
#include <string>

namespace journal {

/// Sets the operation's row to `superseded`.
void supersede(sqlite::Connection& db, const common::Uuid& operation_id);

/// Appends a pending copy of `operation` with a fresh identifier and
/// `dependency`, on `base` (its row's base_json), then supersedes the
/// operation; answers the copy's identifier.
common::Uuid issue_again(sqlite::Connection& db, const sync_protocol::Operation& operation,
                         std::optional<common::Uuid> dependency, const std::optional<std::string>& base);

/// The operations issued again in one repair, each with the copy standing in
/// its place and where it belongs.
class Reissues {
 public:
  void record(const sync_protocol::Operation& replaced, const common::Uuid& copy);

  /// When `operation` depends on a replaced operation of its own
  /// organisation and project: issues it again behind the copy, recorded in
  /// turn. Answers whether its dependency was replaced at all.
  bool follow(sqlite::Connection& db, const sync_protocol::Operation& operation,
              const std::optional<std::string>& base);

  std::size_t size() const { return copies_.size(); }

 private:
  struct Copy {
    common::Uuid operation;
    common::Uuid organization;
    common::Uuid project;
  };
  std::map<common::Uuid, Copy> copies_;
};

/// The request and base text of a journal row.
struct StoredOperation {
  std::string request;
  std::optional<std::string> base;
};

/// The rows `sql` (with no parameter) answers, as request and base text.
std::vector<StoredOperation> stored_operations(const sqlite::Connection& db, std::string_view sql);

}  // namespace journal
