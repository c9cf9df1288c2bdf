#include "shell/security_password.hpp"

#include "common/base64.hpp"
#include "domain/app_error.hpp"

#include <argon2.h>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace security {
namespace {

constexpr std::uint32_t hash_memory_kib = 19456;
constexpr std::uint32_t hash_passes = 2;
constexpr std::uint32_t hash_lanes = 1;
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t output_bytes = 32;
constexpr std::size_t min_output_bytes = 10;
constexpr std::size_t max_output_bytes = 64;

struct VariantName {
  PhcHash::Variant variant;
  std::string_view name;
  argon2_type type;
};

constexpr std::array<VariantName, 3> variants{{
    {PhcHash::Variant::argon2d, "argon2d", Argon2_d},
    {PhcHash::Variant::argon2i, "argon2i", Argon2_i},
    {PhcHash::Variant::argon2id, "argon2id", Argon2_id},
}};

const VariantName& variant_of(PhcHash::Variant variant) { return variants[static_cast<std::size_t>(variant)]; }

domain::AppError hashing_failed() { return domain::AppError::storage("Impossible de sécuriser le compte."); }

// Splits off the text up to the next '$' (or the end) from `rest`.
std::string_view next_field(std::string_view& rest) {
  const std::size_t end = rest.find('$');
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return field;
}

// A decimal number: digits only, no leading zero but in "0" itself.
std::optional<std::uint32_t> decimal(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `name`=<decimal> at the start of `text`, followed by a comma, or by the end
// when it is the `last` parameter; consumed from `text`.
std::optional<std::uint32_t> parameter(std::string_view& text, std::string_view name, bool last) {
  if (!text.starts_with(name) || text.substr(name.size(), 1) != "=") return std::nullopt;
  text.remove_prefix(name.size() + 1);
  const std::size_t end = last ? text.size() : text.find(',');
  if (end == std::string_view::npos) return std::nullopt;
  const auto value = decimal(text.substr(0, end));
  text.remove_prefix(last ? end : end + 1);
  return value;
}

// The PHC base64 form: the standard alphabet without padding.
std::string unpadded_base64(const std::vector<std::uint8_t>& bytes) {
  std::string text = common::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

std::optional<std::vector<std::uint8_t>> from_unpadded_base64(std::string_view text) {
  if (text.size() % 4 == 1 || text.find('=') != std::string_view::npos) return std::nullopt;
  std::string padded(text);
  padded.append((4 - text.size() % 4) % 4, '=');
  return common::base64_decode(padded);
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

// The working memory of one hash (19 MiB) is mapped for it and unmapped
// once libargon2 has wiped it, so that no thread's heap keeps it.
int map_memory(std::uint8_t** memory, std::size_t bytes) {
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return ARGON2_MEMORY_ALLOCATION_ERROR;
  *memory = static_cast<std::uint8_t*>(mapped);
  return ARGON2_OK;
}

void unmap_memory(std::uint8_t* memory, std::size_t bytes) { ::munmap(memory, bytes); }

// Argon2 of `password` with the costs, salt and output length of `phc`;
// false when libargon2 refuses the parameters.
bool compute(std::string_view password, const PhcHash& phc, std::vector<std::uint8_t>& out) {
  out.assign(phc.output.size(), 0);
  std::vector<std::uint8_t> salt = phc.salt;
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  // Read only: the context's field is not const, and no flag asks libargon2 to clear it.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = salt.data();
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = phc.passes;
  context.m_cost = phc.memory_kib;
  context.lanes = phc.lanes;
  context.threads = phc.lanes;
  context.version = phc.version;
  context.allocate_cbk = &map_memory;
  context.free_cbk = &unmap_memory;
  context.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&context, variant_of(phc.variant).type) == ARGON2_OK;
}

bool matches(std::string_view password, const PhcHash& phc) {
  if (phc.output.size() < min_output_bytes || phc.output.size() > max_output_bytes) return false;
  std::vector<std::uint8_t> computed;
  const bool equal =
      compute(password, phc, computed) && CRYPTO_memcmp(computed.data(), phc.output.data(), computed.size()) == 0;
  OPENSSL_cleanse(computed.data(), computed.size());
  return equal;
}

}  // namespace

std::optional<PhcHash> PhcHash::parse(std::string_view text) {
  if (!text.starts_with('$')) return std::nullopt;
  std::string_view rest = text.substr(1);
  PhcHash phc;

  const std::string_view name = next_field(rest);
  const auto variant = std::find_if(variants.begin(), variants.end(), [&](const VariantName& v) { return v.name == name; });
  if (variant == variants.end()) return std::nullopt;
  phc.variant = variant->variant;

  std::string_view field = next_field(rest);
  if (field.starts_with("v=")) {
    const auto version = decimal(field.substr(2));
    if (!version || (*version != ARGON2_VERSION_10 && *version != ARGON2_VERSION_13)) return std::nullopt;
    phc.version = *version;
    field = next_field(rest);
  }

  const auto memory = parameter(field, "m", false);
  const auto passes = memory ? parameter(field, "t", false) : std::nullopt;
  const auto lanes = passes ? parameter(field, "p", true) : std::nullopt;
  if (!lanes) return std::nullopt;
  phc.memory_kib = *memory;
  phc.passes = *passes;
  phc.lanes = *lanes;

  // Exactly two fields remain; an empty salt or output reads as no bytes.
  const std::string_view salt = next_field(rest);
  if (rest.empty() || rest.find('$') != std::string_view::npos) return std::nullopt;
  auto salt_read = from_unpadded_base64(salt);
  auto output_read = from_unpadded_base64(rest);
  if (!salt_read || !output_read) return std::nullopt;
  phc.salt = std::move(*salt_read);
  phc.output = std::move(*output_read);
  return phc;
}

std::string PhcHash::to_string() const {
  return fmt::format("${}$v={}$m={},t={},p={}${}${}", variant_of(variant).name, version, memory_kib, passes, lanes,
                     unpadded_base64(salt), unpadded_base64(output));
}

std::string hash(std::string_view password) {
  if (password.size() > password_max_bytes || code_points(password) < password_min_characters)
    throw domain::AppError::validation(
        "Le mot de passe doit contenir au moins 12 caractères (maximum 1 024 octets).");
  PhcHash phc{PhcHash::Variant::argon2id, ARGON2_VERSION_13, hash_memory_kib, hash_passes, hash_lanes,
              std::vector<std::uint8_t>(salt_bytes), std::vector<std::uint8_t>(output_bytes)};
  if (RAND_bytes(phc.salt.data(), static_cast<int>(phc.salt.size())) != 1) throw hashing_failed();
  std::vector<std::uint8_t> output;
  if (!compute(password, phc, output)) throw hashing_failed();
  phc.output = std::move(output);
  return phc.to_string();
}

bool verify(std::string_view password, std::string_view stored) {
  if (password.size() > password_max_bytes) return false;
  const auto phc = PhcHash::parse(stored);
  return phc && matches(password, *phc);
}

void wipe(std::string& text) noexcept {
  text.resize(text.capacity());  // within the buffer: no allocation
  OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

Wipe::~Wipe() { wipe(text_); }

void verify_decoy(std::string_view password) {
  if (password.size() > password_max_bytes) return;
  static const PhcHash decoy{PhcHash::Variant::argon2id, ARGON2_VERSION_13, hash_memory_kib, hash_passes, hash_lanes,
                             std::vector<std::uint8_t>(salt_bytes), std::vector<std::uint8_t>(output_bytes)};
  matches(password, decoy);
}

}  // namespace security
