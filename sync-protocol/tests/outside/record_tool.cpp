// Reads records for the outside check. Each line of standard input is a JSON
// array [type, text]; each line of standard output is a JSON object giving,
// for the text, parsed-value and buffered-content roads, the record written
// back compactly or the refusal ("error: ..." without its place).
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"
#include "sync_protocol/pull.hpp"

#include "../outside_roads.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <string>

namespace {

using outside::written;

namespace cv = sync_protocol::cahier_vt;

const std::map<std::string, std::function<nlohmann::json(const std::string&)>> readers = {
    {"Operation", written<sync_protocol::Operation>},
    {"State", written<sync_protocol::State>},
    {"Receipt", written<sync_protocol::Receipt>},
    {"Cursor", written<sync_protocol::Cursor>},
    {"Page", written<sync_protocol::Page>},
    {"Payload", written<sync_protocol::Payload>},
    {"Project", written<sync_protocol::Project>},
    {"Company", written<sync_protocol::Company>},
    {"ProjectRecord", written<sync_protocol::ProjectRecord>},
    {"Sheet", written<sync_protocol::Sheet>},
    {"FrozenVersion", written<sync_protocol::FrozenVersion>},
    {"CahierVt", written<cv::CahierVt>},
    {"Header", written<cv::Header>},
    {"Party", written<cv::Party>},
    {"Signatory", written<cv::Signatory>},
    {"ReferenceDoc", written<cv::ReferenceDoc>},
    {"AideMemoire", written<cv::AideMemoire>},
    {"Reserve", written<cv::Reserve>},
    {"Lift", written<cv::Lift>},
    {"PhotoRef", written<cv::PhotoRef>},
    {"Fiche", written<cv::Fiche>},
    {"Section", written<cv::Section>},
    {"FicheOperation", written<cv::Operation>},
    {"Record", written<cv::Record>},
    {"Installation", written<cv::Installation>},
    {"Material", written<cv::Material>},
};

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const auto reader = readers.find(request.at(0).get<std::string>());
    if (reader == readers.end()) {
      std::cerr << "unknown type " << request.at(0) << "\n";
      return 2;
    }
    std::cout << reader->second(request.at(1).get<std::string>()).dump() << "\n";
  }
  return 0;
}
