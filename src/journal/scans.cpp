// The scans of the journal and of received chunks that the repairs and the
// materialisation of received records share, so that every reader decodes
// and filters the same way. None writes.
#include "journal/business_sync.hpp"
#include "journal/guard.hpp"

#include "common/json.hpp"
#include "sync_protocol/payload.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <map>

namespace journal {
namespace {

// Whether a receipt text reads as JSON whose "code" is "source_purged"; a
// text that does not read has no code.
bool purged_receipt(const std::optional<std::string>& receipt) {
  if (!receipt) return false;
  nlohmann::json parsed;
  try {
    parsed = common::parse_json(*receipt, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    return false;
  }
  if (!parsed.is_object()) return false;
  const auto code = parsed.find("code");
  return code != parsed.end() && code->is_string() && code->get_ref<const std::string&>() == "source_purged";
}

// The rows the queries answer (sequence, request, base, status, receipt),
// once each, in sequence order. Each request is decoded where the statement
// holds it; a request that does not read fails the call once all are read.
std::vector<JournalEntry> journal_rows_of(const sqlite::Connection& db, std::initializer_list<std::string_view> queries) {
  bool unreadable = false;
  std::map<std::int64_t, JournalEntry> rows = storage_guard([&] {
    std::map<std::int64_t, JournalEntry> read;
    for (const std::string_view sql : queries) {
      sqlite::Statement statement = db.prepare(sql);
      while (statement.step()) {
        const std::int64_t sequence = statement.column_int(0);
        if (read.contains(sequence) || unreadable) continue;
        try {
          read.emplace(sequence,
                       JournalEntry{decode<sync_protocol::Operation>(statement.column_view(1)),
                                    statement.column_optional_text(2), statement.column_text(3),
                                    statement.column_optional_text(4)});
        } catch (const domain::AppError&) {
          unreadable = true;
        }
      }
    }
    return read;
  });
  if (unreadable) throw invalid();
  std::vector<JournalEntry> entries;
  entries.reserve(rows.size());
  for (auto& [sequence, entry] : rows) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace

std::vector<JournalEntry> entries(const sqlite::Connection& db) {
  return journal_rows_of(db, {"SELECT sequence,request_json,base_json,status,receipt_json FROM sync_outbox"});
}

std::vector<JournalEntry> repairable_journal(const sqlite::Connection& db) {
  // Each through an index: the unsettled rows by status, the documents by
  // their accepted state and entity; the settled rest is never read.
  return journal_rows_of(
      db, {"SELECT sequence,request_json,base_json,status,receipt_json FROM sync_outbox WHERE "
           "status IN('pending','blocked','rejected')",
           "SELECT o.sequence,o.request_json,o.base_json,o.status,o.receipt_json FROM sync_bases b JOIN sync_outbox o "
           "ON o.entity_id=b.entity_id AND o.kind='project_document' WHERE b.kind='project_document'"});
}

std::set<PurgedUpload> purged_source_uploads(std::span<const JournalEntry> entries) {
  std::set<PurgedUpload> purged;
  for (const JournalEntry& entry : entries) {
    const auto* chunk = entry.operation.payload.get_if<sync_protocol::geo::GeoSource>();
    if (chunk == nullptr || entry.status != "rejected" || !purged_receipt(entry.receipt)) continue;
    purged.insert({entry.operation.organization_id, entry.operation.project_id, chunk->source_id});
  }
  return purged;
}

std::size_t cited_source_count(std::span<const sync_protocol::project_document::DocumentVersion> versions) {
  std::size_t count = 0;
  for (const auto& version : versions) count += version.sources().size();
  return count;
}

std::vector<sync_protocol::geo::GeoSource> received_chunks(const sqlite::Connection& db, std::string_view project_id,
                                                           std::string_view source_id) {
  return storage_guard([&] {
    std::vector<sync_protocol::geo::GeoSource> chunks;
    sqlite::Statement rows =
        db.prepare("SELECT payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2 ORDER BY chunk_index");
    rows.bind(1, project_id);
    rows.bind(2, source_id);
    while (rows.step()) chunks.push_back(decode<sync_protocol::geo::GeoSource>(rows.column_text(0)));
    return chunks;
  });
}

}  // namespace journal
