// The RAII layer over SQLite: errors become sqlite::Error with the result code.
#include "sqlite/sqlite.hpp"

#include "sqlite/blob_view.hpp"

#include "memory/huge_pages.hpp"

#include <functional>
#include <unordered_map>

namespace sqlite {

void check(sqlite3* db, int result) {
  if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) return;
  const int code = db ? sqlite3_extended_errcode(db) : result;
  throw Error(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  check(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr));
  if (!statement_) throw Error(SQLITE_MISUSE, "empty SQL statement");
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

sqlite3* Statement::db() const { return sqlite3_db_handle(statement_); }

void Statement::check_bind(int result) { check(db(), result); }

Statement& Statement::bind(int index, std::int64_t value) {
  check_bind(sqlite3_bind_int64(statement_, index, value));
  return *this;
}
Statement& Statement::bind(int index, double value) {
  check_bind(sqlite3_bind_double(statement_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  check_bind(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind(int index, std::span<const std::uint8_t> blob) {
  // A zero-length blob stays a blob, not NULL.
  static constexpr std::uint8_t empty = 0;
  check_bind(sqlite3_bind_blob64(statement_, index, blob.empty() ? &empty : blob.data(), blob.size(), SQLITE_TRANSIENT));
  return *this;
}
void Statement::bind_in_place(int index, std::string_view text) {
  check_bind(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}
void Statement::bind_in_place(int index, std::span<const std::uint8_t> blob) {
  static constexpr std::uint8_t empty = 0;
  check_bind(sqlite3_bind_blob64(statement_, index, blob.empty() ? &empty : blob.data(), blob.size(), SQLITE_STATIC));
}
Statement& Statement::bind(int index, Null) {
  check_bind(sqlite3_bind_null(statement_, index));
  return *this;
}

namespace {

constexpr const char* rows_pointer_type = "sqlite::Rows";

// The eponymous table memory_rows(rows): the cells of a bound Rows, row by row.
struct RowsTable {
  sqlite3_vtab base{};
};
struct RowsCursor {
  sqlite3_vtab_cursor base{};
  const Rows* rows = nullptr;
  std::size_t row = 0;
};
constexpr int rows_argument = Rows::max_columns;  // the hidden column of the bound pointer

int rows_connect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** table, char**) {
  const int result = sqlite3_declare_vtab(
      db, "CREATE TABLE x(c0,c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,rows HIDDEN)");
  if (result != SQLITE_OK) return result;
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  *table = &(new RowsTable)->base;
  return SQLITE_OK;
}
int rows_disconnect(sqlite3_vtab* table) {
  delete reinterpret_cast<RowsTable*>(table);
  return SQLITE_OK;
}
// Only a scan given the rows: without them the plan is refused.
int rows_best_index(sqlite3_vtab*, sqlite3_index_info* info) {
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& constraint = info->aConstraint[i];
    if (constraint.iColumn != rows_argument || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (!constraint.usable) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[i].argvIndex = 1;
    info->aConstraintUsage[i].omit = 1;
    info->estimatedCost = 1;
    return SQLITE_OK;
  }
  return SQLITE_CONSTRAINT;
}
int rows_open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  *cursor = &(new RowsCursor)->base;
  return SQLITE_OK;
}
int rows_close(sqlite3_vtab_cursor* cursor) {
  delete reinterpret_cast<RowsCursor*>(cursor);
  return SQLITE_OK;
}
int rows_filter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<RowsCursor*>(base);
  cursor->rows = argc == 1 ? static_cast<const Rows*>(sqlite3_value_pointer(argv[0], rows_pointer_type)) : nullptr;
  cursor->row = 0;
  return SQLITE_OK;
}
int rows_next(sqlite3_vtab_cursor* base) {
  ++reinterpret_cast<RowsCursor*>(base)->row;
  return SQLITE_OK;
}
int rows_eof(sqlite3_vtab_cursor* base) {
  const auto* cursor = reinterpret_cast<RowsCursor*>(base);
  return cursor->rows == nullptr || cursor->row >= cursor->rows->size();
}
int rows_column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
  const auto* cursor = reinterpret_cast<RowsCursor*>(base);
  if (column >= cursor->rows->columns()) return SQLITE_OK;  // NULL
  const Rows::Cell& cell = cursor->rows->at(cursor->row, column);
  if (const auto* value = std::get_if<std::int64_t>(&cell))
    sqlite3_result_int64(context, *value);
  else if (const auto* text = std::get_if<std::string_view>(&cell))
    // An empty view may have no data: still an empty text, not NULL.
    sqlite3_result_text64(context, text->empty() ? "" : text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
  return SQLITE_OK;
}
int rows_rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<RowsCursor*>(base)->row);
  return SQLITE_OK;
}

const sqlite3_module rows_module = {
    .iVersion = 0,
    .xCreate = nullptr,  // eponymous only
    .xConnect = rows_connect,
    .xBestIndex = rows_best_index,
    .xDisconnect = rows_disconnect,
    .xDestroy = rows_disconnect,
    .xOpen = rows_open,
    .xClose = rows_close,
    .xFilter = rows_filter,
    .xNext = rows_next,
    .xEof = rows_eof,
    .xColumn = rows_column,
    .xRowid = rows_rowid,
};

}  // namespace

Statement& Statement::bind(int index, const Rows& rows) {
  check_bind(sqlite3_bind_pointer(statement_, index, const_cast<Rows*>(&rows), rows_pointer_type, nullptr));
  return *this;
}

bool Statement::step() {
  const int result = sqlite3_step(statement_);
  if (result == SQLITE_ROW) return true;
  if (result == SQLITE_DONE) return false;
  const int code = sqlite3_extended_errcode(db());
  const std::string message = sqlite3_errmsg(db());
  sqlite3_reset(statement_);
  throw Error(code, message);
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

int Statement::column_count() const { return sqlite3_column_count(statement_); }
bool Statement::is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(statement_, column); }

std::string Statement::column_text(int column) const { return std::string(column_view(column)); }

std::string_view Statement::column_view(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
              : std::string_view();
}

std::string_view Statement::column_unterminated(int column) const {
  // A text answers its own bytes here, any other value its text.
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
               : std::string_view();
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

Blob Statement::column_blob(int column) const {
  const auto bytes = column_blob_view(column);
  return Blob(bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> Statement::column_blob_view(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
  return data ? std::span(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
              : std::span<const std::uint8_t>();
}

std::string Statement::column_name(int column) const { return sqlite3_column_name(statement_, column); }

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
  }
}

[[noreturn]] void throw_wrong_type(sqlite3_stmt* statement, int column, const char* wanted) {
  const char* name = sqlite3_column_name(statement, column);
  throw Error(Error::wrong_type, std::string("column ") + std::to_string(column) + " (" + (name ? name : "?") +
                                     ") holds " + storage_class_name(sqlite3_column_type(statement, column)) +
                                     ", not " + wanted);
}

}  // namespace

std::string Statement::strict_text(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_TEXT) throw_wrong_type(statement_, column, "text");
  return column_text(column);
}

std::optional<std::string> Statement::strict_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return strict_text(column);
}

