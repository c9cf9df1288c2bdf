#include "cloud/cloud.hpp"

#include "account/guard_state.hpp"
#include "cloud/access.hpp"
#include "cloud/settings.hpp"
#include "cloud/vault.hpp"
#include "platform/folders.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

#include "reference_protocol/builtin_keys.hpp"
#include "common/verifying_key.hpp"

#include "common/hash.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace cloud {
namespace {

std::mutex service_mutex;
std::optional<std::string> service_name;

// Creates the missing folders of `path`, each 0700, the last never through a link.
void make_private_folders(const std::filesystem::path& path) {
  std::error_code error;
  platform::make_folders_below(path.parent_path(), path, error);
  if (error) throw account::io_error(account::Failure::file, error.message() + ": " + path.string());
}

}  // namespace

void forget_service_name() {
  std::lock_guard lock(service_mutex);
  service_name.reset();
}

Config Config::built_in() {
  Config config;
  config.api = settings::api;
  config.issuer = settings::issuer;
  config.documentary = settings::documentary_origin;
  config.permit_key = settings::permit_public_key.empty()
                          ? std::string(reference_protocol::default_central_service_key)
                          : "-----BEGIN PUBLIC KEY-----\n" + std::string(settings::permit_public_key) +
                                "\n-----END PUBLIC KEY-----\n";
  return config;
}

net::HttpClient Config::http() const {
  return net::HttpClient(net::HttpClient::Limits{.https_only = !development, .authority = authority});
}

Oidc Config::verifier() const {
  try {
    return Oidc::with_client(issuer, "corvantile-api", {"corvantile-desktop"}, development,
                             net::HttpClient::Limits{.authority = authority});
  } catch (const OidcRefusal& refusal) {
    throw account::error(std::string(refusal.message()));
  }
}

account::Service Config::documentary_service() const { return {documentary, authority, development}; }

std::string Config::keychain_namespace() const {
  std::string joined = api;
  joined.push_back('\0');
  joined += issuer;
  return common::sha256_hex(joined);
}

common::VerifyingKey Config::permit_verifying_key() const {
  auto key = common::public_key(permit_key);
  if (!key) throw std::logic_error("Embedded offline public key must be valid");
  return *key;
}

std::string service_name_for(std::string_view identifier) {
  if (identifier == "com.corvantile.studio.localtest") return "com.corvantile.studio.cloud.v1";
  return "com.corvantile.studio.cloud.v2." + common::sha256_hex(identifier);
}

std::optional<std::string> vault_service() {
  std::lock_guard lock(service_mutex);
  return service_name;
}

Cloud::Cloud(std::filesystem::path profiles, Config config, int lock_descriptor)
    : profiles_(std::move(profiles)),
      config_(std::move(config)),
      vault_(std::make_unique<VaultSlot>()),
      lock_descriptor_(lock_descriptor) {}

Cloud::~Cloud() { ::close(lock_descriptor_); }

std::shared_ptr<Cloud> init(const std::filesystem::path& data_dir, bool legacy_migration, const Start& start) {
  {
    std::lock_guard lock(service_mutex);
    if (service_name) throw account::io_error(account::Failure::none, "the keychain service name is already set");
    service_name = service_name_for(start.identifier);
  }
  const bool enabled = !legacy_migration;
  Config config = start.config ? *start.config : Config::built_in();

  const std::filesystem::path profiles = data_dir / "cloud-profiles";
  make_private_folders(profiles);
  const std::filesystem::path lock_path = profiles / "client.lock";
  struct stat status{};
  if (::lstat(lock_path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
    throw account::io_error(account::Failure::none, "client.lock is a symbolic link");
  // Never truncated, never written; O_NOFOLLOW also refuses a link made meanwhile.
  const int descriptor = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) throw account::io_error(account::Failure::file, std::string(std::strerror(errno)) + ": " + lock_path.string());
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    ::close(descriptor);
    if (cause == EWOULDBLOCK) throw account::error(std::string(already_running));
    throw account::io_error(account::Failure::file, std::string(std::strerror(cause)) + ": " + lock_path.string());
  }
  account::Guard initial;
  initial.enabled = enabled;
  account::GUARD.set_up_once(std::move(initial));
  account::provide(connection());
  return std::make_shared<Cloud>(profiles, std::move(config), descriptor);
}

void set_up_guard(bool enabled) {
  if (enabled)
    account::GUARD.reset(account::Guard{});
  else
    account::GUARD.clear();
  forget_service_name();
}

std::string_view origin() { return settings::documentary_origin; }

std::string digest(std::string_view bytes) { return common::sha256_hex(bytes); }

Entry entry(std::string account) {
  auto service = vault_service();
  if (!service) throw account::error("Coffre de cette installation non initialisé");
  return Entry(std::move(*service), std::move(account));
}

}  // namespace cloud
