// The opened PDF of a collection reading: its pages, each page's visible
// area, the page cut into overlapping tiles, and small PDFs cut out of it in
// which every (page, rectangle) pair is one page showing only that window.
// Every failure is a Validation error in French.
//
//   const collection::Source source = collection::Source::load(bytes);
//   auto [tiles, side] = source.tiles(3, std::nullopt, 842);
//   const std::string cut = source.extract_tiles({{3, tiles.front()}});
//
// The document model is read lazily by the PDF library, so reads of one
// `Source` from several tasks are serialised on its own mutex; every cut-out
// parses its own copy of the file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPDF;
class QPDFObjectHandle;

namespace collection {

/// x0, y0, x1, y1 in the page's default user space (points, y up).
using Rect = std::array<float, 4>;

/// Tiles beyond this count make the tile side grow even without a maximum,
/// so that no page gives an unbounded number of regions.
inline constexpr std::size_t max_tiles_per_page = 4096;

class Source {
 public:
  /// An empty source without pages, as a task's result starts.
  Source() = default;
  /// Parses the PDF; refuses unreadable, password-protected and page-less files.
  static Source load(std::span<const std::uint8_t> bytes);

  std::uint32_t page_count() const { return static_cast<std::uint32_t>(pages_.size()); }
  /// The page's object number and generation; "Page hors du document." outside 1..=count.
  std::pair<int, int> page(std::uint32_t number) const;
  /// The MediaBox, narrowed to a valid CropBox.
  Rect area(std::uint32_t number) const;
  /// Tiles row by row from the bottom, and the tile side used.
  std::pair<std::vector<Rect>, float> tiles(std::uint32_t number, std::optional<std::size_t> max_count,
                                            float size) const;
  /// A new PDF with one page per pair, in order.
  std::string extract_tiles(const std::vector<std::pair<std::uint32_t, Rect>>& pairs) const;

 private:
  struct Document;
  Source(std::shared_ptr<Document> document, std::vector<std::pair<int, int>> pages);
  std::shared_ptr<Document> document_;
  std::vector<std::pair<int, int>> pages_;
};

/// A PDF number object as a 32-bit float; nothing for any other object or a
/// value that is not finite.
std::optional<float> number(QPDFObjectHandle object);

/// A page attribute from the page dictionary or up its parents, at most 64
/// steps, as stored; nothing when absent.
std::optional<QPDFObjectHandle> inherited(QPDF& pdf, std::pair<int, int> id, std::string_view key);

}  // namespace collection
