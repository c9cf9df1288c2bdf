/*
 * Keeps the update journal consistent between memory, state.json and restarts, and holds the
 * package that waits for installation. Changes meant to last go through Updates::save, which edits
 * a copy, writes it and only then replaces the one in memory. At start-up init reads or creates
 * the journal and finish_startup settles what the previous process left in it. Journal and package
 * have separate mutexes, so work on one does not block the other.
 */
#include "updates/service.hpp"

#include "updates/backup_disposable.hpp"
#include "updates/installation_lock.hpp"
#include "updates/version.hpp"

#include "domain/log.hpp"
#include "platform/folders.hpp"

#include "common/record.hpp"

#include <fmt/format.h>

namespace updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view disabled_refusal = "Service de mise à jour désactivé ; journal conservé pour diagnostic";
constexpr std::string_view broken_refusal = "Service de mise à jour indisponible";

// Encodes and writes `journal` to the service's state.json.
void write_journal(const Updates& service, const Journal& journal) {
  std::string text;
  try {
    text = common::to_text(journal);
  } catch (const std::exception&) {
    throw fail("Journal invalide");
  }
  atomic(service.dir / "state.json", text);
}

// A verified package lives only in memory, so after a restart the phases that lead up to
// installing fall back to a point where the download can begin again. "verifying" with a target
// version becomes "available", without one "idle".
void repair_interrupted(Journal& journal) {
  // This is a reference, so assigning journal.phase changes it too; the else keeps the new value
  // from being tested against the second list.
  const std::string& phase = journal.phase;
  if (phase == "checking" || phase == "downloading" || phase == "verifying" || phase == "ready" ||
      phase == "backing_up") {
    journal.phase = journal.target_version ? "available" : "idle";
    journal.message = "Téléchargez à nouveau le paquet pour vérifier sa signature dans cette session.";
    journal.downloaded = 0;
  } else if (phase == "installing" || phase == "restarting") {
    journal.phase = "recoverable_error";
    journal.message = "L’ancienne version a redémarré. L’installation n’est pas confirmée.";
  }
}

void prune_backups(const fs::path& dir) {
  // The lock belongs to the folder above "updates" and is held until the function returns. Failing
  // to get it only postpones the cleanup; the start goes on.
  const auto lock = InstallationLock::take(dir.parent_path());
  if (!lock) {
    domain::logger(log_target)->warn("Updater backup cleanup deferred: {}",
                                     lock.error() == InstallationLock::Refusal::held ? "installation.lock is held"
                                                                                     : "cannot open installation.lock");
    return;
  }
  try {
    const std::size_t removed = backup::prune(dir / "backups");
    if (removed > 0)
      domain::logger(log_target)->info("Updater backups pruned: {}; keeping two complete backups", removed);
  } catch (const std::exception& error) {
    domain::logger(log_target)->warn("Updater backup cleanup deferred: {}", error.what());
  }
}

}  // namespace

Updates::Updates(fs::path dir_in, Journal journal, Settings settings_in, bool disabled_in)
    : dir(std::move(dir_in)), settings(std::move(settings_in)), disabled(disabled_in), journal_(std::move(journal)) {}

Journal Updates::save(const std::function<void(Journal&)>& change) {
  if (disabled) throw fail(std::string(disabled_refusal));
  // Held through the file write, so files are written in the order the changes were applied. The
  // mutex is not recursive: `change` must not call save, status or note on the same service.
  std::lock_guard held(journal_mutex_);
  if (broken_) throw fail(std::string(broken_refusal));
  Journal copy = journal_;
  try {
    change(copy);
  } catch (const domain::AppError&) {
    throw;
  } catch (...) {
    // Any other exception marks the service broken. From then on save and status refuse and note
    // does nothing, and no method clears the flag.
    broken_ = true;
    throw;
  }
  // Writing comes first: if it throws, journal_ still holds the previous content.
  write_journal(*this, copy);
  journal_ = copy;
  return copy;
}

Journal Updates::status() {
  std::lock_guard held(journal_mutex_);
  if (broken_) throw fail("Mise à jour indisponible");
  return journal_;
}

void Updates::note(const std::function<void(Journal&)>& change) {
  std::lock_guard held(journal_mutex_);
  // The change is not written now, but the next successful save starts from this journal and so
  // carries it to the file.
  if (!broken_) change(journal_);
}

std::optional<Package> Updates::take_pending() {
  std::lock_guard held(pending_mutex_);
  // Reading and emptying happen under one lock, so two callers cannot both receive the package.
  // Moving out of the optional alone would leave it engaged.
  return std::exchange(pending_, std::nullopt);
}

void Updates::put_pending(Package package) {
  std::lock_guard held(pending_mutex_);
  pending_ = std::move(package);
}

bool Updates::has_pending() {
  std::lock_guard held(pending_mutex_);
  return pending_.has_value();
}

