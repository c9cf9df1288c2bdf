#include "references/catalog_fields.hpp"

#include "common/date.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

constexpr std::array<std::string_view, 3> indicator_members = {"abrogatory", "operatingSafety", "transferable"};
constexpr std::array<std::string_view, 20> text_members = {
    "observations",    "nature",          "catalogVersion",     "coverVersion",  "abrogatoryRaw",
    "versionDate",     "editionDate",     "sourceState",        "applicationRaw", "applicationMode",
    "applicationDate", "sourceReference", "operatingSafetyRaw", "transferableRaw", "provenance",
    "consultedAt",     "notes",           "status",             "reference",     "referenceTexts"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string normalised_line_breaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool unsupported(char32_t c) { return (c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F); }

std::string field_message(std::string_view key, std::string_view rest) {
  std::string message = "Le champ ";
  message += key;
  message += rest;
  return message;
}

void check_date(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return;
  const std::string& value = found->get_ref<const std::string&>();
  if (!value.empty() && !common::parse_date(value)) throw AppError::validation("Date attendue au format AAAA-MM-JJ.");
}

}  // namespace

std::string text(const json& value, std::string_view key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string required(const json& value, std::string_view key) {
  std::string field = normalised_line_breaks(text(value, key));
  if (common::is_blank(field)) throw AppError::validation(field_message(key, " est obligatoire."));
  const std::u32string characters = common::to_code_points(field);
  if (characters.size() > max_field_characters)
    throw AppError::validation(field_message(key, " dépasse 4 000 caractères."));
  if (std::any_of(characters.begin(), characters.end(), unsupported))
    throw AppError::validation(field_message(key, " contient un caractère non pris en charge."));
  return field;
}

json metadata(const json& value) {
  if (!value.is_object()) throw AppError::validation("Métadonnées invalides.");
  for (const auto& [name, member] : value.items()) {  // ascending byte order of the names
    if (among(indicator_members, name)) {
      if (!member.is_null() && !member.is_boolean())
        throw AppError::validation("Un indicateur doit être Oui, Non ou Non renseigné.");
    } else if (among(text_members, name)) {
      if (!member.is_string() || member.get_ref<const std::string&>().size() > max_field_characters)
        throw AppError::validation("Valeur de métadonnée invalide.");
    } else {
      throw AppError::validation("Métadonnée inconnue.");
    }
  }
  const std::string mode = text(value, "applicationMode");
  if (!mode.empty() && mode != "date" && mode != "other" && mode != "receipt")
    throw AppError::validation("Mode d’application inconnu.");
  if (mode == "receipt" && !text(value, "applicationDate").empty())
    throw AppError::validation("Dès réception ne comporte pas de date d’application déduite.");
  check_date(value, "applicationDate");
  check_date(value, "consultedAt");
  return value;
}

}  // namespace references::catalog
