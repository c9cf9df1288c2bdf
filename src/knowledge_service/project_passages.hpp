// The passages of one archived ITE document, as the project knowledge index
// stores them, and the full-text expression a search of that index runs.
//
//   const std::vector<Block> parts = knowledge_service::project::blocks(data);   // or invalid()
//   const std::string digest = extraction_digest(sha256, data_json);
//   const std::string id = passage_id(artifact_id, digest, parts[0].locator);
//   const std::string match = match_expression(terms("Relais R12 poste"));
//   // ("poste" OR "r12" OR "relais") AND "r12"
//
// Pure functions over texts, safe on any thread.
#pragma once

#include "documents/document_data.hpp"
#include "domain/app_error.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge_service::project {

inline constexpr std::string_view pipeline = "ite-archive-fields-1";

/// The largest data_json indexed, and the fields of one document.
inline constexpr std::size_t max_document_bytes = 1'048'576;
inline constexpr std::size_t max_fields = 500;
inline constexpr std::size_t max_input_key_bytes = 100;
inline constexpr std::size_t max_input_value_bytes = 4000;

/// The longest query and the most terms it searches.
inline constexpr std::size_t max_query_bytes = 200;
inline constexpr std::size_t max_terms = 12;

/// One passage: where it comes from in the document data, and its text.
struct Block {
  std::string locator;
  std::string text;
  friend bool operator==(const Block&, const Block&) = default;
};

/// Validation "Archive de chantier incohérente ou trop volumineuse".
domain::AppError invalid();

/// The document passage, then one per non-blank input and one per
/// measurement, each in key order; invalid() past a field limit or for a
/// measurement number that is not finite.
std::vector<Block> blocks(const documents::IteDocumentData& data);

/// The document data of a stored data_json text, or invalid() when it is too
/// large or does not read.
documents::IteDocumentData document_data(std::string_view data_json);

/// SHA-256 (hexadecimal) of the pipeline, the document's hash and its data.
std::string extraction_digest(std::string_view source_sha, std::string_view data_json);
/// SHA-256 (hexadecimal) of the artifact, the extraction digest and the locator.
std::string passage_id(std::string_view artifact_id, std::string_view extraction, std::string_view locator);

/// Validation "Recherche limitée à 200 octets" for a longer or blank query,
/// invalid() for one without any word; else its first 12 distinct words in
/// ascending byte order.
std::vector<std::string> terms(std::string_view query);

/// Every term quoted and joined by OR; the terms holding an ASCII digit are
/// also all required.
std::string match_expression(const std::vector<std::string>& terms);

}  // namespace knowledge_service::project
