// Fuzzes the settling of one push answer: any bytes read strictly as a list
// of receipts (an identifier the journal does not know replaced by one of
// its pending operations, picked by position), against the three pending
// operations of a bound in-memory store. Either every receipt is applied
// (each operation settled from pending, its history row once) or none: a
// refused answer leaves every row as it was.
#include "journal/business_sync.hpp"
#include "sync/fuzz/bound_store.hpp"
#include "sync/run/receipts.hpp"

#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace sp = sync_protocol;

sp::Payload calendar_event(const std::string& title) {
  sp::planning::PlanningEvent event;
  event.kind = "intervention";
  event.title = title;
  event.start = "2026-12-14T08:00";
  event.end = "2026-12-14T12:00";
  return event;
}

sp::Payload anomaly() {
  sp::fiche_anomalie::FicheAnomalie sheet;
  sheet.number = 1;
  sheet.status = "a_envoyer";
  sheet.origin = "VT";
  sheet.subject = "Câble";
  sheet.poste = "Poste de Lyon";
  return sheet;
}

const std::vector<sp::Operation>& batch() {
  static const std::vector<sp::Operation> made = [] {
    std::vector<sp::Operation> out;
    for (sp::Payload payload : {calendar_event("Essai"), calendar_event("Visite"), anomaly()}) {
      sp::Operation operation;
      operation.operation_id = common::Uuid::v4();
      operation.organization_id = *common::Uuid::parse(accepted_fuzzing::organization);
      operation.project_id = *common::Uuid::parse(accepted_fuzzing::project);
      operation.entity_id = common::Uuid::v4();
      operation.payload = std::move(payload);
      out.push_back(std::move(operation));
    }
    return out;
  }();
  return made;
}

std::unique_ptr<sqlite::Connection> built_journal() {
  auto db = std::make_unique<sqlite::Connection>(accepted_fuzzing::bound_store());
  for (const sp::Operation& operation : batch())
    db->execute(
        "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
        "VALUES(?1,?2,?3,?4,?5,'pending','t')",
        operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
        operation.payload.kind(), common::to_text(operation));
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<sp::Receipt> receipts;
  try {
    receipts = common::from_text<std::vector<sp::Receipt>>(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  const auto& operations = batch();
  for (std::size_t i = 0; i < receipts.size(); ++i) {
    bool known = false;
    for (const sp::Operation& operation : operations) known = known || operation.operation_id == receipts[i].operation_id;
    if (!known) receipts[i].operation_id = operations[(i + size) % operations.size()].operation_id;
  }

  static std::unique_ptr<sqlite::Connection> db = built_journal();
  const std::string before = accepted_fuzzing::fingerprint(*db);
  bool settled = false;
  try {
    settled = business_sync::settle_receipts(*db, operations, receipts);
  } catch (const domain::AppError& error) {
    accepted_fuzzing::expect_refusal(error);
  }
  if (!settled) {
    if (accepted_fuzzing::fingerprint(*db) != before) std::abort();
    return 0;
  }
  for (const sp::Operation& operation : operations) {
    const std::string id = operation.operation_id.to_string();
    if (db->query_int("SELECT COUNT(*) FROM sync_receipt_history WHERE operation_id=?1", id) != 1) std::abort();
    if (db->query_optional_text("SELECT status FROM sync_outbox WHERE operation_id=?1", id) == "pending") std::abort();
  }
  db = built_journal();  // the next input meets the journal unsettled
  return 0;
}
