// The journal repairs of management documents and their files: a file the
// server refused as purged takes a new identity while an active document
// here still uses it; an incomplete document has its files queued again;
// documents, plans and files queued behind a refused notebook start are
// freed. Each appends copies and supersedes rows; the new identity's file
// and documents are written by the areas' functions its caller passes in.
#include "journal/business_sync.hpp"
#include "journal/chunks.hpp"
#include "journal/citations.hpp"
#include "journal/guard.hpp"
#include "journal/reissue.hpp"

#include "reference_protocol/fields.hpp"

#include "sync_protocol/payload.hpp"

#include <map>
#include <string>
#include <vector>

namespace journal {
namespace {

namespace geo = sync_protocol::geo;
namespace pd = sync_protocol::project_document;
using sync_protocol::Operation;

// Whether an accepted document or plan of the project, or a plan still to be
// sent, names the file: it keeps its identity then.
bool identity_in_use(const sqlite::Connection& db, const std::string& project, const std::string& source) {
  return received_state_cites(db, project, source) || unsent_plan_cites(db, project, source);
}

// Points every file and text extract of the versions named `from` at `to`;
// answers whether one was.
bool move_sources(std::vector<pd::DocumentVersion>& versions, const common::Uuid& from, const common::Uuid& to) {
  bool moved = false;
  for (pd::DocumentVersion& version : versions) {
    if (version.source_id == from) {
      version.source_id = to;
      moved = true;
    }
    if (version.text_source_id == from) {
      version.text_source_id = to;
      moved = true;
    }
  }
  return moved;
}

// Appends the file's chunks, each after the one before (the first after
// `dependency`), with the accepted state of the chunk's entity as base when
// `with_bases`; answers the last chunk's operation, or `dependency` when
// the file is empty.
std::optional<common::Uuid> queue_chunks(sqlite::Connection& db, const Operation& owner, const geo::SourceFile& file,
                                         const sqlite::Blob& bytes, std::optional<common::Uuid> dependency,
                                         bool with_bases) {
  for (std::uint64_t index = 0; index < geo::chunk_count(bytes.size()); ++index) {
    geo::GeoSource chunk = *geo::cut_chunk(file, bytes, index);
    Operation operation;
    operation.operation_id = common::Uuid::v4();
    operation.organization_id = owner.organization_id;
    operation.project_id = owner.project_id;
    operation.entity_id = chunk.entity();
    operation.dependency = dependency;
    std::optional<std::string> base;
    if (with_bases) {
      base = db.query_optional_text_cached("SELECT state_json FROM sync_bases WHERE kind='geo_source' AND entity_id=?1",
                                           operation.entity_id.to_string());
      if (base) operation.base_revision = decode<sync_protocol::State>(*base).revision;
    }
    operation.payload = std::move(chunk);
    insert_operation(db, operation, base);
    dependency = operation.operation_id;
  }
  return dependency;
}

// Gives the purged chunk's file a new identity when an active document here
// still uses it; answers whether it did.
bool repair_purged_source(sqlite::Connection& db, const Operation& purged, const geo::GeoSource& chunk,
                          const PurgedSourceWrites& writes) {
  const common::Uuid& old_source = chunk.source_id;
  const std::string project = purged.project_id.to_string();
  const std::string source = old_source.to_string();
  const std::vector<CitingDocument> documents = active_documents_citing(db, project, source);
  if (documents.empty() || identity_in_use(db, project, source)) return false;

  sqlite::Statement copy = db.prepare("SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 ORDER BY rowid");
  copy.bind_all(project, chunk.hash);
  if (!copy.step()) return false;
  const sqlite::Blob bytes = copy.column_blob(0);
  if (bytes.empty() || bytes.size() != chunk.size || reference_protocol::hash(blob_text(bytes)) != chunk.hash)
    throw invalid();

  const common::Uuid new_source = common::Uuid::v4();
  writes.store_source(db, new_source.to_string(), project, chunk.name, chunk.hash, chunk.kind, bytes);
  const geo::SourceFile file{new_source, chunk.name, chunk.hash, chunk.kind};
  const common::Uuid last_chunk = *queue_chunks(db, purged, file, bytes, std::nullopt, false);

  std::map<common::Uuid, common::Uuid> replaced;
  for (const StoredOperation& row : stored_operations(
           db, "SELECT request_json,base_json FROM sync_outbox WHERE status IN('pending','blocked','rejected') "
               "ORDER BY sequence")) {
    Operation operation = decode<Operation>(row.request);
    if (operation.organization_id != purged.organization_id || operation.project_id != purged.project_id) continue;
    bool changed = false;
    if (auto* document = operation.payload.get_if<pd::ProjectDocument>()) {
      const std::string entity = operation.entity_id.to_string();
      for (const CitingDocument& citing : documents)
        if (citing.id == entity) changed = move_sources(document->versions, old_source, new_source);
    } else if (const auto* other = operation.payload.get_if<geo::GeoSource>(); other && other->source_id == old_source) {
      supersede(db, operation.operation_id);
      replaced[operation.operation_id] = last_chunk;
      continue;
    }
    std::optional<common::Uuid> dependency = operation.dependency;
    if (dependency) {
      const auto found = replaced.find(*dependency);
      if (found != replaced.end())
        dependency = found->second;
      else if (!changed)
        continue;
    } else if (changed) {
      dependency = last_chunk;
    } else {
      continue;
    }
    replaced[operation.operation_id] = issue_again(db, operation, dependency, row.base);
  }

  for (const CitingDocument& citing : documents) {
    auto document = decode<pd::ProjectDocument>(citing.payload);
    move_sources(document.versions, old_source, new_source);
    writes.rewrite_document(db, project, citing.id, json(document));
  }
  return true;
}

// A stored file a document version cites, checked against its hash.
struct CitedCopy {
  common::Uuid source;
  std::string hash;
  std::string name;
  std::string kind;
  sqlite::Blob bytes;
};

// Every file the versions cite, once per citation, from the local copies;
// none when a copy is missing. A copy that differs from its hash is invalid.
std::optional<std::vector<CitedCopy>> cited_copies(const sqlite::Connection& db, const std::string& project,
                                                   const std::vector<pd::DocumentVersion>& versions) {
  std::vector<CitedCopy> copies;
  for (const pd::DocumentVersion& version : versions) {
    for (const auto& [source, hash] : version.sources()) {
      sqlite::Statement row =
          db.prepare("SELECT name,kind,bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 ORDER BY rowid");
      row.bind_all(project, hash);
      if (!row.step()) return std::nullopt;
      CitedCopy copy{source, std::string(hash), row.column_text(0), row.column_text(1), row.column_blob(2)};
      if (reference_protocol::hash(blob_text(copy.bytes)) != copy.hash) throw invalid();
      copies.push_back(std::move(copy));
    }
  }
  if (copies.size() != cited_source_count(versions)) return std::nullopt;
  return copies;
}

bool locally_deleted(const sqlite::Connection& db, const common::Uuid& document) {
  return db.query_int("SELECT EXISTS(SELECT 1 FROM project_documents WHERE id=?1 AND "
                      "coalesce(json_extract(payload,'$.deleted'),0)=1)",
                      document.to_string()) != 0;
}

bool cites_purged_source(const sqlite::Connection& db, const pd::ProjectDocument& document) {
  for (const pd::DocumentVersion& version : document.versions)
    for (const auto& cited : version.sources())
      if (source_purged(db, cited.first)) return true;
  return false;
}

// Whether the operation is a start act the server refused because the
// notebook changed or was already started, of the organisation and project
// of `dependant`; answers what that start depended on.
std::optional<std::optional<common::Uuid>> refused_start(const sqlite::Connection& db, const Operation& dependant) {
  const auto request = db.query_optional_text_cached(
      "SELECT request_json FROM sync_outbox WHERE operation_id=?1 AND status IN('rejected','superseded') AND "
      "kind='cahier_vt_act' AND json_extract(receipt_json,'$.code') IN ('vt_snapshot_changed','vt_already_started')",
      dependant.dependency->to_string());
  if (!request) return std::nullopt;
  const auto start = decode<Operation>(*request);
  if (start.organization_id != dependant.organization_id || start.project_id != dependant.project_id)
    return std::nullopt;
  const auto* act = start.payload.get_if<sync_protocol::cahier_collaboration::Received>();
  if (act == nullptr || !std::holds_alternative<sync_protocol::cahier_collaboration::Start>(act->event.action.content))
    return std::nullopt;
  return start.dependency;
}

}  // namespace

std::size_t repair_purged_document_sources(sqlite::Connection& db, const PurgedSourceWrites& writes) {
  return storage_guard([&] {
    struct Purged {
      std::string operation_id;
      Operation operation;
    };
    // Each request decoded where the statement holds it; one that does not
    // read fails the repair once all are read, before any is repaired.
    std::vector<Purged> purged;
    bool unreadable = false;
    sqlite::Statement rows = db.prepare(
        "SELECT operation_id,request_json FROM sync_outbox WHERE kind='geo_source' AND status='rejected' AND "
        "json_extract(receipt_json,'$.code')='source_purged' ORDER BY sequence");
    while (rows.step()) {
      if (unreadable) continue;
      try {
        purged.push_back({rows.column_text(0), decode<Operation>(rows.column_view(1))});
      } catch (const domain::AppError&) {
        unreadable = true;
      }
    }
    if (unreadable) throw invalid();
    std::size_t repaired = 0;
    for (const Purged& row : purged) {
      if (db.query_optional_text_cached("SELECT status FROM sync_outbox WHERE operation_id=?1", row.operation_id) !=
          "rejected")
        continue;
      const auto* chunk = row.operation.payload.get_if<geo::GeoSource>();
      if (chunk != nullptr && repair_purged_source(db, row.operation, *chunk, writes)) ++repaired;
    }
    return repaired;
  });
}

std::size_t repair_document_activation_dependencies(sqlite::Connection& db) {
  return storage_guard([&] {
    // Only a plan, file or document is freed, and only its freeing moves the rest.
    if (db.query_int_cached("SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE status IN('pending','blocked') AND "
                            "kind IN('geo_plan','geo_source','project_document'))") == 0)
      return std::size_t{0};
    Reissues moved;
    for (const StoredOperation& row : stored_operations(
             db, "SELECT request_json,base_json FROM sync_outbox WHERE status IN('pending','blocked') ORDER BY sequence")) {
      const auto operation = decode<Operation>(row.request);
      if (!operation.dependency || moved.follow(db, operation, row.base)) continue;
      const std::string_view kind = operation.payload.kind();
      if (kind != "geo_plan" && kind != "geo_source" && kind != "project_document") continue;
      if (const auto start_dependency = refused_start(db, operation))
        moved.record(operation, issue_again(db, operation, *start_dependency, row.base));
    }
    return moved.size();
  });
}

std::size_t repair_incomplete_documents(sqlite::Connection& db) {
  return storage_guard([&] {
    Reissues moved;
    for (const StoredOperation& row : stored_operations(
             db, "SELECT request_json,base_json FROM sync_outbox WHERE kind='project_document' AND status='rejected' "
                 "AND json_extract(receipt_json,'$.code')='source_incomplete' ORDER BY sequence")) {
      const auto operation = decode<Operation>(row.request);
      const auto* document = operation.payload.get_if<pd::ProjectDocument>();
      if (document == nullptr || locally_deleted(db, operation.entity_id) || cites_purged_source(db, *document))
        continue;
      const auto copies = cited_copies(db, operation.project_id.to_string(), document->versions);
      if (!copies) continue;
      std::optional<common::Uuid> previous;
      for (const CitedCopy& copy : *copies) {
        const geo::SourceFile file{copy.source, chunk_name(copy.name), copy.hash, copy.kind};
        previous = queue_chunks(db, operation, file, copy.bytes, previous, true);
      }
      moved.record(operation, issue_again(db, operation, previous, row.base));
    }
    if (moved.size() == 0) return std::size_t{0};
    for (const StoredOperation& row : stored_operations(
             db, "SELECT request_json,base_json FROM sync_outbox WHERE status IN('pending','blocked') ORDER BY sequence"))
      moved.follow(db, decode<Operation>(row.request), row.base);
    return moved.size();
  });
}

}  // namespace journal
