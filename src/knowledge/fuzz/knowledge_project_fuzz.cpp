// Any bytes as a project bundle payload: the strict reader and the check
// against an empty valid release answer a value or a refusal, never a crash,
// the same answer twice; a bundle read is written and read back unchanged.
#include "knowledge_fixtures.hpp"

#include "knowledge/project.hpp"

#include "common/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const knowledge::bundle::Bundle& release() {
  static const knowledge::bundle::Bundle value = knowledge_fixtures::release_envelope();
  return value;
}

std::string verdict(std::string_view payload) {
  try {
    const knowledge::project::Bundle bundle = knowledge::project::read_bundle(payload);
    if (!(knowledge::project::read_bundle(common::to_text(bundle)) == bundle)) std::abort();
    for (const auto& [key, binding] : bundle.bindings) (void)binding.fingerprint();
    const knowledge::Checked checked = bundle.validate(release());
    return checked ? "ok" : "refused: " + std::string(checked.error().text());
  } catch (const common::StrictJsonError& error) {
    return "unread: " + std::string(error.message());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  if (verdict(payload) != verdict(payload)) std::abort();
  return 0;
}
