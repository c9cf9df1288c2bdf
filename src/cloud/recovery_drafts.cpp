// The draft store: tickets in TICKETS, one draft file per ticket in
// "recovery-drafts" under account::root. account::root is found before the store
// is taken (it asks the central guard, whose lock comes first).
#include "cloud/cloud.hpp"
#include "account/errors.hpp"
#include "cloud/recovery.hpp"
#include "cloud/recovery_files.hpp"

#include "common/uuid.hpp"
#include "database/stamps.hpp"
#include "doors/gate.hpp"
#include "doors/project_access.hpp"
#include "platform/folders.hpp"
#include "projects/projects.hpp"
#include "shell/app.hpp"
#include "shell/security_session.hpp"
#include "sqlite/sqlite.hpp"

#include "local_storage/atomic_write.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

namespace cloud::recovery {
namespace {

using domain::AppError;

// Serves two refusals in write: a sequence below the last accepted one, and the last accepted one
// sent again with different content.
constexpr std::string_view stale = "Séquence de brouillon périmée";

shell::AppState& state_of(shell::App& app) {
  auto* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw account::io_error(account::Failure::shell, "no application state");
  return *state;
}

// EXISTS yields one row holding 0 or 1, so a project without a tombstone needs no case of its own.
// It uses the store's connection, hence the calls from inside doors::locked.
void refuse_tombstoned(const sqlite::Connection& db, std::string_view project_id) {
  if (db.query_int("SELECT EXISTS(SELECT 1 FROM project_tombstones WHERE project_id=?1)", project_id) != 0)
    throw account::error("Chantier définitivement supprimé.");
}

// For these kinds project_id is a plain key: begin checks its length instead of asking for an
// active project, and remove asks for no project access.
bool keyed_kind(std::string_view kind) { return kind == "ns1" || kind == "project" || kind == "company"; }

// Counts whatever the folder holds, not just ".json" files. The error_code overloads end the loop
// on a failure, which is thrown afterwards, so a partial count is never returned.
std::size_t folder_entries(const std::filesystem::path& folder) {
  std::error_code failure;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator entry(folder, failure), end; !failure && entry != end;
       entry.increment(failure))
    ++count;
  if (failure) throw account::io_error(account::Failure::file, failure.message());
  return count;
}

}  // namespace

// Ties the fields to the JSON keys on disk. Renaming a key would make stored drafts unreadable,
// since unknown fields are refused. The static is built once, on the first call.
const common::Record<Draft>& Draft::record() {
  static const common::Record<Draft> record{"Draft",
                                            {
                                                common::required("id", &Draft::id),
                                                common::required("projectId", &Draft::project_id),
                                                common::optional("kind", &Draft::kind),
                                                common::optional("sheetId", &Draft::sheet_id),
                                                common::optional("revision", &Draft::revision),
                                                common::required("sequence", &Draft::sequence),
                                                common::required("inputs", &Draft::inputs),
                                                common::required("recordedAt", &Draft::recorded_at),
                                            },
                                            common::UnknownFields::refused,
                                            common::Forms::object_only};
  return record;
}

// Checks the session and the scope under the store, then registers a ticket in memory. Nothing
// reaches the disk here: the folder and the file come with the first accepted write.
std::string begin(shell::App& app, std::string project_id, std::optional<std::string> kind) {
  const std::filesystem::path folder = drafts_folder(app);
  shell::AppState& state = state_of(app);
  return doors::locked(state, [&](shell::Store& store) {
    security::current(store);
    refuse_tombstoned(store.connection, project_id);
    // The two branches check different things. Kind "ns1" with a key of 200 bytes passes and one
    // of 201 is refused, as is an unknown kind, with the same message; size() counts bytes, so an
    // accented letter in UTF-8 takes two or more.
    if (!kind || *kind == "geo") {
      projects::active_project(store.connection, project_id, store.clock().unix_seconds());
    } else if (!keyed_kind(*kind) || project_id.empty() || project_id.size() > max_scope_size) {
      throw account::error("Type de brouillon non autorisé");
    }
    std::string ticket = common::Uuid::v4().to_string();
    std::lock_guard tickets(TICKETS);
    // The path is fixed now, which lets write work without the application or the store. Sequence
    // 0 with an empty digest means that nothing has been accepted yet.
    TICKETS.open().insert_or_assign(ticket, Ticket{folder / (ticket + ".json"), project_id, kind, 0, {}});
    return ticket;
  });
}

