/*
 * Answers questions from the plans stored in the geo_plans table: one function matches a question
 * against a project's active plans, the other reopens a single plan by its digest. Both check
 * access before touching the table and again just before returning. Both pass the stored text
 * through the same parsing and readability check, so one unreadable active plan refuses a whole
 * search. The search hashes the raw stored text of each plan, and reopening hashes that text again
 * to compare.
 */
#include "project_sources/geo.hpp"

#include "doors/project_access.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include "knowledge/geo.hpp"
#include "knowledge/records.hpp"

#include <string>

namespace project_sources {
namespace {

using nlohmann::json;

// Caps the rows of one search: with 130 active plans at most 100 are searched, and the answer is
// then marked partial.
constexpr std::size_t plans_read = 100;
// A stored text that is not JSON counts as active, so that reading it refuses
// the search instead of failing the query.
constexpr std::string_view active =
    "(NOT json_valid(document_json) OR (COALESCE(json_extract(document_json,'$.deleted'),0)<>1 AND "
    "COALESCE(json_extract(document_json,'$.archived'),0)<>1))";

void require_allowed(const sqlite::Connection& db, std::string_view project) {
  if (!project_access::allowed(db, project, project_access::now())) throw project_access::denied();
}

// The stored document parsed, once readable as plan `plan_id` of the project.
json readable_plan(std::string_view text, std::string_view project, std::string_view plan_id) {
  json plan;
  try {
    plan = common::parse_json(text);
  } catch (const std::exception&) {
    throw geo_invalid();
  }
  if (!knowledge::geo::readable(plan, project, plan_id)) throw geo_invalid();
  return plan;
}

}  // namespace

domain::AppError geo_invalid() {
  return domain::AppError::validation("Plan modifié ou inaccessible : relancez la recherche.");
}

json geo_search(const sqlite::Connection& db, std::string_view project, std::string_view query) {
  require_allowed(db, project);
  if (!knowledge::records::query(query)) throw geo_invalid();
  // Counted with the same filter but without the row limit, so comparing it with the plans
  // searched shows whether the limit or the byte budget left some out.
  const std::int64_t total =
      db.query_int("SELECT count(*) FROM geo_plans WHERE project_id=?1 AND " + std::string(active), project);
  json items = json::array();
  bool partial = false;
  std::int64_t searched = 0;
  std::size_t read = 0;
  sqlite::Statement plans = db.prepare("SELECT id,document_json FROM geo_plans WHERE project_id=?1 AND " +
                                       std::string(active) + " ORDER BY updated_at DESC,id LIMIT " +
                                       std::to_string(plans_read));
  plans.bind_all(project);
  while (plans.step()) {
    const std::string id = plans.column_text(0);
    const std::string_view document = plans.column_view(1);
    // A document is added only after passing this test, so read stays within geo_budget and the
    // subtraction cannot wrap. With 15 MiB read, a 2 MiB document ends the search, even if a
    // smaller one follows.
    if (document.size() > geo_budget - read) {
      partial = true;
      break;
    }
    read += document.size();
    const json plan = readable_plan(document, project, id);
    const auto found = knowledge::geo::matches(plan, project, id, common::sha256_hex(document), query);
    if (!found) throw geo_invalid();
    // Tested before copying: the loop below stops at the cap, after which the size alone could not
    // tell an exact fit from dropped matches.
    if (found->truncated || items.size() + found->matches.size() > knowledge::geo::max_matches) partial = true;
    for (const json& item : found->matches) {
      if (items.size() == knowledge::geo::max_matches) break;
      items.push_back(item);
    }
    ++searched;
  }
  // Checked against a fresh time, so a right that ended while the plans were being read still
  // refuses the answer.
  project_access::require(db, project, project_access::now());
  return {{"indexedArchives", searched},
          {"items", std::move(items)},
          {"limitations",
           {"Recherche dans les repères enregistrés des plans géographiques actifs de ce chantier ; les PDF et "
            "images sources ne sont pas intégralement indexés ici.",
            "Les décisions de revue sont conservées ; un objet trouvé ne confirme ni son implantation réelle ni son "
            "état actuel."}},
          {"partial", partial || searched != total},
          {"pipeline", geo_pipeline},
          {"totalArchives", total}};
}

json geo_plan(const sqlite::Connection& db, std::string_view project, std::string_view plan_id,
              std::string_view expected_sha) {
  require_allowed(db, project);
  sqlite::Statement row = db.prepare("SELECT document_json FROM geo_plans WHERE project_id=?1 AND id=?2");
  row.bind_all(project, plan_id);
  if (!row.step()) throw geo_invalid();
  const std::string_view document = row.column_view(0);
  // The size is tested first, so an oversized document is never hashed. The digest covers the raw
  // text, so even a change of spacing refuses the plan.
  if (document.size() > geo_budget || common::sha256_hex(document) != expected_sha) throw geo_invalid();
  json plan = readable_plan(document, project, plan_id);
  project_access::require(db, project, project_access::now());
  return plan;
}

}  // namespace project_sources
