// The My Maps export double (testing/doubles/my_maps_double.py) as a test
// sees it: started in a scratch folder on construction, stopped on
// destruction. Its host names (maps.test, www.maps.test, their subdomains,
// *.usercontent.test, evil.test) connect to its port through `connect_to`.
//
//   doubles::MyMapsDouble double_;
//   endpoints.authority = double_.authority();
//   endpoints.connect_to = {double_.connect_to()};
//   auto seen = double_.requests();  // every request received, oldest first
#pragma once

#include "testing/line_process.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace doubles {

class MyMapsDouble {
 public:
  MyMapsDouble();
  ~MyMapsDouble();
  MyMapsDouble(const MyMapsDouble&) = delete;
  MyMapsDouble& operator=(const MyMapsDouble&) = delete;

  /// The test authority's certificate, a PEM file.
  const std::string& authority() const { return authority_; }
  /// A libcurl CONNECT_TO entry sending every host to the double.
  std::string connect_to() const { return "::127.0.0.1:" + std::to_string(port_); }
  /// Every request received (host, path, query), oldest first.
  nlohmann::json requests();
  void clear();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<LineProcess> process_;
  std::string authority_;
  int port_ = 0;
};

}  // namespace doubles
