// The central session's write guard. GUARD holds, for the whole process, the
// activated profile, its vault id, the clock anchor taken at activation, the
// end of the offline permit's validity, the highest wall-clock time seen,
// the central mode flag and whether a revocation is known. account::guard runs
// before every write and every central call (commands::locked calls it):
//
//   account::guard();  // throws AppError: UpdatePaused, Session or Storage
//
// In central mode it refuses, and from then on keeps refusing until the next
// activation, when nothing is activated, the session was locked or revoked,
// the offline permit has expired, or the wall clock stands more than 60 s
// behind the highest time seen or the monotonic estimate from activation.
//
// EPOCH counts the events that end or replace a central session (the lock,
// a known revocation, a sign-in's start, cloud_cancel): asynchronous work
// reads it when it starts and drops its result when it changed meanwhile.
//
// Lock order: GUARD, then the editor permissions, then the store mutex; none
// of them is held across a network call. The record itself and activation's
// commit are in guard_state.hpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace account {

inline std::atomic<std::uint64_t> EPOCH{0};

inline constexpr std::string_view locked_message =
    "Accès central verrouillé, révoqué ou autorisation hors ligne expirée. Données conservées.";

/// The write guard (see above).
void guard();

/// Ends the session's writes: EPOCH + 1, then (GUARD set up) access_until 0
/// and no profile. Never fails.
void lock();

/// The current session epoch.
inline std::uint64_t session_epoch() { return EPOCH.load(); }

/// Whether the central account is enabled: GUARD set up and in central mode.
bool enabled();

/// Always false; reads GUARD's lock when it is set up.
bool development();

/// Refuses the historical local-account commands in central mode with
/// Session "Commande locale historique indisponible dans le parcours central.".
void compatibility();

}  // namespace account
