/*
 * Turns one archived document into short labelled texts with hash-derived ids, and a typed query
 * into a full-text expression. For a document, document_data parses the JSON, blocks cuts it up,
 * and extraction_digest feeds passage_id, so equal input gives equal ids. For a query, terms
 * selects the words and match_expression combines them. Nothing here touches the database.
 */
#include "knowledge_service/project_passages.hpp"

#include "common/hash.hpp"
#include "common/text.hpp"

#include <knowledge/identifiers.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <set>

namespace knowledge_service::project {
namespace {

// The shortest decimal that reads back as the same double, never with an
// exponent: 3.0 gives "3", 0.25 gives "0.25".
std::string decimal(double value) {
  std::array<char, 400> digits{};  // the widest finite double in fixed notation fits
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (error != std::errc{}) throw invalid();
  // to_chars writes no terminating zero, so the string is built from the range it reports.
  return {digits.data(), end};
}

bool has_digit(std::string_view term) {
  return std::ranges::any_of(term, [](char c) { return c >= '0' && c <= '9'; });
}

// Inside quotes a word such as AND or OR is searched as text and not read as an operator.
std::string quoted_join(const std::vector<std::string>& terms, std::string_view separator) {
  std::string joined;
  for (const std::string& term : terms) {
    if (!joined.empty()) joined += separator;
    joined += '"' + term + '"';
  }
  return joined;
}

}  // namespace

domain::AppError invalid() {
  return domain::AppError::validation("Archive de chantier incohérente ou trop volumineuse");
}

std::vector<Block> blocks(const documents::IteDocumentData& data) {
  // Each list has its own limit, and exactly 500 passes, so a document can give up to 1001
  // passages.
  if (data.inputs.size() > max_fields || data.measurements.size() > max_fields) throw invalid();
  std::vector<Block> passages;
  passages.reserve(1 + data.inputs.size() + data.measurements.size());
  passages.push_back({"documentNumber", "Fiche de maintenance " + data.document_number + " — révision " +
                                            std::to_string(data.revision) + " — date d’archive " + data.created_at});
  for (const auto& [key, value] : data.inputs) {
    // Sizes are tested before blankness: an overlong value made of spaces refuses the document
    // instead of being skipped.
    if (key.size() > max_input_key_bytes || value.size() > max_input_value_bytes) throw invalid();
    if (common::is_blank(value)) continue;
    // The "inputs/" and "measurements/" prefixes keep locators apart when an input and a
    // measurement share a key; the locator is part of the passage id.
    passages.push_back({"inputs/" + key, key + " : " + value});
  }
  for (const auto& [key, measurement] : data.measurements) {
    // One such number refuses the whole document; decimal would otherwise write "nan" or "inf"
    // into the searchable text.
    if (!std::isfinite(measurement.value) || !std::isfinite(measurement.min) || !std::isfinite(measurement.max))
      throw invalid();
    passages.push_back({"measurements/" + key, "Mesure " + key + " : " + decimal(measurement.value) + " " +
                                                   measurement.unit + " ; minimum " + decimal(measurement.min) +
                                                   " ; maximum " + decimal(measurement.max) + " ; état archivé " +
                                                   measurement.status});
  }
  return passages;
}

documents::IteDocumentData document_data(std::string_view data_json) {
  if (data_json.size() > max_document_bytes) throw invalid();
  try {
    return documents::read_data(data_json);
  } catch (const domain::AppError&) {
    // The reader's own message is replaced, so an unreadable document and an oversized one are
    // refused alike.
    throw invalid();
  }
}

std::string extraction_digest(std::string_view source_sha, std::string_view data_json) {
  // With the pipeline in the hash, renaming it changes the digest, and through it the passage ids,
  // even for an unchanged document.
  return common::sha256_hex(std::string(pipeline) + ":" + std::string(source_sha) + ":" + std::string(data_json));
}

std::string passage_id(std::string_view artifact_id, std::string_view extraction, std::string_view locator) {
  return common::sha256_hex(std::string(artifact_id) + ":" + std::string(extraction) + ":" +
                                  std::string(locator));
}

std::vector<std::string> terms(std::string_view query) {
  if (query.size() > max_query_bytes || common::is_blank(query))
    throw domain::AppError::validation("Recherche limitée à 200 octets");
  // The set removes duplicates and sorts, so the cut to max_terms follows byte order and not
  // typing order: of 13 distinct words the last in that order is dropped.
  const std::set<std::string> words = ::knowledge::tokens(query);
  if (words.empty()) throw invalid();
  std::vector<std::string> kept;
  std::copy_n(words.begin(), std::min(words.size(), max_terms), std::back_inserter(kept));
  return kept;
}

std::string match_expression(const std::vector<std::string>& terms) {
  const std::string any = quoted_join(terms, " OR ");
  std::vector<std::string> required;
  std::ranges::copy_if(terms, std::back_inserter(required), has_digit);
  if (required.empty()) return any;
  // AND binds tighter than OR, so without the parentheses a passage holding only "poste" would
  // match. A passage with all the required terms already satisfies the OR group, so the other
  // words do not narrow the result.
  return "(" + any + ") AND " + quoted_join(required, " AND ");
}

}  // namespace knowledge_service::project
