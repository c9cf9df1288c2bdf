// The run of a collection reading: the registry of running readings with
// its stop test, the OCR requests of page batches and title-block pages
// through the documentary service with their retries and the page cache,
// and the command body that chains the stages and writes the result back.
//
//   co_return co_await collection::management_collection(app, id, version_id);
//   collection::cancel(id);   // the reading stops at the end of its stage
//
// Up to four OCR requests of a stage are in flight, each a job of the
// blocking pool; the store is taken only between them.
#pragma once

#include "collection/reading/source.hpp"
#include "management/documents.hpp"
#include "shell/app.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sqlite {
class Connection;
}

namespace collection {

/// True when the document has no running reading, when its stop was asked,
/// or when the registry is unusable.
bool stopped(std::string_view document_id);
/// Asks the running reading of the document to stop; nothing otherwise.
void cancel(std::string_view document_id);

/// Holds the registry entry of one reading; removes it when dropped.
class Running {
 public:
  /// Registers the reading, refusing a second one of the same document.
  explicit Running(std::string document_id);
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running();

 private:
  std::string document_id_;
};

/// The waits before the second, third and fourth attempts of a request.
using Waits = std::array<std::chrono::milliseconds, 3>;
inline constexpr Waits retry_waits{std::chrono::seconds(3), std::chrono::seconds(10), std::chrono::seconds(30)};

/// What every OCR request of one reading needs.
struct Reading {
  shell::App* app = nullptr;
  std::string organization_id;
  std::string project_id;
  std::string file_name;
  std::string document_id;
  Waits waits = retry_waits;
};

/// How a reading paces its requests. The program manages none in the
/// application's states and reads with these defaults; a test or a benchmark
/// manages its own.
struct Pace {
  /// OCR requests of a stage in flight at once.
  std::size_t in_flight = 4;
  Waits waits = retry_waits;
};

/// The failure of one OCR request; a fatal one stops the stage.
struct Failure {
  std::string message;
  std::optional<std::uint16_t> status;
  bool fatal = false;
};

using TileMap = std::map<std::uint32_t, std::vector<Rect>>;
using Weights = std::map<std::uint32_t, std::uint32_t>;
using PageValues = std::map<std::uint32_t, nlohmann::json>;

/// One cached answer to write: page, engine identifier, compact JSON text.
struct CacheRow {
  std::uint32_t page = 0;
  std::string engine;
  std::string payload;
};

/// The usable cached values of a step; stale and unreadable rows are deleted.
PageValues cached(sqlite::Connection& db, std::string_view document_id, std::string_view source_hash,
                  std::string_view step, const Weights& weights, std::string (*engine_of)(std::uint32_t));
/// Writes cached answers under the entry guard, all in one transaction.
void keep(shell::App& app, std::string_view project_id, std::string_view document_id, std::string_view source_hash,
          std::string_view step, const std::vector<CacheRow>& rows);

/// One request to the OCR endpoint with up to three retries.
std::variant<nlohmann::json, Failure> post_retry(const Reading& reading, std::string_view kind, std::string_view name,
                                                 const std::string& pdf);

/// What a batch task gives back.
struct BatchResult {
  std::vector<std::pair<std::uint32_t, nlohmann::json>> read;
  std::vector<std::pair<std::uint32_t, Failure>> failed;
  std::optional<Failure> last;
};

/// Reads a batch of pages, page by page again after a failure that is not fatal.
BatchResult read_pages(const Reading& reading, const Source& source, const TileMap& tiles,
                       const std::vector<std::uint32_t>& pages);
/// Reads one title-block page for its annotation.
std::variant<nlohmann::json, Failure> read_garde(const Reading& reading, const Source& source, const TileMap& tiles,
                                                 std::uint32_t page);

/// The whole reading of one version; answers the document view written.
asio::awaitable<management::DocumentView> management_collection(shell::App& app, std::string id,
                                                                 std::string version_id);

}  // namespace collection
