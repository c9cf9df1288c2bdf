/*
 * Decides whether a package matches a public key, a signature file and an expected version. verify
 * decodes both base64 texts, splits them into lines and checks their layout, then tests two
 * Ed25519 signatures with the same key: one over the package, one over that first signature joined
 * with the trusted comment. The version is read from the comment only once the second signature
 * holds. Bad layout, a failed OpenSSL call and a wrong signature all give the same false.
 */
#include "updates/minisign.hpp"

#include "updates/version.hpp"

#include "common/base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace updates::minisign {

namespace {

// A file of at most this many bytes once decoded; a key file is about 100.
constexpr std::size_t file_limit = 8192;

std::optional<std::string> decoded_text(std::string_view base64) {
  // Bounds the work before decoding. Base64 turns 3 bytes into 4 characters, so 8192 bytes allow
  // 10922 + 4 = 10926 characters, the 4 leaving room for rounding and padding.
  if (base64.size() > file_limit * 4 / 3 + 4) return std::nullopt;
  const auto bytes = common::base64_decode(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a further newline `end` is npos and substr takes the whole rest. "a\nb" and "a\nb\n"
    // both give two lines. The views point into the caller's text, which must outlive them.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::uint8_t>> line_bytes(std::string_view line, std::size_t size) {
  auto bytes = common::base64_decode(line);
  // The exact size is what lets verify use fixed offsets without further bounds checks.
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

bool ed25519_holds(const std::uint8_t* key, const std::uint8_t* signature, std::string_view message) {
  // The caller must supply 32 readable key bytes and 64 signature bytes; no length is passed in to
  // check them.
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32), &EVP_PKEY_free);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!public_key || !context) return false;
  // The digest argument stays null because Ed25519 does its own hashing; OpenSSL also takes the
  // whole message in one call for it, not in pieces.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 || length != 64)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// Fields are separated by tabs and the first match wins: "timestamp:1\tversion:1.2.0" gives
// "1.2.0".
std::optional<std::string_view> version_field(std::string_view trusted_comment) {
  while (true) {
    const std::size_t tab = trusted_comment.find('\t');
    const std::string_view field = trusted_comment.substr(0, tab);
    if (field.starts_with("version:")) return field.substr(8);
    if (tab == std::string_view::npos) return std::nullopt;
    trusted_comment.remove_prefix(tab + 1);
  }
}

}  // namespace

bool same_version(std::string_view signed_version, std::string_view release_version) {
  const std::string_view a = without_v(signed_version);
  const std::string_view b = without_v(release_version);
  const auto parsed_a = Version::parse(a);
  const auto parsed_b = Version::parse(b);
  // Text comparison is the fallback when either side is not a semantic version.
  if (parsed_a && parsed_b) return *parsed_a == *parsed_b;
  return a == b;
}

bool verify(std::string_view public_key, std::string_view signature, std::string_view bytes,
            std::string_view version) {
  // These strings own the characters that the line views below refer to, so they must live until
  // the end of the function.
  const auto key_text = decoded_text(public_key);
  const auto signature_text = decoded_text(signature);
  if (!key_text || !signature_text) return false;

  const auto key_lines = lines_of(*key_text);
  if (key_lines.size() < 2 || !key_lines[0].starts_with("untrusted comment: ")) return false;
  const auto key = line_bytes(key_lines[1], 42);  // "Ed", key identifier, key
  // The 42 bytes are 2 of algorithm, 8 of key identifier and 32 of key; the signature line has the
  // same start and 64 bytes of signature, 74 in all.
  if (!key || (*key)[0] != 'E' || (*key)[1] != 'd') return false;

  const auto lines = lines_of(*signature_text);
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(trusted_prefix))
    return false;
  const auto signed_bytes = line_bytes(lines[1], 74);  // algorithm, key identifier, signature
  const auto global = line_bytes(lines[3], 64);
  if (!signed_bytes || !global) return false;
  const bool prehashed = (*signed_bytes)[0] == 'E' && (*signed_bytes)[1] == 'D';
  const bool legacy = (*signed_bytes)[0] == 'E' && (*signed_bytes)[1] == 'd';
  if (!prehashed && !legacy) return false;
  // Compares the two key identifiers, bytes 2 to 9, so a signature made under another identifier
  // is refused before any cryptography.
  if (!std::equal(signed_bytes->begin() + 2, signed_bytes->begin() + 10, key->begin() + 2)) return false;

  const std::uint8_t* raw_key = key->data() + 10;
  const std::uint8_t* raw_signature = signed_bytes->data() + 10;
  if (prehashed) {
    const auto digest = blake2b512(bytes);
    if (!digest || !ed25519_holds(raw_key, raw_signature, *digest)) return false;
  } else if (!ed25519_holds(raw_key, raw_signature, bytes)) {
    return false;
  }

  const std::string_view trusted_comment = lines[2].substr(trusted_prefix.size());
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
  // in this order. Changing the version in the comment therefore makes this check fail.
  std::string global_message(reinterpret_cast<const char*>(raw_signature), 64);
  global_message += trusted_comment;
  if (!ed25519_holds(raw_key, global->data(), global_message)) return false;

  const auto signed_version = version_field(trusted_comment);
  // A comment without a version field is refused even though both signatures hold.
  return signed_version && same_version(*signed_version, version);
}

}  // namespace updates::minisign
