// Fuzzes the sheet records: the anomaly sheet and its step records, the
// maintenance sheet and settings, the work sheet and the battery test. The
// first byte chooses the record; the rest is the JSON text. Every road reads
// the same and writes back equal; a record read runs its rules: the anomaly
// sheet's change rule holds against the sheet itself, a maintenance sheet's
// tombstone of a valid sheet is valid, and a tombstone is its own.
#include "roads.hpp"

#include "sync_protocol/battery_test.hpp"
#include "sync_protocol/fiche_anomalie.hpp"
#include "sync_protocol/fiche_maintenance.hpp"
#include "sync_protocol/fiche_travail.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

namespace fa = sync_protocol::fiche_anomalie;
namespace fm = sync_protocol::fiche_maintenance;
namespace ft = sync_protocol::fiche_travail;
namespace bt = sync_protocol::battery_test;

template <class T>
std::optional<T> read(std::string_view text) {
  fuzz_roads::check_roads<T>(text);
  try {
    return common::from_text<T>(text);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

void exercise(const fm::FicheMaintenance& sheet) {
  const bool valid = sheet.valid();
  const fm::FicheMaintenance stone = sheet.tombstone();
  if (valid && !stone.valid()) std::abort();
  if (!(stone.tombstone() == stone)) std::abort();
  if (stone.type_id() != sheet.type_id() || stone.created_by() != sheet.created_by()) std::abort();
  (void)sheet.poste_id();
  (void)sheet.repere();
  (void)sheet.created_at();
}

void exercise(const ft::FicheTravail& sheet) {
  (void)sheet.valid();
  (void)sheet.doc_type();
  (void)ft::scan_source(sheet.doc);
  if (!(ft::FicheTravail{nullptr, true}.valid())) std::abort();
}

void exercise(const fa::FicheAnomalie& sheet) {
  const bool valid = sheet.valid();
  if (valid != !sheet.issue()) std::abort();
  const fa::FicheAnomalie content = sheet.content();
  if (!(content.content() == content)) std::abort();
  const auto creation = sheet.change_allowed(nullptr, sheet.created_by, true);
  if (creation.has_value() == valid) std::abort();
  const auto unchanged = sheet.change_allowed(&sheet, "", true);
  if (unchanged.has_value() == valid) std::abort();
  (void)content.change_allowed(&sheet, sheet.created_by, false);
  (void)sheet.series();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0: fuzz_roads::check_roads<fa::Signature>(text); break;
    case 1: fuzz_roads::check_roads<fa::ReserveLink>(text); break;
    case 2: fuzz_roads::check_roads<fa::Decision>(text); break;
    case 3: fuzz_roads::check_roads<fa::Closure>(text); break;
    case 5:
      if (const auto sheet = read<fm::FicheMaintenance>(text)) exercise(*sheet);
      break;
    case 6:
      if (const auto settings = read<fm::MaintenanceSettings>(text)) (void)settings->valid();
      break;
    case 7:
      if (const auto sheet = read<ft::FicheTravail>(text)) exercise(*sheet);
      break;
    case 8:
      if (const auto test = read<bt::BatteryTest>(text)) (void)test->valid();
      break;
    default: {
      fuzz_roads::check_roads<fa::FicheAnomalie>(text);
      try {
        const auto sheet = common::from_text<fa::FicheAnomalie>(text);
        exercise(sheet);
        for (const fa::Signature* signature : {sheet.sent ? &*sheet.sent : nullptr,
                                               sheet.acknowledged ? &*sheet.acknowledged : nullptr})
          if (signature != nullptr) (void)fa::signature_ok(*signature);
      } catch (const common::ReadError&) {
      }
    }
  }
  return 0;
}
