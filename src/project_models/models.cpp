/*
 * Keeps the signed project releases, their version state and the analysis history in SQLite, and
 * tells which bindings and proofs the local data still supports. install verifies an envelope and
 * records it with the highest version seen; current gives back those same bytes so that they can
 * be decoded again. The state row also holds the latest time observed, which observe_clock uses to
 * detect a clock set back. installation_current and available_proofs compare content hashes with
 * the last synchronized states and disregard entities with unsent changes. The library release
 * comes from a source that must be registered first through use_library_source.
 */
#include "project_models/models.hpp"

#include "references/remote/documentary_key.hpp"
#include "doors/project_access.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/record.hpp"

#include <knowledge/history.hpp>

#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace project_models {
namespace {

using domain::AppError;
using nlohmann::json;

// In seconds, applied both to a clock that moves back and to a release issued slightly ahead of
// the local time.
constexpr std::int64_t clock_tolerance = 60;

// The members `names` in turn, or nothing when one is missing.
const json* member_path(const json& value, std::initializer_list<const char*> names) {
  // The result points into value, which must outlive it. Null means a missing step or a non-object
  // on the way; a member holding JSON null is still returned.
  const json* at = &value;
  for (const char* name : names) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(name);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

// Turns a parse failure into the common refusal, so stored text that is damaged reaches callers as
// an AppError.
json parsed_or_internal(std::string_view text) {
  try {
    return common::parse_json(text);
  } catch (const std::exception&) {
    throw internal();
  }
}

// The content hash of a value written as sorted compact JSON.
std::string digest_of(const json& value) { return common::sha256_hex(common::write_json(value)); }

// Guards library_source, which can be replaced while another thread reads it.
std::mutex library_mutex;
LibrarySource library_source;

}  // namespace

// Returns the organization, then the account, of the single profile binding. Access is checked
// first, so callers that start here need no check of their own.
std::pair<std::string, std::string> context(const sqlite::Connection& db, std::string_view project) {
  if (!project_access::allowed(db, project, project_access::now())) throw project_access::denied();
  sqlite::Statement row = db.prepare("SELECT organization_id,account_id FROM cloud_profile_binding WHERE id=1");
  if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "no central profile binding");
  return {row.column_text(0), row.column_text(1)};
}

// A valid signature does not say which project a release is for. One of another scope kind is
// refused like one for another project or organization.
void scoped(const knowledge::project::Bundle& bundle, std::string_view organization, std::string_view project) {
  const auto* scope = std::get_if<knowledge::Scope::Project>(&bundle.scope.value);
  if (scope == nullptr || scope->organization != organization || scope->project != project)
    throw AppError::validation("Paquet d’un autre chantier");
}

// True when the project's last synchronized state holds the installation record exactly as the
// binding was made for it. A project without such a state, or with a change still in the outbox,
// gives false, while a state that is not JSON throws.
bool installation_current(const sqlite::Connection& db, std::string_view project,
                          const knowledge::project::Binding& binding) {
  // With a local change waiting or refused, the synchronized state no longer describes what the
  // user sees, so its hash would prove nothing.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE entity_id=?1 AND kind='project' AND status "
                   "IN('pending','blocked','conflict','quarantined','rejected'))",
                   project) != 0)
    return false;
  const std::optional<std::string> state =
      db.query_optional_text("SELECT state_json FROM sync_bases WHERE kind='project' AND entity_id=?1", project);
  if (!state) return false;
  const json parsed = parsed_or_internal(*state);
  const json* project_id = member_path(parsed, {"projectId"});
  if (project_id == nullptr || !project_id->is_string() || project_id->get_ref<const std::string&>() != project)
    return false;
  const json* records = member_path(parsed, {"payload", "data", "records"});
  if (records == nullptr || !records->is_array()) return false;
  for (const json& record : *records) {
    const json* id = member_path(record, {"id"});
    const json* kind = member_path(record, {"kind"});
    if (id == nullptr || !id->is_string() || *id != binding.installation_id) continue;
    if (kind == nullptr || *kind != "installation") continue;
    // The whole record is hashed, so a change to any of its members breaks the match. On a
    // mismatch the search goes on, as a later record may carry the same id.
    if (digest_of(record) == binding.installation_fingerprint) return true;
  }
  return false;
}

