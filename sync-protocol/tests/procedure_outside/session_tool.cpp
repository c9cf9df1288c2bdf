// Reads and rules procedure sessions for the outside check. Each line of
// standard input is a JSON array:
//   ["read", text]            answers the session written back from text,
//                             a parsed value, buffered content and a payload's
//                             `data` met before its `kind` (or the refusal),
//                             the value form's text, `valid` and the active
//                             blocks of the session read;
//   ["follows", proposal, stored]  answers {"follows": ...}.
#include "sync_protocol/payload.hpp"
#include "sync_protocol/procedure.hpp"

#include "../outside_roads.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace {

using sync_protocol::procedure::ProcedureSession;

std::string through_payload(const std::string& text) {
  try {
    const auto payload =
        common::from_text<sync_protocol::Payload>(R"({"data":)" + text + R"(,"kind":"procedure_session"})");
    return common::to_text(*payload.get_if<ProcedureSession>());
  } catch (const common::ReadError& error) {
    return outside::refusal(error);
  }
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const std::string what = request.at(0).get<std::string>();
    if (what == "follows") {
      const auto proposal = common::from_text<ProcedureSession>(request.at(1).get<std::string>());
      const auto stored = common::from_text<ProcedureSession>(request.at(2).get<std::string>());
      std::cout << nlohmann::json{{"follows", proposal.follows(stored)}}.dump() << "\n";
      continue;
    }
    const std::string text = request.at(1).get<std::string>();
    std::optional<ProcedureSession> session;
    nlohmann::json answer = outside::roads(text, session);
    answer["payload"] = through_payload(text);
    answer["valid"] = nullptr;
    if (session) {
      answer["valueForm"] = common::write_json(common::to_value(*session));
      answer["valid"] = session->valid();
      answer["active"] = session->active_blocks();
    }
    std::cout << answer.dump() << "\n";
  }
  return 0;
}
