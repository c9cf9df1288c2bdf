// The vault: the keychain record of a signed-in central profile (tokens,
// principal, device and its proof, organisation, offline permit, and the
// clock and renewal values), one item per identity under its vault id.
//
// The item holds "CVV2", a zero byte and the vault's JSON (1 to 131,072
// bytes). An older form is still read: a Descriptor JSON in the item and the
// JSON in chunks of at most 2,000 bytes under "<vault id>:<generation>:<n>".
//
//   std::optional<Vault> vault = cloud::read_vault(id);  // none: no item
//   cloud::save_vault(id, vault);                         // never prompts
//
// Every failure is the Storage refusal of account::io_error.
#pragma once

#include "cloud/cloud.hpp"
#include "memory/secret.hpp"

#include "identity_protocol/offline.hpp"

#include "common/record.hpp"
#include "common/uuid.hpp"

#include <nlohmann/json.hpp>  // the principal is held as a JSON value

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace cloud {

/// The identity provider's tokens (the token responses read the same way).
struct Tokens {
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> id_token;
  std::uint64_t expires_in = 0;

  static const common::Record<Tokens>& record();
  friend bool operator==(const Tokens& a, const Tokens& b) { return common::record_equal(a, b); }
};

struct Vault {
  Tokens tokens;
  nlohmann::json principal;
  std::string subject;
  std::string device;
  std::string device_proof;
  std::optional<std::string> organization;
  std::optional<identity_protocol::SignedPermit> permit;
  std::int64_t observed = 0;
  std::int64_t access_expires = 0;
  bool refresh_uncertain = false;

  Vault();
  ~Vault();
  Vault(const Vault&);
  Vault(Vault&&) noexcept;
  Vault& operator=(const Vault&);
  Vault& operator=(Vault&&) noexcept;

  static const common::Record<Vault>& record();
  friend bool operator==(const Vault& a, const Vault& b) { return common::record_equal(a, b); }
};

/// The signed-in profile's vault, none at start; the mutex is held across
/// every network request and keychain write of one exchange.
struct VaultSlot {
  std::mutex mutex;
  std::optional<Vault> vault;
};

namespace vault {

inline constexpr std::size_t max_json = 131072;
inline constexpr std::size_t chunk_size = 2000;

/// The older chunked form's head.
struct Descriptor {
  std::uint32_t format = 0;
  common::Uuid generation;
  std::uint64_t chunks = 0;
  std::uint64_t length = 0;
  std::string sha256;

  static const common::Record<Descriptor>& record();
};

/// The keychain as the vault sees it: items of VAULT_SERVICE by account name.
class Backend {
 public:
  virtual ~Backend() = default;
  /// The item's bytes, or none; a keychain failure is the Storage refusal.
  virtual std::optional<memory::SecretBytes> read(const std::string& account) = 0;
  virtual void write(const std::string& account, std::span<const std::uint8_t> bytes) = 0;
};

/// The system keychain through cloud::entry.
class Native final : public Backend {
 public:
  std::optional<memory::SecretBytes> read(const std::string& account) override;
  void write(const std::string& account, std::span<const std::uint8_t> bytes) override;
};

/// Writes "CVV2", a zero byte and `json`; refuses an empty or oversize JSON
/// and writes nothing then.
void write_single(Backend& backend, const std::string& account, std::string_view json);

}  // namespace vault

/// Namespace, ":", SHA-256 hex of the subject: 129 characters.
std::string vault_id(const Config& config, std::string_view subject);

/// The stored JSON: compact, members in byte order at every level, the
/// principal without its "photo" member.
memory::SecretBytes vault_bytes(const Vault& vault);

/// The vault under `account`, none without an item.
std::optional<Vault> read_vault(const std::string& account);
std::optional<Vault> read_vault(vault::Backend& backend, const std::string& account);

/// vault_bytes then write_single through the system keychain. The Secret
/// Service backend never prompts, so no interaction switch is needed.
void save_vault(const std::string& account, const Vault& vault);

}  // namespace cloud
