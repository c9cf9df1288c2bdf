// The recovery drafts of a deleted project: removed from recovery-drafts of
// the active profile, under the draft store's lock.
#include "cloud/errors.hpp"
#include "cloud/recovery.hpp"
#include "local_storage/stored_files.hpp"

#include <nlohmann/json.hpp>

#include <system_error>

namespace cloud::recovery {

void purge_project(const std::filesystem::path& profile, std::string_view project_id) {
  std::lock_guard drafts(TICKETS);
  const std::filesystem::path folder = profile / "recovery-drafts";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    if (error && error != std::errc::no_such_file_or_directory) throw io_error(Failure::file, error.message());
    return;
  }
  std::vector<std::filesystem::path> drafts_of_project;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() != ".json") continue;
      const auto bytes = local_storage::read(entry.path(), draft_limit);
      const auto draft = nlohmann::json::parse(bytes.begin(), bytes.end());
      const auto project = draft.is_object() ? draft.find("projectId") : draft.end();
      if (project != draft.end() && project->is_string() && *project == project_id)
        drafts_of_project.push_back(entry.path());
    }
    for (const auto& path : drafts_of_project) std::filesystem::remove(path);
  } catch (const domain::AppError&) {
    throw io_error(Failure::file, "recovery draft unreadable");
  } catch (const std::exception& failure) {
    throw io_error(Failure::file, failure.what());
  }
}

}  // namespace cloud::recovery
