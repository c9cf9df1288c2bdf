// Saving a file the front end produced where the user chooses, for every
// "save as" command:
//
//   co_return co_await doors::save_file::save_as(app, dialog, std::move(bytes), "Écriture du PDF impossible.");
//
// The host's save dialog is shown from the blocking pool (the dialog of
// plugin:dialog: GTK in the window, the scripted answers of the browser
// host), then the bytes are written through the one writer
// (local_storage/replace_file.hpp): the answer comes once the file and its
// folder are flushed, and a failed write leaves the chosen file as it was.
// Call it without the store held.
#pragma once

#include "shell/app.hpp"
#include "shell/invoke.hpp"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace doors::save_file {

/// The refusals of one kind of "save as", and the extension its path must
/// end with (none checked when empty, compared without regard to ASCII case).
struct Refusals {
  std::string invalid_path;
  std::string extension;
  std::string wrong_extension;
  std::string no_folder;
  std::string write_failure;
  std::string rename_failure;
  std::string interrupted;
  /// When set: run on the blocking pool once the chosen path and its
  /// extension passed, before anything is written; what it throws ends the
  /// save with nothing written.
  std::function<void()> before_writing;
};

/// The chosen path as text (invalid UTF-8 replaced), or none when the user
/// cancelled; each failure is Validation with its text of `refusals`. The
/// temporary file is removed on every failure.
asio::awaitable<std::optional<std::string>> save_as(shell::App& app, shell::SaveDialog dialog, shell::Bytes bytes,
                                                    Refusals refusals);

/// The chosen path as text (invalid UTF-8 replaced), or none when the user
/// cancelled. Validation "Chemin invalide." for a location that is not an
/// absolute file-system path, `write_failure` when the file is not written,
/// "Enregistrement interrompu." when the dialog or the blocking task is lost.
asio::awaitable<std::optional<std::string>> save_as(shell::App& app, shell::SaveDialog dialog, shell::Bytes bytes,
                                                    std::string write_failure);

/// A project's PDF from the front end saved where the user chooses: Validation
/// `invalid` unless it holds 5 … `max_bytes` bytes starting "%PDF-", then the
/// session and the project's access checked (the store released before the
/// dialog), then `save_as` through the dialog `title` with the one filter
/// "Document PDF" and the proposed `file_name`, with "Écriture du PDF impossible.".
asio::awaitable<std::optional<std::string>> save_project_pdf(shell::App& app, std::string_view project_id,
                                                             shell::Bytes bytes, std::string_view invalid,
                                                             std::string title, std::string file_name,
                                                             std::size_t max_bytes = 62'914'560);

/// Whether the path's last extension is `extension` (without the dot),
/// ASCII letters compared without regard to case.
bool ends_with_extension(const std::filesystem::path& path, std::string_view extension);

}  // namespace doors::save_file
