// The journal repairs that retire what the server can never accept: chunks
// of a file refused as purged that nothing here cites any more, the
// operations of a document deleted here before the server ever accepted it,
// and those of a document whose deletion the server accepted with its
// orphan purged files. One walk retires the rows and issues their unsent
// dependants again behind what the retired rows depended on.
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"
#include "journal/reissue.hpp"

#include "sync_protocol/payload.hpp"

#include <compare>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace journal {
namespace {

namespace geo = sync_protocol::geo;
namespace pd = sync_protocol::project_document;
using sync_protocol::Operation;

// A record of one organisation's project: a file by its sourceId, a
// document by its entity.
struct ProjectRecord {
  common::Uuid organization;
  common::Uuid project;
  common::Uuid id;
  friend auto operator<=>(const ProjectRecord&, const ProjectRecord&) = default;
};

ProjectRecord record_of(const PurgedUpload& upload) { return {upload.organization, upload.project, upload.source}; }

ProjectRecord file_of(const Operation& operation, const common::Uuid& source) {
  return {operation.organization_id, operation.project_id, source};
}

ProjectRecord entity_of(const Operation& operation) {
  return {operation.organization_id, operation.project_id, operation.entity_id};
}

bool unsettled_repairable(const std::string& status) {
  return status == "pending" || status == "blocked" || status == "rejected";
}

// Supersedes the rows `retired` picks among the pending, blocked and
// rejected ones, and issues again every pending or blocked row whose
// dependency left the chain, behind what that dependency stood for, when
// the dependency belongs to its organisation and project. Answers the rows
// superseded.
std::size_t retirement_walk(sqlite::Connection& db, const std::vector<JournalEntry>& entries,
                            const std::function<bool(const Operation&)>& retired) {
  std::map<common::Uuid, std::optional<common::Uuid>> replaced;
  std::size_t superseded = 0;
  for (const JournalEntry& entry : entries) {
    if (!unsettled_repairable(entry.status)) continue;
    const Operation& operation = entry.operation;
    const auto moved = operation.dependency ? replaced.find(*operation.dependency) : replaced.end();
    const std::optional<common::Uuid> dependency = moved != replaced.end() ? moved->second : operation.dependency;
    if (retired(operation)) {
      supersede(db, operation.operation_id);
      replaced[operation.operation_id] = dependency;
      ++superseded;
      continue;
    }
    if (moved == replaced.end() || entry.status == "rejected") continue;
    const auto request = db.query_optional_text_cached("SELECT request_json FROM sync_outbox WHERE operation_id=?1",
                                                       operation.dependency->to_string());
    if (!request) throw sqlite::Error(sqlite::Error::no_row, "dependency missing from the journal");
    const auto followed = decode<Operation>(*request);
    if (followed.organization_id != operation.organization_id || followed.project_id != operation.project_id)
      continue;
    replaced[operation.operation_id] = issue_again(db, operation, dependency, entry.base);
    ++superseded;
  }
  return superseded;
}

// Whether an unsettled file or document row exists: only those are retired,
// and only their retirement moves the rest.
bool retirable_rows(const sqlite::Connection& db) {
  return db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE status IN('pending','blocked','rejected') "
                             "AND kind IN('geo_source','project_document'))") != 0;
}

const geo::GeoSource* chunk_of(const Operation& operation) { return operation.payload.get_if<geo::GeoSource>(); }
const pd::ProjectDocument* document_of(const Operation& operation) {
  return operation.payload.get_if<pd::ProjectDocument>();
}

}  // namespace

