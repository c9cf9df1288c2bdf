// The rules of the anomaly sheet commands that need no store: the sheets
// taken over from the lifted reserves of one notebook, the poste a notebook's
// cover page names, the derived identifier of a taken-over sheet, and the
// MOE recipients and order number of the mail settings.
//
//   std::vector<Reprise> built = take_over(notebook_id, notebook, covered);
//   order_by_lift(built);  // once every notebook gave its candidates
//
// The store side (covered reserves, notebooks, numbering) is in
// fiches_anomalie/fiches_anomalie.hpp.
#pragma once

#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/fiche_anomalie.hpp"

#include <common/record.hpp>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fiches_anomalie {

using sync_protocol::fiche_anomalie::FicheAnomalie;

/// A sheet taken over from a lifted reserve: number 0 until it is recorded.
struct Reprise {
  std::string id;
  FicheAnomalie fa;

  static const common::Record<Reprise>& record();
  friend bool operator==(const Reprise& a, const Reprise& b) { return common::record_equal(a, b); }
};

/// The poste mark of one text, upper-cased: a poste keyword (PRCI, PIPC,
/// SEI+, SEI, PRS, PAI, CAI, PAR, PRG, PMV) standing at the start of a word,
/// then digits and at most one capital letter ending the word ("prs-3a" gives
/// "PRS 3A"); none when the text holds no such mark.
std::optional<std::string> poste_mark(std::string_view text);

/// The poste of a cover page: the first mark of its title, location,
/// perimeter and chantier, else the title without a leading "Cahier VT
/// poste ", "Cahier de contrôles poste ", "Cahier poste " or "Poste ".
std::string notebook_poste(const sync_protocol::cahier_vt::Header& header);

/// The identifier of the sheet taken over from `reserve_id` of the notebook
/// `notebook_id`: the UUID made of the first 16 bytes of the SHA-256 of
/// "fa-reprise:<notebook>:<reserve>", marked version 4 and variant 10.
std::string reprise_id(std::string_view notebook_id, std::string_view reserve_id);

/// The candidates of one notebook (already folded with its acts): one per
/// reserve that carries a lift and whose id is not in `covered`, ordered by
/// reserve number (stable).
std::vector<Reprise> take_over(std::string_view notebook_id, const sync_protocol::cahier_vt::CahierVt& notebook,
                               const std::set<std::string, std::less<>>& covered);

/// Orders the candidates of every notebook by the date of their lift, as
/// text, keeping the order built between equal dates.
void order_by_lift(std::vector<Reprise>& candidates);

/// The MOE recipients as stored: the text split at ";", ",", line feed and
/// space, each piece trimmed and lower-cased, empty pieces dropped, joined
/// by "; ". Validation "Adresse e-mail invalide dans les destinataires MOE."
/// for the first address without an "@" past its first character followed
/// somewhere by a "."; Validation "Les informations sont trop longues." when
/// the joined text would not fit a project detail (`max_detail_bytes`).
std::string recipients(std::string_view typed);

/// The order number as stored: trimmed, then its first 100 characters.
std::string order_number(std::string_view typed);

/// The longest value a project detail may hold, in bytes.
inline constexpr std::size_t max_detail_bytes = 4000;

}  // namespace fiches_anomalie
