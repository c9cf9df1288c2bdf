// The NS1 request PDF: text runs and wrapping measured with the font's glyph
// map, and the drawn document read back with qpdf (pages, boxes, the texts
// of each page found as the glyph ids the font writes).
#include "ns1/pdf/render.hpp"
#include "tests/ns1/fixture.hpp"
#include "tests/refusal.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <sstream>
#include <string>
#include <vector>

namespace ns1_pdf_test {

using domain::ErrorKind;
using test_refusals::refusal_of;

// The hexadecimal string a text run writes for `words`.
std::string hex(std::string_view words) {
  // Draws on a scratch page and cuts out the part from `<` to `>`, both included, so expected
  // texts go through the same glyph mapping as the rendered ones.
  ns1::pdf::Page page;
  ns1::pdf::text(page, words, 0, 0, 8);
  return page.substr(page.find('<'), page.find('>') - page.find('<') + 1);
}

// `contents` and `sizes` share the page index, counted from 0. The strings are copies and outlive
// the parsed document.
struct Read {
  std::vector<std::string> contents;  // each page's decoded content stream
  std::vector<std::pair<double, double>> sizes;
  std::string title;  // of the information dictionary, with its creator
  std::string creator;
  std::string version;
  // Finds `words` inside longer runs too, since the brackets are dropped: `<0024>` is searched as
  // `0024`. Words that wrapping has split over two runs are not found.
  std::size_t count(std::size_t page, std::string_view words) const {
    std::size_t found = 0;
    const std::string run = hex(words).substr(1, hex(words).size() - 2);
    for (std::size_t at = contents[page].find(run); at != std::string::npos; at = contents[page].find(run, at + 1))
      ++found;
    return found;
  }
  std::size_t total(std::string_view words) const {
    std::size_t sum = 0;
    for (std::size_t p = 0; p < contents.size(); ++p) sum += count(p, words);
    return sum;
  }
};

// `processMemoryFile` reads from the caller's buffer without copying it, so `file` must live as
// long as `pdf`; both last until the return here.
Read read(const std::string& file) {
  QPDF pdf;
  pdf.processMemoryFile("request", file.data(), file.size());
  Read out;
  out.version = pdf.getPDFVersion();
  // Without an information dictionary, `title` and `creator` stay empty and the comparisons on
  // them fail.
  if (QPDFObjectHandle info = pdf.getTrailer().getKey("/Info"); info.isDictionary()) {
    out.title = info.getKey("/Title").getUTF8Value();
    out.creator = info.getKey("/Creator").getUTF8Value();
  }
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle box = page.getKey("/MediaBox");
    // Items 2 and 3 are the upper right corner, which equals width and height for a box that
    // starts at 0, 0.
    out.sizes.emplace_back(box.getArrayItem(2).getNumericValue(), box.getArrayItem(3).getNumericValue());
    // `getStreamData` undoes the stream's compression, without which the hexadecimal runs could
    // not be searched.
    const std::shared_ptr<Buffer> data = page.getKey("/Contents").getStreamData();
    out.contents.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return out;
}

TEST(Ns1PdfText, RunsWriteGlyphIdsAndRefuseCharactersOutsideTheFont) {
  ns1::pdf::Page page;
  ns1::pdf::tinted(page, "A\u00a0é’€—", {0.08, 0.32, 0.39}, 32, 806.5, 18);
  // Six characters give six ids of four digits: A is 0024, the non-breaking space 0003, é 00A9, ’
  // 020F, € 0225 and — 020B.
  EXPECT_EQ(page, "q\n0.08 0.32 0.39 rg\nBT\n/F1 18 Tf\n32 806.5 Td\n<0024000300A9020F0225020B> Tj\nET\nQ\n");
  ns1::pdf::rectangle(page, {1, 1, 1}, 32, 10.25, 531, 1.5);
  EXPECT_EQ(page.substr(page.rfind("q\n")), "q\n1 1 1 rg\n32 10.25 531 1.5 re\nf\nQ\n");

  // The refused text starts with characters the font does have, so an unchanged size shows that
  // nothing is written before the whole run is accepted.
  const std::size_t before = page.size();
  EXPECT_EQ(refusal_of([&] { ns1::pdf::tinted(page, "Relais 漢", {0, 0, 0}, 0, 0, 8); }),
            std::pair(ErrorKind::Validation, std::string("Caractère absent de la police locale : 漢")));
  EXPECT_EQ(page.size(), before) << "a refused run adds nothing";
  EXPECT_EQ(ns1::pdf::glyphs().size(), 668u);
  // Both advances are exact binary fractions (1366/2048 and 1139/2048), so the doubles can be
  // compared for equality.
  EXPECT_EQ(ns1::pdf::width("A€", 10), (0.6669921875 + 0.55615234375) * 10);
  // Measuring does not refuse an unknown character as drawing does.
  EXPECT_EQ(ns1::pdf::width("漢", 10), 10) << "outside the map: one em";
}

TEST(Ns1PdfText, NumbersHaveAtMostThreeDecimalsAndNoExponent) {
  // Every multiple of 1/8 written as the three-decimal fixed form, trailing zeros cut.
  for (int eighths = -4000; eighths <= 4000; ++eighths) {
    const double value = eighths / 8.0;
    // 4/8 goes from `0.500` to `0.5`. 8/8 goes from `1.000` to `1.` and then loses its point. An
    // eighth has at most three decimals, so no rounding enters this loop.
    std::string fixed = fmt::format("{:.3f}", value);
    fixed.erase(fixed.find_last_not_of('0') + 1);
    if (fixed.back() == '.') fixed.pop_back();
    EXPECT_EQ(ns1::pdf::number(value), fixed == "-0" ? "0" : fixed) << eighths;
  }
  // These cases do round: 2/3 goes up to 0.667, -0.0004 becomes 0 without its sign, and
  // 123456789.0625, an exact tie, goes to the even digit 2.
  for (const auto& [value, written] : std::vector<std::pair<double, std::string>>{
           {-0.0, "0"}, {0.08, "0.08"}, {-0.0004, "0"}, {2.0 / 3, "0.667"}, {531 * 3.8 / 4.9, "411.796"},
           {1e20, "100000000000000000000"}, {-1e15, "-1000000000000000"}, {123456789.0625, "123456789.062"}})
    EXPECT_EQ(ns1::pdf::number(value), written) << value;
}

TEST(Ns1PdfText, WrapBreaksAtWordsThenCharacters) {
  const double a = ns1::pdf::width("a", 10);  // 5.5615234375
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // An empty text gives one empty line, blanks alone give none, and a final newline adds an empty
  // line. With room for five letters and a space, `aa aa` fits and the third word moves down. A
  // word wider than the line is cut by characters, and the next word starts a new line if it does
  // not fit after the rest. A non-breaking space breaks like a space, and each invalid UTF-8 byte
  // becomes U+FFFD.
  for (const Case& c : std::vector<Case>{
           {"", 100, {""}},
           {"   \t ", 100, {}},
           {"aa aa aa", a * 5 + ns1::pdf::width(" ", 10), {"aa aa", "aa"}},
           {"aaaaaaa", a * 3, {"aaa", "aaa", "a"}},
           {"aa\n\naa\n", 100, {"aa", "", "aa", ""}},
           {"  aa   aa  ", 100, {"aa aa"}},
           {"aa\u00a0aa", a * 3, {"aa", "aa"}},
           {"aaaa aa", a * 3, {"aaa", "a", "aa"}},
           {"aa\xC3 a\xFF", 100, {"aa\uFFFD a\uFFFD"}},
       })
    EXPECT_EQ(ns1::pdf::wrap(c.text, c.width, 10), c.lines) << c.text;
}

TEST(Ns1PdfRender, ColumnsFollowTheirIndicesAndWeights) {
  ns1::Request request = ns1_testing::request(1);
  // The indices in use are 0 to 3, so these three leave no column to draw.
  request.columns = {4, 5, 6};
  EXPECT_EQ(refusal_of([&] { ns1::pdf::render(request, {ns1_testing::snapshot()}, true); }),
            std::pair(ErrorKind::Validation, std::string("Choisissez au moins une colonne PDF")));

  // The repeated 0 takes no extra share: the weights are 3.8 and 1.1, 4.9 in all. Of 531 points
  // the designation gets 411.796 and the quantity 119.204, starting at x = 32 + 411.796 = 443.796.
  request.columns = {3, 0, 0};
  const Read pdf = read(ns1::pdf::render(request, {ns1_testing::snapshot()}, true));
  const double designation = 531 * 3.8 / 4.9;
  const double quantity = 531 * 1.1 / 4.9;
  // Column start plus half the space the word leaves free, passed through `number` so that it is
  // rounded as in the content stream. The space added in the search ends the number, so a longer
  // one cannot match.
  const std::string centred = ns1::pdf::number(32 + designation + (quantity - ns1::pdf::width("Quantité", 7.5)) / 2);
  EXPECT_NE(pdf.contents[0].find(centred + " "), std::string::npos) << "Quantité centred in its column";
  EXPECT_NE(pdf.contents[0].find(fmt::format("{} ", ns1::pdf::number(32 + designation + (quantity - ns1::pdf::width("1", 8.5)) / 2))),
            std::string::npos)
      << "the quantity centred below it";
  EXPECT_EQ(pdf.count(0, "Repère"), 0u);
  EXPECT_EQ(pdf.count(0, "Désignation NS1"), 1u);
}

TEST(Ns1PdfRender, PagesCarryTheirHeaderFooterAndTraceability) {
  ns1::Request request = ns1_testing::request(40);
  request.landscape = true;
  request.revision = 2;
  std::vector<ns1::Snapshot> snapshots(40, ns1_testing::snapshot("v-1"));
  // One line of 40 comes from another version, and that version does not forbid external
  // communication, so the two traceability blocks differ in their restriction line.
  snapshots[7] = ns1_testing::snapshot("v-2");
  snapshots[7].policy = {{"external_forbidden", false}};
  // One mark with a label and one without: the unknown code is printed as it stands.
  snapshots[3].row.marks = {"annule", "zz_code"};
  const Read pdf = read(ns1::pdf::render(request, snapshots, false));
  // Three pages are the least that give the last loop a page between the first and the
  // traceability page; stopping here also protects the indexing below.
  ASSERT_GE(pdf.contents.size(), 3u);
  const std::size_t pages = pdf.contents.size();
  for (std::size_t p = 0; p < pages; ++p) {
    EXPECT_EQ(pdf.sizes[p], std::pair(842.0, 595.0));
    EXPECT_EQ(pdf.count(p, fmt::format("Corvantile Studio | Révision 2 | {}/{}", p + 1, pages)), 1u) << p;
    EXPECT_EQ(pdf.count(p, "DEMANDE INTERNE  /  Indice 2  /  "), 1u) << p;
  }
  EXPECT_EQ(pdf.total("BROUILLON"), 0u);
  EXPECT_EQ(pdf.version, "1.3");
  EXPECT_EQ(pdf.title, "Demande de matériel NS1 · indice 2");
  EXPECT_EQ(pdf.creator, "Corvantile Studio");
  EXPECT_EQ(pdf.total("MATÉRIELS DEMANDÉS  /  40 ligne(s)"), 1u);
  EXPECT_EQ(pdf.total("Signalements : Annulé, zz_code"), 1u);
  const std::size_t last = pages - 1;
  EXPECT_EQ(pdf.count(last, "Traçabilité et restrictions documentaires"), 1u) << "on a page of its own";
  EXPECT_EQ(pdf.count(last, "Quantité"), 0u);
  EXPECT_EQ(pdf.count(last, "Catalogue structuré : v-1"), 1u) << "one block per version";
  EXPECT_EQ(pdf.count(last, "Catalogue structuré : v-2"), 1u);
  // Once for `v-1`, as `v-2` does not forbid it, whereas the source line below appears in both
  // blocks.
  EXPECT_EQ(pdf.count(last, "Communication externe interdite sans autorisation de l’émetteur."), 1u);
  EXPECT_EQ(pdf.count(last, "Source : IN 2571 / Édition 3 / 2024-05-02"), 2u);
  // v-2's block: an empty restriction line between its SHA-256 and model lines, 12 points apart twice.
  const std::string& last_page = pdf.contents[last];
  // Both blocks print the same SHA-256, so the search from the end picks the later one, `v-2`. If
  // it is missing, `sha` is npos, the next search also gives npos, and the assertion stops the
  // test.
  const std::size_t sha = last_page.rfind(hex("SHA-256 PDF : " + std::string(64, 'a')));
  const std::size_t model = last_page.find(hex("Modèle : ns1-a4-6. Horodatage local. Aucun visa ou signature numérique."), sha);
  ASSERT_NE(model, std::string::npos);
  // Steps back to the nearest `Td` and reads the two numbers on its line: `32 806.5 Td` gives
  // 806.5.
  const auto baseline = [&](std::size_t at) {  // y of the last Td before `at`
    const std::size_t td = last_page.rfind(" Td\n", at);
    const std::size_t start = last_page.rfind('\n', td) + 1;
    double x = 0, y = 0;
    std::istringstream(last_page.substr(start, td - start)) >> x >> y;
    return y;
  };
  // PDF y coordinates grow upwards, so the upper line comes first in the subtraction.
  EXPECT_NEAR(baseline(sha) - baseline(model), 24, 0.01);
  for (std::size_t p = 1; p < last; ++p) EXPECT_EQ(pdf.count(p, "Quantité"), 1u) << "table header repeated on page " << p;
}

// Enough pages for their streams to be compressed on several threads: each
// page still carries its own footer, in order.
TEST(Ns1PdfRender, ALongRequestKeepsItsPagesInOrder) {
  ns1::Request request = ns1_testing::request(300);
  // Sixty words a note make each row several lines high, which takes the document past the 32
  // pages asserted below.
  for (std::size_t i = 0; i < request.lines.size(); ++i)
    for (int word = 0; word < 60; ++word) request.lines[i].note += "ligne" + std::to_string(i) + " ";
  const Read pdf = read(ns1::pdf::render(request, std::vector<ns1::Snapshot>(300, ns1_testing::snapshot()), false));
  const std::size_t pages = pdf.contents.size();
  ASSERT_GT(pages, 32u);
  for (std::size_t p = 0; p < pages; ++p)
    EXPECT_EQ(pdf.count(p, fmt::format("Corvantile Studio | Révision 2 | {}/{}", p + 1, pages)), 1u) << p;
  // The label precedes the first wrapped line of a note alone, so one match means the last request
  // line was drawn once.
  EXPECT_EQ(pdf.total("Note : ligne299 ligne299"), 1u);
}

TEST(Ns1PdfRender, TallBoxesAndRowsBreakAcrossPages) {
  ns1::Request request = ns1_testing::request(1);
  request.revision = 2;
  request.author.clear();
  for (int i = 0; i < 45; ++i) request.author += "ligne " + std::to_string(i) + "\n";
  // A final newline would count as one more, empty line: 46 instead of 45.
  request.author.pop_back();
  request.comment = "Livraison\u00a0urgente";
  ns1::Snapshot tall = ns1_testing::snapshot();
  tall.row.cells[1].clear();
  // The cell has a line per word, 80 in all, more than one page holds.
  for (int i = 0; i < 80; ++i) tall.row.cells[1] += "Relais" + std::to_string(i) + "\n";
  const Read pdf = read(ns1::pdf::render(request, {tall}, true));
  EXPECT_EQ(pdf.total("DEMANDEUR"), 3u) << "45 lines: slices of 20, 20 and 5, each with its label";
  // The box beside the author's is repeated with each slice, though its own text, `PRS 12`, has
  // one line.
  EXPECT_EQ(pdf.total("POSTE / SEI"), 3u);
  EXPECT_EQ(pdf.total("ligne 44"), 1u);
  EXPECT_EQ(pdf.total("DESTINATAIRE"), 0u) << "a blank field is not shown";
  EXPECT_EQ(pdf.total("Commentaire : Livraison urgente"), 1u) << "a non-breaking space prints as a space";
  EXPECT_EQ(pdf.count(0, "BROUILLON  /  Indice 2  /  "), 1u);
  std::size_t with_table = 0;
  // Counts the pages where the table header stands exactly once; a page with two headers would not
  // add to the sum.
  for (std::size_t p = 0; p < pdf.contents.size(); ++p) with_table += pdf.count(p, "Quantité") == 1 ? 1 : 0;
  EXPECT_GE(with_table, 2u) << "a row taller than a page repeats the table header";
  EXPECT_EQ(pdf.total("Relais79"), 1u);

  // The refusal met while drawing the comment leaves `render` as it is, with the character named
  // in its message.
  request.comment = "Relais 漢";
  EXPECT_EQ(refusal_of([&] { ns1::pdf::render(request, {tall}, true); }).second,
            "Caractère absent de la police locale : 漢");
}

}  // namespace ns1_pdf_test
