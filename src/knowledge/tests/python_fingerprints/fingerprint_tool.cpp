// Answers the library's fingerprints and verdicts for records written by the
// outside check. One request a line, "kind<TAB>argument<TAB>json"; one
// answer a line:
//   proof, assertion, model   the record's fingerprint
//   rule                      the rule's fingerprint for the model fingerprint given as argument
//   mentions                  the candidates of the proof, as a JSON array
//   resolution                the resolution written back
//   binding                   the project binding's fingerprint
//   reference                 the reference fingerprint of {"model", "assertions", "proofs"}, or "none"
//   release                   "ok", the check's refusal, or the reader's
// A record the reader refuses answers "refused".
#include "knowledge/bundle.hpp"
#include "knowledge/project.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace {

std::string answer(const std::string& kind, const std::string& argument, const std::string& json) {
  using namespace knowledge;
  if (kind == "release") {
    try {
      const knowledge::Checked checked = bundle::read_release(json).validate();
      return checked ? "ok" : std::string(checked.error().text());
    } catch (const common::StrictJsonError& error) {
      return std::string(error.message());
    }
  }
  try {
    if (kind == "proof") return common::from_text<Proof>(json).fingerprint();
    if (kind == "assertion") return common::from_text<Assertion>(json).content_fingerprint();
    if (kind == "model") return common::from_text<impact::Model>(json).fingerprint();
    if (kind == "rule") return common::from_text<impact::Rule>(json).fingerprint_for(argument);
    if (kind == "binding") return common::from_text<project::Binding>(json).fingerprint();
    if (kind == "reference") {
      const nlohmann::json request = common::parse_json(json);
      Access library;
      library.library = true;
      return project::reference_fingerprint(common::from_value<impact::Model>(request.at("model")),
                                            common::from_value<AssertionMap>(request.at("assertions")),
                                            common::from_value<ProofMap>(request.at("proofs")), library)
          .value_or("none");
    }
    if (kind == "mentions") return common::to_text(mentions::candidates(common::from_text<Proof>(json)));
    if (kind == "resolution") return common::to_text(common::from_text<mentions::Resolution>(json));
  } catch (const common::ReadError&) {
    return "refused";
  }
  return "unknown request";
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
      std::cout << "unknown request\n";
      continue;
    }
    std::cout << answer(line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1))
              << '\n';
  }
  return 0;
}
