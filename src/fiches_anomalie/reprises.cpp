// The sheets taken over from lifted notebook reserves, on the store: the
// reserves the project's sheets cover, the notebooks read and folded with
// their acts, and the recording of each candidate under its own savepoint.
#include "fiches_anomalie/fiches_anomalie.hpp"

#include "cahier_vt/collaboration.hpp"
#include "cahier_vt/cahier_vt.hpp"
#include "database/stamps.hpp"
#include "domain/app_error.hpp"

#include "sync_protocol/cahier_collaboration/projection.hpp"

#include <algorithm>
#include <set>

namespace fiches_anomalie {
namespace {

using Covered = std::set<std::string, std::less<>>;

// The reserves linked from sheets that are not cancelled.
Covered covered_by(const std::vector<View>& sheets) {
  Covered covered;
  for (const View& sheet : sheets)
    if (sheet.fa.reserve && sheet.fa.status != "annulee") covered.insert(sheet.fa.reserve->reserve_id);
  return covered;
}

std::vector<std::string> live_notebooks(const sqlite::Connection& db, std::string_view project_id) {
  // A payload that is not JSON stays in the list, to be skipped when it does not load.
  sqlite::Statement rows = db.prepare(
      "SELECT id FROM cahiers_vt WHERE project_id=?1 AND "
      "(CASE WHEN json_valid(payload) THEN json_extract(payload,'$.trashedAt') END) IS NULL");
  rows.bind(1, project_id);
  std::vector<std::string> ids;
  while (rows.step()) ids.push_back(rows.column_text(0));
  return ids;
}

// The notebook as its acts leave it; none when it does not load.
std::optional<sync_protocol::cahier_vt::CahierVt> current_notebook(const sqlite::Connection& db, std::string_view id,
                                                                   std::int64_t now) {
  cahier_vt::Stored stored;
  try {
    stored = cahier_vt::load(db, id, now);
  } catch (const domain::AppError&) {
    return std::nullopt;
  } catch (const sqlite::Error&) {
    return std::nullopt;
  }
  std::vector<sync_protocol::cahier_collaboration::Received> acts;
  try {
    acts = cahier_vt::acts(db, id);
  } catch (const domain::AppError&) {
    // Unreadable acts count as none.
  } catch (const sqlite::Error&) {
  }
  if (acts.empty()) return std::move(stored.notebook);
  return sync_protocol::cahier_collaboration::project(stored.notebook, acts);
}

// The sheet `commit` recorded for the candidate; none, with what it wrote
// undone, when it refused or failed.
std::optional<View> recorded(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
                             const Reprise& candidate) {
  try {
    sqlite::Savepoint candidate_savepoint(db, "fa_reprise");
    View saved = commit(db, writer, project_id, candidate.id, 0, nullptr, candidate.fa);
    candidate_savepoint.commit();
    return saved;
  } catch (const domain::AppError&) {
    return std::nullopt;
  } catch (const sqlite::Error&) {
    return std::nullopt;
  }
}

std::vector<Reprise> candidates(const sqlite::Connection& db, std::string_view project_id, const Covered& covered,
                                std::int64_t now) {
  std::vector<Reprise> built;
  for (const std::string& id : live_notebooks(db, project_id)) {
    const auto notebook = current_notebook(db, id, now);
    if (!notebook) continue;
    std::vector<Reprise> taken = take_over(id, *notebook, covered);
    built.insert(built.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  }
  order_by_lift(built);
  return built;
}

// Records the candidates; the recorded sheets are added to `sheets` when given.
std::vector<Reprise> record(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
                            std::vector<Reprise> built, std::vector<View>* sheets) {
  if (built.empty()) return {};
  sqlite::Transaction transaction(db);
  const std::string acting = actor(db, writer.user);
  std::vector<Reprise> unrecorded;
  std::vector<View> saved;
  for (Reprise& candidate : built) {
    if (db.query_int("SELECT EXISTS(SELECT 1 FROM fiches_anomalie WHERE id=?1)", candidate.id) != 0) continue;
    candidate.fa.number = next_number(db, project_id, candidate.fa.series());
    candidate.fa.created_by = acting;
    candidate.fa.created_at = database::rfc3339_utc_now();
    if (auto sheet = recorded(db, writer, project_id, candidate)) {
      saved.push_back(std::move(*sheet));
      continue;
    }
    candidate.fa.number = 0;
    unrecorded.push_back(std::move(candidate));
  }
  transaction.commit();
  if (sheets != nullptr && !saved.empty()) {
    sheets->insert(sheets->end(), std::make_move_iterator(saved.begin()), std::make_move_iterator(saved.end()));
    std::ranges::sort(*sheets, [](const View& a, const View& b) {
      return a.fa.number != b.fa.number ? a.fa.number > b.fa.number : a.id < b.id;
    });
  }
  return unrecorded;
}

}  // namespace

std::vector<Reprise> reprises(const sqlite::Connection& db, std::string_view project_id, std::int64_t now) {
  return candidates(db, project_id, covered_by(project_sheets(db, project_id)), now);
}

std::vector<Reprise> record_reprises(sqlite::Connection& db, const Writer& writer, std::string_view project_id) {
  return record(db, writer, project_id, reprises(db, project_id, writer.now), nullptr);
}

std::vector<Reprise> record_reprises(sqlite::Connection& db, const Writer& writer, std::string_view project_id,
                                     std::vector<View>& sheets) {
  return record(db, writer, project_id, candidates(db, project_id, covered_by(sheets), writer.now), &sheets);
}

}  // namespace fiches_anomalie
