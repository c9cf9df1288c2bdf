// The ITE maintenance workbook: the template's parts as filled for one zone,
// the wiring diagram in its drawing, the logo, the further readings in blue,
// the several-zone workbook, and the package itself.
#include "ite/maintenance.hpp"
#include "ite/wiring.hpp"
#include "ite/zip_package.hpp"

#include "domain/app_error.hpp"
#include "tests/domain/app_error_print.hpp"
#include "tests/domain/thrown.hpp"
#include "tests/ite/reference_zone.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace ite_maintenance_workbook_test {

using ite::Calculation;
using ite::Inputs;
using nlohmann::json;
namespace maintenance = ite::maintenance;
namespace wiring = ite::wiring;
namespace zip = ite::zip;

// Only `values` varies between tests. The initialiser is positional, so a member added to or moved
// within `Calculation` shifts these seven arguments.
Calculation calculation(std::map<std::string, json> values = {}) {
  return Calculation{"v", "h", "INCOMPLET", {}, std::nullopt, std::nullopt, std::move(values)};
}

// Loses the archive order, because the map sorts by name; use `names` where order matters. If a
// name occurred twice, `emplace` would keep the first entry's data.
std::map<std::string, std::string> parts(const std::string& package) {
  std::map<std::string, std::string> out;
  // The loop variable is a non-const reference so that the data can be moved out of the vector
  // `zip::read` returns, which lives until the loop ends.
  for (zip::Entry& entry : zip::read(package)) out.emplace(entry.name, std::move(entry.data));
  return out;
}

std::vector<std::string> names(const std::string& package) {
  std::vector<std::string> out;
  for (const zip::Entry& entry : zip::read(package)) out.push_back(entry.name);
  return out;
}

// The XML of cell `name` in `sheet`.
std::string cell(const std::string& sheet, const std::string& name) {
  // The closing quote is part of the search text, so that "A1" does not match the cell "A10".
  const auto start = sheet.find("<c r=\"" + name + "\"");
  // An absent cell gives an empty string, so a later `find` on the result yields npos.
  if (start == std::string::npos) return {};
  const auto close = sheet.find('>', start);
  // An empty cell is written as one self-closing tag and has no "</c>" of its own. Searching for
  // one would run on into the next cell, hence the separate return.
  if (sheet[close - 1] == '/') return sheet.substr(start, close + 1 - start);
  // The 4 is the length of "</c>", so the closing tag is part of the result.
  return sheet.substr(start, sheet.find("</c>", start) + 4 - start);
}

std::string sheet_of(const Inputs& inputs, const Calculation& result = calculation()) {
  return parts(maintenance::render_logo(inputs, result, std::nullopt)).at("xl/worksheets/sheet1.xml");
}

using domain::testing::thrown;

// Ten bytes are enough to carry the JPEG start marker and the JFIF name; there is no picture
// behind them. The size is whatever the caller declares, which lets the tests pass a zero width or
// height.
maintenance::IteLogo jpeg_logo(std::uint32_t width, std::uint32_t height) {
  return {{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F'}, width, height};
}

TEST(IteWorkbook, TemplateHoldsItsEntriesInOrder) {
  EXPECT_EQ(names(std::string(maintenance::template_package())),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml",
                                      "xl/worksheets/_rels/sheet1.xml.rels", "xl/styles.xml", "xl/theme/theme1.xml",
                                      "xl/drawings/drawing4.xml", "xl/drawings/_rels/drawing4.xml.rels",
                                      "xl/media/image1.jpeg", "xl/media/image4.png", "xl/media/image5.png",
                                      "xl/media/logo.png"}));
  const std::string sheet = parts(std::string(maintenance::template_package())).at("xl/worksheets/sheet1.xml");
  // One placeholder per bound cell but O14, each a whole inline text.
  std::size_t count = 0;
  // The search resumes one character after the last hit, so each placeholder is counted once.
  for (auto at = sheet.find("@@CV_"); at != std::string::npos; at = sheet.find("@@CV_", at + 1)) ++count;
  EXPECT_EQ(count, 93u);
  // A placeholder's name is not the address of the cell that holds it: I4 sits in A8 and O12 in
  // AC12, while L116 sits in L116 itself.
  EXPECT_NE(cell(sheet, "A8").find(">@@CV_I4@@</t>"), std::string::npos);
  EXPECT_NE(cell(sheet, "AC12").find(">@@CV_O12@@</t>"), std::string::npos);
  EXPECT_NE(cell(sheet, "L116").find(">@@CV_L116@@</t>"), std::string::npos);
  EXPECT_EQ(sheet.find("@@CV_O14@@"), std::string::npos);
}

