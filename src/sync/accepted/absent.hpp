// Entities the service no longer holds after a restoration
// (sync/accepted/absent.cpp).
//
// A page that says the service was restored makes the workstation read the
// service's journal again from its beginning. Until that replay ends, each
// base of a kind whose records
// this workstation can drop waits for a state of its entity that the
// service still holds: its own, or one past it. An entity that got only
// older states is behind on the service: its last replayed state becomes
// its base, and its record where no local work waits. One that got none is
// lost: its base goes, and the record too where nothing of this
// workstation's journal will send it again. Where something will, the
// entity stays marked lost, through later replays too, so that the receipt
// settling it shows what the service then holds. The marks live in
// `sync_replay`, made by the first restoration; each runs in the caller's
// transaction.
#pragma once

#include "sqlite/sqlite.hpp"

#include "sync_protocol/payload.hpp"
#include "sync_protocol/pull.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace business_sync::absent {

/// The reset reason of a page after a restoration of the service.
inline constexpr std::string_view server_restored = "server_restored";

/// Whether the records of `kind` can leave this workstation without a
/// deletion sent to the service.
bool erasable(std::string_view kind);

/// Erases the local record of an entity of an erasable kind, leaving no
/// purge marker: a version that a station sends again brings it back.
void erase_record(sqlite::Connection& db, const sync_protocol::Payload& payload, std::string_view entity);

/// The replay of a restored service begins: every base of an erasable kind
/// waits for a state of its entity.
void replay_begins(sqlite::Connection& db);

/// Whether the workstation keeps any mark (a replay going on, an entity
/// marked lost).
bool marks_kept(const sqlite::Connection& db);

/// The service holds a state of the entity: it waits no more, nor is lost.
void forget(sqlite::Connection& db, std::string_view kind, std::string_view entity);

/// A pulled state that goes past the entity's base: the entity waits no
/// more; one marked lost stays so while local work waits, so that the
/// receipt settling that work shows what the service then holds.
void went_past(sqlite::Connection& db, std::string_view kind, std::string_view entity, bool work_waits);

/// A replayed or received state that does not go past the entity's base:
/// the base's own, which the service thus still holds, or else, when no
/// newer one came, its latest so far.
void held_back(sqlite::Connection& db, const sync_protocol::State& state);

/// The replay reached the service's last state: each entity still waiting
/// is lost, or behind on the service. Answers the last replayed state of
/// each entity behind, whose base is gone, for the caller to apply.
std::vector<sync_protocol::State> replay_ends(sqlite::Connection& db);

/// The operation of the last state the service was known to hold of an
/// entity marked lost; none when the entity is not marked.
std::optional<std::string> lost_base_operation(const sqlite::Connection& db, std::string_view kind,
                                               std::string_view entity);

/// Whether the entity is marked by a replay that has ended: a base stored
/// for it is then a state the restored service was seen holding, as that
/// replay erased every other.
bool replay_ended(const sqlite::Connection& db, std::string_view kind, std::string_view entity);

}  // namespace business_sync::absent
