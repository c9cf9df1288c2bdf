// Reads collaboration records for the outside check. Each line of standard
// input is a JSON array: [type, text] answers, as one JSON object, for the
// text, parsed-value and buffered-content roads, the record written back
// compactly or the refusal ("error: ..." without its place);
// ["definition", notebook, target] answers the target's digest or null;
// ["rules", [received act texts], [reserve ids]] answers {"expanded": the
// expanded list as texts, "heads": the head ids of each reserve id}.
#include "sync_protocol/cahier_collaboration.hpp"

#include "../outside_roads.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace cc = sync_protocol::cahier_collaboration;

const std::map<std::string, std::function<nlohmann::json(const std::string&)>> readers = {
    {"Received", outside::written<cc::Received>},
    {"Event", outside::written<cc::Event>},
    {"Action", outside::written<cc::Action>},
    {"Statement", outside::written<cc::Statement>},
    {"Lot", outside::written<cc::Lot>},
    {"Target", outside::written<cc::Target>},
};

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const std::string type = request.at(0).get<std::string>();
    if (type == "definition") {
      const auto notebook = common::from_text<sync_protocol::cahier_vt::CahierVt>(request.at(1).get<std::string>());
      const auto target = common::from_text<cc::Target>(request.at(2).get<std::string>());
      const std::optional<std::string> digest = cc::definition(notebook, target);
      std::cout << (digest ? nlohmann::json(*digest) : nlohmann::json(nullptr)).dump() << "\n";
      continue;
    }
    if (type == "rules") {
      std::vector<cc::Received> acts;
      for (const nlohmann::json& text : request.at(1)) acts.push_back(common::from_text<cc::Received>(text.get<std::string>()));
      nlohmann::json answer = {{"expanded", nlohmann::json::array()}, {"heads", nlohmann::json::array()}};
      for (const cc::Received& act : cc::expand(acts)) answer["expanded"].push_back(common::to_text(act));
      for (const nlohmann::json& id : request.at(2)) {
        nlohmann::json heads = nlohmann::json::array();
        for (const cc::Received* head : cc::reserve_heads(acts, id.get<std::string>()))
          heads.push_back(head->event.id.to_string());
        answer["heads"].push_back(heads);
      }
      std::cout << answer.dump() << "\n";
      continue;
    }
    const auto reader = readers.find(type);
    if (reader == readers.end()) {
      std::cerr << "unknown type " << request.at(0) << "\n";
      return 2;
    }
    std::cout << reader->second(request.at(1).get<std::string>()).dump() << "\n";
  }
  return 0;
}
