// A blob column read in place, for the readers of large stored files: the
// bytes SQLite holds for the row, without the copy of Statement::column_blob.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <span>

namespace sqlite {

/// The blob of `column` in place; valid until the statement's next step or reset.
inline std::span<const std::uint8_t> column_blob_view(const Statement& statement, int column) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.handle(), column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column))};
}

}  // namespace sqlite
