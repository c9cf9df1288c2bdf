// The procedure document the session tests run, and the pieces of a
// session record they build.
#pragma once

#include "database/stamps.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace procedure_session_documents {

using nlohmann::json;
using procedure_packages::block;
using procedure_packages::document;

/// Unix seconds as the RFC 3339 text the program writes.
inline std::string at(std::int64_t seconds) {
  return database::rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

/// mesure: a measurement from 10.0 V to 14.0 V; controle: a check.
inline json session_document(std::string_view revision_id = "rev-1") {
  json measurement = block("mesure", "Mesurer la tension d’alimentation", "measurement");
  measurement["measurement"] = {{"unit", "V"},        {"precision", 1},           {"lower", "10.0"},
                                {"upper", "14.0"},    {"lowerInclusive", true},   {"upperInclusive", true},
                                {"approved", true},   {"provenance", "MO 0001"},  {"ruleVersion", "1"}};
  return document("proc-1", revision_id, json::array({measurement, block("controle", "Contrôler le serrage")}));
}

inline json result(std::string_view status, std::optional<std::string> value = std::nullopt,
            std::optional<std::string> unit = std::nullopt) {
  return {{"status", status}, {"value", value ? json(*value) : json()}, {"unit", unit ? json(*unit) : json()},
          {"observation", ""}, {"branch", nullptr}};
}

}  // namespace procedure_session_documents