Permit::Permit(Updates& service, const char* refusal) : service_(service) {
  // When the constructor throws, the destructor does not run, so a permit held by another
  // operation is not released by mistake.
  if (!service.permit().try_acquire()) throw fail(refusal);
}

Journal recording_failure(Updates& service, const std::function<Journal()>& steps) {
  try {
    return steps();
  } catch (const domain::AppError& error) {
    // The inner try drops a refusal from the save, so that the rethrow below still delivers the
    // original one. Exceptions other than AppError pass through unrecorded.
    try {
      service.save([&](Journal& journal) {
        journal.phase = "recoverable_error";
        journal.message = journal_error_message(error);
      });
    } catch (const domain::AppError&) {
    }
    throw;
  }
}

std::expected<std::shared_ptr<Updates>, domain::AppError> init(const fs::path& data_dir, Settings settings) {
  APP_VERSION.set(settings.version);
  if (data_dir.empty()) return std::unexpected(fail("Dossier application indisponible"));
  const fs::path dir = data_dir / "updates";
  std::error_code error;
  platform::make_folders_below(data_dir, dir, error);
  if (error) return std::unexpected(fail("Dossier mise à jour indisponible"));
  try {
    const fs::path file = dir / "state.json";
    const bool examined = fs::exists(fs::status(file, error)) && !error;
    Journal journal = !examined ? fresh_journal() : read_journal(file);
    auto service = std::make_shared<Updates>(dir, std::move(journal), std::move(settings), false);
    // This saves on each start, so a state.json that cannot be written is reported here and not in
    // the middle of an update.
    finish_startup(*service, APP_VERSION.get());
    return service;
  } catch (const domain::AppError& refusal) {
    return std::unexpected(refusal);
  }
}

void finish_startup(Updates& service, std::string_view running_version) {
  bool upgraded = false;
  service.save([&](Journal& journal) {
    // Must run before running_version is overwritten below. Pre-releases count as upgrades, 1.2.0
    // to 1.3.0-rc.1 for example, but a change of build metadata alone does not, although it is
    // still recorded as a new version.
    upgraded = acceptable_version(journal.running_version, running_version, true);
    // A stored interval that is not allowed is replaced, where set_preferences would refuse it, so
    // it does not block the start.
    if (!allowed_interval(journal.preferences.interval_minutes)) journal.preferences.interval_minutes = 60;
    if (journal.running_version != running_version) {
      journal.previous_version = journal.running_version;
      journal.running_version = std::string(running_version);
      journal.startup_validated = true;
      journal.phase = "startup_validated";
      journal.target_version.reset();
      journal.downloaded = 0;
      journal.total.reset();
      journal.message = "Nouveau binaire démarré. Les profils verrouillés seront vérifiés à leur ouverture.";
      journal.notes = std::string(built_in_notes);
    } else {
      repair_interrupted(journal);
    }
  });
  // Runs after save has released the journal lock, and not at all if the save threw.
  if (upgraded) prune_backups(service.dir);
}

std::shared_ptr<Updates> unavailable(Settings settings) {
  Journal journal = fresh_journal();
  journal.phase = "recoverable_error";
  journal.message =
      "Mises à jour indisponibles : journal local inaccessible ou invalide. Vos données restent accessibles ; aucun "
      "journal n’a été remplacé.";
  // The true marks the service disabled: save refuses before it could use the empty folder, while
  // status still returns the journal with its message.
  return std::make_shared<Updates>(fs::path(), std::move(journal), std::move(settings), true);
}

Journal defer(Updates& service, std::int64_t now_seconds) {
  // One day from now: 1,000 gives 87,400.
  return service.save([&](Journal& journal) { journal.deferred_until = now_seconds + 86'400; });
}

Journal set_preferences(Updates& service, const Preferences& preferences) {
  if (!allowed_interval(preferences.interval_minutes)) throw fail("Intervalle invalide");
  return service.save([&](Journal& journal) { journal.preferences = preferences; });
}

nlohmann::json profile_ready(Updates& service, const fs::path& folder, bool seen) {
  const std::string digest = profile_digest(folder);
  // Saves even when `seen` is false, so a disabled or broken service refuses this call too, and
  // the reply is built from one consistent copy.
  const Journal journal = service.save([&](Journal& copy) {
    if (seen) copy.seen[digest] = copy.running_version;
  });
  const auto entry = journal.seen.find(digest);
  // Notes appear only after a version change, and until this profile has seen the running version:
  // with 1.2.0 recorded and 1.3.0 running `show` is true, and it turns false once a call passes
  // `seen`.
  const bool show = journal.previous_version.has_value() && journal.startup_validated &&
                    (entry == journal.seen.end() || entry->second != journal.running_version);
  return {{"notes", built_in_notes}, {"show", show}, {"version", journal.running_version}};
}

}  // namespace updates
