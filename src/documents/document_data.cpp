// The published document's data: its record, the measurements drawn from a
// calculation, its JSON text and the reading of stored texts.
#include "documents/document_data.hpp"

#include "documents/failure.hpp"
#include "domain/app_error.hpp"

#include <nlohmann/json.hpp>

#include <new>

namespace documents {

// The record is a function-local static, so it is built on the first call and later calls get the
// same object.
const common::Record<DocumentMeasurement>& DocumentMeasurement::record() {
  static const common::Record<DocumentMeasurement> record{"DocumentMeasurement",
                                                          {
                                                              common::required("value", &DocumentMeasurement::value),
                                                              common::required("min", &DocumentMeasurement::min),
                                                              common::required("max", &DocumentMeasurement::max),
                                                              common::required("unit", &DocumentMeasurement::unit),
                                                              common::required("status", &DocumentMeasurement::status),
                                                          },
                                                          common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

const common::Record<IteDocumentData>& IteDocumentData::record() {
  using D = IteDocumentData;
  // The order of these entries is the order of the written keys, and the preview cache hashes that
  // text, so moving an entry changes the key of unchanged data. A new required entry would make
  // read_data refuse every text stored before it; validator is optional so that a draft without
  // one still reads back.
  static const common::Record<D> record{"IteDocumentData",
                                        {
                                            common::required("sheetId", &D::sheet_id),
                                            common::required("projectId", &D::project_id),
                                            common::required("sourceRevision", &D::source_revision),
                                            common::required("revision", &D::revision),
                                            common::required("documentNumber", &D::document_number),
                                            common::required("inputs", &D::inputs),
                                            common::required("calculation", &D::calculation),
                                            common::required("author", &D::author),
                                            common::required("authorId", &D::author_id),
                                            common::required("measurements", &D::measurements),
                                            common::optional("validator", &D::validator),
                                            common::required("createdAt", &D::created_at),
                                            common::required("sourceUpdatedAt", &D::source_updated_at),
                                            common::required("templateId", &D::template_id),
                                            common::required("templateVersion", &D::template_version),
                                            common::required("locale", &D::locale),
                                        },
                                        common::UnknownFields::ignored, common::Forms::object_only};
  return record;
}

// Checks go from cheap to costly: size, then first character, then the parse. A refusal by any of
// them leaves as the one document failure, with the detail only in the log.
template <class T>
T read_stored(std::string_view text) {
  // Compared before anything scans the text. A text of exactly 41,943,040 bytes still passes; one
  // byte more is refused.
  if (text.size() > max_data_bytes) throw fail("stored text too large");
  // The calculation's record also reads an array, which nothing stores.
  if (const std::size_t first = text.find_first_not_of(" \t\n\r"); first == std::string_view::npos || text[first] != '{')
    throw fail("stored text is no JSON object");
  // Only the reader's own refusal is turned into the document failure; other exceptions, such as
  // running out of memory, pass through unchanged.
  try {
    return common::from_text<T>(text);
  } catch (const common::ReadError& error) {
    throw fail(error.what());
  }
}

// The template's body is visible only in this file, so load_data links against these two
// instantiations. Another stored type called from elsewhere needs its own line here.
template ite::Inputs read_stored<ite::Inputs>(std::string_view text);
template ite::Calculation read_stored<ite::Calculation>(std::string_view text);

Measurements measurements_from(const std::map<std::string, nlohmann::json>& values) {
  Measurements measurements;
  const auto found = values.find("measurements");
  // A calculation without measurements, or with a value that is no object, gives an empty map and
  // not a failure.
  if (found == values.end() || !found->second.is_object()) return measurements;
  for (const auto& [name, entry] : found->second.items()) {
    if (!entry.is_object()) continue;
    // Integers are accepted and widened to double; a number written as a string, such as "12.5",
    // counts as absent.
    const auto number = [&](const char* key) -> std::optional<double> {
      const auto member = entry.find(key);
      if (member == entry.end() || !member->is_number()) return std::nullopt;
      return member->get<double>();
    };
    const std::optional<double> value = number("value"), min = number("min"), max = number("max");
    const auto status = entry.find("status");
    // An entry is kept whole or dropped whole: with value and min but no max it is left out. The
    // tests are on presence, so a measured 0 is kept.
    if (!value || !min || !max || status == entry.end() || !status->is_string()) continue;
    // The unit comes from the entry's name and any unit in the entry itself is ignored: "cadence"
    // gets "imp/min", every other name gets "V".
    measurements.emplace(name, DocumentMeasurement{*value, *min, *max, name == "cadence" ? "imp/min" : "V",
                                                   status->get<std::string>()});
  }
  return measurements;
}

std::string json(const IteDocumentData& data) {
  try {
    return common::to_text(data);
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the general one, which would also catch bad_alloc and report
    // lack of memory as a document failure.
    throw;
  } catch (const std::exception& error) {
    throw fail(error.what());
  }
}

IteDocumentData read_data(std::string_view text) { return read_stored<IteDocumentData>(text); }

}  // namespace documents
