// The update server double (testing/doubles/update_server_double.py) as a
// test sees it: started in a scratch folder on construction, stopped on
// destruction. The client reaches it as https://127.0.0.1 (port 443 mapped
// to the double's by connect_to()), so that package addresses keep the
// standard port the acceptance test asks for.
//
//   doubles::UpdateServerDouble server;
//   settings.authority = server.authority(); settings.connect_to = {server.connect_to()};
//   settings.public_key = server.public_key(); settings.server_host = "127.0.0.1";
//   server.route("/stable/", {{"status", 200}, {"body", descriptor.dump()}});
//   std::string signature = server.sign("package", "timestamp:1\tversion:1.0.4");
#pragma once

#include "testing/line_process.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace doubles {

class UpdateServerDouble {
 public:
  UpdateServerDouble();
  ~UpdateServerDouble();
  UpdateServerDouble(const UpdateServerDouble&) = delete;
  UpdateServerDouble& operator=(const UpdateServerDouble&) = delete;

  const std::string& authority() const { return authority_; }
  const std::string& public_key() const { return public_key_; }
  std::string connect_to() const { return "127.0.0.1:443:127.0.0.1:" + std::to_string(port_); }
  /// How `path` (a path ending in "/": every path below it) answers from now on.
  void route(const std::string& path, nlohmann::json how);
  /// Base64 minisign signature file of `text` repeated `repeat` times.
  std::string sign(const std::string& text, const std::string& trusted_comment, nlohmann::json options = {});
  nlohmann::json requests();
  void clear();

 private:
  std::filesystem::path folder_;
  std::unique_ptr<LineProcess> process_;
  std::string authority_;
  std::string public_key_;
  int port_ = 0;
};

}  // namespace doubles
