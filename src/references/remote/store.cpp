/*
 * Reads back the installed catalogue and keeps the links between its identifiers and the local
 * rows. installed decodes the stored payload at each call, and published_files builds its set from
 * that result. provenance_json writes the rows of reference_remote_entities that local_file reads.
 * The "official-" prefix joins the two sides: provenance_json and published_files add it,
 * remote_id strips it.
 */
#include "references/remote/store.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/decode.hpp"
#include "references/remote/operation.hpp"

#include <algorithm>
#include <exception>

namespace references::remote {

namespace store {

std::optional<reference_protocol::Catalog> installed(const sqlite::Connection& db) {
  try {
    sqlite::Statement row = db.prepare("SELECT installed_payload FROM reference_remote_state WHERE id=1");
    // No row and a null payload both mean that nothing is installed.
    if (!row.step() || row.is_null(0)) return std::nullopt;
    const sqlite::Blob payload = row.column_blob(0);
    auto catalog = reference_protocol::decode<reference_protocol::Catalog>(
        {reinterpret_cast<const char*>(payload.data()), payload.size()}, max_installed_bytes);
    // A payload that no longer decodes throws instead of answering none, so damage is not mistaken
    // for an empty installation.
    if (!catalog) throw domain::AppError::validation(std::string(catalog.error().message));
    return std::move(*catalog);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

std::optional<std::string> local_file(const sqlite::Connection& db, std::string_view remote_id) {
  try {
    return db.query_optional_text(
        "SELECT local_id FROM reference_remote_entities WHERE kind='file' AND remote_id=?1", remote_id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void provenance(sqlite::Connection& db, std::string_view kind, std::string_view remote_id,
                const reference_protocol::Author& author) {
  provenance_json(db, kind, remote_id, common::to_text(author));
}

void provenance_json(sqlite::Connection& db, std::string_view kind, std::string_view remote_id,
                     std::string_view author_json) {
  try {
    // ON CONFLICT needs a unique index on (kind, remote_id). The update leaves local_id as first
    // written.
    db.execute_cached(
        "INSERT INTO reference_remote_entities(kind,remote_id,local_id,author_json) VALUES(?1,?2,?3,?4) "
        "ON CONFLICT(kind,remote_id) DO UPDATE SET author_json=excluded.author_json",
        kind, remote_id, "official-" + std::string(remote_id), author_json);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

reference_protocol::Author export_author(const sqlite::Connection& db, const std::optional<std::string>& user_id,
                                         const std::optional<reference_protocol::Author>& fallback) {
  if (!user_id) {
    if (!fallback) throw invalid("Provenance éditoriale absente");
    return *fallback;
  }
  try {
    sqlite::Statement user = db.prepare("SELECT first_name||' '||last_name FROM users WHERE id=?1");
    user.bind(1, *user_id);
    // Thrown as a sqlite::Error so that the catch below converts it like other database failures.
    if (!user.step()) throw sqlite::Error(sqlite::Error::no_row, "query returned no row");
    return {"editor-" + *user_id, user.column_text(0)};
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

std::string remote_id(std::string_view kind, std::string_view local_id) {
  // "official-12" and "draft-12" both give "12", while "12" of kind "file" gives "file-12". Only
  // one prefix is removed: "official-draft-12" gives "draft-12".
  for (const std::string_view prefix : {std::string_view("official-"), std::string_view("draft-")})
    if (local_id.starts_with(prefix)) return std::string(local_id.substr(prefix.size()));
  return std::string(kind) + "-" + std::string(local_id);
}

}  // namespace store

PublishedFiles published_files(const sqlite::Connection& db) {
  PublishedFiles published;
  const std::optional<reference_protocol::Catalog> catalog = store::installed(db);
  if (!catalog) return published;
  for (const reference_protocol::Document& document : catalog->documents) {
    // One withdrawal leaves out the whole document, with all its editions.
    if (std::any_of(catalog->withdrawals.begin(), catalog->withdrawals.end(),
                    [&](const auto& withdrawal) { return withdrawal.document_id == document.id; }))
      continue;
    // The label is part of the key: a file listed under two labels gives two entries, and twice
    // under the same label only one.
    for (const reference_protocol::Edition& edition : document.editions)
      for (const reference_protocol::File& file : edition.files)
        published.emplace("official-" + file.id, file.sha256, edition.label);
  }
  return published;
}

}  // namespace references::remote
