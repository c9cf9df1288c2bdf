// The mission change rule: who may create a mission, transmit it, edit its
// targets, withdraw and review them, send it back or cancel it. The first
// test that fails gives the refusal.
#include "sync_protocol/mission/mission.hpp"

#include <algorithm>

namespace sync_protocol::mission {
namespace {

using Refusal = std::optional<std::string_view>;

// The manager's edits of the stored targets, position by position, and of
// the targets appended after them.
Refusal targets_refusal(const Mission& proposed, const Mission& stored, std::string_view actor) {
  // Targets are matched by position, so this test must precede the loop, which indexes `proposed`
  // by the stored positions. Stored A, B against proposed A, C, B fails at position 1: new targets
  // go at the end.
  if (proposed.targets.size() < stored.targets.size()) return "mission_target_removed";
  for (std::size_t i = 0; i < stored.targets.size(); ++i) {
    const Target& before = stored.targets[i];
    const Target& after = proposed.targets[i];
    if (!after.same(before)) return "mission_target_removed";
    // A stored withdrawal must compare equal in the proposal; dropping it counts as a difference
    // too.
    if (before.withdrawn && after.withdrawn != before.withdrawn) return "mission_withdrawal_immutable";
    if (before.validated() && after.review != before.review) return "mission_validation_immutable";
    // The signer is tested only for a withdrawal new in this proposal, so one stored earlier may
    // carry another manager's identifier.
    if (after.withdrawn && !before.withdrawn && after.withdrawn->by != actor) return "mission_wrong_signer";
    if (after.review != before.review) {
      // The stored state decides, so a review may come in the same proposal that sends the mission
      // back to "attribuee".
      if (stored.state != "transmise" || before.withdrawn) return "mission_not_transmitted";
      // Removing a review ends here as well, since `after.review` is then empty.
      if (!after.review || after.review->by != actor) return "mission_wrong_signer";
    }
  }
  for (std::size_t i = stored.targets.size(); i < proposed.targets.size(); ++i)
    if (proposed.targets[i].withdrawn || proposed.targets[i].review) return "mission_invalid_target";
  return std::nullopt;
}

bool sent_back_for_rework(const Mission& proposed) {
  // Reads the proposed targets, so a review added by this very change counts, while one on a
  // withdrawn target does not.
  return std::any_of(proposed.targets.begin(), proposed.targets.end(), [](const Target& target) {
    return !target.withdrawn && target.review && target.review->decision == "a_reprendre";
  });
}

Refusal transition_refusal(const Mission& proposed, const Mission& stored) {
  const std::string& from = stored.state;
  const std::string& to = proposed.state;
  if (from == "attribuee" && (to == "attribuee" || to == "annulee")) return std::nullopt;
  if (from == "transmise" && to == "annulee") return std::nullopt;
  if (from == "transmise" && to == "transmise") {
    if (proposed.transmission == stored.transmission) return std::nullopt;
    return "mission_transmission_immutable";
  }
  if (from == "transmise" && to == "attribuee") {
    if (sent_back_for_rework(proposed)) return std::nullopt;
    return "mission_reason_required";
  }
  // "attribuee" to "transmise" arrives here when a manager changes the targets, instructions or
  // assignee name along with the state; the plain transmission is settled earlier in
  // change_allowed.
  return "mission_invalid_transition";
}

}  // namespace

std::optional<std::string_view> Mission::change_allowed(const Mission* stored, std::string_view actor,
                                                        bool manager) const {
  if (!valid()) return "mission_invalid";
  if (stored == nullptr) {
    if (!manager) return "mission_manager_required";
    const bool untouched = std::none_of(targets.begin(), targets.end(),
                                        [](const Target& target) { return target.withdrawn || target.review; });
    if (state != "attribuee" || created_by != actor || !untouched) return "mission_invalid_creation";
    return std::nullopt;
  }
  if (number != stored->number || assignee != stored->assignee || created_by != stored->created_by ||
      created_at != stored->created_at)
    return "mission_identity_immutable";
  // Comes before the role and transition tests, so a cancelled mission is final for everyone.
  if (stored->state == "annulee") return "mission_cancelled";
  // The agent's transmission: the mission as handed to him, now transmitted.
  if (stored->state == "attribuee" && state == "transmise" && targets == stored->targets &&
      instructions == stored->instructions && assignee_name == stored->assignee_name) {
    if (actor == assignee) return std::nullopt;
    return "mission_not_assignee";
  }
  if (!manager) return "mission_manager_required";
  // Target edits are judged first, so transition_refusal can rely on any new review being
  // correctly signed.
  if (const Refusal refusal = targets_refusal(*this, *stored, actor)) return refusal;
  return transition_refusal(*this, *stored);
}

}  // namespace sync_protocol::mission
