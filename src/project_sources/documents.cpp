/*
 * Lists, stores, searches and proves prepared pages kept as rows of geo_analysis_cache. Calls pass
 * through source(), which checks access and that an active plan still cites the file under its
 * current hash; search gets its sources from inventory and then reads the rows a second time. Row
 * keys contain the file's hash, so pages of an earlier content stop matching once the file
 * changes. Rows are decoded and validated again whenever they are read, and an exhausted read
 * budget shortens the answer and sets partial instead of failing.
 */
#include "project_sources/documents.hpp"

#include "doors/project_access.hpp"
#include "geo/analysis.hpp"

#include "common/hash.hpp"

#include "knowledge/identifiers.hpp"
#include "knowledge/label_tokens.hpp"
#include "knowledge/records.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace project_sources::documents {
namespace {

using nlohmann::json;

constexpr std::size_t max_items = 20;
constexpr std::size_t max_examined_pages = 1000;
// One row above max_pages; kept as text because it is spliced into the SQL.
constexpr std::string_view max_rows_per_source = "2001";

// A file of the project that an active plan cites with its current hash.
constexpr std::string_view eligible =
    " g.kind IN('pdf','png','jpg','jpeg') AND EXISTS(SELECT 1 FROM geo_plans p,json_each(p.document_json,'$.sources') "
    "s WHERE p.project_id=g.project_id AND COALESCE(json_extract(p.document_json,'$.archived'),0)<>1 AND "
    "COALESCE(json_extract(p.document_json,'$.deleted'),0)<>1 AND json_extract(s.value,'$.id')=g.id AND "
    "json_extract(s.value,'$.hash')=g.sha256)";

void require_allowed(const sqlite::Connection& db, std::string_view project) {
  if (!project_access::allowed(db, project, project_access::now())) throw project_access::denied();
}

// Matches exactly `text` in a GLOB pattern: each wildcard character in
// brackets.
std::string glob_literal(std::string_view text) {
  std::string literal;
  for (const char c : text) {
    // A closing bracket needs no escape, since outside a bracket class GLOB takes it literally.
    // Example: a*b becomes a[*]b.
    if (c == '*' || c == '?' || c == '[') {
      literal += '[';
      literal += c;
      literal += ']';
    } else {
      literal += c;
    }
  }
  return literal;
}

// What every page key of one source under one hash begins with.
std::string pages_prefix(std::string_view source_id, std::string_view hash) {
  // The closing colon ends the hash, so a hash "ab" cannot also match rows of "abc". save also
  // uses the length of this prefix to locate the page number.
  return std::string(pipeline) + ":" + std::string(source_id) + ":" + std::string(hash) + ":";
}

// Every page key of one source under one hash.
std::string pages_pattern(std::string_view source_id, std::string_view hash) {
  return glob_literal(pages_prefix(source_id, hash)) + "*";
}

std::string text_member(const json& description, std::string_view name) {
  const auto member = description.find(name);
  require_valid(member != description.end() && member->is_string());
  return member->get<std::string>();
}

// One query term is enough, but the identifiers must all be present: with terms signal and pompe
// and one identifier, a text holding signal and that identifier matches, and a text holding both
// terms without it does not. No terms means no match; no identifiers means no further condition.
bool matches(const knowledge::records::Query& query, std::string_view text) {
  const std::set<std::string> words = knowledge::tokens(text);
  const bool has_term = std::ranges::any_of(query.terms, [&](const std::string& term) { return words.contains(term); });
  if (!has_term) return false;
  const std::set<std::string> labels = knowledge::traversal::label_tokens(text);
  return std::ranges::all_of(query.identifiers, [&](const std::string& label) { return labels.contains(label); });
}

}  // namespace

json source(const sqlite::Connection& db, std::string_view project, std::string_view source_id) {
  require_allowed(db, project);
  // The eligible fragment refers to the alias g and starts with a space, so a query using it must
  // name geo_sources g and end just after AND.
  sqlite::Statement row = db.prepare(
      "SELECT g.id,g.name,g.sha256,g.kind,length(g.bytes) FROM geo_sources g WHERE g.project_id=?1 AND g.id=?2 AND" +
      std::string(eligible));
  row.bind_all(project, source_id);
  // A file of another project, of another kind, cited by no active plan or cited under an older
  // hash gives no row, and all are refused alike.
  if (!row.step()) throw invalid();
  return {{"hash", row.column_text(2)},
          {"id", row.column_text(0)},
          {"kind", row.column_text(3)},
          {"name", row.column_text(1)},
          {"size", row.column_int(4)}};
}

