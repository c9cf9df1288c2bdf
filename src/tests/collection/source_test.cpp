// The PDF source of a collection reading on small PDFs made here with qpdf:
// refusals, page areas from own, inherited and cropped boxes, tiles and the
// cut-out PDFs read back by qpdf.
#include "collection/reading/source.hpp"

#include "domain/app_error.hpp"
#include "tests/collection/pdfs.hpp"

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <functional>
#include <string>
#include <vector>

namespace collection_source_test {

using collection::Rect;
using collection::Source;
using collection_testing::make_pdf;

// Builds small PDFs in memory, loads them through Source and checks either the values it returns
// or the text of its refusal. refusal() turns a thrown AppError into its message, checking on the
// way that it is a Validation error, and gives "accepted" when nothing is thrown; an exception of
// another type escapes and fails the test. PDFs cut out by Source are parsed again with qpdf, so
// the tests look at their structure and not at their bytes.
std::string refusal(const std::function<void()>& act) {
  try {
    act();
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
    return error.message();
  }
  return "accepted";
}

TEST(CollectionSource, RefusesWhatCannotBeRead) {
  // Only the user password varies. With an empty one a viewer opens the file without asking, yet
  // the reading must refuse it with the same message as a file that needs a password.
  const auto encrypted = [](const char* user) {
    return make_pdf({"/MediaBox [0 0 10 10]"}, "", [user](QPDFWriter& w) {
      w.setR6EncryptionParameters(user, "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
    });
  };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::string text = "pas un PDF";
  // The empty input must end in the same refusal as arbitrary text, while a well-formed PDF
  // without pages gets a message of its own.
  const std::vector<Case> cases = {
      {"not a PDF", {text.begin(), text.end()}, "PDF illisible : la lecture de la collection est impossible."},
      {"empty", {}, "PDF illisible : la lecture de la collection est impossible."},
      {"open encryption", encrypted(""), "PDF protégé par mot de passe : la lecture de la collection est impossible."},
      {"password", encrypted("secret"), "PDF protégé par mot de passe : la lecture de la collection est impossible."},
      {"no page", make_pdf({}), "PDF sans page."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal([&] { (void)Source::load(c.bytes); }), c.message);
  }
}

TEST(CollectionSource, AreasFromOwnInheritedAndCroppedBoxes) {
  // Page 1 names its corners in reverse order, which is valid PDF; area() has to return them with
  // the lower left corner first. The box after the list belongs to the root of the page tree.
  const Source source = Source::load(make_pdf(
      {
          "/MediaBox [612 792 0 0]",
          "",  // inherits the root's box
          "/MediaBox [0 0 600 800] /CropBox [10 20 300 400]",
          "/MediaBox [0 0 600 800] /CropBox [10 20 10 400]",  // no width: ignored
          "/MediaBox [0 0 600]",
          "/MediaBox [0 0 600 (x) 800]",  // non-numbers are skipped
      },
      "/MediaBox [0 0 612 792]"));
  EXPECT_EQ(source.page_count(), 6u);
  EXPECT_EQ(source.area(1), (Rect{0, 0, 612, 792}));
  EXPECT_EQ(source.area(2), (Rect{0, 0, 612, 792}));
  // The crop box wins over the larger media box when both are usable.
  EXPECT_EQ(source.area(3), (Rect{10, 20, 300, 400}));
  EXPECT_EQ(source.area(4), (Rect{0, 0, 600, 800}));
  // Three numbers are not a box. Loading still succeeds and only area() refuses; the valid box of
  // the root does not stand in for the page's own broken one.
  EXPECT_EQ(refusal([&] { (void)source.area(5); }), "Page PDF sans dimensions.");
  EXPECT_EQ(source.area(6), (Rect{0, 0, 600, 800}));
  // Pages count from 1, so 0 and 7 are the nearest numbers outside this document of six.
  EXPECT_EQ(refusal([&] { (void)source.page(0); }), "Page hors du document.");
  EXPECT_EQ(refusal([&] { (void)source.page(7); }), "Page hors du document.");
}

TEST(CollectionSource, TilesGrowUntilTheyFit) {
  const Source source = Source::load(make_pdf({"/MediaBox [0 0 595 842]", "/MediaBox [0 0 3000 2000]",
                                               "/MediaBox [0 0 1000000000000000000000000000000.0 1000000000000000000000000000000.0]"}));
  // The arguments are the page, an optional limit on the number of tiles and the starting side. A
  // page of 595 by 842 fits one tile of side 842 exactly, so it is not split.
  const auto [a4, a4_side] = source.tiles(1, std::nullopt, 842);
  EXPECT_EQ(a4, (std::vector<Rect>{{0, 0, 595, 842}}));
  EXPECT_EQ(a4_side, 842.0F);

  // 3000 / 842 rounds up to 4 columns and 2000 / 842 to 3 rows, hence 12 tiles when no limit is
  // given.
  const auto [wide, wide_side] = source.tiles(2, std::nullopt, 842);
  EXPECT_EQ(wide.size(), 12u);
  // Twelve tiles exceed the limit of 8, so the side grows to 842 × 1.25 = 1052.5. That gives 3
  // columns and 2 rows, within the limit.
  const auto [fitted, fitted_side] = source.tiles(2, 8, 842);
  EXPECT_EQ(fitted.size(), 6u);
  EXPECT_FLOAT_EQ(fitted_side, 1052.5F);
  // Row by row from the bottom; borders stay inside, neighbours overlap by twice the margin (40).
  EXPECT_EQ(fitted[0], (Rect{0, 0, 1040, 1040}));
  // The cells measure 1000 by 1000 and are widened by 40 on each side: the middle one runs from
  // 1000 - 40 to 2000 + 40. At the page border the widening is cut off, so the corner tiles reach
  // only 1040.
  EXPECT_EQ(fitted[1], (Rect{960, 0, 2040, 1040}));
  EXPECT_EQ(fitted[5], (Rect{1960, 960, 3000, 2000}));

  // An absurd box still gives a bounded number of tiles.
  EXPECT_LE(source.tiles(3, std::nullopt, 842).first.size(), collection::max_tiles_per_page);
}

TEST(CollectionSource, CutOutsShowOneWindowPerPage) {
  // Page 3 has neither a media box nor resources of its own and relies on the root for both, which
  // a cut-out must not lose when the page moves to a new tree.
  const Source source = Source::load(make_pdf(
      {"/MediaBox [0 0 600 800] /Annots [] /Rotate 90", "/MediaBox [0 0 600 800]", "/CropBox [0 0 100 100]"},
      "/MediaBox [0 0 500 500] /Resources << /ProcSet [/PDF] >>"));
  // Page 1 is asked for twice and page 2 not at all; the output follows the order of the requests.
  const std::string bytes = source.extract_tiles({{1, {0, 0, 100, 200}}, {1, {50, 60, 300, 400}}, {3, {1, 2, 3, 4}}});
  QPDF read;
  read.processMemoryFile("cut", bytes.data(), bytes.size());
  std::vector<QPDFObjectHandle> pages = read.getAllPages();
  ASSERT_EQ(pages.size(), 3u);
  const auto box = [](QPDFObjectHandle page) {
    std::vector<double> out;
    for (QPDFObjectHandle v : page.getKey("/MediaBox").getArrayAsVector()) out.push_back(v.getNumericValue());
    return out;
  };
  EXPECT_EQ(box(pages[0]), (std::vector<double>{0, 0, 100, 200}));
  EXPECT_EQ(box(pages[1]), (std::vector<double>{50, 60, 300, 400}));
  EXPECT_EQ(box(pages[2]), (std::vector<double>{1, 2, 3, 4}));
  EXPECT_FALSE(pages[0].hasKey("/Annots"));
  // The rotation has to survive, otherwise the tile would be shown lying on its side.
  EXPECT_EQ(pages[0].getKey("/Rotate").getIntValue(), 90);
  // A crop box left in place would limit what is shown to the old area instead of the requested
  // window.
  EXPECT_FALSE(pages[2].hasKey("/CropBox"));
  EXPECT_TRUE(pages[2].getKey("/Resources").isDictionary());  // inherited from the old root
  // The two windows on page 1 share its content.
  EXPECT_EQ(pages[0].getKey("/Contents").getObjGen(), pages[1].getKey("/Contents").getObjGen());
  EXPECT_FALSE(read.getRoot().hasKey("/Outlines"));
  EXPECT_FALSE(read.getTrailer().hasKey("/Info"));
  // Page 2 was cut out of nothing: its content is gone from the file.
  EXPECT_EQ(read.getObjectCount(), 7u);  // catalog, tree, three pages, two contents

  // No request still gives a readable PDF with an empty page tree, not a refusal.
  const std::string empty = source.extract_tiles({});
  QPDF none;
  none.processMemoryFile("none", empty.data(), empty.size());
  EXPECT_TRUE(none.getAllPages().empty());
  EXPECT_EQ(none.getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 0);
  // The page number is checked here too: 4 is one past the last of the three pages.
  EXPECT_EQ(refusal([&] { (void)source.extract_tiles({{4, {0, 0, 1, 1}}}); }), "Page hors du document.");
}

}  // namespace collection_source_test
