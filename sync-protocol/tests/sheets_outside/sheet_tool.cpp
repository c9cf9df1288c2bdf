// Answers the outside check of the sheet records. Each line of standard
// input is a JSON array, each line of standard output a JSON object:
//   ["fa", text]   {"text"|"value"|"content": the anomaly sheet written back
//                   or "error: ..." (without place), "json": the sheet's
//                   value form as compact text, "issue": the check's message
//                   or null}
//   ["maintenance", text]   {"issue": the maintenance sheet's check or null,
//                            "length": bytes of its document's compact text}
//   ["travail", text]       {"valid": the work sheet's validity, "length"}
//   ["battery", text]       {"valid": the battery test's validity, "length"}
#include "sync_protocol/battery_test.hpp"
#include "sync_protocol/fiche_anomalie.hpp"
#include "sync_protocol/fiche_maintenance.hpp"
#include "sync_protocol/fiche_travail.hpp"

#include "../outside_roads.hpp"

#include <common/json.hpp>

#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

namespace {

// The record read on the three roads, and its parsed value; `read` keeps the first that read.
template <class T>
nlohmann::json roads(const std::string& text, std::optional<T>& read) {
  nlohmann::json out = outside::roads(text, read);
  out["json"] = read ? nlohmann::json(common::write_json(common::to_value(*read))) : nlohmann::json(nullptr);
  return out;
}

nlohmann::json anomaly_sheet(const std::string& text) {
  std::optional<sync_protocol::fiche_anomalie::FicheAnomalie> read;
  nlohmann::json out = roads(text, read);
  out["issue"] = nullptr;
  if (read)
    if (const auto issue = read->issue()) out["issue"] = std::string(*issue);
  return out;
}

const nlohmann::json& document_of(const sync_protocol::fiche_maintenance::FicheMaintenance& sheet) { return sheet.sheet; }
const nlohmann::json& document_of(const sync_protocol::fiche_travail::FicheTravail& sheet) { return sheet.doc; }
const nlohmann::json& document_of(const sync_protocol::battery_test::BatteryTest& test) { return test.doc; }

template <class T>
nlohmann::json document_record(const std::string& text) {
  const T record = common::from_text<T>(text);
  nlohmann::json out = {{"length", common::write_json(document_of(record)).size()}};
  if constexpr (requires { record.issue(); }) {
    const auto issue = record.issue();
    out["issue"] = issue ? nlohmann::json(std::string(*issue)) : nlohmann::json(nullptr);
  } else {
    out["valid"] = record.valid();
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
    if (what == "fa") {
      answer = anomaly_sheet(request.at(1).get<std::string>());
    } else if (what == "maintenance") {
      answer = document_record<sync_protocol::fiche_maintenance::FicheMaintenance>(request.at(1).get<std::string>());
    } else if (what == "travail") {
      answer = document_record<sync_protocol::fiche_travail::FicheTravail>(request.at(1).get<std::string>());
    } else if (what == "battery") {
      answer = document_record<sync_protocol::battery_test::BatteryTest>(request.at(1).get<std::string>());
    } else {
      std::cerr << "unknown request " << request.at(0) << "\n";
      return 2;
    }
    std::cout << answer.dump() << "\n";
  }
  return 0;
}
