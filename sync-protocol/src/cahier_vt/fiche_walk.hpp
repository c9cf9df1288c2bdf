// Inside the notebook module: the fiche check run by the notebook check,
// which also notes, in the order the notebook check reads them, the first
// pointing or cell citing a reserve the notebook lacks, so that the fiche's
// pointings and rows are walked once.
#pragma once

#include "sync_protocol/cahier_vt/fiche.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace sync_protocol::cahier_vt {

struct MissingCitation {
  const std::set<std::uint32_t>& reserves;  // the notebook's reserve numbers
  std::optional<std::string> text;          // the first citing text without its reserve, as stored
  std::uint32_t number = 0;                 // and the number it cites

  void look_at(const std::string& value);
};

/// `fiche.issue(generic)`, noting the first missing citation in `missing`.
std::optional<std::string> fiche_issue(const Fiche& fiche, bool generic, MissingCitation& missing);

}  // namespace sync_protocol::cahier_vt
