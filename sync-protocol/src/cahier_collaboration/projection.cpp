// Current reserves and the projection of acts onto a notebook.
#include "sync_protocol/cahier_collaboration/projection.hpp"

#include "working_list.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <utility>

namespace sync_protocol::cahier_collaboration {
namespace {

bool closed_state(const cahier_vt::CahierVt& notebook) {
  return notebook.state == "closed" || notebook.state == "archived";
}

// The name or visa of a column: the non-empty texts, once each, in byte
// order, joined by " / ".
std::string joined(std::set<std::string> texts) {
  // The empty text is dropped first, so that it leaves no stray separator: the texts B, empty and
  // A give A / B.
  texts.erase("");
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out += " / ";
    out += text;
  }
  return out;
}

using ColumnKey = std::pair<std::string_view, std::string_view>;  // fiche, installation

}  // namespace

std::vector<cahier_vt::Reserve> current_reserves(const cahier_vt::CahierVt& notebook, Acts acts) {
  return current_reserves(notebook, acts, heads_by_reserve(acts));
}

// The heads must come from the same acts. A caller that already has them passes them here and
// saves grouping the changes again.
std::vector<cahier_vt::Reserve> current_reserves(const cahier_vt::CahierVt& notebook, Acts acts,
                                                 const ReserveHeads& heads) {
  // The first registered number of each reserve id, and its first stored
  // reserve.
  std::map<std::string_view, std::uint32_t> registered;
  for (const Received* act : acts)
    if (const ReserveChange* change = content_of<ReserveChange>(*act); change && act->reserve_number)
      registered.try_emplace(change->reserve.id, *act->reserve_number);
  std::unordered_map<std::string_view, const cahier_vt::Reserve*> stored;
  for (const cahier_vt::Reserve& reserve : notebook.reserves) stored.try_emplace(reserve.id, &reserve);

  // A reserve is rebuilt only from a single head. While two changes compete, the notebook's stored
  // version stands.
  const auto rebuilt = [&](const std::string& id) {
    const auto found = heads.find(id);
    return found != heads.end() && found->second.size() == 1;
  };
  std::vector<cahier_vt::Reserve> out;
  out.reserve(notebook.reserves.size() + heads.size());
  for (const cahier_vt::Reserve& reserve : notebook.reserves)
    if (!rebuilt(reserve.id)) out.push_back(reserve);
  for (const auto& [id, list] : heads) {
    // A reserve with competing heads that the notebook does not store is left out until one change
    // joins them.
    if (list.size() != 1) continue;
    const ReserveChange& head = content<ReserveChange>(*list.front());
    // The stored version was already passed over above, so skipping here removes the reserve.
    if (head.deleted) continue;
    cahier_vt::Reserve reserve = head.reserve;
    // The number written in the change itself is the last resort: the first registered number
    // comes first, then the stored one. With 15 registered and 12 in the change, the reserve gets
    // 15.
    if (const auto number = registered.find(id); number != registered.end())
      reserve.number = number->second;
    else if (const auto first = stored.find(id); first != stored.end())
      reserve.number = first->second->number;
    out.push_back(std::move(reserve));
  }
  // Stable, so reserves with equal numbers keep their order: stored ones first, then rebuilt ones
  // by id.
  std::ranges::stable_sort(out, {}, &cahier_vt::Reserve::number);
  return out;
}

std::vector<cahier_vt::Reserve> reserves(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts) {
  return current_reserves(notebook, pointers(acts));
}

cahier_vt::CahierVt project(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts) {
  return project(notebook, acts, heads_by_reserve(pointers(acts)));
}

