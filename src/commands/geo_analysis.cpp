// What the plan reading asks besides the sources: geo_cache (the project's
// analysis cache, readers reading), geo_index (the library's text index of
// a source), geo_document_ocr (the documentary readings of an input
// document) and geo_local_ocr (a page's words read on the device, cached by
// digest and page). geo_local_ocr holds the store for its checks and its
// cache write only, never while a page is recognised.
#include "geo/analysis.hpp"
#include "geo/plans.hpp"
#include "geo/sources.hpp"

#include "doors/gate.hpp"
#include "doors/sheet_files.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace commands::geo {
using namespace ::geo;
namespace {

using nlohmann::json;

std::optional<json> geo_cache(shell::AppState& state, std::string project_id, std::string key,
                              std::optional<json> value) {
  return doors::locked(state, [&](shell::Store& store) -> std::optional<json> {
    const domain::User user = security::current(store);
    project_exists(store.connection, project_id, store.clock().unix_seconds());
    check_cache_key(key);
    if (!value || value->is_null()) return cached_value(store.connection, project_id, key);
    projects::writer(user);
    store_value(store.connection, project_id, key, *value);
    return std::nullopt;
  });
}

json geo_index(shell::AppState& state, std::string project_id, std::string id) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    project_exists(store.connection, project_id, store.clock().unix_seconds());
    return plan_index(store.connection, project_id, id);
  });
}

shell::WrittenJson geo_document_ocr(shell::AppState& state, std::string project_id, std::string document_id,
                                    std::string version_id, std::optional<std::vector<std::uint32_t>> pages) {
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const std::int64_t now = store.clock().unix_seconds();
    project_exists(store.connection, project_id, now);
    const auto version = input_version(store.connection, project_id, document_id, version_id, now);
    return shell::WrittenJson{document_pages(store.connection, project_id, document_id, version.hash, pages)};
  });
}

// The source's verified bytes, or the text of the reading already cached for them.
using PageToRead = std::variant<std::vector<std::uint8_t>, std::string>;

asio::awaitable<shell::WrittenJson> geo_local_ocr(shell::App& app, std::string project_id, std::string id,
                                                  std::string expected_sha, std::uint32_t page) {
  shell::AppState& state = doors::sheet_files::state_of(app);
  const std::string key = vision_key(expected_sha, page);
  // The source checked first; its bytes copied only for a recognition.
  PageToRead found = doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    const std::int64_t now = store.clock().unix_seconds();
    project_exists(store.connection, project_id, now);
    PageToRead checked;
    lend_source(store.connection, project_id, id, expected_sha, now, [&](std::span<const std::uint8_t> bytes) {
      if (std::optional<std::string> cached = usable_cached_text(store.connection, project_id, key))
        checked = std::move(*cached);
      else
        checked = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    });
    return checked;
  });
  if (std::string* cached = std::get_if<std::string>(&found)) co_return shell::WrittenJson{std::move(*cached)};

  const std::vector<std::uint8_t>& pdf = std::get<std::vector<std::uint8_t>>(found);
  const std::vector<std::uint32_t> numbers{page};
  const std::vector<local_ocr::PageResult> read = co_await doors::sheet_files::on_blocking_pool(
      app, [&pdf, &numbers] { return local_ocr::imp::pages(pdf, numbers); }, "Lecture OCR interrompue.");
  if (read.empty()) throw invalid("Page illisible.");
  if (const std::string* error = std::get_if<std::string>(&read.front().result)) throw invalid(*error);
  const json reply = vision_words(std::get<std::vector<local_ocr::Word>>(read.front().result));

  doors::locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    if (user.role != domain::Role::reader) store_value(store.connection, project_id, key, reply);
  });
  co_return shell::WrittenJson{reply.dump()};
}

}  // namespace
}  // namespace commands::geo

namespace commands {

void register_geo_analysis(shell::Registry& registry) {
  registry.serve("geo_cache", &geo::geo_cache, {},
                 {{"key", {.string_bytes = ::geo::max_cache_key_bytes}, ::geo::invalid_cache_key()},
                  {"value", shell::compact_within(::geo::max_cache_value_bytes), ::geo::analysis_too_large()}});
  registry.serve("geo_index", &geo::geo_index);
  registry.serve("geo_document_ocr", &geo::geo_document_ocr);
  registry.serve("geo_local_ocr", &geo::geo_local_ocr);
}

}  // namespace commands
