#include "updates/install.hpp"

#include "local_storage/write_gate.hpp"
#include "updates/backup_create.hpp"
#include "updates/installation_lock.hpp"
#include "updates/journal.hpp"

#include "cloud/cloud.hpp"
#include "cloud/recovery.hpp"
#include "cloud/vault.hpp"
#include "doors/sheet_files.hpp"
#include "shell/blocking.hpp"

#include "common/record.hpp"
#include "common/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view executable_name = "corvantile-studio";

// What the installation holds, released in reverse order on a refusal and
// kept on success, until the restart ends the process.
struct Held {
  std::optional<Permit> operation;
  std::binary_semaphore* sign_in = nullptr;
  std::unique_lock<std::mutex> vault;
  std::optional<InstallationLock> lock;
  std::optional<local_storage::write_gate::Pause> pause;

  ~Held() {
    pause.reset();
    lock.reset();
    if (vault.owns_lock()) vault.unlock();
    if (sign_in != nullptr) sign_in->release();
  }
};

void announce(const shell::App& app, const Journal& journal) {
  try {
    app.emit(status_event, common::to_text(journal));
  } catch (const std::exception&) {
  }
}

// The program's folder: the staged one of the settings, else the running executable's.
fs::path program_folder(const Settings& settings) {
  if (!settings.install_dir.empty()) return settings.install_dir;
  std::error_code failure;
  const fs::path executable = fs::read_symlink("/proc/self/exe", failure);
  if (failure || executable.empty()) throw fail("Emplacement de l’application inaccessible");
  if (!executable.has_parent_path()) throw fail("Emplacement de l’application invalide");
  return executable.parent_path();
}

void probe_writable(const fs::path& folder) {
  std::string name = (folder / ".tmpXXXXXX").string();
  const int descriptor = ::mkstemp(name.data());
  if (descriptor < 0)
    throw fail("L’application est dans un emplacement protégé. Installez-la dans un dossier inscriptible avant de réessayer.");
  const bool closed = ::close(descriptor) == 0;
  if (::unlink(name.c_str()) != 0 || !closed) throw fail("Impossible de vérifier les droits du dossier d’installation");
}

// Step 5: the vault's mutex, waited for at most 60 s.
std::unique_lock<std::mutex> vault_lock(std::mutex& mutex) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(60);
  std::unique_lock lock(mutex, std::try_to_lock);
  while (!lock.owns_lock()) {
    if (clock::now() >= deadline) throw fail("Attendez la fin de l’opération centrale en cours");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.try_lock();
  }
  return lock;
}

Installer& installer_of(shell::App& app) {
  static ExecutableInstaller program;
  Installer* managed = app.states().find<Installer>();
  return managed != nullptr ? *managed : program;
}

// Steps 2 to 16 on one blocking thread, which owns the vault's mutex throughout.
void run(shell::App& app, Updates& service) {
  auto held = std::make_unique<Held>();
  held->operation.emplace(service, "Une opération est déjà en cours");
  if (auto* central = app.states().find<cloud::Cloud>()) {
    if (!central->sign_in().try_acquire()) throw fail("Attendez la fin de la connexion en cours");
    held->sign_in = &central->sign_in();
    held->vault = vault_lock(central->vault().mutex);
  }
  const fs::path folder = program_folder(service.settings);
  probe_writable(folder);
  auto lock = InstallationLock::take(service.dir.parent_path());
  if (!lock)
    throw fail(lock.error() == InstallationLock::Refusal::held ? "Une installation est déjà en cours"
                                                               : "Verrou installation indisponible");
  held->lock.emplace(std::move(*lock));
  held->pause.emplace(local_storage::write_gate::Pause::begin());
  announce(app, service.save([](Journal& journal) {
    journal.phase = "backing_up";
    journal.message.reset();
  }));

  std::optional<Package> package = service.take_pending();
  if (!package) throw fail("Téléchargez et vérifiez d’abord le paquet");
  // A backup or an installation that ends without its result releases the
  // package and leaves the journal at its phase, for the next start.
  const auto backed_up = [&] {
    try {
      return backup::create(app, package->bytes.size());
    } catch (const domain::AppError& refusal) {
      service.put_pending(std::move(*package));
      service.save([&](Journal& journal) {
        journal.phase = "ready";
        journal.message = journal_error_message(refusal);
      });
      throw;
    }
  };
  const fs::path backup_folder = doors::sheet_files::unless_lost(backed_up, "Sauvegarde interrompue");
  announce(app, service.save([&](Journal& journal) {
    journal.phase = "installing";
    journal.previous_version = std::string(APP_VERSION.get());
    journal.backup = common::to_utf8_lossy(backup_folder.string());
  }));

  Installer& installer = installer_of(app);
  const auto applied = [&] { return installer.apply(folder, *package); };
  if (const std::optional<std::string> refused =
          doors::sheet_files::unless_lost(applied, "L’installation a été interrompue. Sauvegarde conservée.")) {
    const std::string text = "Installation impossible : " + *refused + ". Sauvegarde conservée.";
    service.put_pending(std::move(*package));
    announce(app, service.save([&](Journal& journal) {
      journal.phase = "recoverable_error";
      journal.message = text;
    }));
    throw fail(text);
  }
  announce(app, service.save([](Journal& journal) { journal.phase = "restarting"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  cloud::recovery::EXIT_CONFIRMED.store(true);
  static_cast<void>(held.release());  // kept until the restart ends the process
  installer.restart(folder);
}

// The command line of this process, to start the installed program with it.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(file, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

}  // namespace

std::optional<std::string> ExecutableInstaller::apply(const fs::path& folder, const Package& package) {
  const fs::path target = folder / executable_name;
  std::string staged = (folder / ".corvantile-studio.XXXXXX").string();
  const int descriptor = ::mkstemp(staged.data());
  if (descriptor < 0) return std::string(std::strerror(errno));
  const char* data = package.bytes.data();
  std::size_t left = package.bytes.size();
  bool written = true;
  while (left > 0 && written) {
    const ssize_t step = ::write(descriptor, data, left);
    if (step < 0 && errno == EINTR) continue;
    written = step > 0;
    if (written) {
      data += step;
      left -= static_cast<std::size_t>(step);
    }
  }
  const bool kept = written && ::fchmod(descriptor, 0755) == 0 && ::fsync(descriptor) == 0;
  const int failure = errno;
  if (::close(descriptor) != 0 || !kept || ::rename(staged.c_str(), target.c_str()) != 0) {
    const int reported = kept ? errno : failure;
    ::unlink(staged.c_str());
    return std::string(std::strerror(reported));
  }
  return std::nullopt;
}

void ExecutableInstaller::restart(const fs::path& folder) {
  const std::string program = (folder / executable_name).string();
  std::vector<std::string> arguments = own_arguments();
  if (arguments.empty()) arguments.push_back(program);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  ::execv(program.c_str(), pointers.data());
  std::_Exit(1);
}

asio::awaitable<void> install(shell::App& app, bool confirmed) {
  if (!confirmed) throw fail("Confirmation d’installation requise");
  Updates* service = app.states().find<Updates>();
  if (service == nullptr || service->disabled) throw fail("Service de mise à jour indisponible");
  co_await shell::blocking(app.runtime(), [&app, service] { run(app, *service); });
}

}  // namespace updates
