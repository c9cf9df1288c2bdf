// Fuzzes the settling of pushed operations: any bytes read strictly as a
// receipt, its operation taken among the journal's pending operations (an
// anomaly sheet, an ITE sheet, a reserve photo, a cable type deletion) when
// it names none of them, accepted on a bound in-memory store in a
// transaction rolled back after the checks. A receipt is refused with one of
// the two refusals of received data, or settles its operation: the status
// the receipt gives, its history row once.
#include "journal/business_sync.hpp"
#include "sync/accepted/states.hpp"
#include "sync/fuzz/bound_store.hpp"

#include "common/json_codec.hpp"
#include "common/record.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

namespace sp = sync_protocol;

sp::Payload anomaly() {
  sp::fiche_anomalie::FicheAnomalie sheet;
  sheet.number = 1;
  sheet.status = "a_envoyer";
  sheet.origin = "VT";
  sheet.subject = "Câble";
  sheet.poste = "Poste de Lyon";
  return sheet;
}

sp::Payload ite_sheet() {
  sp::Sheet sheet;
  sheet.title = "Calcul";
  return sheet;
}

sp::Payload photo() {
  sp::cahier_vt::CahierVtPhoto photo;
  photo.cahier_id = *common::Uuid::parse("1e2d3c4b-5a69-4788-97a6-b5c4d3e2f1a0");
  photo.reserve_id = "r1";
  photo.name = "photo.jpg";
  photo.mime = "image/jpeg";
  photo.data = "/9j/";
  return photo;
}

sp::Payload deleted_cable_type() {
  sp::fiche_vie_cable::CableType type;
  type.id = "type-1";
  type.deleted = true;
  return type;
}

const std::array<sp::Operation, 4>& operations() {
  static const std::array<sp::Operation, 4> made = [] {
    std::array<sp::Operation, 4> out;
    const std::array<sp::Payload, 4> payloads{anomaly(), ite_sheet(), photo(), deleted_cable_type()};
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].operation_id = common::Uuid::v4();
      out[i].organization_id = *common::Uuid::parse(accepted_fuzzing::organization);
      out[i].project_id = *common::Uuid::parse(accepted_fuzzing::project);
      out[i].entity_id = common::Uuid::v4();
      out[i].payload = payloads[i];
    }
    return out;
  }();
  return made;
}

sqlite::Connection& store() {
  static sqlite::Connection db = [] {
    sqlite::Connection made = accepted_fuzzing::bound_store();
    for (const sp::Operation& operation : operations())
      made.execute(
          "INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
          "VALUES(?1,?2,?3,?4,?5,'pending','t')",
          operation.operation_id.to_string(), operation.entity_id.to_string(), operation.project_id.to_string(),
          operation.payload.kind(), common::to_text(operation));
    return made;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  sp::Receipt receipt;
  try {
    receipt = common::from_text<sp::Receipt>(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return 0;
  }
  const auto& journal = operations();
  bool known = false;
  for (const sp::Operation& operation : journal) known = known || operation.operation_id == receipt.operation_id;
  if (!known) receipt.operation_id = journal[size % journal.size()].operation_id;
  const std::string id = receipt.operation_id.to_string();

  sqlite::Connection& db = store();
  const sqlite::Transaction transaction(db);  // rolled back when left
  try {
    business_sync::accept_receipt(db, receipt);
  } catch (const domain::AppError& error) {
    accepted_fuzzing::expect_refusal(error);
    return 0;
  }
  if (db.query_int("SELECT COUNT(*) FROM sync_receipt_history WHERE operation_id=?1", id) != 1) std::abort();
  const auto status = db.query_optional_text("SELECT status FROM sync_outbox WHERE operation_id=?1", id);
  // A reaction may retire the operation it settles (superseded) but never
  // leaves it waiting.
  if (!status || *status == "pending") std::abort();
  if (*status == "blocked" && receipt.status != sp::receipt_blocked) std::abort();
  return 0;
}
