// Fuzzes the sheet records: the anomaly sheet and its step records. The
// first byte chooses the record; the rest is the JSON text. Every road reads
// the same and writes back equal; a sheet read runs its rules, and the
// change rule holds against the sheet itself and its content projection.
#include "roads.hpp"

#include "sync_protocol/fiche_anomalie.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

namespace fa = sync_protocol::fiche_anomalie;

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
  switch (data[0] % 5) {
    case 0: fuzz_roads::check_roads<fa::Signature>(text); break;
    case 1: fuzz_roads::check_roads<fa::ReserveLink>(text); break;
    case 2: fuzz_roads::check_roads<fa::Decision>(text); break;
    case 3: fuzz_roads::check_roads<fa::Closure>(text); break;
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
