/*
 * Puts bytes into a file the user picks in the save dialog, off the calling coroutine's thread.
 * The overload taking Refusals does the work: dialog, path checks, hook and write run in that
 * order as one job on the blocking pool, and a failure of the dialog, path or write becomes a
 * Validation error with the caller's text. The other overload fills in a Refusals and delegates to
 * it. The project PDF function checks content, then session and access under the store, before
 * taking the same route.
 */
#include "doors/save_file.hpp"

#include "doors/gate.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"
#include "local_storage/replace_file.hpp"
#include "doors/project_access.hpp"
#include "shell/security_session.hpp"
#include "shell/blocking.hpp"

#include <algorithm>
#include <cctype>

namespace doors::save_file {
namespace {

using domain::AppError;
using local_storage::Replaced;

}  // namespace

bool ends_with_extension(const std::filesystem::path& path, std::string_view extension) {
  const std::string found = path.extension().string();
  // The length test comes first, so substr(1) never runs on an empty string: "plan.PDF" against
  // "pdf" gives 4 == 3 + 1, a name without extension gives 0 and stops. The unsigned char
  // parameters keep negative values out of std::tolower, where they are undefined.
  return found.size() == extension.size() + 1 &&
         std::ranges::equal(std::string_view(found).substr(1), extension,
                            [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

asio::awaitable<std::optional<std::string>> save_as(shell::App& app, shell::SaveDialog dialog, shell::Bytes bytes,
                                                    Refusals refusals) {
  // The references point to this coroutine's parameters, which stay in its frame while the job is
  // awaited; a job left running without the await would outlive them.
  auto work = [&app, &dialog, &bytes, &refusals]() -> std::optional<std::string> {
    std::optional<std::string> chosen;
    try {
      chosen = app.ask_save_path(std::move(dialog));
    } catch (const shell::DialogLost&) {
      throw AppError::validation(refusals.interrupted);
    }
    if (!chosen) return std::nullopt;
    const std::filesystem::path path(*chosen);
    if (chosen->empty() || !path.is_absolute() || !path.has_filename())
      throw AppError::validation(refusals.invalid_path);
    if (!refusals.extension.empty() && !ends_with_extension(path, refusals.extension))
      throw AppError::validation(refusals.wrong_extension);
    if (refusals.before_writing) refusals.before_writing();
    if (!path.has_parent_path() || path.parent_path() == path) throw AppError::validation(refusals.no_folder);
    switch (local_storage::replace_file(path, bytes)) {
      case Replaced::done: return common::to_utf8_lossy(*chosen);
      case Replaced::not_renamed: throw AppError::validation(refusals.rename_failure);
      case Replaced::not_created:
      case Replaced::not_written:
      case Replaced::exists:
      case Replaced::not_synced: throw AppError::validation(refusals.write_failure);
    }
    return std::nullopt;
  };
  try {
    co_return co_await shell::blocking(app.runtime(), std::move(work));
  } catch (const AppError&) {
    // Caught ahead of the general clause, so that the text chosen inside the job, or an AppError
    // from before_writing, reaches the caller unchanged.
    throw;
  } catch (const std::exception&) {
    throw AppError::validation(refusals.interrupted);
  }
}

asio::awaitable<std::optional<std::string>> save_as(shell::App& app, shell::SaveDialog dialog, shell::Bytes bytes,
                                                    std::string write_failure) {
  // The extension and before_writing stay empty, so neither of those steps runs for this overload.
  Refusals refusals{.invalid_path = "Chemin invalide.",
                    .no_folder = "Chemin invalide.",
                    .write_failure = write_failure,
                    .rename_failure = write_failure,
                    .interrupted = "Enregistrement interrompu."};
  co_return co_await save_as(app, std::move(dialog), std::move(bytes), std::move(refusals));
}

// The coroutine body starts only when awaited, so the texts behind `project_id` and `invalid` must
// live until then; both are read before the first suspension.
asio::awaitable<std::optional<std::string>> save_project_pdf(shell::App& app, std::string_view project_id,
                                                             shell::Bytes bytes, std::string_view invalid,
                                                             std::string title, std::string file_name,
                                                             std::size_t max_bytes) {
  constexpr std::size_t min_pdf_bytes = 5;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (bytes.size() < min_pdf_bytes || bytes.size() > max_bytes || !text.starts_with("%PDF-"))
    throw AppError::validation(std::string(invalid));
  shell::AppState* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  doors::locked(*state, [&](shell::Store& store) {
    // The session is checked before the project; an exception from either ends the save before a
    // dialog appears.
    security::current(store);
    project_access::require(store.connection, project_id, store.clock().unix_seconds());
  });
  shell::SaveDialog dialog;
  dialog.title = std::move(title);
  dialog.filter_name = "Document PDF";
  dialog.extensions = {"pdf"};
  dialog.file_name = std::move(file_name);
  co_return co_await save_as(app, std::move(dialog), std::move(bytes), "Écriture du PDF impossible.");
}

}  // namespace doors::save_file
