// The standard OpenID provider of testing/provider (the npm package
// oidc-provider under node) as a test sees it: started on construction over
// HTTPS with the doubles' test authority, stopped on destruction, told what
// to do through its control pipe (the commands are listed in provider.mjs).
//
//   doubles::CentralDoubles doubles;
//   doubles::StandardProvider provider(doubles);
//   config.issuer = provider.issuer();
//   doubles.control({{"op", "set"}, {"trust", provider.issuer()}});
//   provider.control({{"op", "follow"}, {"address", authorisation_address}});
#pragma once

#include "testing/central_doubles.hpp"
#include "testing/line_process.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace doubles {

class StandardProvider {
 public:
  explicit StandardProvider(const CentralDoubles& doubles);

  /// "https://127.0.0.1:<port>/realms/corvantile".
  const std::string& issuer() const { return issuer_; }
  nlohmann::json control(const nlohmann::json& command) { return process_.control(command); }

 private:
  LineProcess process_;
  std::string issuer_;
};

}  // namespace doubles
