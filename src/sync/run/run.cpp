/*
 * Drives one synchronisation as a chain of coroutines. The first pull must complete before
 * anything is pushed; each push round then repairs the journal, sends what is pending and settles
 * the receipts, until a round has nothing to gain or the limit is reached. The session epoch read
 * at the start is handed down to the pulls, the rounds and the status, so that they all refer to
 * the same session.
 */
#include "sync/run/run.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/conflicts.hpp"
#include "sync/backfill.hpp"
#include "sync/run/mission_notices.hpp"
#include "sync/run/receipts.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "cloud/business.hpp"
#include "geo/received_chunks.hpp"
#include "geo/sources.hpp"
#include "management/documents.hpp"
#include "sync/business_pull.hpp"
#include "sync/business_status.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "domain/log.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"
#include "journal/sync_light.hpp"

#include "common/record.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace business_sync {
namespace {

using domain::AppError;

constexpr std::string_view push_path = "/v1/sync/push";
constexpr const char* log_target = "corvantile_studio_lib::business_sync";

/// A pull between its mission snapshot and its notices; whether it completed.
asio::awaitable<bool> pull_announcing(shell::App& app, std::uint64_t epoch) {
  // Must be taken before the pull writes. An incomplete pull is still announced, since its notices
  // come from comparing the store; a pull that throws announces nothing.
  const auto before = mission_snapshot(app);
  const bool complete = co_await business_sync::pull_pages(app, epoch);
  announce_missions(app, before);
  co_return complete;
}

// Called between the first pull and the first push, so a restoration row already there by then
// stops the run before anything is sent.
void refuse_while_restoration_waits(shell::AppState& state) {
  const bool waiting = doors::locked(state, [](shell::Store& store) {
    return store.connection.query_int(
               "SELECT EXISTS(SELECT 1 FROM sync_reconciliation WHERE reason='server_restored' "
               "AND acknowledged_at IS NULL)") != 0;
  });
  if (waiting)
    throw AppError::session(
        "Le serveur a été restauré. Comparez puis lancez la réconciliation ; toutes les branches locales restent "
        "conservées.");
}

/// The journal repaired and back-filled in one transaction, then the batch.
std::vector<sync_protocol::Operation> repaired_batch(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    // The user is not used here; the call matters only if it throws, which then happens before the
    // transaction opens.
    security::current(store);
    sqlite::Connection& db = store.connection;
    sqlite::Transaction transaction(db);
    resolve_identical(db);
    journal::retire_unused_vt_starts(db, cahier_vt::erase_local_act);
    journal::repair_document_activation_dependencies(db);
    journal::repair_purged_document_sources(db, {geo::insert_source, management::rewrite_payload});
    journal::retire_unsendable_requests(db);
    journal::retire_deleted_document_uploads(db);
    journal::repair_incomplete_documents(db);
    enqueue_unsent_maintenance(db);
    enqueue_unsent_battery_tests(db);
    enqueue_unsent_cables(db);
    enqueue_unsent_fiches_travail(db);
    transaction.commit();
    // Read after the commit but under the same lock, so the batch reflects the repairs and the
    // rows just back-filled.
    return journal::pending(db);
  });
}

/// One push round; whether another may follow (some receipt not blocked).
asio::awaitable<bool> push_round(shell::App& app, shell::AppState& state, std::uint64_t epoch) {
  sync_protocol::Push push{repaired_batch(state)};
  if (push.operations.empty()) co_return false;
  const std::string body = common::to_text(push);
  // The lambda borrows app and body; both outlive the call because this coroutine stays suspended
  // on it.
  const auto receipts = co_await shell::blocking(app.runtime(), [&app, &body] {
    return cloud::business::send<std::vector<sync_protocol::Receipt>>(app, push_path, body);
  });
  // The session may have changed during the wait, so this check comes before any receipt is
  // written.
  cloud::business::require_same_session(epoch);
  const bool settled = doors::locked(
      state, [&](shell::Store& store) { return settle_receipts(store.connection, push.operations, receipts); });
  if (!settled) throw cloud::business::failed();
  // With receipts all blocked, another round would gain nothing and the loop ends; a single one
  // with another status is enough to go on, as its settling may free further operations.
  co_return std::ranges::any_of(
      receipts, [](const sync_protocol::Receipt& receipt) { return receipt.status != sync_protocol::receipt_blocked; });
}

// Housekeeping that must not cost the user the answer of a finished run: an AppError is logged and
// the journal is left for a later run.
void lighten_journal(shell::AppState& state) {
  try {
    doors::locked(state, [](shell::Store& store) { sync_light::lighten(store.connection, received_chunks::clean); });
  } catch (const AppError& error) {
    domain::logger(log_target)->warn("Allègement de la synchro reporté : {}", error.what());
  }
}

asio::awaitable<nlohmann::json> answer_status(shell::App& app, std::uint64_t epoch, bool pull_complete) {
  nlohmann::json status = co_await business_sync::sync_status(app, epoch);
  status["pullIncomplete"] = !pull_complete;
  co_return status;
}

}  // namespace

asio::awaitable<nlohmann::json> run(shell::App& app) {
  // Taken before the guard and the epoch, and kept in the coroutine's frame until the run ends, on
  // errors as well.
  const cloud::business::SinglePermit permit("Synchronisation déjà en cours");
  account::guard();
  const std::uint64_t epoch = account::session_epoch();
  shell::AppState& state = cloud::business::app_state(app);

  // After an incomplete first pull nothing is pushed or lightened; the answer carries
  // pullIncomplete true.
  if (!co_await pull_announcing(app, epoch)) co_return co_await answer_status(app, epoch, false);
  refuse_while_restoration_waits(state);
  // Operations still pending after the last allowed round stay in the journal for a later run.
  for (int round = 1; round <= push_round_limit; ++round)
    if (!co_await push_round(app, state, epoch)) break;
  const bool complete = co_await pull_announcing(app, epoch);
  lighten_journal(state);
  co_return co_await answer_status(app, epoch, complete);
}

}  // namespace business_sync
