/*
 * Searches the installed indexes in two steps joined by Candidates: find copies ranked pages,
 * descriptors and blobs out of SQLite, and rank works from that copy without the connection.
 * match_query turns the text into the FTS5 expression that selects pages, while the identifiers
 * found in it decide which block of a page may be shown. stored_index and checked_index split the
 * read of a single file in the same way.
 */
#include "references/remote/text_search.hpp"

#include "domain/app_error.hpp"
#include "knowledge/identifiers.hpp"
#include "references/reading.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/search.hpp"
#include "references/search_literals.hpp"

#include "common/text.hpp"
#include "common/words.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>

namespace references::remote::search {
namespace {

namespace protocol_search = reference_protocol::search;
using domain::AppError;

constexpr std::size_t max_pieces = 10;

// The bytes of a text or blob column, copied once.
std::string column_bytes(const sqlite::Statement& row, int column) {
  // SQLite wants the pointer fetched before the length. A NULL or empty value gives no pointer and
  // becomes an empty string.
  const auto* data = static_cast<const char*>(sqlite3_column_blob(row.handle(), column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(row.handle(), column)))
              : std::string();
}

// The text comes from the local store, not from the question, so any reading failure becomes the
// one internal error.
protocol_search::SearchDescriptor stored_descriptor(std::string_view text) {
  try {
    return common::from_text<protocol_search::SearchDescriptor>(text);
  } catch (const std::exception&) {
    throw internal();
  }
}

protocol_search::SearchIndex validated(std::string_view blob, const protocol_search::SearchDescriptor& descriptor) {
  auto index = protocol_search::validate_search(blob, descriptor);
  if (!index) throw protocol(std::string(index.error().message));
  return std::move(*index);
}

// The selected documents: in the library, published as selected, and indexed
// from the same PDF.
void check_documents(const sqlite::Connection& db, const knowledge::discussion::Discussion& discussion) {
  for (const knowledge::discussion::Document& document : discussion.documents) {
    // Selections carry the bare id, while the library and the index table use the prefixed one.
    const std::string file_id = "official-" + document.file_id;
    const Reference reference = get(db, file_id);
    if (!reference.published || reference.sha256 != document.source_hash || reference.version != document.version)
      throw invalid("Document sélectionné retiré ou édition modifiée");
    const std::optional<std::string> descriptor =
        db.query_optional_text("SELECT descriptor FROM reference_search_active WHERE file_id=?1", file_id);
    if (!descriptor) throw invalid("Document sélectionné non disponible hors ligne");
    if (stored_descriptor(*descriptor).source_sha != document.source_hash)
      throw invalid("Édition sélectionnée modifiée");
  }
}

// Bound as one JSON parameter. Documents a1 and b2 give ["official-a1","official-b2"]; no document
// gives [], whose length of 0 lifts the filter in find's query.
std::string file_filter(const knowledge::discussion::Discussion& discussion) {
  nlohmann::json files = nlohmann::json::array();
  for (const knowledge::discussion::Document& document : discussion.documents)
    files.push_back("official-" + document.file_id);
  return files.dump();
}

// One validated index with its descriptor and its blocks grouped by page,
// in block order.
struct PagedIndex {
  protocol_search::SearchDescriptor descriptor;
  protocol_search::SearchIndex index;
  // Holds positions rather than pointers, so it stays valid when the whole object is moved into
  // rank's map.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> blocks_by_page;

