#include "geo/analysis.hpp"

#include "geo/plans.hpp"
#include "sqlite/blob_view.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "reference_protocol/search/index.hpp"

#include <algorithm>

namespace commands::geo {

using nlohmann::json;
namespace protocol_search = reference_protocol::search;

namespace {

std::optional<std::string> cached_text(const sqlite::Connection& db, std::string_view project_id,
                                       std::string_view key) {
  return db.query_optional_text("SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2",
                                project_id, key);
}

std::optional<json> parsed(std::string_view text) {
  try {
    return common::parse_json(text);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

void check_cache_key(std::string_view key) {
  if (key.size() > max_cache_key_bytes) throw invalid("Clé d’analyse invalide.");
}

std::optional<json> cached_value(const sqlite::Connection& db, std::string_view project_id, std::string_view key) {
  const std::optional<std::string> text = cached_text(db, project_id, key);
  if (!text) return std::nullopt;
  std::optional<json> value = parsed(*text);
  if (!value) throw invalid("Cache invalide.");
  return value;
}

std::optional<json> usable_cached_value(const sqlite::Connection& db, std::string_view project_id,
                                        std::string_view key) {
  const std::optional<std::string> text = cached_text(db, project_id, key);
  return text ? parsed(*text) : std::nullopt;
}

void store_value(sqlite::Connection& db, std::string_view project_id, std::string_view key, const json& value) {
  const std::string text = common::write_json(value);
  if (text.size() > max_cache_value_bytes) throw invalid("Analyse trop volumineuse.");
  db.execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project_id, key, text);
}

json plan_index(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  // An unknown source is a missing row, answered as any database error.
  const std::optional<std::string> digest =
      db.query_optional_text("SELECT sha256 FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, source_id);
  if (!digest) throw sqlite::Error(sqlite::Error::no_row, "no such geo source");
  sqlite::Statement row = db.prepare(
      "SELECT b.payload,a.descriptor FROM reference_search_active a JOIN reference_search_blobs b "
      "ON b.sha256=a.sha256 WHERE json_extract(a.descriptor,'$.sourceSha')=?1 LIMIT 1");
  row.bind(1, *digest);
  if (!row.step()) return nullptr;
  protocol_search::SearchDescriptor descriptor;
  try {
    descriptor = common::from_text<protocol_search::SearchDescriptor>(row.column_text(1));
  } catch (const std::exception&) {
    throw invalid("Descripteur d’index invalide");
  }
  const std::span<const std::uint8_t> payload = sqlite::column_blob_view(row, 0);
  auto index = protocol_search::validate_search(
      {reinterpret_cast<const char*>(payload.data()), payload.size()}, descriptor);
  if (!index) throw invalid("Index documentaire invalide");
  try {
    return common::to_value(*index);
  } catch (const std::exception&) {
    throw invalid("Index invalide");
  }
}

json document_pages(const sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                    std::string_view source_hash, const std::optional<std::vector<std::uint32_t>>& pages) {
  if (pages && pages->size() > max_document_pages) throw invalid("30 pages maximum par analyse.");
  sqlite::Statement rows = db.prepare(
      "SELECT page,engine,payload FROM document_ocr_pages WHERE project_id=?1 AND document_id=?2 AND "
      "source_hash=?3 AND step='page' ORDER BY page,engine DESC");
  rows.bind_all(project_id, document_id, source_hash);
  json read = json::array();
  json chosen = json::object();
  std::optional<std::int64_t> last_page;
  while (rows.step()) {
    const std::int64_t page = rows.column_int(0);
    if (page == last_page) continue;
    last_page = page;
    read.push_back(page);
    if (!pages || std::ranges::none_of(*pages, [&](std::uint32_t asked) { return asked == page; })) continue;
    std::optional<json> payload = parsed(rows.column_text(2));
    if (!payload || !payload->is_object()) throw invalid("Lecture OCR illisible.");
    (*payload)["engine"] = rows.column_text(1);
    chosen[std::to_string(page)] = std::move(*payload);
  }
  return {{"pages", std::move(chosen)}, {"read", std::move(read)}};
}

std::string vision_key(std::string_view digest, std::uint32_t page) {
  return common::write_json(json::array({"geo-vision-1", digest, page}));
}

json vision_words(const std::vector<local_ocr::Word>& words) {
  json listed = json::array();
  for (const local_ocr::Word& word : words)
    listed.push_back({{"box", {word.box[0], word.box[1], word.box[2], word.box[3]}}, {"text", word.text}});
  return {{"engine", "vision"}, {"words", std::move(listed)}};
}

}  // namespace commands::geo
