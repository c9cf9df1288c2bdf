// The notebook record's declaration, its defaults, printed number and check.
#include "sync_protocol/cahier_vt/notebook.hpp"

#include "fiche_walk.hpp"

#include <common/date.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <set>
#include <string_view>

namespace sync_protocol::cahier_vt {

// Checks a whole notebook and returns its first problem as a French message, or nothing when it
// passes. CahierVt::issue tests the notebook's own members, the header, the counts and the
// signatures, then walks the five pièces with one shared Seen. That state gathers identifiers
// across the pièces and reserve numbers from pièce 5, so the reserves have to be read before the
// fiches that cite them. The end of the code holds the printed number and the table binding JSON
// keys to members.
std::string kind_vt() { return "vt"; }
std::string template_ig() { return "ig"; }

namespace {

// Passed to omit_when in record(). The literal repeats the one in kind_vt, so the two must change
// together; the same goes for is_template_ig and template_ig.
bool is_kind_vt(const std::string& kind) { return kind == "vt"; }
bool is_template_ig(const std::string& name) { return name == "ig"; }

// 64 hexadecimal digits are 32 bytes, the size of a SHA-256. Both letter cases pass.
bool is_logo_hash(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// The name is mandatory, while the company identifier and the logo are tested when present. The
// absence test in the last line comes first because the dereference after it needs a value.
bool valid_party(const Party& party) {
  if (common::is_blank(party.name) || !common::text_ok(party.name, 300)) return false;
  if (party.company_id && !common::text_ok(*party.company_id, 100)) return false;
  return !party.logo_hash || is_logo_hash(*party.logo_hash);
}

// Stops at the first failing group, so a header with two problems shows the second once the first
// is corrected.
std::optional<std::string> header_issue(const Header& header) {
  if (common::is_blank(header.title) || common::is_blank(header.number))
    return "page de garde : nom et numéro du cahier obligatoires";
  // Pointers let these short fields share one limit of 300 without copying the strings; the
  // perimeter, a longer text, has its own limit of 4000 below.
  for (const std::string* text : {&header.title, &header.number, &header.indice, &header.establishment, &header.uo,
                                  &header.chantier, &header.line, &header.location, &header.centre})
    if (!common::text_ok(*text, 300)) return "page de garde : un champ est trop long";
  if (!common::text_ok(header.perimeter, 4000)) return "page de garde : un champ est trop long";
  if (!date_or_empty(header.edition_date)) return "page de garde : date d’édition invalide";
  if ((header.establishment_id && !common::text_ok(*header.establishment_id, 100)) ||
      (header.logo_hash && !is_logo_hash(*header.logo_hash)))
    return "page de garde : établissement ou logo invalide";
  // An absent client passes and so does an empty list of holders. The count is tested before the
  // walk, so a ninth holder fails without any holder being examined.
  const bool parties_valid = (!header.client || valid_party(*header.client)) && header.holders.size() <= 8 &&
                             std::all_of(header.holders.begin(), header.holders.end(), valid_party);
  // An empty zone or phase passes; anything else must match exactly, so "Poste" or "2.3" is
  // refused.
  const bool zone_valid = header.zone.empty() || header.zone == "poste" || header.zone == "campagne";
  const bool phase_valid = header.phase.empty() || header.phase == "2.1" || header.phase == "2.2";
  if (!parties_valid || !common::text_ok(header.market, 300) || !zone_valid || !phase_valid)
    return "page de garde : client, titulaire ou n° de marché invalide";
  // Pairs each signature block with the words that name it in the message. The MOE block is
  // optional and becomes a null pointer when absent, which the loop skips.
  const struct {
    const Signatory* signatory;
    const char* label;
  } blocks[] = {{&header.preparation, "préparation"},
                {&header.responsible, "responsable des VT"},
                {header.moe ? &*header.moe : nullptr, "contresignature MOE"}};
  // The message starts from a std::string because the label is a plain char pointer, and two such
  // pointers cannot be joined with +.
  for (const auto& block : blocks)
    if (block.signatory != nullptr && !signatory_ok(*block.signatory))
      return std::string("page de garde : signataire ") + block.label +
             " invalide (date ou visa trop long, 40 caractères maximum)";
  return std::nullopt;
}

bool is_timestamp(const std::string& text) { return common::parse_rfc3339(text).has_value(); }

bool account_ok(const std::string& text) { return common::text_ok(text, 100) && !common::is_blank(text); }

// Gives a plain yes or no because issue() has a single message for this whole group. The optional
// members, trashed_at, responsible and previous_edition, pass when absent and are checked like the
// others when set.
bool own_members_ok(const CahierVt& notebook) {
  const std::string& state = notebook.state;
  if (state != "preparation" && state != "execution" && state != "closed" && state != "archived") return false;
  if (notebook.trashed_at && !is_timestamp(*notebook.trashed_at)) return false;
  if (!account_ok(notebook.creator) || !common::text_ok(notebook.creator_name, 300)) return false;
  if (notebook.responsible && !account_ok(*notebook.responsible)) return false;
  if (!is_timestamp(notebook.created_at) || !is_timestamp(notebook.updated_at)) return false;
  return !notebook.previous_edition || id_ok(*notebook.previous_edition);
}

constexpr std::string_view png_data_url = "data:image/png;base64,";

// The map goes from a visa to its picture, stored as a PNG data URL. An empty map passes.
std::optional<std::string> signatures_issue(const std::map<std::string, std::string>& signatures) {
  if (signatures.size() > 60) return "trop de signatures enregistrées (60 maximum)";
  for (const auto& [visa, picture] : signatures) {
    if (common::is_blank(visa) || !common::text_ok(visa, 12))
      return "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau";
    // The limit counts the whole text, including the 22 characters of the prefix. That leaves
    // 39,978 characters of base64, or about 30,000 bytes of picture, since four characters carry
    // three bytes.
    if (!picture.starts_with(png_data_url) || picture.size() > 40000)
      return "signature du visa " + visa + " invalide ou trop lourde";
  }
  return std::nullopt;
}

// The identifiers of the five pièces form one set; reserve numbers another.
struct Seen {
  // The views point into the notebook's own strings, so the notebook must outlive this object and
  // keep its identifiers unchanged during the check.
  std::set<std::string_view> ids;
  // Filled by reserves_issue and read through MissingCitation in fiches_issue.
  std::set<std::uint32_t> reserves;
  // Returns false when the identifier was already there, whichever pièce brought it.
  bool add_id(std::string_view id) { return ids.insert(id).second; }
};

// Lines are numbered from 1 in the messages: index 0 of the references is "pièce 1, ligne 1".
std::optional<std::string> lines_issue(const CahierVt& notebook, Seen& seen) {
  for (std::size_t i = 0; i < notebook.references.size(); ++i) {
    const ReferenceDoc& line = notebook.references[i];
    const std::string place = "pièce 1, ligne " + std::to_string(i + 1);
    // The form of the identifier is tested first, so a malformed one does not enter the set. Both
    // failures share one message.
    if (!id_ok(line.id) || !seen.add_id(line.id)) return place + " : identifiant en double";
    for (const std::string* text : {&line.label, &line.document, &line.index, &line.rectificatif})
      if (!common::text_ok(*text, 300)) return place + " : texte trop long";
    if (!date_or_empty(line.edition_date)) return place + " : date d’édition invalide";
  }
  for (std::size_t i = 0; i < notebook.aide_memoire.size(); ++i) {
    const AideMemoire& line = notebook.aide_memoire[i];
    const std::string place = "pièce 2, ligne " + std::to_string(i + 1);
    // The set still holds the identifiers of pièce 1, so a line here that reuses one of them is
    // refused.
    if (!id_ok(line.id) || !seen.add_id(line.id)) return place + " : identifiant en double";
    for (const std::string* text : {&line.identifier, &line.version, &line.title})
      if (!common::text_ok(*text, 300)) return place + " : texte trop long";
    if (!date_or_empty(line.version_date)) return place + " : date de version invalide";
  }
  return std::nullopt;
}

std::optional<std::string> generics_issue(const CahierVt& notebook, Seen& seen) {
  for (const Fiche& fiche : notebook.generics) {
    const std::string place = "pièce 3, " + fiche.identification;
    if (!seen.add_id(fiche.id)) return place + " : identifiant en double";
    // The argument true asks for the rules of a generic fiche; fiches_issue passes false for those
    // of pièce 4.
    if (auto problem = fiche.issue(true)) return place + " : " + *problem;
    if (!fiche.records.empty()) return place + " : une fiche générique ne se pointe pas";
  }
  return std::nullopt;
}

// Besides checking the reserves, leaves their numbers in seen.reserves. If it ran after
// fiches_issue, that set would be empty and a citation of an existing reserve would be reported as
// missing.
std::optional<std::string> reserves_issue(const CahierVt& notebook, Seen& seen) {
  for (const Reserve& reserve : notebook.reserves) {
    const std::string place = "pièce 5, réserve R" + std::to_string(reserve.number);
    // The insertions are part of the condition: each runs when the tests before it have passed,
    // and a second R3 fails on the last one. Zero is refused, so "R0", which reserve_reference
    // reads as 0, can match no reserve.
    if (!id_ok(reserve.id) || !seen.add_id(reserve.id) || reserve.number == 0 ||
        !seen.reserves.insert(reserve.number).second)
      return place + " : numéro ou identifiant en double";
    if (common::is_blank(reserve.identification)) return place + " : l’identification de la réserve est vide";
    if (!common::text_ok(reserve.identification, 4000) || !common::text_ok(reserve.observations, 4000))
      return place + " : texte trop long (4 000 caractères maximum)";
    const bool photos_ok = reserve.photos.size() <= 6 && std::all_of(reserve.photos.begin(), reserve.photos.end(),
                                                                      [](const PhotoRef& photo) {
                                                                        return id_ok(photo.id) && common::text_ok(photo.name, 200);
                                                                      });
    if (!photos_ok) return place + " : photos invalides (6 maximum)";
    // A reserve not yet lifted has nothing more to check; the tests below concern the lift alone.
    if (!reserve.lift) continue;
    const Lift& lift = *reserve.lift;
    // The date needs its own empty test because date_or_empty lets an empty one through.
    if (lift.date.empty() || !date_or_empty(lift.date) || common::is_blank(lift.name))
      return place + " : levée sans date ou sans nom";
    if (!common::text_ok(lift.name, 300) || !common::text_ok(lift.function, 300) || !common::text_ok(lift.visa, 40) ||
        !common::text_ok(lift.observations, 4000))
      return place + " : levée, texte trop long";
  }
  return std::nullopt;
}

// For each fiche, reports its own problems first, then a broken link to its generic fiche, and
// last a citation of an absent reserve.
std::optional<std::string> fiches_issue(const CahierVt& notebook, Seen& seen) {
  for (std::size_t i = 0; i < notebook.fiches.size(); ++i) {
    const Fiche& fiche = notebook.fiches[i];
    const std::string place = "pièce 4, fiche " + std::to_string(i + 1) + " (" + fiche.identification + ")";
    if (!seen.add_id(fiche.id)) return place + " : identifiant en double";
    // A new one for each fiche, so a citation noted for one is not reported under another. It
    // refers to the set of numbers without copying it.
    MissingCitation missing{seen.reserves};
    // The same walk fills missing, which is kept aside until the checks of the generic fiche are
    // done.
    if (auto problem = fiche_issue(fiche, false, missing)) return place + " : " + *problem;
    // A group must carry a generic_id by this point, since the search below dereferences it.
    if (fiche.kind == "group") {
      const auto generic = std::find_if(notebook.generics.begin(), notebook.generics.end(),
                                        [&](const Fiche& g) { return g.id == *fiche.generic_id; });
      if (generic == notebook.generics.end()) return place + " : sa fiche générique a été retirée de la pièce 3";
      // Operations are gathered from every section into one set, as a cell names its operation by
      // identifier and not by section.
      std::set<std::string_view> operations;
      for (const Section& section : generic->sections)
        for (const Operation& operation : section.operations) operations.insert(operation.id);
      // If the generic fiche holds operations a and b and a row has cells a and c, the row is
      // refused because of c. A row without a cell for b passes.
      for (const Installation& row : fiche.installations)
        for (const auto& [key, cell] : row.cells)
          if (!operations.contains(key))
            return place + " : " + row.label + " pointe une opération supprimée de la fiche générique";
    }
    if (missing.text)
      return place + " : la case « " + *missing.text + " » cite la réserve R" + std::to_string(missing.number) +
             ", absente de la pièce 5";
  }
  return std::nullopt;
}

}  // namespace

// The order decides which message the user sees when several problems exist. Later steps also rely
// on earlier ones, so keep it when adding a check.
std::optional<std::string> CahierVt::issue() const {
  if (kind != "vt" && kind != "controles") return "type de cahier inconnu (VT ou contrôles)";
  if (template_name != "ig" && template_name != "marche") return "modèle de cahier inconnu (IG ou marché)";
  if (!own_members_ok(*this)) return "état, créateur ou horodatage du cahier invalide";
  if (auto problem = header_issue(header)) return problem;
  // Tested before the pièces are walked, so an oversized notebook is refused without reading its
  // lines.
  if (references.size() > max_references || aide_memoire.size() > max_aide_memoire ||
      generics.size() > max_generics || fiches.size() > max_fiches || reserves.size() > max_reserves)
    return std::string(too_many_elements);
  if (auto problem = signatures_issue(signatures)) return problem;
  // Local to the call, so repeated checks of one notebook start from empty sets.
  Seen seen;
  if (auto problem = lines_issue(*this, seen)) return problem;
  if (auto problem = generics_issue(*this, seen)) return problem;
  if (auto problem = reserves_issue(*this, seen)) return problem;
  return fiches_issue(*this, seen);
}

// Runs the full check and drops the message; call issue() directly when the reason is needed too.
bool CahierVt::valid() const { return !issue().has_value(); }

// Both parts are trimmed before joining: number " 17 " with indice "B" gives "17-B", and with a
// blank indice gives "17", without a trailing dash.
std::string CahierVt::full_number() const {
  std::string number(common::trim_unicode_whitespace(header.number));
  const std::string_view indice = common::trim_unicode_whitespace(header.indice);
  if (!indice.empty()) number.append("-").append(indice);
  return number;
}

// The table is built once, on the first call, and shared by reference afterwards. The quoted keys
// are the stored names, so changing one changes the format, whereas a member can be renamed
// freely.
const common::Record<CahierVt>& CahierVt::record() {
  static const common::Record<CahierVt> record{"CahierVt", {
      common::defaulted("kind", &CahierVt::kind).omit_when(&is_kind_vt),
      common::defaulted("template", &CahierVt::template_name).omit_when(&is_template_ig),
      common::required("state", &CahierVt::state),
      common::optional("trashedAt", &CahierVt::trashed_at).required_in_array(),
      common::required("creator", &CahierVt::creator),
      common::required("creatorName", &CahierVt::creator_name),
      common::optional("responsible", &CahierVt::responsible).required_in_array(),
      common::required("createdAt", &CahierVt::created_at),
      common::required("updatedAt", &CahierVt::updated_at),
      common::optional("previousEdition", &CahierVt::previous_edition),
      common::required("header", &CahierVt::header),
      common::required("references", &CahierVt::references),
      common::required("aideMemoire", &CahierVt::aide_memoire),
      common::required("generics", &CahierVt::generics),
      common::required("fiches", &CahierVt::fiches),
      common::required("reserves", &CahierVt::reserves),
      common::defaulted("signatures", &CahierVt::signatures).omit_when_empty(),
  }};
  return record;
}

}  // namespace sync_protocol::cahier_vt
