// The audit trail: one append-only row of audit_events per recorded event.
//
//   database::audit(transaction, user.id, "password_changed", "user", user.id);
//
// Callers record on the transaction of the change they record, after the
// change and before the commit, so that both are kept or neither is. The
// table's guards refuse every update and deletion of an event.
#pragma once

#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace database {

/// Appends an event with a fresh id and the current UTC time, and its new
/// value when given; `user_id`, when given, must name a row of users.
/// Failures are the converted database error.
void audit(sqlite::Connection& db, const std::optional<std::string>& user_id, std::string_view action,
           std::string_view entity_type, const std::optional<std::string>& entity_id,
           const std::optional<std::string>& new_value = std::nullopt);

/// One recorded event as the history shows it.
struct AuditEvent {
  std::string id;
  std::string action;
  std::string created_at;
  static const common::Record<AuditEvent>& record();
  friend bool operator==(const AuditEvent& a, const AuditEvent& b) { return common::record_equal(a, b); }
};

/// The 100 newest events, the newest first.
std::vector<AuditEvent> recent_events(const sqlite::Connection& db);

}  // namespace database
