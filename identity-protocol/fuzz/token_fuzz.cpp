// The token and key-set readers on arbitrary bytes: the header, the payload
// read as claims under a key from the same bytes, and the key set with its
// keys turned into decoding keys. Built with the fuzz preset:
//   cmake --build build-fuzz --target fuzz_token && build-fuzz/identity-protocol/fuzz/fuzz_token -max_total_time=60
#include "identity_protocol/token.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace token = identity_protocol::token;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  token::read_header(input);
  token::unverified_payload(input);
  token::base64url_decode(input);
  const auto keys = token::read_key_set(input);
  if (keys) {
    for (const auto& jwk : *keys) {
      const auto key = token::decoding_key(jwk);
      if (key) token::validate_access(input, *key, "https://issuer", "aud", 0);
    }
  }
  token::validate_identity(input, token::DecodingKey(), "https://issuer", "client", 0);
  return 0;
}
