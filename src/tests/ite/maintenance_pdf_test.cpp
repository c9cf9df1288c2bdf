// The ITE maintenance PDF read back with qpdf: pages, page tree, fonts and
// the operators each value prints with; the annex pages, the readings, the
// logo and the header strikes; the text helpers; the focus boxes; merging.
#include "ite/maintenance_pdf.hpp"
#include "ite/pdf_text.hpp"
#include "ite/wiring.hpp"

#include "domain/app_error.hpp"
#include "tests/domain/app_error_print.hpp"
#include "tests/domain/thrown.hpp"
#include "tests/ite/reference_zone.hpp"
#include "testing/peak_memory.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace ite_maintenance_pdf_test {

using ite::Calculation;
using ite::Inputs;
namespace pdf = ite::maintenance_pdf;
namespace text = ite::pdf_text;

using domain::testing::thrown;

// The table is built on the first call and shared by the tests after that, so expected and printed
// texts are encoded with one and the same set of glyphs.
const text::Glyphs& glyphs() {
  static const text::Glyphs table = text::glyph_table();
  return table;
}

// Pages print texts as hexadecimal glyph codes, not as letters, so a test that looks for words in
// a content stream must search for this form of them.
std::string hex(std::string_view words) { return text::encoded(words, glyphs()).hex; }

// A PDF read by qpdf, which reads its bytes where they are: they live here.
struct Read {
  std::string bytes;
  // Declared after the bytes, and so destroyed before them: qpdf keeps a pointer into the string
  // and must not outlive it.
  std::unique_ptr<QPDF> pdf = std::make_unique<QPDF>();
  std::vector<QPDFObjectHandle> pages;
  // Returns the decoded content of one page, counted from 0, as plain operators that can be
  // searched. A page number past the end throws from at() and fails the test.
  std::string contents(std::size_t page) {
    Pl_Buffer buffer("contents");
    QPDFPageObjectHelper(pages.at(page)).pipeContents(&buffer);
    // The buffer handed out belongs to the caller, hence the unique_ptr; its bytes are copied into
    // the string before it goes.
    std::unique_ptr<Buffer> piped(buffer.getBuffer());
    return std::string(reinterpret_cast<const char*>(piped->getBuffer()), piped->getSize());
  }
};

Read read(std::string bytes) {
  Read out;
  out.bytes = std::move(bytes);
  // The bytes are moved into the result first, so that qpdf is given the address of the member and
  // not that of the parameter, which dies on return.
  out.pdf->processMemoryFile("output", out.bytes.data(), out.bytes.size());
  out.pages = out.pdf->getAllPages();
  return out;
}

pdf::Zone zone(Inputs inputs = ite_testing::reference_zone(), std::vector<Inputs> releves = {}) {
  // Calculated before the return moves the inputs away; in the other order the calculation would
  // see an emptied map.
  const Calculation calculation = ite::calculate(inputs);
  return {std::move(inputs), calculation, std::move(releves)};
}