std::size_t retire_unsendable_requests(sqlite::Connection& db) {
  if (!storage_guard([&] { return retirable_rows(db); })) return 0;
  const std::vector<JournalEntry> entries = repairable_journal(db);
  return storage_guard([&] {
    std::set<ProjectRecord> retired_sources;
    for (const PurgedUpload& upload : purged_source_uploads(entries)) {
      const bool cited =
          db.query_int("SELECT EXISTS(SELECT 1 FROM project_documents d,json_tree(d.payload) j WHERE d.project_id=?1 "
                       "AND coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND j.value=?2) OR EXISTS(SELECT 1 FROM "
                       "sync_outbox o,json_tree(o.request_json) j WHERE o.kind='geo_plan' AND "
                       "o.status IN('pending','blocked','rejected','conflict','quarantined') AND o.project_id=?1 AND "
                       "j.value=?2)",
                       upload.project.to_string(), upload.source.to_string()) != 0;
      if (!cited) retired_sources.insert(record_of(upload));
    }
    std::set<ProjectRecord> never_accepted_deletions;
    for (const JournalEntry& entry : entries) {
      if (document_of(entry.operation) == nullptr || !unsettled_repairable(entry.status)) continue;
      if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM project_documents WHERE id=?1 AND project_id=?2 AND "
                              "coalesce(json_extract(payload,'$.deleted'),0)=1) AND NOT EXISTS(SELECT 1 FROM "
                              "sync_bases WHERE kind='project_document' AND entity_id=?1)",
                              entry.operation.entity_id.to_string(), entry.operation.project_id.to_string()) != 0)
        never_accepted_deletions.insert(entity_of(entry.operation));
    }
    return retirement_walk(db, entries, [&](const Operation& operation) {
      if (const auto* chunk = chunk_of(operation)) return retired_sources.contains(file_of(operation, chunk->source_id));
      return document_of(operation) != nullptr && never_accepted_deletions.contains(entity_of(operation));
    });
  });
}

std::size_t retire_deleted_document_uploads(sqlite::Connection& db) {
  if (!storage_guard([&] { return retirable_rows(db); })) return 0;
  const std::vector<JournalEntry> entries = repairable_journal(db);
  return storage_guard([&] {
    std::set<ProjectRecord> deleted_documents;
    std::set<ProjectRecord> orphan_files;
    for (const JournalEntry& entry : entries) {
      const auto* document = document_of(entry.operation);
      if (document == nullptr) continue;
      const auto accepted = db.query_optional_text_cached(
          "SELECT state_json FROM sync_bases WHERE kind='project_document' AND entity_id=?1",
          entry.operation.entity_id.to_string());
      if (!accepted) continue;
      const auto state = decode<sync_protocol::State>(*accepted);
      const auto* accepted_document = state.payload.get_if<pd::ProjectDocument>();
      if (state.project_id != entry.operation.project_id || accepted_document == nullptr ||
          !accepted_document->deleted)
        continue;
      deleted_documents.insert(entity_of(entry.operation));
      for (const pd::DocumentVersion& version : document->versions)
        for (const auto& cited : version.sources()) orphan_files.insert(file_of(entry.operation, cited.first));
    }
    std::erase_if(orphan_files, [&](const ProjectRecord& file) {
      // A citation that cannot be looked up counts as one: the file stays.
      try {
        return db.query_int_cached(
                   "SELECT EXISTS(SELECT 1 FROM project_documents d,json_tree(d.payload) j WHERE d.project_id=?1 AND "
                   "coalesce(json_extract(d.payload,'$.deleted'),0)=0 AND j.value=?2) OR EXISTS(SELECT 1 FROM "
                   "geo_plans g,json_tree(g.document_json) j WHERE g.project_id=?1 AND j.value=?2)",
                   file.project.to_string(), file.id.to_string()) != 0;
      } catch (const sqlite::Error&) {
        return true;
      }
    });
    std::set<ProjectRecord> purged_files;
    for (const PurgedUpload& upload : purged_source_uploads(entries)) purged_files.insert(record_of(upload));
    return retirement_walk(db, entries, [&](const Operation& operation) {
      if (const auto* chunk = chunk_of(operation)) {
        const ProjectRecord file = file_of(operation, chunk->source_id);
        return orphan_files.contains(file) && purged_files.contains(file);
      }
      return document_of(operation) != nullptr && deleted_documents.contains(entity_of(operation));
    });
  });
}

}  // namespace journal
