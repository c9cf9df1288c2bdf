// The visual content of a block: runs of rich text grouped into paragraphs
// (RichText), the rich content of table cells (TableRich) and pictures
// (ImageAsset), whose bytes travel as Base64 in `data` or, when `data` is
// empty, stay in an image store under their `sha256` (a detached image).
//
// Absent optional members are not written. A run and an image in array form
// hold exactly nine values, a cell six or seven. `data` reads as empty when
// missing (null is refused) and is written only when not empty; nothing is
// decoded or judged when reading.
#pragma once

#include "common/record.hpp"
#include "common/record_array.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reference_protocol::procedures {

struct Run {
  std::optional<std::string> href;
  std::optional<std::string> font_family;
  std::optional<double> font_size;  // points
  std::optional<std::string> color;
  std::optional<std::string> highlight;
  std::string text;
  bool bold = false;
  bool italic = false;
  bool underline = false;

  static const common::Record<Run>& record();
  friend bool operator==(const Run& a, const Run& b) { return common::record_equal(a, b); }
};

/// Paragraphs, each a list of runs.
using RichText = std::vector<std::vector<Run>>;

struct ImageAsset {
  std::optional<bool> behind_text;
  std::optional<std::array<double, 2>> page_position;  // points from the left, then from the top
  std::optional<double> width_pt;
  std::optional<double> height_pt;
  std::string sha256;
  std::string mime;
  std::string data;  // Base64; empty for a detached image
  std::string name;
  std::string provenance;

  static const common::Record<ImageAsset>& record();
  friend bool operator==(const ImageAsset& a, const ImageAsset& b) { return common::record_equal(a, b); }
};

/// The rich content of the cell (`row`, `column`) of its block's table.
struct TableRich {
  std::optional<bool> header;
  std::optional<std::string> align;
  std::optional<std::string> background;
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  RichText rich;
  std::optional<ImageAsset> image;

  static const common::Record<TableRich>& record();
  friend bool operator==(const TableRich& a, const TableRich& b) { return common::record_equal(a, b); }
};

}  // namespace reference_protocol::procedures
