// Ed25519 keys and strict verification on top of OpenSSL.
//
// OpenSSL's Ed25519 verification already checks S < L and compares the
// encoding of [S]B - [k]A with the bytes of R (no cofactor), but it accepts
// non-canonical and small-order keys and small-order R. Those checks are
// done here, with BIGNUM arithmetic modulo p = 2^255 - 19; the equation
// itself is left to OpenSSL.
#include "common/verifying_key.hpp"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace common {
namespace {

using Encoding = std::span<const std::uint8_t, 32>;

struct BnDeleter {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct BnCtxDeleter {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn bn_from_hex(const char* hex) {
  BIGNUM* bn = nullptr;
  BN_hex2bn(&bn, hex);
  return Bn(bn);
}

// p = 2^255 - 19 and d = -121665/121666 mod p.
const BIGNUM* field_prime() {
  static const Bn p = bn_from_hex("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed");
  return p.get();
}
const BIGNUM* curve_d() {
  static const Bn d = bn_from_hex("52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3");
  return d.get();
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<std::uint8_t, 32> group_order = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The canonical encodings of the eight points whose order divides 8.
constexpr std::array<std::array<std::uint8_t, 32>, 8> small_order_points = {{
    // (0, 1), the identity
    {0x01},
    // (0, -1), order 2
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    // (+-sqrt(-1), 0), order 4
    {0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
    // the four points of order 8
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x85},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0xfa},
}};

// The DER SubjectPublicKeyInfo of an Ed25519 key is these 12 bytes (algorithm
// 1.3.101.112 without parameters, a bit string of 33 bytes with no unused
// bits) followed by the 32 key bytes; DER allows no other spelling.
constexpr std::array<std::uint8_t, 12> ed25519_spki_prefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                              0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// RFC 8032 section 5.1.3 decoding, without computing x: y must be below p,
// x^2 = (y^2 - 1) / (d y^2 + 1) must be a square, and x = 0 must not carry
// the sign bit. d y^2 + 1 is never zero because d is not a square.
bool is_canonical_point(Encoding encoding) {
  std::array<std::uint8_t, 32> y_bytes{};
  std::ranges::copy(encoding, y_bytes.begin());
  const bool x_sign = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7f;

  const std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
  const Bn y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
  const Bn u(BN_new()), v(BN_new()), uv(BN_new());
  if (!ctx || !y || !u || !v || !uv) return false;
  if (BN_cmp(y.get(), field_prime()) >= 0) return false;

  // u = y^2 - 1, v = d y^2 + 1
  if (!BN_mod_sqr(v.get(), y.get(), field_prime(), ctx.get())) return false;
  if (!BN_mod_sub(u.get(), v.get(), BN_value_one(), field_prime(), ctx.get())) return false;
  if (!BN_mod_mul(v.get(), v.get(), curve_d(), field_prime(), ctx.get())) return false;
  if (!BN_mod_add(v.get(), v.get(), BN_value_one(), field_prime(), ctx.get())) return false;

  if (BN_is_zero(u.get())) return !x_sign;
  // u/v is a square exactly when u*v is: both share the Legendre symbol.
  if (!BN_mod_mul(uv.get(), u.get(), v.get(), field_prime(), ctx.get())) return false;
  return BN_kronecker(uv.get(), field_prime(), ctx.get()) == 1;
}

// For a canonical encoding: every point has one, so the table is complete.
bool is_small_order(Encoding encoding) {
  return std::ranges::any_of(small_order_points,
                             [&](const auto& point) { return std::ranges::equal(point, encoding); });
}

bool is_below_group_order(Encoding scalar) {
  for (std::size_t i = scalar.size(); i-- > 0;) {
    if (scalar[i] != group_order[i]) return scalar[i] < group_order[i];
  }
  return false;  // equal to L
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct OpensslFree {
  void operator()(void* p) const { OPENSSL_free(p); }
};

constexpr KeyError invalid_key{"Clé Ed25519/SPKI invalide"};
constexpr KeyError weak_key{"Clé faible"};

}  // namespace

VerifyingKey::VerifyingKey(Encoding encoding) { std::ranges::copy(encoding, encoding_.begin()); }

std::expected<VerifyingKey, KeyError> VerifyingKey::from_bytes(Encoding encoding) {
  if (!is_canonical_point(encoding)) return std::unexpected(invalid_key);
  if (is_small_order(encoding)) return std::unexpected(weak_key);
  return VerifyingKey(encoding);
}

bool VerifyingKey::verify(std::string_view message, std::span<const std::uint8_t, 64> signature) const {
  const Encoding r = signature.first<32>();
  const Encoding s = signature.last<32>();
  if (!is_below_group_order(s)) return false;
  if (!is_canonical_point(r) || is_small_order(r)) return false;

  const std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, encoding_.data(), encoding_.size()));
  const std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  const bool valid = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                                      reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  ERR_clear_error();  // a refusal leaves nothing in this thread's error queue
  return valid;
}

std::expected<VerifyingKey, KeyError> public_key(std::string_view pem) {
  if (pem.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::unexpected(invalid_key);
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return std::unexpected(invalid_key);
  char* raw_name = nullptr;
  char* raw_header = nullptr;
  unsigned char* raw_data = nullptr;
  long length = 0;
  const int read = PEM_read_bio(bio.get(), &raw_name, &raw_header, &raw_data, &length);
  const std::unique_ptr<char, OpensslFree> name(raw_name), header(raw_header);
  const std::unique_ptr<unsigned char, OpensslFree> data(raw_data);
  if (read != 1) {
    ERR_clear_error();
    return std::unexpected(invalid_key);
  }

  const std::span<const std::uint8_t> der(data.get(), static_cast<std::size_t>(length));
  if (std::strcmp(name.get(), "PUBLIC KEY") != 0 || (header && header.get()[0] != '\0') ||
      der.size() != ed25519_spki_prefix.size() + 32 || !std::ranges::equal(der.first<12>(), ed25519_spki_prefix))
    return std::unexpected(invalid_key);
  return VerifyingKey::from_bytes(der.last<32>());
}

}  // namespace common
