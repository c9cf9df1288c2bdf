// A blob column read in place, for the readers of large stored files: the
// bytes SQLite holds for the row, without the copy of Statement::column_blob;
// or read in pieces (or whole into a string) from the row's pages, without
// the copy of the whole blob SQLite makes to hand a column over; and bytes
// held in a string bound as a blob without a copy.
#pragma once

#include "sqlite/sqlite.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sqlite {

/// The blob of `column` in place; valid until the statement's next step or reset.
inline std::span<const std::uint8_t> column_blob_view(const Statement& statement, int column) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.handle(), column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column))};
}

namespace blob_detail {
inline std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> open(const Connection& db, const char* table,
                                                                  const char* column, std::int64_t rowid, bool write) {
  sqlite3_blob* blob = nullptr;
  const int opened = sqlite3_blob_open(db.handle(), "main", table, column, rowid, write ? 1 : 0, &blob);
  std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> owned(blob, &sqlite3_blob_close);
  check(db.handle(), opened);
  return owned;
}
}  // namespace blob_detail

/// Hands `take` the blob of `column` of the row `rowid` of `table`, in order,
/// in pieces of `piece` bytes (the last one shorter), read from the database.
template <typename Take>
void read_blob_in_pieces(const Connection& db, const char* table, const char* column, std::int64_t rowid,
                         std::size_t piece, Take&& take) {
  const auto blob = blob_detail::open(db, table, column, rowid, false);
  const std::size_t size = static_cast<std::size_t>(sqlite3_blob_bytes(blob.get()));
  std::vector<std::uint8_t> buffer(std::min(piece, size));
  for (std::size_t offset = 0; offset < size; offset += buffer.size()) {
    const std::size_t length = std::min(buffer.size(), size - offset);
    check(db.handle(),
          sqlite3_blob_read(blob.get(), buffer.data(), static_cast<int>(length), static_cast<int>(offset)));
    take(std::span<const std::uint8_t>(buffer.data(), length));
  }
}

/// The blob or text of `column` of the row `rowid` of `table`, read straight
/// from the row's pages: a large value appended to a string without the
/// copies SQLite makes to hand a column over.
class RowValue {
 public:
  RowValue(const Connection& db, const char* table, const char* column, std::int64_t rowid)
      : db_(db), blob_(blob_detail::open(db, table, column, rowid, false)) {}

  std::size_t size() const { return static_cast<std::size_t>(sqlite3_blob_bytes(blob_.get())); }

  /// The same column of the row `rowid` of the same table, from now on.
  void move_to(std::int64_t rowid) { check(db_.handle(), sqlite3_blob_reopen(blob_.get(), rowid)); }

  /// Appends the whole value to `out`; `out` is left as it was on failure.
  void append_to(std::string& out) const {
    const std::size_t start = out.size();
    const std::size_t length = size();
    int read = SQLITE_OK;
    out.resize_and_overwrite(start + length, [&](char* data, std::size_t) {
      read = sqlite3_blob_read(blob_.get(), data + start, static_cast<int>(length), 0);
      return read == SQLITE_OK ? start + length : start;
    });
    check(db_.handle(), read);
  }

 private:
  const Connection& db_;
  std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> blob_;
};

/// Writes `bytes` into the blob of `column` of the row `rowid` of `table`,
/// from its start, straight into the row's pages: for a row inserted with a
/// zeroblob of that length, without the copy of the whole blob SQLite makes
/// to insert a bound value. The caller's transaction holds both writes.
inline void write_blob(Connection& db, const char* table, const char* column, std::int64_t rowid,
                       std::span<const std::uint8_t> bytes) {
  const auto blob = blob_detail::open(db, table, column, rowid, true);
  check(db.handle(), sqlite3_blob_write(blob.get(), bytes.data(), static_cast<int>(bytes.size()), 0));
}

/// `bytes` to be bound as a blob, in place.
inline std::span<const std::uint8_t> blob_of(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace sqlite
