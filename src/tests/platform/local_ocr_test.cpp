// The on-device recognition's own logic against a substitute drawing and
// recogniser: a page holding words at known boxes is cut into tiles, each
// tile "sees" the words lying wholly inside it, and the words come back in
// top-left page points, each once; the tiles, the displayed size, the box
// transform, the de-duplication and every page error.
#include "platform/local_ocr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace local_ocr_test {

using local_ocr::GrayBitmap;
using local_ocr::Observation;
using local_ocr::Tile;
using local_ocr::Word;

// A word of the substitute page, its box in top-left page points.
struct Printed {
  std::string text;
  double x0, y0, x1, y1;
};

struct Seen {
  Tile tile;
  std::size_t pixel_width = 0;
  std::size_t pixel_height = 0;
};

// What the substitute pair shares: the tile last drawn and the words of the
// page drawn; every drawing and every failure asked for.
struct Bench {
  std::vector<Seen> drawn;
  double page_height = 0;
  const std::vector<Printed>* words = nullptr;
  std::size_t fail_drawing_at = SIZE_MAX;      // the tile whose drawing fails
  std::size_t fail_recognition_at = SIZE_MAX;  // the tile whose recognition fails
  std::vector<std::string> extra_texts;        // read at the tile's centre as well
};

class SubstitutePage final : public local_ocr::PageDrawing {
 public:
  SubstitutePage(Bench& bench, double width, double height, int rotation, std::vector<Printed> words)
      : bench_(bench), width_(width), height_(height), rotation_(rotation), words_(std::move(words)) {}
  double crop_width() const override { return width_; }
  double crop_height() const override { return height_; }
  int rotation() const override { return rotation_; }
  bool draw(const Tile& tile, double page_height, GrayBitmap& bitmap) override {
    EXPECT_TRUE(std::ranges::all_of(bitmap.pixels, [](std::uint8_t p) { return p == 0; }));
    bench_.drawn.push_back({tile, bitmap.width, bitmap.height});
    bench_.page_height = page_height;
    bench_.words = &words_;
    return bench_.drawn.size() - 1 != bench_.fail_drawing_at;
  }

 private:
  Bench& bench_;
  double width_, height_;
  int rotation_;
  std::vector<Printed> words_;
};

// Reads the words lying wholly inside the tile last drawn, boxes normalised
// to the tile with the origin at its bottom-left, as a recogniser would.
class SubstituteRecognition final : public local_ocr::Recognition {
 public:
  explicit SubstituteRecognition(Bench& bench) : bench_(bench) {}
  std::optional<std::vector<Observation>> recognise(const GrayBitmap&) override {
    if (bench_.drawn.size() - 1 == bench_.fail_recognition_at) return std::nullopt;
    const Tile& tile = bench_.drawn.back().tile;
    const double top = bench_.page_height - (tile.y + tile.height);  // the tile's top in top-left points
    std::vector<Observation> seen;
    for (const Printed& word : *bench_.words) {
      if (word.x0 < tile.x || word.x1 > tile.x + tile.width || word.y0 < top || word.y1 > top + tile.height) continue;
      seen.push_back({word.text, (word.x0 - tile.x) / tile.width, (top + tile.height - word.y1) / tile.height,
                      (word.x1 - word.x0) / tile.width, (word.y1 - word.y0) / tile.height});
    }
    for (const std::string& text : bench_.extra_texts) seen.push_back({text, 0.5, 0.5, 0.01, 0.01});
    return seen;
  }

 private:
  Bench& bench_;
};

// Opens a document of `count` pages whose pages are made by `make`, or
// nothing for bytes that do not begin with "%PDF".
class SubstituteDrawing final : public local_ocr::Drawing {
 public:
  std::uint32_t count = 0;
  std::map<std::uint32_t, std::function<SubstitutePage*()>> make;
  std::unique_ptr<local_ocr::DocumentDrawing> open(std::span<const std::uint8_t> pdf) override {
    if (pdf.size() < 4 || std::string(pdf.begin(), pdf.begin() + 4) != "%PDF") return nullptr;
    return std::make_unique<LazyDocument>(*this);
  }

