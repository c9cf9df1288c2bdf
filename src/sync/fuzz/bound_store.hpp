// The accepted-state fuzz targets' workstation: an in-memory store bound to
// one organisation and account, with one project, and a fingerprint of every
// row it holds.
#pragma once

#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace accepted_fuzzing {

inline constexpr std::string_view organization = "0b7a4c3e-2f10-4d6a-9c1e-5f2a7b8c9d01";
inline constexpr std::string_view account = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
inline constexpr std::string_view project = "9a4e2f6c-0000-4000-8000-000000000001";

inline sqlite::Connection bound_store() {
  sqlite::Connection db = startup::open_database(":memory:");
  db.execute(
      "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
      "VALUES('admin','Anne','Martin','admin','x','admin','2024-01-01T00:00:00+00:00')");
  db.execute(
      "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
      "VALUES(?1,'Chantier','P-1','active','{}','admin','t','t')",
      project);
  db.execute(
      "INSERT INTO cloud_profile_binding(id,environment,issuer,subject,account_id,organization_id,device_id) "
      "VALUES(1,'production','i','s',?1,?2,'d')",
      account, organization);
  return db;
}

/// Every row of every table, in a fixed order, as text.
inline std::string fingerprint(const sqlite::Connection& db) {
  std::vector<std::string> tables;
  {
    sqlite::Statement names = db.prepare(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE "
        "'CREATE VIRTUAL%' AND name NOT LIKE '%fts_%' ORDER BY name");
    while (names.step()) tables.push_back(names.column_text(0));
  }
  std::string out;
  for (const std::string& table : tables) {
    sqlite::Statement rows = db.prepare("SELECT * FROM \"" + table + "\" ORDER BY 1");
    while (rows.step()) {
      out += table;
      for (int column = 0; column < rows.column_count(); ++column)
        out += "|" + rows.column_optional_text(column).value_or("NULL");
      out += "\n";
    }
  }
  return out;
}

/// Only the two refusals of received data may end a call.
inline void expect_refusal(const domain::AppError& error) {
  if (error.kind() != domain::ErrorKind::Validation && error.kind() != domain::ErrorKind::Storage) std::abort();
}

}  // namespace accepted_fuzzing
