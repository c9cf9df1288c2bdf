// business_sync_status, business_sync_resolve and business_sync_reconcile:
// the synchronisation screen's view of the journal and its two ways of
// acting on it. None takes the run's permit; the status is read on the
// blocking pool, the two others change the journal in one transaction of
// one hold of the store, so a refusal changes nothing.
#include "journal/business_sync.hpp"
#include "sync/business_status.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "shell/registry.hpp"
#include "shell/security_session.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace commands {
namespace {

asio::awaitable<nlohmann::json> business_sync_status(shell::App& app) {
  const std::uint64_t epoch = account::session_epoch();
  co_return co_await cloud::business::sync_status(app, epoch);
}

template <class Work>
void in_journal_transaction(shell::AppState& state, Work&& work) {
  locked(state, [&](shell::Store& store) {
    security::current(store);
    sqlite::Transaction transaction(store.connection);
    work(store.connection);
    transaction.commit();
  });
}

void business_sync_resolve(shell::AppState& state, std::string operation_id, std::string choice,
                           std::int64_t remote_revision) {
  in_journal_transaction(state, [&](sqlite::Connection& db) {
    business_sync::resolve(db, operation_id, choice, remote_revision);
  });
}

void business_sync_reconcile(shell::AppState& state) {
  in_journal_transaction(state, [](sqlite::Connection& db) { business_sync::reconcile(db); });
}

}  // namespace

void register_business_sync(shell::Registry& registry) {
  registry.serve("business_sync_status", &business_sync_status);
  registry.serve("business_sync_resolve", &business_sync_resolve);
  registry.serve("business_sync_reconcile", &business_sync_reconcile);
}

}  // namespace commands
