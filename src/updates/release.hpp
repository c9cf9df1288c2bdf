// What crosses the wire in an update check: the request built from an
// endpoint template, the release descriptor the update server answers (or
// 204), the package entry of this platform, and the acceptance of a
// package address.
//
//   updates::CheckRequest request{settings, installation_id, std::chrono::seconds(30), running};
//   std::optional<updates::Release> offered = updates::ask_server(request);  // none: nothing newer
#pragma once

#include "updates/service.hpp"

#include "net/http.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace updates {

/// The platform packages are asked for: the endpoint's {{target}}, {{arch}}
/// and {{bundle_type}}, and the descriptor's platform keys. The program is
/// built for Linux on x86-64 only; the package is the program file.
inline constexpr std::string_view update_target = "linux";
inline constexpr std::string_view update_arch = "x86_64";
inline constexpr std::string_view update_bundle_type = "app";

/// The check failed (network, time limit, status, descriptor, platform).
class CheckFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The configuration of the update client was refused (a header value).
class ConfigurationRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct CheckRequest {
  const Settings& settings;
  std::string installation_id;
  std::chrono::seconds whole;  // one limit for connection, request and answer
  std::string running_version;
};

/// The filled endpoint template.
std::string fill_template(std::string_view endpoint, std::string_view running_version);

/// Reads a release descriptor: the version (leading "v" dropped), notes,
/// publication date, and the package entry of this platform. Throws
/// CheckFailure naming what is wrong, or "no platform" when no key matches.
Release read_descriptor(const nlohmann::json& descriptor, std::string_view running_version);

/// Tries each endpoint in order; none when the server has nothing newer
/// (204, or a release not newer than the running version). Throws CheckFailure.
std::optional<Release> ask_server(const CheckRequest& request);

/// An https URL on `host`, port 443, no user, password, query or fragment,
/// under "/artifacts/" with a name after it.
bool allowed_url(std::string_view url, std::string_view host);

/// The HTTP client settings of update traffic.
net::HttpClient update_client(const Settings& settings, std::chrono::seconds whole);

/// The headers of every update request, Accept `accept`.
std::vector<std::pair<std::string, std::string>> update_headers(const std::string& installation_id,
                                                                std::string accept);

}  // namespace updates
