/*
 * Builds the SQL of every document kind from the names in its `Table` and binds the values as
 * parameters, so one set of functions serves several tables. On a save, the earlier document
 * supplies the creation stamps, `compact` makes the text and `write` stores it; on a listing,
 * `each` decodes every row and `item` wraps it. Nothing here opens a transaction, so a caller that
 * needs the row and its audit event to stand or fall together must open one around both.
 */
#include "project_documents/project_documents.hpp"

#include "common/json.hpp"
#include "database/audit.hpp"
#include "domain/app_error.hpp"

namespace project_documents {

using nlohmann::json;

json item(std::string id, std::int64_t revision, json doc) {
  return json{{"doc", std::move(doc)}, {"id", std::move(id)}, {"revision", revision}};
}

std::string compact(const json& document, std::string_view refusal) {
  try {
    // The strict handler throws on invalid UTF-8 instead of replacing bytes, so damaged text is
    // refused rather than stored altered.
    return document.dump(-1, ' ', false, json::error_handler_t::strict);
  } catch (const json::exception&) {
    throw domain::AppError::validation(std::string(refusal));
  }
}

json decode(std::string_view payload, std::string_view unreadable) {
  try {
    return common::parse_json(payload);
  } catch (const std::exception&) {
    throw domain::AppError::validation(std::string(unreadable));
  }
}

std::string text_member(const json& doc, std::string_view key) {
  // On JSON that is not an object, `find` returns the end, so an array or a null also gives "".
  const auto member = doc.find(key);
  return member != doc.end() && member->is_string() ? member->get<std::string>() : std::string();
}

void stamp(json& doc, const json* before, std::string_view author, std::string_view at) {
  if (before) {
    // Overwrites whatever creation stamps `doc` arrived with, so an edit cannot change them.
    // `before` must be an object, since `value` throws on other JSON types.
    doc["createdBy"] = before->value("createdBy", json(nullptr));
    doc["createdAt"] = before->value("createdAt", json(nullptr));
  } else {
    doc["createdBy"] = author;
    doc["createdAt"] = at;
  }
  doc["updatedBy"] = author;
  doc["updatedAt"] = at;
}

std::optional<Stored> stored(const sqlite::Connection& db, const Table& table, std::string_view id, bool with_type,
                             std::string_view read) {
  // Names cannot be bound as parameters, so the table's names and `read` enter the SQL as written
  // and must be fixed by the program, never taken from input.
  std::string query = "SELECT project_id,revision";
  if (with_type) query.append(",").append(table.type_column);
  if (!read.empty()) query.append(",").append(read);
  query.append(" FROM ").append(table.name).append(" WHERE id=?1");
  sqlite::Statement row = db.prepare(query);
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  // Columns follow the order of the appends: project 0, revision 1, then the type at 2 if asked.
  // `read` is therefore at 3 with a type and at 2 without.
  Stored found{row.column_text(0), with_type ? row.column_text(2) : std::string(), row.column_int(1), std::nullopt};
  if (!read.empty()) found.read = row.column_optional_text(with_type ? 3 : 2);
  return found;
}

void write(sqlite::Connection& db, const Table& table, const Row& row, bool stored) {
  if (stored) {
    // An update leaves the project and the type as they were at creation, whatever `row` holds for
    // them.
    db.execute(std::string("UPDATE ")
                   .append(table.name)
                   .append(" SET ")
                   .append(table.date_column)
                   .append("=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5"),
               row.date, row.revision, row.payload, row.updated_at, row.id);
  } else if (table.type_column.empty()) {
    db.execute(std::string("INSERT INTO ")
                   .append(table.name)
                   .append("(id,project_id,")
                   .append(table.date_column)
                   .append(",revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6)"),
               row.id, row.project_id, row.date, row.revision, row.payload, row.updated_at);
  } else {
    // The type takes ?3 here, which moves the date to ?4 and the rest by one; names, placeholders
    // and arguments must keep the same order.
    db.execute(std::string("INSERT INTO ")
                   .append(table.name)
                   .append("(id,project_id,")
                   .append(table.type_column)
                   .append(",")
                   .append(table.date_column)
                   .append(",revision,payload,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7)"),
               row.id, row.project_id, row.type, row.date, row.revision, row.payload, row.updated_at);
  }
}

void erase(sqlite::Connection& db, const Table& table, std::string_view id) {
  db.execute(std::string("DELETE FROM ").append(table.name).append(" WHERE id=?1"), id);
}

void audit(sqlite::Connection& db, const Table& table, std::string_view user_id, std::string_view verb,
           std::string_view id) {
  database::audit(db, std::string(user_id), std::string(table.action).append(".").append(verb), table.entity,
                  std::string(id));
}

void each(const sqlite::Connection& db, const Table& table, std::string_view project_id, bool with_type,
          const std::function<void(std::string id, std::string type, std::int64_t revision, json doc)>& step) {
  std::string query = "SELECT id,revision,payload";
  if (with_type) query.append(",").append(table.type_column);
  // SQLite sorts nulls last in descending order, so documents without a date follow the dated
  // ones.
  query.append(" FROM ")
      .append(table.name)
      .append(" WHERE project_id=?1 ORDER BY ")
      .append(table.date_column)
      .append(" DESC, updated_at DESC");
  sqlite::Statement rows = db.prepare(query);
  rows.bind(1, project_id);
  // Rows are decoded one at a time, so an unreadable payload throws only after `step` has already
  // received the rows before it.
  while (rows.step())
    step(rows.column_text(0), with_type ? rows.column_text(3) : std::string(), rows.column_int(1),
         decode(rows.column_text(2), table.unreadable));
}

json listing(const sqlite::Connection& db, const Table& table, std::string_view project_id, const domain::User& user) {
  json items = json::array();
  each(db, table, project_id, false, [&](std::string id, std::string, std::int64_t revision, json doc) {
    items.push_back(item(std::move(id), revision, std::move(doc)));
  });
  // "canEdit" reflects the role alone; whether the project itself accepts writes is not examined
  // here.
  return json{{"canEdit", user.role != domain::Role::reader}, {"items", std::move(items)}};
}

}  // namespace project_documents
