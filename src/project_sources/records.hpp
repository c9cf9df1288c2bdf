// The ITE record fields source of a project ("ite-record-fields-1"): the
// latest frozen version of every live sheet snapshotted, cut into located
// passages and indexed in full text two versions per call; the passages
// searched for a question, newest versions first; and one indexed version
// opened again, with one proof per passage, only while a snapshot rebuilt now
// encodes to exactly the indexed text.
//
//   const json step = project_sources::records::prepare(db, project);   // until step["done"]
//   const json found = project_sources::records::search(db, project, "signal CV12");
//   const json opened = project_sources::records::version(db, project, found["items"][0]["versionId"]);
//
// Every function runs on the connection of the held store; a database error
// is thrown as sqlite::Error, which the store turns into its Storage refusal.
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include "knowledge/proof.hpp"
#include "knowledge/records.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace project_sources::records {

inline constexpr std::string_view pipeline = "ite-record-fields-1";
inline constexpr std::string_view title = "Version figée ITE";
/// The organisation of the passage identifiers without central profile binding.
inline constexpr std::string_view local_organization = "local";
/// The most bytes of stored inputs and result together that a snapshot reads.
inline constexpr std::size_t max_version_bytes = 1u << 20;

/// Validation "Version métier indisponible ou incohérente".
domain::AppError invalid();

/// One row of ite_versions as stored.
struct FrozenVersion {
  std::string id;
  std::string sheet_id;
  std::int64_t number = 0;
  std::string input_json;
  std::string result_json;
  std::string created_by;
  std::string created_at;
};

/// The snapshot of a frozen version for the project: {"authorId",
/// "authorName", "entityId", "payload": {"data": {"inputs", "result",
/// "title", "version": {"createdAt", "id"}}, "kind": "sheet"}, "projectId",
/// "revision"}. invalid() past max_version_bytes, for inputs that are not an
/// object of texts naming the project as "projectId", or a result that is not JSON.
nlohmann::json snapshot_of(const FrozenVersion& version, std::string_view project);

/// The sorted compact JSON text of a snapshot; invalid() when it cannot be written.
std::string encode(const nlohmann::json& snapshot);

/// Any JSON value read strictly from the whole text; invalid() otherwise.
nlohmann::json decode(std::string_view text);

/// The inputs of a snapshot as texts by name; invalid() otherwise.
knowledge::records::Inputs inputs_of(const nlohmann::json& snapshot);

/// The located passages of a snapshot; invalid() when the flattening refuses it.
std::vector<knowledge::records::Passage> passages_of(const nlohmann::json& snapshot);

/// The identifier of a passage, which is also that of its proof.
std::string passage_id(std::string_view organization, std::string_view project, std::string_view version_id,
                       std::string_view source_sha, const knowledge::records::Passage& passage);

/// One proof per passage of a snapshot whose encoded text has `source_sha`;
/// invalid() for a "createdAt" that is not RFC 3339, a "revision" that is not
/// a 64-bit integer, or passages the proof building refuses.
knowledge::ProofMap proofs_of(const nlohmann::json& snapshot, std::string_view organization,
                              std::string_view project, std::string_view source_sha);

/// The snapshot of the version while its sheet is live in the project;
/// invalid() otherwise.
nlohmann::json snapshot(const sqlite::Connection& db, std::string_view project, std::string_view version_id);

/// (latest versions of the project's live sheets, those indexed under the pipeline).
std::pair<std::int64_t, std::int64_t> coverage(const sqlite::Connection& db, std::string_view project);

/// Indexes the next two versions at most, in one transaction:
/// {"done", "pipeline", "prepared", "remaining"}.
nlohmann::json prepare(sqlite::Connection& db, std::string_view project);

/// At most 20 passages of the project's indexed latest versions matching the
/// question, newest versions first: {"indexedArchives", "items",
/// "limitations", "partial", "pipeline", "totalArchives"}.
nlohmann::json search(const sqlite::Connection& db, std::string_view project, std::string_view question);

/// An indexed version, proved unchanged: {"historical", "limitations",
/// "links", "pipeline", "proofs", "sourceSha", "state", "versionId"}.
nlohmann::json version(const sqlite::Connection& db, std::string_view project, std::string_view version_id);

/// The project deletion's erasure of the project's rows: the records' index,
/// inside the caller's transaction, after the tombstone that lets the retained
/// history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace project_sources::records
