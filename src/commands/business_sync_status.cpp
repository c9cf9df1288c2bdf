// business_sync_status, business_sync_resolve and business_sync_reconcile:
// the synchronisation screen's view of the journal and its two ways of
// acting on it. None takes the run's permit; the status is read on the
// blocking pool, the two others change the journal in one transaction of
// one hold of the store, so a refusal changes nothing.
#include "sync/business_status.hpp"
#include "account/guard.hpp"
#include "shell/registry.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace commands {
namespace {

asio::awaitable<nlohmann::json> business_sync_status(shell::App& app) {
  const std::uint64_t epoch = account::session_epoch();
  co_return co_await business_sync::sync_status(app, epoch);
}

void business_sync_resolve(shell::AppState& state, std::string operation_id, std::string choice,
                           std::int64_t remote_revision) {
  business_sync::resolve_conflict(state, operation_id, choice, remote_revision);
}

void business_sync_reconcile(shell::AppState& state) { business_sync::reconcile_journal(state); }

}  // namespace

void register_business_sync(shell::Registry& registry) {
  registry.serve("business_sync_status", &business_sync_status);
  registry.serve("business_sync_resolve", &business_sync_resolve);
  registry.serve("business_sync_reconcile", &business_sync_reconcile);
}

}  // namespace commands
