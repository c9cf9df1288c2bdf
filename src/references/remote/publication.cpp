/*
 * Turns the local reference library into a draft catalogue, summarises it again for confirmation,
 * and sends it to the service. Preparation copies the needed tables into private memory while it
 * holds the store, exports and summarises from that copy with the store free, and saves the
 * draft's JSON under a new operation id. Publication works from that saved text: it declares it,
 * uploads the objects the service lacks, then either leaves it submitted or commits it and
 * synchronises this machine. The draft row carries the state between these calls, so preparation
 * comes first and a failed publication can be tried again under the same id.
 */
#include "references/remote/publication.hpp"

#include "account/rights.hpp"
#include "account/central.hpp"
#include "account/guard.hpp"
#include "database/stamps.hpp"
#include "doors/gate.hpp"
#include "reference_protocol/decode.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/publication.hpp"
#include "references/remote/held_store.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/publication_answers.hpp"
#include "references/remote/scope.hpp"
#include "references/remote/staging.hpp"
#include "references/remote/store.hpp"
#include "references/remote/summary.hpp"
#include "references/remote/sync.hpp"
#include "references/remote/transfer.hpp"
#include "references/remote/upload.hpp"
#include "shell/blocking.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

namespace references::remote {
namespace {

using domain::AppError;
namespace fs = std::filesystem;

// Quotes an identifier for SQL by doubling inner quotes: a"b becomes "a""b". Names cannot be bound
// as parameters, so the statements built below rely on this.
std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The schema the live connection attaches the copy under while it fills it.
constexpr std::string_view copy_schema = "publication_copy";

// The statements that create the table in the attached copy and copy its
// rows inside SQLite, each ending with ";". The copy's rowids are new (1 to
// N), in the order of the live ones.
//
// A whole table is declared with the live columns' types, collations and
// defaults and copied by "SELECT *" alone: SQLite then moves each stored
// record as it is instead of decoding and encoding it again. "NOT INDEXED"
// keeps the rowid order should it ever decode them (a covering index could
// be chosen for a bare "SELECT *"). The chosen columns of a table are
// selected in rowid order.
struct TableCopy {
  // Kept apart so that snapshot() can run every `create` before the first `insert`.
  std::string create, insert;
};
// Reads the live columns, then builds both statements from them; an empty `columns` means the
// whole table. A column "n" of type INTEGER with default 0 is declared as "n" INTEGER DEFAULT (0).
// Keys, NOT NULL, checks and indexes are not carried over, so the copy must not be relied on to
// enforce them.
TableCopy table_copy(const sqlite::Connection& live, std::string_view table, std::vector<std::string> columns = {}) {
  struct Column {
    std::string name, type, collation;
    std::optional<std::string> default_value;
  };
  sqlite::Statement info = live.prepare("SELECT name,type,dflt_value FROM pragma_table_info(?1,'main') ORDER BY cid");
  info.bind(1, std::string(table));
  std::vector<Column> all;
  while (info.step()) {
    Column column{info.column_text(0), info.column_text(1), "", info.column_optional_text(2)};
    const char* collation = nullptr;
    sqlite::check(live.handle(),
                  sqlite3_table_column_metadata(live.handle(), "main", std::string(table).c_str(), column.name.c_str(),
                                                nullptr, &collation, nullptr, nullptr, nullptr));
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) column.collation = collation;
    all.push_back(std::move(column));
  }
  // Must be noted before the list is filled with all the names, since afterwards the two cases
  // look alike.
  const bool whole = columns.empty();
  if (whole)
    for (const Column& column : all) columns.push_back(column.name);
  std::string list, create;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A chosen column that the live table lacks stops the copy here, before any statement runs.
    const auto found = std::ranges::find(all, columns[i], &Column::name);
    if (found == all.end()) throw sqlite::Error(SQLITE_ERROR, "no such column: " + columns[i]);
    list += (i ? "," : "") + sql_name(columns[i]);
    create += (i ? "," : "") + sql_name(columns[i]) + " " + found->type;
    if (!found->collation.empty()) create += " COLLATE " + sql_name(found->collation);
    // The parentheses let a default that is an expression be declared as well as a literal.
    if (found->default_value) create += " DEFAULT (" + *found->default_value + ")";
  }
  const std::string copied = std::string(copy_schema) + "." + sql_name(table);
  const std::string source = "main." + sql_name(table);
  return {"CREATE TABLE " + copied + "(" + create + ");",
          whole ? "INSERT INTO " + copied + " SELECT * FROM " + source + " NOT INDEXED;"
                : "INSERT INTO " + copied + " SELECT " + list + " FROM " + source + " ORDER BY rowid;"};
}

