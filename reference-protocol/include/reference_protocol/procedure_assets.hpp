// The images of a procedure document, where the document and its image
// bytes meet.
//
// images() lists every image in document order: sections in order, blocks in
// order, and within a block its own `image` first, then the `image` of each
// `tableRich` cell that has one, in list order. The references point into the
// document, which must outlive them.
//
// hydrate() fills every detached image (empty `data`) in that order with the
// Base64 of the bytes its lookup answers for the image's `sha256`, once their
// digest matches it; it stops at the first refusal, leaving the images filled
// before it as they are. Images that carry data are neither looked up nor
// checked, and nothing else is judged: validation follows.
//
// metadata() is the summary the procedure catalogue keeps of a document.
#pragma once

#include "reference_protocol/procedures/criterion.hpp"
#include "reference_protocol/procedures/document.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace reference_protocol::procedure_assets {

std::vector<std::reference_wrapper<const procedures::ImageAsset>> images(const procedures::Document& document);
std::vector<std::reference_wrapper<procedures::ImageAsset>> images(procedures::Document& document);

using Bytes = std::vector<std::uint8_t>;

/// The bytes an image store holds under a digest, or its static refusal.
using Lookup = std::function<procedures::Answer<Bytes>(std::string_view sha256)>;

/// Nothing when every detached image was filled; else the lookup's refusal
/// as it came, or "Empreinte image invalide".
std::optional<std::string_view> hydrate(procedures::Document& document, const Lookup& lookup);

/// The catalogue summary: `schemaVersion` 1, the document's `procedureId`,
/// `revisionId`, `reference`, `title`, `version`, `family` and `effectiveAt`
/// (null when absent), and `sections` empty.
nlohmann::json metadata(const procedures::Document& document);

}  // namespace reference_protocol::procedure_assets
