// The page record of the private document pages ("private-document-pages-1"):
// a page of a PDF or image file read on the workstation, its text blocks with
// their boxes, read from outside JSON, checked, and written in the one stored
// form whose SHA-256 is the page's extraction hash.
//
//   const Page page = project_sources::documents::decode_page(input);  // or
//   invalid() project_sources::documents::validate(page); // or invalid() const
//   std::string text = project_sources::documents::stored_form(page);
//
// Pure functions over values, safe on any thread.
#pragma once

#include "domain/app_error.hpp"

#include "common/record.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace project_sources::documents {

inline constexpr std::string_view pipeline = "private-document-pages-1";
inline constexpr std::uint32_t max_pages = 2000;
inline constexpr std::size_t max_blocks = 5000;
inline constexpr std::size_t max_block_text = 2000;
inline constexpr double max_side = 100000;
/// The largest stored page text.
inline constexpr std::size_t max_page_text = 1u << 20;

struct Block {
  std::string text;
  std::vector<double> bounds;  // x0, y0, x1, y1 in page units
  std::string method;          // "ocr" or "native"
  std::optional<double> confidence;
  static const common::Record<Block>& record();
};

struct Page {
  std::string source_id;
  std::string source_sha;
  std::uint32_t page = 0;
  std::uint32_t total_pages = 0;
  double width = 0;
  double height = 0;
  std::vector<Block> blocks;
  bool partial = false;
  static const common::Record<Page>& record();
};

/// Which page of which source file a search item names.
struct ProofRequest {
  std::string source_id;
  std::string source_sha;
  std::uint32_t page = 0;
  std::uint64_t block_index = 0;
  std::string extraction_sha;
  static const common::Record<ProofRequest>& record();
};

/// Validation "Source privée modifiée, inaccessible ou extraction
/// incompatible. Relancez la préparation.", the refusal of every check.
domain::AppError invalid();
/// Throws invalid() unless `holds`.
void require_valid(bool holds);

/// The record read from its JSON object: every member present, no other
/// member, numbers in range; otherwise invalid().
Page decode_page(const nlohmann::json& value);
ProofRequest decode_proof_request(const nlohmann::json& value);

/// Every rule of a page (syntax of its hashes, counts, sizes, boxes); invalid()
/// at the first broken one.
void validate(const Page& page);

/// "private-document-pages-1:<sourceId>:<sourceSha>:<page>".
std::string key(std::string_view source_id, std::string_view source_sha, std::uint32_t page);
std::string key(const Page& page);

/// Compact JSON with the members in declared order, confidence null when
/// absent.
std::string stored_form(const Page& page);

/// A stored text read back as a checked page (parse, decode, validate);
/// invalid() otherwise.
Page read_stored(std::string_view text);

/// The block as a page's evidence: bounds, text, method, confidence.
nlohmann::json evidence(const Page& page, const Block& block);

}  // namespace project_sources::documents
