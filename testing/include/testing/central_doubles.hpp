// The identity provider and central service doubles (testing/doubles/
// central_doubles.py) as a test sees them: started in a scratch folder on
// construction, stopped on destruction, told what to do through their
// control pipe.
//
//   doubles::CentralDoubles doubles;
//   config.api = doubles.api(); config.issuer = doubles.issuer();
//   config.authority = doubles.authority();
//   doubles.control({{"op", "rule"}, {"path", "/v1/session"}, {"status", 500}, {"times", 1}});
//   auto seen = doubles.requests();  // every request received, oldest first
#pragma once

#include "testing/line_process.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace doubles {

class CentralDoubles {
 public:
  CentralDoubles();
  ~CentralDoubles();
  CentralDoubles(const CentralDoubles&) = delete;
  CentralDoubles& operator=(const CentralDoubles&) = delete;

  const std::string& issuer() const { return issuer_; }
  const std::string& api() const { return api_; }
  /// The documentary service's origin.
  const std::string& documentary() const { return documentary_; }
  /// The test authority's certificate, a PEM file; beside it, its
  /// certificate for 127.0.0.1 (server.pem, server.key).
  const std::string& authority() const { return authority_; }
  /// The permit key's PEM SubjectPublicKeyInfo.
  const std::string& permit_key() const { return permit_key_; }
  /// The PEM SubjectPublicKeyInfo of the key that signs the procedure manifest and packages.
  const std::string& procedure_key() const { return procedure_key_; }

  /// One control command; its answer (throws std::runtime_error on an "error").
  nlohmann::json control(const nlohmann::json& command);
  nlohmann::json requests();
  /// The requests whose path begins with `path`.
  nlohmann::json requests(const std::string& path);
  /// A rule answering `status` with `body` the next `times` requests on `path`.
  void answer(const std::string& path, int status, const std::string& body = "", int times = 1);
  /// A token signed as `sign` says (rs256, foreign, hs256, es256, none).
  std::string mint(const nlohmann::json& header, const nlohmann::json& claims, const std::string& sign = "rs256");
  /// The doubles' process itself, for the tests of its end.
  LineProcess& process() { return *process_; }

 private:
  std::filesystem::path folder_;
  std::unique_ptr<LineProcess> process_;
  std::string issuer_, api_, documentary_, authority_, permit_key_, procedure_key_;
};

}  // namespace doubles
