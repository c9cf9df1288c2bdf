// The records of stored ITE sheets and the encoding of what a sheet row
// holds. A sheet ("zone" on screen) keeps its inputs map and its
// calculation as JSON text in `input_json` and `result_json`, of the sheet
// row and of each immutable version row:
//
//   const std::string stored = ite::sheets::encode(inputs);   // {"line":…,"zone":…}
//   const ite::Inputs back = ite::sheets::decode<ite::Inputs>(stored);
//   const ite::Calculation result = ite::sheets::decode<ite::Calculation>(row_text);
//
// The replies of the sheet commands are the records below, written by their
// own writers in declared order. Nothing here touches the database: the
// store is ite/sheets.hpp.
#pragma once

#include "common/record.hpp"
#include "ite/calculation.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ite::sheets {

inline constexpr std::string_view unreadable_message = "Cette fiche ITE ne peut pas être lue.";

/// The longest stored text decode reads: far above what a save of the
/// largest form writes (90 entries of at most 64 + 4000 bytes, each byte
/// escaped at worst to six), refused before anything is parsed.
inline constexpr std::size_t max_stored_bytes = 16 * 1024 * 1024;

/// One sheet: the reply of get_ite_sheet, save_ite_sheet and set_ite_completed.
struct Sheet {
  std::optional<std::string> project_id;
  std::optional<std::string> completed_at;
  std::string id;
  std::string title;
  Inputs inputs;
  Calculation result;
  std::int64_t revision = 0;
  std::string updated_at;
  static const common::Record<Sheet>& record();
  friend bool operator==(const Sheet& a, const Sheet& b) { return common::record_equal(a, b); }
};

/// One entry of list_ite_sheets.
struct Summary {
  std::optional<std::string> completed_at;
  std::string id;
  std::string title;
  std::int64_t revision = 0;
  std::string updated_at;
  static const common::Record<Summary>& record();
  friend bool operator==(const Summary& a, const Summary& b) { return common::record_equal(a, b); }
};

/// One entry of ite_versions; `author` is the creator's user name.
struct Version {
  std::int64_t version = 0;
  Inputs inputs;
  Calculation result;
  std::string created_at;
  std::string author;
  static const common::Record<Version>& record();
  friend bool operator==(const Version& a, const Version& b) { return common::record_equal(a, b); }
};

/// Compact JSON, the map's members in byte order of their keys; Validation
/// "Données ITE invalides." when the value cannot be written.
std::string encode(const Inputs& inputs);
std::string encode(const Calculation& calculation);

/// The whole text read as one JSON object of the wanted type (Inputs: every
/// value a string; Calculation: the form ite::calculate writes). Anything
/// else, or a text longer than max_stored_bytes, is Storage
/// `unreadable_message`.
template <class T>
T decode(std::string_view text);

}  // namespace ite::sheets
