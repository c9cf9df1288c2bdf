// The reference document's equipment rows: the first one without a name and
// the text that refuses the document for it, as the reference editor says it.
#include "fiches_travail/fiches_travail.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <array>

namespace fiches_travail {
namespace {

using nlohmann::json;

struct Family {
  const char* member;
  std::string_view label;
  std::string_view name;  // what the row lacks, as the refusal says it
};

constexpr std::array families{Family{"cdvs", "CDV", "sa zone"}, Family{"bsps", "BSP", "son nom"},
                              Family{"dcvs", "DCV", "son nom"}};

// A member of a row when it is a text, trimmed; empty otherwise.
std::string_view trimmed_text(const json& row, const char* member) {
  if (!row.is_object()) return {};
  const auto found = row.find(member);
  if (found == row.end() || !found->is_string()) return {};
  return common::trim_unicode_whitespace(found->get_ref<const std::string&>());
}

// An installation's name as the screens compare them: without white space, in lower case.
std::string installation_key(std::string_view name) {
  std::u32string kept;
  for (const char32_t c : common::to_code_points(name))
    if (!common::is_white_space(c)) kept.push_back(c);
  return common::to_lower_full(common::from_code_points(kept));
}

}  // namespace

std::optional<std::string> nameless_row(const json& doc) {
  for (const Family& family : families) {
    const auto found = doc.find(family.member);
    if (found == doc.end() || !found->is_array()) continue;
    const json::array_t& rows = found->get_ref<const json::array_t&>();
    for (std::size_t index = 0; index < rows.size(); ++index) {
      if (!trimmed_text(rows[index], "zone").empty()) continue;
      // Its line among the rows the editor shows with it: those of its poste
      // and those without one; for a row without a poste, those without one.
      const std::string_view poste = trimmed_text(rows[index], "poste");
      const std::string key = installation_key(poste);
      std::size_t line = 0;
      for (std::size_t before = 0; before <= index; ++before) {
        const std::string_view other = trimmed_text(rows[before], "poste");
        if (other.empty() || (!poste.empty() && installation_key(other) == key)) ++line;
      }
      const std::string place = poste.empty() ? std::string("sans poste") : fmt::format("du poste {}", poste);
      return fmt::format("{} {}, ligne {} : renseignez {} avant d’enregistrer le référentiel.", family.label, place,
                         line, family.name);
    }
  }
  return std::nullopt;
}

}  // namespace fiches_travail
