// A thin RAII layer over the SQLite C interface: one connection, prepared
// statements with bound parameters, and the database error that carries
// SQLite's result code. Every part of the program reaches the database
// through it; SQL text never contains values taken from input.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace sqlite {

/// A failed SQLite call. `code` is SQLite's extended result code, or one of
/// the negative codes of failures SQLite does not report: `no_row` when a
/// query that had to return a row returned none, `wrong_type` when a value
/// read with a strict reader has another storage class.
class Error : public std::runtime_error {
 public:
  static constexpr int no_row = -1;
  static constexpr int wrong_type = -2;

  Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const noexcept { return code_; }
  bool reported_by_sqlite() const noexcept { return code_ >= 0; }

 private:
  int code_;
};

/// A value bound to or read from a statement.
struct Null {};
using Blob = std::vector<std::uint8_t>;

/// Rows held in memory, read by SQL as the table-valued function
/// memory_rows(?N), columns c0 … c11 (NULL past the row's cells), once bound
/// to that parameter: one INSERT … SELECT writes them all, in the order they
/// were added. Texts are read in place: they must outlive the statement's run.
class Rows {
 public:
  using Cell = std::variant<Null, std::int64_t, std::string_view>;
  static constexpr int max_columns = 12;

  explicit Rows(int columns) : columns_(columns) {
    if (columns < 1 || columns > max_columns) throw std::invalid_argument("Rows: 1 to 12 columns");
  }
  /// Appends one row of exactly `columns` cells. A text held by a temporary
  /// would be gone before the run: refused.
  template <typename... Cells>
  void add(Cells&&... cells) {
    static_assert(sizeof...(Cells) <= max_columns);
    static_assert(((!owns_text<Cells> || std::is_lvalue_reference_v<Cells>) && ...), "a temporary's text");
    if (static_cast<int>(sizeof...(Cells)) != columns_) throw std::invalid_argument("Rows: wrong number of cells");
    (cells_.push_back(cell(cells)), ...);
  }
  std::size_t size() const noexcept { return cells_.size() / static_cast<std::size_t>(columns_); }
  bool empty() const noexcept { return cells_.empty(); }
  int columns() const noexcept { return columns_; }
  const Cell& at(std::size_t row, int column) const { return cells_[row * static_cast<std::size_t>(columns_) + column]; }
  void clear() noexcept { cells_.clear(); }

 private:
  template <typename T>
  static constexpr bool owns_text = std::is_same_v<std::remove_cvref_t<T>, std::string> ||
                                    std::is_same_v<std::remove_cvref_t<T>, std::optional<std::string>>;
  static Cell cell(Null) { return Null{}; }
  static Cell cell(std::nullopt_t) { return Null{}; }
  static Cell cell(std::int64_t value) { return value; }
  static Cell cell(int value) { return std::int64_t{value}; }
  static Cell cell(std::string_view text) { return text; }
  static Cell cell(const std::string& text) { return std::string_view(text); }
  static Cell cell(const char* text) { return std::string_view(text); }
  template <typename T>
  static Cell cell(const std::optional<T>& value) {
    return value ? cell(*value) : Cell(Null{});
  }
  int columns_;
  std::vector<Cell> cells_;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are 1-based, as in SQLite.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, std::span<const std::uint8_t> blob);
  Statement& bind(int index, const Blob& blob) { return bind(index, std::span<const std::uint8_t>(blob)); }
  Statement& bind(int index, Null);
  /// `rows` for memory_rows(?index), read in place: they must outlive the run.
  Statement& bind(int index, const Rows& rows);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, Null{});
  }

  /// Binds every argument in order, from parameter 1.
  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  /// bind_all with texts and blobs read in place, not copied: only for a
  /// statement stepped and reset while the arguments live (the helpers of
  /// Connection), as a copy of a large value costs as much as its writing.
  template <typename... Args>
  Statement& bind_all_in_place(const Args&... args) {
    int index = 0;
    (bind_in_place(++index, args), ...);
    return *this;
  }

  /// One text read in place, not copied: it must live until the statement is
  /// stepped and reset, as for bind_all_in_place.
  Statement& bind_text_in_place(int index, std::string_view text) {
    bind_in_place(index, text);
    return *this;
  }

  /// Advances to the next row; false when the statement is done.
  bool step();
  /// Runs a statement that returns no row.
  void run();
  void reset();

  int column_count() const;
  bool is_null(int column) const;
  std::int64_t column_int(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;
  /// The text in place, without a copy; valid until the next step or reset.
  std::string_view column_view(int column) const;
  /// The same bytes, without the terminator SQLite adds by copying a text
  /// read from its pages: a large text is not copied again. Not terminated;
  /// valid until the next step or reset.
  std::string_view column_unterminated(int column) const;
  std::optional<std::string> column_optional_text(int column) const;
  Blob column_blob(int column) const;
  /// The blob's bytes in place, without a copy; valid until the next step or reset.
  std::span<const std::uint8_t> column_blob_view(int column) const;
  std::string column_name(int column) const;

  // Strict readers: a value of any other storage class (NULL included, unless
  // optional) throws Error(wrong_type) instead of being converted.
  std::string strict_text(int column) const;
  std::optional<std::string> strict_optional_text(int column) const;
  std::int64_t strict_int(int column) const;

  sqlite3_stmt* handle() const noexcept { return statement_; }

 private:
  void bind_in_place(int index, std::string_view text);
  void bind_in_place(int index, const std::string& text) { bind_in_place(index, std::string_view(text)); }
  void bind_in_place(int index, const char* text) { bind_in_place(index, std::string_view(text)); }
  void bind_in_place(int index, std::span<const std::uint8_t> blob);
  void bind_in_place(int index, const Blob& blob) { bind_in_place(index, std::span<const std::uint8_t>(blob)); }
  template <typename T>
  void bind_in_place(int index, const std::optional<T>& value) {
    if (value)
      bind_in_place(index, *value);
    else
      bind(index, Null{});
  }
  template <typename T>
  void bind_in_place(int index, const T& value) {
    bind(index, value);
  }
  sqlite3* db() const;
  void check_bind(int result);
  sqlite3_stmt* statement_ = nullptr;
};

