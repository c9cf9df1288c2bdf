// Fuzzes the check of a downloaded project release with a key of its own,
// against the fixtures' valid library release. The first byte chooses the
// road: 0, the input as the envelope's bytes; otherwise the rest is the
// payload, signed here, so that the bundle reader and its check are reached.
// Either the one Validation refusal, or a bundle of at most the payload cap
// that the library release accepts.
#include "project_models/models.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "knowledge_fixtures.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t max_input = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  static const procedure_packages::Signer signer;
  static const common::VerifyingKey key = *common::public_key(signer.pem());
  static const knowledge::bundle::Bundle release = knowledge_fixtures::valid_release();
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string envelope = data[0] == 0 ? std::string(rest) : common::write_json(signer.envelope_of_text(rest));
  try {
    const knowledge::project::Bundle bundle = project_models::decode(envelope, key, release);
    if (!bundle.validate(release)) __builtin_trap();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation || error.message() != project_models::inconsistent)
      __builtin_trap();
  }
  return 0;
}