TEST(IteWorkbook, EmptyZoneRendersEveryPlaceholderEmpty) {
  const std::string package = maintenance::render_logo({}, calculation(), std::nullopt);
  // Without a logo no entry is added and none moves, so the name list equals the template's.
  EXPECT_EQ(names(package), names(std::string(maintenance::template_package())));
  const auto written = parts(package);
  const auto blank = parts(std::string(maintenance::template_package()));
  const std::string& sheet = written.at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet.find("@@CV_"), std::string::npos);
  EXPECT_NE(cell(sheet, "A10").find("<t xml:space=\"preserve\"></t>"), std::string::npos);
  // With no input these label cells must match the template byte for byte. Labels are rewritten
  // with struck-through runs when an input calls for it, as the next test shows.
  for (const char* label : {"P7", "H36", "AB44", "AB45", "F55", "F56"})
    EXPECT_EQ(cell(sheet, label), cell(blank.at("xl/worksheets/sheet1.xml"), label)) << label;
  EXPECT_EQ(written.at("xl/media/logo.png"), blank.at("xl/media/logo.png"));
  EXPECT_NE(written.at("xl/drawings/drawing4.xml").find("<xdr:ext cx=\"878453\" cy=\"457200\"/>"), std::string::npos);
  EXPECT_NE(written.at("xl/drawings/_rels/drawing4.xml.rels").find("../media/logo.png"), std::string::npos);
}

TEST(IteWorkbook, LabelsAndUnitsFollowTheZone) {
  // The literal for `zone` is split after \x01 because a hex escape takes in as many hex digits as
  // follow, and C is one of them. The control character is not allowed in XML 1.0 and must vanish
  // from the sheet, while < and & are escaped.
  const std::string sheet = sheet_of({{"posteCentre", "Centre"},
                                      {"resistanceReception", "5"},
                                      {"betSupport", "Platine"},
                                      {"rutaSupport", "Châssis"},
                                      {"zone", "A<B & \x01" "C"}},
                                     calculation({{"retainedLength", 1234.5}}));
  // The number 1234.5 is written with a decimal comma, without a thousands separator, and with its
  // unit in the same text.
  EXPECT_NE(cell(sheet, "A10").find(">1234,5 m</t>"), std::string::npos);
  EXPECT_NE(cell(sheet, "A8").find(">A&lt;B &amp; C</t>"), std::string::npos);
  const std::string p7 = cell(sheet, "P7");
  // The cell is split into runs so that one word can be struck and the other left plain. With
  // "Centre" given, POSTE is the struck one.
  EXPECT_NE(p7.find("<strike/><sz val=\"6.5\"/><color rgb=\"FF6B7882\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr>"
                    "<t xml:space=\"preserve\">POSTE</t>"),
            std::string::npos);
  EXPECT_NE(p7.find("<rPr><sz val=\"6.5\"/><color rgb=\"FF6B7882\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr>"
                    "<t xml:space=\"preserve\">CENTRE</t>"),
            std::string::npos);
  // The whole cell is compared: the label becomes one struck run that repeats the bold font, and
  // the cell keeps its style 84 while its type is inlineStr.
  EXPECT_EQ(cell(sheet, "H36"),
            "<c r=\"H36\" s=\"84\" t=\"inlineStr\"><is><r><rPr><b/><strike/><sz val=\"8\"/><color theme=\"1\"/>"
            "<rFont val=\"Arial\"/><family val=\"2\"/></rPr><t xml:space=\"preserve\">Stabilisée à :</t></r></is></c>");
  // For the two supports the struck label is the one that names the given value: "Châssis" strikes
  // AB44 and leaves AB45, "Platine" strikes F56 and leaves F55. This is the reverse of P7, where
  // the other word is struck.
  EXPECT_NE(cell(sheet, "AB44").find("<strike/><sz val=\"8\"/>"), std::string::npos);
  EXPECT_NE(cell(sheet, "AB44").find(">Châssis</t>"), std::string::npos);
  EXPECT_EQ(cell(sheet, "AB45").find("<strike/>"), std::string::npos);
  const std::string f56 = cell(sheet, "F56");
  EXPECT_NE(f56.find("<strike/><sz val=\"10\"/><color theme=\"1\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr>"
                     "<t xml:space=\"preserve\">PLATINE</t>"),
            std::string::npos);
  // The footnote mark is a run of its own, so the strike on PLATINE does not extend to it.
  EXPECT_NE(f56.find("<rPr><sz val=\"10\"/><color theme=\"1\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr>"
                     "<t xml:space=\"preserve\"> (1)</t>"),
            std::string::npos);
  EXPECT_EQ(cell(sheet, "F55").find("<strike/>"), std::string::npos);

  // Lower-case "centre" changes nothing.
  EXPECT_EQ(cell(sheet_of({{"posteCentre", "centre"}}), "P7"), cell(sheet_of({}), "P7"));
}

