/*
 * Accepts a search answer only if its signature, its kind and the query it repeats all hold.
 */
#include "procedure_cache/demand/search_answer.hpp"

#include "procedure_cache/decode.hpp"
#include "procedure_cache/payload_members.hpp"
#include "procedure_cache/purged_sources.hpp"

#include <reference_protocol/envelope.hpp>

namespace procedure_cache::demand {

nlohmann::json search_answer(std::string_view envelope, std::string_view query,
                             const common::VerifyingKey& key) {
  nlohmann::json payload = verified_payload(envelope, key, reference_protocol::default_payload_cap);
  // The signature does not tell which request was answered, so a validly signed answer to another
  // query is refused here.
  if (!procedure_cache::is_text(procedure_cache::member(payload, "kind"), search_kind) ||
      !procedure_cache::is_text(procedure_cache::member(payload, "query"), query))
    throw invalid();
  return payload;
}

}  // namespace procedure_cache::demand