class StatementCache;

/// A statement of a connection's cache, lent for one use: when the handle
/// goes, the statement is reset, its bindings are cleared and it returns to
/// the cache. A text whose statement is already lent gets one of its own.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&& other) noexcept
      : statement_(std::exchange(other.statement_, nullptr)), lent_(std::exchange(other.lent_, nullptr)),
        own_(std::move(other.own_)) {
    if (own_) statement_ = &*own_;
  }
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

  Statement& operator*() const noexcept { return *statement_; }
  Statement* operator->() const noexcept { return statement_; }

 private:
  friend class StatementCache;
  CachedStatement(Statement& statement, bool& lent) : statement_(&statement), lent_(&lent) {}
  explicit CachedStatement(Statement own) : own_(std::move(own)) { statement_ = &*own_; }
  Statement* statement_;
  bool* lent_ = nullptr;
  std::optional<Statement> own_;
};

class Connection {
 public:
  /// Opens `path` with the given SQLITE_OPEN_* flags (URI names accepted).
  static Connection open(const std::string& path,
                         int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                         const char* vfs = nullptr);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  /// Runs one or more statements without parameters.
  void execute_batch(std::string_view sql);
  Statement prepare(std::string_view sql) const { return Statement(db_, sql); }
  /// The statement of `sql` prepared at its first use on this connection and
  /// kept for the next ones; for the statements run once per record or per
  /// operation. Nothing else differs from prepare(). The cache is not locked:
  /// callers use it from one thread at a time, as they hold the store mutex.
  CachedStatement cached(std::string_view sql) const;

  /// Runs a statement with parameters that returns no row; answers the number of changed rows.
  template <typename... Args>
  int execute(std::string_view sql, const Args&... args) {
    Statement statement = prepare(sql);
    statement.bind_all_in_place(args...);
    statement.run();
    return sqlite3_changes(db_);
  }

  /// The first column of the one row of a query; throws Error(no_row) when none.
  template <typename... Args>
  std::int64_t query_int(std::string_view sql, const Args&... args) const {
    Statement statement = prepare(sql);
    statement.bind_all_in_place(args...);
    if (!statement.step()) throw Error(Error::no_row, "query returned no row");
    return statement.column_int(0);
  }
  template <typename... Args>
  std::optional<std::string> query_optional_text(std::string_view sql, const Args&... args) const {
    Statement statement = prepare(sql);
    statement.bind_all_in_place(args...);
    if (!statement.step()) return std::nullopt;
    return statement.column_optional_text(0);
  }

  // The same three over cached() statements.
  template <typename... Args>
  int execute_cached(std::string_view sql, const Args&... args) {
    CachedStatement statement = cached(sql);
    statement->bind_all_in_place(args...);
    statement->run();
    return sqlite3_changes(db_);
  }
  template <typename... Args>
  std::int64_t query_int_cached(std::string_view sql, const Args&... args) const {
    CachedStatement statement = cached(sql);
    statement->bind_all_in_place(args...);
    if (!statement->step()) throw Error(Error::no_row, "query returned no row");
    return statement->column_int(0);
  }
  template <typename... Args>
  std::optional<std::string> query_optional_text_cached(std::string_view sql, const Args&... args) const {
    CachedStatement statement = cached(sql);
    statement->bind_all_in_place(args...);
    if (!statement->step()) return std::nullopt;
    return statement->column_optional_text(0);
  }

  /// The whole text or blob of `column` in row `rowid` of `table`, read by
  /// incremental I/O straight from the pages, without the buffer a column
  /// read assembles first; for values of many megabytes.
  Blob read_blob(const char* table, const char* column, std::int64_t rowid) const;

  std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  sqlite3* handle() const noexcept { return db_; }

 private:
  explicit Connection(sqlite3* db);
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;  // finalised before the connection closes
};

/// A deferred transaction, committed by commit() and rolled back when left
/// otherwise.
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

/// A savepoint released on commit() and rolled back when left otherwise.
class Savepoint {
 public:
  Savepoint(Connection& connection, std::string name);
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  ~Savepoint();
  void commit();

 private:
  Connection& connection_;
  std::string name_;
  bool open_ = true;
};

/// Throws Error for any result other than SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
void check(sqlite3* db, int result);

}  // namespace sqlite
