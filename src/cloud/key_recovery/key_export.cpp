/*
 * Seals the profile key under the user's phrase and writes the package to a new file picked in a
 * save dialog. export_key checks the session and notes its epoch, then runs the rest as one
 * blocking task: package, dialog, second session check, path check, write. The second check is
 * needed because the session can change while the dialog is open. The restore uses choose_file
 * too, so both directions share one filter.
 */
#include "cloud/key_recovery/key_recovery.hpp"

#include "account/central.hpp"
#include "cloud/cloud.hpp"
#include "account/errors.hpp"
#include "account/guard.hpp"
#include "doors/gate.hpp"
#include "local_storage/registry.hpp"
#include "shell/blocking.hpp"
#include "shell/security_password.hpp"
#include "shell/security_session.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace cloud::key_recovery {
namespace {

using domain::AppError;

/// Creates the file (never over an existing one), writes it whole and flushes it.
void write_new_file(const std::filesystem::path& path, std::string_view bytes) {
  // With O_CREAT, O_EXCL makes any existing name fail, even a dangling link; 0600 leaves the file
  // to its owner.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) throw account::io_error(account::Failure::file, std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take fewer bytes than asked: after 60 of 100, the next call starts at offset 60
    // with 40 left. A step of zero counts as a failure, or the loop could spin forever.
    const ssize_t step = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      // Saved first, because close may change errno.
      const int failure = errno;
      ::close(descriptor);
      throw account::io_error(account::Failure::file, std::strerror(failure));
    }
    written += static_cast<std::size_t>(step);
  }
  const bool synced = ::fsync(descriptor) == 0;
  const int failure = errno;
  if (::close(descriptor) != 0 || !synced) throw account::io_error(account::Failure::file, std::strerror(failure));
}

}  // namespace

std::optional<std::string> choose_file(const shell::App& app, shell::SaveDialog dialog) {
  // Replaces any filter the caller set; the title, file name and open mode stay as given.
  dialog.filter_name = filter_name;
  dialog.extensions = {std::string(extension)};
  try {
    return app.ask_save_path(std::move(dialog));
  } catch (const AppError&) {
    throw;
  } catch (const std::exception& failure) {
    throw account::io_error(account::Failure::shell, failure.what());
  }
}

bool acceptable_path(const std::filesystem::path& chosen, const std::filesystem::path& profile) {
  // extension() includes the dot and is empty for a file named just ".cvkey", so that name is
  // refused.
  if (chosen.extension() != ".cvkey") return false;
  std::error_code ignored;
  const std::filesystem::path file = std::filesystem::weakly_canonical(chosen, ignored).lexically_normal();
  const std::filesystem::path folder = std::filesystem::weakly_canonical(profile, ignored).lexically_normal();
  // Finds the first component where the paths part. With folder /p/a, the file /p/a/k.cvkey uses
  // up the whole folder and is refused, while /p/ab/k.cvkey parts at "a" and passes; a comparison
  // of plain text prefixes would confuse the two.
  const auto [inside, rest] = std::ranges::mismatch(folder, file);
  // A folder written with a trailing slash ends in an empty component, which has to count as used
  // up too.
  return inside != folder.end() && !(inside->empty() && std::next(inside) == folder.end());
}

asio::awaitable<bool> export_key(shell::App& app, std::string phrase) {
  const security::Wipe wipe(phrase);
  auto* state = app.states().find<shell::AppState>();
  if (state == nullptr) throw AppError::storage("Service local indisponible.");
  account::guard();
  doors::locked(*state, [](shell::Store& store) { security::current(store); });
  const std::filesystem::path profile = account::root(app);
  const std::uint64_t epoch = account::session_epoch();
  const local_storage::SharedContext context = local_storage::context(profile);
  if (!context) throw account::error("Profil chiffré absent");

  co_return co_await shell::blocking(app.runtime(), [&]() -> bool {
    std::string package = context->recovery_package(phrase);
    const security::Wipe wipe_package(package);
    const std::optional<std::string> chosen =
        choose_file(app, {.title = "Sauvegarder la clé chiffrée de ce profil", .file_name = std::string(default_file_name)});
    if (!chosen) return false;
    account::guard();
    if (account::session_epoch() != epoch) throw account::error("Session modifiée pendant l’export");
    const std::filesystem::path path(*chosen);
    if (!acceptable_path(path, profile)) throw account::error("Conservez le fichier .cvkey hors du profil à protéger");
    write_new_file(path, package);
    return true;
  });
}

}  // namespace cloud::key_recovery
