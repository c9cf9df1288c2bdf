// The mission check and the predicates the mission rules share: open,
// validated and same targets, the active mission, a mission's target.
#include "sync_protocol/mission/mission.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <algorithm>

namespace sync_protocol::mission {
namespace {

// Decides whether a mission is well formed on its own, with no stored version to compare, and
// supplies the predicates used by the change, notice and entry rules. Mission::valid bounds the
// number of targets, checks each one with its withdrawal and review, compares them in pairs, then
// tests the mission's own fields. A target is open until it is withdrawn or validated, and that
// single notion serves both the overlap test and `active`.
constexpr std::size_t max_targets = 200;
constexpr std::size_t max_saisies = 200;
constexpr std::size_t max_identifier = 64;
constexpr std::size_t max_reason = 2000;
constexpr std::size_t max_instructions = 4000;

bool is_uuid(std::string_view value) { return common::Uuid::parse(value).has_value(); }
bool is_timestamp(std::string_view value) { return common::parse_rfc3339(value).has_value(); }

bool is_hex_digest(std::string_view value) {
  return value.size() == 64 && std::all_of(value.begin(), value.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The reason may be empty. Its limit counts bytes, so an accented letter in UTF-8 uses two.
bool withdrawal_ok(const Withdrawal& withdrawal) {
  return is_uuid(withdrawal.by) && text(withdrawal.by_name) && is_timestamp(withdrawal.at) &&
         withdrawal.reason.size() <= max_reason;
}

bool review_ok(const Review& review) {
  if (!is_uuid(review.by) || !text(review.by_name) || !is_timestamp(review.at)) return false;
  if (review.reason.size() > max_reason) return false;
  // A validation needs no reason and leaves here; sending work back requires a reason that is not
  // blank.
  if (review.decision == "validee") return true;
  return review.decision == "a_reprendre" && !common::is_blank(review.reason) && common::text_ok(review.reason, max_reason);
}

bool target_ok(const Target& target) {
  if (target.cahier_id == common::Uuid{}) return false;
  if (!identifier(target.fiche)) return false;
  // An absent installation is accepted and makes the target cover the whole fiche; a blank one is
  // refused.
  if (target.installation && !identifier(*target.installation)) return false;
  if (target.withdrawn && !withdrawal_ok(*target.withdrawn)) return false;
  return !target.review || review_ok(*target.review);
}

// No two targets are the same, and a whole-fiche target excludes every other
// open target of its fiche.
bool targets_distinct(const std::vector<Target>& targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // Each pair is met once. With the limit of 200 targets, tested earlier in `valid`, that is at
    // most 19,900 comparisons.
    for (std::size_t j = 0; j < i; ++j) {
      const Target& later = targets[i];
      const Target& earlier = targets[j];
      // Applies to closed targets too: a withdrawn target cannot be listed a second time.
      if (later.same(earlier)) return false;
      const bool same_fiche = later.cahier_id == earlier.cahier_id && later.fiche == earlier.fiche;
      // A whole-fiche target and one for an installation of the same fiche clash while both are
      // open; once either is withdrawn or validated they may stand together. Two different
      // installations never clash.
      if (same_fiche && later.open() && earlier.open() && (!later.installation || !earlier.installation))
        return false;
    }
  }
  return true;
}

bool transmission_ok(const Transmission& transmission) {
  if (!is_timestamp(transmission.at) || transmission.motif.size() > max_reason) return false;
  if (transmission.saisies.size() > max_saisies) return false;
  // An empty list passes, as all_of is true over no elements.
  return std::all_of(transmission.saisies.begin(), transmission.saisies.end(), [](const SaisieRef& saisie) {
    return saisie.entity_id != common::Uuid{} && is_hex_digest(saisie.digest);
  });
}

}  // namespace

bool text(std::string_view value) { return !common::is_blank(value) && common::text_ok(value, 300); }

bool identifier(std::string_view value) { return !common::is_blank(value) && common::text_ok(value, max_identifier); }

bool Target::validated() const { return review && review->decision == "validee"; }

// A target reviewed as "a_reprendre" is still open.
bool Target::open() const { return !withdrawn && !validated(); }

// Leaves out withdrawal and review, so a target keeps its identity as its status changes. An
// absent installation equals only another absent one.
bool Target::same(const Target& other) const {
  return cahier_id == other.cahier_id && fiche == other.fiche && installation == other.installation;
}

bool Mission::valid() const {
  if (targets.empty() || targets.size() > max_targets) return false;
  if (!std::all_of(targets.begin(), targets.end(), target_ok)) return false;
  if (!targets_distinct(targets)) return false;
  if (number == 0) return false;
  if (!is_uuid(assignee) || !text(assignee_name)) return false;
  if (!common::text_ok(instructions, max_instructions)) return false;
  if (state != "attribuee" && state != "transmise" && state != "annulee") return false;
  // The transmission is there exactly while the state is "transmise", so sending back or
  // cancelling a mission must also drop it.
  if (transmission.has_value() != (state == "transmise")) return false;
  if (transmission && !transmission_ok(*transmission)) return false;
  if (!is_uuid(created_by) || !text(created_by_name)) return false;
  return is_timestamp(created_at) && is_timestamp(updated_at);
}

// A mission can be inactive without being cancelled, once every target is withdrawn or validated.
bool Mission::active() const {
  return state != "annulee" && std::any_of(targets.begin(), targets.end(), [](const Target& t) { return t.open(); });
}

const Target* Mission::target(const common::Uuid& cahier_id, std::string_view fiche,
                              const std::optional<std::string>& installation) const {
  // The pointer returned leads into this mission's own vector and lasts only as long as that
  // vector is unchanged. In a valid mission at most one target can match.
  for (const Target& candidate : targets)
    if (candidate.cahier_id == cahier_id && candidate.fiche == fiche && candidate.installation == installation)
      return &candidate;
  return nullptr;
}

}  // namespace sync_protocol::mission
