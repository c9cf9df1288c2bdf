// The VT notebook commands' shared routines: who acts, how a notebook is
// read and shown, the French form of every notebook refusal, and the one
// road by which a notebook revision is checked and stored.
//
//   commands::locked(state, [&](shell::Store& store) {
//     const domain::User user = security::current(store);
//     const std::int64_t now = store.clock().unix_seconds();
//     const std::string actor = cahier_vt::actor(store.connection, user);
//     const auto stored = cahier_vt::load(store.connection, id, now);
//     const auto standing = project_access::authority(store.connection, stored.project, admin, now);
//     return cahier_vt::view(store.connection, id, stored.revision, stored.notebook, actor, standing, now);
//   });
//
// Every routine runs on the connection of a store its caller holds. `now`
// is the wall clock in whole Unix seconds (shell::Clock::unix_seconds).
#pragma once

#include "domain/app_error.hpp"
#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commands::cahier_vt {

using sync_protocol::cahier_vt::CahierVt;

inline constexpr std::string_view unreadable_message = "Cahier VT local illisible.";

/// The trash delay, in whole seconds from `trashedAt`.
inline constexpr std::int64_t trash_delay = 2'592'000;

/// The identifier written as author of records and acts: the central
/// account of the profile binding when the workstation is bound, else the
/// local user's id.
std::string actor(const sqlite::Connection& db, const domain::User& user);

/// First and last names, each trimmed of white space, joined by one space,
/// the whole trimmed again.
std::string display_name(const domain::User& user);

/// A stored payload read strictly as a notebook; Validation
/// "Cahier VT local illisible." for anything else.
CahierVt decode(std::string_view payload);

struct Stored {
  std::string project;
  std::int64_t revision = 0;
  CahierVt notebook;
};

/// The notebook row: Validation "Cahier VT introuvable." without one, the
/// common Forbidden refusal when its project is not allowed, then `decode`.
/// The project's status is not looked at.
Stored load(const sqlite::Connection& db, std::string_view id, std::int64_t now);

/// The whole seconds from `trashed_at` (RFC 3339, any offset) to `now`,
/// truncated toward zero; none when it does not read.
std::optional<std::int64_t> seconds_in_trash(std::string_view trashed_at, std::int64_t now);

struct Permissions {
  bool creator = false;
  bool edition = false;
  bool export_ = false;
  bool manager = false;
  bool trash = false;
  static const common::Record<Permissions>& record();
  friend bool operator==(const Permissions& a, const Permissions& b) { return common::record_equal(a, b); }
};

/// The answer of the commands that create, list, save or open a notebook;
/// members in name order.
struct NotebookAnswer {
  CahierVt cahier;  // its reserves the current ones
  bool collaboration = false;
  std::vector<std::string> collaboration_events;
  std::optional<std::int64_t> days_left;  // written as null when absent
  std::string id;
  std::vector<std::string> issues;
  Permissions permissions;
  std::int64_t revision = 0;
  std::optional<std::string> sync;  // written as null when absent
  static const common::Record<NotebookAnswer>& record();
  friend bool operator==(const NotebookAnswer& a, const NotebookAnswer& b) { return common::record_equal(a, b); }
};

/// The answer for `notebook` as stored under `revision`, with its acts that
/// count, its closure issues, the trash countdown, the permissions of
/// `actor` of `standing` (0 agent, 1 manager, 2 administrator) and the last
/// journal status. Reads only.
NotebookAnswer view(const sqlite::Connection& db, std::string_view id, std::int64_t revision,
                    const CahierVt& notebook, std::string_view actor, std::uint8_t standing, std::int64_t now);

/// The error of a notebook refusal code ("cahier_..."), matched exactly; a
/// code outside the table gets the generic Validation message.
domain::AppError refusal(std::string_view code);
/// `refusal`, except "cahier_invalid" for a record whose check names a
/// problem: Validation "Enregistrement refusé — {problem}. Corrigez ce point
/// : vos autres saisies sont conservées."
domain::AppError explain(std::string_view code, const CahierVt& notebook);

}  // namespace commands::cahier_vt