// A private memory database attached to the live connection for as long as
// this lives, written by SQLite straight into `memory`, where a connection
// of its own then reads it.
class AttachedCopy {
 public:
  AttachedCopy(sqlite::Connection& live, SnapshotMemory& memory) : live_(live), memory_(memory) {
    live_.execute("ATTACH DATABASE ':memory:' AS " + std::string(copy_schema));
    // The database starts with size 0 in a buffer of fixed capacity. With no flags, SQLite may
    // neither grow the buffer nor free it: a copy that does not fit fails while it is being
    // written, and `memory` stays the owner.
    const int rc = sqlite3_deserialize(live_.handle(), std::string(copy_schema).c_str(), memory_.data(), 0,
                                       static_cast<sqlite3_int64>(memory_.capacity()), 0);
    if (rc != SQLITE_OK) {
      // A constructor that throws gets no destructor call, so the schema is detached here.
      detach();
      throw sqlite::Error(rc, "copy not placed in its memory");
    }
    // Pages written leave the page cache for the memory as it fills, so the
    // cache takes little from the heap.
    live_.execute_batch("PRAGMA " + std::string(copy_schema) + ".cache_size=-256");
  }
  // A copy left attached would go on pointing at the memory: then the memory
  // is never given back.
  ~AttachedCopy() { detach(); }
  AttachedCopy(const AttachedCopy&) = delete;
  AttachedCopy& operator=(const AttachedCopy&) = delete;

  /// The size of the database written, all of it in the memory.
  std::size_t size() const {
    sqlite3_int64 size = 0;
    // NOCOPY returns SQLite's own pointer to the pages, not a duplicate. Comparing it with the
    // buffer proves that the database still lies there, which the second connection in snapshot()
    // depends on.
    const unsigned char* pages = sqlite3_serialize(live_.handle(), std::string(copy_schema).c_str(), &size,
                                                   SQLITE_SERIALIZE_NOCOPY);
    if (pages != memory_.data()) throw sqlite::Error(SQLITE_INTERNAL, "copy outside its memory");
    return static_cast<std::size_t>(size);
  }

