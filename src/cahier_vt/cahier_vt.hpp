// src/cahier_vt/: the VT notebook with its collaboration, photos and presence;
// served by commands/cahier_vt*.cpp, cahier_collaboration.cpp and
// notebook_presence.cpp, and used by the other areas and the synchronisation.
//
// The VT notebook commands' shared routines: who acts, how a notebook is
// read and shown, the French form of every notebook refusal, and the one
// road by which a notebook revision is checked and stored.
//
//   commands::locked(state, [&](shell::Store& store) {
//     const domain::User user = security::current(store);
//     const std::int64_t now = store.clock().unix_seconds();
//     const std::string actor = doors::actor(store.connection, user);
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
#include "sync_protocol/cahier_collaboration/event.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/cahier_vt/photo.hpp"
#include "sync_protocol/envelope.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cahier_vt {

using sync_protocol::cahier_vt::CahierVt;

inline constexpr std::string_view unreadable_message = "Cahier VT local illisible.";

/// The trash delay, in whole seconds from `trashedAt`.
inline constexpr std::int64_t trash_delay = 2'592'000;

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
NotebookAnswer view(const sqlite::Connection& db, std::string_view id, std::int64_t revision, CahierVt notebook,
                    std::string_view actor, std::uint8_t standing, std::int64_t now);

/// The error of a notebook refusal code ("cahier_..."), matched exactly; a
/// code outside the table gets the generic Validation message.
domain::AppError refusal(std::string_view code);
/// Validation "Enregistrement refusé — {problem}. Corrigez ce point : vos
/// autres saisies sont conservées."
domain::AppError refused_notebook(std::string_view problem);
/// `refusal`, except "cahier_invalid" for a record whose check names a
/// problem: refused_notebook of that problem.
domain::AppError explain(std::string_view code, const CahierVt& notebook);

// ---- Creating and saving

/// Validation "Ce numéro de cahier VT existe déjà sur ce chantier. Changez le
/// numéro ou l’indice." when another notebook of the project outside the
/// trash prints the same number, compared in lower case; a payload that no
/// longer reads fails with `unreadable_message`.
void unique_number(const sqlite::Connection& db, std::string_view project, std::string_view id,
                   const CahierVt& notebook);

/// Creates a notebook in the project for `user` (`administrator`: the
/// central check of an administrator, asked before the store was taken):
/// stamped, checked, numbered, stored as revision 1 with its audit event in
/// one transaction, and journalled.
NotebookAnswer create(sqlite::Connection& db, const domain::User& user, bool administrator,
                      std::string_view project, CahierVt proposed, std::int64_t now);

/// Which command changes the notebook: a save may not move its trash stamp,
/// which only trashing and restoring set.
enum class Road : std::uint8_t { save, trash };

/// The one road of a change of an existing notebook: the revision, the
/// rights, the merge of reserve edits into acts on a notebook with acts
/// (`seen_acts`: the act ids the client read; none for all), the shared
/// pointing, closure, mission and change rules, the number, then the stored
/// revision expected + 1 and its answer. A refusal writes nothing.
NotebookAnswer commit_with_seen(sqlite::Connection& db, const domain::User& user, bool administrator,
                                std::string_view id, std::int64_t expected_revision, CahierVt proposed,
                                const std::optional<std::vector<std::string>>& seen_acts, Road road,
                                std::int64_t now);

/// The guards of a change that need only the stored notebook, the first
/// steps of `commit_with_seen`: a writing account, the notebook (its project
/// allowed and active) and its revision equal to `expected_revision`. The
/// stored notebook, for `commit_admitted`.
Stored admitted_change(const sqlite::Connection& db, const domain::User& user, std::string_view id,
                       std::int64_t expected_revision, std::int64_t now);
/// The rest of `commit_with_seen`, on a change `admitted_change` let through
/// under the same held store: a save reads its proposed notebook only then.
NotebookAnswer commit_admitted(sqlite::Connection& db, const domain::User& user, bool administrator,
                               std::string_view id, const Stored& stored, CahierVt proposed,
                               const std::optional<std::vector<std::string>>& seen_acts, Road road,
                               std::int64_t now);

// ---- Trash, restore, history and next edition

/// Puts the notebook in the trash once `confirmation`, trimmed, is its full
/// number byte for byte; through `commit_with_seen`, then its audit event.
NotebookAnswer trash(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view id,
                     std::int64_t expected_revision, std::string_view confirmation, std::int64_t now);
/// Takes the notebook out of the trash through `commit_with_seen`, then its
/// audit event; the change rule holds the 30 days.
NotebookAnswer restore(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view id,
                       std::int64_t expected_revision, std::int64_t now);

/// The history rows of a readable notebook, by time then revision: each
/// {at, revision, state, trashed}.
nlohmann::json history(const sqlite::Connection& db, std::string_view id, std::int64_t now);

/// The index after `index`: a decimal number plus one, "1" after none, else
/// the trimmed index followed by "-1".
std::string next_index(std::string_view index);
/// The next edition of `source` (stored as `source_id`) started by `actor`
/// at `stamp`: its structure kept, its pointings, materials, reserves and
/// cover-page signatures emptied.
CahierVt next_edition(const CahierVt& source, std::string_view source_id, std::string_view actor,
                      std::string creator_name, const std::string& stamp);
/// Stores the next edition of `source_id` as a new notebook at revision 1
/// with its audit event.
NotebookAnswer new_edition(sqlite::Connection& db, const domain::User& user, bool administrator,
                           std::string_view source_id, std::int64_t now);

