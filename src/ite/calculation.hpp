// The ITE calculation: settles one track-circuit zone from the fields of its
// sheet. It chooses the setting table of the rule set (ite/rule_set.hpp),
// finds the row of the zone's length, derives the stabilisation bridges,
// the termination connections and the frequency programming, grades the
// field measurements and gives the sheet a status.
//
//   ite::Calculation result = ite::calculate(inputs);
//   std::string reply = common::to_text(result);   // the JSON form
//
// Everything a user can get wrong is an issue inside the result; only an
// oversized map (Validation "Fiche trop volumineuse.") and a defect of the
// rule set (Storage, ite::data_error) are errors. The calculation keeps no
// state, holds no lock and may run on any thread.
#pragma once

#include "common/record.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ite {

/// The sheet's fields by name, compared byte for byte.
using Inputs = std::map<std::string, std::string>;

/// Most entries, longest key and longest value (bytes, before trimming) of
/// the inputs the calculation accepts.
inline constexpr std::size_t max_inputs = 90;
inline constexpr std::size_t max_key_bytes = 64;
inline constexpr std::size_t max_value_bytes = 4000;
/// Most entries of a zone's map read from a call: far more than any map the
/// commands accept holds, few enough to refuse a larger one unbuilt.
inline constexpr std::size_t max_read_inputs = 256;

struct Issue {
  std::string field;
  std::string message;
  static const common::Record<Issue>& record();
  friend bool operator==(const Issue& a, const Issue& b) { return common::record_equal(a, b); }
};

struct Calculation {
  std::string rule_version;
  std::string workbook_hash;
  std::string status;
  std::vector<Issue> issues;
  std::optional<std::string> table;
  std::optional<std::string> source;
  std::map<std::string, nlohmann::json> values;  // in byte order of the keys
  static const common::Record<Calculation>& record();
  friend bool operator==(const Calculation& a, const Calculation& b) { return common::record_equal(a, b); }
};

/// Validation "Fiche trop volumineuse.", the refusal of an oversized map.
domain::AppError too_large();
/// too_large beyond the bounds above.
void check_size(const Inputs& inputs);

/// The calculation of one zone on the embedded rule set.
Calculation calculate(const Inputs& inputs);
/// The same on the rule set `document` instead.
Calculation calculate(const Inputs& inputs, std::string_view document);

/// The value of `key` trimmed of Unicode white space; empty when absent.
std::string_view value(const Inputs& inputs, std::string_view key);

/// The value of a choice field (`electrification`, `technology`, `mounting`,
/// `termination`, `monoEmitter`) in the rule set's own spelling when the
/// trimmed text names one of its values with another case or other blanks
/// ("1,5 kV" gives "1,5KV", "CIT 1400 CT1" gives "CIT 1400CT1"); otherwise,
/// and for any other key, the trimmed text.
std::string_view choice(const Inputs& inputs, std::string_view key);

/// A kilometre point in metres as the calculation reads `kmStart` and
/// `kmEnd`: the geo plans' reader ("192+350", "192,350", "PK 192+350 km"),
/// at most six digits of kilometres; nothing for any other text.
std::optional<std::uint64_t> kilometre_point(std::string_view text);

/// The value of `key` as a number: a decimal comma or point, an optional
/// sign and exponent, at most 1,000,000,000 in magnitude. Nothing for an
/// absent key; nothing and the issue "Nombre invalide : …" on `key` for a
/// text that is no such number.
std::optional<double> number(const Inputs& inputs, std::string_view key, Calculation& calculation);

/// Appends the issue (field, message).
void issue(Calculation& calculation, std::string field, std::string message);

}  // namespace ite
