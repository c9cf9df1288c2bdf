// The per-project access rules of the account signed in on this workstation:
// whether a project may be used at all, whether projects may be created, the
// standing on a project, and the storing of the central service's access
// pages.
//
//   project_access::require(store.connection, project_id, now);        // Forbidden when refused
//   const bool admin = project_access::administrator(user);              // before the store is taken
//   const auto standing = project_access::authority(db, id, user, admin, now);  // 0, 1 or 2
//
// Two modes, told apart by row 1 of cloud_profile_binding. Local mode (no
// row): every project that is not tombstoned is allowed and creation is
// always allowed. Bound mode: a project is allowed by a grant that allows it
// inside its window, or, without a grant, while its own creation waits in
// the outbox unacknowledged and the account holds a valid creation right.
// A window (issue, expiry) holds when issue <= now + 60 and expiry >= now.
//
// Nothing is cached: every call reads the tables again. Every function runs
// on the connection of the held store and never reaches the network or the
// central account's locks; `administrator` takes those locks, so it runs
// before the store is taken (lock order: GUARD, permissions, store).
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "sync_protocol/project_access.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace project_access {

inline constexpr std::string_view refusal_message =
    "Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en attente sont "
    "conservées.";
inline constexpr std::string_view manager_message =
    "Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, remplissez vos "
    "fiches et gérez les réserves.";
inline constexpr std::string_view creation_refused_message =
    "Votre compte n’est pas autorisé à créer des chantiers. Demandez à l’administrateur de l’autoriser (Accès aux "
    "chantiers → Création des chantiers). Si cette autorisation vient d’être accordée, cliquez sur Synchronisation "
    "dans l’application, puis réessayez. Vos données et modifications en attente sont conservées.";
inline constexpr std::string_view creation_sync_message =
    "Vos droits de création de chantiers doivent être synchronisés. Cliquez sur Synchronisation dans "
    "l’application, puis réessayez. Vos données et modifications en attente sont conservées.";

/// The standing on a project.
enum Standing : std::uint8_t { agent = 0, manager = 1, admin = 2 };

/// The standing's word in the answers: "agent", "responsable" or "admin".
std::string_view role_word(Standing standing);

/// The wall clock in whole Unix seconds, UTC.
std::int64_t now();

/// Forbidden with the common refusal.
domain::AppError denied();

/// At most four single-row queries: tombstone, binding, grant, and the
/// unacknowledged creation only for a project without grant.
bool allowed(const sqlite::Connection& db, std::string_view project, std::int64_t now);
void require(const sqlite::Connection& db, std::string_view project, std::int64_t now);
void require_create(const sqlite::Connection& db, std::int64_t now);

/// When the account's access to an allowed project expires (Unix seconds):
/// none on a workstation that works alone; bound, the project's grant
/// expiry, else the general access state's, else none. The common refusal
/// when the project is not allowed.
std::optional<std::int64_t> expiry(const sqlite::Connection& db, std::string_view project, std::int64_t now);

/// The central permission check for organizations.manage of a local admin:
/// true in local mode, or when the principal holds the permission and the
/// session is valid; its errors only mean "no". False for other roles.
bool administrator(const domain::User& user);

/// 2 for an administrator (as `administrator` answered), else 0 for a grant
/// whose role is exactly "agent" and 1 otherwise (responsable, NULL role,
/// no grant). The common refusal when the project is not allowed.
Standing authority(const sqlite::Connection& db, std::string_view project, bool administrator, std::int64_t now);
/// authority, with the manager message for an agent.
Standing require_manager(const sqlite::Connection& db, std::string_view project, bool administrator,
                         std::int64_t now);

/// Stores one page as a whole or refuses it as a whole with the common
/// refusal (its writes are undone through a savepoint; the caller's
/// transaction makes a batch of pages atomic). `requested` are the projects
/// the page answers. A missing binding row is a database error.
void apply(sqlite::Connection& db, const sync_protocol::ProjectAccessPage& page,
           std::span<const common::Uuid> requested, std::int64_t now);

/// Every grant and the general access state expired at once, on a change of
/// authority, until the next pages are stored.
void suspend(sqlite::Connection& db);

/// The requests that ask about the known projects (journal bases of kind
/// project, then every project with a grant, ascending, each once), chunked;
/// identifiers that are no UUID are skipped. A missing binding row is a
/// database error.
std::vector<sync_protocol::ProjectAccessRequest> requests(const sqlite::Connection& db);

/// The project deletion's erasure of the project's rows: its access grants,
/// inside the caller's transaction, after the tombstone that lets the retained
/// history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace project_access
