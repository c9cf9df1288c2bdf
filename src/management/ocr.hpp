// A management document version read by the documentary service's OCR
// endpoint (POST /v1/management/ocr): the reading kind of its section, the
// request body, the French reason of each refused status, and what the
// answer's annotation changes in the version.
//
//   std::string body = management::ocr_body({bytes, kind, mime, name, organization, project});
//   management::apply_annotation(version, kind, answer.annotation);
#pragma once

#include "sync_protocol/project_document.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace management {

/// "entree" for the "200." sections, else the section's kind of the file
/// plan ("document" outside it).
std::string reading_kind(std::string_view section_code);

/// "application/pdf", "image/png", else "image/jpeg".
std::string_view mime_of(std::string_view file_kind);

struct OcrRequest {
  std::span<const std::uint8_t> bytes;
  std::string_view kind;
  std::string_view mime;
  std::string_view name;
  std::string_view organization_id;
  std::string_view project_id;
};

/// The request body, its members in byte order: data (standard Base64),
/// kind, mime, name, organizationId, projectId.
std::string ocr_body(const OcrRequest& request);

/// The text after "OCR (HTTP N) : " of a status outside 200 to 299.
std::string_view status_reason(long status);

/// The name of a version's text extract: its name and ".md", at most 255
/// characters.
std::string extract_name(std::string_view version_name);

/// The date, indice and extract an object annotation gives the version
/// read with `kind`; any other annotation changes nothing.
void apply_annotation(sync_protocol::project_document::DocumentVersion& version, std::string_view kind,
                      const nlohmann::json& annotation);

}  // namespace management
