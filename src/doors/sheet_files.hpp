// What the sheet export commands share: the files the front end drew, their
// content checks, the two file-name rules, the dialogs asked from the
// blocking pool and the writes that replace the final path.
//
//   check_pdf(pdf, max_pdf_bytes, "PDF de la FA invalide.");   // before the store is taken
//   ... the store's checks, store released ...
//   co_return co_await on_blocking_pool(app, [&] { return save_where_chosen(app, dialog, pdf, "Écriture du PDF impossible."); });
#pragma once

#include "doors/sheet_file_names.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/blocking.hpp"
#include "shell/invoke.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace shell {
class AppState;
}

namespace doors::sheet_files {

/// A file drawn by the front end: the name it proposes and its bytes. Read
/// from {"name", "bytes"} (other keys ignored) or [name, bytes]; bytes are
/// the binary value of the byte road or integers 0 to 255.
struct NamedFile {
  std::string name;
  shell::Bytes bytes;
  static constexpr bool bytes_as_binary = true;  // shell::BytesAsBinary
};
/** The bytes of a JSON member: binary, or an array of integers from 0 to 255. */
shell::Bytes read_bytes(const nlohmann::json& json);

void from_json(const nlohmann::json& json, NamedFile& file);

/// Replaces `path` with `bytes` through the one writer (a link at the path is
/// replaced, not followed); true once the file and its folder are flushed.
bool write_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

/// A dialog's answer as a file-system path: none for anything but an
/// absolute path (a URL, an empty or relative text).
std::optional<std::filesystem::path> file_system_path(std::string_view chosen);

/// The application state of the commands; Storage "Service local
/// indisponible." when none is managed.
shell::AppState& state_of(shell::App& app);

/// The membership check of the exports: the write gate, the signed-in
/// session and the project allowed (Forbidden with the common refusal); no
/// role and no project guard. The store is released on return.
void require_member(shell::App& app, std::string_view project_id);

/// On the blocking pool: the save dialog; the chosen file, none when
/// cancelled; Validation `invalid_path` for anything but an absolute path
/// naming a file.
std::optional<std::filesystem::path> choose_file(shell::App& app, shell::SaveDialog dialog,
                                                 std::string_view invalid_path = "Chemin invalide.");

/// On the blocking pool: the save dialog, then `bytes` written over the
/// chosen path (write_replacing). The path as text (invalid UTF-8 replaced), none when
/// cancelled; Validation `invalid_path` or `write_failure`.
std::optional<std::string> save_where_chosen(shell::App& app, shell::SaveDialog dialog,
                                             std::span<const std::uint8_t> bytes, std::string_view write_failure,
                                             std::string_view invalid_path = "Chemin invalide.");

/// On the blocking pool: the folder chooser titled `title`; the chosen
/// folder, none when cancelled; Validation "Dossier invalide.".
std::optional<std::filesystem::path> choose_folder(shell::App& app, std::string title);

/// Runs `work` where it is called: an AppError it throws stays; anything
/// else, a job that ended without its result, is Validation `lost`.
template <class Work>
std::invoke_result_t<Work&> unless_lost(Work& work, std::string_view lost) {
  try {
    return work();
  } catch (const domain::AppError&) {
    throw;
  } catch (...) {
  }
  throw domain::AppError::validation(std::string(lost));
}

/// Runs `work` on the blocking pool through unless_lost: a lost dialog or
/// task, or anything but an AppError, is Validation `lost`.
template <class Work>
asio::awaitable<std::invoke_result_t<Work&>> on_blocking_pool(shell::App& app, Work work,
                                                              std::string_view lost = "Enregistrement interrompu.") {
  co_return co_await shell::blocking(app.runtime(), [&work, lost] { return unless_lost(work, lost); });
}

/// A path as text for the front end, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace doors::sheet_files