TEST(IteWorkbook, LogoIsResizedAndAddedLast) {
  const std::string package = maintenance::render_logo({}, calculation(), jpeg_logo(600, 300));
  const auto written = parts(package);
  // The new picture goes after all the template's entries, and the drawing's relation is pointed
  // at it. The template's logo.png stays in the package although the drawing then names the JPEG.
  EXPECT_EQ(names(package).back(), "xl/media/logo.jpeg");
  EXPECT_EQ(written.at("xl/media/logo.jpeg").substr(0, 3), "\xff\xd8\xff");
  // A 600 by 300 picture is twice as wide as it is high, so at a height of 457200 its width is
  // 914400.
  EXPECT_NE(written.at("xl/drawings/drawing4.xml").find("<xdr:ext cx=\"914400\" cy=\"457200\"/>"), std::string::npos);
  EXPECT_NE(written.at("xl/drawings/_rels/drawing4.xml.rels").find("../media/logo.jpeg"), std::string::npos);
  EXPECT_TRUE(written.contains("xl/media/logo.png"));

  // Refused in turn: a PNG signature, a zero width, a zero height, and data one byte longer than
  // `max_logo_bytes`. A zero side would leave no usable ratio for the resizing.
  for (const maintenance::IteLogo& bad :
       {maintenance::IteLogo{{0x89, 'P', 'N', 'G'}, 10, 10}, jpeg_logo(0, 10), jpeg_logo(10, 0),
        maintenance::IteLogo{std::vector<std::uint8_t>(maintenance::max_logo_bytes + 1, 0xff), 10, 10}})
    EXPECT_EQ(thrown([&] { maintenance::render_logo({}, calculation(), bad); }).kind(), domain::ErrorKind::Validation);
}

TEST(IteWorkbook, DrawingCarriesTheWiringDiagram) {
  // Three of the four stabilisation elements name a strap and "/" names none. The bridge 2.0 is a
  // whole number held as a double, and the third connection, "Néant", stands for no link.
  const Calculation result = calculation({{"stabilisationBridges", json::array({"C+ à 4", "2 à 3", "3 à 6", "/"})},
                                          {"rutaFrequencyBridge", "F à F2"},
                                          {"receiverBridge", 2.0},
                                          {"receptionTurns", 7},
                                          {"receptionConnections", json::array({"B", "C", "Néant"})}});
  const std::string drawing =
      parts(maintenance::render_logo({{"betFuse", " 2A "}, {"betSupport", "Platine"}, {"shunt", "2,5 Ω"}}, result,
                                     std::nullopt))
          .at("xl/drawings/drawing4.xml");
  const auto position = [&drawing](std::string_view text) { return drawing.find(text); };
  // Opening tag, connection blocks, straps, then the template's shapes.
  ASSERT_NE(position("name=\"Corvantile CIT reception\""), std::string::npos);
  EXPECT_EQ(position("name=\"Corvantile CIT emission\""), std::string::npos);
  // Order in a drawing part is also stacking order, with later shapes on top, so the connection
  // blocks and straps lie under the template's own shapes.
  EXPECT_LT(position("Corvantile CIT reception"), position("Corvantile pont 9001"));
  EXPECT_LT(position("Corvantile pont 9006"), position("Corvantile pont 12000"));
  EXPECT_LT(position("Corvantile pont 12009"), position("name=\"Corvantile logo\""));
  // The three straps take ten segments, numbered 12000 to 12009. The "/" adds none, so 12010 must
  // be absent.
  EXPECT_EQ(position("Corvantile pont 12010"), std::string::npos);
  EXPECT_NE(position(">7 spires</a:t>"), std::string::npos);
  // The drawing writes an ASCII hyphen here, whereas `cit_lines` returns the same line with the
  // minus sign "−", as the connection test below expects.
  EXPECT_NE(position(">C- à B</a:t>"), std::string::npos);
  EXPECT_EQ(position("Liaisons"), std::string::npos);
  // The fuse on the plate box, the fuse label centred, the shunt split.
  const auto plate = position("name=\"Rectangle 167\"");
  // The fuse is trimmed from " 2A ". The two comparisons place its text between the start of this
  // shape and its closing tag, so the same text in another shape would not do.
  EXPECT_LT(plate, position(">2A</a:t>"));
  EXPECT_LT(position(">2A</a:t>"), drawing.find("</xdr:sp>", plate));
  const auto label = position("name=\"Rectangle 164\"");
  // The substring stops at the end of this shape, so that an anchor belonging to a later shape
  // cannot satisfy the check.
  EXPECT_NE(drawing.substr(label, drawing.find("</xdr:sp>", label) - label).find("anchor=\"ctr\""), std::string::npos);
  EXPECT_NE(position("u=\"sng\"><a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill><a:latin typeface=\"Arial\"/>"
                     "</a:rPr><a:t>SHUNT D'ESSAI:</a:t>"),
            std::string::npos);
  // The shunt "2,5 Ω" is cut by `ohm_split` into two runs, the number in blue and the unit in
  // black like the caption.
  EXPECT_NE(position("<a:srgbClr val=\"2E75B6\"/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>2,5</a:t>"),
            std::string::npos);
  EXPECT_NE(position("<a:srgbClr val=\"000000\"/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t> Ω</a:t>"),
            std::string::npos);
}

