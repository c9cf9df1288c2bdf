/*
 * Turns a signed-in profile into one keychain item and back. On saving, the vault becomes compact
 * JSON, a marker is put in front and the result goes out in a single write. On reading, the marker
 * decides the path: marked items are parsed directly, while others are taken as a descriptor whose
 * chunks are gathered, measured and hashed before the same parser sees them. Storage goes through
 * a Backend passed by reference, so the format code does not depend on the system keychain.
 * Keychain and JSON errors leave as account::io_error.
 */
#include "cloud/vault.hpp"

#include "platform/keychain.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstring>

namespace cloud {
namespace {

// The explicit length 5 keeps the zero byte, which a view built from the bare literal would drop.
// JSON text cannot begin with "C", so a marked item cannot be mistaken for a descriptor.
constexpr std::string_view tag{"CVV2\0", 5};

Vault parse_vault(std::string_view json) {
  try {
    return common::from_text<Vault>(json);
  } catch (const common::ReadError& error) {
    throw account::io_error(account::Failure::json, error.what());
  }
}

}  // namespace

const common::Record<Tokens>& Tokens::record() {
  static const common::Record<Tokens> record{"Tokens",
                                             {
                                                 common::required("access_token", &Tokens::access_token),
                                                 common::required("refresh_token", &Tokens::refresh_token),
                                                 common::optional("id_token", &Tokens::id_token),
                                                 common::required("expires_in", &Tokens::expires_in),
                                             },
                                             common::UnknownFields::ignored};
  return record;
}

Vault::Vault() = default;
Vault::~Vault() = default;
Vault::Vault(const Vault&) = default;
Vault::Vault(Vault&&) noexcept = default;
Vault& Vault::operator=(const Vault&) = default;
Vault& Vault::operator=(Vault&&) noexcept = default;

const common::Record<Vault>& Vault::record() {
  // device_proof is a plain string with no absent state of its own, hence defaulted; organization
  // and permit are std::optional and can stay empty.
  static const common::Record<Vault> record{"Vault",
                                            {
                                                common::required("tokens", &Vault::tokens),
                                                common::required("principal", &Vault::principal),
                                                common::required("subject", &Vault::subject),
                                                common::required("device", &Vault::device),
                                                common::defaulted("device_proof", &Vault::device_proof),
                                                common::optional("organization", &Vault::organization),
                                                common::optional("permit", &Vault::permit),
                                                common::required("observed", &Vault::observed),
                                                common::required("access_expires", &Vault::access_expires),
                                                common::required("refresh_uncertain", &Vault::refresh_uncertain),
                                            },
                                            common::UnknownFields::ignored};
  return record;
}

namespace vault {

const common::Record<Descriptor>& Descriptor::record() {
  static const common::Record<Descriptor> record{"Descriptor", {
      common::required("format", &Descriptor::format),
      common::required("generation", &Descriptor::generation),
      common::required("chunks", &Descriptor::chunks),
      common::required("length", &Descriptor::length),
      common::required("sha256", &Descriptor::sha256),
  }};
  return record;
}

std::optional<memory::SecretBytes> Native::read(const std::string& account) {
  // entry runs outside the try block, so whatever it throws passes through unchanged; the handler
  // translates keychain failures alone.
  const Entry item = entry(account);
  try {
    return platform::keychain::current().read(item.service(), item.account());
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

void Native::write(const std::string& account, std::span<const std::uint8_t> bytes) {
  const Entry item = entry(account);
  try {
    platform::keychain::current().write(item.service(), item.account(), bytes);
  } catch (const platform::keychain::Failure& failure) {
    throw account::io_error(account::Failure::keychain, failure.what());
  }
}

void write_single(Backend& backend, const std::string& account, std::string_view json) {
  // The same bounds apply on reading, so what is accepted here can be loaded again: 131,072 bytes
  // pass and 131,073 are refused before the backend is touched.
  if (json.empty() || json.size() > max_json) throw account::io_error(account::Failure::none, "vault JSON of refused length");
  memory::SecretBytes data(tag.size() + json.size());
  std::memcpy(data.data(), tag.data(), tag.size());
  std::memcpy(data.data() + tag.size(), json.data(), json.size());
  backend.write(account, data.bytes());
}

}  // namespace vault

std::string vault_id(const Config& config, std::string_view subject) {
  return config.keychain_namespace() + ":" + common::sha256_hex(subject);
}

memory::SecretBytes vault_bytes(const Vault& vault) {
  // The JSON tree is separate from the vault passed in, so dropping the photo below leaves the
  // caller's principal intact.
  nlohmann::json value = common::to_value(vault);
  auto& principal = value["principal"];
  // nlohmann's erase by key throws on a value that is neither object nor null, so a principal of
  // another type is written as it stands.
  if (principal.is_object()) principal.erase("photo");
  std::string text = common::write_json(value);
  memory::SecretBytes bytes(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The plain string holds the tokens too, so it is overwritten once bytes has been built from it.
  memory::wipe_memory(text.data(), text.size());
  return bytes;
}

std::optional<Vault> read_vault(vault::Backend& backend, const std::string& account) {
  const auto data = backend.read(account);
  if (!data) return std::nullopt;
  // item is a view into data, which therefore has to stay alive until parsing ends.
  const std::string_view item = data->text();
  if (item.size() >= tag.size() && item.starts_with(tag)) {
    // A bare 5-byte marker with no JSON behind it is refused here instead of reaching the parser.
    if (item.size() < tag.size() + 1 || item.size() > tag.size() + vault::max_json)
      throw account::io_error(account::Failure::none, "vault item of refused length");
    return parse_vault(item.substr(tag.size()));
  }
  vault::Descriptor descriptor;
  try {
    descriptor = common::from_text<vault::Descriptor>(item);
  } catch (const common::ReadError& error) {
    throw account::io_error(account::Failure::json, error.what());
  }
  // The chunk count must be the length divided by 2,000, rounded up: 4,000 bytes need 2 chunks and
  // 4,001 need 3. The length is tested first, so the addition cannot overflow and at most 66
  // chunks are requested.
  if (descriptor.format != 1 || descriptor.length < 1 || descriptor.length > vault::max_json ||
      descriptor.chunks != (descriptor.length + vault::chunk_size - 1) / vault::chunk_size)
    throw account::io_error(account::Failure::none, "vault descriptor breaks its rules");
  memory::SecretBytes assembled(static_cast<std::size_t>(descriptor.length));
  std::size_t filled = 0;
  for (std::uint64_t index = 0; index < descriptor.chunks; ++index) {
    const auto chunk =
        backend.read(account + ":" + descriptor.generation.to_string() + ":" + std::to_string(index));
    if (!chunk) throw account::io_error(account::Failure::none, "vault chunk missing");
    // The second test keeps the copy below inside assembled. A short chunk passes here and shows
    // up in the total after the loop.
    if (chunk->size() > vault::chunk_size || filled + chunk->size() > descriptor.length)
      throw account::io_error(account::Failure::none, "vault chunk of refused length");
    std::memcpy(assembled.data() + filled, chunk->data(), chunk->size());
    filled += chunk->size();
  }
  if (filled != descriptor.length) throw account::io_error(account::Failure::none, "vault chunks of the wrong total length");
  // The digest is compared as text, so the descriptor must spell its hex digits the way sha256_hex
  // does.
  if (common::sha256_hex(assembled.text()) != descriptor.sha256)
    throw account::io_error(account::Failure::none, "vault chunks of the wrong digest");
  return parse_vault(assembled.text());
}

std::optional<Vault> read_vault(const std::string& account) {
  vault::Native native;
  return read_vault(native, account);
}

void save_vault(const std::string& account, const Vault& vault) {
  // Serialising comes first, so an exception there leaves the stored item untouched.
  const auto bytes = vault_bytes(vault);
  vault::Native native;
  vault::write_single(native, account, bytes.text());
}

}  // namespace cloud
