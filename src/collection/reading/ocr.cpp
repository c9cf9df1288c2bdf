// The registry of running readings and the OCR requests of a collection
// reading with their page cache (see reading.hpp).
#include "collection/reading/reading.hpp"

#include "account/central.hpp"
#include "net/http.hpp"
#include "collection/run.hpp"
#include "common/json.hpp"
#include "database/stamps.hpp"
#include "doors/gate.hpp"
#include "domain/log.hpp"
#include "management/ocr.hpp"
#include "management/readings.hpp"
#include "references/remote/transfer.hpp"
#include "shell/app_state.hpp"
#include "sqlite/sqlite.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <thread>

namespace collection {

using domain::AppError;
using nlohmann::json;

namespace {

// Guards the map below, which the coroutine changes while request threads read it through
// `stopped`.
std::mutex running_lock;
// A key is present while its document is being read; its value turns false once a stop is asked.
// The transparent comparison allows a lookup by string_view without building a string.
std::map<std::string, bool, std::less<>> running;

constexpr std::size_t max_refusal_bytes = 4096;

// One attempt: the answer's JSON value or the failure.
std::variant<json, Failure> attempt(const Reading& reading, std::string_view kind, std::string_view name,
                                    const std::string& pdf) {
  std::pair<std::string, std::string> access;
  try {
    access = account::access_token(*reading.app);
  } catch (const AppError& error) {
    // Without a token no request can be made, so this is fatal and post_retry gives up at once.
    // The client's creation below follows the same rule.
    return Failure{error.message(), std::nullopt, true};
  }
  const auto& [token, proof] = access;
  std::optional<references::remote::transfer::Client> client;
  try {
    // An empty proof is passed as no proof at all.
    client = references::remote::transfer::ocr_client_with_proof(
        account::service(*reading.app), proof.empty() ? std::nullopt : std::optional(proof));
  } catch (const AppError& error) {
    return Failure{error.message(), std::nullopt, true};
  }
  // This is a view on the caller's PDF, with no copy, so the string must stay alive and unchanged
  // during the call.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
  net::HttpRequest request = references::remote::transfer::request(*client, "POST", "/v1/management/ocr", token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = management::ocr_body(
      {bytes, kind, "application/pdf", name, reading.organization_id, reading.project_id});
  net::HttpAnswer answer;
  try {
    answer = references::remote::transfer::bounded(*client, std::move(request), management::max_ocr_answer_bytes);
  } catch (const net::HttpFailure& failure) {
    // No HTTP answer arrived, so there is no status to report, and the failure is not fatal: a
    // later attempt may succeed.
    return Failure{failure.timed_out() ? "délai dépassé, la plateforme n’a pas répondu."
                                       : "connexion à la plateforme impossible.",
                   std::nullopt, false};
  } catch (const AppError& error) {
    return Failure{error.message(), std::nullopt, false};
  }
  if (answer.status >= 200 && answer.status <= 299) {
    try {
      return common::parse_json(answer.body, common::Duplicates::keep_last);
    } catch (const std::exception&) {
      return Failure{"réponse OCR invalide.", std::nullopt, false};
    }
  }
  std::string code;
  // A larger refusal body is not parsed. The code then stays empty, as for a body that is not
  // JSON, and the refusal is judged with that empty code and the status.
  if (answer.body.size() <= max_refusal_bytes) {
    try {
      const json body = common::parse_json(answer.body, common::Duplicates::keep_last);
      if (body.is_object() && body.contains("code") && body["code"].is_string()) code = body["code"].get<std::string>();
    } catch (const std::exception&) {
    }
  }
  // Brought into range before the narrowing, which would otherwise wrap: 70000 becomes 65535 and
  // not 4464.
  const auto status = static_cast<std::uint16_t>(std::clamp<long>(answer.status, 0, 65535));
  const Refusal refused = refusal(status, code);
  return Failure{fmt::format("OCR (HTTP {}) : {}", status, refused.message), status, refused.fatal};
}

// Joins the tiles' texts in order and keeps the tiles beside the joined text. A tile without text
// still adds its separator, so "A", nothing, "B" gives two separators between A and B.
json page_value(json tiles) {
  std::string markdown;
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    if (i > 0) markdown += "\n\n";
    if (tiles[i].is_object() && tiles[i].contains("markdown") && tiles[i]["markdown"].is_string()) {
      markdown += tiles[i]["markdown"].get<std::string>();
    }
  }
  return {{"markdown", markdown}, {"tiles", std::move(tiles)}};
}

// Shows the two ends only: 3, 4, 5 gives "3-5" and a lone 3 gives "3". The list must not be empty.
std::string label(const std::vector<std::uint32_t>& pages) {
  return pages.size() == 1 ? std::to_string(pages.front()) : fmt::format("{}-{}", pages.front(), pages.back());
}

// Every tile of the pages, in order.
std::vector<std::pair<std::uint32_t, Rect>> tile_pairs(const TileMap& tiles, const std::vector<std::uint32_t>& pages) {
  // read_batch matches the answers to this list by position, so the order must be the one the
  // tiles are cut and posted in.
  std::vector<std::pair<std::uint32_t, Rect>> pairs;
  for (const std::uint32_t page : pages) {
    for (const Rect& tile : tiles.at(page)) pairs.emplace_back(page, tile);
  }
  return pairs;
}

// The cut-out of the tiles posted under `name`; a cut that fails is a failure that is not fatal.
std::variant<json, Failure> post_tiles(const Reading& reading, const Source& source, std::string_view kind,
                                       const std::string& name, const std::vector<std::pair<std::uint32_t, Rect>>& pairs) {
  std::string pdf;
  try {
    // The cut is made once, and each attempt of post_retry sends the same bytes.
    pdf = source.extract_tiles(pairs);
  } catch (const AppError& error) {
    return Failure{error.message(), std::nullopt, false};
  }
  return post_retry(reading, kind, name, pdf);
}

std::variant<std::vector<std::pair<std::uint32_t, json>>, Failure> read_batch(
    const Reading& reading, const Source& source, const TileMap& tiles, const std::vector<std::uint32_t>& pages) {
  const std::vector<std::pair<std::uint32_t, Rect>> pairs = tile_pairs(tiles, pages);
  auto answer = post_tiles(reading, source, "pages", fmt::format("{} p{}", reading.file_name, label(pages)), pairs);
  if (auto* failure = std::get_if<Failure>(&answer)) return std::move(*failure);
  json& body = std::get<json>(answer);
  // An answer without a "pages" array is treated as an empty list, so the count check below
  // reports it as incomplete.
  json elements = body.is_object() && body.contains("pages") && body["pages"].is_array() ? body["pages"] : json::array();
  // Position is the only link between an element and its tile. With 3 elements for 4 tiles nothing
  // tells which one is absent, so the whole answer is refused.
  if (elements.size() != pairs.size()) {
    return Failure{fmt::format("réponse OCR incomplète ({} tuiles sur {}).", elements.size(), pairs.size()),
                   std::nullopt, false};
  }
  std::vector<std::pair<std::uint32_t, json>> read;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // An element that is not an object becomes an empty one, so that the tile keeps its place and
    // its rectangle.
    json element = elements[i].is_object() ? std::move(elements[i]) : json::object();
    const Rect& r = pairs[i].second;
    element["rect"] = {r[0], r[1], r[2], r[3]};
    // A new group opens when the page changes: tiles of pages 3, 3, 4 give two groups, of 2 and 1.
    // This relies on the tiles of a page being adjacent in the list.
    if (read.empty() || read.back().first != pairs[i].first) read.emplace_back(pairs[i].first, json::array());
    read.back().second.push_back(std::move(element));
  }
  for (auto& [page, value] : read) value = page_value(std::move(value));
  return read;
}

}  // namespace