TEST(IteWiring, StrapsFollowTheCalculation) {
  const auto count = [](const std::string& xml) {
    std::size_t n = 0;
    for (auto at = xml.find("<xdr:cxnSp>"); at != std::string::npos; at = xml.find("<xdr:cxnSp>", at + 1)) ++n;
    return n;
  };
  const std::string stabilisation =
      wiring::bet_bridges({{"stabilisationBridges", json::array({"C+ à 4", "2 à 3", "3 à 6", "/", "1 à 2"})}});
  EXPECT_EQ(count(stabilisation), 10u);
  EXPECT_NE(stabilisation.find("name=\"Corvantile pont 12009\""), std::string::npos);
  // An element's place in the array sets its column offset in steps of 35000: a strap in first
  // place lies at 35000 (last check of this test), the second at 70000, the third at 105000. A
  // fifth would lie at 175000, so that offset must not occur.
  EXPECT_NE(stabilisation.find("<xdr:col>34</xdr:col><xdr:colOff>70000</xdr:colOff>"), std::string::npos);
  EXPECT_NE(stabilisation.find("<xdr:col>34</xdr:col><xdr:colOff>105000</xdr:colOff>"), std::string::npos);
  EXPECT_EQ(stabilisation.find("<xdr:colOff>175000</xdr:colOff>"), std::string::npos);  // a fifth element: none
  // Nothing is drawn for a terminal joined to itself, for the terminal numbers 7 and 12, for "/",
  // or for a plain string where an array is expected. The result is then an empty string, not an
  // empty wrapper element.
  for (const json& nothing : {json::array({"3 à 3", "7 à 2", " / ", "C+ à 7", "C+ à 12"}), json("C+ à 1")})
    EXPECT_EQ(wiring::bet_bridges({{"stabilisationBridges", nothing}}), "") << nothing.dump();

  // One frequency value can hold several straps joined by " et ". These are drawn at two heights
  // within row 46, 45000 apart.
  const std::string frequency = wiring::bet_bridges({{"betFrequencyBridge", "X à P1 et X à P2 et X à P3"}});
  EXPECT_EQ(count(frequency), 6u);
  EXPECT_NE(frequency.find("<xdr:row>46</xdr:row><xdr:rowOff>110000</xdr:rowOff>"), std::string::npos);
  EXPECT_NE(frequency.find("<xdr:row>46</xdr:row><xdr:rowOff>155000</xdr:rowOff>"), std::string::npos);

  EXPECT_EQ(count(wiring::ruta_bridges({{"receiverBridge", 2.0}})), 3u);
  // The segment number is tied to the kind of strap and is not a running count: the receiver
  // bridge starts at 9004 even when no frequency bridge takes the numbers before it.
  EXPECT_NE(wiring::ruta_bridges({{"receiverBridge", 2}}).find("name=\"Corvantile pont 9004\""), std::string::npos);
  // The receiver bridge must be a number with a whole value in range. 2 and 2.0 are both accepted
  // above, while 2.5, 0, 7 and the text "2" draw nothing.
  for (const json& none : {json(2.5), json(0), json(7), json("2")})
    EXPECT_EQ(wiring::ruta_bridges({{"receiverBridge", none}}), "") << none.dump();
  EXPECT_EQ(wiring::ruta_bridges({{"rutaFrequencyBridge", "F à F5"}}), "");

  // Ends given right to left and bottom to top: the smaller ones in "from".
  EXPECT_NE(wiring::segment(1, {5, 10, 8, 20}, {3, 40, 9, 0})
                .find("<xdr:from><xdr:col>3</xdr:col><xdr:colOff>40</xdr:colOff><xdr:row>8</xdr:row><xdr:rowOff>20"
                      "</xdr:rowOff></xdr:from><xdr:to><xdr:col>5</xdr:col><xdr:colOff>10</xdr:colOff><xdr:row>9"
                      "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>"),
            std::string::npos);

  const auto segments = wiring::bridge_segments(
      calculation({{"rutaFrequencyBridge", "F à F1"}, {"stabilisationBridges", json::array({"1 à 2"})}}));
  // An ASSERT, since `front` and `back` on an empty vector are undefined. The frequency segments
  // come first and the stabilisation segments last.
  ASSERT_EQ(segments.size(), 6u);
  EXPECT_EQ(segments.front().first, (wiring::Anchor{0, 50000, 50, 78660}));
  EXPECT_EQ(segments.back().second, (wiring::Anchor{34, 35000, 40, 100800}));
}

