/*
 * Starts a Python helper on a scratch folder, learns its certificate file and port from its first
 * line, and turns each later call into one command and one reply.
 */
#include "testing/my_maps_double.hpp"

#include <unistd.h>

#include <atomic>

namespace doubles {

namespace {
std::atomic<int> my_maps_started{0};
}

MyMapsDouble::MyMapsDouble() {
  folder_ = std::filesystem::temp_directory_path() /
            ("my-maps-double-" + std::to_string(::getpid()) + "-" + std::to_string(my_maps_started++));
  std::filesystem::create_directories(folder_);
  process_ = std::make_unique<LineProcess>(
      std::vector<std::string>{CORVANTILE_DOUBLES_PYTHON, CORVANTILE_MY_MAPS_DOUBLE, folder_.string()});
  const auto ready = process_->read();
  authority_ = ready.at("authority");
  port_ = ready.at("port");
}

MyMapsDouble::~MyMapsDouble() {
  // The helper ends first, as it was given this folder; the error code keeps a failed removal from
  // throwing out of the destructor.
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

nlohmann::json MyMapsDouble::requests() { return process_->control({{"op", "requests"}}).at("requests"); }

void MyMapsDouble::clear() { process_->control({{"op", "clear"}}); }

}  // namespace doubles
