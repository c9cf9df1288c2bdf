// The images of a procedure document, where the document and its image
// bytes meet.
//
// images() lists every image in document order: sections in order, blocks in
// order, and within a block its own `image` first, then the `image` of each
// `tableRich` cell that has one, in list order. The references point into the
// document, which must outlive them.
#pragma once

#include "reference_protocol/procedures/document.hpp"

#include <functional>
#include <vector>

namespace reference_protocol::procedure_assets {

std::vector<std::reference_wrapper<const procedures::ImageAsset>> images(const procedures::Document& document);
std::vector<std::reference_wrapper<procedures::ImageAsset>> images(procedures::Document& document);

}  // namespace reference_protocol::procedure_assets
