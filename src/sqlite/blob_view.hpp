// A blob column read in place, for the readers of large stored files: the
// bytes SQLite holds for the row, without the copy of Statement::column_blob;
// and bytes held in a string bound as a blob without a copy.
#pragma once

#include "sqlite/sqlite.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace sqlite {

/// The blob of `column` in place; valid until the statement's next step or reset.
inline std::span<const std::uint8_t> column_blob_view(const Statement& statement, int column) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement.handle(), column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(statement.handle(), column))};
}

/// `bytes` to be bound as a blob, in place.
inline std::span<const std::uint8_t> blob_of(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace sqlite
