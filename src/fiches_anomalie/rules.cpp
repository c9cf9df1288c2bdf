// The store-free rules of the anomaly sheet commands: the take-over of lifted
// reserves, the poste mark scan and the mail settings texts.
#include "fiches_anomalie/rules.hpp"

#include "domain/app_error.hpp"

#include <common/hash.hpp>
#include <common/text.hpp>
#include <common/uuid.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace fiches_anomalie {
namespace {

using sync_protocol::cahier_vt::CahierVt;
using sync_protocol::cahier_vt::Fiche;
using sync_protocol::cahier_vt::Header;
using sync_protocol::cahier_vt::Reserve;

// "SEI+" before "SEI", so that the longer keyword wins.
constexpr std::array<std::u32string_view, 10> poste_keywords = {U"PRCI", U"PIPC", U"SEI+", U"SEI", U"PRS",
                                                                U"PAI",  U"CAI",  U"PAR",  U"PRG", U"PMV"};

// Only ASCII counts here, so digits and capitals of other scripts never enter a mark.
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool ascii_capital(char32_t c) { return c >= U'A' && c <= U'Z'; }

// The number of the mark after a keyword ending at `at`: spaces, at most one
// "-", spaces, digits, and a capital letter when it ends the word; none
// unless the word ends there.
std::optional<std::u32string_view> mark_number(std::u32string_view text, std::size_t at) {
  const auto skip_spaces = [&] {
    while (at < text.size() && text[at] == U' ') ++at;
  };
  // After "PRS", the texts " 7", "-7" and " - 7" all lead to the digits; a second "-" stops the
  // scan and gives none.
  skip_spaces();
  if (at < text.size() && text[at] == U'-') ++at;
  skip_spaces();
  const std::size_t start = at;
  while (at < text.size() && ascii_digit(text[at])) ++at;
  if (at == start) return std::nullopt;
  const auto word_ends = [&](std::size_t next) { return next >= text.size() || !common::is_alphanumeric(text[next]); };
  // The letter is taken only as the last character of the word: "12B" is kept whole. In "12BC" the
  // B is left out, and the next check then refuses the mark because the word goes on.
  if (at < text.size() && ascii_capital(text[at]) && word_ends(at + 1)) ++at;
  if (!word_ends(at)) return std::nullopt;
  return text.substr(start, at - start);
}

// The title without the first of the poste prefixes it begins with (compared
// lower-cased), trimmed; the whole title when nothing is left.
std::string title_poste(std::string_view title) {
  // Lower-casing serves the comparison only; the text returned is cut from the original title and
  // keeps its capitals. "Cahier VT poste Nord" loses 16 characters and gives "Nord".
  const std::string lower = common::to_lower_full(title);
  std::size_t dropped = 0;
  for (const std::u32string_view prefix : {std::u32string_view(U"cahier vt poste "),
                                           std::u32string_view(U"cahier de contr\u00F4les poste "),
                                           std::u32string_view(U"cahier poste "), std::u32string_view(U"poste ")}) {
    if (lower.starts_with(common::from_code_points(prefix))) {
      dropped = prefix.size();
      break;
    }
  }
  // The prefix length counts characters, not bytes, so the title is cut as code points; the "ô" of
  // "contrôles" takes two bytes in UTF-8 and would shift a cut made in bytes.
  const std::u32string characters = common::to_code_points(title);
  const std::string rest =
      common::from_code_points(std::u32string_view(characters).substr(std::min(dropped, characters.size())));
  const std::string_view trimmed = common::trim_unicode_whitespace(rest);
  return trimmed.empty() ? std::string(title) : std::string(trimmed);
}

// Where a reserve was found: the fiche and, for a row, its label.
struct Location {
  // Both pointers lead into the notebook searched and hold only while it stays alive and
  // unchanged; both are null when nothing was found.
  const Fiche* fiche = nullptr;
  const std::string* row_label = nullptr;
};

// The first match in notebook order wins, and within a fiche the installation rows come before the
// records. For reserve 12, a row matches by a cell equal to "R12" or by a lift numbered 12. The
// comparison is on the whole text, so "R1" does not match "R12".
Location locate(const CahierVt& notebook, std::uint32_t number, std::string_view reference) {
  for (const Fiche& fiche : notebook.fiches) {
    for (const auto& row : fiche.installations) {
      const bool named = std::ranges::any_of(row.cells, [&](const auto& cell) { return cell.second == reference; }) ||
                         std::ranges::any_of(row.lifted, [&](const auto& lift) { return lift.second == number; });
      if (named) return {&fiche, &row.label};
    }
    for (const auto& [operation, pointing] : fiche.records) {
      if (pointing.value == reference || pointing.lifted_reserve == number) return {&fiche, nullptr};
    }
  }
  return {};
}

// The template title of the fiche's generic fiche, or of the fiche itself.
const std::string& installation_title(const CahierVt& notebook, const Fiche& fiche) {
  // A generic identifier that matches none of the notebook's generics falls through to the fiche's
  // own title.
  if (fiche.generic_id) {
    for (const Fiche& generic : notebook.generics)
      if (generic.id == *fiche.generic_id) return generic.template_title;
  }
  return fiche.template_title;
}

// The reserve must have a lift, which is read without a check; take_over keeps only such reserves.
// The sheet leaves with a closure, which order_by_lift relies on, and without a number, which is
// given when it is recorded.
FicheAnomalie taken_over(std::string_view notebook_id, const CahierVt& notebook, const Reserve& reserve,
                         const std::string& poste) {
  const bool controls = notebook.kind == "controles";
  const std::string origin_word = controls ? "contrôles" : "VT";
  const std::string title_text = (controls ? "Cahier de contrôles " : "Cahier VT ") + notebook.header.title;
  const std::string reference = "R" + std::to_string(reserve.number);
  const std::string_view lift_observations = common::trim_unicode_whitespace(reserve.lift->observations);

  FicheAnomalie sheet;
  sheet.status = "a_envoyer";
  sheet.origin = controls ? "Contrôles" : "VT";
  sheet.poste = poste;
  sheet.centre = notebook.header.location;
  const Location found = locate(notebook, reserve.number, reference);
  if (found.fiche != nullptr) {
    sheet.installation = installation_title(notebook, *found.fiche);
    // A match in the records has no row label, so the fiche's identification names the
    // installation instead.
    sheet.installation_name = found.row_label != nullptr ? *found.row_label : found.fiche->identification;
  }
  sheet.subject = common::trim_unicode_whitespace(reserve.identification);
  sheet.description = common::trim_unicode_whitespace(reserve.observations);
  sheet.blocking = reserve.blocking.value_or(false);
  sheet.reprise = true;
  sheet.reserve = sync_protocol::fiche_anomalie::ReserveLink{std::string(notebook_id), reserve.id, reserve.number,
                                                             title_text};
  // For reserve 12 of the VT notebook "Nord" this reads "Repris VT — réserve R12 levée (Cahier VT
  // Nord)", followed by " : " and the lift's observations when they are not blank.
  std::string observation = "Repris " + origin_word + " \u2014 réserve " + reference + " levée (" + title_text + ")";
  if (!lift_observations.empty()) observation += " : " + std::string(lift_observations);
  sheet.closure = sync_protocol::fiche_anomalie::Closure{
      std::move(observation), {reserve.lift->name, reserve.lift->function, reserve.lift->date, ""}};
  return sheet;
}

domain::AppError invalid_address() {
  return domain::AppError::validation("Adresse e-mail invalide dans les destinataires MOE.");
}

}  // namespace

