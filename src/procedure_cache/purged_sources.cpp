// Reading "purgedSources" and erasing the listed source PDFs.
#include "procedure_cache/purged_sources.hpp"

#include <common/date.hpp>
#include <nlohmann/json.hpp>
#include <reference_protocol/fields.hpp>

#include <optional>

namespace procedure_cache {
namespace {

bool digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// The offset "+hh" or "+hhmm" written "+hh:mm", or nothing when `offset`
/// has neither form.
std::optional<std::string> colon_offset(std::string_view offset) {
  // A lone sign is refused, since digits() rejects empty text. An offset that already holds a
  // colon is refused too.
  if (offset.empty() || (offset[0] != '+' && offset[0] != '-') || !digits(offset.substr(1))) return std::nullopt;
  if (offset.size() == 3) return std::string(offset) + ":00";
  // "+0130" is cut after the hour and becomes "+01:30".
  if (offset.size() == 5) return std::string(offset.substr(0, 3)) + ":" + std::string(offset.substr(3));
  return std::nullopt;
}

}  // namespace

domain::AppError invalid() { return domain::AppError::validation(std::string(invalid_message)); }

bool readable_deleted_at(std::string_view text) {
  if (common::parse_rfc3339(text)) return true;
  constexpr std::size_t seconds_end = 19;  // "YYYY-MM-DD hh:mm:ss"
  // At least one character must follow the seconds, which also keeps the reads at 10 and 19 in
  // bounds.
  if (text.size() <= seconds_end || text[10] != ' ') return false;
  std::size_t offset_start = seconds_end;
  if (text[offset_start] == '.') {
    const std::size_t fraction_end = text.find_first_not_of("0123456789", offset_start + 1);
    // Refuses a point with no digit after it, and a fraction that runs to the end and leaves no
    // offset.
    if (fraction_end == offset_start + 1 || fraction_end == std::string_view::npos) return false;
    offset_start = fraction_end;
  }
  const auto offset = colon_offset(text.substr(offset_start));
  // "2024-05-01 10:00:00.25+02" has its offset at 22 and is parsed again as "2024-05-01
  // 10:00:00.25+02:00". Only positions 10 and 19 onwards were looked at above, so the date and
  // time fields are left to this parse.
  return offset && common::parse_rfc3339(std::string(text.substr(0, offset_start)) + *offset);
}

std::set<std::string> purged_sources(const nlohmann::json& payload) {
  std::set<std::string> digests;
  if (!payload.is_object()) return digests;
  const auto member = payload.find("purgedSources");
  if (member == payload.end()) return digests;
  // The size limit is applied before the loop, so an oversized list is refused without reading its
  // entries. An empty array gives an empty set.
  if (!member->is_array() || member->size() > max_purged_sources) throw invalid();
  for (const auto& entry : *member) {
    if (!entry.is_object()) throw invalid();
    const auto sha256 = entry.find("sha256");
    if (sha256 == entry.end() || !sha256->is_string()) throw invalid();
    const auto& digest = sha256->get_ref<const std::string&>();
    // insert() reports false for a digest already held, which is how a repeat is detected.
    if (!reference_protocol::valid_hash(digest) || !digests.insert(digest).second) throw invalid();
    // The date is checked but not returned; one bad entry refuses the whole list.
    const auto deleted_at = entry.find("deletedAt");
    if (deleted_at == entry.end() || !deleted_at->is_string() ||
        !readable_deleted_at(deleted_at->get_ref<const std::string&>()))
      throw invalid();
  }
  return digests;
}

void purge_cached_sources(sqlite::Connection& db, const std::set<std::string>& digests) {
  try {
    // Set before the deletes so that SQLite overwrites the erased content with zeros instead of
    // leaving it in free pages.
    db.execute_batch("PRAGMA secure_delete=ON");
    sqlite::Transaction transaction(db);
    // A digest with no cached row deletes nothing and is no error, so the same list can be applied
    // again.
    for (const auto& digest : digests) db.execute("DELETE FROM procedure_source_cache WHERE sha256=?1", digest);
    transaction.commit();
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
}

}  // namespace procedure_cache
