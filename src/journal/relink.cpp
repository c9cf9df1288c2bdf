// Taking the unsent operations of one entity out of a chain the server
// broke by rejecting one of them: each one queued behind the rejected
// operation (directly, or behind a replacement made in the same pass) is
// superseded by a pending copy that follows what the rejected one followed
// (past every rejected operation it followed in turn), on the entity's
// current base.
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace journal {
namespace {

// What `rejected` followed, past the rejected operations along its chain:
// none of those will ever be accepted, so nothing may wait behind them.
std::optional<common::Uuid> first_unrejected(sqlite::Connection& db, const sync_protocol::Operation& rejected) {
  std::optional<common::Uuid> followed = rejected.dependency;
  std::set<common::Uuid> seen{rejected.operation_id};
  while (followed && seen.insert(*followed).second) {
    const auto before = db.query_optional_text_cached(
        "SELECT coalesce(json_extract(request_json,'$.dependency'),'') FROM sync_outbox WHERE operation_id=?1 AND "
        "status='rejected'",
        followed->to_string());
    if (!before) break;
    followed = before->empty() ? std::nullopt : std::optional<common::Uuid>(uuid(*before));
  }
  return followed;
}

}  // namespace

void relink_after_rejection(sqlite::Connection& db, const sync_protocol::Operation& rejected) {
  storage_guard([&] {
    const std::string kind(rejected.payload.kind());
    std::map<common::Uuid, std::optional<common::Uuid>> followed{
        {rejected.operation_id, first_unrejected(db, rejected)}};
    std::vector<std::string> queued;
    sqlite::Statement rows = db.prepare(
        "SELECT request_json FROM sync_outbox WHERE entity_id=?1 AND kind=?2 AND status IN('pending','blocked') "
        "ORDER BY sequence");
    rows.bind_all(rejected.entity_id.to_string(), kind);
    while (rows.step()) queued.push_back(rows.column_text(0));
    for (const std::string& request : queued) {
      const auto operation = decode<sync_protocol::Operation>(request);
      if (!operation.dependency) continue;
      const auto replaced = followed.find(*operation.dependency);
      if (replaced == followed.end()) continue;
      const auto base = db.query_optional_text_cached(
          "SELECT state_json FROM sync_bases WHERE kind=?1 AND entity_id=?2", operation.payload.kind(),
          operation.entity_id.to_string());
      sync_protocol::Operation replacement = operation;
      replacement.operation_id = common::Uuid::v4();
      replacement.dependency = replaced->second;
      replacement.base_revision = base ? decode<sync_protocol::State>(*base).revision : 0;
      db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1",
                        operation.operation_id.to_string());
      insert_operation(db, replacement, base);
      followed[operation.operation_id] = replacement.operation_id;
    }
  });
}

}  // namespace journal
