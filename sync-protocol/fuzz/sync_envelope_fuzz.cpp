// Fuzzes the envelope records: operation, state, receipt, cursor, page and
// the tagged payload with its project and sheet records, and the project
// access page that answers the central service's access requests. The first byte
// chooses the record; the rest is the JSON text.
#include "roads.hpp"

#include "sync_protocol/envelope.hpp"
#include "sync_protocol/project_access.hpp"
#include "sync_protocol/pull.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0: fuzz_roads::check_roads<sync_protocol::Operation>(text); break;
    case 1: fuzz_roads::check_roads<sync_protocol::State>(text); break;
    case 2: fuzz_roads::check_roads<sync_protocol::Receipt>(text); break;
    case 3: fuzz_roads::check_roads<sync_protocol::Page>(text); break;
    case 4: fuzz_roads::check_roads<sync_protocol::Payload>(text); break;
    case 5: fuzz_roads::check_roads<sync_protocol::ProjectAccessPage>(text); break;
    default: {
      fuzz_roads::check_roads<sync_protocol::Project>(text);
      try {
        const auto project = common::from_text<sync_protocol::Project>(text);
        (void)sync_protocol::Payload(project).validate();
      } catch (const common::ReadError&) {
      }
    }
  }
  return 0;
}
