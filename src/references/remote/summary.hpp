// What a prepared publication changes against the installed signed
// catalogue, as the review screen shows it before the batch is sent.
//
//   nlohmann::json review = references::remote::store::summary(db, catalog);
//   review["operationId"] = operation_id;
#pragma once

#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace references::remote::store {

/// {added, baseVersion, bytes, editions, metadata, ns1Changed, ns1Rows,
/// withdrawals}; `bytes` counts each file digest the installed catalogue
/// lacks once. The installed catalogue's refusal unchanged.
nlohmann::json summary(const sqlite::Connection& db, const reference_protocol::Catalog& catalog);
/// The same against `installed`, none while nothing is installed.
nlohmann::json summary(const std::optional<reference_protocol::Catalog>& installed,
                       const reference_protocol::Catalog& catalog);

}  // namespace references::remote::store