json inventory(const sqlite::Connection& db, std::string_view project) {
  require_allowed(db, project);
  std::vector<std::string> ids;
  // Asks for one id more than is listed: a 101st row only proves that more exist, then is cut off
  // and reported as partial.
  sqlite::Statement listed =
      db.prepare("SELECT g.id FROM geo_sources g WHERE g.project_id=?1 AND" + std::string(eligible) +
                 " ORDER BY g.id LIMIT " + std::to_string(max_sources + 1));
  listed.bind_all(project);
  while (listed.step()) ids.push_back(listed.column_text(0));
  bool partial = ids.size() > max_sources;
  if (partial) ids.resize(max_sources);

  json sources = json::array();
  std::size_t read = 0;
  for (const std::string& id : ids) {
    json description = source(db, project, id);
    const std::string hash = text_member(description, "hash");
    sqlite::Statement rows =
        db.prepare("SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key GLOB ?2 LIMIT " +
                   std::string(max_rows_per_source));
    rows.bind_all(project, pages_pattern(id, hash));
    std::vector<std::uint32_t> pages;
    // The page count of the pages read; a stored page counts one at least, so 0 is none.
    std::uint32_t total = 0;
    bool mixed = false;
    bool over_budget = false;
    while (rows.step()) {
      const std::string_view text = rows.column_view(0);
      require_valid(text.size() <= max_page_text);
      // The count runs across the sources, not per source, and includes the text that crosses the
      // budget, which is not decoded.
      read += text.size();
      if (read > read_budget) {
        over_budget = true;
        break;
      }
      const Page page = read_stored(text);
      require_valid(page.source_id == id && page.source_sha == hash);
      if (total == 0) total = page.total_pages;
      mixed = mixed || page.total_pages != total;
      pages.push_back(page.page);
    }
    // Leaves before the source is added, so a source whose pages were read only in part is omitted
    // rather than shown with too few pages; the ones after it are omitted too.
    if (over_budget) {
      partial = true;
      break;
    }
    // Pages that disagree on the page count: listed unprepared, so that the
    // next preparation redoes the source whole.
    if (mixed) {
      partial = true;
      pages.clear();
      total = 0;
    }
    // The query has no ORDER BY, and unique drops only neighbouring duplicates, so the sort must
    // come first.
    std::ranges::sort(pages);
    pages.erase(std::ranges::unique(pages).begin(), pages.end());
    description["preparedPages"] = pages;
    description["totalPages"] = total != 0 ? json(total) : json(nullptr);
    sources.push_back(std::move(description));
  }
  // Access is asked again with a fresh time, so the answer also depends on access at the end of
  // the reads.
  project_access::require(db, project, project_access::now());
  return {{"partial", partial}, {"pipeline", pipeline}, {"sources", std::move(sources)}};
}

json save(sqlite::Connection& db, std::string_view project, const Page& page) {
  validate(page);
  const json description = source(db, project, page.source_id);
  require_valid(text_member(description, "hash") == page.source_sha);
  // An image is a single page; only a PDF may have a page number or a total above 1.
  require_valid(description["kind"] == "pdf" || (page.page == 1 && page.total_pages == 1));
  const std::string text = stored_form(page);
  // The same limit as read_stored: a longer text would be stored and then refused at each reading.
  require_valid(text.size() <= max_page_text);
  const std::string page_key = key(page);
  // The page's own row is left out, so replacing a page does not count it twice: with 100 MiB in
  // other rows, replacing 1 MiB by 2 MiB is tested as 102 MiB. The cast makes length count bytes
  // instead of characters, and COALESCE turns the sum of no rows into 0. Other rows the project
  // has in this cache count as well.
  const std::int64_t others = db.query_int(
      "SELECT COALESCE(sum(length(CAST(result_json AS BLOB))),0) FROM geo_analysis_cache WHERE project_id=?1 AND "
      "cache_key<>?2",
      project, page_key);
  if (others + static_cast<std::int64_t>(text.size()) > project_quota)
    throw domain::AppError::validation(
        "Cache de recherche du chantier plein (128 Mio). Les pages déjà préparées sont conservées.");
  sqlite::Transaction transaction(db);
  // Pages numbered past the file's page count cannot belong to it.
  const std::int64_t number_from = static_cast<std::int64_t>(pages_prefix(page.source_id, page.source_sha).size()) + 1;
  geo::keep_page(db, project, pages_pattern(page.source_id, page.source_sha), number_from,
                 static_cast<std::int64_t>(page.total_pages), page_key, text);
  transaction.commit();
  // Hashes exactly the stored text; proof later compares this value with the row.
  return {{"extractionSha", common::sha256_hex(text)}, {"saved", true}};
}

