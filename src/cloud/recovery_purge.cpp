// The recovery drafts of a deleted project: removed from recovery-drafts of
// the active profile, with its open tickets, under the draft store's lock.
#include "cloud/cloud.hpp"
#include "account/central.hpp"
#include "account/errors.hpp"
#include "cloud/recovery.hpp"
#include "cloud/recovery_files.hpp"
#include "local_storage/stored_files.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace cloud::recovery {

std::filesystem::path drafts_folder(shell::App& app) { return account::root(app) / "recovery-drafts"; }

Draft read_draft(const std::filesystem::path& path) {
  // The parsed view points into these bytes, so they must live until from_text has returned.
  const auto bytes = local_storage::read(path, draft_limit);
  try {
    return common::from_text<Draft>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (const std::exception& failure) {
    throw account::io_error(account::Failure::json, failure.what());
  }
}

void purge_project(const std::filesystem::path& profile, std::string_view project_id) {
  const std::filesystem::path folder = profile / "recovery-drafts";
  std::lock_guard drafts(TICKETS);
  // Tickets go first and the lock is held to the end, so an open form cannot write a draft back
  // during or after the purge. Comparing the parent folder spares tickets opened under another
  // profile.
  std::erase_if(TICKETS.open(), [&](const auto& open) {
    return open.second.scope == project_id && open.second.draft_path.parent_path() == folder;
  });
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    if (error && error != std::errc::no_such_file_or_directory) throw account::io_error(account::Failure::file, error.message());
    return;
  }
  // Paths are gathered before anything is removed: an unreadable draft stops the purge with all
  // files still there, though the tickets are already forgotten, and the folder is not altered
  // while it is iterated.
  std::vector<std::filesystem::path> drafts_of_project;
  // Unlike list, this scan has no entry limit, so drafts beyond the first 1000 entries are found
  // too.
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (entry->path().extension() == ".json" && read_draft(entry->path()).project_id == project_id)
      drafts_of_project.push_back(entry->path());
  if (error) throw account::io_error(account::Failure::file, error.message());
  for (const auto& path : drafts_of_project) {
    std::filesystem::remove(path, error);
    if (error) throw account::io_error(account::Failure::file, error.message());
  }
}

}  // namespace cloud::recovery
