// Fuzzes the check of a downloaded procedure manifest with a key of its own.
// The first byte chooses the road: 0, the input as the answer's bytes;
// otherwise the rest is the payload, signed here, so that the kind, the
// items and the purged sources are reached. Either one of the two
// Validation refusals, or a payload whose every item has a revision and a
// procedure identifier of the identifier syntax and a digest of the hash
// syntax, all unique.
#include "procedure_cache/demand/manifest.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

#include <reference_protocol/fields.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t max_input = 1 << 20;
constexpr std::string_view update_message = "Mise à jour du serveur documentaire requise.";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  static const procedure_packages::Signer signer;
  static const common::VerifyingKey key = *common::public_key(signer.pem());
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string answer = data[0] == 0 ? std::string(rest) : common::write_json(signer.envelope_of_text(rest));
  try {
    const nlohmann::json payload = procedure_cache::demand::manifest_with_key(answer, key);
    std::set<std::string> revisions;
    std::set<std::string> procedures;
    for (const auto& item : payload.at("items")) {
      const std::string id = item.at("id").get<std::string>();
      const std::string procedure = item.at("document").at("procedureId").get<std::string>();
      if (!reference_protocol::valid_id(id) || !reference_protocol::valid_id(procedure) ||
          !reference_protocol::valid_hash(item.at("sha256").get<std::string>()) || !revisions.insert(id).second ||
          !procedures.insert(procedure).second)
        __builtin_trap();
    }
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation ||
        (error.message() != procedure_cache::invalid_message && error.message() != update_message))
      __builtin_trap();
  }
  return 0;
}
