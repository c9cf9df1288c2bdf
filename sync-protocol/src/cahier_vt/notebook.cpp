// The notebook record's declaration, its defaults, printed number and check.
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <common/text.hpp>

#include <algorithm>

namespace sync_protocol::cahier_vt {

std::string kind_vt() { return "vt"; }
std::string template_ig() { return "ig"; }

namespace {

bool is_kind_vt(const std::string& kind) { return kind == "vt"; }
bool is_template_ig(const std::string& name) { return name == "ig"; }

bool is_logo_hash(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool valid_party(const Party& party) {
  if (common::is_blank(party.name) || !common::text_ok(party.name, 300)) return false;
  if (party.company_id && !common::text_ok(*party.company_id, 100)) return false;
  return !party.logo_hash || is_logo_hash(*party.logo_hash);
}

std::optional<std::string> header_issue(const Header& header) {
  if (common::is_blank(header.title) || common::is_blank(header.number))
    return "page de garde : nom et numéro du cahier obligatoires";
  for (const std::string* text : {&header.title, &header.number, &header.indice, &header.establishment, &header.uo,
                                  &header.chantier, &header.line, &header.location, &header.centre})
    if (!common::text_ok(*text, 300)) return "page de garde : un champ est trop long";
  if (!common::text_ok(header.perimeter, 4000)) return "page de garde : un champ est trop long";
  if (!date_or_empty(header.edition_date)) return "page de garde : date d’édition invalide";
  if ((header.establishment_id && !common::text_ok(*header.establishment_id, 100)) ||
      (header.logo_hash && !is_logo_hash(*header.logo_hash)))
    return "page de garde : établissement ou logo invalide";
  const bool parties_valid = (!header.client || valid_party(*header.client)) && header.holders.size() <= 8 &&
                             std::all_of(header.holders.begin(), header.holders.end(), valid_party);
  const bool zone_valid = header.zone.empty() || header.zone == "poste" || header.zone == "campagne";
  const bool phase_valid = header.phase.empty() || header.phase == "2.1" || header.phase == "2.2";
  if (!parties_valid || !common::text_ok(header.market, 300) || !zone_valid || !phase_valid)
    return "page de garde : client, titulaire ou n° de marché invalide";
  const struct {
    const Signatory* signatory;
    const char* label;
  } blocks[] = {{&header.preparation, "préparation"},
                {&header.responsible, "responsable des VT"},
                {header.moe ? &*header.moe : nullptr, "contresignature MOE"}};
  for (const auto& block : blocks)
    if (block.signatory != nullptr && !signatory_ok(*block.signatory))
      return std::string("page de garde : signataire ") + block.label +
             " invalide (date ou visa trop long, 40 caractères maximum)";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CahierVt::issue() const { return header_issue(header); }

std::string CahierVt::full_number() const {
  std::string number(common::trim_unicode_whitespace(header.number));
  const std::string_view indice = common::trim_unicode_whitespace(header.indice);
  if (!indice.empty()) number.append("-").append(indice);
  return number;
}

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