 private:
  void detach() {
    const std::string statement = "DETACH DATABASE " + std::string(copy_schema);
    // Uses the raw call because it runs from the destructor, where an exception would end the
    // program; a failure is handled by giving up the memory instead.
    if (sqlite3_exec(live_.handle(), statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) memory_.abandon();
  }

  sqlite::Connection& live_;
  SnapshotMemory& memory_;
};

// A missing draft is an error, not an empty text, so neither review() nor publish() goes on with
// an unknown operation id.
std::string draft_text(const sqlite::Connection& db, const std::string& operation_id) {
  std::optional<std::string> text =
      db.query_optional_text("SELECT prepared_json FROM reference_publication_drafts WHERE operation_id=?1", operation_id);
  if (!text) throw sqlite::Error(sqlite::Error::no_row, "no publication draft");
  return std::move(*text);
}

// The cap is the one prepare() checks before saving, so a draft it stored is never refused here
// for its size.
reference_protocol::Prepare decoded_draft(std::string_view text) {
  auto draft = reference_protocol::decode<reference_protocol::Prepare>(text, reference_protocol::prepare_cap);
  if (!draft) throw invalid(std::string(draft.error().message));
  return std::move(*draft);
}

// The files of the catalogue whose digest the service lacks, each digest once.
std::uint64_t missing_bytes(const reference_protocol::Catalog& catalog, const std::vector<std::string>& missing) {
  // The views point into `missing` and into the catalogue's strings, without copying digests. Two
  // files of 500 bytes with the same missing digest add 500 to the total, not 1000, because the
  // object is sent once.
  const std::unordered_set<std::string_view> wanted(missing.begin(), missing.end());
  std::unordered_set<std::string_view> counted;
  std::uint64_t total = 0;
  for (const reference_protocol::File& file : catalog.files())
    if (wanted.contains(file.sha256) && counted.insert(file.sha256).second) total += file.size;
  return total;
}

// Stricter than bearer(): without the central account only the "publish" credential will do, with
// no fall back to "read", and its absence is a refusal.
Bearer publication_credentials(shell::App& app, const std::string& user_id) {
  if (account::enabled()) {
    auto [token, proof] = account::publication_access_token(app);
    account::require_editor_permission("references.publish");
    return {std::move(token), proof.empty() ? std::nullopt : std::optional(std::move(proof))};
  }
  std::optional<std::string> publish = token(user_id, "publish");
  if (!publish) throw invalid("Autorisation de publication requise dans le coffre natif.");
  return {std::move(publish), std::nullopt};
}

// Runs `work` on the blocking pool. An AppError keeps its own message; any other exception becomes
// the general storage error, so low-level details do not reach the user. The caller awaits the
// result, so work may capture the caller's locals by reference.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> off_the_store(shell::App& app, Work work) {
  try {
    co_return co_await shell::blocking(app.runtime(), std::move(work));
  } catch (const AppError&) {
    throw;
  } catch (...) {
  }
  throw internal();
}

}  // namespace

