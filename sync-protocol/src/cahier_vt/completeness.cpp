// What a notebook still lacks before closure, its lifted reserves and the
// settlement of the pointings and cells that cite them.
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <common/text.hpp>

#include <algorithm>

namespace sync_protocol::cahier_vt {
namespace {

// Lists what a notebook lacks before closure and turns texts that cite given reserves into "C".
// The listing walks the fiches in order and gathers the gaps instead of stopping at the first,
// measuring the rows of a group against the operations of its generic fiche. It leaves the
// notebook as it is, whereas the settlement rewrites it in place.
bool is_na(std::string_view value) { return common::trim_unicode_whitespace(value) == "NA"; }

// An operation without a record counts only when it is applicable, while an existing record is
// examined either way. One reading NA needs no name or date; another counts once, however many of
// its value, name and date are missing.
std::size_t unpointed(const Fiche& fiche) {
  std::size_t count = 0;
  for (const Section& section : fiche.sections)
    for (const Operation& operation : section.operations) {
      const auto found = fiche.records.find(operation.id);
      if (found == fiche.records.end()) {
        count += operation.applicable ? 1 : 0;
        continue;
      }
      const Record& pointing = found->second;
      if (is_na(pointing.value)) continue;
      if (common::is_blank(pointing.value) || common::is_blank(pointing.name) || pointing.date.empty()) ++count;
    }
  return count;
}

// A row lacks an applicable operation's cell, or holds a real cell (neither
// blank nor exactly "NA") without the name and date of who pointed it.
bool row_incomplete(const Installation& row, const Fiche& generic) {
  bool real_cell = false;
  for (const Section& section : generic.sections)
    for (const Operation& operation : section.operations) {
      if (!operation.applicable) continue;
      const auto cell = row.cells.find(operation.id);
      if (cell == row.cells.end() || common::is_blank(cell->second)) return true;
      if (cell->second != "NA") real_cell = true;
    }
  // A row whose applicable cells all read "NA" needs no name or date; a single "C" among them
  // makes both necessary.
  return real_cell && (common::is_blank(row.name) || row.date.empty());
}

}  // namespace

std::vector<std::string> CahierVt::completeness_issues() const {
  std::vector<std::string> issues;
  if (common::is_blank(header.responsible.name) || header.responsible.date.empty())
    issues.emplace_back("Page de garde : nom et date du responsable des VT");
  if (fiches.empty()) {
    issues.emplace_back("Pièce 4 : aucune fiche de VT");
    return issues;
  }
  for (std::size_t i = 0; i < fiches.size(); ++i) {
    const Fiche& fiche = fiches[i];
    // Positions are counted from 1 for the reader, so index 0 gives "Fiche 1".
    const std::string label = "Fiche " + std::to_string(i + 1) + " (" + fiche.identification + ")";
    if (fiche.kind == "unit") {
      if (const std::size_t count = unpointed(fiche); count > 0)
        issues.push_back(label + " : " + std::to_string(count) + " opération(s) non pointée(s)");
    } else if (fiche.kind == "group") {
      if (fiche.installations.empty()) {
        issues.push_back(label + " : aucune installation");
        continue;
      }
      if (!fiche.generic_id) continue;
      const auto generic = std::find_if(generics.begin(), generics.end(),
                                        [&](const Fiche& g) { return g.id == *fiche.generic_id; });
      if (generic == generics.end()) continue;
      for (const Installation& row : fiche.installations)
        if (row_incomplete(row, *generic)) issues.push_back(label + " / " + row.label + " : pointage ou visa incomplet");
    } else if (fiche.material.empty()) {
      issues.push_back(label + " : relevé vide");
    }
  }
  return issues;
}

std::set<std::uint32_t> CahierVt::lifted_numbers() const {
  std::set<std::uint32_t> numbers;
  for (const Reserve& reserve : reserves)
    if (reserve.lift) numbers.insert(reserve.number);
  return numbers;
}

// Only the text changes; signatures and lift marks stay as they were. With {3}, a cell citing
// reserve 3 becomes "C" and one citing 4 is left alone.
void CahierVt::settle(const std::set<std::uint32_t>& numbers) {
  const auto settle_text = [&](std::string& text) {
    const auto cited = reserve_reference(text);
    if (cited && numbers.contains(*cited)) text = "C";
  };
  for (Fiche& fiche : fiches) {
    for (auto& [key, pointing] : fiche.records) settle_text(pointing.value);
    for (Installation& row : fiche.installations)
      for (auto& [key, cell] : row.cells) settle_text(cell);
  }
}

}  // namespace sync_protocol::cahier_vt
