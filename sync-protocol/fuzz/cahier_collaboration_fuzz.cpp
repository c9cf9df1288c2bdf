// Fuzzes the collaboration records: the received act, the action and the
// statement on the text and content roads, written then read back equal and
// written to the same bytes; a received act read also goes through its check,
// the payload check of its kind and, for a statement or a decision, the
// definition of its target in the snapshot of an activation read before (or
// an empty notebook). The first byte chooses the record; the rest is the
// JSON text.
#include "roads.hpp"

#include "sync_protocol/cahier_collaboration.hpp"
#include "sync_protocol/payload.hpp"

#include <common/hash.hpp>

#include <cstdint>
#include <variant>

namespace {

namespace cc = sync_protocol::cahier_collaboration;

const sync_protocol::cahier_vt::CahierVt& notebook_of(const cc::Received& act) {
  static sync_protocol::cahier_vt::CahierVt last;
  if (const auto* start = std::get_if<cc::Start>(&act.event.action.content)) last = *start->snapshot;
  return last;
}

void check_act(const cc::Received& act) {
  const bool valid = act.event.valid();
  const bool sendable = sync_protocol::Payload(act).validate();
  fuzz_roads::check(sendable == (valid && act.received_at.size() <= 64));
  const auto& notebook = notebook_of(act);
  if (const auto* statement = std::get_if<cc::Statement>(&act.event.action.content)) {
    const auto digest = cc::definition(notebook, statement->target);
    fuzz_roads::check(!digest || common::is_sha256_hex(*digest));
  }
  if (const auto* decide = std::get_if<cc::Decide>(&act.event.action.content))
    (void)cc::definition(notebook, decide->target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: fuzz_roads::check_roads<cc::Action>(text); break;
    case 1: fuzz_roads::check_roads<cc::Statement>(text); break;
    case 2: fuzz_roads::check_roads<cc::Target>(text); break;
    default: {
      fuzz_roads::check_roads<cc::Received>(text);
      try {
        check_act(common::from_text<cc::Received>(text));
      } catch (const common::ReadError&) {
      }
    }
  }
  return 0;
}
