#include "references/search_literals.hpp"

#include "common/text.hpp"
#include "knowledge/identifiers.hpp"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace references::search_literals {

namespace {

using Identifiers = std::vector<std::string>;

void match_ids(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) != SQLITE_TEXT) {
    sqlite3_result_error(context, "corvantile_match_ids takes a text", -1);
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const std::string_view text(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
  if (common::to_utf8_lossy(text) != text) {
    sqlite3_result_error(context, "corvantile_match_ids takes UTF-8 text", -1);
    return;
  }
  const auto& identifiers = *static_cast<const Identifiers*>(sqlite3_user_data(context));
  sqlite3_result_int(context, knowledge::contains_identifiers(text, identifiers) ? 1 : 0);
}

}  // namespace

Identifiers register_query(const sqlite::Connection& db, std::string_view query) {
  Identifiers found = knowledge::literal_identifiers(query);
  auto* identifiers = new Identifiers(found);
  // SQLite owns the copy from here, even when the registration fails.
  const int result = sqlite3_create_function_v2(
      db.handle(), "corvantile_match_ids", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, identifiers,
      match_ids, nullptr, nullptr, [](void* held) { delete static_cast<Identifiers*>(held); });
  sqlite::check(db.handle(), result);
  return found;
}

}  // namespace references::search_literals
