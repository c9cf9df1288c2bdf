// The records of the search index format and the check of a blob.
#include "reference_protocol/search/index.hpp"

#include "reference_protocol/decode.hpp"
#include "reference_protocol/fields.hpp"

#include "common/record_array.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_set>

namespace reference_protocol::search {
namespace {

constexpr std::size_t max_blocks = 100'000;
constexpr std::size_t max_text_bytes = 2000;
// Applies to one structure, for its lines and for its blocks separately; max_total_items bounds
// each of the two sums over the index.
constexpr std::size_t max_structure_items = 5000;
constexpr std::size_t max_total_items = 20'000;
constexpr std::size_t max_structure_pipeline_bytes = 80;
constexpr std::size_t max_warnings = 10;
constexpr std::size_t max_warning_bytes = 500;
constexpr std::size_t max_kind_bytes = 40;

// Used for page sizes, where 0 is refused; coordinate accepts 0. Both refuse NaN and infinity.
bool positive(double value) { return std::isfinite(value) && value > 0; }
bool coordinate(double value) { return std::isfinite(value) && value >= 0; }

// A box ordered left <= right, top <= bottom, inside the frame with one unit
// of slack.
bool box_in_frame(const Box& box, double width, double height) {
  const auto [left, top, right, bottom] = box;
  // On a page 600 wide, a right edge of 601 passes and 601.5 does not. Equal edges are allowed, so
  // a box may have no width or height.
  return std::ranges::all_of(box, coordinate) && left <= right && right <= width + 1 && top <= bottom &&
         bottom <= height + 1;
}

// The index's pages, sorted, for membership tests.
class PageSet {
 public:
  // Sorts a copy, so the index keeps its own page order, and each of up to 100,000 blocks is then
  // looked up by binary search.
  explicit PageSet(std::span<const std::uint32_t> pages) : sorted_(pages.begin(), pages.end()) {
    std::ranges::sort(sorted_);
  }
  bool contains(std::uint32_t page) const { return std::ranges::binary_search(sorted_, page); }

 private:
  std::vector<std::uint32_t> sorted_;
};

// Schema 1 must come without structures; schema 2 may have them or not. The rest must repeat the
// descriptor exactly, the page list in the same order. The cap on blocks is tested here, before
// the walk over them.
bool compatible(const SearchIndex& index, const SearchDescriptor& descriptor) {
  const bool schema_fits = (index.schema == 1 && index.pipeline == "search-1" && index.structures.empty()) ||
                           (index.schema == 2 && index.pipeline == "search-2");
  return schema_fits && index.file_id == descriptor.file_id && index.source_sha == descriptor.source_sha &&
         index.pipeline == descriptor.pipeline && index.pages == descriptor.pages &&
         index.total_pages == descriptor.total_pages && index.blocks.size() <= max_blocks;
}

bool valid_block(const SearchBlock& block, const PageSet& pages) {
  if (!pages.contains(block.page) || (block.method != "native" && block.method != "ocr")) return false;
  if (block.text.size() > max_text_bytes || !positive(block.width) || !positive(block.height)) return false;
  if (!box_in_frame(block.bounds, block.width, block.height)) return false;
  // An absent confidence passes; a given one must lie in 0 to 100.
  return !block.confidence || (std::isfinite(*block.confidence) && *block.confidence >= 0 && *block.confidence <= 100);
}

Check check_structures(const SearchIndex& index, const PageSet& pages) {
  std::unordered_set<std::uint32_t> seen_pages;
  std::size_t total_lines = 0;
  std::size_t total_blocks = 0;
  for (const SearchStructure& structure : index.structures) {
    // Added before the test, so the sums include the current structure: four with 5,000 lines
    // reach 20,000 and pass, and a fifth with one line is refused.
    total_lines += structure.lines.size();
    total_blocks += structure.blocks.size();
    // A page may have only one structure, and it must be among the index's pages. The sizes are
    // settled here, before the two loops below walk the items.
    const bool sound =
        pages.contains(structure.page) && seen_pages.insert(structure.page).second && positive(structure.width) &&
        positive(structure.height) && structure.pipeline.size() <= max_structure_pipeline_bytes &&
        structure.lines.size() <= max_structure_items && structure.blocks.size() <= max_structure_items &&
        total_lines <= max_total_items && total_blocks <= max_total_items &&
        structure.warnings.size() <= max_warnings &&
        std::ranges::all_of(structure.warnings, [](const std::string& w) { return w.size() <= max_warning_bytes; });
    if (!sound) return refusal("Structure trop volumineuse ou invalide");
    for (const Box& segment : structure.lines) {
      // A segment is two end points that may come in any order, unlike a box, so each is compared
      // with the page limits by itself.
      const auto [x1, y1, x2, y2] = segment;
      if (!std::ranges::all_of(segment, coordinate) || x1 > structure.width + 1 || x2 > structure.width + 1 ||
          y1 > structure.height + 1 || y2 > structure.height + 1)
        return refusal("Segment hors page");
    }
    for (const LayoutBlock& block : structure.blocks) {
      // The box is measured against the size given by its own structure, not by the search blocks
      // of the same page.
      if (block.kind.size() > max_kind_bytes || block.text.size() > max_text_bytes ||
          !box_in_frame(block.bounds, structure.width, structure.height))
        return refusal("Structure textuelle invalide");
    }
  }
  return {};
}

}  // namespace

const common::Record<SearchDescriptor>& SearchDescriptor::record() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // quoted names are the keys of the text form and may differ from the member names.
  static const common::Record<SearchDescriptor> record{"SearchDescriptor", {
      common::required("fileId", &SearchDescriptor::file_id),
      common::required("sourceSha", &SearchDescriptor::source_sha),
      common::required("sha256", &SearchDescriptor::sha256),
      common::required("size", &SearchDescriptor::size),
      common::required("pipeline", &SearchDescriptor::pipeline),
      common::required("pages", &SearchDescriptor::pages),
      common::required("totalPages", &SearchDescriptor::total_pages),
  }};
  return record;
}

