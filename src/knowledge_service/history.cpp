/*
 * Writes finished impact analyses as JSON text into knowledge_scenario_history and rebuilds them
 * as one JSON answer. keep_analysis serializes and measures before it opens its transaction, then
 * lets the scenario id decide between a first insert, a quiet repeat and a refusal. history reads
 * in two passes, sizes first and bodies second, so that rows outside the window are neither loaded
 * nor parsed.
 */
#include "knowledge_service/history.hpp"

#include "knowledge_service/releases.hpp"

#include <common/json.hpp>
#include <common/record.hpp>

#include <string>
#include <vector>

namespace knowledge_service {

void keep_analysis(sqlite::Connection& db, const Analysis& analysis) {
  const std::string request = common::to_text(analysis.scenario);
  const std::string result = common::to_text(analysis.outcome);
  const std::string fingerprint = analysis.model.fingerprint();
  // The cap covers both texts together, in bytes, and is tested before the transaction opens.
  if (request.size() + result.size() > ::knowledge::history::analysis_cap)
    throw invalid("Analyse trop volumineuse pour être conservée : réduisez le modèle ou le scénario");
  sqlite::Transaction transaction(db);
  sqlite::Statement earlier =
      db.prepare("SELECT request,model_fingerprint,bundle_version FROM knowledge_scenario_history WHERE id=?1");
  earlier.bind(1, analysis.scenario.id);
  // No row means the id is new. The result text is not compared: a repeat must match in request,
  // fingerprint and release version, so a scenario kept under release 7 and sent again under
  // release 8 is refused.
  if (earlier.step() &&
      (earlier.column_text(0) != request || earlier.column_text(1) != fingerprint ||
       earlier.column_int(2) != static_cast<std::int64_t>(analysis.release_version)))
    throw invalid("Identifiant de scénario déjà utilisé");
  // On an accepted repeat the row is already there, and OR IGNORE leaves its result and created_at
  // as they were.
  db.execute(
      "INSERT OR IGNORE INTO knowledge_scenario_history(id,model_id,model_revision,request,result,created_at,"
      "bundle_version,model_fingerprint) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)",
      analysis.scenario.id, analysis.model.id, static_cast<std::int64_t>(analysis.model.revision), request, result,
      analysis.now, static_cast<std::int64_t>(analysis.release_version), fingerprint);
  transaction.commit();
}

nlohmann::json history(const sqlite::Connection& db) {
  std::vector<::knowledge::history::Stored> newest;
  // The casts make length() count bytes; on text it counts characters, so "é" would weigh 1
  // instead of 2.
  sqlite::Statement sizes = db.prepare(
      "SELECT id,length(CAST(request AS BLOB))+length(CAST(result AS BLOB)) FROM knowledge_scenario_history "
      "ORDER BY created_at DESC,id DESC LIMIT ?1");
  sizes.bind(1, static_cast<std::int64_t>(::knowledge::history::read_limit));
  while (sizes.step()) newest.push_back({sizes.column_text(0), static_cast<std::uint64_t>(sizes.column_int(1))});
  const ::knowledge::history::Window window = ::knowledge::history::newest(newest);

  nlohmann::json entries = nlohmann::json::array();
  sqlite::Statement row = db.prepare(
      "SELECT model_id,model_revision,request,result,created_at,bundle_version,model_fingerprint "
      "FROM knowledge_scenario_history WHERE id=?1");
  for (const std::string& id : window.ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    row.reset();
    row.bind(1, id);
    if (!row.step()) throw internal();
    nlohmann::json request, result;
    try {
      request = common::parse_json(row.column_view(2), common::Duplicates::keep_last);
      result = common::parse_json(row.column_view(3), common::Duplicates::keep_last);
    } catch (const std::exception&) {
      // One unreadable row fails the whole answer instead of being left out of it.
      throw internal();
    }
    entries.push_back({{"bundleVersion", row.column_int(5)},
                       {"createdAt", row.column_int(4)},
                       {"id", id},
                       {"model", row.column_text(0)},
                       {"modelFingerprint", row.column_text(6)},
                       {"request", std::move(request)},
                       {"result", std::move(result)},
                       {"revision", row.column_int(1)}});
  }
  return {{"entries", std::move(entries)}, {"historical", true}, {"partial", window.partial}};
}

}  // namespace knowledge_service
