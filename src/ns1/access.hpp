// Who may act in the NS1 library, and the lines of a request resolved to the
// published catalogue rows they name.
//
//   ns1::admin(user.role);                 // administering the catalogue
//   ns1::validator(db, user);              // reviewing and publishing a version
//   ns1::access_request(db, user, id);     // before a save, deletion, preview, export
//   const auto frozen = ns1::snapshot(db, request, /*strict=*/true);  // a final export
//
// All of them only read; the caller holds the store mutex (and its
// transaction, when it writes) for the whole call.
#pragma once

#include "domain/user.hpp"
#include "ns1/records.hpp"
#include "sqlite/sqlite.hpp"

#include <string_view>
#include <vector>

namespace ns1 {

/// The central editor permission "references.edit" (passes in local mode),
/// then the local role admin: Forbidden "Administration requise".
void admin(domain::Role role);

/// The central editor permission "references.edit", then the documentary
/// validation right: Forbidden "Habilitation de qualification documentaire
/// requise, distincte du rôle administrateur".
void validator(const sqlite::Connection& db, const domain::User& user);

/// A reader is refused "Consultation seule"; a new request (empty id) and the
/// user's own request pass; another's, or an unknown id, passes for an admin
/// only, others are refused "Demande d’un autre utilisateur".
void access_request(const sqlite::Connection& db, const domain::User& user, std::string_view request_id);

/// One snapshot per line of `request`, in line order. `strict` (final
/// documents) also refuses rows outside the active version, rows not fit to
/// order, and material outside the TALV network without the KEMO/RER context.
/// A line naming no row of a published version is sqlite::Error no_row.
std::vector<Snapshot> snapshot(const sqlite::Connection& db, const Request& request, bool strict);

}  // namespace ns1
