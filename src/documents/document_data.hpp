// The data a published ITE document is drawn from: the sheet's (or one
// version's) inputs and calculation, who wrote them, the graded
// measurements, the document's number and revision, and the template that
// draws it. Publishing stores its JSON text in document_artifacts.data_json;
// previews and draft exports assemble it without storing it.
//
//   sqlite::Connection& db = store.connection;                       // the store held
//   documents::IteDocumentData data = documents::load_data(db, sheet_id, std::nullopt, now);
//   const std::string text = documents::json(data);                  // compact, declared order
//   const documents::IteDocumentData back = documents::read_data(text);
//
// The JSON text is a stored format: keys in the declared order, maps in byte
// order of their keys, `validator` written as null when absent. Reading
// takes the keys in any order, skips unknown ones, refuses a duplicate or a
// missing key (all but `validator`), and bounds the text's size before it
// parses (the JSON reader bounds the nesting).
#pragma once

#include "common/record.hpp"
#include "ite/calculation.hpp"
#include "sqlite/sqlite.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace documents {

inline constexpr std::string_view template_id = "ITE_MAINTENANCE";
inline constexpr std::string_view template_version = "1.0.5";
inline constexpr std::string_view document_locale = "fr-FR";

/// The longest JSON text read_data reads: a record holds a sheet's two
/// stored texts (each at most ite::sheets::max_stored_bytes) and a few names.
inline constexpr std::size_t max_data_bytes = 40 * 1024 * 1024;

struct DocumentMeasurement {
  double value = 0;
  double min = 0;
  double max = 0;
  std::string unit;  // "imp/min" for cadence, else "V"
  std::string status;
  static const common::Record<DocumentMeasurement>& record();
  friend bool operator==(const DocumentMeasurement& a, const DocumentMeasurement& b) {
    return common::record_equal(a, b);
  }
};

using Measurements = std::map<std::string, DocumentMeasurement>;

struct IteDocumentData {
  std::string sheet_id;
  std::string project_id;
  std::int64_t source_revision = 0;
  std::int64_t revision = 0;
  std::string document_number;
  ite::Inputs inputs;
  ite::Calculation calculation;
  std::string author;
  std::string author_id;
  Measurements measurements;
  std::optional<std::string> validator;
  std::string created_at;
  std::string source_updated_at;
  std::string template_id;
  std::string template_version;
  std::string locale;
  static const common::Record<IteDocumentData>& record();
  friend bool operator==(const IteDocumentData& a, const IteDocumentData& b) { return common::record_equal(a, b); }
};

/// The current sheet, or its version `version`, as a document's data: the
/// next document revision (or the version's number), the sheet's document
/// number (made "ITE-<year>-<id without hyphens>" before its first
/// document), no validator. Validation "Fiche introuvable." / "Version
/// introuvable.", the project access refusal, the document failure for a
/// stored text that does not read; it only reads.
IteDocumentData load_data(const sqlite::Connection& db, std::string_view sheet_id, std::optional<std::int64_t> version,
                          std::int64_t now);

/// The graded entries of the calculation's "measurements" value; entries
/// not of the expected shape are left out.
Measurements measurements_from(const std::map<std::string, nlohmann::json>& values);

/// The compact JSON text; the document failure when it cannot be written.
std::string json(const IteDocumentData& data);

/// The record of a JSON text; the document failure (the reader's message
/// logged) for anything else or a text over max_data_bytes.
IteDocumentData read_data(std::string_view text);
/// The same for a stored JSON object of type T: ite::Inputs or ite::Calculation.
template <class T>
T read_stored(std::string_view text);

}  // namespace documents
