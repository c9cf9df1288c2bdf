// The signed library file of the documentary service, verified end to end:
// the envelope's signature, then the payload read strictly as a bootstrap
// (a library that has published no catalogue yet) or as a catalogue, which
// must then pass Catalog::validate. Freshness, rollback and extension against
// the installed library are the caller's next checks (history.hpp).
#pragma once

#include "reference_protocol/catalog.hpp"
#include "reference_protocol/error.hpp"
#include "common/verifying_key.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference_protocol {

/// The payload of a library without catalogue: schema 1, version 0, no document.
struct Bootstrap {
  std::uint32_t schema_version = 0;
  std::uint64_t library_version = 0;
  std::vector<nlohmann::json> documents;

  static const common::Record<Bootstrap>& record();
};

/// The largest signed library payload: 8 MiB.
inline constexpr std::uint64_t library_payload_cap = 8388608;

struct SignedLibrary {
  std::string payload;             // exactly the signed bytes; their hash is the library's reference
  std::optional<Catalog> catalog;  // none for a bootstrap
};

/// The library carried by a signed envelope, or the first refusal: the
/// envelope's (envelope.hpp), "JSON ambigu ou invalide", "Amorçage
/// invalide", "Schéma JSON invalide" or the catalogue validation's.
std::expected<SignedLibrary, Error> verify(std::string_view envelope, const common::VerifyingKey& key);

}  // namespace reference_protocol
