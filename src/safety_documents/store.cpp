// The safety documents' store on the project documents' save road, the
// stored payload read back, and the PDF file name.
#include "safety_documents/safety_documents.hpp"

#include "common/date.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "doors/file_names.hpp"
#include "domain/app_error.hpp"
#include "project_documents/project_documents.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace safety_documents {
namespace {

using domain::AppError;
using nlohmann::json;

constexpr std::size_t logo_hash_length = 64;
constexpr std::array<std::string_view, 3> kinds = {"briefing", "ies", "isolement"};

constexpr project_documents::Table table{"safety_documents", "kind", "doc_date", "safety", "safety_document",
                                         "Document de sécurité local illisible."};

bool valid_logo(const json& doc) {
  const auto logo = doc.find("logoHash");
  if (logo == doc.end() || logo->is_null()) return true;
  if (!logo->is_string()) return false;
  const std::string& hash = logo->get_ref<const std::string&>();
  return hash.size() == logo_hash_length &&
         std::ranges::all_of(hash, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The stored row of `id`, of the project and at `expected_revision`.
project_documents::Stored checked_row(const sqlite::Connection& db, std::string_view project_id, std::string_view id,
                                      std::int64_t expected_revision, std::string_view read, std::string_view stale) {
  std::optional<project_documents::Stored> stored = project_documents::stored(db, table, id, false, read);
  if (!stored) throw AppError::validation("Document de sécurité introuvable.");
  if (stored->project_id != project_id) throw AppError::validation("Document de sécurité d’un autre chantier.");
  if (stored->revision != expected_revision) throw AppError::validation(std::string(stale));
  return std::move(*stored);
}

}  // namespace

AppError document_too_large() { return AppError::validation("Document de sécurité trop volumineux."); }

json list(const sqlite::Connection& db, std::string_view project_id, const domain::User& user) {
  return project_documents::listing(db, table, project_id, user);
}

json save(sqlite::Connection& db, const domain::User& user, std::string_view project_id,
          const std::optional<std::string>& id, std::int64_t expected_revision, json doc) {
  const std::string stamp = database::rfc3339_utc_now();
  const std::string author = domain::author_label(user);

  if (!doc.is_object()) throw AppError::validation("Document de sécurité invalide.");
  const std::string kind = project_documents::text_member(doc, "kind");
  if (std::ranges::find(kinds, kind) == kinds.end()) throw AppError::validation("Type de document de sécurité inconnu.");
  const std::string date = project_documents::text_member(doc, "date");
  if (!common::parse_date(date)) throw AppError::validation("Date du document invalide.");
  if (!valid_logo(doc)) throw AppError::validation("Logo du document invalide.");

  sqlite::Transaction transaction(db);
  std::int64_t stored_revision = 0;
  std::string document_id;
  if (!id) {
    document_id = common::Uuid::v4().to_string();
    project_documents::stamp(doc, nullptr, author, stamp);
  } else {
    document_id = *id;
    const project_documents::Stored stored =
        checked_row(db, project_id, document_id, expected_revision, "payload",
                    "Le document a été modifié ailleurs : rechargez-le avant de continuer.");
    stored_revision = stored.revision;
    const json before = decode(stored.read.value_or(""));
    const auto stored_kind = before.find("kind");
    if (stored_kind == before.end() || !stored_kind->is_string() || stored_kind->get<std::string>() != kind)
      throw AppError::validation("Document incohérent : rechargez les documents du chantier.");
    project_documents::stamp(doc, &before, author, stamp);
  }

  const std::string payload = project_documents::compact(doc, "Document de sécurité invalide.");
  if (payload.size() > max_document_bytes) throw document_too_large();

  const std::int64_t revision = stored_revision + 1;
  project_documents::write(db, table, {document_id, project_id, kind, date, revision, payload, stamp}, id.has_value());
  project_documents::audit(db, table, user.id, "save", document_id);
  transaction.commit();
  return project_documents::item(document_id, revision, std::move(doc));
}

void remove(sqlite::Connection& db, const domain::User& user, std::string_view project_id, std::string_view id,
            std::int64_t expected_revision) {
  checked_row(db, project_id, id, expected_revision, "",
              "Le document a été modifié ailleurs : rechargez-le avant de le supprimer.");
  sqlite::Transaction transaction(db);
  project_documents::erase(db, table, id);
  project_documents::audit(db, table, user.id, "delete", id);
  transaction.commit();
}

nlohmann::json decode(std::string_view payload) { return project_documents::decode(payload, table.unreadable); }

std::string pdf_name(std::string_view file_name) { return doors::file_names::pdf_file_name(file_name, "Document sécurité"); }

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM safety_documents WHERE project_id=?1", project_id);
}

}  // namespace safety_documents