 private:
  // Makes each page when it is opened, as a system would.
  class LazyDocument final : public local_ocr::DocumentDrawing {
   public:
    explicit LazyDocument(SubstituteDrawing& drawing) : drawing_(drawing) {}
    std::uint32_t page_count() const override { return drawing_.count; }
    std::unique_ptr<local_ocr::PageDrawing> page(std::uint32_t number) override {
      const auto found = drawing_.make.find(number);
      if (found == drawing_.make.end()) return nullptr;
      return std::unique_ptr<local_ocr::PageDrawing>(found->second());
    }

   private:
    SubstituteDrawing& drawing_;
  };
};

const std::vector<std::uint8_t> pdf_bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4'};

std::vector<local_ocr::PageResult> read_pages(SubstituteDrawing& drawing, Bench& bench,
                                              std::vector<std::uint32_t> numbers,
                                              std::span<const std::uint8_t> bytes = pdf_bytes) {
  SubstituteRecognition recognition(bench);
  return local_ocr::pages(bytes, numbers, drawing, recognition);
}

const std::vector<Word>& words_of(const local_ocr::PageResult& result) {
  static const std::vector<Word> none;
  const auto* words = std::get_if<std::vector<Word>>(&result.result);
  EXPECT_NE(words, nullptr) << "page " << result.page << ": " << std::get<std::string>(result.result);
  return words != nullptr ? *words : none;
}

std::string error_of(const local_ocr::PageResult& result) {
  const auto* error = std::get_if<std::string>(&result.result);
  return error != nullptr ? *error : "words";
}

void expect_near_tile(const Tile& got, const Tile& expected, const std::string& what) {
  EXPECT_NEAR(got.x, expected.x, 0.01) << what;
  EXPECT_NEAR(got.y, expected.y, 0.01) << what;
  EXPECT_NEAR(got.width, expected.width, 0.01) << what;
  EXPECT_NEAR(got.height, expected.height, 0.01) << what;
}

TEST(LocalOcrTiles, PagesAreCutBottomStripFirstWithOverlapsInsideThePage) {
  const std::vector<Tile> small = local_ocr::tiles(300, 300);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0], (Tile{0, 0, 300, 300}));

  const std::vector<Tile> wide = local_ocr::tiles(700, 300);
  ASSERT_EQ(wide.size(), 3u);
  expect_near_tile(wide[0], {0, 0, 233.333 + 24, 300}, "left");
  expect_near_tile(wide[1], {209.333, 0, 490.667 - 209.333, 300}, "middle");
  expect_near_tile(wide[2], {442.667, 0, 700 - 442.667, 300}, "right");

  // A4 portrait: 2 × 3 cells of 297.5 × 280.67, rows from the bottom.
  const std::vector<Tile> a4 = local_ocr::tiles(595, 842);
  ASSERT_EQ(a4.size(), 6u);
  expect_near_tile(a4[0], {0, 0, 321.5, 304.667}, "bottom left");
  expect_near_tile(a4[1], {273.5, 0, 321.5, 304.667}, "bottom right");
  expect_near_tile(a4[2], {0, 256.667, 321.5, 561.333 + 24 - 256.667}, "middle left");
  expect_near_tile(a4[5], {273.5, 537.333, 321.5, 842 - 537.333}, "top right");

  // An A1 sheet in portrait: 6 × 8 cells.
  EXPECT_EQ(local_ocr::tiles(1684, 2384).size(), 48u);
  EXPECT_EQ(local_ocr::tiles(320, 320).size(), 1u) << "a side of exactly one cell";
  EXPECT_EQ(local_ocr::tiles(320.01, 320).size(), 2u);
  EXPECT_EQ(local_ocr::tiles(0, 0), (std::vector<Tile>{{0, 0, 0, 0}}));
  for (const double bad : {-1.0, std::nan(""), double(INFINITY), local_ocr::max_page_side + 1})
    EXPECT_TRUE(local_ocr::tiles(bad, 100).empty() && local_ocr::tiles(100, bad).empty()) << bad;
}

