/*
 * Compares a catalogue with the installed one and reports the differences as JSON, with the bytes
 * still to fetch. The overload taking a connection only loads the installed catalogue and hands it
 * to the other, which touches no database. With nothing installed, each document counts as added
 * and each distinct file counts toward the bytes.
 */
#include "references/remote/summary.hpp"

#include "references/remote/store.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace references::remote::store {
namespace {

using reference_protocol::Catalog;
using reference_protocol::Document;

// The editions are compared too, so a document that gains an edition appears under "metadata" as
// well as "editions".
bool same_notice(const Document& a, const Document& b) {
  return a.revision == b.revision && a.number == b.number && a.title == b.title && a.aliases == b.aliases &&
         a.author == b.author && a.updated_at == b.updated_at && a.category_ids == b.category_ids &&
         a.editions == b.editions;
}

bool ns1_changed(const std::optional<reference_protocol::Ns1Library>& built,
                 const std::optional<reference_protocol::Ns1Library>& installed) {
  // Absent on both sides is no change; present on one side only is a change.
  if (!built || !installed) return built.has_value() != installed.has_value();
  return built->active_version != installed->active_version || !(built->versions == installed->versions);
}

// Counts the rows of the active version alone; 0 also when the active id names no listed version.
std::uint64_t active_rows(const std::optional<reference_protocol::Ns1Library>& library) {
  if (!library || !library->active_version) return 0;
  const auto version = std::ranges::find(library->versions, *library->active_version, &reference_protocol::Ns1Version::id);
  return version == library->versions.end() ? 0 : version->rows.size();
}

}  // namespace

nlohmann::json summary(const sqlite::Connection& db, const Catalog& catalog) {
  return summary(store::installed(db), catalog);
}

nlohmann::json summary(const std::optional<Catalog>& installed, const Catalog& catalog) {
  nlohmann::json added = nlohmann::json::array(), editions = nlohmann::json::array(),
                 metadata = nlohmann::json::array(), withdrawals = nlohmann::json::array();
  for (const Document& document : catalog.documents) {
    const Document* held = nullptr;
    if (installed)
      if (const auto found = std::ranges::find(installed->documents, document.id, &Document::id);
          found != installed->documents.end())
        held = &*found;
    // A new document is listed by its number only; its editions are not repeated under "editions".
    if (!held) {
      added.push_back(document.number);
      continue;
    }
    if (!same_notice(document, *held)) metadata.push_back(document.number);
    for (const reference_protocol::Edition& edition : document.editions)
      if (std::ranges::find(held->editions, edition.id, &reference_protocol::Edition::id) == held->editions.end())
        editions.push_back(document.number + " \u00b7 " + edition.label);
  }
  std::unordered_set<std::string_view> installed_digests, counted;
  if (installed)
    for (const reference_protocol::File& file : installed->files()) installed_digests.insert(file.sha256);
  std::uint64_t bytes = 0;
  // insert(...).second is true the first time a digest is seen, so a new 500-byte file shared by
  // two editions adds 500, not 1000.
  for (const reference_protocol::File& file : catalog.files())
    if (!installed_digests.contains(file.sha256) && counted.insert(file.sha256).second) bytes += file.size;
  // Lists all the catalogue's withdrawals, those already installed included.
  for (const reference_protocol::Withdrawal& withdrawal : catalog.withdrawals)
    withdrawals.push_back(
        {{"documentId", withdrawal.document_id}, {"reason", withdrawal.reason}, {"withdrawnAt", withdrawal.withdrawn_at}});
  // The base version comes from the catalogue, not from what is installed: version 8 gives 7 even
  // over an installed 5.
  return {{"added", std::move(added)},
          {"baseVersion", catalog.library_version - 1},
          {"bytes", bytes},
          {"editions", std::move(editions)},
          {"metadata", std::move(metadata)},
          {"ns1Changed", ns1_changed(catalog.ns1, installed ? installed->ns1 : std::nullopt)},
          {"ns1Rows", active_rows(catalog.ns1)},
          {"withdrawals", std::move(withdrawals)}};
}

}  // namespace references::remote::store
