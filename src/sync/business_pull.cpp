// The pull and the access refresh that opens and closes it.
#include "sync/business_pull.hpp"

#include "journal/business_sync.hpp"
#include "sync/accepted/states.hpp"
#include "cloud/business.hpp"
#include "account/errors.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"

#include "sync_protocol/project_access.hpp"
#include "sync_protocol/pull.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <string>
#include <vector>

namespace business_sync {
namespace {

constexpr std::string_view pull_path = "/v1/sync/pull";
constexpr std::string_view access_path = "/v1/sync/project-access";

// Text from the local store is parsed before any request is built, so a malformed identifier stops
// the step here and nothing is sent.
common::Uuid stored_uuid(const std::string& text) {
  const auto parsed = common::Uuid::parse(text);
  if (!parsed) throw account::io_error(account::Failure::uuid, "stored identifier is no UUID");
  return *parsed;
}

// The binding is the row with id 1. Without it this throws instead of returning an empty text, so
// a workstation that is not bound never reaches the exchange.
std::string bound_organization(const sqlite::Connection& db) {
  sqlite::Statement binding = db.prepare("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
  if (!binding.step()) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
  return binding.column_text(0);
}

// The body of the next pull request, from the binding and cursor as they
// are stored now.
std::string next_pull(const sqlite::Connection& db) {
  sync_protocol::Pull pull{.with_cables = true,
                           .with_battery_tests = true,
                           .with_fiches_travail = true,
                           .with_missions = true,
                           .organization_id = stored_uuid(bound_organization(db)),
                           .cursor = std::nullopt,
                           .limit = pull_page_size};
  // With no stored row the cursor stays nullopt, which asks for the journal from its beginning.
  if (const auto cursor = db.query_optional_text("SELECT cursor_json FROM sync_cursor WHERE id=1")) {
    try {
      pull.cursor = common::from_text<sync_protocol::Cursor>(*cursor);
    } catch (const std::bad_alloc&) {
      // Lack of memory passes through unchanged. Without this clause the handler below would catch
      // it too and report it as unreadable JSON.
      throw;
    } catch (const std::exception& failure) {
      throw account::io_error(account::Failure::json, failure.what());
    }
  }
  return common::to_text(pull);
}

}  // namespace

asio::awaitable<void> refresh_project_access(shell::App& app, std::uint64_t epoch) {
  shell::AppState& state = cloud::business::app_state(app);
  struct Known {
    std::string organization;
    std::vector<std::string> projects;
  };
  // Organisation and project list are copied out under one hold, so they describe the same state
  // of the store. The exchanges below then run with the store released.
  const Known known = doors::locked(state, [](shell::Store& store) {
    Known found{bound_organization(store.connection), {}};
    sqlite::Statement rows =
        store.connection.prepare("SELECT entity_id FROM sync_bases WHERE kind='project' ORDER BY entity_id");
    while (rows.step()) found.projects.push_back(rows.column_text(0));
    return found;
  });
  std::vector<common::Uuid> projects;
  projects.reserve(known.projects.size());
  for (const std::string& project : known.projects) projects.push_back(stored_uuid(project));
  // Every page is gathered first: they are stored together or not at all.
  cloud::business::AccessPages pages;
  for (const auto& request : sync_protocol::project_access_requests(stored_uuid(known.organization), projects)) {
    // Both `body` and `app` are captured by reference. That holds because the coroutine frame
    // keeps them alive until the awaited work has ended.
    const std::string body = common::to_text(request);
    auto page = co_await shell::blocking(app.runtime(), [&app, &body] {
      return cloud::business::send<sync_protocol::ProjectAccessPage>(app, access_path, body);
    });
    // Checked after every page: if the profile changed during the exchange, this throws and the
    // pages gathered so far are dropped unstored.
    cloud::business::require_same_session(epoch);
    pages.emplace_back(std::move(page), request.projects);
  }
  doors::locked(state, [&](shell::Store& store) {
    const nlohmann::json denied = cloud::business::store_access_pages(store.connection, pages);
    try {
      app.emit("project-access-changed", nlohmann::json{{"deniedProjectIds", denied}}.dump());
    } catch (const std::exception&) {
      throw domain::AppError::validation("Actualisez les vues de chantier");  // the pages stay stored
    }
  });
}

asio::awaitable<bool> pull_pages(shell::App& app, std::uint64_t epoch) {
  shell::AppState& state = cloud::business::app_state(app);
  // Committed by itself before the purges, so a failure in one of them leaves this preparation in
  // place.
  doors::locked(state, [](shell::Store& store) {
    sqlite::Transaction transaction(store.connection);
    business_sync::prepare_cable_replay(store.connection);
    transaction.commit();
  });
  // The purges come before the refresh, which therefore lists the projects of sync_bases as the
  // erasures left them.
  co_await purge_deleted_projects(app, epoch);
  co_await purge_purged_cahiers(app, epoch);
  co_await purge_purged_missions(app, epoch);
  co_await refresh_project_access(app, epoch);
  for (int pulled = 0; pulled < pull_page_limit; ++pulled) {
    // Built afresh in each turn, after the previous page was committed, because the request must
    // carry the cursor stored by then.
    const std::string body = doors::locked(state, [](shell::Store& store) { return next_pull(store.connection); });
    const sync_protocol::Page page = co_await shell::blocking(
        app.runtime(), [&app, &body] { return cloud::business::send<sync_protocol::Page>(app, pull_path, body); });
    cloud::business::require_same_session(epoch);
    // Two conditions are needed to read again: the page carries a reset reason and sync_cursor is
    // empty after the commit. A reset page that leaves a cursor row does not restart the reading
    // by itself.
    const bool read_again = doors::locked(state, [&page](shell::Store& store) {
      sqlite::Transaction transaction(store.connection);
      business_sync::apply_page(store.connection, page);
      transaction.commit();
      // A restoration makes the page forget the cursor: the journal is read
      // again from its beginning.
      return page.reset_reason && store.connection.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_cursor)") == 0;
    });
    // A last page that emptied the cursor goes round once more, and that turn counts towards the
    // same limit. With 64 turns of 32 states, one call asks for at most 2048 states.
    if (!page.more && !read_again) {
      co_await refresh_project_access(app, epoch);
      co_return true;
    }
  }
  // The limit was reached, either with more announced or with a restart pending on the last page.
  // The applied pages stay committed, the closing refresh has not run, and a later call goes on
  // from the stored cursor.
  co_return false;
}

}  // namespace business_sync
