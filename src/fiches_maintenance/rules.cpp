// The maintenance sheet rules that need no store: texts of a document,
// the author's display name, the logo and mark checks, the settings a save
// stores, and the marks tried when a received sheet takes a local one's.
#include "fiches_maintenance/fiches_maintenance.hpp"

#include "doors/doublon.hpp"

#include "domain/app_error.hpp"

#include <common/record.hpp>
#include <common/text.hpp>

#include <new>

namespace fiches_maintenance {
namespace {

using domain::AppError;

// Every run of white space made one blank, none at either end.
std::string single_spaced(std::string_view typed) {
  std::u32string out;
  bool gap = false;
  for (const char32_t c : common::to_code_points(typed)) {
    if (common::is_white_space(c)) {
      // White space before the first character opens no gap, and a run at the end opens one that
      // no character follows, so neither end gets a blank: "  a \t b " gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(U' ');
    gap = false;
    out.push_back(c);
  }
  return common::from_code_points(out);
}

}  // namespace

// Absent, not a string and blank all read as the same empty text; a caller cannot tell them apart.
std::string text(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return std::string(common::trim_unicode_whitespace(found->get_ref<const std::string&>()));
}

std::string display_name(const domain::User& user) {
  std::string name(common::trim_unicode_whitespace(user.first_name));
  name += ' ';
  name += common::to_upper_full(common::trim_unicode_whitespace(user.last_name));
  // The second trim takes away the joining blank when one of the two names is empty.
  return std::string(common::trim_unicode_whitespace(name));
}

void logo_ok(const nlohmann::json* value) {
  if (!sync_protocol::fiche_maintenance::logo_ok(value)) throw AppError::validation("Logo de fiche invalide.");
}

bool repere_ok(std::string_view repere) {
  const std::u32string scalars = common::to_code_points(repere);
  // Counted in scalar values, not bytes: 80 "é" are 160 bytes and pass. An empty mark passes too.
  if (scalars.size() > max_repere_chars) return false;
  for (const char32_t c : scalars)
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

MaintenanceSettings normalised_settings(const nlohmann::json& settings) {
  if (!settings.is_object()) throw AppError::validation("Réglages des fiches invalides.");
  const auto logo = settings.find("logoHash");
  logo_ok(logo != settings.end() ? &*logo : nullptr);
  nlohmann::json built = nlohmann::json::object();
  // Written in every case, null when absent; members other than `logoHash` and `footers` are not
  // carried over.
  built["logoHash"] = logo != settings.end() ? *logo : nullptr;
  if (const auto footers = settings.find("footers"); footers != settings.end()) {
    if (!footers->is_object()) throw AppError::validation("Bas de page des fiches invalide.");
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [key, footer] : footers->items()) {
      if (!footer.is_string()) throw AppError::validation("Bas de page des fiches invalide.");
      std::string line = single_spaced(footer.get_ref<const std::string&>());
      if (!line.empty()) kept[key] = std::move(line);
    }
    // With no footer left the member itself is dropped, so clearing the last one stores the same
    // as never setting any.
    if (!kept.empty()) built["footers"] = std::move(kept);
  }
  MaintenanceSettings read;
  try {
    read = common::from_value<MaintenanceSettings>(built);
  } catch (const std::bad_alloc&) {
    // Passed on as it is: the next handler would turn a lack of memory into a refusal of the
    // settings.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation("Réglages des fiches invalides.");
  }
  if (!read.valid())
    throw AppError::validation("Bas de page trop long (160 caractères au plus) ou type de fiche inconnu.");
  return read;
}

std::string rename_candidate(std::string_view repere, std::uint64_t attempt) {
  // The inner trim keeps outer blanks from using up the 66 characters kept of the base; the outer
  // one leaves just "(doublon)" for an empty mark. At attempt 999, 66 characters, a blank and the
  // 13 of "(doublon 999)" make 80, the longest `repere_ok` takes.
  return std::string(
      common::trim_unicode_whitespace(doors::doublon_name(common::trim_unicode_whitespace(repere), 66, attempt)));
}

}  // namespace fiches_maintenance
