/*
 * Reads SQLite rows in two forms that must agree: JSON objects, built by cell(), and JSON text,
 * built by append_written_cell() into a WrittenRow with no object in between. rows() and
 * written_rows() run a statement, one() and written_one() fetch a row by id, and snapshot() and
 * project_rows() build on the object form. Journal writes meet in written_history(), which
 * history() calls once it has serialised its two states. The readers turn sqlite::Error into
 * AppError; the writers count on a transaction the caller has open.
 */
#include "references/catalog_rows.hpp"

#include "common/json.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "domain/app_error.hpp"
#include "doors/project_access.hpp"
#include "references/catalog_fields.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fmt/format.h>

namespace references::catalog {

using domain::AppError;
using nlohmann::json;

namespace {

// The storage class of the value picks the JSON type, since one SQLite column can hold several
// classes. A change here needs its twin in append_written_cell(), or written rows stop matching
// the objects.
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

// write_json's text of cell(statement, column, name), appended to `out`;
// `type` is the column's storage class.
void append_written_cell(std::string& out, const sqlite::Statement& statement, int column, int type,
                         std::string_view name) {
  sqlite3_stmt* handle = statement.handle();
  switch (type) {
    case SQLITE_INTEGER: {
      // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars has
      // room and its error code needs no check.
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(handle, column)).ptr);
      return;
    }
    case SQLITE_FLOAT: {
      const double value = sqlite3_column_double(handle, column);
      if (std::isfinite(value)) common::append_double(out, value);
      else out += "null";
      return;
    }
    case SQLITE_TEXT: {
      const std::string_view stored = statement.column_view(column);
      const bool well_formed = common::is_utf8(stored);
      // `text` may point into `mended`, which therefore has to live as long. Well-formed text is
      // used where SQLite holds it, without a copy.
      const std::string mended = well_formed ? std::string() : common::to_utf8_lossy(stored);
      const std::string_view text = well_formed ? stored : mended;
      if (!name.ends_with("_json")) {
        common::append_quoted(out, text);
      } else if (common::is_written_form(text)) {
        out += text;
      } else {
        // Starts as null, so that a parse failure swallowed below writes null, as cell() would
        // give.
        json value;
        try {
          value = common::parse_json(text, common::Duplicates::keep_last);
        } catch (const std::exception&) {
        }
        common::append_json(out, value);
      }
      return;
    }
    default:  // NULL and BLOB
      out += "null";
  }
}

// SELECT * FROM `table` WHERE id=?1.
std::string row_query(std::string_view table) {
  // SQLite binds values but not table names, hence the joined text; the id stays a bound
  // parameter.
  std::string sql = "SELECT * FROM ";
  sql.append(table).append(" WHERE id=?1");
  return sql;
}

