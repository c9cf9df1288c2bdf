// The update service: one per process, registered with the application's
// states at the setup step and reached by every update command. It holds the
// journal in memory behind its lock (equal to updates/state.json after every
// save), the one operation permit shared by the check, the download and the
// installation, and the verified package waiting for installation.
//
//   auto service = updates::init(data_dir, settings);
//   app.states().manage(service ? std::move(*service) : updates::unavailable());
//   updates::Journal journal = service.save([](updates::Journal& j) { j.phase = "checking"; });
#pragma once

#include "updates/journal.hpp"

#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

namespace updates {

inline constexpr const char* log_target = "corvantile_studio_lib::updates";

/// Where updates come from, fixed when the program is built.
struct Settings {
  std::string version;                 // the package's own version text
  std::vector<std::string> endpoints;  // URL templates of the check
  std::string public_key;              // base64 of a minisign public key file
  std::string server_host;             // the only host packages come from
  std::string authority;               // tests: the one PEM authority trusted
  std::vector<std::string> connect_to;  // tests: libcurl CONNECT_TO entries
  std::string install_dir;  // a staged program folder installations apply to; empty: the running program's
};

/// What a check offers and the download insists on.
struct Release {
  std::string version;  // normalised, without leading "v"
  std::string running_version;
  std::optional<std::string> notes;
  std::optional<std::string> published;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
  nlohmann::json raw;     // the whole descriptor
};

struct Package {
  Release release;
  std::string bytes;
};

class Updates {
 public:
  Updates(std::filesystem::path dir, Journal journal, Settings settings, bool disabled);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  const std::filesystem::path dir;  // the "updates" folder; empty for the disabled service
  const Settings settings;
  const bool disabled;  // no journal file: every change is refused

  /// Applies `change` to a copy, writes it to state.json, then keeps it;
  /// on any failure memory and file keep their content.
  Journal save(const std::function<void(Journal&)>& change);
  /// A copy of the journal; refused "Mise à jour indisponible" when broken.
  Journal status();
  /// A change kept in memory only (download progress); skipped when broken.
  void note(const std::function<void(Journal&)>& change);

  /// The operation permit, taken without waiting by check, download, installation.
  std::binary_semaphore& permit() noexcept { return permit_; }

  /// The package slot.
  std::optional<Package> take_pending();
  void put_pending(Package package);
  bool has_pending();

 private:
  std::mutex journal_mutex_;
  Journal journal_;
  bool broken_ = false;  // a change failed unexpectedly while the lock was held
  std::binary_semaphore permit_{1};
  std::mutex pending_mutex_;
  std::optional<Package> pending_;
};

/// The permit held for one operation, released on every path.
class Permit {
 public:
  /// Takes it without waiting; throws `refusal` when it is held.
  Permit(Updates& service, const char* refusal);
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { service_.permit().release(); }

 private:
  Updates& service_;
};

/// Runs `steps`; when they throw a refusal, saves phase "recoverable_error"
/// with its text (a failed save is dropped), then throws that refusal.
Journal recording_failure(Updates& service, const std::function<Journal()>& steps);

/// Builds the service at start-up: the folder, the journal (read, or fresh
/// when there is no file), then finish_startup. The refusal on failure.
std::expected<std::shared_ptr<Updates>, domain::AppError> init(const std::filesystem::path& data_dir,
                                                                Settings settings);

/// Validates the start of the running version: records a new version, or
/// repairs the phase an interrupted process left; saves; after an upgrade
/// prunes old backups (never failing the start).
void finish_startup(Updates& service, std::string_view running_version);

/// The disabled service: a fresh journal in memory only, phase
/// "recoverable_error", with the message that says why. Writes nothing.
std::shared_ptr<Updates> unavailable(Settings settings = {});

/// The small commands.
Journal defer(Updates& service, std::int64_t now_seconds);
Journal set_preferences(Updates& service, const Preferences& preferences);
/// The release-notes reply for the profile folder `folder`: {notes, show, version}.
nlohmann::json profile_ready(Updates& service, const std::filesystem::path& folder, bool seen);

}  // namespace updates