const common::Record<SearchBlock>& SearchBlock::record() {
  static const common::Record<SearchBlock> record{"SearchBlock", {
      common::required("page", &SearchBlock::page),
      common::required("text", &SearchBlock::text),
      common::required("bounds", &SearchBlock::bounds),
      common::required("width", &SearchBlock::width),
      common::required("height", &SearchBlock::height),
      common::required("method", &SearchBlock::method),
      common::optional("confidence", &SearchBlock::confidence),
  }};
  return record;
}

const common::Record<LayoutBlock>& LayoutBlock::record() {
  static const common::Record<LayoutBlock> record{"LayoutBlock", {
      common::required("kind", &LayoutBlock::kind),
      common::required("text", &LayoutBlock::text),
      common::required("bounds", &LayoutBlock::bounds),
      common::required("ambiguous", &LayoutBlock::ambiguous),
  }};
  return record;
}

// check_structures sets no rule on complete, nor on the ambiguous mark of a layout block: either
// value passes.
const common::Record<SearchStructure>& SearchStructure::record() {
  static const common::Record<SearchStructure> record{"SearchStructure", {
      common::required("page", &SearchStructure::page),
      common::required("width", &SearchStructure::width),
      common::required("height", &SearchStructure::height),
      common::required("pipeline", &SearchStructure::pipeline),
      common::required("blocks", &SearchStructure::blocks),
      common::required("lines", &SearchStructure::lines),
      common::required("complete", &SearchStructure::complete),
      common::required("warnings", &SearchStructure::warnings),
  }};
  return record;
}

const common::Record<SearchIndex>& SearchIndex::record() {
  // structures is the one member declared defaulted and omitted when empty, which suits schema 1,
  // where compatible demands an empty list.
  static const common::Record<SearchIndex> record{"SearchIndex", {
      common::required("schema", &SearchIndex::schema),
      common::required("fileId", &SearchIndex::file_id),
      common::required("sourceSha", &SearchIndex::source_sha),
      common::required("pipeline", &SearchIndex::pipeline),
      common::required("pages", &SearchIndex::pages),
      common::required("totalPages", &SearchIndex::total_pages),
      common::required("blocks", &SearchIndex::blocks),
      common::defaulted("structures", &SearchIndex::structures).omit_when_empty(),
  }};
  return record;
}

// Goes from cheap to costly: size, hash, decoding, agreement with the descriptor, then blocks and
// structures. The descriptor is taken as given, without the checks made when the catalogue's
// descriptors are read.
std::expected<SearchIndex, Error> validate_search(std::string_view blob, const SearchDescriptor& descriptor) {
  // The size is compared first, so a blob of the wrong length is refused without hashing it.
  // Nothing is decoded until the hash matches.
  if (blob.size() != descriptor.size || hash(blob) != descriptor.sha256) return refusal("Hash d’index invalide");
  auto index = decode<SearchIndex>(blob, max_index_bytes);
  if (!index) return std::unexpected(index.error());
  if (!compatible(*index, descriptor)) return refusal("Index incompatible");
  // Built after compatible, so these pages are known to equal the descriptor's list.
  const PageSet pages(index->pages);
  if (!std::ranges::all_of(index->blocks, [&](const SearchBlock& block) { return valid_block(block, pages); }))
    return refusal("Bloc d’index invalide");
  if (auto structures = check_structures(*index, pages); !structures) return std::unexpected(structures.error());
  return index;
}

}  // namespace reference_protocol::search