std::int64_t Statement::strict_int(int column) const {
  if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) throw_wrong_type(statement_, column, "an integer");
  return column_int(column);
}

// The kept statements of one connection, by their text. When it holds
// `capacity` texts, those not lent at the time are dropped before another is
// kept, so a connection that runs many distinct texts keeps a bounded set.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}

  CachedStatement lend(std::string_view sql) {
    auto found = kept_.find(sql);
    if (found == kept_.end()) {
      if (kept_.size() >= capacity) std::erase_if(kept_, [](const auto& entry) { return !entry.second.lent; });
      Statement statement(db_, sql);
      found = kept_.emplace(std::string(sql), Kept{std::move(statement), false}).first;
    }
    Kept& kept = found->second;
    if (kept.lent) return CachedStatement(Statement(db_, sql));
    kept.lent = true;
    return CachedStatement(kept.statement, kept.lent);
  }

 private:
  static constexpr std::size_t capacity = 128;
  struct Kept {
    Statement statement;
    bool lent;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
  };
  sqlite3* db_;
  std::unordered_map<std::string, Kept, TextHash, std::equal_to<>> kept_;
};

CachedStatement::~CachedStatement() {
  if (lent_ == nullptr) return;
  statement_->reset();
  *lent_ = false;
}

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>(db)) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

CachedStatement Connection::cached(std::string_view sql) const { return cache_->lend(sql); }

Blob Connection::read_blob(const char* table, const char* column, std::int64_t rowid) const {
  const auto blob = blob_detail::open(*this, table, column, rowid, false);
  Blob bytes;
  memory::grow_in_huge_pages(bytes, static_cast<std::size_t>(sqlite3_blob_bytes(blob.get())));
  check(db_, sqlite3_blob_read(blob.get(), bytes.data(), static_cast<int>(bytes.size()), 0));
  return bytes;
}

Connection Connection::open(const std::string& path, int flags, const char* vfs) {
  sqlite3* db = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &db, flags, vfs);
  Connection connection(db);  // closes the handle even when opening failed
  check(db, result);
  sqlite3_extended_result_codes(db, 1);
  check(db, sqlite3_create_module_v2(db, "memory_rows", &rows_module, nullptr, nullptr));
  return connection;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    cache_.reset();
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  cache_.reset();
  sqlite3_close_v2(db_);
}

void Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int result = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    const std::string what = message ? message : sqlite3_errstr(result);
    sqlite3_free(message);
    throw Error(sqlite3_extended_errcode(db_), what);
  }
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.execute_batch("BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    connection_.execute_batch("ROLLBACK");
  } catch (const Error&) {
    // SQLite already rolled the transaction back.
  }
}

void Transaction::commit() {
  connection_.execute_batch("COMMIT");
  open_ = false;
}

Savepoint::Savepoint(Connection& connection, std::string name) : connection_(connection), name_(std::move(name)) {
  connection_.execute_batch("SAVEPOINT " + name_);
}

Savepoint::~Savepoint() {
  if (!open_) return;
  try {
    connection_.execute_batch("ROLLBACK TO " + name_ + "; RELEASE " + name_);
  } catch (const Error&) {
    // The connection's transaction is already gone; nothing left to undo.
  }
}

void Savepoint::commit() {
  connection_.execute_batch("RELEASE " + name_);
  open_ = false;
}

}  // namespace sqlite
