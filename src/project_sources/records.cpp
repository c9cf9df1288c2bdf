// The ITE record fields source on the database: snapshots of stored
// versions, coverage, the indexing batches and the search.
#include "project_sources/records.hpp"

#include "doors/project_access.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include "knowledge/label_tokens.hpp"

#include <string>

namespace project_sources::records {
namespace {

using nlohmann::json;

// The version `v` is the latest of its sheet `s`, which is live in project ?1.
constexpr std::string_view latest_live =
    "s.project_id=?1 AND s.deleted_at IS NULL AND NOT EXISTS(SELECT 1 FROM ite_versions n WHERE "
    "n.sheet_id=v.sheet_id AND n.version>v.version)";
// The search asks for one row more than this, to learn whether it leaves any out.
constexpr std::size_t max_items = 20;

// The gate of prepare, search and version. The functions snapshot and coverage do not call it and
// leave the check to their callers.
void require_allowed(const sqlite::Connection& db, std::string_view project) {
  if (!project_access::allowed(db, project, project_access::now())) throw project_access::denied();
}

// The result goes into every passage identifier, so an installation without the binding row
// derives its identifiers from "local".
std::string organization(const sqlite::Connection& db) {
  sqlite::Statement row = db.prepare("SELECT organization_id FROM cloud_profile_binding WHERE id=1");
  return row.step() ? row.column_text(0) : std::string(local_organization);
}

// Stored as a JSON array so that the search can open it with json_each and compare whole labels
// instead of parts of the text.
std::string labels_of(std::string_view text) {
  const auto tokens = knowledge::traversal::label_tokens(text);
  return common::write_json(json(tokens));
}

// Each term quoted, the quoted terms as alternatives; terms hold only
// letters and digits, so no quotation mark needs escaping.
std::string match_expression(const std::vector<std::string>& terms) {
  // The terms signal and cv12 give "signal" OR "cv12", so one matching term is enough. Inside
  // quotes, a term spelled like a search operator stays plain text.
  std::string expression;
  for (const std::string& term : terms) {
    if (!expression.empty()) expression += " OR ";
    expression += '"' + term + '"';
  }
  return expression;
}

// Rebuilds all the index rows of one version from its stored row. It opens no transaction: prepare
// holds one around the batch, so that the deletions and insertions below take effect together.
void index_version(sqlite::Connection& db, std::string_view project, std::string_view organization,
                   const std::string& version_id) {
  const json state = snapshot(db, project, version_id);
  const std::string payload = encode(state);
  const std::string source_sha = common::sha256_hex(payload);
  const auto passages = passages_of(state);
  // The full text rows must go first: they are found through the passages table, and once that is
  // emptied the subquery would match nothing and leave them behind.
  db.execute("DELETE FROM project_record_fts WHERE id IN(SELECT id FROM project_record_passages WHERE version_id=?1)",
             version_id);
  db.execute("DELETE FROM project_record_passages WHERE version_id=?1", version_id);
  // A version already indexed under another pipeline name has a row here, which prepare does not
  // count as indexed. The conflict clause replaces its digest, pipeline and payload in place.
  db.execute("INSERT INTO project_record_sources VALUES(?1,?2,?3,?4,?5) ON CONFLICT(version_id) DO UPDATE SET "
             "source_sha=excluded.source_sha,pipeline=excluded.pipeline,payload=excluded.payload",
             version_id, project, source_sha, pipeline, payload);
  for (const knowledge::records::Passage& passage : passages) {
    // The same identifier goes into both tables, because the search joins a full text hit to its
    // passage by it.
    const std::string id = passage_id(organization, project, version_id, source_sha, passage);
    db.execute_cached("INSERT INTO project_record_passages VALUES(?1,?2,?3,?4,?5,?6)", id, version_id, project,
                      passage.locator, passage.text, labels_of(passage.text));
    db.execute_cached("INSERT INTO project_record_fts(id,project_id,text) VALUES(?1,?2,?3)", id, project,
                      passage.text);
  }
}

}  // namespace

// Serves older versions as well as the latest. An unknown version, one of another project and one
// on a deleted sheet all get the same refusal.
json snapshot(const sqlite::Connection& db, std::string_view project, std::string_view version_id) {
  sqlite::Statement row = db.prepare(
      "SELECT v.sheet_id,v.version,v.input_json,v.result_json,v.created_by,v.created_at FROM ite_versions v "
      "JOIN ite_sheets s ON s.id=v.sheet_id WHERE v.id=?2 AND s.project_id=?1 AND s.deleted_at IS NULL");
  row.bind_all(project, version_id);
  if (!row.step()) throw invalid();
  // Measured on views of the columns, before the texts are copied into strings.
  if (row.column_view(2).size() + row.column_view(3).size() > max_version_bytes) throw invalid();
  const FrozenVersion version{std::string(version_id), row.column_text(0), row.column_int(1), row.column_text(2),
                              row.column_text(3),      row.column_text(4), row.column_text(5)};
  return snapshot_of(version, project);
}

std::pair<std::int64_t, std::int64_t> coverage(const sqlite::Connection& db, std::string_view project) {
  // The left join keeps versions that have no index row, and count(r.version_id) skips their
  // nulls. Five live sheets with three latest versions indexed give {5, 3}; a version indexed only
  // under another pipeline counts in the first number alone.
  sqlite::Statement row = db.prepare(
      "SELECT count(*),count(r.version_id) FROM ite_versions v JOIN ite_sheets s ON s.id=v.sheet_id LEFT JOIN "
      "project_record_sources r ON r.version_id=v.id AND r.project_id=?1 AND r.pipeline=?2 WHERE " +
      std::string(latest_live));
  row.bind_all(project, pipeline);
  row.step();
  return {row.column_int(0), row.column_int(1)};
}

// Callers repeat this until done. With five versions waiting, successive calls report 2, 2 and 1
// prepared and 3, 1 and 0 remaining.
json prepare(sqlite::Connection& db, std::string_view project) {
  require_allowed(db, project);
  sqlite::Transaction transaction(db);
  const std::string organization_id = organization(db);
  // The identifiers are gathered first and the reading statement ends with its block, before
  // index_version writes to the table the query reads.
  std::vector<std::string> batch;
  {
    sqlite::Statement rows = db.prepare(
        "SELECT v.id FROM ite_versions v JOIN ite_sheets s ON s.id=v.sheet_id WHERE " + std::string(latest_live) +
        " AND NOT EXISTS(SELECT 1 FROM project_record_sources r WHERE r.version_id=v.id AND r.project_id=?1 AND "
        "r.pipeline=?2) ORDER BY v.id LIMIT 2");
    rows.bind_all(project, pipeline);
    while (rows.step()) batch.push_back(rows.column_text(0));
  }
  for (const std::string& version_id : batch) index_version(db, project, organization_id, version_id);
  // Placed before the commit, so that access lost during the indexing leaves the batch
  // uncommitted.
  project_access::require(db, project, project_access::now());
  // Read inside the transaction, so the counts include the versions just indexed.
  const auto [total, indexed] = coverage(db, project);
  transaction.commit();
  return {{"done", total == indexed},
          {"pipeline", pipeline},
          {"prepared", batch.size()},
          {"remaining", total - indexed}};
}

json search(const sqlite::Connection& db, std::string_view project, std::string_view question) {
  require_allowed(db, project);
  const auto parsed = knowledge::records::query(question);
  if (!parsed) throw invalid();
  // Terms are alternatives, but identifiers are all required: the query drops a passage as soon as
  // one wanted label is missing from its labels. Wanting A1 and B2 drops a passage labelled A1
  // alone, while an empty list drops nothing.
  const std::string wanted_labels = common::write_json(json(parsed->identifiers));
  // Passages of a superseded version can remain in the index, so the join back to the versions and
  // sheets is what keeps them, and those of deleted sheets, out of the answer.
  sqlite::Statement rows = db.prepare(
      "SELECT p.id,p.text,p.locator,v.id,v.version,v.created_at,r.source_sha FROM project_record_fts "
      "JOIN project_record_passages p ON p.id=project_record_fts.id "
      "JOIN project_record_sources r ON r.version_id=p.version_id AND r.project_id=p.project_id AND r.pipeline=?2 "
      "JOIN ite_versions v ON v.id=p.version_id JOIN ite_sheets s ON s.id=v.sheet_id "
      "WHERE project_record_fts MATCH ?3 AND p.project_id=?1 AND " +
      std::string(latest_live) +
      " AND NOT EXISTS(SELECT 1 FROM json_each(?4) w WHERE w.value NOT IN(SELECT l.value FROM json_each(p.labels) l))"
      " ORDER BY v.created_at DESC,p.id LIMIT " +
      std::to_string(max_items + 1));
  rows.bind_all(project, pipeline, match_expression(parsed->terms), wanted_labels);
  json items = json::array();
  bool more = false;
  while (rows.step()) {
    // Reached only by a 21st row, which is not returned and only marks the answer as partial.
    if (items.size() == max_items) {
      more = true;
      break;
    }
    const std::string source_sha = rows.column_text(6);
    items.push_back({{"createdAt", rows.column_text(5)},
                     {"documentNumber", title},
                     {"extractionSha", common::sha256_hex(std::string(pipeline) + ":" + source_sha)},
                     {"id", rows.column_text(0)},
                     {"locator", rows.column_text(2)},
                     {"revision", rows.column_int(4)},
                     {"sourceKind", "localVersion"},
                     {"sourceSha", source_sha},
                     {"text", rows.column_text(1)},
                     {"versionId", rows.column_text(3)}});
  }
  // Versions still waiting for prepare also make the answer partial, even when fewer than 20
  // passages matched.
  const auto [total, indexed] = coverage(db, project);
  return {{"indexedArchives", indexed},
          {"items", std::move(items)},
          {"limitations",
           {"Versions figées locales, y compris celles reçues par la synchronisation métier ; aucune transmission "
            "supplémentaire.",
            "Numérotation et empreinte du stockage local, distinctes de celles du serveur.",
            "Champs historiques sans preuve d’état actuel ; aucune connexion électrique déduite."}},
          {"partial", more || total != indexed},
          {"pipeline", pipeline},
          {"totalArchives", total}};
}

json version(const sqlite::Connection& db, std::string_view project, std::string_view version_id) {
  require_allowed(db, project);
  sqlite::Statement row = db.prepare(
      "SELECT source_sha,payload FROM project_record_sources WHERE version_id=?1 AND project_id=?2 AND pipeline=?3");
  row.bind_all(version_id, project, pipeline);
  if (!row.step()) throw invalid();
  const std::string source_sha = row.column_text(0);
  const std::string payload = row.column_text(1);
  // First check: the stored payload must still match its own digest. This alone would not notice a
  // change in the version's row.
  if (common::sha256_hex(payload) != source_sha) throw invalid();
  json state = snapshot(db, project, version_id);
  // Second check: the snapshot rebuilt from the current row must encode to the indexed text, byte
  // for byte. From here on, source_sha holds for state as well, which the proofs below rely on.
  if (encode(state) != payload) throw invalid();
  const knowledge::records::Inputs inputs = inputs_of(state);
  json proofs = json::object();
  for (const auto& [id, proof] : proofs_of(state, organization(db), project, source_sha))
    proofs[id] = common::to_value(proof);
  json links = json::array();
  // A missing or empty installationId gives no link, and neither does an identifier with no row in
  // this project. A linked row whose fields are not valid JSON refuses the whole call through
  // decode.
  if (const auto named = inputs.find("installationId"); named != inputs.end() && !named->second.empty()) {
    sqlite::Statement installation =
        db.prepare("SELECT fields_json FROM installations WHERE id=?1 AND project_id=?2");
    installation.bind_all(named->second, project);
    if (installation.step())
      links.push_back({{"id", named->second},
                       {"kind", "installation"},
                       {"locator", "/inputs/installationId"},
                       {"record", {{"fields", decode(installation.column_view(0))}}},
                       {"status", "documentary"}});
  }
  return {{"historical", true},
          {"limitations",
           {"Liaisons documentaires explicites, sans validation électrique ni preuve d’état actuel.",
            "Les intitulés liés proviennent du registre local courant ; les champs de la fiche restent historiques.",
            "La date est celle de la version figée, pas une durée de validité technique."}},
          {"links", std::move(links)},
          {"pipeline", pipeline},
          {"proofs", std::move(proofs)},
          {"sourceSha", source_sha},
          {"state", std::move(state)},
          {"versionId", version_id}};
}

// Filters by project alone, so rows of superseded versions and of other pipelines go too. The full
// text rows carry their own project_id and need no lookup through the passages, unlike in
// index_version.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM project_record_fts WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_record_passages WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_record_sources WHERE project_id=?1", project_id);
}

}  // namespace project_sources::records
