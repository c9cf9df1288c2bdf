// Block: one typed piece of a procedure section (a paragraph, a step, a
// figure, a table, a measurement, a branch, ...), with nineteen fields in the
// order below: the order written, the order of the array form and the order
// in which missing members are reported.
//
// Required on reading: `id`, `kind`, `text`, `review` and `rows`. The array
// form holds sixteen to nineteen values (`source`, `issue` and `measurement`
// given, null standing for absent). Written: `source`, `issue` and
// `measurement` always, as null when absent; `layout`, `format`,
// `condition`, `image` and `rich` only when present; the six lists only when
// not empty. An empty `rich` differs from an absent one.
#pragma once

#include "reference_protocol/procedures/criterion.hpp"
#include "reference_protocol/procedures/kinds.hpp"
#include "reference_protocol/procedures/layout.hpp"
#include "reference_protocol/procedures/rich.hpp"

#include "common/record.hpp"

#include <optional>
#include <string>
#include <vector>

namespace reference_protocol::procedures {

struct Block {
  std::optional<BlockLayout> layout;
  std::vector<double> row_heights;    // points, by row
  std::vector<double> column_widths;  // points, by column
  std::vector<TableRich> table_rich;
  std::optional<TextFormat> format;
  std::optional<Condition> condition;
  std::optional<ImageAsset> image;
  std::string id;
  Kind kind = Kind::rich_text;
  std::string text;  // plain text: content, search text of `rich`, caption of `image`
  Review review = Review::non_verifie;
  std::optional<Provenance> source;
  std::optional<std::string> issue;
  std::vector<std::vector<std::string>> rows;  // cell texts, row by row
  std::vector<CellSpan> spans;
  std::optional<Criterion> measurement;
  std::vector<std::string> choices;
  std::vector<Annotation> annotations;
  std::optional<RichText> rich;

  static const common::Record<Block>& record();
  friend bool operator==(const Block& a, const Block& b) { return common::record_equal(a, b); }
};

}  // namespace reference_protocol::procedures
