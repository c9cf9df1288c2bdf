// The installation of the package the download verified (updates_install):
// with the operation permit, the central account's sign-in permit and vault,
// installation.lock and the write pause held, it takes the pre-update backup,
// has the installer apply the package to the program's folder and restarts.
// Each phase is saved in the journal and announced with "updates:status". A
// refused backup or installation puts the package back for another attempt;
// the data directory is never changed here.
//
// The installer is the state `updates::Installer` when one is managed (tests
// and walks), else the program's own: it replaces the executable of the
// program's folder (Settings::install_dir when set, a staged folder; else the
// running executable's) and starts it again.
//
//   co_await updates::install(app, confirmed);  // returns only on a refusal in practice
#pragma once

#include "updates/service.hpp"

#include "shell/app.hpp"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace updates {

inline constexpr std::string_view status_event = "updates:status";

class Installer {
 public:
  virtual ~Installer() = default;
  /// Applies `package` to the program in `folder` wholly; the display text of a failure.
  virtual std::optional<std::string> apply(const std::filesystem::path& folder, const Package& package) = 0;
  /// Ends this process and starts the installed program.
  virtual void restart(const std::filesystem::path& folder) = 0;
};

/// The program's installer: the package is the new executable "corvantile-studio".
class ExecutableInstaller final : public Installer {
 public:
  std::optional<std::string> apply(const std::filesystem::path& folder, const Package& package) override;
  void restart(const std::filesystem::path& folder) override;
};

/// Command updates_install.
asio::awaitable<void> install(shell::App& app, bool confirmed);

}  // namespace updates
