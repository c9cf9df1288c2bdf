// Picture bytes for the image rules: the PNG and JPEG signatures followed by
// a body, carried as Base64 with their digest.
#pragma once

#include "reference_protocol/procedures/rich.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"

#include <string>
#include <string_view>

namespace procedure_test {

inline const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "corps de l'image";
inline const std::string jpeg_bytes = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF";

/// An image that passes every rule: `bytes` in Base64, their digest, and a provenance.
inline reference_protocol::procedures::ImageAsset image_of(std::string_view bytes = png_bytes,
                                                           std::string_view mime = "image/png") {
  reference_protocol::procedures::ImageAsset image;
  image.sha256 = common::sha256_hex(bytes);
  image.mime = mime;
  image.data = common::base64_encode(bytes);
  image.name = "schema.png";
  image.provenance = "Page 3 du document source";
  return image;
}

}  // namespace procedure_test