TEST(IteWiring, ConnectionLinesAndShunt) {
  // Flattens each line to text, with "label:" in front of headings, so that one vector comparison
  // covers text, order and kind. The word "reception" selects the `receptionTurns` and
  // `receptionConnections` values.
  const auto texts = [](const Calculation& result) {
    std::vector<std::string> out;
    for (const wiring::Line& line : wiring::cit_lines(result, "reception"))
      out.push_back((line.label ? "label:" : "") + line.text);
    return out;
  };
  // The first connection goes to C−, the second to C+, and the third holds extra links. "Néant"
  // there yields neither a link nor the heading.
  EXPECT_EQ(texts(calculation({{"receptionTurns", 7}, {"receptionConnections", json::array({"B", "C", "Néant"})}})),
            (std::vector<std::string>{"7 spires", "C− à B", "C+ à C"}));
  // The third element is split at " et " and trimmed, and the heading comes before its links.
  // Without a turns value there is no "spires" line.
  EXPECT_EQ(texts(calculation({{"receptionConnections", json::array({"B", "C", "D à F et H à B "})}})),
            (std::vector<std::string>{"C− à B", "C+ à C", "label:Liaisons :", "D à F", "H à B"}));
  // A turns value that is text rather than a number is shown as a bridge. No connection line
  // follows, although the array also holds "C" and "D à F".
  EXPECT_EQ(texts(calculation({{"receptionTurns", "D à F"}, {"receptionConnections", json::array({"/", "C", "D à F"})}})),
            (std::vector<std::string>{"Pont D à F"}));
  for (const char* nothing : {"??", "Néant", " / "}) EXPECT_TRUE(texts(calculation({{"receptionTurns", nothing}})).empty());

  // The unit comes back as a space and Ω, whether the input had a space or not and whether it used
  // Ω or the ohm sign U+2126. A missing number or a missing unit gives an empty half.
  EXPECT_EQ(wiring::ohm_split("2,5 Ω"), std::pair(std::string("2,5"), std::string(" Ω")));
  EXPECT_EQ(wiring::ohm_split(" 2,5\u2126 "), std::pair(std::string("2,5"), std::string(" Ω")));
  EXPECT_EQ(wiring::ohm_split("Ω"), std::pair(std::string(), std::string(" Ω")));
  EXPECT_EQ(wiring::ohm_split(" 0,15 "), std::pair(std::string("0,15"), std::string()));

  // A blank fuse gives an empty optional. Otherwise the flag tells whether `betPlate` is filled,
  // and the text is the fuse. An optional compares directly with a pair and is unequal when empty,
  // so no dereference is needed.
  EXPECT_FALSE(wiring::bet_fuse({{"betFuse", "  "}}));
  EXPECT_EQ(wiring::bet_fuse({{"betFuse", "2A"}}), std::pair(false, std::string("2A")));
  EXPECT_EQ(wiring::bet_fuse({{"betFuse", "2A"}, {"betPlate", "P"}}), std::pair(true, std::string("2A")));
}

