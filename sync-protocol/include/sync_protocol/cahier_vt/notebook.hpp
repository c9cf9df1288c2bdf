// The VT notebook record: kind and template, life state and authorship, the
// cover page, the five pièces (references, aide-mémoire, generic fiches, the
// directory of fiches, reserves) and the signatures drawn in it. One JSON
// form wherever the notebook goes: the notebook tables, the payload kind
// "cahier_vt", the commands' `cahier` argument and answers.
#pragma once

#include "sync_protocol/cahier_vt/attested.hpp"
#include "sync_protocol/cahier_vt/fiche.hpp"
#include "sync_protocol/cahier_vt/header.hpp"
#include "sync_protocol/cahier_vt/reference.hpp"
#include "sync_protocol/cahier_vt/reserve.hpp"

#include <common/record.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sync_protocol::cahier_vt {

/// The `kind` of a notebook read without one: "vt".
std::string kind_vt();
/// The `template` of a notebook read without one: "ig".
std::string template_ig();

/// The account's standing on the notebook's project, as the change rule reads it.
namespace authority {
inline constexpr std::uint8_t agent = 0;          // VT agent
inline constexpr std::uint8_t manager = 1;        // VT manager
inline constexpr std::uint8_t administrator = 2;  // administrator
}  // namespace authority

/// Most elements of a notebook's lists, and the check's words past them.
inline constexpr std::size_t max_references = 300;
inline constexpr std::size_t max_aide_memoire = 300;
inline constexpr std::size_t max_generics = 150;
inline constexpr std::size_t max_fiches = 600;
inline constexpr std::size_t max_reserves = 600;
inline constexpr std::string_view too_many_elements = "trop d’éléments dans le cahier";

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

  /// What is still missing before the notebook may be closed, in French, in
  /// the order met; empty when complete.
  std::vector<std::string> completeness_issues() const;

  /// The numbers of the reserves that carry a lift.
  std::set<std::uint32_t> lifted_numbers() const;

  /// Turns every pointing value and cell of the directory's fiches that
  /// cites one of `numbers` into "C"; nothing else changes.
  void settle(const std::set<std::uint32_t>& numbers);

  /// The change rule: whether `proposed` may replace `stored` (nullptr for a
  /// creation) for `account` of the given standing at `now`. Nothing, or the
  /// refusal code ("cahier_..."). Pure; the inputs are not changed.
  static std::optional<std::string> change_allowed(const CahierVt& proposed, const CahierVt* stored,
                                                   std::string_view account, std::uint8_t standing,
                                                   std::chrono::system_clock::time_point now);
  /// The same, a save that may bring in what field agents signed in their
  /// mission entries (`attested`).
  static std::optional<std::string> change_allowed_attested(const CahierVt& proposed, const CahierVt* stored,
                                                            std::string_view account, std::uint8_t standing,
                                                            std::chrono::system_clock::time_point now,
                                                            const Attested& attested);

  /// The signature rule: lifts, pointings and rows change only in the name
  /// of `account`, as attested copies, or as the settlement of a newly lifted
  /// reserve. "cahier_signature_forged", "cahier_signed_by_other" or nothing.
  static std::optional<std::string> signatures_respected(const CahierVt& proposed, const CahierVt& stored,
                                                         std::string_view account, const Attested& attested);
  /// The agent rule: an agent keeps the skeleton of the notebook, but for his
  /// own fiches as long as they hold nothing pointed.
  static std::optional<std::string> agent_fiches_respected(const CahierVt& proposed, const CahierVt& stored,
                                                           std::string_view account);

  /// The skeleton the agent rule compares: no reserves, signatures or
  /// `updatedAt`; the directory's fiches without their pointed contents.
  CahierVt structure() const;
  /// `structure` without the directory's fiches `account` created.
  CahierVt agent_structure(std::string_view account) const;
  /// The comparable form of a closed notebook: no state, `updatedAt`, lifts
  /// or photos, and what cites one of `numbers` settled without signer.
  CahierVt neutralize(const std::set<std::uint32_t>& numbers) const;

  static const common::Record<CahierVt>& record();
  friend bool operator==(const CahierVt& a, const CahierVt& b) { return common::record_equal(a, b); }
};

}  // namespace sync_protocol::cahier_vt
