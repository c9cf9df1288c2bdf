/*
 * Serves procedures from the local cache and goes to the network only for what is lacking. Each
 * operation captures the guard or checks the right first, reads the store, releases it during any
 * download, then checks the guard again before writing. Since the store is free in between, the
 * catalogue item and the purge list are read afresh afterwards rather than carried over. Pinning
 * builds on opening, which creates the preference row that the pin is written to.
 */
#include "procedure_cache/demand/opening.hpp"

#include "doors/gate.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_cache/demand/guard.hpp"
#include "procedure_cache/errors.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/store.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include <common/record.hpp>
#include <reference_protocol/fields.hpp>
#include <reference_protocol/pdf.hpp>

#include <optional>
#include <utility>

namespace procedure_cache::demand {
namespace {

namespace procedures = reference_protocol::procedures;
using domain::AppError;
using nlohmann::json;

// A procedure without a preference row counts as not pinned.
bool pinned_in(const sqlite::Connection& db, const std::string& procedure_id) {
  return procedure_cache::on_database([&] {
    auto statement = db.prepare("SELECT pinned FROM procedure_preferences WHERE procedure_id=?1");
    statement.bind(1, procedure_id);
    return statement.step() && statement.column_int(0) != 0;
  });
}

/// The source PDF's bytes must be the document's: digest, a readable PDF, its page count.
void check_source(std::string_view bytes, const procedures::Source& source) {
  // The digest comes first, so bytes other than the announced ones never reach the PDF reader. A
  // source announced with 12 pages whose file has 11 is refused below.
  if (reference_protocol::hash(bytes) != source.sha256) throw invalid();
  const auto pages = reference_protocol::pdf::validate_pdf(bytes);
  if (!pages || *pages != source.pages) throw invalid();
}

/// The cached document's source, when the catalogue still lets it be read.
procedures::Source readable_source(const sqlite::Connection& db, const std::string& revision_id) {
  const json item = procedure_cache::item(db, revision_id);
  const std::optional<procedures::Document> document = procedure_cache::document(db, revision_id);
  // The document is not fetched from here: a revision has to be opened before its source can be
  // read.
  if (!document) throw offline();
  if (!document->source || !reference_protocol::valid_hash(document->source->sha256)) throw invalid();
  // The purge list goes by the digest of the source, so one entry withdraws it for every revision
  // that shares it.
  if (purged_sources(procedure_cache::metadata(db)).contains(document->source->sha256)) throw invalid();
  // An absent mark, or one that is not a boolean, counts as not deleted.
  const json* deleted = procedure_cache::member(item, "sourceDeleted");
  if (deleted != nullptr && deleted->is_boolean() && deleted->get<bool>()) throw invalid();
  return *document->source;
}

}  // namespace

asio::awaitable<json> procedure_open(shell::App& app, std::string revision_id) {
  // Captured before the first suspension, so a change of user at any later wait is noticed by
  // same().
  const Guard guard = demand::guard(app);
  std::optional<procedures::Document> document = co_await with_store(app, [&](shell::Store& store) {
    procedure_cache::item(store.connection, revision_id);
    return procedure_cache::document(store.connection, revision_id);
  });
  if (!document) {
    std::optional<Connection> connection;
    std::optional<AppError> failure;
    try {
      connection.emplace(co_await connect(app));
    } catch (const AppError& error) {
      failure = unavailable(error);
    }
    if (failure) throw *failure;
    // Read in a new hold of the store, as the first one ended before the connection was made.
    const bool legacy = co_await with_store(app, [&](shell::Store& store) {
      const json item = procedure_cache::item(store.connection, revision_id);
      const json* marked = procedure_cache::member(item, "legacy");
      return marked != nullptr && *marked == true;
    });
    try {
      // The synchronisation has to come first: fetch then judges the package against the refreshed
      // item instead of the legacy one. It still works under the guard captured at the start.
      if (legacy) co_await sync(app);
      document = co_await fetch(app, *connection, guard, revision_id);
    } catch (const AppError& error) {
      failure = unavailable(error);
    }
    if (failure) throw *failure;
  }
  // Needed for a cached document too, or the opening could be recorded after the user had changed
  // during the wait.
  same(app, guard);
  co_return co_await with_store(app, [&](shell::Store& store) {
    // Read again because a synchronisation may have replaced the catalogue since the first lookup.
    json item = procedure_cache::item(store.connection, revision_id);
    procedure_cache::on_database([&] {
      // The row belongs to the procedure, not the revision, and a conflict updates last_opened
      // alone. A procedure pinned through one revision therefore stays pinned when another is
      // opened.
      store.connection.execute(
          "INSERT INTO procedure_preferences(procedure_id,last_opened) VALUES(?1,?2) "
          "ON CONFLICT(procedure_id) DO UPDATE SET last_opened=excluded.last_opened",
          document->procedure_id, store.clock().unix_seconds());
    });
    try {
      item["document"] = common::to_value(*document);
    } catch (const std::exception&) {
      throw invalid();
    }
    item["available"] = true;
    item["pinned"] = pinned_in(store.connection, document->procedure_id);
    return item;
  });
}

asio::awaitable<json> procedure_pin(shell::App& app, std::string revision_id, bool pinned) {
  const Guard guard = demand::guard(app);
  // Opening first guarantees the preference row; the UPDATE below would change nothing for a
  // procedure never opened.
  json entry = co_await procedure_open(app, revision_id);
  same(app, guard);
  co_await with_store(app, [&](shell::Store& store) {
    // Checked in the same hold of the store as the write, since same() released the store after
    // its own check.
    security::require_documentary(store, "procedures");
    const json* document = procedure_cache::member(entry, "document");
    const std::string* procedure_id =
        document ? procedure_cache::text_of(procedure_cache::member(*document, "procedureId")) : nullptr;
    if (procedure_id == nullptr) throw invalid();
    procedure_cache::on_database([&] {
      store.connection.execute("UPDATE procedure_preferences SET pinned=?2 WHERE procedure_id=?1", *procedure_id,
                               pinned ? 1 : 0);
    });
  });
  // The entry carries the pin as it was read before the update, so it is set to the new value
  // here.
  entry["pinned"] = pinned;
  co_return entry;
}

std::vector<std::uint8_t> procedure_image(shell::AppState& state, const std::string& revision_id,
                                          const std::string& sha256) {
  return doors::locked(state, [&](shell::Store& store) {
    security::require_documentary(store, "procedures");
    procedure_cache::item(store.connection, revision_id);
    std::vector<std::uint8_t> bytes = procedure_cache::on_database([&] {
      // Image bytes are kept once per digest and shared between revisions. The join yields a row
      // only if this revision references the image, so a cached image of another revision is not
      // served.
      auto statement = store.connection.prepare(
          "SELECT b.bytes FROM procedure_image_cache b JOIN procedure_image_refs r USING(sha256) "
          "WHERE r.revision_id=?1 AND b.sha256=?2");
      statement.bind(1, revision_id);
      statement.bind(2, sha256);
      if (!statement.step()) throw sqlite::Error(sqlite::Error::no_row, "procedure image not cached for this revision");
      return statement.column_blob(0);
    });
    // Hashed at each read, so a cached copy altered since it was stored is refused instead of
    // shown.
    if (reference_protocol::hash(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) != sha256)
      throw invalid();
    return bytes;
  });
}

asio::awaitable<std::string> source(shell::App& app, std::string revision_id) {
  const Guard guard = demand::guard(app);
  struct Found {
    procedures::Source source;
    std::optional<std::string> bytes;
  };
  Found found = co_await with_store(app, [&](shell::Store& store) {
    // Comes on top of the right "procedures", which the guard has already required.
    security::require_documentary(store, "references");
    Found held{readable_source(store.connection, revision_id), std::nullopt};
    held.bytes = procedure_cache::on_database([&]() -> std::optional<std::string> {
      auto statement = store.connection.prepare("SELECT bytes FROM procedure_source_cache WHERE sha256=?1");
      statement.bind(1, held.source.sha256);
      if (!statement.step()) return std::nullopt;
      const sqlite::Blob blob = statement.column_blob(0);
      return std::string(blob.begin(), blob.end());
    });
    // A cached copy that fails the check ends the call; the download below runs only when no row
    // was found.
    if (held.bytes) check_source(*held.bytes, held.source);
    return held;
  });
  if (found.bytes) co_return std::move(*found.bytes);

  const Connection connection = co_await connect(app);
  std::string bytes = co_await get_once(app, connection, "/procedures/source/" + found.source.sha256, max_source_bytes);
  // Hashing and reading a PDF of up to 64 MiB runs on the blocking pool, without holding the
  // store.
  co_await shell::blocking(app.runtime(), [&] { check_source(bytes, found.source); });
  same(app, guard);
  co_await with_store(app, [&](shell::Store& store) {
    security::require_documentary(store, "references");
    // A synchronisation may have purged this source during the download. Checking in the same hold
    // as the insert keeps a withdrawn source from coming back into the cache.
    if (purged_sources(procedure_cache::metadata(store.connection)).contains(found.source.sha256)) throw invalid();
    procedure_cache::on_database([&] {
      // If another call cached the same digest meanwhile, its row stays and this insert does
      // nothing.
      store.connection.execute("INSERT OR IGNORE INTO procedure_source_cache VALUES(?1,?2)", found.source.sha256,
                               sqlite::Blob(bytes.begin(), bytes.end()));
    });
  });
  co_return bytes;
}

}  // namespace procedure_cache::demand
