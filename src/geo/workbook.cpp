/*
 * Turns the bytes of a workbook archive into a map from part name to text. The directory is read
 * first, then the entries are taken in its order: each is opened, filtered by name, measured, and
 * only then inflated. Pictures leave as Base64, while other parts must pass the UTF-8 and entity
 * tests. The first failure throws, so no partial map is returned.
 */
#include "geo/workbook.hpp"

#include "ite/zip_package.hpp"
#include "domain/app_error.hpp"

#include "common/base64.hpp"
#include "common/text.hpp"

#include <vector>

namespace geo {
namespace {

domain::AppError workbook_refusal(std::string message) { return domain::AppError::validation(std::move(message)); }

bool is_picture_part(std::string_view name) {
  return name.ends_with(".png") || name.ends_with(".jpeg") || name.ends_with(".jpg");
}

// Whether the XML declares a document type or an entity (case-sensitive):
// one scan for "!", rare in XML, whose hits are then told apart.
bool declares_entities(std::string_view xml) {
  // The search starts at 1 so that the byte before a hit exists; a "!" at position 0 cannot follow
  // "<" anyway.
  for (std::size_t at = xml.find('!', 1); at != std::string_view::npos; at = xml.find('!', at + 1)) {
    if (xml[at - 1] != '<') continue;
    const std::string_view rest = xml.substr(at + 1);
    if (rest.starts_with("DOCTYPE") || rest.starts_with("ENTITY")) return true;
  }
  return false;
}

}  // namespace

bool kept_part(std::string_view name) {
  return name.size() > 3 && name.starts_with("xl/") &&
         (name.ends_with(".xml") || name.ends_with(".rels") || is_picture_part(name));
}

std::map<std::string, std::string> workbook_parts(std::string_view workbook) {
  std::vector<ite::zip::Located> entries;
  try {
    entries = ite::zip::directory(workbook, max_workbook_entries);
  } catch (const ite::zip::TooManyEntries&) {
    throw workbook_refusal("Trop d’entrées dans ce classeur.");
  } catch (const ite::zip::Error&) {
    throw workbook_refusal("Classeur illisible.");
  }
  std::map<std::string, std::string> parts;
  std::size_t declared = 0;
  for (const ite::zip::Located& entry : entries) {
    try {
      // Runs before the name filter, so a damaged entry refuses the workbook even when its part
      // would not be kept.
      ite::zip::open(workbook, entry);
    } catch (const ite::zip::Error&) {
      throw workbook_refusal("Archive endommagée.");
    }
    if (!kept_part(entry.name)) continue;
    // Only kept parts count towards the total: with five of 17,000,000 bytes, the fifth brings it
    // to 85,000,000 and is refused.
    if (entry.size > max_part_bytes || (declared += entry.size) > max_parts_bytes)
      throw workbook_refusal("Classeur décompressé trop volumineux.");
    std::string content;
    try {
      content = ite::zip::unpack(workbook, entry, max_part_bytes);
    } catch (const ite::zip::Error&) {
      throw workbook_refusal("Classeur incomplet.");
    }
    if (is_picture_part(entry.name)) {
      // When a name occurs twice, the later entry replaces the earlier.
      parts.insert_or_assign(entry.name, common::base64_encode(content));
      continue;
    }
    if (!common::is_utf8(content)) throw workbook_refusal("XML invalide.");
    if (declares_entities(content))
      throw workbook_refusal("Entités XML non autorisées.");
    parts.insert_or_assign(entry.name, std::move(content));
  }
  return parts;
}

}  // namespace geo