std::optional<json> editorial_author(const sqlite::Connection& db, std::string_view kind, const json& row) {
  // A row with a creator gets no editorial author. Rows whose created_by is null or absent go on
  // to the query.
  if (row.contains("created_by") && !row["created_by"].is_null()) return std::nullopt;
  const std::optional<std::string> author = db.query_optional_text(
      "SELECT author_json FROM reference_remote_entities WHERE kind=?1 AND local_id=?2", kind, text(row, "id"));
  if (!author) return std::nullopt;
  try {
    return common::parse_json(*author, common::Duplicates::keep_last);
  } catch (const std::exception&) {
    // Unlike an unreadable _json cell, which becomes null, a damaged author record stops the
    // reading.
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
  // Picks the shortest width that loses nothing: 120000000 ns gives .120, 120500000 gives .120500
  // and 120500001 gives .120500001.
  if (nanoseconds % 1'000'000 == 0 && nanoseconds != 0) fraction = fmt::format(".{:03}", nanoseconds / 1'000'000);
  else if (nanoseconds % 1'000 == 0 && nanoseconds != 0) fraction = fmt::format(".{:06}", nanoseconds / 1'000);
  else if (nanoseconds != 0) fraction = fmt::format(".{:09}", nanoseconds);
  const long offset_minutes = local.tm_gmtoff / 60;
  // The sign is printed apart, so hours and minutes come from the magnitude. An offset of -12600
  // seconds is -210 minutes and is written -03:30; dividing the negative number would put a minus
  // sign in both fields.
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
      // Cells are assigned by name, so of two result columns sharing a name the later one wins.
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
  std::vector<json> found = rows(db, row_query(table), {std::string(id)});
  if (found.empty()) throw AppError::validation("Notice ou édition introuvable.");
  return std::move(found.front());
}

// Of members sharing a name, the last one counts, as in a row object.
const WrittenRow::Member* WrittenRow::find(std::string_view name) const {
  // Searching from the back meets the latest duplicate first. The pointer leads into members_ and
  // is good until that vector grows.
  const auto found = std::ranges::find(members_.rbegin(), members_.rend(), name, &Member::name);
  return found == members_.rend() ? nullptr : &*found;
}

std::optional<std::int64_t> WrittenRow::integer(std::string_view name) const {
  const Member* found = find(name);
  return found ? found->integer : std::nullopt;
}

// The new text is appended to values_ and the member pointed at it. Replaced bytes stay in the
// buffer unreferenced, which is harmless because text() copies by range. `written` is not checked,
// so it must already be valid JSON.
void WrittenRow::set(std::string_view name, std::string_view written) {
  const std::size_t begin = values_.size();
  values_ += written;
  if (const Member* found = find(name)) {
    Member& changed = members_[static_cast<std::size_t>(found - members_.data())];
    changed.begin = begin;
    changed.end = values_.size();
    // integer() answers for the cell as read, so it is cleared even when the new text is a number.
    changed.integer = std::nullopt;
  } else {
    members_.push_back({std::string(name), begin, values_.size(), std::nullopt});
  }
}

std::string WrittenRow::text() const {
  std::vector<const Member*> ordered;
  ordered.reserve(members_.size());
  std::size_t size = 2;
  for (const Member& each : members_) {
    ordered.push_back(&each);
    // The 4 stands for two quotes, a colon and a comma. The sum is a reservation, not a limit:
    // names that need escapes merely make the text grow.
    size += each.name.size() + 4 + (each.end - each.begin);
  }
  // The sort must be stable, so that the last of equal names is the latest. Members b=1, a=2, b=3
  // become a=2, b=1, b=3; the loop then skips b=1 and writes {"a":2,"b":3}.
  std::ranges::stable_sort(ordered, {}, &Member::name);
  std::string out;
  out.reserve(size);
  out.push_back('{');
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const Member& each = *ordered[i];
    if (i + 1 < ordered.size() && ordered[i + 1]->name == each.name) continue;
    if (out.size() > 1) out.push_back(',');
    common::append_quoted(out, each.name);
    out.push_back(':');
    out.append(values_, each.begin, each.end - each.begin);
  }
  out.push_back('}');
  return out;
}

WrittenRow::WrittenRow(const sqlite::Statement& statement) {
  sqlite3_stmt* handle = statement.handle();
  const int columns = statement.column_count();
  members_.reserve(static_cast<std::size_t>(columns));
  for (int column = 0; column < columns; ++column) {
    // Read before the value, because SQLite leaves the reported type undefined once a read has
    // converted the value.
    const int type = sqlite3_column_type(handle, column);
    Member& field = members_.emplace_back();
    field.name = statement.column_name(column);
    field.begin = values_.size();
    append_written_cell(values_, statement, column, type, field.name);
    field.end = values_.size();
    if (type == SQLITE_INTEGER) field.integer = sqlite3_column_int64(handle, column);
  }
}

WrittenRow written_one(const sqlite::Connection& db, std::string_view table, std::string_view id) {
  try {
    sqlite::CachedStatement cached = db.cached(row_query(table));
    cached->bind(1, id);
    if (!cached->step()) throw AppError::validation("Notice ou édition introuvable.");
    // The row copies its cells into its own strings, so it outlives the cached statement.
    return WrittenRow(*cached);
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
}

std::string written_rows(const sqlite::Connection& db, std::string_view sql, const std::vector<std::string>& parameters) {
  try {
    sqlite::CachedStatement cached = db.cached(sql);
    for (std::size_t i = 0; i < parameters.size(); ++i) cached->bind(static_cast<int>(i + 1), parameters[i]);
    std::string out = "[";
    while (cached->step()) {
      if (out.size() > 1) out.push_back(',');
      out += WrittenRow(*cached).text();
    }
    out.push_back(']');
    return out;
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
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
    // Done after the access check, because `project` points into the row. Erasing an absent key
    // does nothing.
    row.erase("_project_id");
    kept.push_back(std::move(row));
  }
  return kept;
}

json snapshot(const sqlite::Connection& db, std::string_view edition_id) {
  // The edition comes first, as its document_id names the document to read.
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
  written_history(db, user, document_id, operation, common::write_json(before), common::write_json(after));
}

void written_history(sqlite::Connection& db, const domain::User& user, const std::optional<std::string>& document_id,
                     std::string_view operation, std::string_view before, std::string_view after) {
  try {
    // The INSERT names no columns, so the seven values must match reference_history in number and
    // order; a change of that table has to be followed here.
    db.execute_cached("INSERT INTO reference_history VALUES(?1,?2,?3,?4,?5,?6,?7)", common::Uuid::v4().to_string(),
               document_id, user.id, operation, before, after, now());
  } catch (const sqlite::Error& failure) {
    throw AppError::from(failure);
  }
  database::audit(db, user.id, operation, "reference", document_id);
}

}  // namespace references::catalog