// Refuses a clock that moved back beyond the tolerance, then advances the stored time. After 1000
// was observed, 940 passes and 939 is refused. Without a state row, as before the first install,
// it does neither.
void observe_clock(sqlite::Connection& db, std::string_view organization, std::string_view project,
                   std::int64_t now) {
  sqlite::Statement row =
      db.prepare("SELECT last_observed_at FROM project_model_state WHERE organization_id=?1 AND project_id=?2");
  row.bind_all(organization, project);
  if (row.step() && now + clock_tolerance < row.column_int(0))
    throw AppError::validation("Recul d’horloge détecté");
  // max keeps the stored time from going down when now lies within the tolerance; otherwise small
  // steps back could add up unnoticed.
  db.execute("UPDATE project_model_state SET last_observed_at=max(last_observed_at,?3) WHERE organization_id=?1 AND "
             "project_id=?2",
             organization, project, now);
}

// Keeps an analysis under its scenario's id. Saving the same request, result and bundle version
// again changes nothing and keeps the first creation time; any difference under that id is
// refused, so a stored analysis is not overwritten.
void save_history(sqlite::Connection& db, std::string_view organization, std::string_view project,
                  const knowledge::project::Bundle& bundle, const knowledge::impact::Scenario& scenario,
                  const knowledge::project::BoundOutcome& outcome, std::int64_t now) {
  const std::string request = common::to_text(scenario);
  const std::string result = common::to_text(outcome);
  // Checked before the transaction opens; the cap covers both texts together.
  if (request.size() + result.size() > knowledge::history::analysis_cap)
    throw AppError::validation("Analyse trop volumineuse pour être conservée : réduisez le modèle ou le scénario");
  sqlite::Transaction transaction(db);
  sqlite::Statement stored = db.prepare(
      "SELECT request,result,bundle_version FROM project_model_history WHERE organization_id=?1 AND project_id=?2 "
      "AND id=?3");
  stored.bind_all(organization, project, scenario.id);
  if (stored.step()) {
    if (stored.column_view(0) != request || stored.column_view(1) != result ||
        stored.column_int(2) != static_cast<std::int64_t>(bundle.version))
      throw AppError::validation("Identifiant de scénario déjà utilisé");
    // Leaves without a commit because nothing was written.
    return;
  }
  db.execute("INSERT OR IGNORE INTO project_model_history VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)", organization, project,
             scenario.id, outcome.binding_id, static_cast<std::int64_t>(bundle.version),
             static_cast<std::int64_t>(bundle.reference_version), request, result, now);
  transaction.commit();
}

// Works in two passes: the first reads ids and sizes, newest first, for knowledge::history::newest
// to choose a window, and the second loads the texts of the chosen ids alone. partial comes from
// that window.
json history(const sqlite::Connection& db, std::string_view organization, std::string_view project) {
  std::vector<knowledge::history::Stored> newest;
  // The cast to BLOB makes length count bytes; on text SQLite counts characters, so "é" would
  // weigh 1 instead of 2. The id settles the order of rows created in the same second.
  sqlite::Statement rows = db.prepare(
      "SELECT id,length(CAST(request AS BLOB))+length(CAST(result AS BLOB)) FROM project_model_history WHERE "
      "organization_id=?1 AND project_id=?2 ORDER BY created_at DESC,id DESC LIMIT ?3");
  rows.bind_all(organization, project, static_cast<std::int64_t>(knowledge::history::read_limit));
  while (rows.step()) newest.push_back({rows.column_text(0), static_cast<std::uint64_t>(rows.column_int(1))});
  const knowledge::history::Window window = knowledge::history::newest(newest);

  json entries = json::array();
  sqlite::Statement row = db.prepare(
      "SELECT request,result,bundle_version,reference_version,created_at FROM project_model_history WHERE "
      "organization_id=?1 AND project_id=?2 AND id=?3");
  for (const std::string& id : window.ids) {
    // The statement is reused: SQLite refuses new bindings on one that has been stepped and not
    // reset.
    row.reset();
    row.bind_all(organization, project, id);
    if (!row.step()) throw sqlite::Error(sqlite::Error::no_row, "history row gone");
    entries.push_back({{"bundleVersion", row.column_int(2)},
                       {"createdAt", row.column_int(4)},
                       {"historical", true},
                       {"id", id},
                       {"referenceVersion", row.column_int(3)},
                       {"request", parsed_or_internal(row.column_view(0))},
                       {"result", parsed_or_internal(row.column_view(1))}});
  }
  return {{"entries", std::move(entries)}, {"historical", true}, {"partial", window.partial}};
}

