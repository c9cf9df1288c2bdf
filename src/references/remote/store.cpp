#include "references/remote/store.hpp"

#include "domain/app_error.hpp"
#include "reference_protocol/decode.hpp"

#include <algorithm>

namespace references::remote {

namespace store {

std::optional<reference_protocol::Catalog> installed(const sqlite::Connection& db) {
  try {
    sqlite::Statement row = db.prepare("SELECT installed_payload FROM reference_remote_state WHERE id=1");
    if (!row.step() || row.is_null(0)) return std::nullopt;
    const sqlite::Blob payload = row.column_blob(0);
    auto catalog = reference_protocol::decode<reference_protocol::Catalog>(
        {reinterpret_cast<const char*>(payload.data()), payload.size()}, max_installed_bytes);
    if (!catalog) throw domain::AppError::validation(std::string(catalog.error().message));
    return std::move(*catalog);
  } catch (const sqlite::Error& failure) {
    throw domain::AppError::from(failure);
  }
}

}  // namespace store

PublishedFiles published_files(const sqlite::Connection& db) {
  PublishedFiles published;
  const std::optional<reference_protocol::Catalog> catalog = store::installed(db);
  if (!catalog) return published;
  for (const reference_protocol::Document& document : catalog->documents) {
    if (std::any_of(catalog->withdrawals.begin(), catalog->withdrawals.end(),
                    [&](const auto& withdrawal) { return withdrawal.document_id == document.id; }))
      continue;
    for (const reference_protocol::Edition& edition : document.editions)
      for (const reference_protocol::File& file : edition.files)
        published.emplace("official-" + file.id, file.sha256, edition.label);
  }
  return published;
}

}  // namespace references::remote
