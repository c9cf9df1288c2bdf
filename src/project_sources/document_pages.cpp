#include "project_sources/document_pages.hpp"

#include "common/json.hpp"

#include "reference_protocol/fields.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace project_sources::documents {
namespace {

using nlohmann::json;

// The members of `value`, an object holding each of `required` and nothing
// beyond `required` and `optional`.
const json &object_with(const json &value,
                        std::initializer_list<std::string_view> required,
                        std::initializer_list<std::string_view> optional = {}) {
  if (!value.is_object())
    throw invalid();
  std::size_t present = 0;
  for (const std::string_view name : required)
    present += value.contains(name) ? 1 : 0;
  if (present != required.size())
    throw invalid();
  for (const auto &[name, member] : value.items()) {
    bool known = false;
    for (const std::string_view listed : required)
      known = known || name == listed;
    for (const std::string_view listed : optional)
      known = known || name == listed;
    if (!known)
      throw invalid();
  }
  return value;
}

std::string text_of(const json &value) {
  if (!value.is_string())
    throw invalid();
  return value.get<std::string>();
}

template <typename Unsigned> Unsigned unsigned_of(const json &value) {
  if (!value.is_number_integer())
    throw invalid();
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<Unsigned>::max())
      throw invalid();
    return static_cast<Unsigned>(number);
  }
  const auto number = value.get<std::int64_t>();
  if (number < 0 ||
      static_cast<std::uint64_t>(number) > std::numeric_limits<Unsigned>::max())
    throw invalid();
  return static_cast<Unsigned>(number);
}

double number_of(const json &value) {
  if (!value.is_number())
    throw invalid();
  return value.get<double>();
}

Block decode_block(const json &value) {
  const json &block =
      object_with(value, {"text", "bounds", "method"}, {"confidence"});
  Block decoded{
      text_of(block["text"]), {}, text_of(block["method"]), std::nullopt};
  const json &bounds = block["bounds"];
  if (!bounds.is_array() || bounds.size() != 4)
    throw invalid();
  for (std::size_t index = 0; index < 4; ++index)
    decoded.bounds[index] = number_of(bounds[index]);
  if (const auto confidence = block.find("confidence");
      confidence != block.end() && !confidence->is_null())
    decoded.confidence = number_of(*confidence);
  return decoded;
}

bool valid_side(double side) {
  return std::isfinite(side) && side > 0 && side <= max_side;
}

void check_block(const Block &block, const Page &page) {
  require_valid(block.text.size() <= max_block_text);
  require_valid(block.method == "ocr" || block.method == "native");
  for (const double bound : block.bounds)
    require_valid(std::isfinite(bound) && bound >= 0);
  const auto [x0, y0, x1, y1] = block.bounds;
  require_valid(x1 >= x0 && y1 >= y0 && x1 <= page.width + 1 &&
                y1 <= page.height + 1);
  if (block.confidence)
    require_valid(std::isfinite(*block.confidence) && *block.confidence >= 0 &&
                  *block.confidence <= 100);
}

} // namespace

domain::AppError invalid() {
  return domain::AppError::validation(
      "Source privée modifiée, inaccessible ou extraction incompatible. "
      "Relancez la préparation.");
}

void require_valid(bool holds) {
  if (!holds)
    throw invalid();
}

Page decode_page(const json &value) {
  const json &page =
      object_with(value, {"sourceId", "sourceSha", "page", "totalPages",
                          "width", "height", "blocks", "partial"});
  Page decoded{text_of(page["sourceId"]),
               text_of(page["sourceSha"]),
               unsigned_of<std::uint32_t>(page["page"]),
               unsigned_of<std::uint32_t>(page["totalPages"]),
               number_of(page["width"]),
               number_of(page["height"]),
               {},
               false};
  const json &blocks = page["blocks"];
  if (!blocks.is_array() || blocks.size() > max_blocks)
    throw invalid();
  decoded.blocks.reserve(blocks.size());
  for (const json &block : blocks)
    decoded.blocks.push_back(decode_block(block));
  if (!page["partial"].is_boolean())
    throw invalid();
  decoded.partial = page["partial"].get<bool>();
  return decoded;
}

ProofRequest decode_proof_request(const json &value) {
  const json &request = object_with(
      value, {"sourceId", "sourceSha", "page", "blockIndex", "extractionSha"});
  return {text_of(request["sourceId"]), text_of(request["sourceSha"]),
          unsigned_of<std::uint32_t>(request["page"]),
          unsigned_of<std::uint64_t>(request["blockIndex"]),
          text_of(request["extractionSha"])};
}

void validate(const Page &page) {
  require_valid(reference_protocol::valid_id(page.source_id) &&
                reference_protocol::valid_hash(page.source_sha) &&
                page.page != 0);
  require_valid(page.page <= page.total_pages && page.total_pages <= max_pages);
  require_valid(valid_side(page.width) && valid_side(page.height));
  require_valid(page.blocks.size() <= max_blocks);
  for (const Block &block : page.blocks)
    check_block(block, page);
}

std::string key(std::string_view source_id, std::string_view source_sha,
                std::uint32_t page) {
  std::string text(pipeline);
  text += ':';
  text += source_id;
  text += ':';
  text += source_sha;
  text += ':';
  text += std::to_string(page);
  return text;
}

std::string key(const Page &page) {
  return key(page.source_id, page.source_sha, page.page);
}

std::string stored_form(const Page &page) {
  std::string out = "{\"sourceId\":";
  common::append_quoted(out, page.source_id);
  out += ",\"sourceSha\":";
  common::append_quoted(out, page.source_sha);
  out += ",\"page\":" + std::to_string(page.page);
  out += ",\"totalPages\":" + std::to_string(page.total_pages);
  out += ",\"width\":";
  common::append_double(out, page.width);
  out += ",\"height\":";
  common::append_double(out, page.height);
  out += ",\"blocks\":[";
  for (std::size_t index = 0; index < page.blocks.size(); ++index) {
    const Block &block = page.blocks[index];
    out += index == 0 ? "{\"text\":" : ",{\"text\":";
    common::append_quoted(out, block.text);
    out += ",\"bounds\":[";
    for (std::size_t bound = 0; bound < 4; ++bound) {
      if (bound != 0)
        out += ',';
      common::append_double(out, block.bounds[bound]);
    }
    out += "],\"method\":";
    common::append_quoted(out, block.method);
    out += ",\"confidence\":";
    if (block.confidence)
      common::append_double(out, *block.confidence);
    else
      out += "null";
    out += '}';
  }
  out += "],\"partial\":";
  out += page.partial ? "true}" : "false}";
  return out;
}

Page read_stored(std::string_view text) {
  if (text.size() > max_page_text)
    throw invalid();
  json value;
  try {
    value = common::parse_json(text);
  } catch (const std::exception &) {
    throw invalid();
  }
  Page page = decode_page(value);
  validate(page);
  return page;
}

json evidence(const Page &page, const Block &block) {
  return {{"box", block.bounds},
          {"confidence",
           block.confidence ? json(*block.confidence) : json(nullptr)},
          {"method", block.method},
          {"page", page.page},
          {"pipeline", pipeline},
          {"raw", block.text},
          {"sourceId", page.source_id}};
}

} // namespace project_sources::documents
