// Definition digests of many targets of one notebook: the first fiche of
// each id and the first operation of each id in a fiche's sections are found
// through hash maps built once, so that expanding an activation or settling
// every point of a large notebook costs one lookup a target. Answers what
// `definition` answers.
#pragma once

#include "sync_protocol/cahier_collaboration/target.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sync_protocol::cahier_collaboration {

/// The digest of the definition text of `operation` in `fiche`, with the
/// installation's label (nullptr for a unit fiche).
std::string definition_digest(const cahier_vt::Fiche& fiche, const std::string* installation_label,
                              const cahier_vt::Operation& operation);

class DefinitionIndex {
 public:
  /// `notebook` must outlive the index.
  explicit DefinitionIndex(const cahier_vt::CahierVt& notebook);

  std::optional<std::string> operator()(const Target& target) const;

 private:
  using Operations = std::unordered_map<std::string_view, const cahier_vt::Operation*>;
  const Operations& operations_of(const cahier_vt::Fiche& sections_owner) const;

  std::unordered_map<std::string_view, const cahier_vt::Fiche*> fiches_;
  std::unordered_map<std::string_view, const cahier_vt::Fiche*> generics_;
  mutable std::unordered_map<const cahier_vt::Fiche*, Operations> operations_;
};

}  // namespace sync_protocol::cahier_collaboration
