// The safety document commands: safety_list, safety_save, safety_delete and
// safety_save_pdf. The table commands hold the store from the gate to their
// end; a save or a deletion writes its row and its audit event in one
// transaction, so a failure leaves nothing behind.
#include "safety_documents/safety_documents.hpp"

#include "doors/gate.hpp"
#include "projects/projects.hpp"
#include "doors/save_file.hpp"
#include "common/date.hpp"
#include "common/uuid.hpp"
#include "database/audit.hpp"
#include "database/stamps.hpp"
#include "project_documents/project_documents.hpp"
#include "domain/app_error.hpp"
#include "doors/project_access.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace commands::safety_documents {
namespace {

using domain::AppError;
using nlohmann::json;

constexpr std::size_t max_pdf_bytes = 41'943'040;
constexpr std::size_t logo_hash_length = 64;
constexpr std::array<std::string_view, 3> kinds = {"briefing", "ies", "isolement"};

bool valid_logo(const json& doc) {
  const auto logo = doc.find("logoHash");
  if (logo == doc.end() || logo->is_null()) return true;
  if (!logo->is_string()) return false;
  const std::string& hash = logo->get_ref<const std::string&>();
  return hash.size() == logo_hash_length &&
         std::ranges::all_of(hash, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

json safety_list(shell::AppState& state, std::string project_id) {
  return locked(state, [&](shell::Store& store) {
    const domain::User user = security::current(store);
    const sqlite::Connection& db = store.connection;
    project_access::require(db, project_id, store.clock().unix_seconds());
    return project_documents::listing(db,
                                      "SELECT id,revision,payload FROM safety_documents WHERE project_id=?1 "
                                      "ORDER BY doc_date DESC, updated_at DESC",
                                      project_id, user, "Document de sécurité local illisible.");
  });
}

json safety_save(shell::AppState& state, std::string project_id, std::optional<std::string> id,
                 std::int64_t expected_revision, json doc) {
  return locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    sqlite::Connection& db = store.connection;
    const std::string stamp = database::rfc3339_utc_now();
    const std::string author = domain::author_label(user);

    if (!doc.is_object()) throw AppError::validation("Document de sécurité invalide.");
    const std::string kind = project_documents::text_member(doc, "kind");
    if (std::ranges::find(kinds, kind) == kinds.end())
      throw AppError::validation("Type de document de sécurité inconnu.");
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
      sqlite::Statement row = db.prepare("SELECT project_id,revision,payload FROM safety_documents WHERE id=?1");
      row.bind(1, document_id);
      if (!row.step()) throw AppError::validation("Document de sécurité introuvable.");
      if (row.column_text(0) != project_id) throw AppError::validation("Document de sécurité d’un autre chantier.");
      stored_revision = row.column_int(1);
      if (stored_revision != expected_revision)
        throw AppError::validation("Le document a été modifié ailleurs : rechargez-le avant de continuer.");
      const json before = decode(row.column_text(2));
      const auto stored_kind = before.find("kind");
      if (stored_kind == before.end() || !stored_kind->is_string() || stored_kind->get<std::string>() != kind)
        throw AppError::validation("Document incohérent : rechargez les documents du chantier.");
      project_documents::stamp(doc, &before, author, stamp);
    }

    std::string payload;
    try {
      payload = project_documents::compact(doc);
    } catch (const json::exception&) {
      throw AppError::validation("Document de sécurité invalide.");
    }
    if (payload.size() > max_document_bytes) throw AppError::validation("Document de sécurité trop volumineux.");

    const std::int64_t revision = stored_revision + 1;
    if (id) {
      db.execute("UPDATE safety_documents SET doc_date=?1,revision=?2,payload=?3,updated_at=?4 WHERE id=?5", date,
                 revision, payload, stamp, document_id);
    } else {
      db.execute(
          "INSERT INTO safety_documents(id,project_id,kind,doc_date,revision,payload,updated_at) "
          "VALUES(?1,?2,?3,?4,?5,?6,?7)",
          document_id, project_id, kind, date, revision, payload, stamp);
    }
    database::audit(db, user.id, "safety.save", "safety_document", document_id);
    transaction.commit();
    return project_documents::item(document_id, revision, std::move(doc));
  });
}

void safety_delete(shell::AppState& state, std::string project_id, std::string id, std::int64_t expected_revision) {
  locked(state, [&](shell::Store& store) {
    const domain::User user = project_documents::writer(store, project_id);
    sqlite::Connection& db = store.connection;
    {
      sqlite::Statement row = db.prepare("SELECT project_id,revision FROM safety_documents WHERE id=?1");
      row.bind(1, id);
      if (!row.step()) throw AppError::validation("Document de sécurité introuvable.");
      if (row.column_text(0) != project_id) throw AppError::validation("Document de sécurité d’un autre chantier.");
      if (row.column_int(1) != expected_revision)
        throw AppError::validation("Le document a été modifié ailleurs : rechargez-le avant de le supprimer.");
    }
    sqlite::Transaction transaction(db);
    db.execute("DELETE FROM safety_documents WHERE id=?1", id);
    database::audit(db, user.id, "safety.delete", "safety_document", id);
    transaction.commit();
  });
}

asio::awaitable<std::optional<std::string>> safety_save_pdf(shell::App& app, std::string project_id,
                                                            shell::Bytes pdf, std::string file_name) {
  co_return co_await save_file::save_project_pdf(app, project_id, std::move(pdf), "PDF du document invalide.",
                                                 "Enregistrer le document de sécurité", pdf_name(file_name),
                                                 max_pdf_bytes);
}

}  // namespace
}  // namespace commands::safety_documents

namespace commands {

void register_safety_documents(shell::Registry& registry) {
  registry.serve("safety_list", &safety_documents::safety_list);
  registry.serve("safety_save", &safety_documents::safety_save);
  registry.serve("safety_delete", &safety_documents::safety_delete);
  registry.serve("safety_save_pdf", &safety_documents::safety_save_pdf);
}

}  // namespace commands
