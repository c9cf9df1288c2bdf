/*
 * Decides which backup folders can go, by reading the backup.json in each, and deletes them on
 * request. disposable() sorts the UUID-named folders into those listed at once, those left alone
 * because their journal gives no clear verdict, and complete ones that compete by date. prune()
 * takes that list and removes the folders one by one. Unclear content leads to keeping a folder,
 * while a failure to read the disk is thrown.
 */
#include "updates/backup_disposable.hpp"

#include "common/date.hpp"
#include "common/json.hpp"
#include "common/uuid.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace updates::backup {
namespace {

namespace fs = std::filesystem;

// A backup.json is a few hundred bytes; anything beyond this is no journal of ours.
constexpr std::uintmax_t largest_journal_bytes = 104'857'600;

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code error) {
  throw fs::filesystem_error(what, path, error);
}

// Reads exactly size bytes and then expects the end, so a journal that grew or shrank since it was
// measured is an error and not a truncated text.
std::string read_journal(const fs::path& path, std::uintmax_t size) {
  std::ifstream stream(path, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!stream.read(text.data(), static_cast<std::streamsize>(text.size())) || stream.peek() != EOF)
    fail("cannot read the backup journal", path, std::make_error_code(std::errc::io_error));
  return text;
}

// Malformed text becomes an empty result, which makes disposable() keep the folder.
std::optional<nlohmann::json> parsed(const std::string& text) {
  try {
    return common::parse_json(text, common::Duplicates::keep_last);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

common::Timestamp timestamp_of(fs::file_time_type time) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(fs::file_time_type::clock::to_sys(time).time_since_epoch());
  // Floor, not truncation, keeps the nanoseconds between 0 and 999,999,999 before 1970 too: -0.25
  // s becomes second -1 plus 750,000,000 ns.
  const auto seconds = floor<std::chrono::seconds>(since_epoch);
  return {sys_seconds(seconds), static_cast<std::uint32_t>((since_epoch - seconds).count())};
}

struct Dated {
  common::Timestamp created;
  fs::path path;
};

}  // namespace

std::vector<fs::path> disposable(const fs::path& folder, std::uint64_t keep) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  // Tested before the error, since a missing path may set the error code as well.
  if (status.type() == fs::file_type::not_found) return {};
  if (error) fail("cannot read the backup folder", folder, error);
  if (!fs::is_directory(status)) return {};

  std::vector<fs::path> listed;
  std::vector<Dated> dated;
  fs::directory_iterator entries(folder, error);
  // A failed step ends the loop, and the error is thrown after it, so a partial listing is not
  // returned.
  for (const fs::directory_iterator end; !error && entries != end; entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    if (!common::Uuid::parse(entry.path().filename().string())) continue;
    std::error_code entry_error;
    // The link status is used, so a link to a folder is passed over even when its name is a UUID.
    if (!fs::is_directory(entry.symlink_status(entry_error))) {
      if (entry_error) fail("cannot read the entry type", entry.path(), entry_error);
      continue;
    }
    const fs::path journal = entry.path() / "backup.json";
    const fs::file_status journal_status = fs::symlink_status(journal, entry_error);
    if (journal_status.type() == fs::file_type::not_found) {
      listed.push_back(entry.path());
      continue;
    }
    if (entry_error) fail("cannot read the backup journal", journal, entry_error);
    if (!fs::is_regular_file(journal_status)) continue;
    const std::uintmax_t size = fs::file_size(journal, entry_error);
    if (entry_error) fail("cannot read the backup journal", journal, entry_error);
    if (size > largest_journal_bytes) continue;
    const std::optional<nlohmann::json> document = parsed(read_journal(journal, size));
    if (!document || !document->is_object()) continue;
    const auto complete = document->find("complete");
    if (complete == document->end() || !complete->is_boolean()) continue;
    if (!complete->get<bool>()) {
      listed.push_back(entry.path());
      continue;
    }
    std::optional<common::Timestamp> created;
    if (const auto stamp = document->find("createdAt"); stamp != document->end() && stamp->is_string())
      created = common::parse_rfc3339(stamp->get<std::string>());
    if (!created) {
      // The journal's own modification time stands in when "createdAt" is absent, not a string or
      // not a valid date.
      const fs::file_time_type modified = fs::last_write_time(journal, entry_error);
      if (entry_error) fail("cannot read the modification time", journal, entry_error);
      created = timestamp_of(modified);
    }
    dated.push_back({*created, entry.path()});
  }
  if (error) fail("cannot read the backup folder", folder, error);

  // Equal dates are ordered by path, so the choice does not depend on the order in which the
  // directory is listed.
  std::ranges::sort(dated, [](const Dated& a, const Dated& b) {
    if (a.created != b.created) return a.created > b.created;
    return a.path > b.path;
  });
  // With keep = 2 and five complete backups, indices 2 to 4 are listed, the three oldest. With
  // keep at or above the count, none is.
  for (std::size_t i = keep; i < dated.size(); ++i) listed.push_back(std::move(dated[i].path));
  return listed;
}

std::size_t prune(const fs::path& folder) {
  std::size_t removed = 0;
  for (const fs::path& backup : disposable(folder, 2)) {
    // Throws on failure, so the count is lost, but the folders already removed stay removed.
    fs::remove_all(backup);
    ++removed;
  }
  return removed;
}

}  // namespace updates::backup