// Checks the access, signature, scope and dates before the transaction opens, then the version
// against the highest one installed. The release row and the state row are written together, so
// the state cannot point at an envelope that was not stored.
json install(sqlite::Connection& db, std::string_view project, std::string_view envelope,
             const common::VerifyingKey& key, const knowledge::bundle::Bundle& release, std::int64_t now) {
  const std::string organization = context(db, project).first;
  const knowledge::project::Bundle bundle = decode(envelope, key, release);
  scoped(bundle, organization, project);
  if (bundle.expires_at < now || bundle.issued_at > now + clock_tolerance)
    throw AppError::validation("Publication expirée ou horloge incohérente");

  sqlite::Transaction transaction(db);
  // Zero and no digest stand for a project without a state row.
  std::int64_t max_version = 0;
  std::string max_digest;
  sqlite::Statement state =
      db.prepare("SELECT max_version,max_digest FROM project_model_state WHERE organization_id=?1 AND project_id=?2");
  state.bind_all(organization, project);
  if (state.step()) {
    max_version = state.column_int(0);
    max_digest = state.column_text(1);
  }
  const std::string digest = common::sha256_hex(envelope);
  const auto version = static_cast<std::int64_t>(bundle.version);
  // Blocks a return to an older release and two contents under one version. With 7 installed, 6 is
  // refused, 7 passes if its envelope is byte for byte the same, and 8 passes.
  if (version < max_version || (version == max_version && digest != max_digest)) throw internal();
  // Inside the transaction, so a later failure also undoes the time it recorded.
  observe_clock(db, organization, project, now);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(envelope.data()), envelope.size());
  // Installing the same version again leaves its first row in place.
  sqlite::Statement release_row = db.prepare("INSERT OR IGNORE INTO project_model_releases VALUES(?1,?2,?3,?4,?5)");
  release_row.bind_all(organization, project, version, bytes, now);
  release_row.run();
  // The version is bound once and fills both max_version and installed_version. The last observed
  // time takes the larger value, so an install within the clock tolerance does not lower it.
  db.execute(
      "INSERT INTO project_model_state VALUES(?1,?2,?3,?4,?3,?5) ON CONFLICT(organization_id,project_id) DO UPDATE "
      "SET max_version=excluded.max_version,max_digest=excluded.max_digest,installed_version=excluded.installed_"
      "version,last_observed_at=max(project_model_state.last_observed_at,excluded.last_observed_at)",
      organization, project, version, digest, now);
  transaction.commit();
  return {{"bindings", bundle.bindings.size()},
          {"referenceVersion", bundle.reference_version},
          {"version", bundle.version}};
}

// Gives the envelope as it was received, not checked again here: callers pass it through decode.
// The join on installed_version picks the one in use among the versions kept.
std::string current(const sqlite::Connection& db, std::string_view organization, std::string_view project) {
  sqlite::Statement row = db.prepare(
      "SELECT r.envelope FROM project_model_releases r JOIN project_model_state s ON "
      "s.organization_id=r.organization_id AND s.project_id=r.project_id AND s.installed_version=r.version WHERE "
      "s.organization_id=?1 AND s.project_id=?2");
  row.bind_all(organization, project);
  if (!row.step()) throw AppError::validation(std::string(not_installed));
  const sqlite::Blob envelope = row.column_blob(0);
  return {envelope.begin(), envelope.end()};
}

