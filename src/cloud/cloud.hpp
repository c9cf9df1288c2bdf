// The central account layer's process-wide state. cloud::init, called once
// by the setup step before the database opens, sets the keychain service
// name of this installation (VAULT_SERVICE), provides the areas' connection
// (account/central.hpp), makes the folder
// "cloud-profiles" (0700) in the application data directory, takes the
// exclusive lock of its file "client.lock" for the life of the returned
// Cloud (a second instance stops there) and sets GUARD up, central mode
// unless --legacy-migration:
//
//   auto cloud = cloud::init(data_dir, options.legacy_migration);  // AppError on failure
//   app.states().manage(cloud);
//
// Config holds the central service's address, the issuer and the permit
// key, all build settings (settings.hpp). Tests pass a Config of their own
// through Start::config (their doubles' addresses and their own permit key
// pair); the program has no switch for it.
#pragma once

#include "account/central.hpp"
#include "account/errors.hpp"
#include "net/http.hpp"
#include "cloud/oidc.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

namespace shell {
class App;
}
namespace common {
class VerifyingKey;
}

namespace cloud {

inline constexpr std::string_view application_identifier = "com.corvantile.studio";
inline constexpr std::string_view already_running =
    "Corvantile Studio est déjà ouvert, ou une mise à jour est en cours d’installation.";

struct Config {
  std::string api;          // central service base address, HTTPS, no trailing path
  std::string issuer;       // identity provider issuer, HTTPS, path /realms/corvantile
  bool development = false;  // never true
  std::string permit_key;   // PEM SubjectPublicKeyInfo of the central service's permit key
  /// A PEM file of the one certificate authority trusted for both services
  /// instead of the system's; empty in the program unless overridden for tests.
  std::string authority;
  /// The documentary service's HTTPS origin, no trailing path.
  std::string documentary;

  /// The built-in settings.
  static Config built_in();

  /// A new client for central calls; Session "Client réseau indisponible"
  /// when it cannot be made.
  net::HttpClient http() const;
  /// A new OpenID Connect client of the issuer (audience corvantile-api,
  /// client corvantile-desktop); Session with its refusal text.
  Oidc verifier() const;
  /// The keychain namespace: SHA-256 hex of api, a zero byte, issuer.
  std::string keychain_namespace() const;
  /// The documentary service as the areas' clients reach it.
  account::Service documentary_service() const;
  /// The permit key, parsed anew; a key that does not parse is a fault of
  /// the build and stops the program ("Embedded offline public key must be valid").
  common::VerifyingKey permit_verifying_key() const;
};

/// The keychain service name for an application identifier.
std::string service_name_for(std::string_view identifier);
/// VAULT_SERVICE once cloud::init set it.
std::optional<std::string> vault_service();

struct VaultSlot;

/// The state the shell manages: the profiles folder, the configuration, the
/// signed-in profile's vault behind its mutex, the one-permit sign-in
/// semaphore and the locked client.lock.
class Cloud {
 public:
  Cloud(std::filesystem::path profiles, Config config, int lock_descriptor);
  ~Cloud();
  Cloud(const Cloud&) = delete;
  Cloud& operator=(const Cloud&) = delete;

  const std::filesystem::path& profiles() const noexcept { return profiles_; }
  const Config& config() const noexcept { return config_; }
  /// Taken without waiting by the interactive sign-in and the restoration.
  std::binary_semaphore& sign_in() noexcept { return sign_in_; }
  /// The signed-in vault (vault.hpp): its mutex is held for a whole central
  /// exchange, so those run on the blocking pool, never on a task worker.
  VaultSlot& vault() noexcept { return *vault_; }

 private:
  std::filesystem::path profiles_;
  Config config_;
  std::unique_ptr<VaultSlot> vault_;
  std::binary_semaphore sign_in_{1};
  int lock_descriptor_;  // holds the flock on client.lock
};

struct Start {
  std::string identifier{application_identifier};
  std::optional<Config> config;  // tests: their own addresses and permit key
};

/// The ten steps of start-up. Throws AppError: Session with already_running
/// when another process holds client.lock; Storage (io_error) when the
/// service name is already set, the folder or the lock file cannot be made,
/// or client.lock is a symbolic link.
std::shared_ptr<Cloud> init(const std::filesystem::path& data_dir, bool legacy_migration, const Start& start = {});

/// For tests, which start the central layer many times in one process: the
/// keychain service name forgotten, so that cloud::init may run again, and
/// GUARD either set up anew in central mode (true) or back to not set up,
/// which behaves as local mode until cloud::init sets it (false).
void set_up_guard(bool enabled);

/// The documentary service's HTTPS origin (a build setting).
std::string_view origin();

/// The 64 lowercase hexadecimal digits of the SHA-256 of `bytes`.
std::string digest(std::string_view bytes);

/// A keychain item of the central account: service VAULT_SERVICE, the given
/// account. Session "Coffre de cette installation non initialisé" before
/// cloud::init.
class Entry {
 public:
  Entry(std::string service, std::string account) : service_(std::move(service)), account_(std::move(account)) {}
  const std::string& account() const noexcept { return account_; }
  const std::string& service() const noexcept { return service_; }

 private:
  std::string service_;
  std::string account_;
};
Entry entry(std::string account);

}  // namespace cloud