// Copies the tables inside one transaction, so they all show the same state, and returns a
// separate connection reading the copied pages. The store is held for the copy only; the long
// export that follows does not block it.
Snapshot snapshot(shell::App& app) {
  try {
    SnapshotMemory memory(snapshot_capacity);
    std::size_t size = 0;
    doors::locked(app_state(app), [&](shell::Store& store) {
      // Declared before the transaction, so it is destroyed after it: SQLite refuses to attach or
      // detach a database while a transaction is open. Swapping these two lines would break both
      // ends.
      const AttachedCopy attached(store.connection, memory);
      sqlite::Transaction read(store.connection);
      std::vector<TableCopy> copies;
      for (const std::string_view table : snapshot_tables) copies.push_back(table_copy(store.connection, table));
      // From these two tables only the named columns are copied; the rest of each row stays out of
      // the copy.
      copies.push_back(table_copy(store.connection, "users", {"id", "first_name", "last_name"}));
      copies.push_back(table_copy(store.connection, "reference_remote_state", {"id", "installed_payload"}));
      // Every table first, so that the copy's schema is read again once.
      std::string creates, inserts;
      for (const TableCopy& table : copies) {
        creates += table.create;
        inserts += table.insert;
      }
      store.connection.execute_batch(creates);
      store.connection.execute_batch(inserts);
      // Committed before the size is taken, so that every page has been written to the buffer and
      // the size is final.
      read.commit();
      size = attached.size();
      memory.used(size);
    });
    // The cipher layer keys files only: a sealed profile's key has nothing to
    // seal in a database whose pages never leave memory, nor its temporary data.
    sqlite::Connection copy = sqlite::Connection::open(":memory:");
    copy.execute_batch("PRAGMA temp_store=MEMORY");
    // Opens the same buffer under a second connection without copying it. The first `size` bytes
    // are the database and the capacity is the limit; SQLite does not free the buffer, so it has
    // to outlive the connection.
    sqlite::check(copy.handle(), sqlite3_deserialize(copy.handle(), "main", memory.data(),
                                                     static_cast<sqlite3_int64>(size),
                                                     static_cast<sqlite3_int64>(memory.capacity()), 0));
    return {std::move(memory), std::move(copy)};
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

// Builds the catalogue and its summary from one snapshot, so both describe the same state even if
// the live library changes meanwhile. The draft is saved only after its size is accepted, so a
// refused catalogue leaves no row behind.
asio::awaitable<nlohmann::json> prepare(shell::App& app, std::optional<std::vector<std::string>> document_ids) {
  const fs::path objects = account::root(app) / "reference-objects";
  const Snapshot copy = snapshot(app);
  struct Prepared {
    nlohmann::json summary;
    std::string operation_id;
    std::string text;
  };
  Prepared prepared = co_await off_the_store(app, [&] {
    const reference_protocol::Catalog catalog = store::export_scope(copy.connection, objects, document_ids);
    nlohmann::json summary = store::summary(copy.connection, catalog);
    // The draft names the version it builds on: a catalogue numbered 8 has base version 7, and
    // publish() later expects the service to commit exactly 8.
    reference_protocol::Prepare draft{database::random_uuid(), catalog.library_version - 1, catalog};
    return Prepared{std::move(summary), draft.operation_id, common::to_text(draft)};
  });
  if (prepared.text.size() > reference_protocol::prepare_cap) throw invalid("Catalogue trop volumineux.");
  under_store(app_state(app), [&](sqlite::Connection& db) {
    db.execute("INSERT INTO reference_publication_drafts(operation_id,prepared_json,created_at) VALUES(?1,?2,?3)",
               prepared.operation_id, prepared.text, database::rfc3339_utc_now());
  });
  prepared.summary["operationId"] = prepared.operation_id;
  const nlohmann::json& bytes = prepared.summary["bytes"];
  // The total announces the size of the upload awaiting confirmation, or 0 when the summary has no
  // usable byte count.
  set_progress("Différentiel prêt — confirmation de publication requise", 0,
               bytes.is_number_unsigned() ? bytes.get<std::uint64_t>() : 0);
  co_return prepared.summary;
}

// Recomputes the summary against what is installed now, which may have changed since prepare().
// The draft text and the installed state are read under one hold of the store, and the comparison
// runs after it is released.
nlohmann::json review(shell::App& app, const std::string& operation_id) {
  auto [text, installed] = under_store(app_state(app), [&](sqlite::Connection& db) {
    return std::pair(draft_text(db, operation_id), store::installed(db));
  });
  const reference_protocol::Prepare draft = decoded_draft(text);
  nlohmann::json summary = store::summary(installed, draft.catalog);
  summary["operationId"] = draft.operation_id;
  return summary;
}

// Can be called again with the same operation id after a failure: the saved text is sent as it
// stands, and the service's answer decides which objects still have to go. Only a confirmed commit
// marks the draft as committed.
asio::awaitable<void> publish(shell::App& app, std::string user_id, std::string operation_id, bool submit) {
  // Checked first because the id becomes part of the request path further down.
  if (!reference_protocol::valid_id(operation_id)) throw invalid("Opération invalide.");
  shell::AppState& state = app_state(app);
  const fs::path root = account::root(app);
  const std::string text = under_store(state, [&](sqlite::Connection& db) { return draft_text(db, operation_id); });
  const reference_protocol::Prepare draft = decoded_draft(text);
  // Obtaining credentials may block on the keychain or the central account, so it runs on the
  // blocking pool. The proof goes into the client, the token into each request.
  const Bearer credentials =
      co_await shell::blocking(app.runtime(), [&] { return publication_credentials(app, user_id); });
  const transfer::Client client = transfer::client_with_policy(account::service(app), credentials.proof, true);

  set_progress("Vérification de la publication sur le serveur", 0, 0);
  std::string declared;
  try {
    declared = co_await transfer::send_json(app.runtime(), client, "POST", "/api/publications", credentials.token,
                                            text, {});
  } catch (const AppError& failure) {
    throw invalid("Préparation serveur non confirmée : " + failure.message());
  }
  const std::vector<std::string> missing = transfer::operation_answer(declared).missing;
  const std::uint64_t total = missing_bytes(draft.catalog, missing);
  set_progress("Envoi des objets absents", 0, total);

  // Taken before the first upload and held until the commit is recorded; an early return or an
  // exception releases it too.
  std::optional<local_storage::posix::UniqueFd> held =
      co_await shell::blocking(app.runtime(), [&] { return transfer::lock(root / "reference-staging"); });
  for (const std::string& sha256 : missing) {
    // Kept in a local because the iterator, and the file handed to the upload, refer into it while
    // the coroutine is suspended.
    const auto files = draft.catalog.files();
    const auto file = std::ranges::find(files, sha256, &reference_protocol::File::sha256);
    if (file == files.end()) throw invalid("Le serveur demande un objet non déclaré.");
    co_await transfer::upload(app.runtime(), client, credentials.token, operation_id, root, *file);
  }
  // The last look at the cancel flag before the service is asked to commit. Past this point the
  // outcome is decided by the server's answer, not by a local cancel.
  cancelled();
  // The uploads may have taken long, so the session, the permission and the role are checked
  // again, and the signed-in user must still be the one who started.
  if (user(state, true).id != user_id) throw invalid("La session a changé.");

  if (submit) {
    // Only submitted_at is set. As committed_version stays NULL, status() reports this draft as
    // both pending and submitted while it is the newest one.
    under_store(state, [&](sqlite::Connection& db) {
      db.execute("UPDATE reference_publication_drafts SET submitted_at=?1 WHERE operation_id=?2",
                 database::rfc3339_utc_now(), operation_id);
    });
    set_progress("PDF envoyé — ouvrez la validation dans l’administration", total, total);
    co_return;
  }

  set_progress("Validation finale et signature de la publication sur le serveur", total, total);
  const std::string operation_path = "/api/publications/" + operation_id;
  // A failed request does not prove that the commit failed, since only the answer may have been
  // lost. The error is kept and the operation's state is asked for below, outside the handler,
  // because C++ forbids co_await inside a catch block.
  std::optional<AppError> commit_failure;
  std::string answer;
  try {
    answer = co_await transfer::send_json(app.runtime(), client, "POST", operation_path + "/commit",
                                          credentials.token, std::nullopt, {});
  } catch (const AppError& failure) {
    commit_failure = failure;
  }
  if (commit_failure)
    answer = co_await transfer::send_json(app.runtime(), client, "GET", operation_path, credentials.token,
                                          std::nullopt, {});
  const reference_protocol::Operation outcome = transfer::operation_answer(answer);
  // Both the state and the number must match: with base version 7, only "committed" at version 8
  // is accepted. An absent version also compares as different, which is what makes the dereference
  // below valid. When the commit request itself failed, its own error is the one reported.
  if (outcome.state != "committed" || outcome.version != draft.base_version + 1) {
    if (commit_failure) throw *commit_failure;
    throw invalid("Publication non confirmée : réessayez la même opération.");
  }
  const std::uint64_t version = *outcome.version;
  // Recorded before the synchronisation, so a failure there cannot make a confirmed publication
  // look pending again.
  under_store(state, [&](sqlite::Connection& db) {
    db.execute("UPDATE reference_publication_drafts SET committed_version=?1 WHERE operation_id=?2",
               static_cast<std::int64_t>(version), operation_id);
  });
  // Releases the staging lock before sync() starts, so this operation no longer holds it during
  // the download.
  held.reset();
  set_progress("Publication confirmée — récupération du catalogue signé", total, total);
  std::optional<AppError> sync_failure;
  try {
    co_await sync(app, user_id, false);
  } catch (const AppError& failure) {
    sync_failure = failure;
  }
  // The publication stands at this point, so the message names the confirmed version and points to
  // the catalogue update; preparing it again would start a second operation.
  if (sync_failure)
    throw invalid("La publication de la version " + std::to_string(version) +
                  " est confirmée sur le serveur, mais la mise à jour de ce poste a échoué : " +
                  sync_failure->message() +
                  " Utilisez « Mettre à jour le catalogue » ; ne recréez pas la publication.");
}

}  // namespace references::remote
