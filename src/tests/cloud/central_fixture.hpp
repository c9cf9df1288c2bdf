// A workstation in central mode for the vault, revocation and activation
// tests: the in-memory keychain, the central layer started on a data
// directory of its own with a configuration whose permit key is a key pair
// made here, the application state on the in-memory placeholder, a signer
// of permits and a vault that activates.
#pragma once

#include "cloud/cloud.hpp"
#include "account/guard_state.hpp"
#include "cloud/vault.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"
#include "tests/database/fixture.hpp"

#include "common/base64.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <optional>
#include <string>

namespace central_testing {

/// An Ed25519 key pair made for the test run.
class Signer {
 public:
  // Key generation allocates the key itself when it is handed a null pointer, so made starts null
  // and key_ takes ownership of the result straight afterwards.
  Signer() {
    EVP_PKEY* made = nullptr;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &made);
    key_.reset(made);
  }
  // Writes the public half as PEM into a memory BIO. The private key never leaves this class.
  std::string public_pem() const {
    const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key_.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The data pointer belongs to the BIO, so the bytes are copied by length here, before the BIO
    // is freed on return.
    return std::string(data, static_cast<std::size_t>(length));
  }
  // Signs the exact payload bytes and returns payload and signature, each in base64. Serialising
  // the JSON again before verifying could change the bytes and break the signature.
  identity_protocol::SignedPermit sign(const std::string& payload) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // An Ed25519 signature is always 64 bytes, so the buffer is sized up front and needs no
    // trimming.
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // The digest argument must be null for Ed25519, which hashes internally, and the signature has
    // to be made in the one-shot call below.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
    return {common::base64_encode(payload), common::base64_encode(signature)};
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

// One key pair serves the whole process, made at first use. config() publishes its public half and
// vault() signs with its private half, so the two match across tests.
inline const Signer& signer() {
  static const Signer made;
  return made;
}

inline cloud::Config config() {
  return {"https://api.example.test", "https://id.example.test/realms/corvantile", false, signer().public_pem()};
}

inline constexpr std::int64_t start_time = 1'800'000'000;

/// The permit payload for the vault below; `change` edits it before signing.
inline nlohmann::json permit_payload(std::int64_t now = start_time) {
  // With the default now, the permit runs from 1,799,999,940 to 1,800,086,400. The environment and
  // issuer come from config(), so they stay equal to the configuration the workstation starts
  // with.
  return {{"schemaVersion", 1},
          {"policyId", "terrain-v1"},
          {"environment", config().api},
          {"issuer", config().issuer},
          {"subject", "sub-1"},
          {"accountId", "acc-1"},
          {"deviceId", "0f0e0d0c-0b0a-4908-8706-050403020100"},
          {"organizationIds", {"org-1"}},
          {"authorizationRevision", 3},
          {"issuedAt", now - 60},
          {"expiresAt", now + 86400},
          {"libraryRead", true},
          {"libraryRights", {{"procedures", true}, {"ns1", true}, {"references", false}, {"knowledge", true}}}};
}

// Pass an edited permit_payload() to get a permit that is correctly signed but has different
// contents; the other fields of the vault stay as they are.
inline cloud::Vault vault(const nlohmann::json& payload = permit_payload()) {
  cloud::Vault v;
  v.tokens = {"access-abc", "refresh-def", "id-ghi", 300};
  // These rights differ from the permit's on purpose of contrast: ns1 is true only in the permit,
  // references only here, while procedures and knowledge are true in both.
  v.principal = {{"id", "acc-1"},
                 {"revision", 3},
                 {"role", "TECHNICIAN"},
                 {"firstName", "  Anne "},
                 {"lastName", "Martin"},
                 {"displayName", "Anne Martin"},
                 {"libraryRights", {{"procedures", true}, {"ns1", false}, {"references", true}, {"knowledge", true}}}};
  v.subject = "sub-1";
  v.device = "0f0e0d0c-0b0a-4908-8706-050403020100";
  v.device_proof = std::string(64, 'a');
  v.organization = "org-1";
  v.permit = signer().sign(payload.dump());
  // This is 1,799,999,900, which is 40 before the default permit's issuedAt and 100 before the
  // wall clock the fixture sets.
  v.observed = start_time - 100;
  // The offset of 300 matches the lifetime given in tokens above, counted from start_time.
  v.access_expires = start_time + 300;
  return v;
}

// Shared by all tests in the process. A test moves time by storing a new value here, and the
// fixture constructor puts it back to start_time.
inline std::atomic<std::int64_t> wall{start_time};
inline std::int64_t fake_wall() { return wall.load(); }

/// The central layer started afresh, with its state managed by an App.
class CentralWorkstation : public ::testing::Test {
 protected:
  // The clock and the keychain are replaced before cloud::init runs, so that start-up already
  // works against the fakes.
  CentralWorkstation() : app_(1, 1) {
    wall = start_time;
    account::testing::set_clocks(&fake_wall, nullptr);
    platform::keychain::install(keychain_);
    cloud::set_up_guard(false);
    cloud_ = cloud::init(folder_.path(), false, {.identifier = "com.corvantile.studio", .config = config()});
    app_.states().manage(cloud_);
    app_.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
  }
  // This body runs before the members are destroyed, so the global clock and keychain hooks are
  // cleared while keychain_ still exists.
  ~CentralWorkstation() override {
    account::testing::set_clocks(nullptr, nullptr);
    platform::keychain::install(nullptr);
    cloud::set_up_guard(false);
  }
  // Relies on the constructor having registered an AppState; the pointer is dereferenced without a
  // check.
  shell::AppState& state() { return *app_.states().find<shell::AppState>(); }

 public:
  std::string service() const { return *cloud::vault_service(); }
  std::optional<std::string> item(const std::string& account) {
    auto found = keychain_->read(service(), account);
    // The text is copied into a string because found goes away on return.
    return found ? std::optional<std::string>(std::string(found->text())) : std::nullopt;
  }
  void put(const std::string& account, std::string_view bytes) {
    keychain_->write(service(), account, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }

  // Members are destroyed in reverse order, so the folder outlives cloud_ and app_, which were set
  // up after it.
  database_testing::TempFolder folder_;
  std::shared_ptr<platform::keychain::MemoryBackend> keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
  shell::App app_;
  std::shared_ptr<cloud::Cloud> cloud_;
};

/// The AppError `action` throws, or none.
template <class Action>
std::optional<domain::AppError> error_of(Action&& action) {
  // Only AppError is caught. Any other exception passes through and fails the test instead of
  // looking like no error.
  try {
    action();
  } catch (const domain::AppError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace central_testing
