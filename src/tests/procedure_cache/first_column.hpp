// The first column of every row a query answers, as text, for the cache tests.
#pragma once

#include "sqlite/sqlite.hpp"

#include <string>
#include <vector>

namespace procedure_cache_testing {

inline std::vector<std::string> first_column(const sqlite::Connection& db, const std::string& sql) {
  std::vector<std::string> values;
  auto statement = db.prepare(sql);
  while (statement.step()) values.push_back(statement.column_text(0));
  return values;
}

}  // namespace procedure_cache_testing
