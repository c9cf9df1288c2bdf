// Fuzzes the procedure session records. The first byte chooses the record
// (a session, a result entry, an evidence file, an amendment, or a payload);
// the rest is the JSON text. Every road reads the same and writes back
// equal, and the session's `data` read inside a payload before its `kind`
// equals the session read alone. A session read runs its three rules, which
// must answer without throwing: `valid` agrees with the payload check,
// `follows` against itself holds exactly in the states that may stay as
// they are, and `active_blocks` names every block identifier of the document.
#include "roads.hpp"

#include "sync_protocol/payload.hpp"
#include "sync_protocol/procedure.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace procedure = sync_protocol::procedure;

constexpr std::size_t max_input = 1 << 20;

void exercise(const procedure::ProcedureSession& session) {
  const bool valid = session.valid();
  fuzz_roads::check(sync_protocol::Payload{session}.validate() == valid);
  const bool may_stay = session.state == "draft" || session.state == "review_required";
  fuzz_roads::check(session.follows(session) == may_stay);
  const procedure::ActiveBlocks active = session.active_blocks();
  std::size_t blocks = 0;
  for (const auto& section : session.document.sections)
    for (const auto& block : section.blocks) {
      fuzz_roads::check(active.contains(block.id));
      ++blocks;
    }
  fuzz_roads::check(active.size() <= blocks);
}

void read_session(std::string_view text) {
  fuzz_roads::check_roads<procedure::ProcedureSession>(text);
  std::optional<procedure::ProcedureSession> alone;
  try {
    alone = common::from_text<procedure::ProcedureSession>(text);
  } catch (const common::ReadError&) {
  }
  try {
    const auto payload = common::from_text<sync_protocol::Payload>(R"({"data":)" + std::string(text) +
                                                                    R"(,"kind":"procedure_session"})");
    fuzz_roads::check(alone && common::record_equal(*payload.get_if<procedure::ProcedureSession>(), *alone));
  } catch (const common::ReadError&) {
  }
  if (alone) exercise(*alone);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: read_session(text); break;
    case 1: fuzz_roads::check_roads<procedure::ResultEntry>(text); break;
    case 2: fuzz_roads::check_roads<procedure::Evidence>(text); break;
    case 3: fuzz_roads::check_roads<procedure::Amendment>(text); break;
    default:
      fuzz_roads::check_roads<sync_protocol::Payload>(text);
      try {
        const auto payload = common::from_text<sync_protocol::Payload>(text);
        if (const auto* session = payload.get_if<procedure::ProcedureSession>()) exercise(*session);
      } catch (const common::ReadError&) {
      }
  }
  return 0;
}
