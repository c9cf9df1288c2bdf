// Fuzzes the check of a remote procedure search answer with a key of its
// own. The first byte is the length of the query taken from the input's
// end; then, byte 1 being 0, the rest is the answer's bytes, otherwise the
// payload, signed here, so that the kind and query checks are reached.
// Either the common invalid refusal, or an object of the search kind whose
// query is the one sent.
#include "procedure_cache/demand/search_answer.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const procedure_packages::Signer signer;
  static const common::VerifyingKey key = *common::public_key(signer.pem());
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t query_length = std::min<std::size_t>(data[0], input.size());
  const std::string_view query = input.substr(input.size() - query_length);
  const std::string_view rest = input.substr(0, input.size() - query_length);
  const std::string answer = data[1] == 0 ? std::string(rest) : common::write_json(signer.envelope_of_text(rest));
  namespace demand = procedure_cache::demand;
  try {
    const nlohmann::json payload = demand::search_answer(answer, query, key);
    if (!payload.is_object() || payload.at("kind") != demand::search_kind || payload.at("query") != query)
      __builtin_trap();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation || error.message() != procedure_cache::invalid_message)
      __builtin_trap();
  }
  return 0;
}
