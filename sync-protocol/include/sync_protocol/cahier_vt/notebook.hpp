// The VT notebook record: kind and template, life state and authorship, the
// cover page, the five pièces (references, aide-mémoire, generic fiches, the
// directory of fiches, reserves) and the signatures drawn in it. One JSON
// form wherever the notebook goes: the notebook tables, the payload kind
// "cahier_vt", the commands' `cahier` argument and answers.
#pragma once

#include "sync_protocol/cahier_vt/fiche.hpp"
#include "sync_protocol/cahier_vt/header.hpp"
#include "sync_protocol/cahier_vt/reference.hpp"
#include "sync_protocol/cahier_vt/reserve.hpp"

#include <common/record.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sync_protocol::cahier_vt {

/// The `kind` of a notebook read without one: "vt".
std::string kind_vt();
/// The `template` of a notebook read without one: "ig".
std::string template_ig();

struct CahierVt {
  std::string kind = kind_vt();          // written unless exactly "vt"
  std::string template_name = template_ig();  // written unless exactly "ig"
  std::string state;                     // "preparation", "execution", "closed", "archived"
  std::optional<std::string> trashed_at;
  std::string creator;
  std::string creator_name;
  std::optional<std::string> responsible;  // absent: the creator manages
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> previous_edition;
  Header header;
  std::vector<ReferenceDoc> references;
  std::vector<AideMemoire> aide_memoire;
  std::vector<Fiche> generics;
  std::vector<Fiche> fiches;
  std::vector<Reserve> reserves;
  std::map<std::string, std::string> signatures;  // visa -> image data URL; written only when not empty

  /// The notebook check: the first problem as a French sentence naming the
  /// pièce and the line, fiche or reserve at fault, or nothing.
  std::optional<std::string> issue() const;
  /// Whether `issue` finds nothing.
  bool valid() const;

  /// The printed number: `number` trimmed, then "-" and the trimmed `indice`
  /// when that is not empty.
  std::string full_number() const;

  static const common::Record<CahierVt>& record();
  friend bool operator==(const CahierVt& a, const CahierVt& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt
