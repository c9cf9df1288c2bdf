// Compact tokens, their RS256 signature and the key set, with OpenSSL 3.
#include "identity_protocol/token.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <array>

namespace identity_protocol::token {

// Owns the OpenSSL key and frees it once. Copies of a DecodingKey share one Rsa through the
// shared_ptr; copying an Rsa itself would free the same handle twice.
struct DecodingKey::Rsa {
  EVP_PKEY* key = nullptr;
  ~Rsa() { EVP_PKEY_free(key); }
};

DecodingKey::DecodingKey() = default;
DecodingKey::~DecodingKey() = default;
DecodingKey::DecodingKey(const DecodingKey&) = default;
DecodingKey& DecodingKey::operator=(const DecodingKey&) = default;

namespace {

// The names read_header lets through, "none" not being one of them. Being listed does not make a
// token verifiable: validated_payload goes on to accept RS256 alone.
constexpr std::array<std::string_view, 12> known_algorithms{"HS256", "HS384", "HS512", "ES256", "ES384", "RS256",
                                                             "RS384", "RS512", "PS256", "PS384", "PS512", "EdDSA"};

// Answers the six-bit value of a letter, or -1, which base64url_decode takes as a refusal of the
// whole text.
int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// The three parts around the last two dots: signing input is head + "." + body.
struct Parts {
  // Views into the caller's token, valid only as long as that text lives.
  std::string_view header, payload, signature, signing_input;
};

// Cuts from the end: "a.b.c" gives header "a", payload "b", signature "c" and signing input "a.b".
// A further dot stays in the header part, where base64url_decode refuses it.
std::optional<Parts> split(std::string_view token) {
  if (token.size() > max_token) return std::nullopt;
  const std::size_t last = token.rfind('.');
  // A dot at position 0 must leave here, because last - 1 below would wrap round and search the
  // whole text again.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const std::size_t second_last = token.rfind('.', last - 1);
  if (second_last == std::string_view::npos) return std::nullopt;
  return Parts{token.substr(0, second_last), token.substr(second_last + 1, last - second_last - 1),
               token.substr(last + 1), token.substr(0, last)};
}

// Decodes and parses one token part. Bad base64, bad JSON and a value that is no object all give
// the same empty answer, so callers can look members up by name at once.
std::optional<nlohmann::json> json_object(std::string_view base64url) {
  const auto text = base64url_decode(base64url);
  if (!text) return std::nullopt;
  try {
    nlohmann::json value = common::parse_json(*text);
    if (!value.is_object()) return std::nullopt;
    return value;
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

// An absent member reads as empty and leaves ok alone; one of another type clears ok. Nothing here
// sets ok back to true, so a caller can read several members in a row and test it once at the end.
std::string text_member(const nlohmann::json& object, const char* name, bool& ok) {
  const auto found = object.find(name);
  if (found == object.end()) return {};
  if (!found->is_string()) {
    ok = false;
    return {};
  }
  return found->get<std::string>();
}

// Accepts aud as one text or as an array of texts; an empty array holds nothing.
bool audience_holds(const nlohmann::json& aud, std::string_view wanted) {
  if (aud.is_string()) return aud.get<std::string>() == wanted;
  if (!aud.is_array()) return false;
  bool found = false;
  for (const auto& item : aud) {
    // The loop goes on after a match so that a later item of another type still refuses the claim:
    // ["aud", 7] fails even when "aud" is wanted.
    if (!item.is_string()) return false;
    if (item.get<std::string>() == wanted) found = true;
  }
  return found;
}

// The registered claims both kinds of token share; the payload object on success.
std::optional<nlohmann::json> validated_payload(std::string_view token, const DecodingKey& key,
                                                std::string_view issuer, std::string_view audience,
                                                std::int64_t now, bool need_all) {
  const auto parts = split(token);
  if (!parts) return std::nullopt;
  const auto header = read_header(token);
  // verify_rs256 does not look at the header, so the algorithm has to be settled here first.
  if (!header || header->alg != "RS256") return std::nullopt;
  // The payload is parsed only after its signature holds; the claims tested below are therefore
  // the signed ones.
  if (!verify_rs256(token, key)) return std::nullopt;
  auto payload = json_object(parts->payload);
  if (!payload) return std::nullopt;
  const auto iss = payload->find("iss");
  if (iss == payload->end() || !iss->is_string() || iss->get<std::string>() != issuer) return std::nullopt;
  const auto aud = payload->find("aud");
  if (aud == payload->end() || !audience_holds(*aud, audience)) return std::nullopt;
  const auto exp = payload->find("exp");
  // A negative or fractional exp is refused here, which keeps the unsigned read below exact.
  if (exp == payload->end() || !exp->is_number_unsigned()) return std::nullopt;
  // Presence only; the types of iat and sub are left to the record that reads the payload
  // afterwards.
  if (need_all && (!payload->contains("iat") || !payload->contains("sub"))) return std::nullopt;
  const std::uint64_t expiry = exp->get<std::uint64_t>();
  // With exp 1000 the token still passes at now 1030 and is refused from 1031.
  if (now >= 0 && expiry + static_cast<std::uint64_t>(leeway) < static_cast<std::uint64_t>(now)) return std::nullopt;
  return payload;
}

// Needed because base64url_decode answers an empty text with an empty string, not with none. A
// result from here holds at least one byte, since a single letter is refused, so decoding_key can
// look at the first byte.
std::optional<std::string> decoded_member(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return base64url_decode(text);
}

}  // namespace

std::optional<std::string> base64url_decode(std::string_view text) {
  // One letter left after the groups of four carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  // Counts the bits not yet written, at most 12 after a letter is added; older bits may fall off
  // the top of buffer unharmed. "TWE" gives "Ma" with two zero bits over, while "TWF" leaves 01
  // and is refused below.
  int bits = 0;
  for (const char c : text) {
    const int value = base64url_value(c);
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  // Bits left over must be zero, as a canonical encoder writes them.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte from 0x80 up would extend its sign and
    // overwrite the pending bits with ones.
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(alphabet[(buffer >> bits) & 0x3f]);
    }
  }
  // Two or four bits remain unless the length is a multiple of three. They are filled with zeros
  // on the right, as the decoder requires: "M" leaves 01, which becomes 010000, so the result is
  // "TQ".
  if (bits > 0) out.push_back(alphabet[(buffer << (6 - bits)) & 0x3f]);
  return out;
}

// Reads the header without checking any signature, so its alg and kid are only claims about which
// key to try.
std::optional<Header> read_header(std::string_view token) {
  const auto parts = split(token);
  if (!parts) return std::nullopt;
  const auto object = json_object(parts->header);
  if (!object) return std::nullopt;
  bool ok = true;
  Header header;
  header.alg = text_member(*object, "alg", ok);
  if (!ok || std::find(known_algorithms.begin(), known_algorithms.end(), header.alg) == known_algorithms.end())
    return std::nullopt;
  const auto kid = object->find("kid");
  // An absent kid is fine and stays unset, but a null or a number refuses the header.
  if (kid != object->end()) {
    if (!kid->is_string()) return std::nullopt;
    header.kid = kid->get<std::string>();
  }
  return header;
}

std::optional<std::vector<Jwk>> read_key_set(std::string_view body) {
  if (body.size() > max_key_set) return std::nullopt;
  nlohmann::json value;
  try {
    value = common::parse_json(body);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  const auto keys = value.find("keys");
  if (keys == value.end() || !keys->is_array()) return std::nullopt;
  std::vector<Jwk> out;
  out.reserve(keys->size());
  for (const auto& item : *keys) {
    // One malformed entry refuses the whole set; entries are not skipped.
    if (!item.is_object()) return std::nullopt;
    bool ok = true;
    Jwk jwk;
    const auto kid = item.find("kid");
    if (kid != item.end()) {
      if (!kid->is_string()) return std::nullopt;
      jwk.kid = kid->get<std::string>();
    }
    jwk.kty = text_member(item, "kty", ok);
    jwk.n = text_member(item, "n", ok);
    jwk.e = text_member(item, "e", ok);
    jwk.crv = text_member(item, "crv", ok);
    jwk.x = text_member(item, "x", ok);
    jwk.y = text_member(item, "y", ok);
    jwk.k = text_member(item, "k", ok);
    // Only kty is compulsory. A family's own parameters, and whether the family is known at all,
    // are judged later by decoding_key.
    if (!ok || jwk.kty.empty()) return std::nullopt;
    out.push_back(std::move(jwk));
  }
  return out;
}

// For EC, OKP and oct the parameters are only tested for decoding and the key comes back without
// an RSA part, so is_rsa is false and verify_rs256 refuses it. An unknown family gives none.
std::optional<DecodingKey> decoding_key(const Jwk& jwk) {
  DecodingKey key;
  if (jwk.kty == "EC") {
    if (jwk.crv.empty() || !decoded_member(jwk.x) || !decoded_member(jwk.y)) return std::nullopt;
    return key;
  }
  if (jwk.kty == "OKP") {
    if (jwk.crv.empty() || !decoded_member(jwk.x)) return std::nullopt;
    return key;
  }
  if (jwk.kty == "oct") {
    if (!decoded_member(jwk.k)) return std::nullopt;
    return key;
  }
  if (jwk.kty != "RSA") return std::nullopt;
  const auto n = decoded_member(jwk.n);
  const auto e = decoded_member(jwk.e);
  // At most 16,384-bit moduli; a leading zero byte or an empty exponent is no key.
  if (!n || !e || n->size() > 2048 || e->size() > 8 || (*n)[0] == '\0' || (*e)[0] == '\0') return std::nullopt;
  // Both numbers are big-endian bytes, and the size limits above keep the casts to int in range.
  BIGNUM* modulus = BN_bin2bn(reinterpret_cast<const unsigned char*>(n->data()), static_cast<int>(n->size()), nullptr);
  BIGNUM* exponent = BN_bin2bn(reinterpret_cast<const unsigned char*>(e->data()), static_cast<int>(e->size()), nullptr);
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* made = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  // The chain stops at the first failure and leaves made null. The builder keeps pointers to the
  // two numbers until the parameters are made, so they may not be freed earlier.
  if (modulus && exponent && build && context && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent) &&
      (params = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(context) > 0)
    EVP_PKEY_fromdata(context, &made, EVP_PKEY_PUBLIC_KEY, params);
  // Reached on success and failure alike; these free functions accept null, so no step needs a
  // cleanup path of its own.
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  EVP_PKEY_CTX_free(context);
  BN_free(modulus);
  BN_free(exponent);
  if (made == nullptr) return std::nullopt;
  auto rsa = std::make_shared<DecodingKey::Rsa>();
  // From here the Rsa owns the key and frees it with the last copy of the DecodingKey.
  rsa->key = made;
  key.rsa_ = std::move(rsa);
  return key;
}

// Checks the signature over the token's text as received, header and payload still encoded. It
// reads neither the alg nor the claims; validated_payload does that around it.
bool verify_rs256(std::string_view token, const DecodingKey& key) {
  // Also guards the use of rsa_ below, which is null for the other families.
  if (!key.is_rsa()) return false;
  const auto parts = split(token);
  if (!parts) return false;
  const auto signature = base64url_decode(parts->signature);
  if (!signature || signature->empty()) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return false;
  // Only 1 means a good signature; OpenSSL can answer negative values for errors, which a plain
  // truth test would accept.
  bool good = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key.rsa_->key) == 1 &&
              EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(parts->signing_input.data()),
                               parts->signing_input.size()) == 1;
  EVP_MD_CTX_free(context);
  return good;
}

// After the shared checks the Claims record has its own say: a correctly signed token without typ,
// azp or sid still gives none.
std::optional<Claims> validate_access(std::string_view token, const DecodingKey& key, std::string_view issuer,
                                      std::string_view audience, std::int64_t now) {
  const auto payload = validated_payload(token, key, issuer, audience, now, true);
  if (!payload) return std::nullopt;
  try {
    return common::from_value<Claims>(*payload);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

// Passes need_all as false, yet iat and sub remain compulsory because the IdClaims record requires
// them. The nonce is handed back without being compared.
std::optional<IdClaims> validate_identity(std::string_view token, const DecodingKey& key, std::string_view issuer,
                                          std::string_view client_id, std::int64_t now) {
  const auto payload = validated_payload(token, key, issuer, client_id, now, false);
  if (!payload) return std::nullopt;
  try {
    return common::from_value<IdClaims>(*payload);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

// Looks for the first dots, whereas split looks for the last; on a three-part token both find the
// same payload. Neither the signature nor the JSON is examined, so the result proves nothing about
// its sender.
std::optional<std::string> unverified_payload(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  const std::string_view part =
      token.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  return base64url_decode(part);
}

// All conditions must hold together; a token lacking acr, amr or auth_time answers false.
bool Claims::recent_mfa_within(std::uint64_t now, std::uint64_t max_age) const {
  if (!acr || *acr != "2") return false;
  const bool strong = std::any_of(amr.begin(), amr.end(), [](const std::string& method) {
    return method == "webauthn" || method == "otp" || method == "hwk";
  });
  // Ruling out an auth_time after now keeps the unsigned subtraction below from wrapping. With
  // auth_time 1000 and max_age 300, now 1300 is still recent and 1301 is not.
  if (!strong || max_age == 0 || !auth_time || *auth_time > now) return false;
  return now - *auth_time <= max_age;
}

// Unknown members have to be ignored: validated_payload insists on aud, which is no field of
// Claims, so refusing extras would turn every valid token away.
const common::Record<Claims>& Claims::record() {
  static const common::Record<Claims> record{"Claims",
                                             {
                                                 common::required("sub", &Claims::sub),
                                                 common::required("iss", &Claims::iss),
                                                 common::required("exp", &Claims::exp),
                                                 common::required("iat", &Claims::iat),
                                                 common::required("typ", &Claims::typ),
                                                 common::required("azp", &Claims::azp),
                                                 common::required("sid", &Claims::sid),
                                                 common::optional("auth_time", &Claims::auth_time),
                                                 common::optional("acr", &Claims::acr),
                                                 common::defaulted("amr", &Claims::amr),
                                                 common::defaulted("email_verified", &Claims::email_verified),
                                             },
                                             common::UnknownFields::ignored};
  return record;
}

// The same holds for aud here. The table is built on the first call and shared by later ones.
const common::Record<IdClaims>& IdClaims::record() {
  static const common::Record<IdClaims> record{"IdClaims",
                                               {
                                                   common::required("sub", &IdClaims::sub),
                                                   common::required("nonce", &IdClaims::nonce),
                                                   common::required("exp", &IdClaims::exp),
                                                   common::required("iat", &IdClaims::iat),
                                                   common::required("iss", &IdClaims::iss),
                                               },
                                               common::UnknownFields::ignored};
  return record;
}

}  // namespace identity_protocol::token
