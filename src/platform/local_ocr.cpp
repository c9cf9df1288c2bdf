/*
 * Cuts each requested PDF page into overlapping tiles, has each one drawn and recognised, and maps
 * the boxes found back to the page. The document is opened once; each page then goes through
 * read_page, which holds one tile's bitmap at a time and removes duplicates only when every tile
 * is done. A failing tile costs its page all its words, but the remaining pages are still read. No
 * state outlives a call.
 */
#include "platform/local_ocr.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace local_ocr {

namespace {

constexpr const char* unreadable_pdf = "PDF illisible par le système.";
constexpr const char* outside_document = "Page hors du document.";
constexpr const char* out_of_memory = "Rendu de la page impossible (mémoire).";
constexpr const char* drawing_failed = "Rendu de la page impossible.";
constexpr const char* recogniser_failed = "OCR Vision indisponible sur ce poste.";

// NaN and infinity stop here, before cells_along casts to an integer. The upper bound also limits
// the work: 14,400 points give at most 45 cells along a side.
bool measurable(double side) { return std::isfinite(side) && side >= 0 && side <= max_page_side; }

// Cells of at most tile_cell points along one side, at least one.
std::size_t cells_along(double side) { return std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(side / tile_cell))); }

}  // namespace

std::optional<GrayBitmap> gray_bitmap(std::size_t width, std::size_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  GrayBitmap bitmap{width, height, {}};
  // resize throws bad_alloc when memory is short and length_error above the vector's maximum size;
  // either becomes none, so that it costs one page and not the whole call.
  try {
    bitmap.pixels.resize(width * height);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
  return bitmap;
}

std::array<double, 2> displayed_size(double crop_width, double crop_height, int rotation) {
  // The remainder keeps the sign of the rotation: -90 stays -90 and becomes 90 below, while 270
  // gives 90 at once.
  int turned = rotation % 180;
  if (turned < 0) turned += 180;
  if (turned == 90) return {crop_height, crop_width};
  return {crop_width, crop_height};
}

std::vector<Tile> tiles(double width, double height) {
  if (!measurable(width) || !measurable(height)) return {};
  const std::size_t columns = cells_along(width);
  const std::size_t rows = cells_along(height);
  // The side is shared equally, leaving no narrow last cell: 595 points make 2 columns of 297.5,
  // not one of 320 and one of 275.
  const double cell_width = width / static_cast<double>(columns);
  const double cell_height = height / static_cast<double>(rows);
  std::vector<Tile> cut;
  cut.reserve(columns * rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const double y0 = std::max(0.0, static_cast<double>(row) * cell_height - tile_overlap);
    const double y1 = std::min(height, static_cast<double>(row + 1) * cell_height + tile_overlap);
    for (std::size_t column = 0; column < columns; ++column) {
      // Inner edges move out by the overlap and outer ones stay on the page: at 595 points wide,
      // the columns span 0 to 321.5 and 273.5 to 595, sharing 48 points.
      const double x0 = std::max(0.0, static_cast<double>(column) * cell_width - tile_overlap);
      const double x1 = std::min(width, static_cast<double>(column + 1) * cell_width + tile_overlap);
      cut.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  }
  return cut;
}

std::size_t pixels_of(double side) {
  // NaN fails the comparison below as well, so it never reaches the cast.
  const double pixels = std::round(side * drawing_scale);
  return pixels > 0 ? static_cast<std::size_t>(pixels) : 0;
}

std::optional<Word> placed(const Observation& observation, const Tile& tile, double page_height) {
  const std::string text = common::to_utf8_lossy(observation.text);
  const std::string_view trimmed = common::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  const double x0 = tile.x + observation.x * tile.width;
  const double x1 = x0 + observation.width * tile.width;
  // The box's top edge is y + height from below, hence the flip. On a page 600 high, a tile at y
  // 276 and 324 high with an observation at y 0.5, height 0.25 has its top at 276 + 243 = 519, so
  // y0 is 81 and y1 is 162.
  const double y0 = page_height - (tile.y + (observation.y + observation.height) * tile.height);
  const double y1 = y0 + observation.height * tile.height;
  return Word{std::string(trimmed),
              {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)}};
}

std::vector<Word> dedupe(std::vector<Word> words) {
  std::vector<Word> kept;
  kept.reserve(words.size());
  for (Word& word : words) {
    // Words are compared with kept ones only, and the earliest reading wins. For one text at x0
    // 10, 12 and 14 on the same line, 12 is dropped and 14 stays, being 4 from 10.
    const bool seen = std::ranges::any_of(kept, [&](const Word& earlier) {
      return earlier.text == word.text && std::fabs(earlier.box[0] - word.box[0]) < duplicate_distance &&
             std::fabs(earlier.box[1] - word.box[1]) < duplicate_distance;
    });
    if (!seen) kept.push_back(std::move(word));
  }
  return kept;
}

std::variant<std::vector<Word>, std::string> read_page(PageDrawing& page, Recognition& recognition) {
  const auto [width, height] = displayed_size(page.crop_width(), page.crop_height(), page.rotation());
  if (!measurable(width) || !measurable(height)) return std::string(out_of_memory);
  std::vector<Word> words;
  for (const Tile& tile : tiles(width, height)) {
    // A full inner tile is at most 368 points a side, or 3,680 pixels. A page side of 0 passes the
    // check above but gives an empty bitmap, reported with the memory text.
    std::optional<GrayBitmap> bitmap = gray_bitmap(pixels_of(tile.width), pixels_of(tile.height));
    if (!bitmap) return std::string(out_of_memory);
    if (!page.draw(tile, height, *bitmap)) return std::string(drawing_failed);
    std::optional<std::vector<Observation>> seen = recognition.recognise(*bitmap);
    if (!seen) return std::string(recogniser_failed);
    for (const Observation& observation : *seen)
      if (std::optional<Word> word = placed(observation, tile, height)) words.push_back(std::move(*word));
  }
  // Duplicates come from neighbouring tiles, so the whole page is needed here. The words stay in
  // tile order, bottom strip first.
  return dedupe(std::move(words));
}

std::vector<PageResult> pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> numbers,
                              Drawing& drawing, Recognition& recognition) {
  std::vector<PageResult> results;
  results.reserve(numbers.size());
  const std::unique_ptr<DocumentDrawing> document = drawing.open(pdf);
  for (const std::uint32_t number : numbers) {
    // Tested inside the loop so that an unreadable document still gives one result per requested
    // number.
    if (!document) {
      results.push_back({number, std::string(unreadable_pdf)});
      continue;
    }
    // The page and what its drawing holds go before the next page opens.
    std::unique_ptr<PageDrawing> page =
        number == 0 || number > document->page_count() ? nullptr : document->page(number);
    if (!page) {
      results.push_back({number, std::string(outside_document)});
      continue;
    }
    results.push_back({number, read_page(*page, recognition)});
  }
  return results;
}

}  // namespace local_ocr