cahier_vt::CahierVt project(const cahier_vt::CahierVt& notebook, const std::vector<Received>& acts,
                            const ReserveHeads& heads) {
  cahier_vt::CahierVt copy = notebook;
  copy.reserves = current_reserves(notebook, pointers(acts), heads);
  copy.settle(copy.lifted_numbers());
  // A closed or archived notebook takes only the reserves and the marks they settle; its pointings
  // are not rebuilt from the acts.
  if (closed_state(notebook)) return copy;

  // A retained id may be that of an implied statement, hence the list with the activations
  // expanded. It must live as long as columns, which points to its statements.
  const WorkingList working(acts);
  const std::vector<PointState> states = point_states(notebook, working.acts());
  std::unordered_map<std::string_view, cahier_vt::Fiche*> fiches;
  // Points into copy.fiches, so no fiche may be added or removed from here on.
  for (cahier_vt::Fiche& fiche : copy.fiches) fiches.try_emplace(fiche.id, &fiche);
  std::map<std::string_view, std::uint32_t> numbers;
  for (const cahier_vt::Reserve& reserve : copy.reserves) numbers.try_emplace(reserve.id, reserve.number);
  // The marks written below are settled as they are written: the rest of the
  // copy was settled above with the same lifted numbers.
  const std::set<std::uint32_t> lifted = copy.lifted_numbers();
  const auto settled = [&](std::string value) {
    // With reserve 15 lifted, a value citing R15 becomes C; any other value passes unchanged.
    const auto cited = cahier_vt::reserve_reference(value);
    return cited && lifted.contains(*cited) ? std::string("C") : value;
  };

  std::map<ColumnKey, std::vector<const Statement*>> columns;
  for (const PointState& state : states) {
    // Without a retained statement, record stays empty and the pointing is erased from the copy,
    // so a disputed point shows as blank.
    const Received* retained = state.retained ? working.find(*state.retained) : nullptr;
    const Statement* statement = retained ? content_of<Statement>(*retained) : nullptr;
    std::optional<cahier_vt::Record> record;
    if (statement) {
      record = statement->pointing;
      if (statement->reserve_id) {
        const auto number = numbers.find(*statement->reserve_id);
        // The current number replaces the mark: R with the id of a reserve now numbered 15 becomes
        // R15. A reserve that is not in the copy gives R?.
        record->value = number == numbers.end() ? "R?" : "R" + std::to_string(number->second);
      }
      // Must follow the numbering above, since a mark without its number could not be matched with
      // the lifted ones.
      record->value = settled(std::move(record->value));
      if (!state.target.installation.empty())
        columns[{state.target.fiche, state.target.installation}].push_back(statement);
    }
    const auto fiche = fiches.find(state.target.fiche);
    if (fiche == fiches.end()) continue;
    const std::string& operation = state.target.operation;
    if (state.target.installation.empty()) {
      if (record)
        fiche->second->records.insert_or_assign(operation, std::move(*record));
      else
        fiche->second->records.erase(operation);
      continue;
    }
    auto& rows = fiche->second->installations;
    const auto row = std::ranges::find(rows, state.target.installation, &cahier_vt::Installation::id);
    if (row == rows.end()) continue;
    // A cell takes only the value; the name, visa and date go to the column in the loop below.
    if (record)
      row->cells.insert_or_assign(operation, record->value);
    else
      row->cells.erase(operation);
  }

  for (cahier_vt::Fiche& fiche : copy.fiches)
    for (cahier_vt::Installation& row : fiche.installations) {
      const auto column = columns.find({fiche.id, row.id});
      // A column without any retained statement keeps the name, visa and date it had.
      if (column == columns.end()) continue;
      std::set<std::string> names;
      std::set<std::string> visas;
      std::string date;
      for (const Statement* statement : column->second) {
        names.insert(statement->pointing.name);
        visas.insert(statement->pointing.visa);
        // Dates are compared as text, and the greatest one becomes the column's date.
        date = std::max(date, statement->pointing.date);
      }
      row.name = joined(std::move(names));
      row.visa = joined(std::move(visas));
      row.date = std::move(date);
    }
  return copy;
}

}  // namespace sync_protocol::cahier_collaboration