TEST(LocalOcrTiles, AQuarterTurnSwapsTheSidesAndHalfATurnDoesNot) {
  struct Case {
    int rotation;
    bool swapped;
  };
  for (const Case c : {Case{0, false}, {90, true}, {180, false}, {270, true}, {-90, true}, {-180, false},
                       {450, true}, {360, false}}) {
    const auto [width, height] = local_ocr::displayed_size(595, 842, c.rotation);
    EXPECT_EQ(width, c.swapped ? 842 : 595) << c.rotation;
    EXPECT_EQ(height, c.swapped ? 595 : 842) << c.rotation;
  }
}

TEST(LocalOcrWords, ObservationsComeBackInTopLeftPagePoints) {
  const Tile tile{100, 200, 300, 400};  // on a page 1000 points high
  struct Case {
    Observation seen;
    std::optional<Word> expected;
  };
  const std::vector<Case> cases{
      // The tile's top-left corner: x0 = 100, y0 = 1000 - (200 + 400) = 400.
      {{"Signal", 0, 0.9, 0.1, 0.1}, Word{"Signal", {100, 400, 130, 440}}},
      // Its bottom-right corner.
      {{"  C12 ", 0.9, 0, 0.1, 0.05}, Word{"C12", {370, 780, 400, 800}}},
      {{" \t\u00a0 ", 0.5, 0.5, 0.1, 0.1}, std::nullopt},
      {{"", 0.5, 0.5, 0.1, 0.1}, std::nullopt},
      {{"V\xff" "1", 0.5, 0.5, 0, 0}, Word{"V\uFFFD1", {250, 600, 250, 600}}},
  };
  for (const Case& c : cases) {
    const std::optional<Word> placed = local_ocr::placed(c.seen, tile, 1000);
    ASSERT_EQ(placed.has_value(), c.expected.has_value()) << c.seen.text;
    if (!placed) continue;
    EXPECT_EQ(placed->text, c.expected->text);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(placed->box[i], c.expected->box[i], 1e-3) << c.seen.text << i;
  }
}

TEST(LocalOcrWords, ATextSeenTwiceWithinThreePointsIsKeptOnceInItsFirstPlace) {
  const std::vector<Word> words{
      {"PK", {10, 10, 20, 15}},    {"PK", {11.5, 11.5, 21, 16}},  // 1.5 points apart: once
      {"PK", {15, 10, 25, 15}},                                   // 5 points apart: twice
      {"C2", {10, 10, 20, 15}},                                   // another text at the same place
      {"PK", {12.9, 7.1, 22, 12}},                                // within 3 of the first on both
      {"PK", {10, 13, 20, 18}},                                   // exactly 3 below the first: kept
  };
  EXPECT_EQ(local_ocr::dedupe(words),
            (std::vector<Word>{words[0], words[2], words[3], words[5]}));
}

TEST(LocalOcrWords, PixelSidesRoundHalvesAwayFromZero) {
  EXPECT_EQ(local_ocr::pixels_of(368), 3680u);
  EXPECT_EQ(local_ocr::pixels_of(233.35), 2334u);
  EXPECT_EQ(local_ocr::pixels_of(0.04), 0u);
  EXPECT_EQ(local_ocr::pixels_of(0.05), 1u);
  EXPECT_EQ(local_ocr::pixels_of(-3), 0u);
}

class LocalOcrPages : public testing::Test {
 protected:
    void page(std::uint32_t number, double width, double height, int rotation, std::vector<Printed> words) {
    drawing_.make[number] = [=, this] { return new SubstitutePage(bench_, width, height, rotation, words); };
  }
  Bench bench_;
  SubstituteDrawing drawing_;
};