// True also for a document that is not registered, or when the lock cannot be taken: in doubt, no
// new work starts.
bool stopped(std::string_view document_id) {
  try {
    const std::lock_guard guard(running_lock);
    const auto found = running.find(document_id);
    return found == running.end() || !found->second;
  } catch (const std::system_error&) {
    return true;
  }
}

// Only lowers the flag: a request already sent runs to its end, and the entry stays until the
// Running object is destroyed. An unknown document is ignored.
void cancel(std::string_view document_id) {
  const std::lock_guard guard(running_lock);
  if (const auto found = running.find(document_id); found != running.end()) found->second = false;
}

Running::Running(std::string document_id) : document_id_(std::move(document_id)) {
  const std::lock_guard guard(running_lock);
  // try_emplace leaves an existing entry as it is. As this constructor then throws, its destructor
  // does not run and the first reading's entry survives.
  if (!running.try_emplace(document_id_, true).second) {
    throw AppError::validation("La lecture de ce document est déjà en cours.");
  }
}

Running::~Running() {
  const std::lock_guard guard(running_lock);
  running.erase(document_id_);
}

// Returns the usable rows of one step and deletes the stale ones as it goes, so a call may write
// to the database.
PageValues cached(sqlite::Connection& db, std::string_view document_id, std::string_view source_hash,
                  std::string_view step, const Weights& weights, std::string (*engine_of)(std::uint32_t)) {
  struct Stored {
    std::int64_t page;
    std::string engine;
    std::string payload;
  };
  // The rows are all read before the loop below deletes from the same table.
  std::vector<Stored> rows;
  sqlite::Statement select =
      db.prepare("SELECT page,engine,payload FROM document_ocr_pages WHERE document_id=?1 AND source_hash=?2 AND step=?3");
  select.bind(1, document_id).bind(2, source_hash).bind(3, step);
  while (select.step()) rows.push_back({select.column_int(0), select.column_text(1), select.column_text(2)});
  PageValues out;
  for (const Stored& row : rows) {
    // The range is tested before the cast, so an out-of-range page cannot wrap onto a real one. A
    // page without a weight is not expected in this step, and its row is deleted.
    const auto weight = row.page > 0 && row.page <= UINT32_MAX ? weights.find(static_cast<std::uint32_t>(row.page))
                                                                 : weights.end();
    // The engine name is computed from the page's present tile count, so a row stored under
    // another count or engine no longer matches.
    if (weight != weights.end() && row.engine == engine_of(weight->second)) {
      try {
        out[weight->first] = common::parse_json(row.payload, common::Duplicates::keep_last);
        // Skips the deletion. A payload that does not parse falls through to it, and the page will
        // be read again.
        continue;
      } catch (const std::exception&) {
      }
    }
    db.execute(
        "DELETE FROM document_ocr_pages WHERE document_id=?1 AND source_hash=?2 AND step=?3 AND page=?4 AND engine=?5",
        document_id, source_hash, step, row.page, row.engine);
  }
  return out;
}

