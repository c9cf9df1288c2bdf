// Any bytes as a proof: a proof read is written, read again and written
// again to the same bytes and the same fingerprint.
#include "knowledge/proof.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  knowledge::Proof proof;
  try {
    common::strict_precheck(bytes, 1U << 20);
    proof = common::from_text<knowledge::Proof>(bytes);
  } catch (const common::StrictJsonError&) {
    return 0;
  } catch (const common::ReadError&) {
    return 0;
  }
  const std::string written = common::to_text(proof);
  const knowledge::Proof again = common::from_text<knowledge::Proof>(written);
  if (common::to_text(again) != written || again.fingerprint() != proof.fingerprint() || !(again == proof)) std::abort();
  (void)proof.validate();
  return 0;
}
