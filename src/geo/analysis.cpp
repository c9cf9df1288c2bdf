/*
 * Keeps and reads back JSON text in SQLite for plan analysis, and assembles the answers made from
 * it. Cache reads share one row lookup and then differ on bad text: one refuses it, the other
 * treats it as absent. A library index is found through the digest of a project's source, then
 * checked before it becomes JSON. Page readings are put together as text rather than as a JSON
 * tree, so a large stored reading that is already in the written form is copied once and patched
 * in place.
 */
#include "geo/analysis.hpp"

#include "geo/plans.hpp"
#include "sqlite/blob_view.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "reference_protocol/search/index.hpp"

#include <algorithm>
#include <utility>

namespace geo {

using nlohmann::json;
namespace protocol_search = reference_protocol::search;

namespace {

std::optional<std::string> cached_text(const sqlite::Connection& db, std::string_view project_id,
                                       std::string_view key) {
  return db.query_optional_text("SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2",
                                project_id, key);
}

// Only a ReadError becomes an empty result, which each caller turns into its own refusal or
// absence; any other exception passes through.
std::optional<json> parsed(std::string_view text) {
  try {
    return common::parse_json(text);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

// Gives the reading stored at the end of `out`, from `start`, its `engine`
// member, as the answer's writer writes it: spliced into the stored text
// when that text is already in the written form, else parsed and written
// again.
void finish_reading(std::string& out, std::size_t start, const std::string& engine) {
  std::string quoted_engine;
  common::append_quoted(quoted_engine, engine);
  const std::string member = "\"engine\":" + quoted_engine;
  const std::string_view payload = std::string_view(out).substr(start);
  std::vector<std::size_t> members;
  // The patch relies on the written form keeping members sorted by name, with `members` holding
  // the offset of each name's opening quote. An engine whose quoted text is not in that form goes
  // to the slower path, where the dump can refuse it.
  if (payload.starts_with('{') && common::is_written_form(payload, &members) &&
      common::is_written_form(quoted_engine)) {
    const auto name_at = [&](std::size_t quote) {
      return payload.substr(quote + 1, payload.find('"', quote + 1) - quote - 1);
    };
    // The first name not below "engine" is either the member to replace or the one to insert
    // before. With none, the new member goes last, in place of the closing brace, which is then
    // put back.
    const auto place = std::ranges::find_if(members, [&](std::size_t quote) { return name_at(quote) >= "engine"; });
    if (place == members.end()) {
      out.pop_back();
      out.append(members.empty() ? "" : ",").append(member).push_back('}');
    } else if (name_at(*place) == "engine") {
      // The old member ends just before the comma that precedes the next name, or before the
      // closing brace when it is last. In {"a":1,"engine":"x","z":2} the names start at 1, 7 and
      // 20, so bytes 7 to 18 are replaced and the comma at 19 stays.
      const std::size_t after = place + 1 == members.end() ? payload.size() - 1 : *(place + 1) - 1;
      out.replace(start + *place, after - *place, member);
    } else {
      out.insert(start + *place, member + ",");
    }
    return;
  }
  // Parsing must come before the resize, since `payload` is a view into `out`.
  std::optional<json> value = parsed(payload);
  out.resize(start);
  if (!value || !value->is_object()) throw invalid("Lecture OCR illisible.");
  (*value)["engine"] = engine;
  try {
    out += value->dump();
  } catch (const json::exception&) {  // an engine that is not UTF-8
    throw invalid("Lecture OCR illisible.");
  }
}

}  // namespace

domain::AppError invalid_cache_key() { return invalid("Clé d’analyse invalide."); }
domain::AppError analysis_too_large() { return invalid("Analyse trop volumineuse."); }

// The limit counts bytes, not characters, so an accented letter in UTF-8 weighs two or more; a key
// of exactly 500 bytes passes.
void check_cache_key(std::string_view key) {
  if (key.size() > max_cache_key_bytes) throw invalid_cache_key();
}

std::optional<json> cached_value(const sqlite::Connection& db, std::string_view project_id, std::string_view key) {
  const std::optional<std::string> text = cached_text(db, project_id, key);
  if (!text) return std::nullopt;
  std::optional<json> value = parsed(*text);
  if (!value) throw invalid("Cache invalide.");
  return value;
}

// Unlike cached_value, unreadable text gives the same empty result as a missing row, so the caller
// can simply compute the value again.
std::optional<std::string> usable_cached_text(const sqlite::Connection& db, std::string_view project_id,
                                              std::string_view key) {
  const std::optional<std::string> text = cached_text(db, project_id, key);
  if (!text) return std::nullopt;
  if (std::optional<std::string> dumped = common::dumped_form(*text)) return dumped;
  const std::optional<json> value = parsed(*text);
  if (!value) return std::nullopt;
  return value->dump();
}

void store_value(sqlite::Connection& db, std::string_view project_id, std::string_view key, const json& value) {
  const std::string text = common::write_json(value);
  // Tested before the write, so a refused value leaves the earlier row untouched.
  if (text.size() > max_cache_value_bytes) throw analysis_too_large();
  // The values are matched to columns by position, so this statement depends on the table's column
  // order: project, key, result.
  db.execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project_id, key, text);
}

void keep_page(sqlite::Connection& db, std::string_view project_id, std::string_view pattern,
               std::int64_t number_from, std::int64_t page_count, std::string_view key, std::string_view text) {
  // SQLite's substr counts from 1 and the cast reads leading digits, ignoring what follows. For
  // the key ["geo-vision-1","ab",12] with number_from 22, the text "12]" casts to 12, so the row
  // goes when page_count is 10 and stays when it is 12. In a GLOB pattern a bare [ opens a
  // character class, so a literal one must be written [[].
  db.execute(
      "DELETE FROM geo_analysis_cache WHERE project_id=?1 AND cache_key GLOB ?2 AND "
      "CAST(substr(cache_key,?3) AS INTEGER)>?4",
      project_id, pattern, number_from, page_count);
  db.execute(
      "INSERT INTO geo_analysis_cache(project_id,cache_key,result_json) VALUES(?1,?2,?3) ON "
      "CONFLICT(project_id,cache_key) DO UPDATE SET result_json=excluded.result_json",
      project_id, key, text);
}

json plan_index(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  // An unknown source is a missing row, answered as any database error.
  const std::optional<std::string> digest =
      db.query_optional_text("SELECT sha256 FROM geo_sources WHERE project_id=?1 AND id=?2", project_id, source_id);
  if (!digest) throw sqlite::Error(sqlite::Error::no_row, "no such geo source");
  // The search goes by content digest alone, without the project, so an index built from the same
  // bytes serves each project holding them.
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
  // The view points into memory held by the statement, so `row` must not be stepped, reset or
  // destroyed until validation has read the payload.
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

std::string document_pages(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                           std::string_view source_hash, const std::optional<std::vector<std::uint32_t>>& pages) {
  if (pages && pages->size() > max_document_pages) throw invalid("30 pages maximum par analyse.");
  // One snapshot for both reads: the pages and their engines, then each
  // chosen reading in the answer's order, written as it is read.
  sqlite::Savepoint snapshot(db, "document_pages");
  // The payload is left out of this query and the rowid kept instead, so readings nobody asked for
  // are not loaded.
  sqlite::Statement rows = db.prepare(
      "SELECT page,engine,rowid FROM document_ocr_pages WHERE project_id=?1 AND document_id=?2 AND "
      "source_hash=?3 AND step='page' ORDER BY page,engine DESC");
  rows.bind_all(project_id, document_id, source_hash);
  struct Chosen {
    std::string name;  // the page number as text, the answer's member name
    std::string engine;
    std::int64_t row;
  };
  std::string read;
  std::vector<Chosen> chosen;
  std::optional<std::int64_t> last_page;
  while (rows.step()) {
    const std::int64_t page = rows.column_int(0);
    // Engines come in descending order within a page, so the first row is the greatest and the
    // rest are skipped. Page 2 with engines "b" and "a" keeps "b" and is listed once in `read`.
    if (page == last_page) continue;
    last_page = page;
    if (!read.empty()) read.push_back(',');
    read += std::to_string(page);
    // Without `pages`, or with an empty list, nothing is chosen but `read` is still filled. A page
    // asked twice is chosen once, as the loop runs over stored pages.
    if (pages && std::ranges::any_of(*pages, [&](std::uint32_t asked) { return asked == page; }))
      chosen.push_back({std::to_string(page), rows.column_text(1), rows.column_int(2)});
  }
  // The members in the byte order of their names, as a JSON object keeps them.
  std::ranges::sort(chosen, {}, &Chosen::name);
  std::string out = "{\"pages\":{";
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    // Read from the row's pages straight into the answer.
    const sqlite::RowValue payload(db, "document_ocr_pages", "payload", chosen[i].row);
    // Room for the readings left as if each were as long as this one: a
    // large room is only reserved, not touched, until written.
    const std::size_t room = (payload.size() + chosen[i].engine.size() + 32) * (chosen.size() - i) + read.size() + 16;
    if (out.capacity() - out.size() < room) out.reserve(out.size() + room);
    if (i > 0) out.push_back(',');
    out.append("\"").append(chosen[i].name).append("\":");
    // An offset, not a pointer, because the appends may move the buffer; finish_reading edits only
    // what lies past it.
    const std::size_t start = out.size();
    payload.append_to(out);
    finish_reading(out, start, chosen[i].engine);
  }
  out.append("},\"read\":[").append(read).append("]}");
  snapshot.commit();
  return out;
}

// Going through the JSON writer quotes the digest, so its end cannot run into the page number.
std::string vision_key(std::string_view digest, std::uint32_t page) {
  return common::write_json(json::array({"geo-vision-1", digest, page}));
}

json vision_words(const std::vector<local_ocr::Word>& words) {
  // Starting from an explicit array makes an empty word list come out as [] rather than null.
  json listed = json::array();
  for (const local_ocr::Word& word : words)
    listed.push_back({{"box", {word.box[0], word.box[1], word.box[2], word.box[3]}}, {"text", word.text}});
  return {{"engine", "vision"}, {"words", std::move(listed)}};
}

}  // namespace geo
