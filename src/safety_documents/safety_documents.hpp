// src/safety_documents/: the safety documents; served by
// commands/safety_documents.cpp.
//
// Safety documents: a project's safety briefings, "Installation en service"
// notices and isolation sheets, each a JSON object stored whole in
// `safety_documents` on this workstation only (no synchronisation operation,
// deletion final), with its kind, date and logo checked, its author and times
// stamped and a revision against concurrent edits; and the PDF the front end
// draws for one, saved where the user chooses.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace commands::safety_documents {

/// The largest document, as compact JSON text.
inline constexpr std::size_t max_document_bytes = 2'097'152;

/// The stored document; Validation "Document de sécurité local illisible."
/// when the payload is not JSON.
nlohmann::json decode(std::string_view payload);

/// The PDF file name proposed for `file_name`: unsafe characters replaced by
/// "_", trimmed, leading dots dropped, at most 150 characters, "Document
/// sécurité" when nothing is left, ".pdf" appended when missing.
std::string pdf_name(std::string_view file_name);

}  // namespace commands::safety_documents
