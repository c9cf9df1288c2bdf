#include "references/catalog_rows.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "domain/app_error.hpp"
#include "doors/project_access.hpp"
#include "references/catalog_fields.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

json cell(const sqlite::Statement& statement, int column, std::string_view name) {
  sqlite3_stmt* handle = statement.handle();
  switch (sqlite3_column_type(handle, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(handle, column);
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(handle, column);
      return std::isfinite(value) ? json(value) : json();
    }
    case SQLITE_TEXT: {
      std::string text = common::to_utf8_lossy(statement.column_view(column));
      if (!name.ends_with("_json")) return json(std::move(text));
      try {
        return common::parse_json(text, common::Duplicates::keep_last);
      } catch (const std::exception&) {
        return json();
      }
    }
    default:  // NULL and BLOB
      return json();
  }
}

std::optional<json> editorial_author(const sqlite::Connection& db, std::string_view kind, const json& row) {
  if (row.contains("created_by") && !row["created_by"].is_null()) return std::nullopt;
  const std::optional<std::string> author = db.query_optional_text(
      "SELECT author_json FROM reference_remote_entities WHERE kind=?1 AND local_id=?2", kind, text(row, "id"));
  if (!author) return std::nullopt;
  try {
    return common::parse_json(*author, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    throw AppError::validation("Provenance éditoriale invalide.");
  }
}

}  // namespace

std::string now() {
  const auto moment = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count() % 1'000'000'000;
  std::string fraction;
  if (nanoseconds % 1'000'000 == 0 && nanoseconds != 0) fraction = fmt::format(".{:03}", nanoseconds / 1'000'000);
  else if (nanoseconds % 1'000 == 0 && nanoseconds != 0) fraction = fmt::format(".{:06}", nanoseconds / 1'000);
  else if (nanoseconds != 0) fraction = fmt::format(".{:09}", nanoseconds);
  const long offset_minutes = local.tm_gmtoff / 60;
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, fraction, offset_minutes < 0 ? '-' : '+',
                     magnitude / 60, magnitude % 60);
}

std::vector<json> rows(const sqlite::Connection& db, std::string_view sql, const std::vector<std::string>& parameters) {
  try {
    sqlite::CachedStatement cached = db.cached(sql);
    sqlite::Statement& statement = *cached;
    for (std::size_t i = 0; i < parameters.size(); ++i) statement.bind(static_cast<int>(i + 1), parameters[i]);
    std::vector<std::string> names;
    for (int column = 0; column < statement.column_count(); ++column) names.push_back(statement.column_name(column));
    std::vector<json> result;
    while (statement.step()) {
      json row = json::object();
      for (int column = 0; column < static_cast<int>(names.size()); ++column)
        row[names[column]] = cell(statement, column, names[column]);
      result.push_back(std::move(row));
    }
    return result;
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

json one(const sqlite::Connection& db, std::string_view table, std::string_view id) {
  std::vector<json> found = rows(db, fmt::format("SELECT * FROM {} WHERE id=?1", table), {std::string(id)});
  if (found.empty()) throw AppError::validation("Notice ou édition introuvable.");
  return std::move(found.front());
}

std::vector<json> project_rows(const sqlite::Connection& db, std::string_view sql, std::int64_t now_seconds) {
  std::vector<json> kept;
  for (json& row : rows(db, sql)) {
    const auto project = row.find("_project_id");
    if (project != row.end() && project->is_string()) {
      bool allowed = false;
      try {
        allowed = project_access::allowed(db, project->get_ref<const std::string&>(), now_seconds);
      } catch (const sqlite::Error& failure) {
        throw AppError::from(failure);
      }
      if (!allowed) continue;
    }
    row.erase("_project_id");
    kept.push_back(std::move(row));
  }
  return kept;
}

json snapshot(const sqlite::Connection& db, std::string_view edition_id) {
  json edition = one(db, "reference_editions", edition_id);
  json document = one(db, "reference_documents", text(edition, "document_id"));
  try {
    if (std::optional<json> author = editorial_author(db, "document", document))
      document["editorial_author"] = std::move(*author);
    if (std::optional<json> author = editorial_author(db, "edition", edition))
      edition["editorial_author"] = std::move(*author);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  json files = rows(db,
                    "SELECT f.id,f.sha256,f.original_name FROM reference_files f "
                    "JOIN reference_edition_files x ON x.file_id=f.id WHERE x.edition_id=?1",
                    {std::string(edition_id)});
  return json{{"document", std::move(document)}, {"edition", std::move(edition)}, {"files", std::move(files)}};
}

void history(sqlite::Connection& db, const domain::User& user, const std::optional<std::string>& document_id,
             std::string_view operation, const json& before, const json& after) {
  try {
    db.execute_cached("INSERT INTO reference_history VALUES(?1,?2,?3,?4,?5,?6,?7)", common::Uuid::v4().to_string(),
               document_id, user.id, operation, common::write_json(before), common::write_json(after), now());
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  database::audit(db, user.id, operation, "reference", document_id);
}

}  // namespace references::catalog
