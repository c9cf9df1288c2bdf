// The check of a signed project release, apart from the store so that it can
// be fuzzed alone.
#include "project_models/models.hpp"

#include <reference_protocol/envelope.hpp>

#include <exception>

namespace project_models {

domain::AppError internal() { return domain::AppError::validation(std::string(inconsistent)); }

knowledge::project::Bundle decode(std::string_view envelope, const common::VerifyingKey& key,
                                  const knowledge::bundle::Bundle& release) {
  const auto payload = reference_protocol::verify_payload(envelope, key);
  if (!payload || payload->size() > knowledge::project::bundle_size_cap) throw internal();
  knowledge::project::Bundle bundle;
  try {
    bundle = knowledge::project::read_bundle(*payload);
  } catch (const std::exception&) {
    throw internal();
  }
  if (!bundle.validate(release)) throw internal();
  return bundle;
}

}  // namespace project_models
