/*
 * Runs a Python helper process for a test and talks to it in lines of JSON. The constructor makes
 * a scratch folder, starts the helper on it and takes the addresses and keys from its first line.
 * The later methods go through control(), one command and one reply each.
 */
#include "testing/central_doubles.hpp"

#include <unistd.h>

#include <atomic>

namespace doubles {

namespace {
std::atomic<int> started{0};
}

CentralDoubles::CentralDoubles() {
  // Process id and counter keep apart the folders of test processes running at once and of several
  // doubles in one: process 4321 gets central-doubles-4321-0, then central-doubles-4321-1.
  folder_ = std::filesystem::temp_directory_path() /
            ("central-doubles-" + std::to_string(::getpid()) + "-" + std::to_string(started++));
  std::filesystem::create_directories(folder_);
  process_ = std::make_unique<LineProcess>(
      std::vector<std::string>{CORVANTILE_DOUBLES_PYTHON, CORVANTILE_CENTRAL_DOUBLES, folder_.string()});
  const auto ready = process_->read();
  issuer_ = ready.at("issuer");
  api_ = ready.at("api");
  documentary_ = ready.at("documentary");
  authority_ = ready.at("authority");
  permit_key_ = ready.at("permit_key");
  procedure_key_ = ready.at("procedure_key");
}

CentralDoubles::~CentralDoubles() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

nlohmann::json CentralDoubles::control(const nlohmann::json& command) { return process_->control(command); }

nlohmann::json CentralDoubles::requests() { return control({{"op", "requests"}}).at("requests"); }

nlohmann::json CentralDoubles::requests(const std::string& path) {
  // Matches by prefix, so "/token" also finds "/token/new"; no match gives an empty array, not
  // null.
  nlohmann::json out = nlohmann::json::array();
  for (const auto& request : requests())
    if (request.at("path").get<std::string>().starts_with(path)) out.push_back(request);
  return out;
}

void CentralDoubles::answer(const std::string& path, int status, const std::string& body, int times) {
  control({{"op", "rule"}, {"path", path}, {"status", status}, {"body", body}, {"times", times}});
}

std::string CentralDoubles::mint(const nlohmann::json& header, const nlohmann::json& claims, const std::string& sign) {
  return control({{"op", "mint"}, {"header", header}, {"claims", claims}, {"sign", sign}}).at("token");
}

}  // namespace doubles
