#include "local_storage/recovery.hpp"

#include "common/json.hpp"
#include "local_storage/error.hpp"

#include <argon2.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace local_storage {
namespace {

using nlohmann::json;

constexpr std::uint32_t argon2_passes = 3;
constexpr std::uint32_t argon2_memory_kib = 65536;
constexpr std::uint32_t argon2_lanes = 1;
constexpr std::size_t phrase_min_characters = 16;
constexpr std::size_t phrase_max_bytes = 1024;

std::string hex_of(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

// Unicode scalar values of UTF-8 text: the bytes that do not continue a sequence.
std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

std::uint8_t byte_of(const json& value) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) throw fail();
  return static_cast<std::uint8_t>(value.get<std::uint64_t>());
}

RecoveryKey from_values(const json& format, const json& binding, const json& salt, const json& sealed) {
  RecoveryKey key;
  if (!format.is_number_unsigned() || format.get<std::uint64_t>() > 0xFFFFFFFFu) throw fail();
  key.format = static_cast<std::uint32_t>(format.get<std::uint64_t>());
  if (!binding.is_string()) throw fail();
  key.binding = binding.get<std::string>();
  if (!salt.is_array() || salt.size() != key.salt.size()) throw fail();
  for (std::size_t i = 0; i < key.salt.size(); ++i) key.salt[i] = byte_of(salt[i]);
  if (!sealed.is_array()) throw fail();
  key.sealed.reserve(sealed.size());
  for (const auto& value : sealed) key.sealed.push_back(byte_of(value));
  return key;
}

}  // namespace

std::string RecoveryKey::to_json() const {
  // The writer orders members by name; the package's order is fixed, so the object is assembled here.
  std::string text = "{\"format\":" + std::to_string(format) + ",\"binding\":";
  common::append_quoted(text, binding);
  text += ",\"salt\":";
  common::append_json(text, json(std::vector<std::uint8_t>(salt.begin(), salt.end())));
  text += ",\"sealed\":";
  common::append_json(text, json(sealed));
  return text + "}";
}

RecoveryKey RecoveryKey::parse(std::string_view text) {
  json value;
  try {
    value = common::parse_json(text, common::Duplicates::refuse);
  } catch (const std::exception&) {
    throw fail();
  }
  if (value.is_array()) {
    if (value.size() != 4) throw fail();
    return from_values(value[0], value[1], value[2], value[3]);
  }
  if (!value.is_object() || value.size() != 4) throw fail();
  for (const char* member : {"format", "binding", "salt", "sealed"})
    if (!value.contains(member)) throw fail();
  return from_values(value["format"], value["binding"], value["salt"], value["sealed"]);
}

memory::SecretBytes recovery_wrapping_key(std::string_view phrase, std::span<const std::uint8_t, 16> salt) {
  if (phrase.size() > phrase_max_bytes || characters(phrase) < phrase_min_characters)
    throw domain::AppError::validation(std::string(phrase_message));
  memory::SecretBytes output(Key::size);
  const int result = argon2_hash(argon2_passes, argon2_memory_kib, argon2_lanes, phrase.data(), phrase.size(),
                                 salt.data(), salt.size(), output.data(), output.size(), nullptr, 0, Argon2_id,
                                 ARGON2_VERSION_13);
  if (result != ARGON2_OK) throw fail();
  return output;
}

Context wrapping_context(const memory::SecretBytes& wrapping_key, std::string_view hex_binding) {
  const std::string binding_text = std::string(wrapping_label) + std::string(hex_binding);
  return Context(Key(wrapping_key.bytes().first<Key::size>()), binding_text);
}

std::string Context::recovery_package(std::string_view phrase) const {
  RecoveryKey package;
  sealed::fill_random(package.salt);
  package.binding = hex_of(binding());
  const auto wrapping_key = recovery_wrapping_key(phrase, package.salt);
  package.sealed = wrapping_context(wrapping_key, package.binding).encode(key());
  try {
    return package.to_json();
  } catch (const std::exception&) {
    throw fail();
  }
}

Key recover_key(std::span<const std::uint8_t> package, std::string_view phrase, std::string_view binding_text) {
  if (package.size() > package_limit) throw fail();
  const RecoveryKey key =
      RecoveryKey::parse(std::string_view(reinterpret_cast<const char*>(package.data()), package.size()));
  const std::string expected = common::sha256_hex(binding_text);
  if (key.format != 1 || key.binding != expected) throw fail();
  const auto wrapping_key = recovery_wrapping_key(phrase, key.salt);
  auto plaintext = wrapping_context(wrapping_key, expected).decode(key.sealed, Key::size);
  const bool whole = plaintext.size() == Key::size;
  std::optional<Key> profile_key;
  if (whole) profile_key.emplace(std::span<const std::uint8_t, Key::size>(plaintext.data(), Key::size));
  memory::wipe_memory(plaintext.data(), plaintext.size());
  if (!whole) throw fail();
  return std::move(*profile_key);
}

}  // namespace local_storage
