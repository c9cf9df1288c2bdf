#include "database/audit.hpp"

#include "database/stamps.hpp"
#include "domain/app_error.hpp"

namespace database {
namespace {

constexpr std::string_view insert_event =
    "INSERT INTO audit_events (id,user_id,action,entity_type,entity_id,new_value,created_at) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7)";

}  // namespace

void audit(sqlite::Connection& db, const std::optional<std::string>& user_id, std::string_view action,
           std::string_view entity_type, const std::optional<std::string>& entity_id,
           const std::optional<std::string>& new_value) {
  try {
    db.execute_cached(insert_event, random_uuid(), user_id, action, entity_type, entity_id, new_value,
                      rfc3339_utc_now());
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
}

const common::Record<AuditEvent>& AuditEvent::record() {
  static const common::Record<AuditEvent> record{"AuditEvent", {
      common::required("id", &AuditEvent::id),
      common::required("action", &AuditEvent::action),
      common::required("createdAt", &AuditEvent::created_at),
  }};
  return record;
}

std::vector<AuditEvent> recent_events(const sqlite::Connection& db) {
  auto rows = db.prepare("SELECT id,action,created_at FROM audit_events ORDER BY created_at DESC LIMIT 100");
  std::vector<AuditEvent> events;
  while (rows.step()) events.push_back({rows.column_text(0), rows.column_text(1), rows.column_text(2)});
  return events;
}

}  // namespace database
