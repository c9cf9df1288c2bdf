// The walk over a document's images, for reading and for filling them.
#include "reference_protocol/procedure_assets.hpp"

namespace reference_protocol::procedure_assets {
namespace {

// Image cannot be deduced, so each overload names it, const or not, to match its document. A
// block's own image comes before those of its table cells. The references point into the document:
// adding or removing sections, blocks or cells can leave them dangling.
template <class Image, class Document>
std::vector<std::reference_wrapper<Image>> images_of(Document& document) {
  std::vector<std::reference_wrapper<Image>> found;
  for (auto& section : document.sections)
    for (auto& block : section.blocks) {
      if (block.image) found.emplace_back(*block.image);
      for (auto& cell : block.table_rich)
        if (cell.image) found.emplace_back(*cell.image);
    }
  return found;
}

}  // namespace

// A const document yields references to const images, so this overload cannot be used to fill
// them.
std::vector<std::reference_wrapper<const procedures::ImageAsset>> images(const procedures::Document& document) {
  return images_of<const procedures::ImageAsset>(document);
}

std::vector<std::reference_wrapper<procedures::ImageAsset>> images(procedures::Document& document) {
  return images_of<procedures::ImageAsset>(document);
}

}  // namespace reference_protocol::procedure_assets