TEST_F(LocalOcrPages, WordsAcrossTilesOfATurnedPageComeBackOnceAtTheirBoxes) {
  // A landscape A4 whose crop box is portrait, turned a quarter: read as
  // 842 × 595. Words near the corners, one on a tile border (seen by two
  // or four tiles), one in every overlap.
  const std::vector<Printed> printed{
      {"Haut", 5, 2, 40, 12},            // the very top: y0 near 0
      {"Bas", 800, 580, 838, 594.5},      // the very bottom: y1 near H
      {"Carrefour", 400, 290, 440, 300},  // on the middle of the page, inside four tiles' overlaps
      {"Voie", 270, 100, 300, 110},       // in the overlap of two columns
  };
  drawing_.count = 1;
  page(1, 595, 842, 90, printed);
  const std::vector<local_ocr::PageResult> read = read_pages(drawing_, bench_, {1});
  ASSERT_EQ(read.size(), 1u);
  const std::vector<Word>& words = words_of(read[0]);
  ASSERT_EQ(words.size(), printed.size());
  std::map<std::string, Word> by_text;
  for (const Word& word : words) by_text[word.text] = word;
  for (const Printed& word : printed) {
    ASSERT_TRUE(by_text.contains(word.text)) << word.text;
    const auto& box = by_text[word.text].box;
    EXPECT_NEAR(box[0], word.x0, 1e-3) << word.text;
    EXPECT_NEAR(box[1], word.y0, 1e-3) << word.text;
    EXPECT_NEAR(box[2], word.x1, 1e-3) << word.text;
    EXPECT_NEAR(box[3], word.y1, 1e-3) << word.text;
  }
  // 842 × 595 points: 3 × 2 tiles, each drawn at ten pixels a point, the page height given being H.
  ASSERT_EQ(bench_.drawn.size(), 6u);
  EXPECT_EQ(bench_.page_height, 595);
  for (const Seen& seen : bench_.drawn) {
    EXPECT_EQ(seen.pixel_width, local_ocr::pixels_of(seen.tile.width));
    EXPECT_EQ(seen.pixel_height, local_ocr::pixels_of(seen.tile.height));
  }
  EXPECT_EQ(bench_.drawn[0].pixel_width, 3047u) << "280.67 + 24 points";
}

TEST_F(LocalOcrPages, EachRequestedPageGetsItsWordsOrItsOwnError) {
  drawing_.count = 6;
  page(1, 300, 300, 0, {{"Un", 10, 10, 30, 20}});
  page(2, 300, 300, 0, {{"Deux", 10, 10, 30, 20}});
  // Page 3 cannot be opened; page 4 holds nothing to draw; page 5 is beyond any side read.
  page(4, 0, 0, 0, {});
  page(5, local_ocr::max_page_side + 1, 300, 0, {});
  page(6, 300, 300, 0, {{"   ", 10, 10, 30, 20}});
  const std::vector<local_ocr::PageResult> read = read_pages(drawing_, bench_, {0, 2, 7, 3, 1, 4, 5, 6, 2});
  std::vector<std::string> got;
  for (const auto& result : read)
    got.push_back(std::to_string(result.page) + " " +
                  (std::holds_alternative<std::string>(result.result)
                       ? error_of(result)
                       : (words_of(result).empty() ? std::string("-") : words_of(result)[0].text)));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "0 Page hors du document.", "2 Deux", "7 Page hors du document.", "3 Page hors du document.",
                     "1 Un", "4 Rendu de la page impossible (mémoire).", "5 Rendu de la page impossible (mémoire).",
                     "6 -", "2 Deux"}));

  const std::vector<std::uint8_t> not_a_pdf{'P', 'K', 3, 4};
  for (const auto& result : read_pages(drawing_, bench_, {1, 0, 9}, not_a_pdf))
    EXPECT_EQ(error_of(result), "PDF illisible par le système.") << result.page;
  EXPECT_TRUE(read_pages(drawing_, bench_, {}).empty());
}

TEST_F(LocalOcrPages, AFailureInTheMiddleOfAPageDiscardsItsEarlierTiles) {
  drawing_.count = 2;
  page(1, 700, 300, 0, {{"Gauche", 10, 10, 40, 20}});
  page(2, 300, 300, 0, {{"Suite", 10, 10, 40, 20}});
  struct Case {
    std::size_t drawing_fails, recognition_fails;
    const char* error;
  };
  for (const Case c : {Case{1, SIZE_MAX, "Rendu de la page impossible."},
                       Case{SIZE_MAX, 2, "OCR Vision indisponible sur ce poste."}}) {
    bench_ = Bench{.fail_drawing_at = c.drawing_fails, .fail_recognition_at = c.recognition_fails};
    const std::vector<local_ocr::PageResult> read = read_pages(drawing_, bench_, {1, 2});
    EXPECT_EQ(error_of(read[0]), c.error);
    EXPECT_EQ(words_of(read[1]), (std::vector<Word>{{"Suite", {10, 10, 40, 20}}})) << "the next page is read";
  }
}

}  // namespace local_ocr_test
