#include "testing/central_doubles.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace doubles {

namespace {
std::atomic<int> started{0};
}

CentralDoubles::CentralDoubles() {
  folder_ = std::filesystem::temp_directory_path() /
            ("central-doubles-" + std::to_string(::getpid()) + "-" + std::to_string(started++));
  std::filesystem::create_directories(folder_);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the doubles");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot start the doubles");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const std::string folder = folder_.string();
    ::execl(CORVANTILE_DOUBLES_PYTHON, CORVANTILE_DOUBLES_PYTHON, CORVANTILE_CENTRAL_DOUBLES, folder.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  const auto ready = nlohmann::json::parse(read_line());
  issuer_ = ready.at("issuer");
  api_ = ready.at("api");
  documentary_ = ready.at("documentary");
  authority_ = ready.at("authority");
  permit_key_ = ready.at("permit_key");
}

CentralDoubles::~CentralDoubles() {
  if (to_child_ >= 0) ::close(to_child_);
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string CentralDoubles::read_line() {
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[65536];
    const ssize_t got = ::read(from_child_, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("the doubles ended");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

nlohmann::json CentralDoubles::control(const nlohmann::json& command) {
  std::lock_guard lock(mutex_);
  const std::string line = command.dump() + "\n";
  if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("cannot reach the doubles");
  auto reply = nlohmann::json::parse(read_line());
  if (reply.contains("error")) throw std::runtime_error("doubles: " + reply["error"].get<std::string>());
  return reply;
}

nlohmann::json CentralDoubles::requests() { return control({{"op", "requests"}}).at("requests"); }

nlohmann::json CentralDoubles::requests(const std::string& path) {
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
