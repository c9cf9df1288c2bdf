// The records that hang off a block beside its text: where it stands on its
// source page (BlockLayout, in points), its paragraph format (TextFormat),
// the merged cell ranges of its table (CellSpan) and the numbered markers of
// its figure (Annotation).
//
// Each reads as an object or as an array of its fields in order; an array may
// stop early only where every later field is optional (a layout of 4 or 5
// numbers, a format of 3 or 4 values, a merge and an annotation of exactly
// 4). Absent `topPt`, `lineHeightPt` and `start` are not written; every
// other member always is. Values are judged by the document validation.
#pragma once

#include "common/record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace reference_protocol::procedures {

struct BlockLayout {
  std::optional<double> top_pt;  // absent: placed in the flow, below the block before
  double left_pt = 0;
  double width_pt = 0;
  double space_before_pt = 0;
  std::optional<double> line_height_pt;  // absent: left to the renderer

  static const common::Record<BlockLayout>& record();
  friend bool operator==(const BlockLayout& a, const BlockLayout& b) { return common::record_equal(a, b); }
};

struct TextFormat {
  std::uint8_t level = 0;  // heading level; 0 is not a heading
  std::string align;
  std::string list;
  std::optional<std::uint32_t> start;  // number of the first item of an ordered list

  static const common::Record<TextFormat>& record();
  friend bool operator==(const TextFormat& a, const TextFormat& b) { return common::record_equal(a, b); }
};

/// A merged range of the block's `rows`: its first cell is shown, the other
/// cells it covers are hidden behind it.
struct CellSpan {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;

  static const common::Record<CellSpan>& record();
  friend bool operator==(const CellSpan& a, const CellSpan& b) { return common::record_equal(a, b); }
};

struct Annotation {
  std::string id;
  double x = 0;  // fraction of the figure's width from its left edge
  double y = 0;  // fraction of its height from its top edge
  std::string text;

  static const common::Record<Annotation>& record();
  friend bool operator==(const Annotation& a, const Annotation& b) { return common::record_equal(a, b); }
};

}  // namespace reference_protocol::procedures