const common::Record<Reprise>& Reprise::record() {
  static const common::Record<Reprise> record{"Reprise", {
      common::required("id", &Reprise::id),
      common::required("fa", &Reprise::fa),
  }};
  return record;
}

// The first mark in reading order wins, written the same way however it was typed: "Poste prs-7b"
// gives "PRS 7B".
std::optional<std::string> poste_mark(std::string_view text) {
  const std::u32string upper = common::to_code_points(common::to_upper_full(text));
  const std::u32string_view characters(upper);
  for (std::size_t at = 0; at < characters.size(); ++at) {
    // A keyword counts only at the start of a word, so the "PRS" inside "XPRS 7" is passed over.
    if (at > 0 && common::is_alphanumeric(characters[at - 1])) continue;
    for (const std::u32string_view keyword : poste_keywords) {
      if (!characters.substr(at).starts_with(keyword)) continue;
      const auto number = mark_number(characters, at + keyword.size());
      if (!number) continue;
      std::u32string mark(keyword);
      mark += U' ';
      mark += *number;
      return common::from_code_points(mark);
    }
  }
  return std::nullopt;
}

// The title is scanned first, then the location, the perimeter and the chantier; the first text
// with a mark decides. Without any, the poste is the title less its prefix.
std::string notebook_poste(const Header& header) {
  for (const std::string* text : {&header.title, &header.location, &header.perimeter, &header.chantier}) {
    if (auto mark = poste_mark(*text)) return std::move(*mark);
  }
  return title_poste(header.title);
}