TEST(IteWorkbook, FurtherReadingsFillColumnsInBlue) {
  // Twenty readings fill columns M to AF, one each. Column L already belongs to the zone itself,
  // which is why the refusal further down speaks of 21 columns but 20 readings.
  std::vector<Inputs> readings(20);
  for (std::size_t i = 0; i < readings.size(); ++i)
    readings[i] = {{"visaAgent", "Agent " + std::to_string(i)}, {"entryDate", "2026-03-05"}, {"checkShunt", "x"}};
  // Reading 3 is written to column P, three after M, so P65 is the cell that must stay as in the
  // template.
  readings[3]["visaAgent"] = "";
  const auto written = parts(maintenance::render_with_releves({}, calculation(), readings, std::nullopt));
  const std::string& sheet = written.at("xl/worksheets/sheet1.xml");
  const std::string& styles = written.at("xl/styles.xml");
  EXPECT_NE(cell(sheet, "M65").find(">Agent 0</t>"), std::string::npos);
  EXPECT_NE(cell(sheet, "AF65").find(">Agent 19</t>"), std::string::npos);
  EXPECT_NE(cell(sheet, "AF116").find(">05/03/2026</t>"), std::string::npos);
  const std::string blank = parts(std::string(maintenance::template_package())).at("xl/worksheets/sheet1.xml");
  EXPECT_EQ(cell(sheet, "P65"), cell(blank, "P65"));   // an empty value leaves the cell
  EXPECT_EQ(cell(sheet, "M82"), cell(blank, "M82"));   // "x" is no check mark
  EXPECT_EQ(cell(sheet, "AG65"), cell(blank, "AG65"));

  // All reading cells share one format: one blue font, one blue format.
  const auto fonts = maintenance::elements(styles, "fonts", "font");
  const auto formats = maintenance::elements(styles, "cellXfs", "xf");
  const std::string template_styles = parts(std::string(maintenance::template_package())).at("xl/styles.xml");
  const auto blank_fonts = maintenance::elements(template_styles, "fonts", "font");
  const auto blank_formats = maintenance::elements(template_styles, "cellXfs", "xf");
  // Twenty readings over several rows add just one font and one format. An ASSERT, because `back`
  // is used on the list below.
  ASSERT_EQ(fonts.items.size(), blank_fonts.items.size() + 1);
  ASSERT_EQ(formats.items.size(), blank_formats.items.size() + 1);
  EXPECT_NE(std::string(fonts.items.back()).find("<color rgb=\"FF2E75B6\" />"), std::string::npos);
  EXPECT_NE(styles.find("<fonts count=\"" + std::to_string(fonts.items.size()) + "\">"), std::string::npos);
  EXPECT_NE(styles.find("<cellXfs count=\"" + std::to_string(formats.items.size()) + "\">"), std::string::npos);
  // Cell styles are zero-based positions in cellXfs, so the appended format is the count minus
  // one.
  EXPECT_NE(cell(sheet, "M65").find(" s=\"" + std::to_string(formats.items.size() - 1) + "\""), std::string::npos);

  // The twenty-first reading is refused even though it is empty: the limit is on the number of
  // readings, not on filled ones.
  readings.emplace_back();
  const domain::AppError refused = thrown([&] { maintenance::render_with_releves({}, calculation(), readings, std::nullopt); });
  EXPECT_EQ(refused.kind(), domain::ErrorKind::Validation);
  EXPECT_EQ(refused.message(), "La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");

  const std::vector<Inputs> oversized{{{"notes", std::string(ite::max_value_bytes + 1, 'a')}}};
  EXPECT_EQ(thrown([&] { maintenance::render_with_releves({}, calculation(), oversized, std::nullopt); }).message(),
            "Fiche trop volumineuse.");
  // Byte equality of whole packages also requires that the archive holds nothing that changes from
  // one run to the next, such as the current time.
  EXPECT_EQ(maintenance::render_with_releves({}, calculation(), {}, std::nullopt),
            maintenance::render_logo({}, calculation(), std::nullopt));
}

// The readings at the guard's maximum, as the benchmark writes them, with
// the characters the sheet escapes: the sheet and styles hold what setting
// each reading cell one at a time on the workbook without readings gives.
TEST(IteWorkbook, FurtherReadingsAtTheirMaximumAsSetOneCellAtATime) {
  const maintenance::ReleveRows rows = maintenance::releve_rows();
  std::vector<Inputs> readings(maintenance::max_releves);
  for (std::size_t i = 0; i < readings.size(); ++i)
    for (const auto& [row, input] : rows) {
      std::string value = std::to_string(i) + " <&> \x01" + input;
      // `resize` cuts or pads each value to exactly the allowed length. The padding letter runs
      // from 'a' for reading 0 to 't' for reading 19, so a value put in the wrong column shows up.
      value.resize(ite::max_value_bytes, static_cast<char>('a' + i));
      readings[i][input] = std::move(value);
    }
  auto written = parts(maintenance::render_with_releves({}, calculation(), readings, std::nullopt));
  auto expected = parts(maintenance::render_logo({}, calculation(), std::nullopt));
  std::string& sheet = expected.at("xl/worksheets/sheet1.xml");
  // Adds its fonts and formats to the styles in place and returns the format for each row. It is
  // called once for all readings, since the formats are shared between columns.
  const auto formats = maintenance::blue_styles(expected.at("xl/styles.xml"), sheet, rows);
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const std::size_t column = 12 + i;
    // Column 12 is M and 25 is Z; 26 becomes AA and 31 becomes AF. The braces in the second branch
    // build a string of two characters, where parentheses would mean a count and a fill character.
    const std::string letters = column < 26 ? std::string(1, static_cast<char>('A' + column))
                                            : std::string{'A', static_cast<char>('A' + column - 26)};
    for (const auto& [row, input] : rows) {
      const std::string value = maintenance::releve_value(row, input, readings[i].at(input));
      // An empty converted value leaves the template's cell and its style alone, so it must be
      // skipped here too for the parts to match.
      if (value.empty()) continue;
      const auto format = formats.find(row);
      maintenance::set_inline(sheet, letters + std::to_string(row), value,
                              format == formats.end() ? std::nullopt : std::optional(format->second));
    }
  }
  EXPECT_EQ(written, expected);
}

