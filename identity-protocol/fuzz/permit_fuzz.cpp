// The permit's decoders on arbitrary bytes: the wrapper as stored in the
// vault, then its payload's base64 and the payload's schema and policy (the
// signature step needs a signer and is left out). Built with the fuzz preset:
//   cmake --build build-fuzz --target fuzz_permit && build-fuzz/identity-protocol/fuzz/fuzz_permit -max_total_time=60
#include "identity_protocol/offline.hpp"

#include "common/base64.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const auto wrapper = common::decode_strict<identity_protocol::SignedPermit>(input, 65536);
    const auto payload = common::base64_decode(wrapper.payload);
    if (payload)
      identity_protocol::offline::read_payload(
          std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  } catch (const common::StrictJsonError&) {
  } catch (const identity_protocol::offline::Refusal&) {
  }
  try {
    identity_protocol::offline::read_payload(input);
  } catch (const identity_protocol::offline::Refusal&) {
  }
  return 0;
}
