// The French notices of a mission seen again after a pull.
#include "sync_protocol/mission/notices.hpp"

#include <algorithm>

namespace sync_protocol::mission {
namespace {

// Builds the messages shown when a mission arrives again, by comparing it with the copy known
// before. `notices` chooses by reader: the assignee comes first, even when he is also a manager,
// and gets either the changes or the announcement of a new mission. Any other manager hears only
// of a transmission that differs from the known one. No state is kept, so passing the same mission
// twice yields nothing.
std::string plural(std::size_t count) { return count == 1 ? "" : "s"; }

std::string numbered(const Mission& mission) { return "Mission n° " + std::to_string(mission.number); }

// Null means the target was added since the previous copy.
const Target* same_before(const Mission& previous, const Target& target) {
  for (const Target& candidate : previous.targets)
    if (candidate.same(target)) return &candidate;
  return nullptr;
}

// The assignee's notices about a mission he already knew.
std::vector<Notice> assignee_changes(const Mission& previous, const Mission& current, std::string_view actor) {
  // Cancellation replaces every other notice, so the changes to single targets are not listed.
  if (current.state == "annulee" && previous.state != "annulee")
    return {{numbered(current) + " annulée", "Elle est retirée de votre travail."}};
  std::vector<Notice> out;
  std::size_t validations = 0;
  for (const Target& target : current.targets) {
    const Target* before = same_before(previous, target);
    if (before != nullptr && target.withdrawn && !before->withdrawn) {
      const std::string& reason = target.withdrawn->reason;
      out.push_back({numbered(current) + " : fiche retirée", reason.empty() ? "Le responsable a retiré une fiche." : reason});
      // A target just withdrawn gives this one notice; its review is not reported as well.
      continue;
    }
    if (!target.review) continue;
    // A review is news if it is new or differs from the known one, including on a target absent
    // from the previous copy.
    if (before != nullptr && before->review && *before->review == *target.review) continue;
    const Review& review = *target.review;
    // The reader's own request for rework is not announced to him, while validations count whoever
    // signed them.
    if (review.decision == "a_reprendre" && review.by != actor)
      out.push_back({numbered(current) + " : fiche à reprendre",
                     review.reason.empty() ? review.by_name + " vous la renvoie." : review.reason});
    else if (review.decision == "validee")
      ++validations;
  }
  if (validations > 0) {
    const bool open = std::any_of(current.targets.begin(), current.targets.end(), [](const Target& t) { return t.open(); });
    // With nothing left open, one closing message replaces the count. With 2 new validations and a
    // target still open, the text is "2 fiches validées."
    if (!open || current.state == "annulee")
      out.push_back({numbered(current) + " validée", "Tout votre travail est validé."});
    else
      out.push_back({numbered(current),
                     std::to_string(validations) + " fiche" + plural(validations) + " validée" + plural(validations) + "."});
  }
  return out;
}

}  // namespace

std::vector<Notice> notices(const Mission* previous, const Mission& current, std::string_view actor, bool manager) {
  if (actor == current.assignee) {
    if (previous != nullptr) return assignee_changes(*previous, current, actor);
    const bool open = std::any_of(current.targets.begin(), current.targets.end(), [](const Target& t) { return t.open(); });
    // Nothing is announced for a mission he created himself, one already past "attribuee", or one
    // with no open target.
    if (current.created_by == actor || current.state != "attribuee" || !open) return {};
    const std::size_t count = current.targets.size();
    return {{"Nouvelle mission n° " + std::to_string(current.number),
             current.created_by_name + " vous confie " + std::to_string(count) + " fiche" + plural(count) + "."}};
  }
  if (!manager || current.state != "transmise" || !current.transmission) return {};
  if (previous != nullptr && previous->transmission && *previous->transmission == *current.transmission) return {};
  return {{numbered(current) + " transmise", current.assignee_name + " a terminé son travail : à valider."}};
}

}  // namespace sync_protocol::mission
