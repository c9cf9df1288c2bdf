/*
 * Runs one synchronisation as a single coroutine that carries the signed catalogue from download
 * through verification to its activation at the very end. Store work is cut into short sections
 * around the network waits, so the account epoch read at the start is compared again after waits
 * and before writes. A Forbidden answer for an index or a file does not fail the run: it turns
 * `restricted` on, which skips the remaining downloads and has the last step clear the cache. Any
 * other download failure ends the run before activation.
 */
#include "references/remote/sync.hpp"

#include "account/central.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "references/remote/documentary_key.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/search/descriptor.hpp"
#include "reference_protocol/search/index.hpp"
#include "references/remote/held_store.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/purge.hpp"
#include "references/remote/restricted.hpp"
#include "references/remote/staging.hpp"
#include "references/remote/store.hpp"
#include "references/remote/transfer.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include <algorithm>
#include <filesystem>
#include <span>

namespace references::remote {
namespace {

using domain::AppError;
namespace fs = std::filesystem;
namespace protocol_search = reference_protocol::search;

constexpr std::string_view profile_changed = "Profil changé pendant la synchronisation";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Throws when the account epoch has moved since the run read it, so that data fetched for one
// profile is not stored under another.
void same_epoch(std::uint64_t epoch, std::string_view message) {
  if (account::EPOCH.load() != epoch) throw invalid(std::string(message));
}

bool forbidden(const AppError& failure) { return failure.kind() == domain::ErrorKind::Forbidden; }

// The document is neither withdrawn nor purged by the catalogue.
bool kept(const reference_protocol::Catalog& catalog, const std::string& document_id) {
  return std::ranges::none_of(catalog.withdrawals, [&](const auto& w) { return w.document_id == document_id; }) &&
         std::ranges::none_of(catalog.purges, [&](const auto& p) { return p.document_id == document_id; });
}

}  // namespace

IndexQuota::IndexQuota(const sqlite::Connection& db) {
  sqlite::Statement sum = db.prepare("SELECT coalesce(sum(length(payload)),0) FROM reference_search_blobs");
  sum.step();
  total_ = static_cast<std::uint64_t>(sum.column_int(0));
}

void IndexQuota::store(sqlite::Connection& db, std::string_view sha256, std::string_view blob) {
  // The blob's size is tested first so that the subtraction cannot wrap below zero. With
  // 268,435,000 bytes stored, a blob of 456 still fits and one of 457 is refused.
  if (blob.size() > index_quota_bytes || total_ > index_quota_bytes - blob.size())
    throw invalid("Quota des index locaux atteint (256 Mo).");
  // A digest already present inserts no row, and its bytes must not be counted a second time.
  if (db.execute("INSERT OR IGNORE INTO reference_search_blobs VALUES(?1,?2)", sha256, bytes_of(blob)) > 0)
    total_ += blob.size();
}

// A library that passes verification may still carry no catalogue, so the caller tests for it
// before use.
reference_protocol::SignedLibrary verified_library(std::string_view answer) {
  const auto key = common::public_key(references::remote::documentary_key_text());
  if (!key) throw protocol(std::string(key.error().message));
  auto library = reference_protocol::verify(answer, *key);
  if (!library) throw protocol(std::string(library.error().message));
  return std::move(*library);
}

asio::awaitable<bool> sync(shell::App& app, std::string user_id, bool restricted) {
  shell::AppState& state = app_state(app);
  const std::uint64_t epoch = account::EPOCH.load();
  const fs::path root = account::root(app);
  // Kept in the coroutine's frame, so the lock lasts through the activation and is also released
  // when an exception leaves the run.
  const local_storage::posix::UniqueFd held =
      co_await shell::blocking(app.runtime(), [&root] { return transfer::lock(root / "reference-staging"); });
  const Bearer credentials =
      co_await shell::blocking(app.runtime(), [&app, &user_id] { return bearer(app, user_id); });
  const transfer::Client client = transfer::client_with_policy(account::service(app), credentials.proof, false);
  const std::string area(library_area(user(state, false)));

  const std::string answer =
      co_await transfer::send_json(app.runtime(), client, "GET", area == "ns1" ? "/library.json" : "/references/library.json",
                                   credentials.token, std::nullopt, cancelled);
  reference_protocol::SignedLibrary library = verified_library(answer);
  if (!library.catalog) {
    set_progress("Bibliothèque distante en amorçage — copies locales conservées", 0, 0);
    co_return false;
  }
  const reference_protocol::Catalog& catalog = *library.catalog;
  const std::string& payload = library.payload;
  same_epoch(epoch, profile_changed);
  // The raw answer goes into the journal row matching both version and digest, and the same digest
  // is passed to the activation below.
  const std::string digest = under_store(state, [&](sqlite::Connection& db) {
    std::string authenticated = store::authenticated(db, catalog, payload);
    db.execute("UPDATE reference_sync_journal SET signed_envelope=?1 WHERE version=?2 AND digest=?3", bytes_of(answer),
               static_cast<std::int64_t>(catalog.library_version), authenticated);
    return authenticated;
  });

  const auto descriptors = protocol_search::search_descriptors(catalog);
  if (!descriptors) throw protocol(std::string(descriptors.error().message));
  // Built at the first blob to store, so a run with no index missing never sums the table.
  std::optional<IndexQuota> quota;
  for (const protocol_search::SearchDescriptor& descriptor : *descriptors) {
    if (restricted) break;
    cancelled();
    const bool stored = under_store(state, [&](sqlite::Connection& db) {
      return db.query_int("SELECT EXISTS(SELECT 1 FROM reference_search_blobs WHERE sha256=?1)", descriptor.sha256) != 0;
    });
    if (stored) continue;
    std::string blob;
    try {
      blob = co_await transfer::send_json(app.runtime(), client, "GET", "/indexes/" + descriptor.sha256,
                                          credentials.token, std::nullopt, cancelled);
    } catch (const AppError& failure) {
      // When another failure ends the run, blobs already stored are found by digest next time and
      // not fetched again.
      if (!forbidden(failure)) throw;
      restricted = true;
      break;
    }
    // Checked before it is stored, because later runs look only for the digest and do not validate
    // the blob again here.
    if (const auto index = protocol_search::validate_search(blob, descriptor); !index)
      throw protocol(std::string(index.error().message));
    same_epoch(epoch, "Profil changé");
    under_store(state, [&](sqlite::Connection& db) {
      if (!quota) quota.emplace(db);
      quota->store(db, descriptor.sha256, blob);
    });
  }

  for (const reference_protocol::Document& document : catalog.documents) {
    if (restricted) break;
    if (!ns1_default_source(document.number) || !kept(catalog, document.id)) continue;
    try {
      // The try covers the whole document: a refusal on one file drops its remaining files, and
      // the test at the top of the loop then ends the work.
      for (const reference_protocol::Edition& edition : document.editions)
        for (const reference_protocol::File& file : edition.files) {
          cancelled();
          same_epoch(epoch, profile_changed);
          set_progress("Préparation hors ligne de " + document.number, 0, file.size);
          co_await shell::blocking(app.runtime(), [&] {
            transfer::download(client, root, file, credentials.token, cancelled);
          });
        }
    } catch (const AppError& failure) {
      if (!forbidden(failure)) throw;
      restricted = true;
    }
  }

  set_progress("Installation du catalogue NS1", 0, 0);
  cancelled();
  same_epoch(epoch, profile_changed);
  if (user(state, false).id != user_id) throw invalid("La session a changé pendant la synchronisation.");
  doors::locked(state, [&](shell::Store& store) {
    const domain::User checked = security::require_documentary(store, area);
    // Rights are read again under the lock, since they may have been withdrawn during the
    // downloads. The flag can only go from false to true here.
    restricted = restricted || !references_allowed(checked);
    try {
      // Files are removed only after the activation has succeeded; if it throws, they remain on
      // disk.
      store::activate_scoped(store.connection, catalog, payload, digest, restricted);
      purge::remove_files(store.connection, catalog, root);
      if (restricted) restricted::clear_cache(store.connection, root);
    } catch (const sqlite::Error& failure) {
      throw AppError::from(failure);
    }
  });
  set_progress(restricted ? "Catalogue NS1 à jour — référentiels réservés"
                          : "Catalogue à jour — sources NS1 disponibles hors ligne",
               0, 0);
  co_return !restricted;
}

}  // namespace references::remote
