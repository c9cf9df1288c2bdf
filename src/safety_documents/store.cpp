// The safety documents' stored payload read back, and the PDF file name.
#include "safety_documents/safety_documents.hpp"

#include "doors/file_names.hpp"
#include "project_documents/project_documents.hpp"

namespace commands::safety_documents {

nlohmann::json decode(std::string_view payload) {
  return project_documents::decode(payload, "Document de sécurité local illisible.");
}

std::string pdf_name(std::string_view file_name) { return file_names::pdf_file_name(file_name, "Document sécurité"); }

}  // namespace commands::safety_documents
