// The reads of the NS1 library for the command ns1_read: rows by id, the
// search of the active catalogue, one version, the overview, the user's
// requests and archives, a request's PDF preview and its accessory totals.
// Every statement builds its answer as JSON in SQL; the native side parses
// and forwards it: each value is checked as the stored records' reader
// would read it, never built, so the answer is JSON text.
//
//   const std::string found = ns1::read(db, user, "search", {{"query", "relais"}});
//
// The caller holds the store mutex for the whole call; nothing is written.
#pragma once

#include "domain/user.hpp"
#include "sqlite/sqlite.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ns1 {

inline constexpr std::size_t max_read_ids = 1000;
inline constexpr std::size_t max_query_bytes = 300;
inline constexpr int max_search_rows = 10001;

/// A bound parameter of query_values.
using QueryParameter = std::variant<std::string_view, bool>;

/// The first column of every result row of `sql`, each a JSON text checked
/// as ns1::decode reads it (Validation "Données enregistrées illisibles"
/// when it does not read), in result order; the parameters are bound in
/// order and must be as many as the statement's.
std::vector<std::string> query_values(const sqlite::Connection& db, std::string_view sql);
std::vector<std::string> query_values(const sqlite::Connection& db, std::string_view sql, std::string_view parameter);
std::vector<std::string> query_values(const sqlite::Connection& db, std::string_view sql,
                                      const std::vector<QueryParameter>& parameters);

/// The JSON text of the answer of the read `action` for `user`; Validation
/// "Lecture inconnue" for an unknown action name.
std::string read(const sqlite::Connection& db, const domain::User& user, std::string_view action,
                    const nlohmann::json& data);

}  // namespace ns1