void keep(shell::App& app, std::string_view project_id, std::string_view document_id, std::string_view source_hash,
          std::string_view step, const std::vector<CacheRow>& rows) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  doors::locked(*state, [&](shell::Store& store) {
    const std::string now = database::rfc3339_utc_now();
    // One transaction for all the rows of a batch, so they are stored together or not at all.
    sqlite::Transaction transaction(store.connection);
    for (const CacheRow& row : rows) {
      store.connection.execute(
          "INSERT OR REPLACE INTO document_ocr_pages(project_id,document_id,source_hash,page,step,engine,payload,"
          "created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
          project_id, document_id, source_hash, static_cast<std::int64_t>(row.page), step, row.engine, row.payload,
          now);
    }
    transaction.commit();
  });
}

std::variant<json, Failure> post_retry(const Reading& reading, std::string_view kind, std::string_view name,
                                       const std::string& pdf) {
  // With n waits there are at most n + 1 attempts: two waits allow three. The last failure is
  // returned as it is.
  for (std::size_t attempt_number = 0;; ++attempt_number) {
    auto answer = attempt(reading, kind, name, pdf);
    auto* failure = std::get_if<Failure>(&answer);
    if (failure == nullptr) return answer;
    domain::logger()->warn("Lecture de collection {} « {} » : essai {} en échec, HTTP {}, {}", kind, name,
                           attempt_number + 1,
                           failure->status ? fmt::format("Some({})", *failure->status) : std::string("None"),
                           failure->message);
    if (failure->fatal || attempt_number >= reading.waits.size() || stopped(reading.document_id)) return answer;
    // Blocks its own thread, so this function belongs on the blocking pool. A stop asked during
    // the sleep is seen only after the next attempt.
    std::this_thread::sleep_for(reading.waits[attempt_number]);
  }
}

BatchResult read_pages(const Reading& reading, const Source& source, const TileMap& tiles,
                       const std::vector<std::uint32_t>& pages) {
  BatchResult out;
  auto whole = read_batch(reading, source, tiles, pages);
  if (auto* read = std::get_if<0>(&whole)) {
    out.read = std::move(*read);
    return out;
  }
  const Failure failure = std::get<Failure>(whole);
  // Splitting would not help: a fatal failure would meet each page too, and a single page has
  // already been tried alone. All the pages get the same failure.
  if (failure.fatal || pages.size() == 1) {
    for (const std::uint32_t page : pages) out.failed.emplace_back(page, failure);
    out.last = failure;
    return out;
  }
  // Each page is tried alone so that one bad page does not lose the others. If only 5 fails in 4,
  // 5, 6, then 4 and 6 are read, 5 is failed and `last` holds its failure; if all succeed, `last`
  // stays empty.
  for (const std::uint32_t page : pages) {
    auto alone = read_batch(reading, source, tiles, {page});
    if (auto* read = std::get_if<0>(&alone)) {
      for (auto& entry : *read) out.read.push_back(std::move(entry));
    } else {
      out.last = std::get<Failure>(alone);
      out.failed.emplace_back(page, *out.last);
    }
  }
  return out;
}

// Returns the answer as received; the caller checks that it holds an annotation.
std::variant<json, Failure> read_garde(const Reading& reading, const Source& source, const TileMap& tiles,
                                       std::uint32_t page) {
  return post_tiles(reading, source, "garde", fmt::format("{} p{}", reading.file_name, page), tile_pairs(tiles, {page}));
}

}  // namespace collection
