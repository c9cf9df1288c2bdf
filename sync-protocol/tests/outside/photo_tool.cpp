// Makes and judges reserve photo records for the outside check. Each line of
// standard input is a JSON array: ["make", reserveId, name, mime, path] answers
// the record made of the file's bytes; ["check", record text] answers
// {"valid": ..., "bytes": the decoded picture in hex, or null}.
#include "sync_protocol/cahier_vt/photo.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace cv = sync_protocol::cahier_vt;

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

}  // namespace

int main() {
  const common::Uuid cahier = *common::Uuid::parse("5b0e7a52-3c1f-4d4e-9a7b-0c2d1e3f4a5b");
  std::string line;
  while (std::getline(std::cin, line)) {
    const nlohmann::json request = nlohmann::json::parse(line);
    const std::string what = request.at(0).get<std::string>();
    if (what == "make") {
      std::ifstream file(request.at(4).get<std::string>(), std::ios::binary);
      const std::vector<std::uint8_t> picture((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      std::cout << common::to_text(cv::CahierVtPhoto::make(cahier, request.at(1).get<std::string>(),
                                                           request.at(2).get<std::string>(),
                                                           request.at(3).get<std::string>(), picture))
                << "\n";
    } else {
      const auto photo = common::from_text<cv::CahierVtPhoto>(request.at(1).get<std::string>());
      const auto bytes = photo.bytes();
      nlohmann::json answer = {{"valid", photo.valid()}, {"bytes", nullptr}};
      if (bytes) answer["bytes"] = hex(*bytes);
      std::cout << answer.dump() << "\n";
    }
  }
  return 0;
}
