// Answers the outside check of the cable records. Each line of standard
// input is a JSON array, each line of standard output a JSON object:
//   ["sheet", text]         {"text"|"value"|"content": the sheet written back
//                            or "error: ..." (without place), "issue": the
//                            check's message or null, "warnings": [...]}
//   ["pk", "12.345"]        {"pk": the kilometre-point text of that double}
//   ["entity", uuid, id]    {"entity": the cable type entity, as text}
#include "sync_protocol/fiche_vie_cable.hpp"

#include "../outside_roads.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

using sync_protocol::fiche_vie_cable::FicheVieCable;

nlohmann::json sheet(const std::string& text) {
  std::optional<FicheVieCable> read;
  nlohmann::json out = outside::roads(text, read);
  out["issue"] = nullptr;
  out["warnings"] = nlohmann::json::array();
  if (read) {
    if (const auto issue = read->issue()) out["issue"] = std::string(*issue);
    for (const std::string& warning : read->warnings()) out["warnings"].push_back(warning);
  }
  return out;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const std::string what = request.at(0).get<std::string>();
    nlohmann::json answer;
    if (what == "sheet") {
      answer = sheet(request.at(1).get<std::string>());
    } else if (what == "pk") {
      const std::string number = request.at(1).get<std::string>();
      answer = {{"pk", sync_protocol::fiche_vie_cable::pk_text(std::strtod(number.c_str(), nullptr))}};
    } else if (what == "entity") {
      const auto project = common::Uuid::parse(request.at(1).get<std::string>());
      if (!project) {
        std::cerr << "not a UUID: " << request.at(1) << "\n";
        return 2;
      }
      answer = {{"entity", sync_protocol::fiche_vie_cable::type_entity(*project, request.at(2).get<std::string>()).to_string()}};
    } else {
      std::cerr << "unknown request " << request.at(0) << "\n";
      return 2;
    }
    std::cout << answer.dump() << "\n";
  }
  return 0;
}
