// The ITE rule set: the setting, stabilisation, CIT and frequency tables,
// carried in the program as one read-only JSON document (ite/rule_set.json,
// compiled in as a string constant). The calculation parses it at each call;
// a document that does not parse, or a table without the shape it needs,
// is data_error().
//
// This edition carries only the rows that are known here (see the README):
// the calculation refuses the inputs that would need another one.
#pragma once

#include "domain/app_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace ite {

/// The edition of the tables and the SHA-256 of the workbook they were
/// drawn from, fixed with the edition (never read back from the document).
inline constexpr std::string_view rule_version = "ite-excel-2026.1";
inline constexpr std::string_view workbook_hash = "ccce5100be3a7cc1e061cedf40f0d70e222e6296cd33b9d6a68658de455eb411";

/// The embedded document, as shipped.
std::string_view rule_set_document();

/// Storage "Tables ITE indisponibles. Réinstallez l’application.".
domain::AppError data_error();

/// The array `entry` holds; data_error() when it is not an array.
const nlohmann::json& rows(const nlohmann::json& entry);

/// The member `key` of `object`, or null when `object` is no object or
/// lacks it.
const nlohmann::json& member(const nlohmann::json& object, std::string_view key);

/// Cell `index` of `row`; null when the row is no array or is shorter.
const nlohmann::json& cell(const nlohmann::json& row, std::size_t index);

}  // namespace ite
