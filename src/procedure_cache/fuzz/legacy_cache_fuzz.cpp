// Fuzzes the decoder of the earlier procedure lists with a key of its own.
// The first byte chooses the road: 0, the input as stored bytes; otherwise
// the rest is read as a catalogue payload whose items' "document" members
// are packaged and signed here, and the payload signed (wrapped or not in a
// cache wrapper), so that the item rules, the purged sources and the
// document reader and validation are reached. Either the one Validation
// refusal, or a decoded catalogue whose items carry a "document" and a
// boolean "sourceDeleted" and no "envelope".
#include "procedure_cache/decode.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "common/json.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t max_input = 1 << 20;

/// The stored bytes the fuzzer's payload stands for, signed.
std::string signed_list(const procedure_packages::Signer& signer, std::uint8_t road, std::string_view text) {
  nlohmann::json payload;
  try {
    payload = common::parse_json(text);
  } catch (const common::ReadError&) {
    return std::string(text);
  }
  if (payload.is_object() && payload.contains("items") && payload["items"].is_array())
    for (auto& item : payload["items"])
      if (item.is_object() && item.contains("document"))
        item["envelope"] = signer.envelope(
            {{"kind", "corvantile.procedure"}, {"schemaVersion", 1}, {"document", item["document"]}});
  const nlohmann::json envelope = signer.envelope(payload);
  if (road % 2 == 1) return common::write_json(envelope);
  return common::write_json({{"kind", "corvantile.procedure-cache-v2"}, {"manifest", envelope}, {"documents", nullptr}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  static const procedure_packages::Signer signer;
  static const common::VerifyingKey key = *common::public_key(signer.pem());
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string stored = data[0] == 0 ? std::string(rest) : signed_list(signer, data[0], rest);
  try {
    const nlohmann::json decoded = procedure_cache::decode_with_key(stored, key);
    for (const auto& item : decoded.at("items"))
      if (item.contains("envelope") || !item.contains("document") || !item.at("sourceDeleted").is_boolean())
        __builtin_trap();
  } catch (const domain::AppError& error) {
    if (error.kind() != domain::ErrorKind::Validation || error.message() != procedure_cache::invalid_message)
      __builtin_trap();
  }
  return 0;
}
