// Fuzzes the planning event. The first byte picks the record (an event, an
// assignee, or a payload); the rest is JSON text. Text and buffered content
// accept the same inputs and whatever is read writes and reads back equal on
// every road. An event read also runs its rules: its check, the time values
// of its span, and the change rule against itself and as a creation, whose
// answers follow from the check.
#include "roads.hpp"

#include "sync_protocol/payload.hpp"
#include "sync_protocol/planning.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

namespace planning = sync_protocol::planning;

constexpr std::size_t max_input = 1 << 20;

void exercise(const planning::PlanningEvent& event) {
  const bool well_formed = !event.issue();
  (void)planning::minutes(event.start, event.all_day, false);
  (void)planning::minutes(event.end, event.all_day, true);
  const auto again = event.change_allowed(&event, "someone", true);
  const auto created = event.change_allowed(nullptr, event.created_by, true);
  const auto by_agent = event.change_allowed(&event, event.created_by, false);
  if (!well_formed) {
    fuzz_roads::check(again == "planning_invalid" && created == "planning_invalid" && by_agent == "planning_invalid");
    return;
  }
  fuzz_roads::check(!again && !created && by_agent == "planning_manager_required");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      fuzz_roads::check_roads<planning::PlanningEvent>(text);
      try {
        exercise(common::from_text<planning::PlanningEvent>(text));
      } catch (const common::ReadError&) {
      }
      break;
    case 1: fuzz_roads::check_roads<planning::Assignee>(text); break;
    default:
      fuzz_roads::check_roads<sync_protocol::Payload>(text);
      try {
        const auto payload = common::from_text<sync_protocol::Payload>(text);
        if (const auto* event = payload.get_if<planning::PlanningEvent>()) {
          fuzz_roads::check(payload.validate() == !event->issue());
          exercise(*event);
        }
      } catch (const common::ReadError&) {
      }
  }
  return 0;
}
