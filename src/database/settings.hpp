// The program's settings, one text value a key, inside the caller's
// transaction.
#pragma once

#include "sqlite/sqlite.hpp"

#include <string_view>

namespace database {

/// The key's value, set or replaced.
void put_setting(sqlite::Connection& db, std::string_view key, std::string_view value);
/// The key's value when the key has none yet; whether it was added.
bool add_setting(sqlite::Connection& db, std::string_view key, std::string_view value);

}  // namespace database
