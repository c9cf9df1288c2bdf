// Small NS1 records for the tests: a well-formed catalogue row, a request of
// a few lines and the snapshot of a row; and the refusals they are checked
// against (see tests/refusal.hpp).
#pragma once

#include "ns1/records.hpp"
#include "tests/refusal.hpp"

#include <string>
#include <utility>

namespace ns1_testing {

inline std::pair<domain::ErrorKind, std::string> validation(std::string message) {
  return {domain::ErrorKind::Validation, std::move(message)};
}
/// What refusal_of answers for a call that passes.
inline const std::pair<domain::ErrorKind, std::string> passes = validation("none");

/// A qualified material row of board 2, page 3, all thirteen cells "value".
inline ns1::Row row(std::string key = "k-1") {
  ns1::Row row;
  row.key = std::move(key);
  row.page = 3;
  row.board = 2;
  row.box = std::array<double, 4>{10, 20, 300, 32};
  for (int i = 0; i < 13; ++i) {
    row.cells.push_back("c" + std::to_string(i));
    row.states.emplace_back("value");
    row.raw.push_back("c" + std::to_string(i));
  }
  row.kind = "material";
  row.qualified = true;
  row.family = "relais";
  return row;
}

/// A request of `lines` lines naming row `row_id`, all four PDF columns.
inline ns1::Request request(std::size_t lines = 1, std::string row_id = "r-1") {
  ns1::Request request;
  request.reference = "NS1-2026-12-19";
  request.revision = 2;
  request.project = "Poste de Lyon";
  request.company = "Voies & Signaux";
  request.author = "Anne Martin";
  request.post = "PRS 12";
  request.usage_context = "talv";
  request.columns = {0, 1, 2, 3};
  for (std::size_t i = 0; i < lines; ++i) {
    ns1::Line line;
    line.row_id = row_id;
    line.quantity = static_cast<std::uint32_t>(i + 1);
    request.lines.push_back(line);
  }
  return request;
}

inline ns1::Snapshot snapshot(std::string version = "v-1", ns1::Row row = ns1_testing::row()) {
  ns1::Snapshot snapshot;
  snapshot.row = std::move(row);
  snapshot.source = {{"number", "IN 2571"}, {"edition", "Édition 3"}, {"date", "2024-05-02"}};
  snapshot.version = std::move(version);
  snapshot.sha = std::string(64, 'a');
  snapshot.policy = {{"external_forbidden", true}};
  return snapshot;
}

}  // namespace ns1_testing