// The ten bytes begin like a JPEG but hold no picture, so the size used to fit the logo can come
// only from the two numbers, 300 by 100.
ite::maintenance::IteLogo logo() { return {{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, 300, 100}; }

TEST(ItePdfText, EncodesMeasuresAndPlacesOneLine) {
  // A tab and a no-break space must give the same glyphs as a plain space. In the no-break case
  // the literal is split before the b, because b is a hexadecimal digit and would be read as part
  // of the escape.
  const text::Encoded plain = text::encoded("a b", glyphs());
  EXPECT_EQ(text::encoded("a\tb", glyphs()).hex, plain.hex);
  EXPECT_EQ(text::encoded("a\xC2\xA0" "b", glyphs()).hex, plain.hex);
  // Three characters at four hexadecimal digits each.
  EXPECT_EQ(plain.hex.size(), 12u);
  // A character that the font lacks is refused, with a message quoting that character alone and
  // not the text around it.
  EXPECT_EQ(thrown([] { text::encoded("ok \xF0\x9F\x98\x80", glyphs()); }).message(),
            "Le caractère « \xF0\x9F\x98\x80 » ne peut pas être exporté dans le PDF. Remplacez-le par un caractère "
            "équivalent.");
  EXPECT_EQ(glyphs().at(U'\u2126').first != 0, true);

  std::string content;
  text::text(content, "", 10, 20, 100, text::blue, 9, false, glyphs());
  EXPECT_EQ(content, "") << "an empty text prints nothing";
  // The width is that of the text at size 1, so it is multiplied by the font size to get points.
  // With room for 5 times the width, 9 points do not fit and the size falls to 5; the bold stroke
  // follows it, 0.035 × 5 = 0.175. The given y counts from the top of the page: 842 − 20 = 822.
  const double w = text::encoded("Z12", glyphs()).width;
  text::text(content, "Z12", 10, 20, w * 5, text::blue, 9, true, glyphs());
  EXPECT_EQ(content, fmt::format("q {0} rg {0} RG 2 Tr 0.1750 w BT /CorvSans 5.000 Tf 1 0 0 1 10.000 822.000 Tm <{1}> "
                                 "Tj ET Q\n",
                                 text::blue, hex("Z12")))
      << "too wide at 9 points: printed at max width / w";
  content.clear();
  text::centred(content, "10A", {305.0, 527.9, 346.1, 540.8}, text::black, 7.5, false, glyphs());
  // The box is left, top, right, bottom. Its middle is at 325.55 across and 534.35 down; half the
  // text's width goes to the left of that middle. The baseline lies 0.35 of the font size below
  // it: 534.35 + 2.625 = 536.975, which is 305.025 from the foot of the page.
  const double x = (305.0 + 346.1 - text::encoded("10A", glyphs()).width * 7.5) / 2;
  EXPECT_EQ(content, fmt::format("q 0 0 0 rg BT /CorvSans 7.500 Tf 1 0 0 1 {:.3f} {:.3f} Tm <{}> Tj ET Q\n", x,
                                 842 - (0.35 * 7.5 + (527.9 + 540.8) / 2), hex("10A")));
  EXPECT_EQ(text::plain(13.5), "13.5");
  EXPECT_EQ(text::plain(-24), "-24");
  EXPECT_EQ(text::plain(1.035), "1.035");
  // A dot becomes a comma where a digit stands on both sides of it, each time it occurs. One that
  // opens or ends the text stays, and a comma already typed is left alone.
  const struct {
    std::string_view typed, printed;
  } decimals[] = {{"12.5", "12,5"}, {"0.15 Ω", "0,15 Ω"}, {"12,4 V", "12,4 V"}, {".5", ".5"},
                  {"fin.", "fin."},  {"1.2.3", "1,2,3"},    {"", ""}};
  for (const auto& c : decimals) EXPECT_EQ(text::decimal_comma(c.typed), c.printed) << c.typed;
}

TEST(ItePdf, OneZoneIsTwoA4PagesUnderOnePageTreeInCorvSans) {
  const std::string bytes = pdf::render_items({zone()}, std::nullopt);
  ASSERT_TRUE(bytes.starts_with("%PDF-1.3"));
  Read out = read(bytes);
  ASSERT_EQ(out.pages.size(), 2u);
  // Both pages must hang directly from one root node: the same object is the parent of each, it
  // counts two pages, and it has no parent itself.
  QPDFObjectHandle tree = out.pages[0].getKey("/Parent");
  EXPECT_EQ(tree.getKey("/Count").getIntValue(), 2);
  EXPECT_TRUE(tree.getKey("/Parent").isNull());
  EXPECT_EQ(out.pages[1].getKey("/Parent").getObjGen(), tree.getObjGen());
  for (QPDFObjectHandle& page : out.pages) {
    // getKey reads the page's own dictionary and does not look up the tree, so the box has to be
    // written on each page.
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 595 842 ]");
    // With this encoding a code in the stream is a two-byte glyph number, which is why expected
    // texts are compared in hexadecimal.
    EXPECT_EQ(page.getKey("/Resources").getKey("/Font").getKey("/CorvSans").getKey("/Encoding").getName(),
              "/Identity-H");
    EXPECT_EQ(page.getKey("/Contents").getDict().getKey("/Filter").getName(), "/FlateDecode");
  }
  EXPECT_EQ(out.pdf->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Fiche de maintenance ITE · zone Z12");
  EXPECT_EQ(out.pdf->getTrailer().getKey("/Info").getKey("/Creator").getUTF8Value(), "Corvantile Studio");

  const std::string first = out.contents(0);
  // PDF's y axis points up, so the first matrix lowers the whole sheet by 24 points; the second
  // then scales what it encloses by 1.035. The focus boxes of this page have to add the same 24
  // points.
  EXPECT_TRUE(first.starts_with("q 1 0 0 1 0 -24 cm\nq 1.035 0 0 1.035 -3.1 -44.75 cm\n"));
  // The zone in the header band, blue and bold.
  EXPECT_NE(first.find(fmt::format("q {0} rg {0} RG 2 Tr 0.3675 w BT /CorvSans 10.500 Tf 1 0 0 1 26.500 742.500 Tm <{1}> "
                                   "Tj ET Q\n",
                                   text::blue, hex("Z12"))),
            std::string::npos)
      << first.substr(first.find("/CorvSans 10.500"), 200);
  // The straps under the template, the shunt framed over it.
  EXPECT_LT(first.find("q 0.180392 0.458824 0.713725 RG 1.8 w 0 J\n"), first.find("q 1 1 1 rg 10 652.4 580 151.6 re f Q"));
  EXPECT_NE(first.find("q 1 1 1 rg 209 639.1 105.5 35.4 re f Q\n"), std::string::npos);
  EXPECT_NE(first.find(hex("SHUNT D'ESSAI:")), std::string::npos);
  // The second page has an identity matrix, with no move down, so positions on it need no 24-point
  // correction.
  EXPECT_TRUE(out.contents(1).starts_with("q\nq 1 0 0 1 0 0 cm\n"));
}

TEST(ItePdf, ValuesTooWideOrOnSeveralLinesGoToTheAnnex) {
  Inputs inputs = ite_testing::reference_zone();
  // Two separate reasons to go to the annex: this value is one line too wide for its cell, while
  // the notes are short but hold a line break.
  inputs["zone"] = std::string(40, 'W');
  inputs["notes"] = "Première ligne\nseconde";
  Read out = read(pdf::render_items({zone(inputs)}, std::nullopt));
  ASSERT_EQ(out.pages.size(), 3u);
  const std::string annex = out.contents(2);
  // The heading gives the number of the zone, then that of the annex page within the zone.
  EXPECT_NE(annex.find(fmt::format("1 0 0 1 40 785 Tm <{}>", hex("Annexe · zone 1 · 1"))), std::string::npos);
  EXPECT_NE(annex.find(fmt::format("1 0 0 1 40 755 Tm <{}>", hex("Cellule I4 : " + std::string(40, 'W')))),
            std::string::npos);
  EXPECT_NE(annex.find(fmt::format("<{}>", hex("Cellule L69 : Première ligne"))), std::string::npos);
  // The lines are 14 points apart: 755 for the zone's value, 741 left empty, 727 for the first
  // line of the notes and 713 for the second.
  EXPECT_NE(annex.find(fmt::format("1 0 0 1 40 713 Tm <{}>", hex("seconde"))), std::string::npos) << "after an empty line";
  EXPECT_NE(out.contents(0).find(hex("Annexe")), std::string::npos) << "the header cell shows Annexe";
  // The full value must be gone from the sheet itself, otherwise it would run over the
  // neighbouring cells.
  EXPECT_EQ(out.contents(0).find(hex(std::string(40, 'W'))), std::string::npos);

  // 49 lines a page: a long text fills a second annex page of its zone.
  inputs["notes"] = std::string(3600, 'W');  // about 60 a line
  Read two = read(pdf::render_collection({{ite_testing::reference_zone(), ite::calculate(ite_testing::reference_zone())},
                                          {inputs, ite::calculate(inputs)}}));
  ASSERT_GE(two.pages.size(), 6u);
  // Pages count from 0: 0 and 1 are the first zone's sheet, 2 and 3 the second's, 4 and 5 its
  // annex. The numbering in the heading is per zone, hence 2 · 2.
  EXPECT_NE(two.contents(5).find(hex("Annexe · zone 2 · 2")), std::string::npos);
}

TEST(ItePdf, ReadingsTheOhmSignTheLogoAndTheStrikes) {
  Inputs inputs = ite_testing::reference_zone();
  inputs["posteCentre"] = "Poste";
  inputs["measured_u1"] = "12 \xE2\x84\xA6";  // U+2126
  // Twenty readings is the most a sheet takes, so this also tries the last column. The same text
  // in each makes them easy to count.
  std::vector<Inputs> releves(20, Inputs{{"measured_u1", "7"}});
  const std::string bytes = pdf::render_items({zone(inputs, releves), zone()}, logo());
  Read out = read(bytes);
  ASSERT_EQ(out.pages.size(), 4u);
  // Each zone has two pages, so 0 and 2 are the first pages, where the logo goes.
  for (std::size_t page : {0u, 2u}) {
    EXPECT_TRUE(out.pages[page].getKey("/Resources").getKey("/XObject").hasKey("/CVLogo"));
    EXPECT_NE(out.contents(page).find("/CVLogo Do"), std::string::npos);
  }
  QPDFObjectHandle second = out.pages[1].getKey("/Resources").getKey("/XObject");
  // A page without images may have no such dictionary at all, so its kind is checked before it is
  // asked for a key.
  EXPECT_FALSE(second.isDictionary() && second.hasKey("/CVLogo"));
  // The JPEG bytes are embedded as they are and left for the reader to decode; no other filter is
  // wrapped around them.
  EXPECT_EQ(out.pages[0].getKey("/Resources").getKey("/XObject").getKey("/CVLogo").getDict().getKey("/Filter").getName(),
            "/DCTDecode");
  // 300 × 100 fitted in 100 × 34: 100 × 33.333 at (27, 781.333).
  EXPECT_NE(out.contents(0).find("q 100.000 0 0 33.333 27.000 781.333 cm /CVLogo Do Q\n"), std::string::npos);

  const std::string readings = out.contents(1);
  // The number in red, the ohm sign (that of U+03A9) in black after it.
  const std::string number = hex("12 ");
  const auto at = readings.find("<" + number + ">");
  ASSERT_NE(at, std::string::npos);
  // The last graphics state opened before the number must be the red one. If another opened in
  // between, the plain search would find a later position and the two would differ.
  EXPECT_EQ(readings.rfind("q 1 0 0 rg", at), readings.rfind("q ", at));
  const auto ohm = readings.find("q 0 0 0 rg 0 0 0 RG 2 Tr ", at);
  // Six characters are the opening bracket, four digits and the closing bracket: one glyph alone,
  // and the one for U+03A9 although U+2126 was typed.
  EXPECT_EQ(readings.substr(readings.find('<', ohm), 6), "<" + hex("\xCE\xA9") + ">");
  // Twenty columns of readings in blue, each 13.5 points further.
  std::size_t blue_sevens = 0;
  // The brackets on both sides make the match exact, so a longer text that holds a 7 is not
  // counted. Each search starts one place after the last match.
  for (auto k = readings.find("<" + hex("7") + ">"); k != std::string::npos; k = readings.find("<" + hex("7") + ">", k + 1))
    ++blue_sevens;
  EXPECT_EQ(blue_sevens, 20u);

  // "Poste" strikes CENTRE in the header; "poste" nothing.
  EXPECT_NE(out.contents(0).find("q 0.42 0.47 0.52 RG 0.6 w "), std::string::npos);
  EXPECT_EQ(out.contents(2).find("q 0.42 0.47 0.52 RG 0.6 w "), std::string::npos);

  // The readings are empty, yet they still count as columns: it is their number that is refused,
  // not their content.
  std::vector<Inputs> too_many(21);
  EXPECT_EQ(thrown([&] { pdf::render_items({zone(ite_testing::reference_zone(), too_many)}, std::nullopt); }).message(),
            "La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");
  EXPECT_EQ(thrown([] { pdf::render_items({}, std::nullopt); }).message(), "Aucune zone à exporter.");
  // A character that cannot be printed refuses the whole export as a validation error; the sheet
  // is not produced with a gap in it.
  inputs["line"] = "Ligne \xF0\x9F\x9A\x84";
  EXPECT_EQ(thrown([&] { pdf::render_items({zone(inputs)}, std::nullopt); }).kind(), domain::ErrorKind::Validation);
}

// The first page draws its template whole under the header band, then pieces
// of it again in the band: each printed text is shown once all the same.
TEST(ItePdf, EachTextOfTheFirstPageIsShownOnce) {
  // How often the words should be shown, by whether the sheet has a logo. SIGNALISATION is the one
  // that changes, since the company's logo takes the place of the small one that carries it.
  struct Case {
    std::string_view words;
    std::size_t without_logo, with_logo;
  };
  const Case cases[] = {
      {"FICHE DE MAINTENANCE DE CIRCUIT DE VOIE ITE", 1, 1},  // the title piece
      {"SIGNALISATION", 1, 0},                                // the small logo's piece, in place of a logo
      {"LONGUEUR", 1, 1},                                     // a label of the band, drawn anew
      {"Shunt", 1, 1},                                        // below the band: the template's own
  };
  for (const bool with_logo : {false, true}) {
    Read out = read(pdf::render_items({zone()}, with_logo ? std::optional(logo()) : std::nullopt));
    const std::string first = out.contents(0);
    for (const Case& c : cases) {
      std::size_t shown = 0;
      // Only the opening bracket is matched, so a text that starts with these words and goes on
      // still counts as showing them.
      for (auto at = first.find("<" + hex(c.words)); at != std::string::npos; at = first.find("<" + hex(c.words), at + 1))
        ++shown;
      EXPECT_EQ(shown, with_logo ? c.with_logo : c.without_logo) << c.words << (with_logo ? " with a logo" : "");
    }
  }
}

TEST(ItePdfWiring, DrawsTheDiagramInPageCoordinates) {
  const auto [x, y] = ite::wiring::bridge_point({33, 175500, 39, 100800});
  // The four numbers are a column, an offset within it, a row and an offset within that. Offsets
  // are divided by 12700 and scaled by 0.9, so x is 445.5 + 20.7 + 12.437 = 478.637.
  EXPECT_NEAR(x, 33 * 13.5 + 20.7 + 175500 / 12700.0 * 0.9, 1e-9);
  // Row 39 enters as 36 rows of 11.7 points. The sum, 421.2 + 41.4 + 7.143 = 469.743, is measured
  // from the top, so it is taken from 842 to give 372.257.
  EXPECT_NEAR(y, 842 - (36 * 11.7 + 41.4 + 100800 / 12700.0 * 0.9), 1e-9);
  // Holds when exactly one of the two results is empty: strikes depend on whether a support is
  // chosen.
  EXPECT_EQ(ite::wiring::support_strikes({{"betSupport", "Platine"}}).empty(), ite::wiring::support_strikes({}).size() > 0);

  const std::string plain = ite::wiring::fuse_boxes({}, glyphs());
  EXPECT_NE(plain.find(hex("10A")), std::string::npos) << "10A is always printed";
  EXPECT_EQ(plain.find(text::blue), std::string::npos) << "no fuse, no blue text";

  const std::string shunt = ite::wiring::shunt_box("2,5 \xCE\xA9", glyphs());
  // The colour is set before the number is printed, so the number is blue; the unit follows in a
  // black state of its own, with a stroke of 0.035 × 10.5 = 0.3675.
  EXPECT_LT(shunt.find(fmt::format("q {} rg", text::blue)), shunt.find("<" + hex("2,5") + ">"));
  EXPECT_NE(shunt.find("q 0 0 0 rg 0 0 0 RG 2 Tr 0.3675 w BT /CorvSans 10.500 Tf"), std::string::npos);
  // With nothing before the sign there is no number to print, so the blue state is not opened
  // either.
  const std::string alone = ite::wiring::shunt_box("\xE2\x84\xA6", glyphs());
  EXPECT_EQ(alone.find(fmt::format("q {} rg", text::blue)), std::string::npos) << "an ohm sign alone: only the unit";
}

struct FocusCase {
  const char* target;
  std::vector<pdf::Box> boxes;
};

TEST(ItePdfFocus, FramesTheFieldOnItsPage) {
  const Inputs inputs = ite_testing::reference_zone();
  // The POSTE – CENTRE header cell: x 213–351, top 72, 35 high, 24 points lower.
  const pdf::Box poste{0, 211 / 595.0, (70 + 24) / 842.0, 142 / 595.0, 39 / 842.0};
  // A header cell can be reached by its own name or through the input it shows, with the same box.
  // A target with no field, an unknown field or an unknown prefix gives no box and does not throw.
  const FocusCase cases[] = {
      {"h:poste", {poste}},
      {"h", {}},
      {"h:quai", {}},
      {"rk:3", {}},
      {"zz:poste", {}},
      {"id:posteCentre", {poste}},
  };
  for (const FocusCase& c : cases) {
    // Compared within a tolerance, since the fractions come from floating-point sums that may be
    // added in another order.
    const auto boxes = pdf::focus_boxes(inputs, c.target);
    ASSERT_EQ(boxes.size(), c.boxes.size()) << c.target;
    for (std::size_t k = 0; k < boxes.size(); ++k)
      for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(boxes[k][i], c.boxes[k][i], 1e-9) << c.target << " " << i;
  }

  // A reading in column 3: the box of column L moved 40.5 points right, on page 1 without the move down.
  const auto l = pdf::focus_boxes(inputs, "rk:0:measured_u1");
  const auto third = pdf::focus_boxes(inputs, "rk:3:measured_u1");
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(l[0][0], 1);
  // Three columns of 13.5 points; the difference is a fraction of the page width and is turned
  // back into points first.
  EXPECT_NEAR((third[0][1] - l[0][1]) * 595, 40.5, 1e-9);
  EXPECT_EQ(third[0][2], l[0][2]);
  // This field is framed by three boxes, so callers must not expect a single one for each target.
  EXPECT_EQ(pdf::focus_boxes(inputs, "rk:x:nature").size(), 3u) << "an unreadable column is column L";
  EXPECT_EQ(pdf::focus_boxes(inputs, "rk:x:nature"), pdf::focus_boxes(inputs, "rk:0:nature"));

  // An input shown by its cell, and the fuse box below it on a plate.
  const auto zone_cell = pdf::focus_boxes(inputs, "id:zone");
  ASSERT_FALSE(zone_cell.empty());
  EXPECT_EQ(zone_cell.front()[0], 0);
  Inputs fused = inputs;
  fused["betFuse"] = "6,3A";
  fused["betSupport"] = "Platine";
  // The last box is the fuse's. On a plate its top is at 554.6; 2 points of margin come off and
  // the sheet's 24-point move is added, giving 576.6.
  const auto fuse = pdf::focus_boxes(fused, "id:betFuse");
  ASSERT_FALSE(fuse.empty());
  EXPECT_NEAR(fuse.back()[2] * 842, 554.6 - 2 + 24, 1e-9);
}

// A PDF of `pages` pages of its own, with an outline and, when `inherited`,
// a MediaBox held by its page tree alone.
std::string document(int pages, const std::string& media_box, bool inherited) {
  QPDF pdf;
  pdf.emptyPDF();
  for (int k = 0; k < pages; ++k) {
    // Built without a MediaBox, so that the page has one only if it is given here or inherited
    // from the tree.
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /Resources << >> >>");
    if (!inherited) page.replaceKey("/MediaBox", QPDFObjectHandle::parse(media_box));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "0 0 m 10 10 l S"));
    // False appends the page at the end; true would put each new page in front and reverse the
    // order.
    pdf.addPage(pdf.makeIndirectObject(page), false);
  }
  if (inherited) pdf.getRoot().getKey("/Pages").replaceKey("/MediaBox", QPDFObjectHandle::parse(media_box));
  // The outline and the page mode are there to be told apart after a merge: the first must go, the
  // second must stay.
  pdf.getRoot().replaceKey("/Outlines", pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 0 >>")));
  pdf.getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
  QPDFWriter writer(pdf);
  // The memory output must be chosen before write(), and the buffer can be fetched only after it.
  writer.setOutputMemory();
  writer.write();
  std::unique_ptr<Buffer> bytes(writer.getBuffer());
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

TEST(ItePdfMerge, JoinsThePagesInOrderUnderOneTree) {
  const std::string two = document(2, "[0 0 595 842]", false);
  // The two documents differ in page size, so the size of a merged page tells which of them it
  // came from.
  const std::string three = document(3, "[0 0 842 1191]", true);
  const std::string merged = pdf::merge_pdfs({two, three});
  ASSERT_TRUE(merged.starts_with("%PDF-1.5"));
  Read out = read(merged);
  ASSERT_EQ(out.pages.size(), 5u);
  EXPECT_EQ(out.pdf->getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 5);
  EXPECT_FALSE(out.pdf->getRoot().hasKey("/Outlines"));
  EXPECT_EQ(out.pdf->getRoot().getKey("/PageMode").getName(), "/UseOutlines") << "the first catalog's entries stay";
  for (std::size_t k = 0; k < 5; ++k) {
    // The merged tree is flat: the root node is the direct parent of each page, whatever tree the
    // page had before.
    EXPECT_EQ(out.pages[k].getKey("/Parent").getObjGen(), out.pdf->getRoot().getKey("/Pages").getObjGen());
    // The second document's inherited MediaBox came down to its pages.
    EXPECT_EQ(out.pages[k].getKey("/MediaBox").unparseResolved(), k < 2 ? "[ 0 0 595 842 ]" : "[ 0 0 842 1191 ]") << k;
  }
  EXPECT_EQ(read(pdf::merge_pdfs({three})).pages.size(), 3u);
  const std::string sheet = pdf::render_items({zone()}, std::nullopt);
  // The same bytes given twice count as two documents: 2 + 2 + 2 pages.
  Read joined = read(pdf::merge_pdfs({sheet, two, sheet}));
  EXPECT_EQ(joined.pages.size(), 6u);
  EXPECT_EQ(joined.pdf->getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(),
            "Fiche de maintenance ITE · zone Z12")
      << "named as its first part";
}

TEST(ItePdfMerge, RefusesNothingUnreadableAndTooMuchBeforeReading) {
  const std::string two = document(2, "[0 0 595 842]", false);
  EXPECT_EQ(thrown([] { pdf::merge_pdfs({}); }).message(), "Impossible de préparer le PDF de maintenance.");
  EXPECT_EQ(thrown([&] { pdf::merge_pdfs({two, "%PDF-1.4 nothing"}); }).message(),
            "Impossible de préparer le PDF de maintenance.");
  // These are views of one string, so 201 documents cost no copies; the number alone is over the
  // limit.
  const std::vector<std::string_view> many(201, two);
  EXPECT_EQ(thrown([&] { pdf::merge_pdfs(many); }).kind(), domain::ErrorKind::Validation);
  // Each half is one byte over, so only the sum passes the limit. Blanks are no PDF, and reading
  // them would give the message for unreadable input: getting this one shows that the size is
  // checked first.
  const std::string big(pdf::max_merge_bytes / 2 + 1, ' ');
  EXPECT_EQ(thrown([&] { pdf::merge_pdfs({big, big}); }).message(),
            "Trop de PDF à assembler : 200 documents et 100 Mo en tout au plus.");
}

// A PDF written byte by byte, as a hostile sender would: the catalog (1),
// the page tree (2), the objects given, and the objects of `packed` in one
// deflated object stream, all found through a cross-reference stream.
std::string raw_pdf(const std::map<int, std::string>& objects, const std::map<int, std::string>& packed = {}) {
  std::string out = "%PDF-1.5\n";
  std::map<int, std::array<long, 3>> entries;  // number → type, field 2, field 3
  // The offset is noted before the body is appended, so it points at the object's number. Type 1
  // means an object standing in the file itself; the last field is its generation.
  const auto put = [&](int number, const std::string& body) {
    entries[number] = {1, static_cast<long>(out.size()), 0};
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  const auto deflated = [](const std::string& data) {
    // compressBound gives the largest size the result can have. compress2 then replaces it with
    // the real one, to which the string is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    compressed.resize(size);
    return compressed;
  };
  // One more than the highest object number, as /Size wants. The object stream and the
  // cross-reference stream each take the next free number from it.
  int size = 1;
  for (const auto& [number, body] : objects) {
    put(number, body);
    size = std::max(size, number + 1);
  }
  if (!packed.empty()) {
    for (const auto& entry : packed) size = std::max(size, entry.first + 1);
    const int stream = size++;
    std::string head, body;
    int index = 0;
    for (const auto& [number, text] : packed) {
      // The head pairs each number with its offset from /First, so the offset is read before the
      // text is added.
      head += std::to_string(number) + " " + std::to_string(body.size()) + " ";
      body += text + "\n";
      // A type 2 row names the stream that holds the object and the object's place within it, in
      // place of an offset in the file.
      entries[number] = {2, stream, index++};
    }
    const std::string data = deflated(head + body);
    put(stream, "<< /Type /ObjStm /N " + std::to_string(packed.size()) + " /First " + std::to_string(head.size()) +
                    " /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" + data +
                    "\nendstream");
  }
  const int xref = size++;
  // The cross-reference stream lists itself, so its entry must be made before the rows are
  // written.
  entries[xref] = {1, static_cast<long>(out.size()), 0};
  std::string rows;
  for (int number = 0; number < size; ++number) {
    const auto found = entries.find(number);
    // A number that no object uses gets a row of zeros, because the rows are found by position and
    // none may be skipped.
    const std::array<long, 3> row = found == entries.end() ? std::array<long, 3>{0, 0, 0} : found->second;
    rows += static_cast<char>(row[0]);
    // Two fields of four bytes, highest byte first, to agree with /W [1 4 4]: an offset of 300 is
    // written 00 00 01 2c.
    for (const long field : {row[1], row[2]})
      for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xff);
  }
  const std::string data = deflated(rows);
  const long at = static_cast<long>(out.size());
  out += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
         " /W [1 4 4] /Root 1 0 R /Length " + std::to_string(data.size()) + " /Filter /FlateDecode >>\nstream\n" +
         data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string one_page_tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
// Left open, so that a caller can add entries before closing the dictionary. The numbers in these
// three strings are fixed: catalog 1, tree 2, and pages from 3 on.
const std::string page_start = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ";

// One page naming a string of `inflated` bytes packed in the object stream.
std::string inflating_to(std::size_t inflated) {
  return raw_pdf({{1, catalog}, {2, one_page_tree}, {3, page_start + "/Held 4 0 R >>"}},
                 {{4, "(" + std::string(inflated, 'A') + ")"}});
}

std::string with_pages(int count) {
  std::string kids;
  std::map<int, std::string> pages;
  for (int k = 0; k < count; ++k) {
    kids += std::to_string(k + 3) + " 0 R ";
    pages[k + 3] = page_start + ">>";
  }
  return raw_pdf({{1, catalog}, {2, "<< /Type /Pages /Count " + std::to_string(count) + " /Kids [" + kids + "] >>"}},
                 pages);
}

// One page and `count` objects more, which nothing names.
std::string declaring(int count) {
  std::map<int, std::string> unused;
  for (int k = 0; k < count; ++k) unused[k + 4] = "null";
  return raw_pdf({{1, catalog}, {2, one_page_tree}, {3, page_start + ">>"}}, unused);
}

// One page naming `count` objects that the file does not hold.
std::string naming_missing(int count) {
  std::string names;
  for (int k = 0; k < count; ++k) names += std::to_string(k + 5) + " 0 R ";
  return raw_pdf({{1, catalog}, {2, one_page_tree}, {3, page_start + "/Many 4 0 R >>"}, {4, "[" + names + "]"}});
}

// The document is numbered from 1, by its place in the list given to the merge. The message is the
// same whichever limit was passed.
std::string too_heavy(int document) {
  return "Le PDF « document " + std::to_string(document) +
         " » est trop lourd à assembler : plus de 2\u00a0000 pages ou données décompressées au-delà de 4 Mo ; "
         "réduisez-le avant de l’ajouter.";
}

TEST(ItePdfMerge, HoldsEachDocumentToItsLimitsAsItIsRead) {
  constexpr std::size_t decoded = std::size_t{4} << 20;
  const std::string two = document(2, "[0 0 595 842]", false);
  struct Case {
    const char* what;
    std::string pdf;
    std::size_t pages;  // 0: refused
  };
  // The packed string's bytes beside it in the object stream: its header, parentheses and line end.
  const std::size_t around = std::string_view("4 0 ()\n").size();
  std::vector<Case> cases;
  cases.push_back({"inflating to the bound", inflating_to(decoded - around), 1});
  cases.push_back({"inflating past it", inflating_to(decoded - around + 1), 0});
  cases.push_back({"2,000 pages", with_pages(2000), 2000});
  cases.push_back({"2,001 pages", with_pages(2001), 0});
  cases.push_back({"900,000 pages", with_pages(900'000), 0});
  cases.push_back({"200,000 objects declared", declaring(200'000 - 5), 1});
  cases.push_back({"200,001 objects declared", declaring(200'000 - 4), 0});
  cases.push_back({"a page naming 1,000,000 missing objects", naming_missing(1'000'000), 0});
  for (Case& c : cases) {
    // Taken before the peak is reset, so that what the test already holds is not charged to the
    // merge.
    const std::size_t before = peak::resident();
    ASSERT_TRUE(peak::reset());
    std::string merged;
    if (c.pages == 0) {
      EXPECT_EQ(thrown([&] { pdf::merge_pdfs({two, c.pdf}); }).message(), too_heavy(2)) << c.what;
    } else {
      // Caught here so that the failure names its case and the cases after it still run.
      try {
        merged = pdf::merge_pdfs({two, c.pdf});
      } catch (const domain::AppError& error) {
        ADD_FAILURE() << c.what << ": " << error.message();
        continue;
      }
    }
    // The subtraction is on unsigned numbers; taking the smaller value gives 0, not a huge number,
    // when the peak is below the start.
    const std::size_t grown = peak::memory() - std::min(peak::memory(), before);
    // What the merge reads is held by its caller; the answer and qpdf's objects are the merge's.
    EXPECT_LE(grown, 2 * merged.size() + c.pdf.size() + (std::size_t{64} << 20)) << c.what;
    if (c.pages != 0) {
      // Two pages more than the case's own, from the small document merged in front. The result is
      // moved only here, as its size was needed for the bound above.
      EXPECT_EQ(read(std::move(merged)).pages.size(), c.pages + 2) << c.what;
    }
    // Lets go of this file before the next case, so that memory does not add up over the loop.
    c.pdf = {};
  }
}

// Written for the outside check (tests/ite/outside/check_pdf.py).
TEST(ItePdfOutside, WritesTheSheetsForTheConsumerTools) {
  // Without a folder to write to, the test is skipped and not failed, so an ordinary run leaves no
  // files.
  const char* out = std::getenv("CORVANTILE_ITE_PDF_OUT");
  if (out == nullptr) GTEST_SKIP() << "run by check_pdf.py";
  std::optional<ite::maintenance::IteLogo> company;
  if (const char* path = std::getenv("CORVANTILE_ITE_PDF_LOGO")) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function. The size
    // given below is fixed and does not come from the file.
    std::vector<std::uint8_t> jpeg((std::istreambuf_iterator<char>(in)), {});
    company = ite::maintenance::IteLogo{std::move(jpeg), 240, 80};
  }
  Inputs inputs = ite_testing::reference_zone();
  inputs["posteCentre"] = "Centre";
  inputs["betFuse"] = "6,3A";
  inputs["betSupport"] = "Platine";
  inputs["visaAgent"] = "AM";
  inputs["entryDate"] = "2026-03-05";
  inputs["measured_u1"] = "12 Ω";
  inputs["notes"] = "Joint isolant remplacé\nà revoir au printemps";
  std::vector<Inputs> releves;
  // The twenty readings carry the values 11 to 30, each different, so a column out of place shows
  // up.
  for (int k = 1; k <= 20; ++k) releves.push_back({{"measured_u1", std::to_string(10 + k)}, {"visaAgent", "BN"}});
  // Opening a stream does not create folders: the one named by the variable must already exist.
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(std::string(out) + "/" + name, std::ios::binary) << bytes;
  };
  const std::string sheet = pdf::render_items({zone(inputs, releves)}, company);
  write("zone.pdf", sheet);
  const std::string collection = pdf::render_collection(
      {{ite_testing::reference_zone(), ite::calculate(ite_testing::reference_zone())}, {inputs, ite::calculate(inputs)}});
  write("collection.pdf", collection);
  write("merged.pdf", pdf::merge_pdfs({sheet, collection}));
  // Where the preview would frame some fields of that sheet: target → boxes.
  nlohmann::json frames = nlohmann::json::object();
  Inputs values = inputs;
  // Takes in header cells, inputs, and the first and last columns of readings, 0 and 20.
  for (const char* target : {"h:repere", "h:ligne", "id:betFuse", "id:shunt", "id:frequency", "rk:0:measured_u1",
                             "rk:20:visaAgent", "id:electrification"})
    frames[target] = pdf::focus_boxes(values, target);
  write("frames.json", frames.dump());
}

}  // namespace ite_maintenance_pdf_test