TEST(IteWorkbook, BlueStylesAndInlineCellsOnSmallParts) {
  std::string styles =
      "<styleSheet><fonts count=\"2\"><font><sz val=\"9\"/><color theme=\"1\"/></font><font/></fonts>"
      "<cellXfs count=\"3\"><xf fontId=\"0\"/><xf numFmtId=\"0\"/><xf fontId=\"1\" applyFont=\"1\"></xf></cellXfs>"
      "</styleSheet>";
  const std::string sheet = "<c r=\"L1\" s=\"0\"/><c r=\"L2\" s=\"0\"/><c r=\"L3\" s=\"1\"/><c r=\"L4\" s=\"2\"/>"
                            "<c r=\"L5\"/>";
  // Formats are derived per base format, read from column L. Rows 1 and 2 share base 0 and so get
  // 3; row 5 has no style, which counts as 0, and gets 3 too. Row 3 gets 4 and row 4 gets 5. Row 9
  // has no cell and is left out of the map.
  const auto map = maintenance::blue_styles(styles, sheet, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {9, "f"}});
  EXPECT_EQ(map, (std::map<std::uint32_t, std::uint32_t>{{1, 3}, {2, 3}, {3, 4}, {4, 5}, {5, 3}}));
  // The second xf names no font, so it starts from font 0 and gains fontId and applyFont. Fonts
  // are copied per format, which is why two equal blue fonts appear. A colour is replaced where
  // present and added where missing, and both counts grow by three.
  EXPECT_EQ(styles,
            "<styleSheet><fonts count=\"5\"><font><sz val=\"9\"/><color theme=\"1\"/></font><font/>"
            "<font><sz val=\"9\"/><color rgb=\"FF2E75B6\" /></font><font><sz val=\"9\"/><color rgb=\"FF2E75B6\" />"
            "</font><font><color rgb=\"FF2E75B6\" /></font></fonts><cellXfs count=\"6\"><xf fontId=\"0\"/>"
            "<xf numFmtId=\"0\"/><xf fontId=\"1\" applyFont=\"1\"></xf><xf fontId=\"2\"/>"
            "<xf fontId=\"3\" applyFont=\"1\" numFmtId=\"0\"/><xf fontId=\"4\" applyFont=\"1\"></xf></cellXfs>"
            "</styleSheet>");
  // Worked on a copy because `blue_styles` edits its first argument. Style 9 lies past the six
  // formats and must raise the error.
  std::string beyond = styles;
  EXPECT_EQ(thrown([&] { maintenance::blue_styles(beyond, "<c r=\"L1\" s=\"9\"/>", {{1, "a"}}); }).message(),
            maintenance::error().message());

  std::string cells = "<c r=\"A1\" s=\"4\"><v>1</v></c><c r=\"A10\"/>";
  // Without a format the cell keeps its own style 4, and its old value is replaced whole. A10 is
  // self-closing, so it must be opened, and it gains style 7.
  maintenance::set_inline(cells, "A1", "x<y", std::nullopt);
  maintenance::set_inline(cells, "A10", "z", 7);
  EXPECT_EQ(cells, "<c r=\"A1\" s=\"4\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x&lt;y</t></is></c>"
                   "<c r=\"A10\" s=\"7\" t=\"inlineStr\"><is><t xml:space=\"preserve\">z</t></is></c>");
  // A cell missing from the sheet is an error; `set_inline` does not create it.
  EXPECT_EQ(thrown([&] { maintenance::set_inline(cells, "B1", "z", std::nullopt); }).message(),
            maintenance::error().message());
  EXPECT_EQ(thrown([] { maintenance::elements("<a><b>", "a", "b"); }).message(), maintenance::error().message());
}

