// Answers the outside check of the mission entries. Each line of standard
// input is a JSON array, each line of standard output a JSON object:
//   ["saisie", text]        {"text"|"value"|"content": the entry written back
//                            or "error: ..." (without place), "digest" and
//                            "entity" of the entry read, or null}
//   ["entity", mission, notebook, fiche, installation or null]
//                           {"entity": the entry identifier, as text}
#include "sync_protocol/mission.hpp"

#include "../outside_roads.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace {

using sync_protocol::mission::MissionSaisie;

nlohmann::json saisie(const std::string& text) {
  std::optional<MissionSaisie> read;
  nlohmann::json out = outside::roads(text, read);
  out["digest"] = read ? nlohmann::json(read->digest()) : nlohmann::json(nullptr);
  out["entity"] = read ? nlohmann::json(sync_protocol::mission::saisie_entity(read->mission_id, read->target()).to_string())
                       : nlohmann::json(nullptr);
  return out;
}

std::optional<common::Uuid> uuid(const nlohmann::json& text) {
  const auto parsed = common::Uuid::parse(text.get<std::string>());
  if (!parsed) std::cerr << "not a UUID: " << text << "\n";
  return parsed;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const std::string what = request.at(0).get<std::string>();
    nlohmann::json answer;
    if (what == "saisie") {
      answer = saisie(request.at(1).get<std::string>());
    } else if (what == "entity") {
      const auto mission = uuid(request.at(1));
      const auto notebook = uuid(request.at(2));
      if (!mission || !notebook) return 2;
      sync_protocol::mission::Target target;
      target.cahier_id = *notebook;
      target.fiche = request.at(3).get<std::string>();
      if (!request.at(4).is_null()) target.installation = request.at(4).get<std::string>();
      answer = {{"entity", sync_protocol::mission::saisie_entity(*mission, target).to_string()}};
    } else {
      std::cerr << "unknown request " << request.at(0) << "\n";
      return 2;
    }
    std::cout << answer.dump() << "\n";
  }
  return 0;
}
