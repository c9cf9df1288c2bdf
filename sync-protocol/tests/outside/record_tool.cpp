// Reads records for the outside check. Each line of standard input is a JSON
// array [type, text]; each line of standard output is a JSON object giving,
// for the text, parsed-value and buffered-content roads, the record written
// back compactly or the refusal ("error: ..." without its place).
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/envelope.hpp"
#include "sync_protocol/payload.hpp"
#include "sync_protocol/pull.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <string>

namespace {

std::string refusal(const common::ReadError& error) {
  const std::string message = error.what();
  return "error: " + message.substr(0, message.find(" at line "));
}

template <class T>
nlohmann::json roads(const std::string& text) {
  nlohmann::json out = nlohmann::json::object();
  const auto attempt = [&](const char* road, auto read) {
    try {
      out[road] = common::to_text(read());
    } catch (const common::ReadError& error) {
      out[road] = refusal(error);
    }
  };
  attempt("text", [&] { return common::from_text<T>(text); });
  attempt("value", [&] { return common::from_value<T>(common::parse_json(text, common::Duplicates::keep_last)); });
  attempt("content", [&] { return common::from_content<T>(common::parse_content(text)); });
  return out;
}

namespace cv = sync_protocol::cahier_vt;

const std::map<std::string, std::function<nlohmann::json(const std::string&)>> readers = {
    {"Operation", roads<sync_protocol::Operation>},
    {"State", roads<sync_protocol::State>},
    {"Receipt", roads<sync_protocol::Receipt>},
    {"Cursor", roads<sync_protocol::Cursor>},
    {"Page", roads<sync_protocol::Page>},
    {"Payload", roads<sync_protocol::Payload>},
    {"Project", roads<sync_protocol::Project>},
    {"Company", roads<sync_protocol::Company>},
    {"ProjectRecord", roads<sync_protocol::ProjectRecord>},
    {"Sheet", roads<sync_protocol::Sheet>},
    {"FrozenVersion", roads<sync_protocol::FrozenVersion>},
    {"CahierVt", roads<cv::CahierVt>},
    {"Header", roads<cv::Header>},
    {"Party", roads<cv::Party>},
    {"Signatory", roads<cv::Signatory>},
    {"ReferenceDoc", roads<cv::ReferenceDoc>},
    {"AideMemoire", roads<cv::AideMemoire>},
    {"Reserve", roads<cv::Reserve>},
    {"Lift", roads<cv::Lift>},
    {"PhotoRef", roads<cv::PhotoRef>},
    {"Fiche", roads<cv::Fiche>},
    {"Section", roads<cv::Section>},
    {"FicheOperation", roads<cv::Operation>},
    {"Record", roads<cv::Record>},
    {"Installation", roads<cv::Installation>},
    {"Material", roads<cv::Material>},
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
