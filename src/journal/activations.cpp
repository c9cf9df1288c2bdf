// The two journal repairs of notebook activations: the retirement of start
// acts whose notebook was never used, with their dependants copied behind
// what the retired ones depended on, and the closing of refused start
// attempts once the server's accepted start of the notebook arrives.
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"
#include "journal/reissue.hpp"

#include "sync_protocol/cahier_collaboration/closure.hpp"

#include <map>
#include <string>
#include <vector>

namespace journal {
namespace {

using sync_protocol::cahier_collaboration::Received;
using sync_protocol::cahier_collaboration::Start;

// What later operations that depended on a retired or copied operation
// follow instead, and where it belonged.
struct ActivationReplacement {
  std::optional<common::Uuid> dependency;
  common::Uuid organization;
  common::Uuid project;
};

struct RetiredActivation {
  std::string operation_id;
  std::string act_id;
};

// Whether an act of the notebook came from the server, a local act of it is
// not a start, one of its act operations was accepted or is not a start.
bool notebook_used(const sqlite::Connection& db, const std::string& notebook) {
  return db.query_int_cached(
             "SELECT EXISTS(SELECT 1 FROM cahier_vt_acts WHERE cahier_id=?1 AND (received=1 OR "
             "json_extract(payload,'$.event.action.type')<>'start')) OR EXISTS(SELECT 1 FROM sync_outbox WHERE "
             "kind='cahier_vt_act' AND json_extract(request_json,'$.payload.data.event.cahierId')=?1 AND "
             "(status='accepted' OR json_extract(request_json,'$.payload.data.event.action.type')<>'start'))",
             notebook) != 0;
}

}  // namespace

void retire_unused_vt_starts(sqlite::Connection& db,
                             const std::function<void(sqlite::Connection&, std::string_view act_id)>& erase_local_act) {
  storage_guard([&] {
    std::map<common::Uuid, ActivationReplacement> replacements;
    std::vector<RetiredActivation> retired;

    // 1. Activations of notebooks never used.
    std::vector<std::string> starts;
    sqlite::Statement start_rows = db.prepare(
        "SELECT request_json FROM sync_outbox WHERE kind='cahier_vt_act' AND "
        "status IN('pending','blocked','rejected','superseded') AND "
        "json_extract(request_json,'$.payload.data.event.action.type')='start' ORDER BY sequence");
    while (start_rows.step()) starts.push_back(start_rows.column_text(0));
    for (const std::string& request : starts) {
      const auto operation = decode<sync_protocol::Operation>(request);
      const auto* act = operation.payload.get_if<Received>();
      if (act == nullptr) continue;
      if (notebook_used(db, act->event.cahier_id.to_string())) continue;
      retired.push_back({operation.operation_id.to_string(), act->event.id.to_string()});
      std::optional<common::Uuid> dependency = operation.dependency;
      if (dependency) {
        const auto earlier = replacements.find(*dependency);
        if (earlier != replacements.end()) dependency = earlier->second.dependency;
      }
      replacements[operation.operation_id] = {dependency, operation.organization_id, operation.project_id};
      supersede(db, operation.operation_id);
    }
    if (retired.empty()) return;

    // 2. Unsent dependants, copied behind what they now follow.
    for (const StoredOperation& row : stored_operations(
             db, "SELECT request_json,base_json FROM sync_outbox WHERE status IN('pending','blocked') ORDER BY sequence")) {
      const auto operation = decode<sync_protocol::Operation>(row.request);
      if (!operation.dependency) continue;
      const auto followed = replacements.find(*operation.dependency);
      if (followed == replacements.end() || followed->second.organization != operation.organization_id ||
          followed->second.project != operation.project_id)
        continue;
      const common::Uuid copy = issue_again(db, operation, followed->second.dependency, row.base);
      replacements[operation.operation_id] = {copy, operation.organization_id, operation.project_id};
    }

    // 3. Erasure: the rows that reference the operation go first.
    for (const RetiredActivation& activation : retired) {
      db.execute_cached("DELETE FROM sync_conflicts WHERE operation_id=?1", activation.operation_id);
      db.execute_cached("DELETE FROM sync_receipt_history WHERE operation_id=?1", activation.operation_id);
      db.execute_cached("DELETE FROM sync_outbox WHERE operation_id=?1", activation.operation_id);
      db.execute_cached("DELETE FROM sync_bases WHERE kind='cahier_vt_act' AND entity_id=?1", activation.act_id);
      erase_local_act(db, activation.act_id);
    }
  });
}

void supersede_failed_vt_starts(sqlite::Connection& db, const Received& accepted) {
  const auto* accepted_start = std::get_if<Start>(&accepted.event.action.content);
  if (accepted_start == nullptr) return;
  storage_guard([&] {
    struct Refused {
      std::string operation_id;
      std::string request;
    };
    std::vector<Refused> refused;
    sqlite::Statement rows = db.prepare(
        "SELECT operation_id,request_json FROM sync_outbox WHERE kind='cahier_vt_act' AND status='rejected' AND "
        "json_extract(receipt_json,'$.code') IN ('vt_snapshot_changed','vt_already_started')");
    while (rows.step()) refused.push_back({rows.column_text(0), rows.column_text(1)});
    for (const Refused& row : refused) {
      const auto operation = decode<sync_protocol::Operation>(row.request);
      const auto* act = operation.payload.get_if<Received>();
      if (act == nullptr || act->event.cahier_id != accepted.event.cahier_id) continue;
      const auto* start = std::get_if<Start>(&act->event.action.content);
      if (start == nullptr ||
          !sync_protocol::cahier_collaboration::activation_snapshot_matches(*start->snapshot, *accepted_start->snapshot))
        continue;
      db.execute_cached("UPDATE sync_outbox SET status='superseded' WHERE operation_id=?1 AND status='rejected'",
                        row.operation_id);
    }
  });
}

}  // namespace journal
