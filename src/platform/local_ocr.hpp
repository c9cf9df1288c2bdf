// On-device text recognition of PDF pages: each page drawn in overlapping
// tiles at ten times its size, each tile recognised, the boxes brought back
// to top-left page points and the words two tiles both saw kept once.
//
//   std::vector<local_ocr::PageResult> read = local_ocr::imp::pages(pdf, {1, 3});
//   if (const auto* words = std::get_if<std::vector<local_ocr::Word>>(&read[0].result)) ...
//
// The geometry is the program's own; drawing and recognition are the two
// platform calls behind `Drawing` and `Recognition` (poppler-glib and
// Tesseract for imp::pages, substitutes in the tests). Every failure is a
// French text for one page; the call itself never fails. It is long and
// synchronous: callers run it on the blocking pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace local_ocr {

/// Points of a tile cell, of the overlap on each inner side, pixels per
/// point of the drawing, and the distance under which one text seen twice
/// is one word.
inline constexpr double tile_cell = 320;
inline constexpr double tile_overlap = 24;
inline constexpr double drawing_scale = 10;
inline constexpr double duplicate_distance = 3;

/// The longest page side read, in points: larger pages (a PDF's user unit
/// can make one) are refused before any tile is cut.
inline constexpr double max_page_side = 14'400;

/// One recognised word: its text, trimmed and never empty, and its box
/// x0, y0, x1, y1 in points of the displayed page, origin top-left, y down.
struct Word {
  std::string text;
  std::array<float, 4> box{};
  friend bool operator==(const Word&, const Word&) = default;
};

/// A page region in drawing coordinates: origin at the bottom-left corner
/// of the displayed page, y up.
struct Tile {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Tile&, const Tile&) = default;
};

/// One requested page: its number and its words or its error text.
struct PageResult {
  std::uint32_t page = 0;
  std::variant<std::vector<Word>, std::string> result;
};

/// An 8-bit gray bitmap, rows top first, black text on white.
struct GrayBitmap {
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<std::uint8_t> pixels;  // width × height, no padding
};

/// The gray bitmap of a tile's pixel size, or none when it is empty or
/// memory is short.
std::optional<GrayBitmap> gray_bitmap(std::size_t width, std::size_t height);

/// One result of the recogniser: its best text (UTF-8 as the recogniser
/// gave it) and its box normalised to the image, 0 to 1, origin bottom-left.
struct Observation {
  std::string text;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// ---- The two platform calls

/// An opened page: its crop box size and rotation, and the drawing of one
/// tile of it.
class PageDrawing {
 public:
  virtual ~PageDrawing() = default;
  virtual double crop_width() const = 0;
  virtual double crop_height() const = 0;
  /// Degrees, a multiple of 90 (negative allowed).
  virtual int rotation() const = 0;
  /// Draws `tile` of the upright page (`page_height` its displayed height)
  /// into `bitmap`, white first, at drawing_scale pixels per point; false
  /// when the drawing fails.
  virtual bool draw(const Tile& tile, double page_height, GrayBitmap& bitmap) = 0;
};

/// An opened document.
class DocumentDrawing {
 public:
  virtual ~DocumentDrawing() = default;
  virtual std::uint32_t page_count() const = 0;
  /// Page `number` (from 1), or none when it cannot be opened.
  virtual std::unique_ptr<PageDrawing> page(std::uint32_t number) = 0;
};

/// The drawing call: a document opened on the caller's bytes (which must
/// outlive it), or none when they are not a PDF it can read.
class Drawing {
 public:
  virtual ~Drawing() = default;
  virtual std::unique_ptr<DocumentDrawing> open(std::span<const std::uint8_t> pdf) = 0;
};

/// The recognition call: the observations of one bitmap in reading order,
/// or none when the recogniser fails.
class Recognition {
 public:
  virtual ~Recognition() = default;
  virtual std::optional<std::vector<Observation>> recognise(const GrayBitmap& bitmap) = 0;
};

// ---- The geometry

/// The displayed size W × H: the crop box, its sides swapped when the page
/// is turned a quarter (rotation reduced to 0 to 179 degrees is 90).
std::array<double, 2> displayed_size(double crop_width, double crop_height, int rotation);

/// The tiles of a page of `width` × `height` points, bottom strip first and
/// left to right in each: cells of at most tile_cell points widened by
/// tile_overlap inside the page. None for a side that is not finite, is
/// negative or exceeds max_page_side.
std::vector<Tile> tiles(double width, double height);

/// The pixel side of a tile side: side × drawing_scale rounded half away
/// from zero, negative as 0.
std::size_t pixels_of(double side);

/// The word an observation of `tile` gives on a page of displayed height
/// `page_height`: its text with invalid UTF-8 replaced by U+FFFD and white
/// space trimmed; none when that leaves nothing.
std::optional<Word> placed(const Observation& observation, const Tile& tile, double page_height);

/// The words without the later readings of a word already kept: the same
/// text whose x0 and y0 both differ by less than duplicate_distance.
std::vector<Word> dedupe(std::vector<Word> words);

// ---- The pages

/// The words of one opened page, or its error text.
std::variant<std::vector<Word>, std::string> read_page(PageDrawing& page, Recognition& recognition);

/// One result per requested number, in the list's order, drawn and
/// recognised by the given pair.
std::vector<PageResult> pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> numbers,
                              Drawing& drawing, Recognition& recognition);

namespace imp {

/// The same through poppler-glib and Tesseract with French data.
std::vector<PageResult> pages(std::span<const std::uint8_t> pdf, std::span<const std::uint32_t> numbers);

}  // namespace imp

}  // namespace local_ocr
