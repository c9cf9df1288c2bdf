/*
 * Reports the state of the journal to the front end and applies the decisions taken on it. Each
 * operation checks the local session with the store held. The asynchronous read runs on the
 * blocking pool between two epoch checks, while conflict resolution and reconciliation share one
 * transaction helper.
 */
#include "sync/business_status.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/conflicts.hpp"
#include "cloud/business.hpp"
#include "account/errors.hpp"
#include "doors/gate.hpp"
#include "shell/blocking.hpp"
#include "shell/security_session.hpp"

#include <new>

namespace business_sync {

nlohmann::json read_sync_status(shell::AppState& state) {
  return doors::locked(state, [](shell::Store& store) {
    security::current(store);
    const sqlite::Connection& db = store.connection;
    // The three parts are read under one hold, so the conflicts and waiting restorations match the
    // journal status beside them.
    nlohmann::json status = journal::status(db);
    status["conflicts"] = business_sync::conflicts(db);
    status["reconciliationRequired"] = business_sync::waiting_restorations(db);
    return status;
  });
}

asio::awaitable<nlohmann::json> sync_status(shell::App& app, std::uint64_t epoch) {
  shell::AppState& state = cloud::business::app_state(app);
  co_return co_await shell::blocking(app.runtime(), [&state, epoch] {
    try {
      cloud::business::require_same_session(epoch);
      nlohmann::json status = read_sync_status(state);
      // Checked again because the profile may change during the read; the status is then dropped.
      cloud::business::require_same_session(epoch);
      return status;
    } catch (const domain::AppError&) {
      // Domain errors keep their own kind; only what reaches the last handler is turned into a
      // shell failure, so that one must stay last.
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& failure) {
      throw account::io_error(account::Failure::shell, failure.what());
    }
  });
}

namespace {

// With the store held and the local session checked, `work` on the journal
// in one transaction: a refusal changes nothing.
template <class Work>
void in_journal_transaction(shell::AppState& state, Work&& work) {
  doors::locked(state, [&](shell::Store& store) {
    // Comes before the transaction opens, so a refused session never starts one.
    security::current(store);
    sqlite::Transaction transaction(store.connection);
    work(store.connection);
    transaction.commit();
  });
}

}  // namespace

void resolve_conflict(shell::AppState& state, std::string_view operation_id, std::string_view choice,
                      std::int64_t remote_revision) {
  in_journal_transaction(state, [&](sqlite::Connection& db) {
    business_sync::resolve(db, operation_id, choice, remote_revision);
  });
}

void reconcile_journal(shell::AppState& state) {
  in_journal_transaction(state, [](sqlite::Connection& db) { business_sync::reconcile(db); });
}

}  // namespace business_sync
