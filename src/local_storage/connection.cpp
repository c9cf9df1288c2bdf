/*
 * Opens database connections and backs them up, choosing between plain and keyed handling by
 * whether a context is found for the path. With a context, its key goes to the keyed open or the
 * export; without one, the plain open or plain backup runs. Plain connections also get two SQL
 * functions, history_pack and history_unpack, which run the history_storage transforms inside
 * statements.
 */
#include "local_storage/connection.hpp"

#include "domain/app_error.hpp"
#include "local_storage/cipher/export.hpp"
#include "local_storage/cipher/keyed.hpp"
#include "local_storage/context.hpp"
#include "local_storage/history_storage.hpp"
#include "local_storage/registry.hpp"

#include <span>

namespace local_storage {
namespace {

using Transform = std::vector<std::uint8_t> (*)(std::span<const std::uint8_t>);

// NULL gives NULL, a text or blob passes its bytes, a number is refused; a
// refusal fails the calling statement with the error's text.
template <Transform transform>
void history_function(sqlite3_context* call, int, sqlite3_value** arguments) {
  sqlite3_value* argument = arguments[0];
  std::span<const std::uint8_t> input;
  switch (sqlite3_value_type(argument)) {
    case SQLITE_NULL:
      sqlite3_result_null(call);
      return;
    // A text is read as its bytes (the stores are UTF-8): reading it as a
    // text would copy a large one to terminate it.
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // The pointer is fetched before the length, the order SQLite advises, so that no conversion
      // comes between them. An empty value gives a null pointer with length 0, which makes an
      // empty span.
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_value_blob(argument));
      input = {blob, static_cast<std::size_t>(sqlite3_value_bytes(argument))};
      break;
    }
    default:
      sqlite3_result_error(call, history_storage::invalid_message.data(),
                           static_cast<int>(history_storage::invalid_message.size()));
      sqlite3_result_error_code(call, SQLITE_CONSTRAINT_FUNCTION);
      return;
  }
  try {
    // An empty vector may have a null data pointer, which SQLite would turn into NULL, so an empty
    // result is returned as a zero-length blob. SQLITE_TRANSIENT makes SQLite copy the bytes
    // before the vector is destroyed.
    const std::vector<std::uint8_t> output = transform(input);
    if (output.empty())
      sqlite3_result_zeroblob(call, 0);
    else
      sqlite3_result_blob64(call, output.data(), output.size(), SQLITE_TRANSIENT);
  } catch (const history_storage::Error& error) {
    sqlite3_result_error(call, error.what(), -1);
    // Set after the message, because sqlite3_result_error resets the code to SQLITE_ERROR.
    sqlite3_result_error_code(call, SQLITE_CONSTRAINT_FUNCTION);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(call);
  }
}

}  // namespace

void register_history_functions(sqlite3* db) {
  // DETERMINISTIC lets SQLite factor out repeated calls and use the functions in indexes;
  // INNOCUOUS keeps them usable in triggers and views when trusted_schema is off.
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  sqlite::check(db,
                sqlite3_create_function_v2(db, "history_pack", 1, flags, nullptr,
                                           &history_function<&history_storage::pack>, nullptr, nullptr, nullptr));
  sqlite::check(db,
                sqlite3_create_function_v2(db, "history_unpack", 1, flags, nullptr,
                                           &history_function<&history_storage::unpack>, nullptr, nullptr, nullptr));
}

sqlite::Connection raw_connection(const std::string& path) {
  // Connection closes the handle when registration fails and it goes out of scope.
  sqlite::Connection connection = cipher::open_plain(path);
  register_history_functions(connection.handle());
  return connection;
}

// EXTRA also syncs the directory after a rollback journal is deleted, so a power loss cannot bring
// the journal back and undo a commit.
void make_commits_durable(sqlite::Connection& connection) { connection.execute_batch("PRAGMA synchronous=EXTRA"); }

sqlite::Connection open_db(const std::string& path) {
  if (const SharedContext context = local_storage::context(path)) return context->open_db(path);
  try {
    sqlite::Connection connection = raw_connection(path);
    make_commits_durable(connection);
    return connection;
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
}

// The lookup uses source_path, not the connection, so it must be the path source was opened with.
void backup_db(sqlite::Connection& source, const std::filesystem::path& destination, const std::string& source_path) {
  if (const SharedContext context = local_storage::context(source_path))
    return cipher::export_db(source, destination, context->key());
  cipher::plain_backup(source, destination);
}

sqlite::Connection Context::open_db(const std::string& path) const { return cipher::open_keyed(path, key()); }

}  // namespace local_storage
