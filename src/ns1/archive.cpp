/*
 * Turns a stored request into an archived PDF and reads such archives back. archive_request does
 * its reading, checking, rendering and writing inside one transaction: the export row points to a
 * frozen revision, which points to the request. archived_export follows the same links backwards
 * to find the owner, then compares the PDF with the hash stored beside it.
 */
#include "ns1/archive.hpp"

#include "ns1/access.hpp"
#include "ns1/pdf/render.hpp"
#include "ns1/records.hpp"
#include "ns1/uid.hpp"

#include "common/hash.hpp"
#include "database/audit.hpp"

#include <algorithm>
#include <span>

namespace ns1 {
namespace {

// Gives a view without copying, so `text` must outlive its use. The PDF is thereby bound as bytes
// and not as text.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The frozen revision of the request's current revision, written with its
// lines at the first export; an existing one is kept as it is.
std::string frozen_revision(sqlite::Connection& db, const domain::User& user, std::string_view request_id,
                            const Request& request, const std::string& payload,
                            const std::vector<Snapshot>& snapshots) {
  // Keyed by request and revision number, so several exports of one revision, draft or final,
  // share one frozen copy. A new copy is made only when the request's revision has changed.
  if (auto existing = db.query_optional_text(
          "SELECT id FROM ns1_request_revisions WHERE request_id=?1 AND revision=?2", request_id, request.revision))
    return *existing;
  const std::string id = uid();
  // Stores the payload text exactly as read from the request, not a fresh encoding of the decoded
  // one.
  db.execute("INSERT INTO ns1_request_revisions VALUES(?1,?2,?3,?4,?5,?6)", id, request_id, request.revision, payload,
             user.id, now());
  // Lines are numbered from 0, and each is stored with the snapshot at the same index.
  for (std::size_t i = 0; i < std::min(request.lines.size(), snapshots.size()); ++i)
    db.execute_cached("INSERT INTO ns1_request_lines VALUES(?1,?2,?3,?4,?5)", id, static_cast<std::int64_t>(i),
                      request.lines[i].row_id, std::int64_t{request.lines[i].quantity}, encode(snapshots[i]));
  return id;
}

}  // namespace

Archived archive_request(sqlite::Connection& db, const domain::User& user, std::string_view request_id, bool draft) {
  sqlite::Transaction transaction(db);
  const std::optional<std::string> payload =
      db.query_optional_text("SELECT payload FROM ns1_requests WHERE id=?1", request_id);
  if (!payload) throw sqlite::Error(sqlite::Error::no_row, "no NS1 request to export");
  const Request request = decode<Request>(*payload);
  access_request(db, user, request.id);
  if (request.lines.empty()) throw invalid("Ajoutez au moins une ligne");
  // A draft skips the strict checks, so it may contain rows that a final document would be refused
  // for.
  const std::vector<Snapshot> snapshots = snapshot(db, request, !draft);
  // Rendering comes before the first insert, so a request that cannot be rendered fails with
  // nothing written.
  Archived archived{uid(), pdf::render(request, snapshots, draft)};
  const std::string revision = frozen_revision(db, user, request_id, request, *payload, snapshots);
  db.execute("INSERT INTO ns1_exports VALUES(?1,?2,?3,?4,?5,?6,?7)", archived.id, revision, bytes_of(archived.pdf),
             common::sha256_hex(archived.pdf), request_template, now(), draft ? "draft" : "final");
  database::audit(db, user.id, "ns1_export_archived", "ns1", std::string(request_id));
  // Last step, after the audit entry, so the revision, its lines, the export and its audit are
  // committed together.
  transaction.commit();
  return archived;
}

std::string archived_export(const sqlite::Connection& db, const domain::User& user, std::string_view export_id) {
  sqlite::Statement found = db.prepare(
      "SELECT e.pdf,q.owner,e.sha256 FROM ns1_exports e JOIN ns1_request_revisions r ON r.id=e.request_revision "
      "JOIN ns1_requests q ON q.id=r.request_id WHERE e.id=?1");
  found.bind(1, export_id);
  if (!found.step()) throw sqlite::Error(sqlite::Error::no_row, "no NS1 export to read");
  // The owner is the one the request has now, not the user who made the export. Ownership is
  // tested before the PDF is read or hashed.
  if (found.column_view(1) != user.id && user.role != domain::Role::admin)
    throw domain::AppError::forbidden("Export privé");
  const sqlite::Blob pdf = found.column_blob(0);
  const std::string bytes(pdf.begin(), pdf.end());
  // Hashes the same string that is returned, so altered or truncated bytes are refused instead of
  // delivered.
  if (common::sha256_hex(bytes) != found.column_view(2)) throw invalid("Empreinte de l’archive PDF invalide");
  return bytes;
}

}  // namespace ns1
