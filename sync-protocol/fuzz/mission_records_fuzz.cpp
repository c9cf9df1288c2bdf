// Fuzzes the mission records. The first byte picks the record (a mission, a
// target, a transmission, or a payload); the rest is JSON text. Text and
// buffered content accept the same inputs and whatever is read writes and
// reads back equal on every road. A mission read also runs its rules: its
// check, an unchanged version against itself (allowed exactly when valid and
// not cancelled), a creation from it, and each of its targets looked up.
#include "roads.hpp"

#include "sync_protocol/mission.hpp"
#include "sync_protocol/payload.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

namespace mission = sync_protocol::mission;

constexpr std::size_t max_input = 1 << 20;

void exercise(const mission::Mission& m) {
  const bool valid = m.valid();
  (void)m.active();
  const auto unchanged = m.change_allowed(&m, m.assignee, true);
  if (!valid) {
    fuzz_roads::check(unchanged == "mission_invalid");
    fuzz_roads::check(m.change_allowed(nullptr, m.created_by, true) == "mission_invalid");
    return;
  }
  fuzz_roads::check(unchanged == (m.state == "annulee" ? std::optional<std::string_view>("mission_cancelled")
                                                        : std::nullopt));
  const auto created = m.change_allowed(nullptr, m.created_by, true);
  bool untouched = m.state == "attribuee";
  for (const mission::Target& target : m.targets) {
    untouched = untouched && !target.withdrawn && !target.review;
    fuzz_roads::check(m.target(target.cahier_id, target.fiche, target.installation) == &target);
  }
  fuzz_roads::check(created.has_value() != untouched);
}

std::optional<mission::Mission> read(std::string_view text) {
  try {
    return common::from_text<mission::Mission>(text);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      fuzz_roads::check_roads<mission::Mission>(text);
      if (const auto m = read(text)) exercise(*m);
      break;
    case 1: fuzz_roads::check_roads<mission::Target>(text); break;
    case 2: fuzz_roads::check_roads<mission::Transmission>(text); break;
    default:
      fuzz_roads::check_roads<sync_protocol::Payload>(text);
      try {
        const auto payload = common::from_text<sync_protocol::Payload>(text);
        const bool sendable = payload.validate();
        if (const auto* m = payload.get_if<mission::Mission>()) {
          fuzz_roads::check(sendable == m->valid());
          exercise(*m);
        }
      } catch (const common::ReadError&) {
      }
  }
  return 0;
}
