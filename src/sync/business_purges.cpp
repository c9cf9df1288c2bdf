// The pull's erasure of what the central service deleted or purged: each
// routine asks about the identifiers known locally, 1000 of a kind per
// exchange, and erases those answered, one transaction per answer. An
// answered identifier that was not asked in the same exchange refuses the
// whole answer.
#include "cahier_vt/cahier_vt.hpp"
#include "account/central.hpp"
#include "cloud/business.hpp"
#include "sync/business_pull.hpp"
#include "cloud/cloud.hpp"
#include "account/errors.hpp"
#include "cloud/recovery.hpp"
#include "doors/gate.hpp"
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "missions/missions.hpp"
#include "project_erasure/erasure.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "shell/blocking.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace business_sync {
namespace {

constexpr std::size_t purge_chunk = 1000;
constexpr std::string_view deleted_path = "/v1/projects/deleted";
constexpr std::string_view purged_notebooks_path = "/v1/cahier-vt/purged";
constexpr std::string_view purged_missions_path = "/v1/missions/purged";

// The bound organisation and, for each query, the text of its rows' first
// column.
struct Known {
  std::string organization;
  // Lists stand in the order of the queries, so callers index them by position. A query without
  // rows still leaves an empty list, which keeps lists[0] and lists[1] valid.
  std::vector<std::vector<std::string>> lists;
};

// All queries run under one hold of the store and their texts are copied out. The lists are a
// snapshot: the purges walk them across several exchanges without reading the tables again.
Known read_known(shell::AppState& state, std::initializer_list<std::string_view> queries) {
  return doors::locked(state, [&](shell::Store& store) {
    const sqlite::Connection& db = store.connection;
    sqlite::Statement binding = db.prepare("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
    if (!binding.step()) throw sqlite::Error(sqlite::Error::no_row, "no profile binding");
    Known known{binding.column_text(0), {}};
    for (const std::string_view query : queries) {
      // Added before the query runs, so the list exists even without rows. The reference stays
      // good because the next emplace_back comes only after this list is filled.
      std::vector<std::string>& list = known.lists.emplace_back();
      sqlite::Statement rows = db.prepare(query);
      while (rows.step()) list.push_back(rows.column_text(0));
    }
    return known;
  });
}

// Rounds up: 0 identifiers give 0 rounds and thus no request, 1000 give 1, 1001 give 2.
std::size_t rounds_of(std::size_t size) { return (size + purge_chunk - 1) / purge_chunk; }

// The k-th slice of at most 1000; empty past the end.
std::span<const std::string> chunk_of(const std::vector<std::string>& list, std::size_t k) {
  // The start is clamped to the size, so subspan never gets an offset past the end. With 2500
  // entries, k=2 gives 500 from offset 2000, and k=3 gives none from offset 2500.
  const std::size_t from = std::min(list.size(), k * purge_chunk);
  return std::span(list).subspan(from, std::min(purge_chunk, list.size() - from));
}

// The interruption error unless every answered identifier was asked.
void require_asked(const std::vector<std::string>& answered, std::span<const std::string> asked) {
  // The set holds views into the asked strings, which must outlive this call. Identifiers are
  // compared byte for byte, and one answered twice passes if it was asked.
  const std::unordered_set<std::string_view> known(asked.begin(), asked.end());
  for (const std::string& id : answered)
    if (!known.contains(id)) throw cloud::business::failed();
}

// The slice is copied into a vector first; an empty slice becomes an empty JSON array, not null.
nlohmann::json as_array(std::span<const std::string> ids) { return nlohmann::json(std::vector(ids.begin(), ids.end())); }

// One answer's erasure, in its own transaction.
template <class Erase>
void erase_in_transaction(shell::AppState& state, Erase&& erase) {
  // Store lock, transaction, erasure and commit form one step. If `erase` throws, commit is never
  // reached, so callers put everything that must stand or fall together into a single call.
  doors::locked(state, [&](shell::Store& store) {
    sqlite::Transaction transaction(store.connection);
    erase(store.connection);
    transaction.commit();
  });
}

// A purged notebook through its area, then the anomaly sheets drawn from it
// and `sheets`, each once, through theirs.
void erase_notebook(sqlite::Connection& db, const std::string& id, std::vector<std::string> sheets) {
  // `sheets` is the function's own copy, so it can grow without touching the caller's list. With A
  // given and A and B drawn, it ends as A, B.
  for (std::string& drawn : cahier_vt::erase_purged(db, id))
    if (std::ranges::find(sheets, drawn) == sheets.end()) sheets.push_back(std::move(drawn));
  // Runs second because erasing the notebook is what yields the sheets drawn from it.
  fiches_anomalie::erase_purged(db, sheets);
}

}  // namespace

asio::awaitable<void> purge_deleted_projects(shell::App& app, std::uint64_t epoch) {
  shell::AppState& state = cloud::business::app_state(app);
  // UNION drops duplicates, so a project found in several tables is asked once. A project without
  // a row in projects is still asked while the outbox or a tombstone names it.
  const Known known = read_known(state, {"SELECT id FROM projects UNION SELECT project_id FROM sync_outbox UNION "
                                         "SELECT project_id FROM project_tombstones"});
  const std::vector<std::string>& projects = known.lists[0];
  for (std::size_t round = 0; round < rounds_of(projects.size()); ++round) {
    const auto chunk = chunk_of(projects, round);
    const nlohmann::json body = {{"organizationId", known.organization}, {"projects", as_array(chunk)}};
    const auto deleted = co_await exchange<std::vector<std::string>>(app, deleted_path, body, epoch);
    // Must precede the erasure, since it is what limits it to projects this workstation named in
    // the request. A refusal here ends the purge, while the erasures of earlier rounds stay
    // committed.
    require_asked(deleted, chunk);
    const std::filesystem::path profile = account::root(app);  // before the store: it asks the central guard
    erase_in_transaction(state, [&](sqlite::Connection& db) {
      for (const std::string& project : deleted) {
        project_erasure::purge(db, project);
        // Inside the transaction's scope: if this throws, the commit is skipped for every project
        // of the answer.
        cloud::recovery::purge_project(profile, project);
      }
    });
    // An answer without projects has nothing to announce, and the next chunk is still asked.
    if (deleted.empty()) continue;
    try {
      // Sent once per answer that names projects, after the commit and with the store released.
      app.emit("project-access-changed", nlohmann::json{{"deniedProjectIds", deleted}}.dump());
    } catch (const std::exception& failure) {
      throw account::io_error(account::Failure::shell, failure.what());  // the erasure stays committed
    }
  }
}

asio::awaitable<void> purge_purged_cahiers(shell::App& app, std::uint64_t epoch) {
  shell::AppState& state = cloud::business::app_state(app);
  const Known known = read_known(state, {"SELECT id FROM cahiers_vt", "SELECT id FROM fiches_anomalie"});
  const std::vector<std::string>& notebooks = known.lists[0];
  const std::vector<std::string>& sheets = known.lists[1];
  // Both kinds share one request, so the longer list sets the number of rounds. With 2500
  // notebooks and 300 sheets there are 3 rounds, and the last two send an empty sheet list.
  const std::size_t rounds = std::max(rounds_of(notebooks.size()), rounds_of(sheets.size()));
  for (std::size_t round = 0; round < rounds; ++round) {
    const auto notebook_chunk = chunk_of(notebooks, round);
    const auto sheet_chunk = chunk_of(sheets, round);
    const nlohmann::json body = {{"cahiers", as_array(notebook_chunk)},
                                 {"fiches", as_array(sheet_chunk)},
                                 {"organizationId", known.organization}};
    const auto purged = co_await exchange<cloud::business::PurgedNotebooks>(app, purged_notebooks_path, body, epoch);
    // Each kind is checked against its own slice: a sheet's identifier answered among the
    // notebooks is refused unless it was also asked as a notebook.
    require_asked(purged.cahiers, notebook_chunk);
    require_asked(purged.fiches, sheet_chunk);
    if (purged.cahiers.empty() && purged.fiches.empty()) continue;
    erase_in_transaction(state, [&](sqlite::Connection& db) {
      // This also erases the sheets drawn from the notebook, even if the answer does not list
      // them. A sheet that is both drawn and listed reaches fiches_anomalie::erase_purged twice
      // within this transaction.
      for (const std::string& notebook : purged.cahiers) erase_notebook(db, notebook, {});
      fiches_anomalie::erase_purged(db, purged.fiches);
    });
  }
}

asio::awaitable<void> purge_purged_missions(shell::App& app, std::uint64_t epoch) {
  shell::AppState& state = cloud::business::app_state(app);
  const Known known = read_known(state, {"SELECT id FROM missions"});
  const std::vector<std::string>& missions = known.lists[0];
  for (std::size_t round = 0; round < rounds_of(missions.size()); ++round) {
    const auto chunk = chunk_of(missions, round);
    const nlohmann::json body = {{"missions", as_array(chunk)}, {"organizationId", known.organization}};
    const auto purged = co_await exchange<cloud::business::PurgedMissions>(app, purged_missions_path, body, epoch);
    // Skipping here loses no check, since an empty answer has no identifier to compare.
    if (purged.missions.empty()) continue;
    require_asked(purged.missions, chunk);
    erase_in_transaction(state, [&](sqlite::Connection& db) {
      // The missions area receives the notebook area's photo purge as a callback, with the same
      // connection's transaction open around it.
      for (const std::string& mission : purged.missions) missions::erase_purged(db, mission, cahier_vt::purge_photo);
    });
  }
}

// Neither asks the central service nor compares the session epoch: the caller must already hold
// the confirmation. The sheets drawn from the notebook are added to `sheets`, so the caller need
// not find them.
void erase_purged_notebook(shell::AppState& state, const std::string& id, const std::vector<std::string>& sheets) {
  erase_in_transaction(state, [&](sqlite::Connection& db) { erase_notebook(db, id, sheets); });
}

void erase_purged_mission(shell::AppState& state, const std::string& id) {
  erase_in_transaction(state, [&](sqlite::Connection& db) { missions::erase_purged(db, id, cahier_vt::purge_photo); });
}

}  // namespace business_sync
