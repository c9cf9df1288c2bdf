// The planning event's declaration and its rules: the check and the change
// rule, with the time values they compare.
#include "sync_protocol/planning.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <chrono>

namespace sync_protocol::planning {

// Declares how planning events and their assignees are read and written, and holds the rules an
// event must meet. PlanningEvent::issue returns the text of the first broken rule, or nothing when
// the event passes; change_allowed starts from that answer, then judges the actor and the stored
// version. minutes brings dates and date-times to one scale, so the same comparisons serve all-day
// and timed events. The texts returned are string literals, so the views stay valid after the
// call.
const common::Record<Assignee>& Assignee::record() {
  static const common::Record<Assignee> record{"Assignee", {
      common::required("account", &Assignee::account),
      common::required("name", &Assignee::name),
  }};
  return record;
}

const common::Record<PlanningEvent>& PlanningEvent::record() {
  using E = PlanningEvent;
  // A function-local static: built on the first call, with thread-safe initialisation, then shared
  // by reference.
  static const common::Record<E> record{"PlanningEvent", {
      common::required("kind", &E::kind),
      common::required("title", &E::title),
      common::required("start", &E::start),
      common::required("end", &E::end),
      common::defaulted("allDay", &E::all_day),
      common::optional("baseId", &E::base_id).omit_when_empty(),
      common::optional("posteId", &E::poste_id).omit_when_empty(),
      common::defaulted("location", &E::location),
      common::defaulted("assignees", &E::assignees).omit_when_empty(),
      common::optional("cahierId", &E::cahier_id).omit_when_empty(),
      common::defaulted("faIds", &E::fa_ids).omit_when_empty(),
      common::defaulted("notes", &E::notes),
      common::defaulted("equipment", &E::equipment),
      common::defaulted("authorization", &E::authorization),
      common::defaulted("contact", &E::contact),
      common::defaulted("cancelled", &E::cancelled),
      common::defaulted("cancelReason", &E::cancel_reason),
      common::defaulted("deleted", &E::deleted),
      common::required("createdBy", &E::created_by),
      common::required("createdAt", &E::created_at),
      common::defaulted("updatedBy", &E::updated_by),
      common::defaulted("updatedAt", &E::updated_at),
  }};
  return record;
}

namespace {

constexpr std::int64_t minutes_per_day = 1440;
// 62 days of 1440 minutes, 89280 in all.
constexpr std::int64_t max_span = 62 * minutes_per_day;
constexpr std::size_t max_title = 300;
constexpr std::size_t max_assignees = 60;
constexpr std::size_t max_name = 300;
constexpr std::size_t max_fa_links = 30;

bool is_kind(std::string_view kind) {
  for (const std::string_view known : {"essai", "formation", "astreinte", "conge", "reunion", "absence", "intervention"})
    if (kind == known) return true;
  return false;
}

bool assignees_ok(const std::vector<Assignee>& assignees) {
  if (assignees.size() > max_assignees) return false;
  return std::all_of(assignees.begin(), assignees.end(), [](const Assignee& a) {
    return id_ok(a.account) && !common::is_blank(a.name) && common::text_ok(a.name, max_name);
  });
}

// Sorting brings equal accounts side by side, which adjacent_find needs: b, a, b becomes a, b, b
// and the pair is found. The views point into `assignees`, so no text is copied and the caller's
// order is untouched.
bool assigned_twice(const std::vector<Assignee>& assignees) {
  std::vector<std::string_view> accounts;
  accounts.reserve(assignees.size());
  for (const Assignee& a : assignees) accounts.push_back(a.account);
  std::sort(accounts.begin(), accounts.end());
  return std::adjacent_find(accounts.begin(), accounts.end()) != accounts.end();
}

// A missing cahier link passes; one that is present must be a well-formed id.
bool links_ok(const PlanningEvent& event) {
  if (event.cahier_id && !id_ok(*event.cahier_id)) return false;
  return event.fa_ids.size() <= max_fa_links && std::all_of(event.fa_ids.begin(), event.fa_ids.end(), [](const std::string& id) { return id_ok(id); });
}

bool texts_ok(const PlanningEvent& event) {
  // Pairs each text with its largest size. The pointers refer to members of `event`, which
  // outlives the table. A new text field needs a row here to be bounded.
  const struct {
    const std::string* value;
    std::size_t max;
  } limits[] = {
      {&event.location, 300},   {&event.notes, 8000},       {&event.equipment, 8000}, {&event.authorization, 300},
      {&event.contact, 300},    {&event.cancel_reason, 8000}, {&event.created_by, 100}, {&event.created_at, 64},
      {&event.updated_by, 100}, {&event.updated_at, 64},
  };
  return std::all_of(std::begin(limits), std::end(limits), [](const auto& limit) { return text(*limit.value, limit.max); });
}

}  // namespace

// Gives minutes since the epoch, or nothing when the text does not parse. For an all-day event the
// end is the midnight after the named day, so the last day counts in full: 1970-01-02 gives 1440
// as a start and 2880 as an end.
std::optional<std::int64_t> minutes(std::string_view text, bool all_day, bool end) {
  if (all_day) {
    const auto date = common::parse_date(text);
    if (!date) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(*date).time_since_epoch().count();
    return days * minutes_per_day + (end ? minutes_per_day : 0);
  }
  const auto moment = common::parse_date_minute(text);
  if (!moment) return std::nullopt;
  return moment->time_since_epoch().count();
}

bool id_ok(std::string_view text) { return !text.empty() && common::text_ok(text, 64); }

bool text(std::string_view value, std::size_t max_bytes) { return common::text_ok(value, max_bytes); }

bool PlanningEvent::is_leave(std::string_view kind) { return kind == "conge" || kind == "absence"; }

// The order of the tests decides which message is given when several rules are broken.
std::optional<std::string_view> PlanningEvent::issue() const {
  if (!is_kind(kind)) return "type d'événement inconnu";
  if (common::is_blank(title) || !common::text_ok(title, max_title)) return "intitulé manquant ou trop long";
  const auto from = minutes(start, all_day, false);
  const auto to = minutes(end, all_day, true);
  // Must come before the comparisons below, which dereference both values.
  if (!from || !to) return "début ou fin invalide";
  // A timed event that ends at its own start is refused, while an all-day event on a single day
  // passes, because its end lies 1440 minutes later.
  if (*to <= *from) return "la fin doit suivre le début";
  // All-day events count both end days: 1 January to 3 March 2023 is 31 + 28 + 3 = 62 days and
  // passes, and one day more is refused.
  if (*to - *from > max_span) return "événement trop long (62 jours au plus)";
  if (is_leave(kind) && assignees.empty()) return "congé ou absence sans agent";
  if (!assignees_ok(assignees)) return "agents affectés invalides";
  if (assigned_twice(assignees)) return "agent affecté deux fois";
  if ((base_id && !id_ok(*base_id)) || (poste_id && !id_ok(*poste_id))) return "lieu invalide";
  if (!links_ok(*this)) return "liens cahier VT / FA invalides (30 FA au plus)";
  if (!texts_ok(*this)) return "texte trop long";
  // The rule goes one way: a reason needs a cancellation, but a cancellation without a reason
  // passes.
  if (!cancelled && !cancel_reason.empty()) return "motif d'annulation sans annulation";
  return std::nullopt;
}

// Returns a refusal code, or nothing when the change may be made. A null `previous` means a
// creation.
std::optional<std::string_view> PlanningEvent::change_allowed(const PlanningEvent* previous, std::string_view actor,
                                                              bool manager) const {
  // The particular text from issue() is replaced by a single code here.
  if (issue()) return "planning_invalid";
  if (!manager) return "planning_manager_required";
  if (previous == nullptr) {
    // The actor must be the named creator only at creation. Later another manager may make the
    // change, provided the creator and creation time stay as stored.
    if (created_by != actor) return "planning_invalid_creation";
    return std::nullopt;
  }
  if (created_by != previous->created_by || created_at != previous->created_at) return "planning_identity_immutable";
  // Sending a deleted event again unchanged is accepted; any difference, clearing `deleted`
  // included, is refused.
  if (previous->deleted && !(*this == *previous)) return "planning_deleted";
  return std::nullopt;
}

}  // namespace sync_protocol::planning
