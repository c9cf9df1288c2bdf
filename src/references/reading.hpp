// The reading side of the library's file rows: one PDF as the user opens it,
// with the number, title and edition it is known under.
//
//   const references::Reference file = references::get(db, id);
//   for (const references::Reference& row : references::list(db, "ig 33"))
//     ...
#pragma once

#include "common/record.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace references {

/// The most characters of a list's search text.
inline constexpr std::size_t max_query_characters = 200;

struct Reference {
  std::string id;
  std::string number;
  std::string title;
  std::string version;
  std::string version_date;
  std::string kind;
  std::string category;
  std::uint32_t pages = 0;
  std::string sha256;
  std::string original_name;
  std::string notes;
  std::string status;
  bool published = false;

  static const common::Record<Reference>& record();
  friend bool operator==(const Reference& a, const Reference& b) { return common::record_equal(a, b); }
};

/// The file row `id`; status "withdrawn" (and not published) when an edition
/// linking it belongs to an archived, withdrawn or deleted document.
/// Validation "Référence historique introuvable." without a row.
Reference get(const sqlite::Connection& db, std::string_view id);

/// The local files (only while no signed catalogue is installed, and not
/// only of deleted documents) and the official files of documents not
/// withdrawn, once per edition, by number, version date descending, kind;
/// kept when the trimmed, lower-cased query occurs in their number, title,
/// version, category, kind and notes. Validation "La recherche est limitée à
/// 200 caractères." past 200 characters.
std::vector<Reference> list(const sqlite::Connection& db, std::string_view query);

}  // namespace references
