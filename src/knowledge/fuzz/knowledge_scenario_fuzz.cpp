// Any bytes as a scenario argument: parsed, read as a Scenario, written and
// read back unchanged, then evaluated against a small model; a value or a
// refusal, never a crash, the same answer twice.
#include "knowledge_fixtures.hpp"

#include "knowledge/evaluation.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace knowledge;

struct Inputs {
  impact::Model model;
  ProofMap proofs;
  Access access;
};

const Inputs& inputs() {
  static const Inputs value = [] {
    Inputs in;
    in.model = common::from_text<impact::Model>(
        R"({"id":"m1","revision":1,"configuration":"c1","scope":{"kind":"library"},"facts":["a","b"],)"
        R"("rules":[{"id":"r1","assertionId":"a1","when":{"op":"not","args":{"op":"fact","args":"a"}},"target":"b","value":true}]})");
    in.proofs.emplace("o1", knowledge_fixtures::library_proof("o1"));
    in.access.library = true;
    return in;
  }();
  return value;
}

std::string verdict(std::string_view bytes) {
  try {
    const impact::Scenario scenario = common::from_value<impact::Scenario>(common::parse_json(bytes));
    if (!(common::from_text<impact::Scenario>(common::to_text(scenario)) == scenario)) std::abort();
    const Inputs& in = inputs();
    const auto outcome = impact::evaluate(in.model, scenario, in.access, {}, in.proofs, 100);
    return outcome ? common::to_text(*outcome) : "refused: " + std::string(outcome.error().text());
  } catch (const common::ReadError& error) {
    return std::string("unread: ") + error.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (verdict(bytes) != verdict(bytes)) std::abort();
  return 0;
}
