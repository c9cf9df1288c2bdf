#include "project_documents/project_documents.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

namespace commands::project_documents {

using nlohmann::json;

json item(std::string id, std::int64_t revision, json doc) {
  return json{{"doc", std::move(doc)}, {"id", std::move(id)}, {"revision", revision}};
}

std::string compact(const json& document) { return document.dump(-1, ' ', false, json::error_handler_t::strict); }

json decode(std::string_view payload, std::string_view unreadable) {
  try {
    return common::parse_json(payload);
  } catch (const std::exception&) {
    throw domain::AppError::validation(std::string(unreadable));
  }
}

std::string text_member(const json& doc, std::string_view key) {
  const auto member = doc.find(key);
  return member != doc.end() && member->is_string() ? member->get<std::string>() : std::string();
}

void stamp(json& doc, const json* before, std::string_view author, std::string_view at) {
  if (before) {
    doc["createdBy"] = before->value("createdBy", json(nullptr));
    doc["createdAt"] = before->value("createdAt", json(nullptr));
  } else {
    doc["createdBy"] = author;
    doc["createdAt"] = at;
  }
  doc["updatedBy"] = author;
  doc["updatedAt"] = at;
}

json listing(const sqlite::Connection& db, std::string_view query, std::string_view project_id,
             const domain::User& user, std::string_view unreadable) {
  json items = json::array();
  sqlite::Statement rows = db.prepare(query);
  rows.bind(1, project_id);
  while (rows.step())
    items.push_back(item(rows.column_text(0), rows.column_int(1), decode(rows.column_text(2), unreadable)));
  return json{{"canEdit", user.role != domain::Role::reader}, {"items", std::move(items)}};
}

}  // namespace commands::project_documents
