// Verification of the signed library file.
#include "reference_protocol/library.hpp"

#include "reference_protocol/envelope.hpp"

namespace reference_protocol {
namespace {

// The payload read strictly as a bootstrap; none when it is something else
// (a catalogue has keys of its own, so it never reads as one).
std::optional<Bootstrap> read_bootstrap(std::string_view payload) {
  try {
    return common::from_text<Bootstrap>(payload);
  } catch (const common::ReadError&) {
    return std::nullopt;
  }
}

}  // namespace

const common::Record<Bootstrap>& Bootstrap::record() {
  static const common::Record<Bootstrap> record{"Bootstrap", {
      common::required("schemaVersion", &Bootstrap::schema_version),
      common::required("libraryVersion", &Bootstrap::library_version),
      common::required("documents", &Bootstrap::documents),
  }};
  return record;
}

std::expected<SignedLibrary, Error> verify(std::string_view envelope, const common::VerifyingKey& key) {
  auto payload = verify_payload_within(envelope, key, library_payload_cap);
  if (!payload) return std::unexpected(payload.error());
  try {
    common::strict_precheck(*payload, library_payload_cap);
  } catch (const common::StrictJsonError& error) {
    return std::unexpected(Error{error.message()});
  }

  if (const auto bootstrap = read_bootstrap(*payload)) {
    if (bootstrap->schema_version != 1 || bootstrap->library_version != 0 || !bootstrap->documents.empty())
      return std::unexpected(Error{"Amorçage invalide"});
    return SignedLibrary{std::move(*payload), std::nullopt};
  }

  SignedLibrary library{std::move(*payload), std::nullopt};
  try {
    library.catalog = common::from_text<Catalog>(library.payload);
  } catch (const common::ReadError&) {
    return std::unexpected(Error{common::json_schema_invalid});
  }
  if (Check valid = library.catalog->validate(); !valid) return std::unexpected(valid.error());
  return library;
}

}  // namespace reference_protocol
