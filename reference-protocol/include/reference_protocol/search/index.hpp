// The search index blob of one PDF file: its positioned text blocks and, in
// the second schema, one layout structure per page; and the strict check of
// a blob against the descriptor that announces it.
//
//   const auto index = reference_protocol::search::validate_search(blob, descriptor);
//   if (!index) return refuse(index.error().message);
//   for (const SearchBlock& block : index->blocks) ...
//
// Coordinates are in the frame each record carries (width x height), origin
// at the top-left corner, y downwards; a box is left, top, right, bottom.
#pragma once

#include "reference_protocol/error.hpp"
#include "reference_protocol/search/descriptor.hpp"

#include "common/record.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference_protocol::search {

/// The most bytes of an index blob.
inline constexpr std::uint64_t max_index_bytes = 8'388'608;

using Box = std::array<double, 4>;

struct SearchBlock {
  std::uint32_t page = 0;
  std::string text;
  Box bounds{};
  double width = 0;
  double height = 0;
  std::string method;                // "native" or "ocr"
  std::optional<double> confidence;  // 0 to 100; written as null when absent

  static const common::Record<SearchBlock>& record();
  friend bool operator==(const SearchBlock& a, const SearchBlock& b) { return common::record_equal(a, b); }
};

struct LayoutBlock {
  std::string kind;
  std::string text;
  Box bounds{};
  bool ambiguous = false;

  static const common::Record<LayoutBlock>& record();
  friend bool operator==(const LayoutBlock& a, const LayoutBlock& b) { return common::record_equal(a, b); }
};

struct SearchStructure {
  std::uint32_t page = 0;
  double width = 0;
  double height = 0;
  std::string pipeline;
  std::vector<LayoutBlock> blocks;
  std::vector<Box> lines;  // segments x1, y1, x2, y2
  bool complete = false;
  std::vector<std::string> warnings;

  static const common::Record<SearchStructure>& record();
  friend bool operator==(const SearchStructure& a, const SearchStructure& b) { return common::record_equal(a, b); }
};

struct SearchIndex {
  std::uint32_t schema = 0;
  std::string file_id;
  std::string source_sha;
  std::string pipeline;
  std::vector<std::uint32_t> pages;
  std::uint32_t total_pages = 0;
  std::vector<SearchBlock> blocks;
  std::vector<SearchStructure> structures;  // absent means none; left out while empty

  static const common::Record<SearchIndex>& record();
  friend bool operator==(const SearchIndex& a, const SearchIndex& b) { return common::record_equal(a, b); }
};

/// The index that `blob` holds when it is exactly the blob `descriptor`
/// announces (length, then SHA-256: "Hash d’index invalide") and passes every
/// rule of the format, checked in a fixed order; else the first refusal.
std::expected<SearchIndex, Error> validate_search(std::string_view blob, const SearchDescriptor& descriptor);

}  // namespace reference_protocol::search
