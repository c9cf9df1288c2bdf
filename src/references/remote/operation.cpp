/*
 * Keeps a documentary operation exclusive, cancellable and visible, and supplies the user,
 * credentials and status that go with it. Two atomics hold the slot and the cancel request, and a
 * mutex guards the progress record, so other threads can read them while work runs. An operation
 * takes the slot first, which drops an old cancel request and resets the progress; it then posts
 * its progress and calls the cancel check at points of its own choosing. The last progress record
 * outlives the slot and stays readable after the operation ends.
 */
#include "references/remote/operation.hpp"

#include "account/rights.hpp"
#include "account/central.hpp"
#include "account/guard.hpp"
#include "common/date.hpp"
#include "doors/gate.hpp"
#include "platform/keychain.hpp"
#include "shell/security_session.hpp"

#include <chrono>
#include <limits>
#include <mutex>

namespace references::remote {
namespace {

using domain::AppError;
using nlohmann::json;

// The last record posted; its mutex is held for one read or one change.
struct Progress {
  std::mutex mutex;
  // Empty until the first set_progress; nothing here clears it afterwards.
  std::optional<json> record;
};
Progress PROGRESS;

// How far the local clock may lag behind the last observed time before status() raises its clock
// warning.
constexpr std::int64_t clock_tolerance_seconds = 300;

// A missing member, a negative number, a fraction or a string all give none, so callers choose
// their own fallback instead of catching a JSON type error.
std::optional<std::uint64_t> unsigned_member(const json& record, const char* name) {
  const auto found = record.find(name);
  if (found == record.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint64_t>();
}

}  // namespace

Running Running::start(std::string_view label) {
  bool expected = false;
  if (!RUNNING.compare_exchange_strong(expected, true))
    throw AppError::validation("Une opération documentaire est déjà en cours.");
  // Cleared only once the slot is won: a start that is refused must not erase the cancel request
  // of the operation still running.
  CANCEL.store(false);
  set_progress(label, 0, 0);
  return Running();
}

Running::~Running() {
  // A moved-from guard has held_ false, so the slot is freed once, by the last owner.
  if (held_) RUNNING.store(false);
}

void set_progress(std::string_view label, std::uint64_t done, std::uint64_t total) {
  // Built before the lock is taken, so the mutex covers only the move.
  json record = {{"label", std::string(label)}, {"done", done}, {"total", total}};
  const std::lock_guard held(PROGRESS.mutex);
  PROGRESS.record = std::move(record);
}

std::uint64_t progress_done() {
  const std::lock_guard held(PROGRESS.mutex);
  if (!PROGRESS.record) return 0;
  return unsigned_member(*PROGRESS.record, "done").value_or(0);
}

void progress_offset(std::uint64_t base, std::uint64_t offset) {
  const std::lock_guard held(PROGRESS.mutex);
  if (!PROGRESS.record) return;
  // Comparing with max - base avoids the wrap-around that base + offset could cause. With base
  // 900, offset 200 and total 1000 the sum is 1100 and `done` becomes 1000; with a total of 0,
  // `done` stays 0.
  const std::uint64_t sum =
      offset > std::numeric_limits<std::uint64_t>::max() - base ? std::numeric_limits<std::uint64_t>::max() : base + offset;
  const std::optional<std::uint64_t> total = unsigned_member(*PROGRESS.record, "total");
  (*PROGRESS.record)["done"] = total ? std::min(sum, *total) : sum;
}

std::optional<json> progress() {
  const std::lock_guard held(PROGRESS.mutex);
  return PROGRESS.record;
}

void cancelled() {
  if (CANCEL.load()) throw AppError::validation(std::string(cancelled_message));
}

bool request_cancel() {
  if (!RUNNING.load()) return false;
  CANCEL.store(true);
  return true;
}

AppError internal() { return AppError::storage(std::string(storage_message)); }
AppError protocol(std::string message) { return AppError::validation(std::move(message)); }
AppError invalid(std::string message) { return AppError::validation(std::move(message)); }

domain::User user(shell::AppState& state, bool publication) {
  // The session, the permission and the role are checked under one hold of the store, and the user
  // is returned by value, so the result stays usable after the lock is released.
  return doors::locked(state, [&](shell::Store& store) {
    domain::User found = security::current(store);
    if (publication) {
      account::require_editor_permission("references.publish");
      if (found.role != domain::Role::admin)
        throw AppError::forbidden(
            "Publication réservée à l’administrateur local ; une autorisation distante est également requise.");
    }
    return found;
  });
}

std::string credential(std::string_view user_id, std::string_view right) {
  return std::string(user_id) + ":" + std::string(right);
}

std::optional<std::string> token(std::string_view user_id, std::string_view right) {
  // Stands outside the try block, so its refusal reaches the caller unchanged and is not reported
  // as a keychain problem.
  account::compatibility();
  try {
    const std::optional<platform::keychain::Secret> secret =
        platform::keychain::current().read(std::string(keychain_service), credential(user_id, right));
    if (!secret) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(secret->data()), secret->size());
  } catch (const platform::keychain::Failure&) {
    throw AppError::validation("Le coffre natif est verrouillé ou indisponible.");
  }
}

Bearer bearer(shell::App& app, std::string_view user_id) {
  if (account::enabled()) {
    auto [token, proof] = account::access_token(app);
    return {std::move(token), proof.empty() ? std::nullopt : std::optional(std::move(proof))};
  }
  // Both reads happen even when the first succeeds, so a keychain failure on "publish" refuses the
  // request although a "read" credential was found.
  std::optional<std::string> read = token(user_id, "read");
  std::optional<std::string> publish = token(user_id, "publish");
  return {read ? std::move(read) : std::move(publish), std::nullopt};
}

bool references_allowed(const domain::User& user) {
  // Library rights, when present, outweigh the role: an administrator whose `references` right is
  // false is refused.
  return user.library_rights ? user.library_rights->references : user.role == domain::Role::admin;
}

std::string_view library_area(const domain::User& user) {
  return !user.library_rights || user.library_rights->ns1 ? "ns1" : "references";
}

json status(shell::Store& store) {
  // Saved before security::current and put back after it, so that a screen polling the status
  // cannot keep an idle session alive.
  const std::optional<shell::Clock::Instant> activity =
      store.session ? std::optional(store.session->last_activity) : std::nullopt;
  security::current(store);
  if (activity && store.session) store.session->last_activity = *activity;

  const sqlite::Connection& db = store.connection;
  json answer;
  sqlite::Statement state =
      db.prepare("SELECT max_version,installed_version,last_success_at,expires_at FROM reference_remote_state WHERE id=1");
  if (!state.step()) throw sqlite::Error(sqlite::Error::no_row, "no reference_remote_state row");
  const auto installed = static_cast<std::uint64_t>(state.column_int(1));
  answer["maxVersion"] = static_cast<std::uint64_t>(state.column_int(0));
  answer["installedVersion"] = installed;
  answer["lastSuccess"] = state.is_null(2) ? json(nullptr) : json(state.column_text(2));
  answer["expiresAt"] = state.is_null(3) ? json(nullptr) : json(state.column_text(3));
  // Counts digests, not rows: two file entries sharing one sha256 are one installed object.
  answer["installedObjects"] = static_cast<std::uint64_t>(
      db.query_int("SELECT count(DISTINCT f.sha256) FROM reference_files f WHERE EXISTS(SELECT 1 FROM "
                   "reference_remote_entities e WHERE e.kind='file' AND e.local_id=f.id)"));
  answer["authority"] = account::enabled() ? "central" : "legacy-migration";
  answer["running"] = RUNNING.load();
  const std::optional<json> record = progress();
  answer["progress"] = record ? *record
                              : json{{"label", installed == 0 ? "Aucun référentiel téléchargé" : "Dernière bibliothèque disponible"},
                                     {"done", 0u},
                                     {"total", 0u}};
  const auto text_or_null = [](std::optional<std::string> value) { return value ? json(*value) : json(nullptr); };
  // The CASE applies to the newest draft alone. Once that one is committed the answer is null,
  // even if an older draft was never committed.
  answer["pendingOperation"] = text_or_null(db.query_optional_text(
      "SELECT CASE WHEN committed_version IS NULL THEN operation_id END FROM reference_publication_drafts ORDER BY "
      "created_at DESC LIMIT 1"));
  answer["submittedOperation"] = text_or_null(db.query_optional_text(
      "SELECT CASE WHEN committed_version IS NULL AND submitted_at IS NOT NULL THEN operation_id END FROM "
      "reference_publication_drafts ORDER BY created_at DESC LIMIT 1"));
  // Numbers of documents with a creator that are also carried by a document without one. The pair
  // whose id is 'official-document-' plus the local id is not a conflict, nor is a local document
  // whose history records its deletion.
  json conflicts = json::array();
  sqlite::Statement numbers = db.prepare(
      "SELECT d.number FROM reference_documents d JOIN reference_documents o ON o.number=d.number AND o.created_by IS "
      "NULL WHERE d.created_by IS NOT NULL AND o.id<>('official-document-'||d.id) AND NOT EXISTS(SELECT 1 FROM "
      "reference_history h WHERE h.document_id=d.id AND h.operation='deleteDocument')");
  while (numbers.step()) conflicts.push_back(numbers.column_text(0));
  answer["identityConflicts"] = std::move(conflicts);
  // Stays false when no time was observed or it cannot be parsed. With 12:00:00 observed, a clock
  // at 11:55:00 gives no warning and one at 11:54:59 does.
  bool clock_warning = false;
  if (const std::optional<std::string> observed =
          db.query_optional_text("SELECT last_observed_at FROM reference_remote_state WHERE id=1"))
    if (const std::optional<common::Timestamp> instant = common::parse_rfc3339(*observed))
      clock_warning = store.clock().unix_seconds() <
                      instant->seconds.time_since_epoch().count() - clock_tolerance_seconds;
  answer["clockWarning"] = clock_warning;
  return answer;
}

}  // namespace references::remote