  PagedIndex(protocol_search::SearchDescriptor read, protocol_search::SearchIndex checked)
      : descriptor(std::move(read)), index(std::move(checked)) {
    // Reads the member, because `checked` has already been moved from.
    for (std::size_t i = 0; i < index.blocks.size(); ++i) blocks_by_page[index.blocks[i].page].push_back(i);
  }
};

// The page's block holding every identifier whose words meet the most
// needles (each needle counted every time it is given); the later on a tie.
const protocol_search::SearchBlock* best_block(const PagedIndex& paged, std::uint32_t page,
                                               const std::vector<std::string>& needles,
                                               const std::vector<std::string>& identifiers) {
  const auto on_page = paged.blocks_by_page.find(page);
  if (on_page == paged.blocks_by_page.end()) return nullptr;
  const protocol_search::SearchBlock* best = nullptr;
  std::size_t best_score = 0;
  for (const std::size_t i : on_page->second) {
    const protocol_search::SearchBlock& block = paged.index.blocks[i];
    const std::set<std::string> words = knowledge::tokens(block.text);
    // Identifiers are a condition, not a score: a block missing one is out however many words it
    // shares.
    if (!knowledge::contains_identifiers(block.text, words, identifiers)) continue;
    const auto score = static_cast<std::size_t>(
        std::ranges::count_if(needles, [&](const std::string& needle) { return words.contains(needle); }));
    // The first admissible block is taken even with a score of 0. Scores of 2, 3 and 3 return the
    // third block.
    if (best == nullptr || score >= best_score) {
      best = &block;
      best_score = score;
    }
  }
  return best;
}

}  // namespace

const common::Record<Hit>& Hit::record() {
  static const common::Record<Hit> record{"SearchHit", {
      common::required("fileId", &Hit::file_id),
      common::required("page", &Hit::page),
      common::optional("text", &Hit::text),
      common::optional("block", &Hit::block),
      common::required("coverage", &Hit::coverage),
  }};
  return record;
}

const common::Record<Answer>& Answer::record() {
  static const common::Record<Answer> record{"SearchAnswer", {
      common::required("results", &Answer::results),
      common::required("coverage", &Answer::coverage),
  }};
  return record;
}

// Quoting makes FTS5 read words such as OR or NOT, and signs such as *, as plain text. The text
// valve -- 12" becomes "valve" AND "12""": the dashes are dropped and the inner quote is doubled.
std::string match_query(std::string_view text) {
  std::vector<std::string_view> pieces = common::unicode_words(text);
  // The cut precedes the letter test below, so a piece of punctuation alone still uses one of the
  // ten places.
  if (pieces.size() > max_pieces) pieces.resize(max_pieces);
  std::string query;
  for (const std::string_view piece : pieces) {
    // A piece without a letter or digit is an empty phrase that no page matches.
    if (!std::ranges::any_of(common::to_code_points(piece), common::is_alphanumeric)) continue;
    if (!query.empty()) query += " AND ";
    query += '"';
    for (const char c : piece) {
      if (c == '"') query += '"';
      query += c;
    }
    query += '"';
  }
  return query;
}

Candidates find(const sqlite::Connection& db, std::string_view text,
                const knowledge::discussion::Discussion& discussion) {
  if (text.size() > max_text_bytes) throw invalid("Recherche trop longue");
  Candidates found;
  found.text = text;
  try {
    const std::string filter = file_filter(discussion);
    // Comes before the empty-query return, so a withdrawn selection is refused even when the text
    // has no usable piece.
    check_documents(db, discussion);
    const std::string query = match_query(text);
    if (query.empty()) return found;
    // Runs on this connection before the statement, whose corvantile_match_ids is given the page
    // text but no identifiers.
    found.identifiers = search_literals::register_query(db, text);

    // The joins drop pages whose file has no active index or whose blob is absent, and the limit
    // applies after every filter. Ascending rank puts FTS5's best match first.
    sqlite::Statement rows = db.prepare(
        "SELECT f.file_id,f.page,a.descriptor,a.sha256 FROM reference_search_fts f "
        "JOIN reference_search_active a ON a.file_id=f.file_id JOIN reference_search_blobs b ON b.sha256=a.sha256 "
        "WHERE reference_search_fts MATCH ?1 AND corvantile_match_ids(f.text) "
        "AND (json_array_length(?2)=0 OR f.file_id IN (SELECT value FROM json_each(?2))) ORDER BY rank LIMIT 50");
    rows.bind_all(query, filter);
    while (rows.step()) {
      found.rows.push_back({rows.column_text(0), static_cast<std::uint32_t>(rows.column_int(1)), rows.column_text(2),
                            rows.column_text(3)});
    }
    for (const Candidates::Row& row : found.rows)
      if (!found.blobs.contains(row.sha256)) found.blobs.emplace(row.sha256, stored_blob(db, row.sha256));
    // Lists every active index, including those without a match, so the answer shows what was
    // searched.
    for (sqlite::Statement coverage = db.prepare("SELECT descriptor FROM reference_search_active"); coverage.step();)
      found.coverage.push_back(coverage.column_text(0));
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  return found;
}

Answer rank(const Candidates& found) {
  Answer answer;
  // Taken from the whole text, beyond the ten pieces the query keeps.
  const std::vector<std::string> needles = knowledge::words(found.text);
  std::map<std::string, PagedIndex, std::less<>> indexes;  // by stored descriptor, each read once
  for (const Candidates::Row& row : found.rows) {
    auto index = indexes.find(row.descriptor);
    if (index == indexes.end()) {
      protocol_search::SearchDescriptor descriptor = stored_descriptor(row.descriptor);
      // at() relies on find having loaded a blob for the digest of every row.
      const sqlite::Blob& blob = found.blobs.at(row.sha256);
      protocol_search::SearchIndex checked =
          validated({reinterpret_cast<const char*>(blob.data()), blob.size()}, descriptor);
      index = indexes.emplace(row.descriptor, PagedIndex(std::move(descriptor), std::move(checked))).first;
    }
    // Added even when no block qualifies, with text and block left unset, so pages keep their
    // number and rank order.
    Hit hit{row.file_id, row.page, std::nullopt, std::nullopt, index->second.descriptor};
    if (const auto* block = best_block(index->second, row.page, needles, found.identifiers)) {
      hit.text = block->text;
      hit.block = *block;
    }
    answer.results.push_back(std::move(hit));
  }
  // One unreadable descriptor here fails the whole answer, even if no hit uses it.
  for (const std::string& descriptor : found.coverage) answer.coverage.push_back(stored_descriptor(descriptor));
  return answer;
}

std::optional<StoredIndex> stored_index(const sqlite::Connection& db, std::string_view file_id) {
  try {
    // An active entry without its blob yields no row, hence none.
    sqlite::Statement row = db.prepare(
        "SELECT b.payload,a.descriptor FROM reference_search_active a "
        "JOIN reference_search_blobs b ON a.sha256=b.sha256 WHERE a.file_id=?1");
    row.bind(1, file_id);
    if (!row.step()) return std::nullopt;
    return StoredIndex{column_bytes(row, 0), row.column_text(1)};
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

protocol_search::SearchIndex checked_index(const StoredIndex& stored) {
  return validated(stored.payload, stored_descriptor(stored.descriptor));
}

}  // namespace references::remote::search
