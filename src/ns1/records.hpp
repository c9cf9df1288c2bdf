// The NS1 records and their stored form: a catalogue row, the extraction of a
// source PDF with its boards, the source policy, a material request with its
// lines, and the snapshot that freezes a line's row. Each is compact JSON
// text with snake_case keys in declared order; reading skips unknown keys and
// refuses a repeated one, a missing required key, a wrong type, an unsigned
// value out of range and anything but white space after the value.
//
//   const ns1::Extraction extraction = ns1::decode<ns1::Extraction>(stored);
//   ns1::validate_extraction(extraction, pages);
//   const std::string text = ns1::encode(extraction);
//   const nlohmann::json value = ns1::decode(stored_source_snapshot);
#pragma once

#include "common/record.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns1 {

/// The catalogue column of a row's marker (its "repère").
inline constexpr std::size_t marker_cell = 2;

/// One line of one board of the catalogue, as read and then reviewed.
struct Row {
  std::string key;
  std::uint32_t page = 0;
  std::uint32_t board = 0;
  std::optional<std::array<double, 4>> box;  // null: transcribed by hand
  std::vector<std::string> cells;            // the 13 catalogue columns
  std::vector<std::string> states;           // one per cell
  std::vector<std::string> raw;              // the cells as first read
  std::vector<std::string> marks;
  std::vector<std::string> anomalies;
  std::string kind;
  bool qualified = false;
  std::string review_note;
  std::string family;
  std::optional<std::string> identity;  // null: a new material at publication

  static const common::Record<Row>& record();
};

/// One board ("Planche n") of the source document and what was read from it.
struct Board {
  std::uint32_t board = 0;
  std::uint32_t page = 0;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  std::uint32_t materials = 0;
  std::uint32_t excluded = 0;
  std::vector<std::string> anomalies;

  static const common::Record<Board>& record();
};

/// One reading of the whole source document.
struct Extraction {
  std::vector<Row> rows;
  std::vector<Board> boards;
  std::uint32_t expected = 0;  // boards the legend announces; 0: not established
  std::string notes;
  std::vector<std::string> errors;
  std::string extractor;

  static const common::Record<Extraction>& record();
};

/// The conditions of use printed on the source copy.
struct Policy {
  std::string organization;
  std::string expires;  // "%Y-%m-%d" or empty
  bool external_forbidden = false;
  std::string provenance;

  static const common::Record<Policy>& record();
};

/// One requested material.
struct Line {
  std::string row_id;
  std::optional<std::string> installation_id;
  std::uint32_t quantity = 0;
  std::string destination;
  std::string note;
  std::string supply_reference;
  std::string supply_source;

  static const common::Record<Line>& record();
};

/// A material request: its header, its lines and the layout of its PDF.
struct Request {
  std::string id;  // empty: never saved
  std::int64_t revision = 0;
  std::string reference;
  std::optional<std::string> project_id;
  std::optional<std::string> company_id;
  std::string project;
  std::string company;
  std::string author;
  std::string post;
  std::string recipient;
  std::string delivery;
  std::string comment;
  std::string organization;
  std::string usage_context;  // "unknown", "talv", "kemo_rer" (or empty when absent)
  std::vector<Line> lines;
  std::vector<std::uint64_t> columns;
  bool landscape = false;

  static const common::Record<Request>& record();
};

/// The frozen description of one request line's catalogue row; only written.
struct Snapshot {
  Row row;
  nlohmann::json source;  // the version's source_snapshot
  std::string version;
  std::string sha;        // SHA-256 of the source PDF
  nlohmann::json policy;  // the version's policy, as stored

  static const common::Record<Snapshot>& record();
};

/// The Validation error every writer failure gives.
inline constexpr std::string_view invalid_data = "Données invalides";
/// The Validation error every reader failure gives.
inline constexpr std::string_view unreadable_data = "Données enregistrées illisibles";

/// The compact JSON text of a record (or a list of records); Validation
/// "Données invalides" when it cannot be written.
template <class T>
std::string encode(const T& record);

/// A stored text read as `T`; nlohmann::json reads any one JSON value.
/// Validation "Données enregistrées illisibles" when it does not read.
template <class T = nlohmann::json>
T decode(std::string_view text);

/// Appends the compact JSON text of a row to `out`; as `encode`.
void append_encoded(std::string& out, const Row& row);

/// The stored text of an extraction read as decode<Extraction> reads it,
/// each row handed in turn to `take` and then dropped: the answer's rows are
/// empty. What `take` throws goes through as it is.
Extraction decode_rows_in_turn(std::string_view text, const std::function<void(Row&)>& take);

extern template std::string encode(const Row&);
extern template std::string encode(const Extraction&);
extern template std::string encode(const std::vector<Board>&);
extern template std::string encode(const Policy&);
extern template std::string encode(const Request&);
extern template std::string encode(const Snapshot&);
extern template nlohmann::json decode(std::string_view);
extern template Row decode(std::string_view);
extern template Extraction decode(std::string_view);
extern template Policy decode(std::string_view);
extern template Request decode(std::string_view);

/// A Validation error carrying `message`.
domain::AppError invalid(std::string_view message);

}  // namespace ns1
