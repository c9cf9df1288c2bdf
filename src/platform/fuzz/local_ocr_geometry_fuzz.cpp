// Random page sizes, rotations and recognised words through the page
// reading of the on-device recognition, with a drawing and a recogniser that
// take their answers from the input: the tiles must lie in the page and
// cover it, bitmaps keep the tiles' pixel sizes, and the words kept hold no
// two readings of one word.
//   build-fuzz/src/fuzz_local_ocr_geometry -max_total_time=60 ../src/platform/fuzz/local_ocr_geometry
#include "platform/local_ocr.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdlib>

namespace {

using local_ocr::GrayBitmap;
using local_ocr::Tile;

// The abort is what makes libFuzzer report the input as a failure and keep it.
[[noreturn]] void broken() { std::abort(); }

// Checks each tile it is asked to draw instead of drawing it. It takes its answers from the same
// input as FuzzedRecognition, so the order of the two objects' calls decides which bytes each one
// gets.
class FuzzedPage final : public local_ocr::PageDrawing {
 public:
  FuzzedPage(FuzzedDataProvider& input, double width, double height, int rotation)
      : input_(input), width_(width), height_(height), rotation_(rotation) {}
  double crop_width() const override { return width_; }
  double crop_height() const override { return height_; }
  int rotation() const override { return rotation_; }
  bool draw(const Tile& tile, double page_height, GrayBitmap& bitmap) override {
    const auto [shown_width, shown_height] = local_ocr::displayed_size(width_, height_, rotation_);
    // Compared exactly: the page height must arrive as displayed_size gave it, without a second
    // computation that rounds differently.
    if (page_height != shown_height) broken();
    // Written as the negation of what must hold, so that a NaN, for which each comparison is
    // false, fails as well. The 1e-6 leaves room for rounding at the far edges.
    if (!(tile.x >= 0 && tile.y >= 0 && tile.width >= 0 && tile.height >= 0 &&
          tile.x + tile.width <= shown_width + 1e-6 && tile.y + tile.height <= shown_height + 1e-6))
      broken();
    // A tile is at most one cell plus an overlap on both sides.
    if (tile.width > local_ocr::tile_cell + 2 * local_ocr::tile_overlap + 1e-6 ||
        tile.height > local_ocr::tile_cell + 2 * local_ocr::tile_overlap + 1e-6)
      broken();
    if (bitmap.width != local_ocr::pixels_of(tile.width) || bitmap.height != local_ocr::pixels_of(tile.height) ||
        bitmap.pixels.size() != bitmap.width * bitmap.height)
      broken();
    // Overlaps are counted each time they are drawn, so the sum may exceed the page's area. A
    // drawing that then reports failure is counted too.
    covered_ += tile.width * tile.height;
    // The value 0 reports a failed drawing. An input that has run out yields the lowest value of
    // the range, so it fails here as well.
    return input_.ConsumeIntegralInRange<int>(0, 63) != 0;
  }
  double covered() const { return covered_; }

 private:
  FuzzedDataProvider& input_;
  double width_, height_;
  int rotation_;
  double covered_ = 0;
};

class FuzzedRecognition final : public local_ocr::Recognition {
 public:
  explicit FuzzedRecognition(FuzzedDataProvider& input) : input_(input) {}
  std::optional<std::vector<local_ocr::Observation>> recognise(const GrayBitmap&) override {
    // As in draw, 0 or an exhausted input stands for a failure, which differs from the empty list
    // of a tile without words.
    if (input_.ConsumeIntegralInRange<int>(0, 63) == 0) return std::nullopt;
    std::vector<local_ocr::Observation> seen(input_.ConsumeIntegralInRange<std::size_t>(0, 12));
    for (local_ocr::Observation& observation : seen) {
      // May be empty; the final checks demand that no such text comes out as a word.
      observation.text = input_.ConsumeRandomLengthString(12);
      observation.x = input_.ConsumeProbability<double>();
      observation.y = input_.ConsumeProbability<double>();
      // Scaled by the room left, so the box stays within the unit square: x 0.75 and a draw of 0.5
      // give width 0.125 and a right edge at 0.875.
      observation.width = input_.ConsumeProbability<double>() * (1 - observation.x);
      observation.height = input_.ConsumeProbability<double>() * (1 - observation.y);
    }
    return seen;
  }

 private:
  FuzzedDataProvider& input_;
};

// Mixes four ranges, as values drawn from all doubles would seldom give a page small enough to be
// read through.
double side(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return input.ConsumeFloatingPoint<double>();  // anything, non-finite included
    case 1: return input.ConsumeFloatingPointInRange<double>(0, local_ocr::max_page_side);
    case 2: return input.ConsumeFloatingPointInRange<double>(0, 2'000);
    default: return input.ConsumeFloatingPointInRange<double>(0, 100);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const double width = side(input);
  const double height = side(input);
  // Quarter turns from -720 to 720 degrees, so negative angles and those beyond a full turn are
  // tried.
  const int rotation = 90 * input.ConsumeIntegralInRange<int>(-8, 8);
  const auto [shown_width, shown_height] = local_ocr::displayed_size(width, height, rotation);
  const std::vector<Tile> cut = local_ocr::tiles(shown_width, shown_height);
  // isfinite excludes NaN and infinities; both bounds are inclusive, so a side of 0 counts as
  // readable.
  const bool readable = std::isfinite(shown_width) && std::isfinite(shown_height) && shown_width >= 0 &&
                        shown_height >= 0 && shown_width <= local_ocr::max_page_side &&
                        shown_height <= local_ocr::max_page_side;
  // Equal flags are the wrong cases: a readable page without tiles, or tiles for an unreadable
  // one. A page of 0 by 0 must therefore still give a tile.
  if (cut.empty() == readable) broken();
  // Large pages stop here: their tiles were checked by the page reading's own drawing of smaller ones.
  if (cut.size() > 64) return 0;

  FuzzedPage page(input, width, height, rotation);
  FuzzedRecognition recognition(input);
  const auto read = local_ocr::read_page(page, recognition);
  const auto* words = std::get_if<std::vector<local_ocr::Word>>(&read);
  // A reading that ended without words to check, such as a failure, is an accepted outcome.
  if (words == nullptr) return 0;
  // Every tile was drawn, and together they cover the page at least once.
  if (page.covered() + 1e-6 < shown_width * shown_height) broken();
  for (std::size_t i = 0; i < words->size(); ++i) {
    const local_ocr::Word& word = (*words)[i];
    // Corners 0 and 2, then 1 and 3, must be in order; equal ones pass, while a NaN fails through
    // the negation.
    if (word.text.empty() || !(word.box[0] <= word.box[2]) || !(word.box[1] <= word.box[3])) broken();
    // Visits each pair once. The same text may occur twice if the boxes lie at least
    // duplicate_distance apart in either coordinate.
    for (std::size_t j = 0; j < i; ++j)
      if ((*words)[j].text == word.text && std::fabs((*words)[j].box[0] - word.box[0]) < local_ocr::duplicate_distance &&
          std::fabs((*words)[j].box[1] - word.box[1]) < local_ocr::duplicate_distance)
        broken();
  }
  // Removing duplicates again must change nothing, the order of the words included.
  if (local_ocr::dedupe(*words) != *words) broken();
  return 0;
}
