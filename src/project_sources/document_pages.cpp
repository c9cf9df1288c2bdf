/*
 * Decodes page records and proof requests from JSON, checks pages, and writes the text that is
 * stored and hashed. The record tables drive both directions: they name the members decoding
 * expects and fix the order encoding writes. Decoding settles presence and types, so validate must
 * follow decode_page before a page is relied on; read_stored runs both steps itself. Failed
 * decoding and failed checks end in the same invalid() error, which does not tell which rule
 * broke.
 */
#include "project_sources/document_pages.hpp"

#include "common/json.hpp"

#include "reference_protocol/fields.hpp"

#include <cmath>
#include <type_traits>

namespace project_sources::documents {
namespace {

using nlohmann::json;

constexpr auto refused = common::UnknownFields::refused;
constexpr auto object_only = common::Forms::object_only;

// Picks the parser from the argument's type: a json value is read as it is, text is parsed first.
// The catch folds syntax, type and range errors into invalid(), so no parser message reaches the
// caller.
template <typename Record, typename Source>
Record decoded(const Source& source) {
  try {
    if constexpr (std::is_same_v<Source, json>)
      return common::from_value<Record>(source);
    else
      return common::from_text<Record>(source);
  } catch (const std::exception&) {
    throw invalid();
  }
}

bool valid_side(double side) { return std::isfinite(side) && side > 0 && side <= max_side; }

// Bounds are counted before they are indexed, and the page's sides must have been checked already.
// A box may be empty (x1 equal to x0) but not reversed, and may overrun the page by one unit: on a
// page 595 wide, x1 = 596 passes and 596.5 is refused. Text length counts bytes, so an accented
// letter in UTF-8 takes two.
void check_block(const Block& block, const Page& page) {
  require_valid(block.text.size() <= max_block_text);
  require_valid(block.method == "ocr" || block.method == "native");
  require_valid(block.bounds.size() == 4);
  for (const double bound : block.bounds) require_valid(std::isfinite(bound) && bound >= 0);
  const double x0 = block.bounds[0], y0 = block.bounds[1], x1 = block.bounds[2], y1 = block.bounds[3];
  require_valid(x1 >= x0 && y1 >= y0 && x1 <= page.width + 1 && y1 <= page.height + 1);
  if (block.confidence)
    require_valid(std::isfinite(*block.confidence) && *block.confidence >= 0 && *block.confidence <= 100);
}

}  // namespace

const common::Record<Block>& Block::record() {
  static const common::Record<Block> record{"Block",
                                            {
                                                common::required("text", &Block::text),
                                                common::required("bounds", &Block::bounds),
                                                common::required("method", &Block::method),
                                                common::optional("confidence", &Block::confidence),
                                            },
                                            refused,
                                            object_only};
  return record;
}

// The order here is the order of the stored text, whose SHA-256 later proofs compare. Reordering
// or renaming a member changes the hash of a page saved again, and a new required member makes
// rows already stored unreadable.
const common::Record<Page>& Page::record() {
  static const common::Record<Page> record{"Page",
                                           {
                                               common::required("sourceId", &Page::source_id),
                                               common::required("sourceSha", &Page::source_sha),
                                               common::required("page", &Page::page),
                                               common::required("totalPages", &Page::total_pages),
                                               common::required("width", &Page::width),
                                               common::required("height", &Page::height),
                                               common::required("blocks", &Page::blocks),
                                               common::required("partial", &Page::partial),
                                           },
                                           refused,
                                           object_only};
  return record;
}

const common::Record<ProofRequest>& ProofRequest::record() {
  static const common::Record<ProofRequest> record{"ProofRequest",
                                                   {
                                                       common::required("sourceId", &ProofRequest::source_id),
                                                       common::required("sourceSha", &ProofRequest::source_sha),
                                                       common::required("page", &ProofRequest::page),
                                                       common::required("blockIndex", &ProofRequest::block_index),
                                                       common::required("extractionSha", &ProofRequest::extraction_sha),
                                                   },
                                                   refused,
                                                   object_only};
  return record;
}

domain::AppError invalid() {
  return domain::AppError::validation(
      "Source privée modifiée, inaccessible ou extraction incompatible. Relancez la préparation.");
}

void require_valid(bool holds) {
  if (!holds) throw invalid();
}

Page decode_page(const json& value) { return decoded<Page>(value); }

ProofRequest decode_proof_request(const json& value) { return decoded<ProofRequest>(value); }

void validate(const Page& page) {
  require_valid(reference_protocol::valid_id(page.source_id) && reference_protocol::valid_hash(page.source_sha) &&
                page.page != 0);
  // Together with the non-zero page above, this gives 1 <= page <= totalPages <= 2000. A total of
  // at least 1 is what lets the inventory use 0 for no page read.
  require_valid(page.page <= page.total_pages && page.total_pages <= max_pages);
  require_valid(valid_side(page.width) && valid_side(page.height));
  require_valid(page.blocks.size() <= max_blocks);
  for (const Block& block : page.blocks) check_block(block, page);
}

// The number is not padded, so keys sort as text: page 10 comes before page 2. The part before the
// number must stay equal to pages_prefix in documents.cpp, or stored pages are no longer found.
std::string key(std::string_view source_id, std::string_view source_sha, std::uint32_t page) {
  std::string text(pipeline);
  text += ':';
  text += source_id;
  text += ':';
  text += source_sha;
  text += ':';
  text += std::to_string(page);
  return text;
}

std::string key(const Page& page) { return key(page.source_id, page.source_sha, page.page); }

std::string stored_form(const Page& page) { return common::to_text(page); }

Page read_stored(std::string_view text) {
  // Tested before parsing, so an oversized text is refused without the cost of decoding it.
  require_valid(text.size() <= max_page_text);
  Page page = decoded<Page>(text);
  validate(page);
  return page;
}

json evidence(const Page& page, const Block& block) {
  return {{"box", block.bounds},       {"confidence", block.confidence ? json(*block.confidence) : json(nullptr)},
          {"method", block.method},    {"page", page.page},
          {"pipeline", pipeline},      {"raw", block.text},
          {"sourceId", page.source_id}};
}

}  // namespace project_sources::documents