// The same notebook and reserve always give the same identifier, which is how the recording
// recognises a candidate already on the store and skips it. Changing the seed text or the cut of
// the digest would break that match for sheets already recorded.
std::string reprise_id(std::string_view notebook_id, std::string_view reserve_id) {
  std::string seed = "fa-reprise:";
  seed.append(notebook_id);
  seed += ':';
  seed.append(reserve_id);
  const common::Sha256Digest digest = common::sha256(seed);
  common::Uuid::Bytes bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  // These two lines set the version 4 and variant bits of a UUID and keep the other bits of the
  // digest: a byte 0xFF becomes 0x4F in the first and 0xBF in the second.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return common::Uuid(bytes).to_string();
}

std::vector<Reprise> take_over(std::string_view notebook_id, const CahierVt& notebook,
                               const std::set<std::string, std::less<>>& covered) {
  // Pointers spare copying the reserves to sort them; they stay valid because the notebook is not
  // changed during the call.
  std::vector<const Reserve*> lifted;
  for (const Reserve& reserve : notebook.reserves)
    if (reserve.lift && !covered.contains(reserve.id)) lifted.push_back(&reserve);
  if (lifted.empty()) return {};
  // This order by number survives order_by_lift for reserves of one notebook lifted on the same
  // date, as that sort is stable too.
  std::ranges::stable_sort(lifted, {}, &Reserve::number);
  const std::string poste = notebook_poste(notebook.header);
  std::vector<Reprise> candidates;
  candidates.reserve(lifted.size());
  for (const Reserve* reserve : lifted)
    candidates.push_back({reprise_id(notebook_id, reserve->id), taken_over(notebook_id, notebook, *reserve, poste)});
  return candidates;
}

// Every candidate must carry a closure, since it is read without a check. Dates are compared as
// text, which follows the calendar for dates written year first.
void order_by_lift(std::vector<Reprise>& candidates) {
  std::ranges::stable_sort(candidates, {}, [](const Reprise& candidate) -> const std::string& {
    return candidate.fa.closure->signature.date;
  });
}

std::string recipients(std::string_view typed) {
  std::string joined;
  std::size_t start = 0;
  while (start <= typed.size()) {
    // Without a further separator the piece runs to the end of the text, and the next start then
    // lies past it, which ends the loop.
    const std::size_t end = std::min(typed.find_first_of(";,\n ", start), typed.size());
    const std::string address = common::to_lower_full(common::trim_unicode_whitespace(typed.substr(start, end - start)));
    start = end + 1;
    if (address.empty()) continue;
    const std::size_t at = address.find('@');
    if (at == std::string::npos || at == 0 || address.find('.', at + 1) == std::string::npos) throw invalid_address();
    if (!joined.empty()) joined += "; ";
    joined += address;
  }
  // The bound applies to the joined text in bytes, separators included, not to what was typed.
  if (joined.size() > max_detail_bytes) throw domain::AppError::validation("Les informations sont trop longues.");
  return joined;
}

// A longer text is cut to 100 characters rather than refused; counting code points keeps an
// accented letter from being split in the middle of its bytes.
std::string order_number(std::string_view typed) {
  const std::u32string characters = common::to_code_points(common::trim_unicode_whitespace(typed));
  return common::from_code_points(std::u32string_view(characters).substr(0, 100));
}

}  // namespace fiches_anomalie
