#include "storage/clean.hpp"

#include "common/log_event.hpp"
#include "database/maintenance.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"
#include "storage/usage.hpp"
#include "updates/backup_disposable.hpp"
#include "updates/installation_lock.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

namespace storage {
namespace {

namespace fs = std::filesystem;
using domain::AppError;

AppError cleaning_failed() { return AppError::storage("Nettoyage des sauvegardes impossible."); }

std::uint64_t prune_migration_backups(const fs::path& data_dir) {
  std::uint64_t freed = 0;
  for (const fs::path& folder : profile_dirs(data_dir)) {
    try {
      freed += database::maintenance::prune_migration_backups(folder / "migration-backups", 1);
    } catch (const fs::filesystem_error&) {
      throw cleaning_failed();
    }
  }
  return freed;
}

std::uint64_t remove_update_backups(const fs::path& data_dir) {
  std::vector<fs::path> folders;
  try {
    folders = updates::backup::disposable(data_dir / "updates" / "backups", 1);
  } catch (const fs::filesystem_error&) {
    throw cleaning_failed();
  }
  std::uint64_t freed = 0;
  for (const fs::path& folder : folders) {
    const std::uint64_t bytes = size(folder);
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) throw cleaning_failed();
    freed += bytes;
  }
  return freed;
}

// The data folders a clean-up of this process is working on, so that a
// second one is told so, rather than that an update runs.
class RunningCleanUps {
 public:
  bool begin(const fs::path& data_dir) {
    std::lock_guard lock(mutex_);
    return folders_.insert(data_dir.lexically_normal()).second;
  }
  void end(const fs::path& data_dir) {
    std::lock_guard lock(mutex_);
    folders_.erase(data_dir.lexically_normal());
  }

 private:
  std::mutex mutex_;
  std::set<fs::path> folders_;
};

RunningCleanUps& running_clean_ups() {
  static RunningCleanUps running;
  return running;
}

}  // namespace

nlohmann::json clean(const fs::path& data_dir, const std::optional<fs::path>& cache_dir) {
  if (!running_clean_ups().begin(data_dir))
    throw AppError::validation("Un nettoyage est déjà en cours : réessayez une fois terminé.");
  struct Ended {
    const fs::path& folder;
    ~Ended() { running_clean_ups().end(folder); }
  } ended{data_dir};
  const auto lock = updates::InstallationLock::take(data_dir);
  if (!lock) {
    if (lock.error() == updates::InstallationLock::Refusal::held)
      throw AppError::validation("Une mise à jour est en cours : réessayez une fois terminée.");
    throw cleaning_failed();
  }
  std::uint64_t freed = prune_migration_backups(data_dir);
  freed += remove_update_backups(data_dir);
  const auto log = domain::logger(clean_log_target);
  if (log->should_log(spdlog::level::info)) log->info(common::log_event("storage_cleaned", {{"bytes", freed}}));
  nlohmann::json answer = usage(data_dir, cache_dir);
  answer["freed"] = freed;
  return answer;
}

}  // namespace storage
