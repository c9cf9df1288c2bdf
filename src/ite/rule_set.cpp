/*
 * Hands out the embedded table text and small lookups for reading it once parsed. member and cell
 * answer a JSON null for a missing key, index or container, so they can be chained, while rows
 * throws data_error. The returned references point into the caller's document, which must outlive
 * them.
 */
#include "ite/rule_set.hpp"

#include <nlohmann/json.hpp>

namespace ite {
namespace {

// Generated at configure time from ite/rule_set.json (src/CMakeLists.txt).
constexpr std::string_view embedded_rule_set =
#include "ite/rule_set_document.inc"
    ;

// Static so that member and cell can return a reference that outlives the call; a local null would
// dangle.
const nlohmann::json& null_json() {
  static const nlohmann::json null;
  return null;
}

}  // namespace

std::string_view rule_set_document() { return embedded_rule_set; }

domain::AppError data_error() { return domain::AppError::storage("Tables ITE indisponibles. Réinstallez l’application."); }

const nlohmann::json& rows(const nlohmann::json& entry) {
  if (!entry.is_array()) throw data_error();
  return entry;
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return null_json();
  const auto found = object.find(key);
  return found == object.end() ? null_json() : *found;
}

const nlohmann::json& cell(const nlohmann::json& row, std::size_t index) {
  if (!row.is_array() || index >= row.size()) return null_json();
  return row[index];
}

}  // namespace ite