AppError oversized_draft() { return account::error("Brouillon de récupération trop volumineux"); }

// Refuses in stages (count, ticket, size, scope, sequence) before it touches the disk, and
// advances the ticket last. TICKETS stays held to the end, so writes run one at a time.
void write(std::string ticket, std::uint64_t sequence, std::optional<std::string> sheet_id,
           std::optional<std::int64_t> revision, std::map<std::string, std::string> inputs) {
  // Serialised before the lock to keep that work out of it. dump throws on text that is not valid
  // UTF-8, so such inputs stop before any ticket is looked up.
  const std::string inputs_text = nlohmann::json(inputs).dump();
  // Sequence 0 is the ticket's mark for "nothing accepted"; let through, it would count as a
  // repeat on a new ticket.
  if (sequence == 0 || inputs.size() > max_inputs) throw oversized_draft();

  std::lock_guard tickets(TICKETS);
  const auto found = TICKETS.open().find(ticket);
  if (found == TICKETS.open().end()) throw account::error("Capacité de sauvegarde absente");
  Ticket& open = found->second;
  // The limit applies to the JSON text, punctuation and escapes included: one input a = b gives
  // {"a":"b"}, 9 bytes. A ticket without a kind compares unequal to "geo" and gets the smaller
  // limit.
  const std::size_t limit = open.kind == "geo" ? max_geo_inputs_size : max_inputs_size;
  if (inputs_text.size() > limit) throw oversized_draft();
  // The form has to repeat its scope among the inputs; this stops it from writing through a ticket
  // opened for another project.
  const auto scope = inputs.find("projectId");
  if (scope == inputs.end() || scope->second != open.scope) throw account::error("Brouillon d’un autre projet refusé");

  // Covers the sheet, the revision and the inputs but not the time, so a repeated request has the
  // same digest. The map keeps its keys sorted, which makes the text stable. It must be built
  // before the moves into the draft below.
  const nlohmann::json content = {sheet_id ? nlohmann::json(*sheet_id) : nlohmann::json(nullptr),
                                  revision ? nlohmann::json(*revision) : nlohmann::json(nullptr),
                                  nlohmann::json(inputs)};
  const std::string content_digest = digest(content.dump());
  // With 3 as the last accepted sequence, 2 is refused, 3 with the same content returns without
  // writing, 3 with other content is refused, and 4 or 7 goes on: gaps are allowed.
  if (sequence < open.last_sequence) throw account::error(std::string(stale));
  if (sequence == open.last_sequence) {
    if (content_digest == open.last_digest) return;
    throw account::error(std::string(stale));
  }

  const std::filesystem::path folder = open.draft_path.parent_path();
  if (folder.empty()) throw account::error("Dossier de récupération absent");
  std::error_code failure;
  platform::make_folders_below(folder.parent_path(), folder, failure);
  if (failure) throw account::io_error(account::Failure::file, failure.message());
  // Checked on the first write only, because later ones replace the ticket's own file and add no
  // entry. A folder of 999 entries takes one more; at 1000 a new draft is refused.
  if (open.last_sequence == 0) {
    const bool exists = std::filesystem::exists(open.draft_path, failure);
    if (failure) throw account::io_error(account::Failure::file, failure.message());
    if (!exists && folder_entries(folder) >= max_folder_entries)
      throw account::error("Espace de récupération plein. Conservez les brouillons avant de poursuivre.");
  }

  const Draft draft{ticket,           open.scope,         open.kind, std::move(sheet_id), revision, sequence,
                    std::move(inputs), database::rfc3339_utc_now()};
  const std::string text = common::to_text(draft);
  local_storage::atomic_write(open.draft_path,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Reached only once the file is written. If the write throws, the ticket keeps its old sequence
  // and the same request can be sent again.
  open.last_sequence = sequence;
  open.last_digest = content_digest;
}

// The store is held for the permission checks alone; the files are read after its release and
// without TICKETS.
std::vector<Draft> list(shell::App& app, std::string project_id, std::optional<std::string> kind) {
  const std::filesystem::path folder = drafts_folder(app);
  doors::locked(state_of(app), [&](shell::Store& store) {
    security::current(store);
    refuse_tombstoned(store.connection, project_id);
    if (kind == "geo") project_access::require(store.connection, project_id, store.clock().unix_seconds());
  });

  std::vector<Draft> kept;
  std::error_code failure;
  // A missing folder means that no draft was ever written there, so the answer is an empty list;
  // other errors are reported.
  if (!std::filesystem::is_directory(folder, failure)) {
    if (failure && failure != std::errc::no_such_file_or_directory) throw account::io_error(account::Failure::file, failure.message());
    return kept;
  }
  // Counts skipped entries too, because continue still runs the loop's increment. This bounds the
  // scan by the same number that write uses for a full folder.
  std::size_t examined = 0;
  for (std::filesystem::directory_iterator entry(folder, failure), end;
       !failure && entry != end && examined < max_folder_entries; entry.increment(failure), ++examined) {
    if (entry->path().extension() != ".json") continue;
    // One ".json" file that cannot be read or parsed ends the whole listing with its error.
    Draft draft = read_draft(entry->path());
    // Both kinds are optional, so a request without a kind matches only drafts without one.
    if (draft.project_id == project_id && draft.kind == kind) kept.push_back(std::move(draft));
  }
  if (failure) throw account::io_error(account::Failure::file, failure.message());
  // Text order stands for time order because the stamps share one form and one UTC offset. Equal
  // stamps keep the order in which the folder gave them.
  std::ranges::stable_sort(kept, std::ranges::greater{}, &Draft::recorded_at);
  return kept;
}

// Works in two passes, checking then deleting, so a refused identifier leaves every file in place.
void remove(shell::App& app, std::string project_id, std::string kind, std::vector<std::string> ids) {
  const std::filesystem::path folder = drafts_folder(app);
  // "" names the drafts of kind none, which, like "geo", are scoped by a project.
  const std::optional<std::string> wanted = kind.empty() ? std::nullopt : std::optional(kind);
  doors::locked(state_of(app), [&](shell::Store& store) {
    security::current(store);
    if (!(kind.empty() || kind == "geo" || keyed_kind(kind)) || ids.size() > max_folder_entries)
      throw account::error("Suppression de brouillon non autorisée");
    if (kind.empty() || kind == "geo")
      project_access::require(store.connection, project_id, store.clock().unix_seconds());

    // Held over both passes: write needs the same mutex, so no draft can change between its check
    // and its deletion.
    std::lock_guard tickets(TICKETS);
    std::vector<std::pair<std::string, std::filesystem::path>> checked;
    for (const std::string& id : ids) {
      const auto uuid = common::Uuid::parse(id);
      if (!uuid) throw account::io_error(account::Failure::uuid, "draft identifier is no UUID");
      // The identifier becomes a file name, so only the canonical spelling is accepted; another
      // spelling of the same UUID would name another file.
      if (uuid->to_string() != id) throw account::error("Identifiant de brouillon invalide");
      std::filesystem::path path = folder / (id + ".json");
      std::error_code failure;
      const bool exists = std::filesystem::exists(path, failure);
      if (failure) throw account::io_error(account::Failure::file, failure.message());
      // A draft already gone is passed over, so repeating a deletion succeeds. Its ticket, if
      // still open, stays usable.
      if (!exists) continue;
      const Draft draft = read_draft(path);
      if (draft.id != id || draft.project_id != project_id || draft.kind != wanted)
        throw account::error("Brouillon d’un autre formulaire refusé");
      // An identifier given twice is listed twice; the second removal finds no file, which is not
      // an error.
      checked.emplace_back(id, std::move(path));
    }
    // A failure here stops the loop: drafts deleted earlier stay deleted, with their tickets
    // closed.
    for (const auto& [id, path] : checked) {
      std::error_code failure;
      std::filesystem::remove(path, failure);
      if (failure) throw account::io_error(account::Failure::file, failure.message());
      const auto open = TICKETS.open().find(id);
      // Without its ticket an open form can no longer write, so the deleted draft does not come
      // back. The path comparison spares a ticket whose file lies in another folder.
      if (open != TICKETS.open().end() && open->second.draft_path == path) TICKETS.open().erase(open);
    }
  });
}

}  // namespace cloud::recovery
