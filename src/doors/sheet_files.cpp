/*
 * Turns the front end's JSON into named bytes, checks access to the project, and asks for a path
 * and writes to it. The dialog helpers call the application directly and block, so they belong in
 * a job on the blocking pool, after the membership check has released the store. Throughout, an
 * empty optional means the user cancelled, while an unusable path or a failed write is thrown as a
 * Validation error. Malformed JSON raises std::invalid_argument instead.
 */
#include "doors/sheet_files.hpp"

#include "doors/gate.hpp"
#include "common/text.hpp"
#include "doors/project_access.hpp"
#include "shell/security_session.hpp"
#include "local_storage/replace_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace doors::sheet_files {
namespace {

using domain::AppError;

}  // namespace

shell::Bytes read_bytes(const nlohmann::json& json) {
  if (json.is_binary()) return json.get_binary();
  if (!json.is_array()) throw std::invalid_argument("bytes: an array of byte values is expected");
  shell::Bytes bytes;
  bytes.reserve(json.size());
  for (const nlohmann::json& value : json) {
    // The type is tested before the value is read. The JSON parser stores non-negative integers as
    // unsigned, so -1, 1.0 and "1" fail the first test and 256 the second; a value built in C++
    // from a signed int is refused too.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255)
      throw std::invalid_argument("bytes: every value must be an integer from 0 to 255");
    bytes.push_back(static_cast<std::uint8_t>(value.get<std::uint64_t>()));
  }
  return bytes;
}

void from_json(const nlohmann::json& json, NamedFile& file) {
  // Both accepted shapes only set these pointers into `json`, so the checks and the reading below
  // are written once; every other shape throws before they are dereferenced.
  const nlohmann::json* name = nullptr;
  const nlohmann::json* bytes = nullptr;
  if (json.is_object()) {
    const auto found_name = json.find("name");
    const auto found_bytes = json.find("bytes");
    if (found_name == json.end() || found_bytes == json.end())
      throw std::invalid_argument("a file needs its name and bytes");
    name = &*found_name;
    bytes = &*found_bytes;
  } else if (json.is_array() && json.size() == 2) {
    name = &json[0];
    bytes = &json[1];
  } else {
    throw std::invalid_argument("a file is an object {name, bytes} or a pair [name, bytes]");
  }
  if (!name->is_string()) throw std::invalid_argument("name: a text is expected");
  file.name = name->get<std::string>();
  file.bytes = read_bytes(*bytes);
}

bool write_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The distinct failure outcomes collapse into false here, so callers have a single text for all
  // of them.
  return local_storage::replace_file(path, bytes) == local_storage::Replaced::done;
}

std::optional<std::filesystem::path> file_system_path(std::string_view chosen) {
  std::filesystem::path path(chosen);
  if (chosen.empty() || !path.is_absolute()) return std::nullopt;
  return path;
}

std::string path_text(const std::filesystem::path& path) { return common::to_utf8_lossy(path.native()); }

shell::AppState& state_of(shell::App& app) {
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  return *state;
}

void require_member(shell::App& app, std::string_view project_id) {
  doors::locked(state_of(app), [&](shell::Store& store) {
    // An exception from either check leaves through the lock, so a normal return means both passed
    // at that moment; nothing is held afterwards.
    security::current(store);
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
  });
}

std::optional<std::filesystem::path> choose_file(shell::App& app, shell::SaveDialog dialog,
                                                 std::string_view invalid_path) {
  const std::optional<std::string> chosen = app.ask_save_path(std::move(dialog));
  if (!chosen) return std::nullopt;
  std::optional<std::filesystem::path> path = file_system_path(*chosen);
  // An absolute path may still name no file: "/tmp/" passes file_system_path but has an empty file
  // name, and is refused here.
  if (!path || !path->has_filename()) throw AppError::validation(std::string(invalid_path));
  return path;
}

std::optional<std::string> save_where_chosen(shell::App& app, shell::SaveDialog dialog,
                                             std::span<const std::uint8_t> bytes, std::string_view write_failure,
                                             std::string_view invalid_path) {
  // Cancelling and an invalid path both end here, before anything is written. `bytes` is only a
  // view, so its owner must outlive this call.
  const std::optional<std::filesystem::path> path = choose_file(app, std::move(dialog), invalid_path);
  if (!path) return std::nullopt;
  if (!write_replacing(*path, bytes)) throw AppError::validation(std::string(write_failure));
  return path_text(*path);
}

std::optional<std::filesystem::path> choose_folder(shell::App& app, std::string title) {
  shell::SaveDialog dialog;
  dialog.title = std::move(title);
  // This flag makes the request one for a folder, though it goes through the same ask_save_path
  // call.
  dialog.folder = true;
  const std::optional<std::string> chosen = app.ask_save_path(std::move(dialog));
  if (!chosen) return std::nullopt;
  std::optional<std::filesystem::path> folder = file_system_path(*chosen);
  // No file name is demanded here, unlike in choose_file: "/" and "/tmp/" are valid folders.
  if (!folder) throw AppError::validation("Dossier invalide.");
  return folder;
}

}  // namespace doors::sheet_files