TEST(IteWorkbook, CollectionHasOneSheetPerZone) {
  EXPECT_EQ(thrown([] { maintenance::render_collection({}); }).message(), "Aucune zone à exporter dans ce chantier.");
  // A single zone gives exactly the one-zone workbook, under the template's own entry names.
  EXPECT_EQ(maintenance::render_collection({{{}, calculation()}}), maintenance::render_logo({}, calculation(), std::nullopt));

  const std::string package = maintenance::render_collection(
      {{{{"zone", "A/B:C"}}, calculation()}, {{}, calculation()}, {{{"zone", std::string(40, 'Z') + "é"}}, calculation()}});
  const std::vector<std::string> entries = names(package);
  // Unlike the one-zone package, which keeps the template's order, the collection sorts its
  // entries by name.
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  // That is 22: each of the three zones has four entries (sheet, drawing and their relations), and
  // ten are not tied to a sheet, as in the template, where 14 less 4 is also ten.
  EXPECT_EQ(entries.size(), 7u + 4u * 3u + 3u);
  const auto written = parts(package);
  const std::string& workbook = written.at("xl/workbook.xml");
  // The slash and the colon, which Excel does not allow in sheet names, are dropped. An unnamed
  // zone becomes "Zone". The long name is cut to 23 characters, which with the six of "003 - "
  // makes 29, within Excel's limit of 31.
  EXPECT_NE(workbook.find("<sheet name=\"001 - ABC\" sheetId=\"1\" r:id=\"rId1\"/>"), std::string::npos);
  EXPECT_NE(workbook.find("<sheet name=\"002 - Zone\" sheetId=\"2\" r:id=\"rId2\"/>"), std::string::npos);
  EXPECT_NE(workbook.find("<sheet name=\"003 - " + std::string(23, 'Z') + "\""), std::string::npos);
  // localSheetId counts from zero, so 1 is the sheet whose sheetId is 2. The sheet name needs
  // quotes in the ranges because it contains spaces and a hyphen.
  EXPECT_NE(workbook.find("localSheetId=\"1\">'002 - Zone'!$A$3:$AO$63,'002 - Zone'!$A$65:$AO$119</definedName>"),
            std::string::npos);
  // Drawings are numbered after their sheets, so with three zones the template's drawing4 is no
  // longer present.
  EXPECT_NE(written.at("xl/worksheets/_rels/sheet3.xml.rels").find("../drawings/drawing3.xml"), std::string::npos);
  EXPECT_FALSE(written.contains("xl/drawings/drawing4.xml"));
  EXPECT_NE(written.at("[Content_Types].xml").find("/xl/drawings/drawing3.xml"), std::string::npos);
  EXPECT_EQ(written.at("xl/worksheets/sheet2.xml").find("@@CV_"), std::string::npos);
}

TEST(IteWorkbook, PackagesAreDeflatedAndDated1980) {
  const std::string package = maintenance::render_logo(ite_testing::reference_zone(), ite::calculate(ite_testing::reference_zone()), std::nullopt);
  // Local header of the first entry: method 8, time 0, date 1980-01-01.
  ASSERT_GT(package.size(), 30u);
  EXPECT_EQ(package.substr(0, 4), "PK\x03\x04");
  // These six bytes are method, time and date, two bytes each, low byte first. The date packs day
  // 1 and month 1 shifted left by five, 1 + 32 = 0x21, with year 0 meaning 1980. The length is
  // given because the literal contains zero bytes.
  EXPECT_EQ(package.substr(8, 6), std::string("\x08\x00\x00\x00\x21\x00", 6));

  zip::Writer writer;
  writer.add("a.txt", "");
  writer.add("b.txt", std::string(100000, 'b'));
  // `finish` is called on an rvalue, so the writer is used up and must not receive further
  // entries.
  const std::string two = std::move(writer).finish();
  const std::vector<zip::Entry> back = zip::read(two);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].data, std::string(100000, 'b'));

  // The cuts range from nothing at all to one missing byte. A ZIP archive ends with the record
  // that locates its directory, so even the last byte matters.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, two.size() / 2, two.size() - 1})
    EXPECT_THROW(zip::read(two.substr(0, cut)), zip::Error) << cut;
  std::string corrupt = two;
  // Each local header takes 30 bytes plus a five-letter name, so the second entry's data starts a
  // little after byte 70 and byte 80 falls inside it. Flipping bits there must surface as an
  // error, not as altered data.
  corrupt[80] ^= 0x55;  // inside the second entry's deflated bytes
  EXPECT_THROW(zip::read(corrupt), zip::Error);
}

}  // namespace ite_maintenance_workbook_test