// ---- Listing

/// The JSON text of cahier_vt_list's answer for `user`, after the expiry of
/// the trash: the project's notebooks that have been in the trash for 30
/// days or more and whose own journal operations are all settled are
/// deleted, each with its photos, history and acts and its audit event in
/// one transaction (notebooks that do not read or whose stamp does not read
/// stay; the first that does not read is then the refusal). The answer is
/// {canCreate, items, me, people, role, trash}, in that order. `items` are
/// the answers of the notebooks outside the trash, most recently updated
/// first, `trash` those of the trashed ones the caller may see (a VT manager
/// his own, an administrator all), `people` the active writers by name then
/// the caller when he is none of them, `role` "agent", "responsable" or
/// "admin".
std::string list(sqlite::Connection& db, const domain::User& user, bool administrator, std::string_view project,
                 std::int64_t now);

// ---- Storing a revision

/// Writes one revision in one savepoint (a transaction of its own, or part
/// of the caller's): the row (inserted without `previous`; else updated,
/// the photos `previous` held and `record` no longer holds dropped), one
/// history row of the same payload, each act with `received` 0 then
/// journalled, the photos the acts stopped referencing dropped, and, when
/// `queue`, the notebook journalled after its acts. `previous` is the row's
/// notebook as the caller loaded it under the same hold of the store. The
/// payload is `stored_version` when given, else `record`; the journal always
/// carries `record`, and `record.updated_at` dates both rows.
void store_with_acts(sqlite::Connection& db, std::string_view project, std::string_view id, std::int64_t revision,
                     const CahierVt& record, const CahierVt* previous,
                     const std::vector<sync_protocol::cahier_collaboration::Received>& acts, bool queue,
                     const CahierVt* stored_version);

/// Purges each photo the reserves of `previous` referenced and those of
/// `next` do not, unless a row of another notebook holds it; runs inside the
/// caller's transaction.
void drop_removed_photos(sqlite::Connection& db, std::string_view id, const CahierVt& previous,
                         const CahierVt& next);

// ---- What the synchronisation writes (received.cpp), inside its transaction

/// An accepted state's notebook, `payload` its record's text, over the
/// stored one with the local revision grown by one, and its history row
/// (once per operation).
void materialize(sqlite::Connection& db, const sync_protocol::State& state, std::string_view payload);
/// An accepted photo with its `bytes`; a stored photo stays as it is.
void materialize_photo(sqlite::Connection& db, const sync_protocol::State& state,
                       const sync_protocol::cahier_vt::CahierVtPhoto& photo, std::span<const std::uint8_t> bytes);
/// An accepted act of the notebook, `payload` its text, marked received.
void materialize_act(sqlite::Connection& db, const sync_protocol::State& state, std::string_view notebook_id,
                     std::string_view payload);

// ---- Reserve photos

struct NewPhoto {
  std::string cahier_id;
  std::string reserve_id;
  std::string name;
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

/// Stores a photo of a current reserve of the notebook, or of a reserve of
/// the actor's own mission entry, with its journal operation in one
/// transaction; the answer names it as stored (its name cut to 120
/// characters and 200 bytes).
sync_protocol::cahier_vt::PhotoRef add_photo(sqlite::Connection& db, const domain::User& user, bool administrator,
                                             const NewPhoto& photo, std::int64_t now);
/// "data:{mime};base64,{bytes}" of a photo row, none without one; the
/// common Forbidden refusal when its project is not allowed.
std::optional<std::string> photo_data_url(const sqlite::Connection& db, std::string_view id, std::int64_t now);

// ---- Purged notebooks and photos

/// Erases a notebook the central service purged, inside the caller's
/// transaction: recorded in its purge list first (a row already there keeps
/// its time), then its history, photos, acts, bases and every journal row of
/// these, pending ones included, and one audit event. Answers the anomaly
/// sheets drawn from it, which fiches_anomalie::erase_purged erases after it.
/// Repeatable; a database error is the Storage error.
std::vector<std::string> erase_purged(sqlite::Connection& db, const std::string& notebook_id);

/// The definitive erasure of one photo, inside the caller's transaction:
/// recorded in the photo purge list first, then its row, its base and its
/// operations neither pending nor blocked with their conflicts and receipt
/// history (journal/photo_purge.hpp). Unsent operations are the caller's to
/// supersede first.
void purge_photo(sqlite::Connection& db, std::string_view photo_id);
/// Deletes the photo's row, nothing else: a photo a mission entry dropped.
void erase_photo(sqlite::Connection& db, std::string_view photo_id);
/// Deletes the act when it is a local one, never received: a start act the
/// journal retires (journal::retire_unused_vt_starts).
void erase_local_act(sqlite::Connection& db, std::string_view act_id);

/// Whether the photo is in the photo purge list.
bool photo_purged(const sqlite::Connection& db, std::string_view photo_id);
/// `purge_photo` again for a listed photo, once a receipt settled one of its
/// operations; nothing for any other.
void purge_acknowledged_photo(sqlite::Connection& db, std::string_view photo_id);

/// What a definitive deletion would take: {fiches, photos, reserves}, the
/// reserves of the stored record.
nlohmann::json purge_summary(const sqlite::Connection& db, std::string_view id, std::int64_t now);

/// The project deletion's erasure of the project's rows: its notebooks, their
/// events and photos, inside the caller's transaction, after the tombstone that
/// lets the retained history go.
void erase_project(sqlite::Connection& db, std::string_view project_id);

}  // namespace cahier_vt
