/*
 * Brings the local procedure cache in line with the server and hands out documents, from the cache
 * where it is current. sync takes a guard and a connection and passes both to sync_over, which
 * applies the server's manifest, fetches the kept procedures one after the other and returns the
 * resulting catalogue. fetch downloads a package and the images the cache lacks, checks them
 * together and only then stores them. Since the user may change while a request is awaited, the
 * guard is checked again after the network steps and before the store is written.
 */
#include "procedure_cache/demand/fetch.hpp"

#include "account/central.hpp"
#include "net/http.hpp"
#include "doors/gate.hpp"
#include "procedure_cache/demand/manifest.hpp"
#include "procedure_cache/demand/package.hpp"
#include "procedure_cache/errors.hpp"
#include "procedure_cache/key.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/store.hpp"
#include "procedure_cache/upkeep.hpp"
#include "references/remote/refusals.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"
#include "sqlite/blob_view.hpp"

#include <common/date.hpp>
#include <reference_protocol/fields.hpp>

#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

namespace procedure_cache::demand {
namespace {

namespace procedures = reference_protocol::procedures;
namespace transfer = references::remote::transfer;
using nlohmann::json;

// Starts with a space because the number of failures is put in front: two failures read "2 mode(s)
// opératoire(s)…".
constexpr std::string_view warning_text =
    " mode(s) opératoire(s) n’ont pas pu être mis à jour. Réessayez avec une connexion disponible.";

/// The store's user must still be the guard's.
void require_identity(shell::Store& store, const Guard& guard) {
  if (security::require_documentary(store, "procedures").id != guard.identity) throw invalid();
}

// Borrows the bytes: the view is valid only while the vector lives unchanged.
std::string_view text_of_bytes(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// `document` is empty when nothing is cached or when the cached envelope is out of date; `item` is
// filled in either case, and fetch needs it to check a new package.
struct Cached {
  json item;
  std::optional<procedures::Document> document;
};

/// The item and the cached document, when its envelope is the one the item announces.
Cached look_up(const sqlite::Connection& db, std::string_view revision_id) {
  Cached found{procedure_cache::item(db, revision_id), procedure_cache::document(db, revision_id)};
  if (!found.document) return found;
  const auto envelope = procedure_cache::on_database([&] {
    auto statement = db.prepare("SELECT envelope FROM procedure_document_cache WHERE id=?1");
    statement.bind(1, revision_id);
    return statement.step() ? std::optional<sqlite::Blob>(statement.column_blob(0)) : std::nullopt;
  });
  const std::string* announced = procedure_cache::text_of(procedure_cache::member(found.item, "sha256"));
  // The digest is computed from the stored envelope and compared with the item's. Once a new
  // manifest announces another "sha256", the old document no longer counts as cached and fetch
  // downloads the package again; the old row is not touched here.
  const bool current = envelope && announced && *announced == reference_protocol::hash(text_of_bytes(*envelope));
  if (!current) found.document.reset();
  return found;
}

/// The cached bytes of an image, or none.
std::optional<procedure_cache::ImageBytes::mapped_type> cached_image(const sqlite::Connection& db,
                                                                     const std::string& digest) {
  return procedure_cache::on_database([&]() -> std::optional<procedure_cache::ImageBytes::mapped_type> {
    // Asked once for each image of a revision: prepared once for the connection.
    const sqlite::CachedStatement statement = db.cached("SELECT bytes FROM procedure_image_cache WHERE sha256=?1");
    statement->bind(1, digest);
    if (!statement->step()) return std::nullopt;
    // The view lies in the statement's current row, so the bytes are copied into a string before
    // the statement is given back.
    const std::span<const std::uint8_t> bytes = sqlite::column_blob_view(*statement, 0);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
}

/// Whether the cached catalogue was confirmed after `checked_at`.
bool older_than_cached(const sqlite::Connection& db, const json& manifest) {
  const json listed = procedure_cache::metadata(db);
  const std::string* cached = procedure_cache::text_of(procedure_cache::member(listed, "checkedAt"));
  // Without a confirmed time in the cache there is nothing to compare, and the manifest is
  // accepted.
  if (cached == nullptr) return false;
  const auto cached_at = common::parse_rfc3339(*cached);
  const auto offered_at =
      common::parse_rfc3339(*procedure_cache::text_of(procedure_cache::member(manifest, "checkedAt")));
  // Strictly later: with 10:00 in the cache, a manifest of 10:00 passes and one of 09:59 counts as
  // older.
  return cached_at && offered_at && *cached_at > *offered_at;
}

}  // namespace

// Keeps the procedures that are pinned or were opened less than `kept_for` before `now`. The bound
// is exclusive: with now 1000 and a span of 300, a last opening at 701 is kept and one at 700 is
// not.
std::set<std::string> kept_procedures(const sqlite::Connection& db, std::int64_t now) {
  return procedure_cache::on_database([&] {
    std::set<std::string> kept;
    auto statement = db.prepare("SELECT procedure_id FROM procedure_preferences WHERE pinned=1 OR last_opened>?1");
    statement.bind(1, now - kept_for);
    while (statement.step()) kept.insert(statement.column_text(0));
    return kept;
  });
}

asio::awaitable<Connection> connect(shell::App& app, Policy policy) {
  // Getting the token may block, so it runs through shell::blocking and not on the coroutine's own
  // thread.
  auto [token, proof] = co_await shell::blocking(app.runtime(), [&app] { return account::access_token(app); });
  co_return Connection{transfer::client_with_policy(account::service(app),
                                                    proof.empty() ? std::nullopt : std::optional(proof),
                                                    policy == Policy::long_request),
                       std::move(token)};
}

// The request runs in a lambda that holds references. `path` is taken by value and lives in the
// coroutine's frame; `connection` belongs to the caller, who must keep it alive until the await
// ends.
asio::awaitable<std::string> get_once(shell::App& app, const Connection& connection, std::string path,
                                      std::size_t cap) {
  co_return co_await shell::blocking(app.runtime(), [&] {
    net::HttpAnswer answer;
    try {
      answer = transfer::bounded(connection.client, transfer::request(connection.client, "GET", path, connection.token),
                                 cap);
    } catch (const net::HttpFailure&) {
      throw offline();
    }
    // Only a transport failure becomes offline(). An answer outside 200 to 299 becomes an error
    // built from its status, path and body.
    if (answer.status < 200 || answer.status > 299) throw transfer::response_error(answer.status, path, answer.body);
    return std::move(answer.body);
  });
}

asio::awaitable<procedures::Document> fetch(shell::App& app, const Connection& connection, const Guard& guard,
                                            std::string revision_id) {
  Cached cached = co_await with_store(app, [&](shell::Store& store) { return look_up(store.connection, revision_id); });
  // A current copy ends the call here, without a request and without progress.
  if (cached.document) co_return std::move(*cached.document);
  // The id becomes part of the request path below, so its form is checked first.
  if (!reference_protocol::valid_id(revision_id)) throw invalid();

  const std::string package = co_await transfer::send_json_within(
      app.runtime(), connection.client, "GET",
      "/procedures/document/" + revision_id + "?" + std::string(capability_query), connection.token, std::nullopt,
      max_package_size, {});
  procedures::Document document = package_document(package, cached.item, revision_id, procedure_cache::key());
  // The item's "sha256", which package_document found to be the package's.
  const std::string package_sha256 = *procedure_cache::text_of(procedure_cache::member(cached.item, "sha256"));

  const std::vector<std::string> digests = image_digests(document);
  // The package counts as one step beside the images: with three different images the total is 4,
  // the package reports 1 and the images 2, 3 and 4.
  const std::uint64_t total = digests.size() + 1;
  progress(app, revision_id, 1, total);
  ReceivedImages images;
  for (const std::string& digest : digests) {
    // The cache is asked first, so an image shared with another revision is not downloaded again.
    auto bytes = co_await with_store(app, [&](shell::Store& store) { return cached_image(store.connection, digest); });
    if (!bytes) bytes = co_await get_once(app, connection, "/procedures/images/" + digest, max_image_bytes);
    images.add(digest, std::move(*bytes));
    progress(app, revision_id, images.bytes().size() + 1, total);
  }
  // Nothing has been stored up to here: a failed download or check leaves the cache as it was.
  check_with_images(document, images);

  same(app, guard);
  co_await with_store(app, [&](shell::Store& store) {
    // Checked in the same store access as the write, so the user tested is the one whose store is
    // written.
    require_identity(store, guard);
    procedure_cache::store(store.connection, revision_id, package, package_sha256, document, images.bytes());
  });
  co_return document;
}

asio::awaitable<json> sync(shell::App& app) {
  const Guard guard = demand::guard(app);
  const Connection connection = co_await connect(app);
  co_return co_await sync_over(app, connection, guard);
}

asio::awaitable<json> sync_over(shell::App& app, const Connection& connection, const Guard& guard) {
  const std::string answer =
      co_await transfer::send_json(app.runtime(), connection.client, "GET",
                                   "/procedures/manifest?" + std::string(capability_query), connection.token,
                                   std::nullopt, {});
  const json manifest = demand::manifest(answer);
  same(app, guard);

  const std::set<std::string> kept = co_await with_store(app, [&](shell::Store& store) {
    require_identity(store, guard);
    // Comes before the purge and the new catalogue, so a manifest older than the cached one
    // changes nothing.
    if (older_than_cached(store.connection, manifest)) throw invalid();
    purge_cached_sources(store.connection, purged_sources(manifest));
    procedure_cache::apply_catalog(store.connection, manifest);
    return kept_procedures(store.connection, store.clock().unix_seconds());
  });

  std::uint64_t failures = 0;
  for (const json& item : manifest["items"]) {
    // Other procedures only get their catalogue entry; their documents are not downloaded here.
    if (!kept.contains(item["document"]["procedureId"].get<std::string>())) continue;
    try {
      // The returned document is dropped: the call is made for what it stores.
      co_await fetch(app, connection, guard, item["id"].get<std::string>());
    } catch (const domain::AppError&) {
      // One procedure that fails does not stop the others. Only an AppError is counted; other
      // exceptions end the sync.
      ++failures;
    }
  }

  // The loop counts an AppError whatever its cause, so the guard is checked once more before a
  // catalogue is handed out.
  same(app, guard);
  json listed = co_await with_store(app, [](shell::Store& store) {
    // Upkeep runs before the catalogue is read, so the answer shows the cache as upkeep leaves it.
    procedure_cache::maintain(store.connection);
    return procedure_cache::catalogue(store.connection);
  });
  // "warning" is added only to the returned value, after the catalogue was read, and only when
  // something failed.
  if (failures > 0) listed["warning"] = std::to_string(failures) + std::string(warning_text);
  co_return listed;
}

}  // namespace procedure_cache::demand
