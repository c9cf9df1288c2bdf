// Expansion of an activation's snapshot into implied statements, the point
// states, the assignments in force and the heads of reserves. Everything is
// grouped through hash maps and sorted once, never searched act by act, so
// that the cost follows the length of the list.
#include "sync_protocol/cahier_collaboration/expansion.hpp"

#include "definitions.hpp"
#include "working_list.hpp"

#include <common/date.hpp>
#include <common/hash.hpp>
#include <common/json.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

namespace sync_protocol::cahier_collaboration {
namespace {

// The reserve a snapshot pointing marks: "R", then digits with one leading
// "+" allowed, at most 4294967295. Unlike the notebook's own citation, no
// white space, no lower-case r.
std::optional<std::uint32_t> snapshot_reserve_mark(std::string_view value) {
  // The length test comes first: it makes sure that digits has a character for front() below. A
  // lone R is no mark.
  if (value.size() < 2 || value.front() != 'R') return std::nullopt;
  std::string_view digits = value.substr(1);
  // One sign is dropped: R+7 gives 7, R+ leaves nothing and is refused, and R++7 fails at the
  // second sign.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // The bound is tested after each digit, so the product stays far below the 64-bit limit
    // however long the text is. Leading zeros do no harm: R007 gives 7.
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

// One activation's pointings turned into statements, appended to `out`
// unless their id is in `known` (which grows with them).
class SnapshotExpansion {
 public:
  // The activation must hold a Start with a snapshot; std::get throws on any other content. The
  // activation, known and out are kept by reference and must outlive this object.
  SnapshotExpansion(const Received& activation, std::set<common::Uuid, UuidLess>& known, std::vector<Received>& out)
      : activation_(activation),
        snapshot_(*std::get<Start>(activation.event.action.content).snapshot),
        definitions_(snapshot_),
        known_(known),
        out_(out) {
    for (const cahier_vt::Reserve& reserve : snapshot_.reserves) reserves_.try_emplace(reserve.number, &reserve);
  }

  // The fiche's own records come first, with an empty installation, then the cells of each
  // installation. When two pointings lead to the same id, the first one added is kept.
  void run() {
    for (const cahier_vt::Fiche& fiche : snapshot_.fiches) {
      for (const auto& [key, record] : fiche.records) add({fiche.id, "", key}, record, false);
      for (const cahier_vt::Installation& row : fiche.installations)
        for (const auto& [key, cell] : row.cells) {
          const auto lifted = row.lifted.find(key);
          // A cell holds only its value; the name, date, visa and signature are those of the whole
          // column, copied into each statement. The final true marks the signature as inherited
          // from the column.
          add({fiche.id, row.id, key},
              cahier_vt::Record{cell, row.name, row.date, row.visa, "", row.signed_by, row.signed_name, row.signed_at,
                                lifted == row.lifted.end() ? std::nullopt : std::optional(lifted->second)},
              true);
        }
    }
  }

 private:
  // Target and record come by value because both are altered or moved into the statement.
  void add(Target target, cahier_vt::Record record, bool inherited) {
    // A pointing with a measure but no value still counts; only one with neither is skipped.
    if (record.value.empty() && record.measure.empty()) return;
    const common::Uuid id = implied_id(activation_.event.id, target);
    // An id already known is either an act of the list or a pointing already expanded, and the one
    // that came first stays.
    if (!known_.insert(id).second) return;
    Statement statement;
    // An operation that does not resolve in the snapshot still yields a statement, with an empty
    // definition. No digest is empty, so statement_holds refuses it later.
    statement.definition = definitions_(target).value_or("");
    // The number is exchanged for the reserve's id, because numbers can change. With a reserve 12
    // in the snapshot, R12 becomes R plus that id, and project writes the number of the day. If no
    // reserve has the number, the value stays as it was.
    if (const auto mark = snapshot_reserve_mark(record.value)) {
      const auto reserve = reserves_.find(*mark);
      if (reserve != reserves_.end()) {
        statement.reserve_id = reserve->second->id;
        record.value = "R";
      }
    }
    const auto signature = snapshot_.signatures.find(record.visa);
    if (signature != snapshot_.signatures.end()) statement.signature = signature->second;
    // Moved only now: the id, the definition and the signature above were still read from target
    // and record.
    statement.target = std::move(target);
    statement.pointing = std::move(record);
    statement.inherited_column_signature = inherited;
    const Event& start = activation_.event;
    // The statement takes the author and time of the activation and counts as received with it,
    // never late.
    out_.push_back(Received{Event{id, start.cahier_id, start.actor, start.actor_name, start.at,
                                  Action{std::move(statement)}},
                            activation_.received_at, false, std::nullopt});
  }

  const Received& activation_;
  const cahier_vt::CahierVt& snapshot_;
  // Built from snapshot_, which must stay declared above it, since members are initialised in that
  // order. The digests are those of the snapshot, so an operation changed since then shows up as a
  // difference in point_states.
  DefinitionIndex definitions_;
  std::unordered_map<std::uint32_t, const cahier_vt::Reserve*> reserves_;  // first of each number
  std::set<common::Uuid, UuidLess>& known_;
  std::vector<Received>& out_;
};

// Tells whether a statement can stand without a decision: it was made on the operation as it is
// now, and the author of the act signed it.
bool statement_holds(const Received& act, const Statement& statement, const std::optional<std::string>& current) {
  const Event& event = act.event;
  const cahier_vt::Record& record = statement.pointing;
  if (!current || statement.definition != *current) return false;
  if (event.actor.empty() || !common::parse_rfc3339(event.at)) return false;
  if (record.signed_by != event.actor || common::is_blank(record.signed_name)) return false;
  // NA needs no name, visa or date, but the checks above on the definition, author, time and
  // signature apply to it too.
  return record.value == "NA" || (!common::is_blank(record.name) && !common::is_blank(record.visa) && !record.date.empty());
}

}  // namespace

// The id depends only on the activation and the target, so each expansion of the same list gives
// the same ids, and later acts can supersede or retain an implied statement by id. The text has
// the form ["activation id",{"fiche":"F1","installation":"","operation":"a"}], and the leading
// bytes of its digest become the id. Changing this form would cut the links of acts already
// stored.
common::Uuid implied_id(const common::Uuid& activation, const Target& target) {
  std::string text = "[\"" + activation.to_string() + "\",{\"fiche\":";
  common::append_quoted(text, target.fiche);
  text += ",\"installation\":";
  common::append_quoted(text, target.installation);
  text += ",\"operation\":";
  common::append_quoted(text, target.operation);
  text += "}]";
  const common::Sha256Digest digest = common::sha256(text);
  common::Uuid::Bytes bytes;
  std::memcpy(bytes.data(), digest.data(), bytes.size());
  return common::Uuid(bytes);
}

std::vector<Received> implied_statements(Acts acts) {
  std::vector<Received> out;
  // Without an activation there is nothing to expand, and the set of ids need not be built.
  if (std::ranges::none_of(acts, [](const Received* act) { return content_of<Start>(*act) != nullptr; })) return out;
  std::set<common::Uuid, UuidLess> known;
  // The ids of all given acts go in before the first expansion, so that a given act wins over an
  // implied one even when it comes later in the list.
  for (const Received* act : acts) known.insert(act->event.id);
  for (const Received* act : acts)
    if (content_of<Start>(*act)) SnapshotExpansion(*act, known, out).run();
  return out;
}

// Holds pointers into the given list, which must outlive this object and keep its elements in
// place. implied_ is complete before its addresses are taken below; adding to it afterwards could
// move its elements.
WorkingList::WorkingList(const std::vector<Received>& given) : given_count_(given.size()) {
  all_ = pointers(given);
  implied_ = implied_statements(all_);
  all_.reserve(all_.size() + implied_.size());
  for (const Received& act : implied_) all_.push_back(&act);
  by_id_.reserve(all_.size());
  for (const Received* act : all_) by_id_.emplace_back(act->event.id, act);
  // The sort must be stable: for acts X, Y, X' where X and X' share an id, it gives X, X', Y, and
  // unique then keeps X, the first in the list.
  std::ranges::stable_sort(by_id_, UuidLess{}, &std::pair<common::Uuid, const Received*>::first);
  const auto repeats = std::ranges::unique(by_id_, {}, &std::pair<common::Uuid, const Received*>::first);
  by_id_.erase(repeats.begin(), repeats.end());
}

// The binary search needs by_id_ in UuidLess order, as the constructor leaves it.
const Received* WorkingList::find(const common::Uuid& id) const {
  const auto found =
      std::ranges::lower_bound(by_id_, id, UuidLess{}, &std::pair<common::Uuid, const Received*>::first);
  return found == by_id_.end() || found->first != id ? nullptr : found->second;
}

std::vector<const Received*> pointers(const std::vector<Received>& acts) {
  std::vector<const Received*> out;
  out.reserve(acts.size());
  for (const Received& act : acts) out.push_back(&act);
  return out;
}

// A lot without an installation covers the whole fiche, all its installations included.
bool covers(const Lot& lot, const Target& target) {
  return target.fiche == lot.fiche && (!lot.installation || target.installation == *lot.installation);
}

// Works in two passes: the first gathers the ids that are withdrawn or replaced, the second keeps
// the acts that still stand. An act may come before the one that withdraws it, so one pass would
// not do. When only is given, it limits the second pass alone.
std::vector<PointState> point_states(const cahier_vt::CahierVt& notebook, Acts acts, const Target* only) {
  IdSet withdrawn;
  IdSet replaced_decisions;
  for (const Received* act : acts) {
    // Stands before the test on late: a decision received late still replaces others, while a late
    // statement or withdrawal withdraws nothing.
    if (const Decide* decide = content_of<Decide>(*act)) replaced_decisions.add(decide->replaces);
    if (act->late) continue;
    if (const Statement* statement = content_of<Statement>(*act))
      withdrawn.add(statement->supersedes);
    else if (const Withdraw* withdraw = content_of<Withdraw>(*act))
      withdrawn.add(withdraw->statement);
  }
  // Both sets are sealed once all ids are in and before the first contains.
  withdrawn.seal();
  replaced_decisions.seal();
  // Targets point into the acts, which outlive the maps.
  std::map<Target, std::vector<const Received*>> statements;
  std::map<Target, std::vector<const Received*>> decisions;
  for (const Received* act : acts) {
    if (const Statement* statement = content_of<Statement>(*act)) {
      if (only && statement->target != *only) continue;
      if (!withdrawn.contains(act->event.id)) statements[statement->target].push_back(act);
    } else if (const Decide* decide = content_of<Decide>(*act)) {
      if (only && decide->target != *only) continue;
      if (!replaced_decisions.contains(act->event.id)) decisions[decide->target].push_back(act);
    }
  }

  const DefinitionIndex definitions(notebook);
  std::vector<PointState> out;
  out.reserve(statements.size());
  // Only targets with a standing statement get a state, in the order of the map; a decision alone
  // yields none.
  for (const auto& [target, candidates] : statements) {
    PointState state{target, {}, std::nullopt, false, std::nullopt};
    for (const Received* act : candidates) state.candidates.push_back(act->event.id);
    // Sorted so that the list does not depend on the order in which the acts arrived.
    std::ranges::sort(state.candidates, UuidLess{});
    const bool late = std::ranges::any_of(candidates, &Received::late);
    const std::optional<std::string> current = definitions(target);

    std::vector<std::optional<common::Uuid>> in_force;
    if (const auto found = decisions.find(target); found != decisions.end()) {
      const std::vector<common::Uuid> candidate_set = id_set(state.candidates);
      for (const Received* act : found->second) {
        const Decide& decide = content<Decide>(*act);
        // A decision holds only for the definition and the exact set of candidates it was made on.
        // If it chose between A and B and a statement C arrives, it lapses. Two empty definitions
        // are equal, so a decision can also settle a target whose operation is gone.
        if (decide.definition == current && id_set(decide.candidates) == candidate_set)
          in_force.push_back(decide.retained);
      }
    }
    const auto review = [&](const char* reason) {
      state.needs_review = true;
      state.reason = reason;
    };
    // A single decision in force comes before every check below, even for late or outdated
    // statements. It may retain none, and the state then has neither a retained statement nor a
    // flag.
    if (in_force.size() == 1) {
      state.retained = in_force.front();
    } else if (in_force.size() > 1) {
      review("Décisions concurrentes du responsable");
    } else if (late) {
      review("Saisie reçue après clôture");
    } else if (!current) {
      review("Opération supprimée");
    } else if (!std::ranges::all_of(candidates, [&](const Received* act) {
                 // One candidate that fails is enough to flag the point, even if the others hold.
                 return statement_holds(*act, content<Statement>(*act), current);
               })) {
      review("Opération modifiée : à revalider");
    } else if (state.candidates.size() > 1) {
      review("Plusieurs constats signés : décision du responsable nécessaire");
    } else {
      state.retained = state.candidates.front();
    }
    out.push_back(std::move(state));
  }
  return out;
}

// A late assignment neither takes effect nor replaces another. The pointers returned keep the
// order of the list.
std::vector<const Received*> assignments_in_force(Acts acts) {
  IdSet replaced;
  for (const Received* act : acts)
    if (const Assign* assign = content_of<Assign>(*act); assign && !act->late) replaced.add(assign->replaces);
  replaced.seal();
  std::vector<const Received*> out;
  for (const Received* act : acts)
    if (content_of<Assign>(*act) && !act->late && !replaced.contains(act->event.id)) out.push_back(act);
  return out;
}

// A head is a change that no other change of the same reserve names as a parent. With A, then B
// and C both made on A, the heads are B and C; a change D with parents B and C leaves D alone.
// Late changes count like the others.
std::vector<const Received*> heads_of(Acts acts, std::string_view reserve_id) {
  std::vector<const Received*> changes;
  IdSet parents;
  for (const Received* act : acts)
    if (const ReserveChange* change = content_of<ReserveChange>(*act); change && change->reserve.id == reserve_id) {
      changes.push_back(act);
      parents.add(change->parents);
    }
  parents.seal();
  std::erase_if(changes, [&](const Received* act) { return parents.contains(act->event.id); });
  return changes;
}

// Gives for each reserve what heads_of would give, but in one pass over the acts, so the cost does
// not grow with the number of reserves.
std::map<std::string, std::vector<const Received*>> heads_by_reserve(Acts acts) {
  struct Chain {
    std::vector<const Received*> changes;
    IdSet parents;
  };
  std::map<std::string, Chain> chains;
  for (const Received* act : acts)
    if (const ReserveChange* change = content_of<ReserveChange>(*act)) {
      Chain& chain = chains[change->reserve.id];
      chain.changes.push_back(act);
      chain.parents.add(change->parents);
    }
  std::map<std::string, std::vector<const Received*>> out;
  for (auto& [id, chain] : chains) {
    chain.parents.seal();
    std::erase_if(chain.changes, [&](const Received* act) { return chain.parents.contains(act->event.id); });
    out.emplace(id, std::move(chain.changes));
  }
  return out;
}

std::vector<Received> expand(const std::vector<Received>& acts) {
  std::vector<Received> out = acts;
  // Computed from the given acts and not from out, which the insertion below may reallocate.
  std::vector<Received> implied = implied_statements(pointers(acts));
  out.insert(out.end(), std::make_move_iterator(implied.begin()), std::make_move_iterator(implied.end()));
  return out;
}

std::vector<Received> implied(const std::vector<Received>& acts) { return implied_statements(pointers(acts)); }

std::vector<PointState> points(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts) {
  // The temporary list lives until the end of this statement. That is enough, because the states
  // hold copies of targets and ids and no pointers to acts.
  return point_states(notebook, WorkingList(acts).acts());
}

std::vector<const Received*> active_assignments(const std::vector<Received>& acts) {
  return assignments_in_force(pointers(acts));
}

std::vector<const Received*> reserve_heads(const std::vector<Received>& acts, std::string_view reserve_id) {
  return heads_of(pointers(acts), reserve_id);
}

ReserveHeads all_reserve_heads(const std::vector<Received>& acts) {
  return heads_by_reserve(pointers(acts));
}

}  // namespace sync_protocol::cahier_collaboration