json search(const sqlite::Connection& db, std::string_view project, std::string_view query_text) {
  require_allowed(db, project);
  const auto query = knowledge::records::query(query_text);
  require_valid(query.has_value());
  // Chooses the sources and supplies their totals. Its reads have their own budget, separate from
  // the one counted below.
  const json listed = inventory(db, project);
  const json& sources = listed["sources"];
  require_valid(sources.is_array());
  bool partial = listed["partial"].get<bool>();

  std::int64_t known_pages = 0;
  std::int64_t unprepared_sources = 0;
  std::size_t examined_pages = 0;
  std::size_t read = 0;
  json items = json::array();
  bool stopped = false;
  for (const json& description : sources) {
    const std::string id = text_member(description, "id");
    const auto prepared = description.find("preparedPages");
    require_valid(prepared != description.end() && prepared->is_array());
    const auto total = description.find("totalPages");
    const bool total_known = total != description.end() && total->is_number_integer() && *total >= 0;
    const std::string hash = text_member(description, "hash");
    if (!total_known) {
      // No page, or pages the inventory listed unprepared: none is read.
      ++unprepared_sources;
      partial = true;
      continue;
    }
    // Adds the pages of the file, not the prepared ones: a PDF of 10 pages with 3 prepared adds
    // 10, and the comparison after the row loop then marks the answer partial.
    known_pages += total->get<std::int64_t>();
    sqlite::Statement rows = db.prepare(
        "SELECT cache_key,result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key GLOB ?2 ORDER BY "
        "cache_key LIMIT " +
        std::string(max_rows_per_source));
    rows.bind_all(project, pages_pattern(id, hash));
    while (rows.step()) {
      const std::string_view text = rows.column_view(1);
      read += text.size();
      // Reaching 1000 pages stops the search only if a further row exists; that row is neither
      // decoded nor counted as examined.
      if (read > read_budget || examined_pages == max_examined_pages) {
        stopped = true;
        break;
      }
      const Page page = read_stored(text);
      // Besides its id and hash, the row's key must be the one its own content yields, so a page
      // filed under another page's key is refused.
      require_valid(page.source_id == id && page.source_sha == hash && rows.column_view(0) == key(page));
      const std::string extraction_sha = common::sha256_hex(text);
      partial = partial || page.partial;
      for (std::size_t index = 0; index < page.blocks.size(); ++index) {
        const Block& block = page.blocks[index];
        if (!matches(*query, block.text)) continue;
        // The scan goes on after 20 items, so examinedPages keeps counting; a 21st match sets
        // partial, while exactly 20 do not.
        if (items.size() == max_items) {
          partial = true;
          continue;
        }
        const std::string locator = "/pages/" + std::to_string(page.page) + "/blocks/" + std::to_string(index);
        items.push_back(
            {{"blockIndex", index},
             {"documentNumber", description["name"]},
             {"extractionSha", extraction_sha},
             {"id", common::sha256_hex(std::string(project) + ":" + id + ":" + extraction_sha + ":" + locator)},
             {"locator", locator},
             {"page", page.page},
             {"privateSourceId", id},
             {"sourceKind", "privateDocument"},
             {"sourceSha", page.source_sha},
             {"text", block.text}});
      }
      ++examined_pages;
    }
    // Sources after the stop are not visited, so they add nothing to knownPages or
    // unpreparedSources.
    if (stopped) {
      partial = true;
      break;
    }
    if (total->get<std::int64_t>() != static_cast<std::int64_t>(prepared->size())) partial = true;
  }
  require_allowed(db, project);
  return {{"examinedPages", examined_pages},
          {"items", std::move(items)},
          {"knownPages", known_pages},
          {"limitations",
           {"Contenu des pages préparées des PDF et images associés aux plans actifs de ce chantier. Les compteurs de "
            "pages restent distincts des fiches et repères.",
            "Extraction native/OCR locale ; aucune validation technique, aucun transfert vers la bibliothèque commune "
            "ou le moteur de génération."}},
          {"partial", partial},
          {"unpreparedSources", unprepared_sources}};
}

json proof(const sqlite::Connection& db, std::string_view project, const ProofRequest& request) {
  const json description = source(db, project, request.source_id);
  require_valid(text_member(description, "hash") == request.source_sha);
  sqlite::Statement row = db.prepare("SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2");
  row.bind_all(project, key(request.source_id, request.source_sha, request.page));
  // A missing page is raised as a database error, unlike the other mismatches here, which give
  // invalid().
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no stored private document page");
  const std::string_view text = row.column_view(0);
  // Ties the request to the text the search saw: if the page was saved again with different
  // content, the hash differs and the block index is not used.
  require_valid(text.size() <= max_page_text && common::sha256_hex(text) == request.extraction_sha);
  const Page page = read_stored(text);
  // The index counts from 0 and must be below the block count before it is used; for a page of 3
  // blocks, 2 is the last accepted.
  require_valid(page.source_id == request.source_id && page.source_sha == request.source_sha &&
                page.page == request.page && request.block_index < page.blocks.size());
  return {{"evidence", evidence(page, page.blocks[request.block_index])},
          {"partial", page.partial},
          {"source", description}};
}

}  // namespace project_sources::documents
