/*
 * Starts a Python helper on a scratch folder and keeps the certificate file, public key and port
 * it announces in its first line. Routes, signatures and the request log are then commands sent to
 * that helper, each waiting for its reply.
 */
#include "testing/update_server_double.hpp"

#include <unistd.h>

#include <atomic>

namespace doubles {

namespace {
std::atomic<int> update_servers_started{0};
}

UpdateServerDouble::UpdateServerDouble() {
  folder_ = std::filesystem::temp_directory_path() /
            ("update-double-" + std::to_string(::getpid()) + "-" + std::to_string(update_servers_started++));
  std::filesystem::create_directories(folder_);
  process_ = std::make_unique<LineProcess>(
      std::vector<std::string>{CORVANTILE_DOUBLES_PYTHON, CORVANTILE_UPDATE_SERVER_DOUBLE, folder_.string()});
  const auto ready = process_->read();
  authority_ = ready.at("authority");
  public_key_ = ready.at("public_key");
  port_ = ready.at("port");
}

UpdateServerDouble::~UpdateServerDouble() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void UpdateServerDouble::route(const std::string& path, nlohmann::json how) {
  // Set on the by-value copy, so the caller's object stays as it was; an "op" or "path" already in
  // it is overwritten.
  how["op"] = "route";
  how["path"] = path;
  process_->control(how);
}

std::string UpdateServerDouble::sign(const std::string& text, const std::string& trusted_comment,
                                     nlohmann::json options) {
  // The default argument is a JSON null, made an empty object here. Other keys of the caller, such
  // as "repeat", pass through to the helper.
  if (options.is_null()) options = nlohmann::json::object();
  options["op"] = "sign";
  options["text"] = text;
  options["trusted_comment"] = trusted_comment;
  return process_->control(options).at("signature");
}

nlohmann::json UpdateServerDouble::requests() { return process_->control({{"op", "requests"}}).at("requests"); }

void UpdateServerDouble::clear() { process_->control({{"op", "clear"}}); }

}  // namespace doubles
