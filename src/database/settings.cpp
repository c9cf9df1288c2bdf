#include "database/settings.hpp"

namespace database {

void put_setting(sqlite::Connection& db, std::string_view key, std::string_view value) {
  db.execute("INSERT INTO settings(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET value=excluded.value", key,
             value);
}

bool add_setting(sqlite::Connection& db, std::string_view key, std::string_view value) {
  return db.execute("INSERT OR IGNORE INTO settings(key,value) VALUES(?1,?2)", key, value) != 0;
}

}  // namespace database
