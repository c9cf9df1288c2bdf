// The GeoClue2 double (testing/doubles/geoclue_double.py) as a test sees it.
//
//   doubles::GeoClueDouble geoclue;
//   geoclue.control({{"op", "script"}, {"fix", {48.85, 2.35, 30, 1}}});
#pragma once

#include "testing/line_process.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace doubles {

/// The GeoClue2 double (testing/doubles/geoclue_double.py): a private bus
/// taken for the system bus while it lives (DBUS_SYSTEM_BUS_ADDRESS), and
/// the service on it.
class GeoClueDouble {
 public:
  GeoClueDouble();
  ~GeoClueDouble();
  GeoClueDouble(const GeoClueDouble&) = delete;
  GeoClueDouble& operator=(const GeoClueDouble&) = delete;

  /// One command: "script" (with "available", "denied", "fix",
  /// "accuracy_type"), "client", "absent" or "present".
  nlohmann::json control(nlohmann::json command);
  /// The double's process itself, for the tests of its end.
  LineProcess& process() { return *process_; }

 private:
  std::unique_ptr<LineProcess> process_;
  std::optional<std::string> previous_address_;
};

}  // namespace doubles