// Keeps the proofs whose file_id and source_sha match a sheet version and the hash of its
// synchronized state. Proofs without a match are left out silently, so evaluation goes on without
// them.
knowledge::ProofMap available_proofs(const sqlite::Connection& db, std::string_view organization,
                                     std::string_view project, const knowledge::ProofMap& proofs) {
  // SQLite's JSON functions fail the whole query on a text that is not JSON:
  // such a state of a sheet of the project is refused here instead.
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM sync_bases b JOIN ite_sheets s ON s.id=b.entity_id AND "
                   "s.project_id=?1 WHERE b.kind='sheet' AND NOT json_valid(b.state_json))",
                   project) != 0)
    throw internal();
  std::set<std::pair<std::string, std::string>> evidence;
  // A state counts if it cites the sheet's highest version, the sheet is not deleted and no change
  // of it waits in the outbox. With versions 3 and 4 stored, a state citing 3 backs nothing. The
  // organization must be the one of the profile binding.
  sqlite::Statement rows = db.prepare(
      "SELECT b.state_json FROM sync_bases b JOIN ite_versions v ON json_valid(b.state_json) AND "
      "v.id=json_extract(b.state_json,'$.payload.data.version.id') JOIN ite_sheets s ON s.id=v.sheet_id AND "
      "s.project_id=?1 AND s.deleted_at IS NULL WHERE b.kind='sheet' AND EXISTS(SELECT 1 FROM cloud_profile_binding "
      "WHERE id=1 AND organization_id=?2) AND json_extract(b.state_json,'$.projectId')=?1 AND NOT EXISTS(SELECT 1 "
      "FROM ite_versions n WHERE n.sheet_id=v.sheet_id AND n.version>v.version) AND NOT EXISTS(SELECT 1 FROM "
      "sync_outbox o WHERE o.entity_id=s.id AND o.status IN('pending','blocked','conflict','quarantined','rejected'))");
  rows.bind_all(project, organization);
  while (rows.step()) {
    const json state = parsed_or_internal(rows.column_view(0));
    const json* version = member_path(state, {"payload", "data", "version", "id"});
    if (version == nullptr || !version->is_string()) continue;
    std::string digest;
    try {
      // Hashes the whole state, not just its version, so any change in the sheet's synchronized
      // content withdraws the proof.
      digest = digest_of(state);
    } catch (const std::exception&) {
      throw internal();
    }
    evidence.emplace(version->get<std::string>(), std::move(digest));
  }
  knowledge::ProofMap available;
  // Both halves must match: the right version id with another hash is not enough.
  for (const auto& [id, proof] : proofs)
    if (evidence.contains({proof.file_id, proof.source_sha})) available.emplace(id, proof);
  return available;
}

// Parses the key text at each call; a key that cannot be read is a refusal with the parser's
// message.
common::VerifyingKey verification_key() {
  const auto key = common::public_key(references::remote::documentary_key_text());
  if (!key) throw AppError::validation(std::string(key.error().message));
  return *key;
}

void use_library_source(LibrarySource source) {
  const std::lock_guard held(library_mutex);
  library_source = std::move(source);
}

knowledge::bundle::Bundle library_release(const sqlite::Connection& db) {
  LibrarySource source;
  {
    const std::lock_guard held(library_mutex);
    // Copied under the lock and called after its release, so a slow source does not hold up
    // use_library_source and one that calls it does not deadlock. A replacement takes effect at
    // the next call.
    source = library_source;
  }
  if (!source) throw AppError::validation(std::string(no_library));
  return source(db);
}

// Selects by project alone, so the rows of every organization go. It opens no transaction: the
// caller's makes the three deletions one.
void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM project_model_history WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_model_releases WHERE project_id=?1", project_id);
  db.execute("DELETE FROM project_model_state WHERE project_id=?1", project_id);
}

}  // namespace project_models
