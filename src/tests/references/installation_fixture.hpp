// Signed catalogues for the installation tests: a small valid catalogue
// dated around the current clock, its exact payload, and a dump of every
// reference and NS1 table to compare a database before and after.
#pragma once

#include "database/stamps.hpp"
#include "ns1/records.hpp"
#include "reference_protocol/catalog.hpp"
#include "sqlite/sqlite.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace references_testing {

inline reference_protocol::Author editor() { return {"a-1", "Anne Roy"}; }

inline std::string hours_from_now(int hours) {
  return database::rfc3339_utc(std::chrono::system_clock::now() + std::chrono::hours(hours));
}

inline reference_protocol::Validation validation(std::string id, std::string decision) {
  return {std::move(id), 1, 1, std::move(decision), "Tout le document", editor(), "2024-02-01T10:00:00Z"};
}

/// Version `version`: categories "c-child" (listed before its parent
/// "c-root"), documents d-1 (editions e-1 with f-1 and two validations, e-2
/// with f-2 and "userIndex"/"versionDate") and d-2 (edition e-3 with f-3), a
/// relation d-2 → d-1 and a withdrawal of d-2.
inline reference_protocol::Catalog installable(std::uint64_t version) {
  using namespace reference_protocol;
  Catalog catalog;
  catalog.schema_version = 5;
  catalog.library_id = "com.corvantile.studio.references";
  catalog.library_version = version;
  catalog.published_at = hours_from_now(-24);
  catalog.expires_at = hours_from_now(24 * 30);
  catalog.categories = {{"c-child", "c-root", "Relais", "family"}, {"c-root", std::nullopt, "Signalisation", "domain"}};
  Edition first{"e-1", "A", 1, {{"versionDate", 20240101}}, editor(), "2024-02-01T09:00:00Z",
                {{"f-1", std::string(64, 'a'), 1000, 3, "Règle.pdf", "document"}},
                {validation("v-1", "approved"), validation("v-2", "pending_review")}};
  Edition second{"e-2", "B", 2, {{"versionDate", "2024-03-01"}, {"userIndex", "B2"}, {"zeta", true}}, editor(),
                 "2024-02-02T09:00:00Z", {{"f-2", std::string(64, 'b'), 2000, 4, "Règle B.pdf", "rectificatif"}}, {}};
  Edition third{"e-3", "1", 1, {{"userIndex", 7}}, editor(), "2024-02-03T09:00:00Z",
                {{"f-3", std::string(64, 'c'), 3000, 5, "Autre.pdf", "document"}}, {}};
  catalog.documents = {
      {"d-1", "MT 2438", "Règle d’essai", {"MT2438", "R-1"}, 2, editor(), "2024-02-02T09:00:00Z", {"c-child"},
       {first, second}},
      {"d-2", "IN 1235", "Règle remplacée", {}, 1, editor(), "2024-02-03T09:00:00Z", {"c-root"}, {third}},
  };
  catalog.relations = {{"r-1", "d-2", "d-1", std::nullopt, "e-1", "replaces", "Note 12", "", "§ 3", editor(),
                        "2024-02-02T09:00:00Z"}};
  catalog.withdrawals = {{"d-2", "Remplacé", "2024-02-03T00:00:00Z"}};
  return catalog;
}

/// The catalogue row `key` of page 1, board 2.
inline ::ns1::Row ns1_row(const std::string& key) {
  ::ns1::Row row;
  row.key = key;
  row.page = 1;
  row.board = 2;
  for (int i = 0; i < 13; ++i) {
    row.cells.push_back(i == 1 ? std::string("C01") : "cellule " + std::to_string(i));
    row.states.emplace_back("value");
  }
  row.raw = row.cells;
  row.kind = "material";
  row.qualified = true;
  row.family = "Relais";
  return row;
}

/// That row as the payload of a signed row.
inline nlohmann::json ns1_row_payload(const std::string& key) { return nlohmann::json::parse(::ns1::encode(ns1_row(key))); }

/// An NS1 version drawn from e-1/f-1 with two rows of one material and a
/// row without material.
inline reference_protocol::Ns1Version ns1_version(const std::string& id, std::int64_t extraction = 1) {
  using namespace reference_protocol;
  auto row = [](std::string row_id, std::string key, std::optional<std::string> material) {
    return Ns1Row{std::move(row_id), std::move(material), key, "Relais", "NS1-001", "R", "C01", "Relais",
                  "relais ns1", ns1_row_payload(key)};
  };
  return {id, "e-1", "f-1", std::string(64, 'a'), nlohmann::json{{"pages", 3}}, extraction, 1,
          nlohmann::json::object(), nlohmann::json{{"rule", "strict"}}, editor(), "2024-02-01T12:00:00Z",
          {row(id + "-r1", "K1", "m-1"), row(id + "-r2", "K2", "m-1"), row(id + "-r3", "K3", std::nullopt)}};
}

inline std::string payload_of(const reference_protocol::Catalog& catalog) { return common::to_text(catalog); }

/// Every row of every reference_* and ns1_* table (the search text tables
/// included), each table sorted, values with their SQL type.
inline std::string table_dump(const sqlite::Connection& db) {
  std::vector<std::string> tables;
  for (sqlite::Statement row = db.prepare(
           "SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE 'reference\\_%' ESCAPE '\\' "
           "OR name LIKE 'ns1\\_%' ESCAPE '\\') ORDER BY name");
       row.step();)
    tables.push_back(row.column_text(0));
  std::string dump;
  for (const std::string& table : tables) {
    std::vector<std::string> rows;
    for (sqlite::Statement row = db.prepare("SELECT * FROM \"" + table + "\""); row.step();) {
      std::string line;
      for (int column = 0; column < row.column_count(); ++column)
        line += row.is_null(column) ? std::string("NULL|") : "'" + std::string(row.column_view(column)) + "'|";
      rows.push_back(std::move(line));
    }
    std::ranges::sort(rows);
    dump += "== " + table + "\n";
    for (const std::string& line : rows) dump += line + "\n";
  }
  return dump;
}

}  // namespace references_testing
