// The archive of a material request's PDF: the request's current revision
// frozen once with a snapshot per line, the PDF kept with its SHA-256, and
// reading an archived PDF back.
//
//   const ns1::Archived archived = ns1::archive_request(db, user, request_id, /*draft=*/false);
//   const std::string pdf = ns1::archived_export(db, user, export_id);
//
// The caller holds the store mutex for the whole call.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <string>
#include <string_view>

namespace ns1 {

inline constexpr std::string_view request_template = "ns1-a4-6";

struct Archived {
  std::string id;   // the export's
  std::string pdf;  // its bytes
};

/// In one transaction: the request read, checked and rendered, its revision
/// and lines frozen at its first export, the export row and the audit event
/// "ns1_export_archived"; any refusal leaves the database as it was.
Archived archive_request(sqlite::Connection& db, const domain::User& user, std::string_view request_id, bool draft);

/// The archived PDF, to its request's owner or an admin (Forbidden "Export
/// privé"), checked against its stored SHA-256 (Validation "Empreinte de
/// l’archive PDF invalide").
std::string archived_export(const sqlite::Connection& db, const domain::User& user, std::string_view export_id);

}  // namespace ns1
