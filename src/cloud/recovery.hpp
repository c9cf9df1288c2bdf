// The recovery drafts of open forms and the exit handshake that saves them.
//
// Drafts: one file per form ticket in "recovery-drafts" under account::root,
// sealed inside an activated profile, never synchronised. A form opens a
// ticket (begin), writes numbered drafts through it (write) and lists or
// deletes the drafts of earlier sessions (list, remove):
//
//   const std::string ticket = cloud::recovery::begin(app, project, "geo");
//   cloud::recovery::write(ticket, 1, sheet, revision, inputs);  // stale or repeated sequences checked
//
// Lock order: the store mutex before TICKETS, never the reverse; a write and
// the exit confirmation hold only TICKETS, the file write included.
//
// Exit: while the central account is enabled, closing the window or quitting
// is held back until the front end has written its recovery drafts and
// confirmed the exit.
//
//   shell (close or exit request) → request_exit → event "cloud-recovery-before-exit"
//   front end: drafts written → cloud_recovery_confirm_exit → EXIT_CONFIRMED, exit with code 0
//
// Both flags start false, are set at most once and never cleared.
#pragma once

#include "common/record.hpp"
#include "domain/app_error.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {
class App;
}

namespace cloud::recovery {

/// The native side has asked the front end to write its drafts before exit.
inline std::atomic<bool> EXIT_REQUESTED{false};
/// The front end has confirmed; the exit is under way (also set by the update
/// installation before it restarts the program).
inline std::atomic<bool> EXIT_CONFIRMED{false};
/// The last state of an open form, as stored in its file.
struct Draft {
  std::string id;          // the ticket; the file's stem
  std::string project_id;  // the scope
  std::optional<std::string> kind;
  std::optional<std::string> sheet_id;
  std::optional<std::int64_t> revision;
  std::uint64_t sequence = 0;
  std::map<std::string, std::string> inputs;
  std::string recorded_at;  // RFC 3339, UTC, "+00:00"
  static const common::Record<Draft>& record();
  friend bool operator==(const Draft& a, const Draft& b) { return common::record_equal(a, b); }
};

/// One open form's ticket, kept in memory only.
struct Ticket {
  std::filesystem::path draft_path;
  std::string scope;
  std::optional<std::string> kind;
  std::uint64_t last_sequence = 0;
  std::string last_digest;  // empty until the first accepted write
};

/// The open tickets behind one mutex; a draft write in progress holds it.
class TicketTable {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  /// The tickets by their text; only while the table is locked.
  std::map<std::string, Ticket>& open() noexcept { return open_; }

 private:
  std::mutex mutex_;
  std::map<std::string, Ticket> open_;
};
inline TicketTable TICKETS;

/// The sizes a draft may reach.
inline constexpr std::size_t max_inputs = 2'048;
inline constexpr std::size_t max_inputs_size = 1'048'576;
inline constexpr std::size_t max_geo_inputs_size = 16'777'216;
inline constexpr std::size_t max_folder_entries = 1'000;
inline constexpr std::size_t max_scope_size = 200;

/// cloud_recovery_begin: a new ticket for the form (kind none or "geo": an
/// active project; "ns1", "project", "company": a key of 1 to 200 bytes).
std::string begin(shell::App& app, std::string project_id, std::optional<std::string> kind);
/// Session "Brouillon de récupération trop volumineux": more than max_inputs
/// entries, or a draft past its size.
domain::AppError oversized_draft();
/// cloud_recovery_write: the ticket is the only authority; no store, no session.
void write(std::string ticket, std::uint64_t sequence, std::optional<std::string> sheet_id,
           std::optional<std::int64_t> revision, std::map<std::string, std::string> inputs);
/// cloud_recovery_list: the drafts of the scope and kind, newest first.
std::vector<Draft> list(shell::App& app, std::string project_id, std::optional<std::string> kind);
/// cloud_recovery_delete: every identifier checked before anything is deleted;
/// `kind` "" names the drafts of kind none (those of the ITE maintenance form).
void remove(shell::App& app, std::string project_id, std::string kind, std::vector<std::string> ids);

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
/// the ".json" drafts of recovery-drafts in `profile` (account::root, found
/// before the store is taken) whose projectId is the project, whatever their
/// kind; a missing folder is no error. A draft that cannot be read fails with
/// the read's refusal; one that cannot be parsed or removed, Storage through
/// io_error. Takes no central lock: callable with the store held.
void purge_project(const std::filesystem::path& profile, std::string_view project_id);

}  // namespace cloud::recovery
