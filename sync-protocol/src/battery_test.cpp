// Battery discharge tests: the declaration and the validity test.
#include "sync_protocol/battery_test.hpp"

#include "sheet_documents.hpp"
#include "sync_protocol/fiche_maintenance.hpp"

#include <cmath>

namespace sync_protocol::battery_test {
namespace {

using sheet_documents::member;

// A sample passes only as an array of exactly four numbers: [0, 12.6, 5, 20] is accepted, [0,
// 12.6, 5] and [0, null, 5, 20] are not.
bool sample_ok(const nlohmann::json& sample) {
  if (!sample.is_array() || sample.size() != 4) return false;
  for (const nlohmann::json& value : sample) {
    if (!value.is_number()) return false;
    // Only a float can hold infinity or NaN, so integers skip the finiteness test.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return false;
  }
  return true;
}

bool recording_ok(const nlohmann::json& recording) {
  const nlohmann::json* points = member(recording, "points");
  // The count is compared before any sample is read, so an oversized list is refused without
  // walking it. An empty list passes.
  if (points == nullptr || !points->is_array() || points->size() > max_points) return false;
  for (const nlohmann::json& sample : *points)
    if (!sample_ok(sample)) return false;
  return true;
}

}  // namespace

bool BatteryTest::valid() const {
  // A deleted test must carry a null document, and none of the document rules below apply to it.
  if (deleted) return doc.is_null();
  // The object test comes first because the rules below look members up by name.
  if (!doc.is_object() || !sheet_documents::compact_fits(doc, max_document_bytes)) return false;
  if (!sheet_documents::date_member_ok(doc, "date")) return false;
  if (!sheet_documents::authors_ok(doc)) return false;
  if (!fiche_maintenance::logo_ok(member(doc, "logoHash"))) return false;
  const nlohmann::json* recordings = member(doc, "enregistrements");
  if (recordings == nullptr || !recordings->is_array() || recordings->size() > max_recordings) return false;
  for (const nlohmann::json& recording : *recordings)
    if (!recording_ok(recording)) return false;
  return true;
}

const common::Record<BatteryTest>& BatteryTest::record() {
  // Built once, on the first call, and shared by later ones.
  static const common::Record<BatteryTest> record{"BatteryTest", {
      common::required("doc", &BatteryTest::doc),
      common::defaulted("deleted", &BatteryTest::deleted),
  }};
  return record;
}

}  // namespace sync_protocol::battery_test
