// The exit handshake of the central account mode: while the central account
// is enabled, closing the window or quitting is held back until the front end
// has written its recovery drafts and confirmed the exit.
//
//   shell (close or exit request) → request_exit → event "cloud-recovery-before-exit"
//   front end: drafts written → cloud_recovery_confirm_exit → EXIT_CONFIRMED, exit with code 0
//
// Both flags start false, are set at most once and never cleared.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace shell {
class App;
}

namespace cloud::recovery {

/// The native side has asked the front end to write its drafts before exit.
inline std::atomic<bool> EXIT_REQUESTED{false};
/// The front end has confirmed; the exit is under way (also set by the update
/// installation before it restarts the program).
inline std::atomic<bool> EXIT_CONFIRMED{false};
/// The draft store's lock: a draft write in progress holds it.
inline std::mutex TICKETS;

/// Records the request and tells the front end ("cloud-recovery-before-exit",
/// no payload); a failure to tell it is dropped.
void request_exit(shell::App& app);

/// Command cloud_recovery_confirm_exit: refused with Session "Aucune fermeture
/// demandée" when no exit was requested; otherwise, once no draft write is in
/// progress, confirms and asks the application to exit with code 0.
void confirm_exit(shell::App& app);

/// The longest recovery draft read.
inline constexpr std::uint64_t draft_limit = 16'781'312;

/// Forgets the project's open recovery tickets (under TICKETS) and removes
/// the ".json" drafts of recovery-drafts in `profile` (the active profile
/// folder) whose projectId is the project; a missing folder is no error.
/// Storage through io_error when a draft cannot be read, parsed or removed.
/// Takes no central lock: callable with the store held.
void purge_project(const std::filesystem::path& profile, std::string_view project_id);

}  // namespace cloud::recovery
