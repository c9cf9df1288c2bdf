// The open conflicts and the server restorations (sync/accepted/conflicts.cpp).
//
// Read by the status command and answered at the end of a run; the
// resolution and the acknowledgement run in the caller's transaction and
// make every check before their first write. Operations and conflicts of a
// project the signed-in account may not use are left out.
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/payload.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string_view>

namespace business_sync {

inline constexpr std::string_view stale_remote =
    "La version distante a changé. Comparez à nouveau avant de résoudre.";
inline constexpr std::string_view deleted_plan_kept =
    "Cette situation a été supprimée sur le serveur. Acceptez la version distante ; un nouveau plan doit avoir un "
    "nouvel identifiant.";
inline constexpr std::string_view submitted_session_kept =
    "Dossier soumis ou validé : accepter la version distante, sans écrasement local.";
inline constexpr std::string_view versions_differ = "Les versions diffèrent : une vérification est nécessaire.";
inline constexpr std::string_view absent_kept_only =
    "Ce document ne peut pas être retiré de cet appareil : gardez votre version pour la renvoyer au serveur.";

/// The reason of a conflict the service answered without a state for an
/// operation built on one: the service holds no version of the entity any
/// more (a restoration lost it whole). Such a conflict is compared with
/// revision 0, the base of an entity the service does not hold.
inline constexpr std::string_view remote_absent = "remote_absent";

/// The open conflicts by operation id, each {operationId, base, local (the
/// entity's newest journal operation of the kind, else the conflicted one),
/// remote (the entity's base, else the received state, else null), reason}.
nlohmann::json conflicts(const sqlite::Connection& db);

/// Whether the two payloads write the same JSON value: object members in
/// any order, array elements in order, numbers equal in form and value.
bool identical_payloads(const sync_protocol::Payload& a, const sync_protocol::Payload& b);

/// Settles the open conflict `operation_id` with "local", "remote" or
/// "identical" once `remote_revision` is still the remote state's: every
/// unsettled operation of the entity and kind is superseded by one pending
/// operation resolving it (a sheet gets a new frozen version), whatever
/// waited behind them follows it, the entity's open conflicts name it, and
/// the chosen version is materialised at the remote revision plus one.
/// For an entity absent on the service (remote revision 0): "local" sends
/// the local record whole on revision 0; "remote" erases the local record
/// without a purge marker and journals nothing (refused for a kind whose
/// records cannot leave so); "identical" is refused.
void resolve(sqlite::Connection& db, std::string_view operation_id, std::string_view choice,
             std::int64_t remote_revision);

/// Resolves as "identical", in one pass, the first open conflict of each
/// entity and kind whose local and remote payloads are identical.
void resolve_identical(sqlite::Connection& db);

/// The server restorations not yet acknowledged.
std::int64_t waiting_restorations(const sqlite::Connection& db);

/// Acknowledges every waiting server restoration: the accepted operations
/// become pending again under their own identifiers.
void reconcile(sqlite::Connection& db);

}  // namespace business_sync
