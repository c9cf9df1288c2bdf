// The « Suivi FA » workbook's pure parts: the rows and bytes of an export,
// the rows read back from any .xlsx file (and its bounds), the header labels,
// the dates and what a row of a site's table gives as a sheet.
#include "fiches_anomalie/fa_excel.hpp"
#include "ite/zip_package.hpp"
#include "tests/domain/app_error_print.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace fa_excel_test {

using fiches_anomalie::fa_excel::FicheAnomalie;
using fiches_anomalie::fa_excel::Row;
namespace fa_excel = fiches_anomalie::fa_excel;
using sync_protocol::fiche_anomalie::Closure;
using sync_protocol::fiche_anomalie::Decision;
using sync_protocol::fiche_anomalie::Signature;

// One message for all structural faults: the reader does not tell the user which part of the
// package failed.
const std::string unreadable = "Validation: Classeur Excel illisible (.xlsx attendu).";

// Gives a refusal as "Kind: message", or "" when the action went through, so a missing refusal
// shows up as a plain text difference. Other exception types are not caught and fail the test.
std::string refusal_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    return std::string(domain::kind_name(error.kind())) + ": " + error.message();
  }
  return "";
}

// The parts by name, without their order; of two parts with the same name the first is kept. Tests
// that check the order use ite::zip::read directly.
std::map<std::string, std::string> parts_of(const std::string& package) {
  std::map<std::string, std::string> parts;
  for (ite::zip::Entry& entry : ite::zip::read(package)) parts.emplace(entry.name, std::move(entry.data));
  return parts;
}

// A package of the given parts, in their order.
std::string package(const std::vector<std::pair<std::string, std::string>>& parts) {
  // The order given here matters to the tests that patch bytes: the part added last has the last
  // directory record, which they find with rfind.
  ite::zip::Writer out;
  for (const auto& [name, data] : parts) out.add(name, data);
  return std::move(out).finish();
}

// A sheet with awkward values: line breaks, characters that XML must escape, and two dates that
// are not plain YYYY-MM-DD. Tests change a copy of it for their own case.
FicheAnomalie full_sheet() {
  FicheAnomalie fa;
  fa.number = 12;
  fa.status = "cloturee";
  fa.origin = "VT";
  fa.poste = "SEI 13";
  fa.centre = "Centre\nNord";
  fa.installation = "Carré C12";
  fa.installation_name = "Rack A&B <1> \"x\" l'entrée";
  fa.reference_docs = "Doc";
  fa.indice = "B";
  fa.description = "Ligne 1\nLigne 2";
  fa.subject = "Signal éteint";
  fa.blocking = true;
  fa.sent = Signature{"Alice", "Responsable", "2024-03-05", "acc"};
  // The time after the day makes this date unfit for the export: its cell stays empty. The closing
  // date below, 2024-3-8, fails for its missing zeros.
  fa.acknowledged = Signature{"Bob", "MOE", "2024-03-06T10:00:00Z", ""};
  fa.decision = Decision{false, "2024-03-07", "Carl", "Obs", "Accord"};
  fa.closure = Closure{"Fait", Signature{"Dan", "Chef", "2024-3-8", ""}};
  return fa;
}

TEST(FaExcelExport, RowsHoldTheColumnsOfTheTable) {
  // Number 0 stands for no number yet. The decision is present but has no value inside, which is
  // not the same as an absent one: the export must not invent a « NON » for it.
  FicheAnomalie taken = full_sheet();
  taken.number = 0;
  taken.status = "bizarre";
  taken.sent.reset();
  taken.decision = Decision{};
  taken.closure.reset();
  // The rows come out as the titles, then the sheets of the first list, then those of the second.
  const std::vector<Row> rows = fa_excel::export_rows({full_sheet()}, {taken}, "Alpha");
  ASSERT_EQ(rows.size(), 3U);
  // The titles and the sheets all have 27 cells, columns A to AA; empty values keep their cell, so
  // a column index means the same in each row.
  for (const Row& row : rows) EXPECT_EQ(row.size(), 27U);
  // The line breaks and the trailing space of these titles are part of the text. The import finds
  // columns by these titles once normalized, so a change here has to stay readable there.
  EXPECT_EQ(rows[0][0], "N° FA");
  EXPECT_EQ(rows[0][2], "Poste\nCentre");
  EXPECT_EQ(rows[0][9], "Reprise Alpha");
  EXPECT_EQ(rows[0][14], "Date de transmission à la Moetx");
  EXPECT_EQ(rows[0][18], "\nAccord étude nécessaire\nOui / Non");
  EXPECT_EQ(rows[0][26], "Date de clôture ");
  // Column 17 and the last one are empty because of the two unfit dates. « NON » in column 18 is a
  // decision with study_required false, and the « NON » in column 9 the reprise flag left at its
  // default. The fourth part of the sender's signature, "acc", has no column.
  EXPECT_EQ(rows[1], (Row{"12", "Cloturée", "SEI 13", "Centre\nNord", "Carré C12", "Rack A&B <1> \"x\" l'entrée", "Doc",
                          "B", "OUI", "NON", "Ligne 1\nLigne 2", "Signal éteint", "Alice", "Responsable", "05/03/2024",
                          "Bob", "MOE", "", "NON", "07/03/2024", "Carl", "Obs", "Accord", "Fait", "Dan", "Chef", ""}));
  // A taken-over sheet: no number yet, an unknown status, a decision of empty parts.
  EXPECT_EQ(rows[2][0], "");
  EXPECT_EQ(rows[2][1], "A envoyer");
  EXPECT_EQ(rows[2][12], "");
  EXPECT_EQ(rows[2][15], "Bob") << "the acknowledgement stands as stored";
  EXPECT_EQ(rows[2][18], "") << "a decision without studyRequired";
  // The empty status, like the unknown one above, falls back to the label of a sheet still to be
  // sent.
  const std::pair<std::string, std::string> labels[] = {
      {"a_envoyer", "A envoyer"}, {"envoyee", "Envoyée"}, {"ar_moe", "A/R MOE"},
      {"cloturee", "Cloturée"},   {"annulee", "Annulée"}, {"", "A envoyer"}};
  for (const auto& [status, label] : labels) {
    FicheAnomalie fa;
    fa.status = status;
    EXPECT_EQ(fa_excel::export_rows({fa}, {}, "x")[1][1], label) << status;
  }
}

TEST(FaExcelExport, DatesOnlyFromAPlainDate) {
  // The text must have exactly the form YYYY-MM-DD and name a real day: 29 February passes in
  // 2024, a leap year, and not in 2023. Anything else gives an empty cell, not the raw text.
  const std::pair<std::string, std::string> dates[] = {
      {"2024-03-05", "05/03/2024"}, {"2024-02-29", "29/02/2024"}, {"2023-02-29", ""}, {"2024-3-5", ""},
      {"2024-03-05T10:00:00Z", ""}, {"05/03/2024", ""},           {"", ""},           {"20240305", ""}};
  for (const auto& [text, shown] : dates) EXPECT_EQ(fa_excel::fr(text), shown) << text;
}

TEST(FaExcelExport, WorkbookPartsInTheirOrderAndForm) {
  FicheAnomalie odd = full_sheet();
  // The last three bytes are U+FFFE, which XML 1.0 forbids like the bell character; tab and
  // carriage return are allowed. Dropping the two leaves "bell tab" and, between the carriage
  // return and "end", two spaces that stood on either side of U+FFFE.
  odd.subject = std::string("bell\x07 tab\t cr\r ") + "\xEF\xBF\xBE" + " end";
  const std::string file = fa_excel::workbook(fa_excel::export_rows({full_sheet(), odd}, {}, "Alpha"));
  const std::vector<ite::zip::Entry> entries = ite::zip::read(file);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                             "xl/worksheets/sheet1.xml"}));
  // Exact sizes of the five parts that do not depend on the rows. A wanted change to the styles or
  // the workbook part has to be followed here. The sixth part is the sheet itself, whose size
  // varies, so the loop stops before it.
  const std::size_t sizes[] = {679, 295, 505, 423, 1095};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(entries[i].data.size(), sizes[i]) << names[i];
  for (const auto& entry : entries) {
    EXPECT_TRUE(entry.data.starts_with(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><)")) << entry.name;
    EXPECT_EQ(entry.data.find("> <"), std::string::npos) << entry.name;
  }
  // Without a comment the end record of a zip is exactly 22 bytes, so it can be cut from the end
  // of the file. Byte 10 is the low byte of the total entry count, and the last two bytes are the
  // comment's length.
  const std::string end = file.substr(file.size() - 22);
  EXPECT_EQ(end.substr(0, 4), std::string("PK\x05\x06"));
  EXPECT_EQ(end[10], 6) << "six entries";
  EXPECT_EQ(end.substr(20), std::string(2, '\0')) << "no comment";
  const std::string& sheet = entries[5].data;
  EXPECT_NE(sheet.find(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)"),
            std::string::npos);
  // Column 11 counted from 1 is K, the description at index 10 of a row: the long text gets the
  // width.
  EXPECT_NE(sheet.find(R"(<col min="11" max="11" width="60" customWidth="1"/>)"), std::string::npos);
  // The number is written as a numeric cell and the status as inline text, so a spreadsheet sorts
  // 2 before 12. The package therefore needs no shared-strings part.
  EXPECT_NE(sheet.find(R"(<row r="2"><c r="A2" s="2"><v>12</v></c><c r="B2" s="2" t="inlineStr">)"), std::string::npos);
  EXPECT_NE(entries[2].data.find(R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">'Suivi FA'!$1:$1</definedName>)"),
            std::string::npos)
      << "the head row printed on every page";
  EXPECT_NE(sheet.find(R"(<row r="1" ht="30" customHeight="1">)"), std::string::npos) << "two lines of titles";
  EXPECT_NE(sheet.find(R"(<c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">N° FA</t></is></c>)"),
            std::string::npos);
  // Ampersand, angle brackets and double quotes are escaped; the apostrophe stays as it is.
  EXPECT_NE(sheet.find("Rack A&amp;B &lt;1&gt; &quot;x&quot; l'entrée"), std::string::npos);
  EXPECT_NE(sheet.find("bell tab\t cr\r  end"), std::string::npos) << "characters XML forbids are left out";
  // The filter covers the whole table: 27 columns end at AA, and the titles with two sheets end at
  // row 3. With no sheet, further down, it shrinks to the title row, A1:AA1.
  EXPECT_TRUE(sheet.ends_with(R"(</sheetData><autoFilter ref="A1:AA3"/><pageMargins left="0.4" right="0.4" top="0.5" bottom="0.5" header="0.3" footer="0.3"/><pageSetup paperSize="9" orientation="landscape" fitToWidth="1" fitToHeight="0"/></worksheet>)"))
      << "printed in landscape, fitted to the width";
  // Local headers: version 20, no flags, deflate, time 0, date 1980-01-01.
  EXPECT_EQ(file.substr(4, 10), std::string("\x14\0\0\0\x08\0\0\0\x21\0", 10));

  // Indexing the map gives an empty text if the part is absent, so a missing sheet would fail the
  // check below and not crash.
  const std::string empty = parts_of(fa_excel::workbook(fa_excel::export_rows({}, {}, "x")))["xl/worksheets/sheet1.xml"];
  EXPECT_TRUE(empty.ends_with(R"(</row></sheetData><autoFilter ref="A1:AA1"/><pageMargins left="0.4" right="0.4" top="0.5" bottom="0.5" header="0.3" footer="0.3"/><pageSetup paperSize="9" orientation="landscape" fitToWidth="1" fitToHeight="0"/></worksheet>)"));
}

// What the export writes, the reader reads back the same.
TEST(FaExcelRead, AnExportReadsBackAsItsRows) {
  FicheAnomalie taken = full_sheet();
  taken.number = 0;
  const std::vector<Row> rows = fa_excel::export_rows({full_sheet()}, {taken}, "Alpha");
  // The comparison includes empty cells at the end of a row, such as the closing date of
  // full_sheet(), so neither side may trim them.
  EXPECT_EQ(fa_excel::sheet_rows(fa_excel::workbook(rows)), rows);
}

// The wanted sheet stands second, in small letters and between spaces: it has to be found by its
// loosely compared name, not by its place.
const std::string workbook_xml =
    R"(<workbook><sheets><sheet name="Notes" sheetId="1" r:id="rId1"/><sheet name=" suivi fa " sheetId="2" r:id="rId2"/></sheets></workbook>)";
// Two forms of target: rId1 is relative to xl/, rId2 starts with a slash and counts from the root
// of the package.
const std::string rels_xml =
    R"(<Relationships><Relationship Id="rId1" Target="worksheets/notes.xml"/><Relationship Id="rId2" Target="/xl/worksheets/other.xml"/></Relationships>)";

TEST(FaExcelRead, SheetChoiceTargetsStringsAndCells) {
  // The second string is split into two formatted runs that must be joined, with the space at the
  // end of the first kept. Its &amp;lt; is unescaped once, to &lt; and not to <.
  const std::string shared =
      R"(<sst><si><t>un</t></si><si><r><rPr><b/></rPr><t>deux </t></r><r><t xml:space="preserve">et &amp;lt;trois&#10;</t></r></si></sst>)";
  // Row 5 skips B and C, which become empty cells. In row 7 the later B7 replaces the empty one,
  // string 9 does not exist and "x" is no index, so both give "". The cells without a column in
  // their reference leave no trace, nor does XFE7, one column past XFD, the last a sheet can have.
  // F7 shows that the result of a formula is read, not the formula.
  const std::string sheet =
      R"(<worksheet><sheetData><row r="5"><c r="A5" t="s"><v>1</v></c><c r="D5"><v>45356</v></c></row>)"
      R"(<row r="6"/><row r="7"><c r="B7"/><c r="C7" t="s"><v>9</v></c><c r="e7" t="s"><v>x</v></c>)"
      R"(<c t="inlineStr"><is><t>sans référence</t></is></c><c r="12"><v>1</v></c><c r="XFE7"><v>far</v></c>)"
      R"(<c r="B7" t="inlineStr"><is><t>B &amp; b</t></is></c><c r="F7" t="str"><f>A1</f><v>&amp;#233;&apos;</v></c></row>)"
      R"(</sheetData></worksheet>)";
  const std::string file = package({{"xl/workbook.xml", workbook_xml},
                                    {"xl/_rels/workbook.xml.rels", rels_xml},
                                    {"xl/sharedStrings.xml", shared},
                                    {"xl/worksheets/other.xml", sheet},
                                    {"xl/worksheets/notes.xml", "<row r=\"1\"><c r=\"A1\"><v>notes</v></c></row>"},
                                    {"xl/vbaProject.bin", "ignored"}});
  // Rows come in file order without padding for their numbers: row 5 is the first result, not the
  // fifth. The empty row 6 is kept as a row without cells.
  EXPECT_EQ(fa_excel::sheet_rows(file),
            (std::vector<Row>{{"deux et &lt;trois\n", "", "", "45356"}, {}, {"", "B & b", "", "", "", "&#233;'"}}));

  // Without a sheet named "Suivi FA", the first; a relative target under xl/.
  const std::string plain = R"(<workbook><sheets><sheet name="Notes" r:id="rId1"/><sheet name="Autre" r:id="rId2"/></sheets></workbook>)";
  // Only the chosen sheet's part has to be there: the second sheet's is absent from this package,
  // and so are the shared strings.
  EXPECT_EQ(fa_excel::sheet_rows(package({{"xl/workbook.xml", plain},
                                          {"xl/_rels/workbook.xml.rels", rels_xml},
                                          {"xl/worksheets/notes.xml", "<row r=\"1\"><c r=\"B1\"><v>notes</v></c></row>"}})),
            (std::vector<Row>{{"", "notes"}}));
}

TEST(FaExcelRead, WhatCannotBeReadIsRefusedAsOne) {
  // A bare row without its surrounding worksheet element is enough for the reader, which keeps the
  // cases below short.
  const std::string sheet = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const std::string good_rels = R"(<Relationships><Relationship Id="rId2" Target="worksheets/s.xml"/></Relationships>)";
  const std::string good_book = R"(<workbook><sheet name="Suivi FA" r:id="rId2"/></workbook>)";
  // Each case breaks one link on the way from the package to the workbook, the relationship, the
  // target and the sheet's bytes. In the climbing case s.xml does exist in the package, so the
  // refusal is about the path and not about a missing part. In the last one, C3 announces a second
  // byte that 28 cannot be.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not a package", "PK\x03\x04 plain bytes of an old .xls"},
      {"no workbook", package({{"xl/_rels/workbook.xml.rels", good_rels}, {"xl/worksheets/s.xml", sheet}})},
      {"no relationships", package({{"xl/workbook.xml", good_book}, {"xl/worksheets/s.xml", sheet}})},
      {"no sheet element",
       package({{"xl/workbook.xml", "<workbook><sheets/></workbook>"}, {"xl/_rels/workbook.xml.rels", good_rels}})},
      {"a chosen sheet without r:id",
       package({{"xl/workbook.xml", R"(<workbook><sheet name="Suivi FA"/></workbook>)"},
                {"xl/_rels/workbook.xml.rels", good_rels}})},
      {"no such relationship",
       package({{"xl/workbook.xml", R"(<workbook><sheet name="Suivi FA" r:id="rId9"/></workbook>)"},
                {"xl/_rels/workbook.xml.rels", good_rels}})},
      {"a relationship without target",
       package({{"xl/workbook.xml", good_book},
                {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId2"/></Relationships>)"}})},
      {"a target climbing out",
       package({{"xl/workbook.xml", good_book},
                {"xl/_rels/workbook.xml.rels",
                 R"(<Relationships><Relationship Id="rId2" Target="../s.xml"/></Relationships>)"},
                {"s.xml", sheet}})},
      {"a sheet part that is no UTF-8",
       package({{"xl/workbook.xml", good_book}, {"xl/_rels/workbook.xml.rels", good_rels},
                {"xl/worksheets/s.xml", "<row r=\"1\"><c r=\"A1\"><v>\xC3\x28</v></c></row>"}})},
  };
  for (const auto& [name, file] : cases)
    EXPECT_EQ(refusal_of([&] { fa_excel::sheet_rows(file); }), unreadable) << name;

  // A shared-strings part that does not read is no failure.
  const std::string book = package({{"xl/workbook.xml", good_book}, {"xl/_rels/workbook.xml.rels", good_rels},
                                    {"xl/sharedStrings.xml", "<si><t>\xFF</t></si>"},
                                    {"xl/worksheets/s.xml", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}});
  // The cell points to string 0 of a list that could not be read, so it comes out empty and the
  // row remains.
  EXPECT_EQ(fa_excel::sheet_rows(book), (std::vector<Row>{{""}}));
}

// A part is refused before it is unpacked when its declared size is over the
// bound, and when it unpacks to more than it declares.
TEST(FaExcelRead, PartsAreBoundedBeforeTheyAreUnpacked) {
  const std::string good_book = R"(<workbook><sheet name="Suivi FA" r:id="rId2"/></workbook>)";
  const std::string rels = R"(<Relationships><Relationship Id="rId2" Target="worksheets/s.xml"/></Relationships>)";
  // The spaces after the row change nothing in the result but make the part over 4,000 bytes long,
  // so that a declared size of 100 is clearly too small.
  const std::string sheet = std::string("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") + std::string(4000, ' ');
  const std::string file =
      package({{"xl/workbook.xml", good_book}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/s.xml", sheet}});
  // The unpatched file must read well first; otherwise the refusals below could have another
  // cause.
  ASSERT_EQ(fa_excel::sheet_rows(file), (std::vector<Row>{{"1"}}));
  // The sheet's size in its directory record (the last one): 24 bytes past its signature.
  const std::size_t record = file.rfind(std::string("PK\x01\x02", 4));
  // Returns a copy of the file with the size field overwritten, lowest byte first as zip stores
  // it. The packed data stays as it was, so just the declaration is wrong.
  const auto declared = [&](std::uint32_t size) {
    std::string patched = file;
    for (int i = 0; i < 4; ++i) patched[record + 24 + i] = static_cast<char>(size >> (8 * i) & 0xff);
    return patched;
  };
  // Nearly 4 GiB, yet below FFFFFFFF, the value that zip reserves to say that the size stands in a
  // zip64 field. The next case is over the bound by a single byte.
  EXPECT_EQ(refusal_of([&] { fa_excel::sheet_rows(declared(0xFFFF'FFF0U)); }), unreadable) << "a bomb's declared size";
  EXPECT_EQ(refusal_of([&] { fa_excel::sheet_rows(declared(fa_excel::max_part_bytes + 1)); }), unreadable);
  // This size is within the bound, so the fault can show only while unpacking: the data goes on
  // after the 100 bytes announced.
  EXPECT_EQ(refusal_of([&] { fa_excel::sheet_rows(declared(100)); }), unreadable) << "more than it declares";
}

// A part unpacked over many pieces comes back whole; a declared size or a
// CRC off by the least is refused.
TEST(FaExcelRead, ALargePartUnpacksWholeAndItsSizeAndChecksumAreChecked) {
  std::string large(600'001, '\0');
  // A fixed seed makes the same bytes in each run, so a failure can be repeated. The state must
  // not be zero, as the xor and shift steps would then give zero forever.
  std::uint32_t state = 2463534242u;
  for (char& c : large) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    c = static_cast<char>('a' + state % 7);  // compressible, yet no long runs
  }
  // The large part is added last so that its directory record can be found from the end; the empty
  // one checks that a part of zero bytes is kept.
  const std::string file = package({{"empty.xml", ""}, {"large.xml", large}});
  const std::vector<ite::zip::Entry> back = ite::zip::read(file);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].data, "");
  // Compared inside EXPECT_TRUE so that a failure does not print 600,001 characters.
  EXPECT_TRUE(back[1].data == large);
  // The large part's directory record is the last one: its CRC 16 bytes past
  // its signature, its size 24.
  const std::size_t record = file.rfind(std::string("PK\x01\x02", 4));
  // Returns a copy with a 32-bit field of the directory record shifted by the given change. The
  // bytes go through unsigned char, since a negative char would spread its sign over the higher
  // bits. The sum is cut back to 32 bits, so a checksum of FFFFFFFF plus 1 becomes 0.
  const auto patched = [&](std::size_t at, std::int64_t change) {
    std::string bytes = file;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[record + at + i])) << (8 * i);
    value = static_cast<std::uint32_t>(value + change);
    for (int i = 0; i < 4; ++i) bytes[record + at + i] = static_cast<char>(value >> (8 * i) & 0xff);
    return bytes;
  };
  // One less means the data runs past its declared size, one more that it ends too early; the
  // third leaves the size right and the checksum wrong.
  const std::pair<std::size_t, std::int64_t> patches[] = {{24, -1}, {24, 1}, {16, 1}};
  for (const auto& [at, change] : patches)
    EXPECT_THROW(ite::zip::read(patched(at, change)), ite::zip::Error) << at << " " << change;
}

// A part unpacked ahead on a thread of its own comes out whole and in order
// whatever room each read gives; its fault is met only once every byte
// before it was read; dropped before its end, it stops.
TEST(FaExcelRead, APartUnpackedAheadComesInOrderAndItsFaultLast) {
  // The length is a multiple of neither 7 nor 4096, so with those rooms the last bytes cannot fill
  // the buffer.
  std::string large(1'000'003, '\0');
  std::uint32_t state = 88172645u;
  for (char& c : large) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    c = static_cast<char>('a' + state % 11);
  }
  const std::string file = package({{"large.xml", large}});
  const ite::zip::Located entry = ite::zip::directory(file).at(0);
  // Reads until the end or a fault: the bytes that came, and whether it failed.
  const auto read_all = [](const std::string& bytes, const ite::zip::Located& at, std::size_t room) {
    // The limit of 1 GiB is far above the part, so it plays no role here; the constructor check
    // further down tests it. bytes is the caller's string and outlives the reader.
    ite::zip::ReadAhead reader(bytes, at, 1u << 30);
    std::string out;
    std::string buffer(room, '\0');
    try {
      while (const std::size_t made = reader.read(buffer.data(), room)) out.append(buffer, 0, made);
      // After the first 0 a second read must give 0 again: the end is a lasting state, not a
      // one-time signal.
      if (reader.read(buffer.data(), room) != 0) return std::pair(out, std::string("bytes after the end"));
    } catch (const ite::zip::Error& error) {
      // The bytes gathered so far are returned with the message, which lets the caller check how
      // much came before the fault.
      return std::pair(out, std::string(error.what()));
    }
    return std::pair(out, std::string());
  };
  // From one byte at a time to a room of 3 MiB, larger than the whole part.
  for (const std::size_t room : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{3} << 20}) {
    const auto [out, fault] = read_all(file, entry, room);
    EXPECT_EQ(fault, "") << room;
    EXPECT_TRUE(out == large) << room << " " << out.size();
  }
  std::string wrong_crc = file;
  // Flips one bit of the checksum in the directory record. The local header keeps the right value,
  // so the test also shows that the directory's copy is the one compared.
  wrong_crc[wrong_crc.rfind(std::string("PK\x01\x02", 4)) + 16] ^= 1;
  const ite::zip::Located wrong = ite::zip::directory(wrong_crc).at(0);
  for (const std::size_t room : {std::size_t{7}, std::size_t{1} << 20}) {
    const auto [out, fault] = read_all(wrong_crc, wrong, room);
    EXPECT_EQ(fault, "zip: bad checksum") << room;
    // All the bytes came before the fault: the checksum can be judged only at the end. Whoever
    // reads ahead must therefore not treat the data as good until read has given 0.
    EXPECT_TRUE(out == large) << room << " " << out.size();
  }
  // A limit one byte below the declared size is refused by the constructor, before any byte is
  // asked for.
  EXPECT_THROW(ite::zip::ReadAhead(file, entry, large.size() - 1), ite::zip::TooLarge);
  // The reader goes out of scope with the rest of the part unread, down to the case where nothing
  // was read at all. Its destructor has to end the unpacking thread; if it waited for room that
  // nobody frees, the test would hang.
  for (const std::size_t taken : {std::size_t{0}, std::size_t{10}, std::size_t{600'000}}) {
    ite::zip::ReadAhead reader(file, entry, 1u << 30);
    std::string buffer(taken, '\0');
    // A read may give fewer bytes than asked, so the loop goes on from where it stands. It ends
    // because the amounts taken are smaller than the part, which has 1,000,003 bytes.
    for (std::size_t done = 0; done < taken;) done += reader.read(buffer.data() + done, taken - done);
    EXPECT_TRUE(buffer == large.substr(0, taken));
  }
}

// A sheet is read as it is unpacked, a window at a time: rows, tags and
// characters cut at any window's end, and a cell wider than a window, read
// as they would whole; a fault anywhere in it refuses the file.
TEST(FaExcelRead, ASheetReadAsItUnpacksIsReadAsAWhole) {
  std::uint32_t state = 2463534242u;
  const auto next = [&state] {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    return state;
  };
  // Characters of one to four bytes in UTF-8, with & and < which become longer references in the
  // file. Mixed at random lengths, they let a window end inside a character or a reference.
  const std::string letters[] = {"a", "é", "€", "\U0001F600", "&", "<", "\n"};
  std::vector<Row> rows{{"N° FA", "Description"}};
  for (int i = 1; i <= 3000; ++i) {
    std::string text;
    for (std::uint32_t length = next() % 400; length > 0; --length) text += letters[next() % 7];
    // Each third row ends with an empty cell, which must survive the reading like the others.
    rows.push_back({std::to_string(i), text, i % 3 == 0 ? "" : "x"});
  }
  // The title row has index 0, so this is the sheet with number 1500. Its cell alone is 700,000
  // bytes, and the é at its end shows that the tail was not lost.
  rows[1500][1] = std::string(700'000, 'w') + "é";
  const std::string file = fa_excel::workbook(rows);
  // Guards the purpose of the test: if the sheet were small enough to unpack in one go, the check
  // below would prove nothing about cuts.
  ASSERT_GT(parts_of(file)["xl/worksheets/sheet1.xml"].size(), 2u << 20);
  EXPECT_TRUE(fa_excel::sheet_rows(file) == rows);

  const std::string book = R"(<workbook><sheet name="Suivi FA" r:id="rId2"/></workbook>)";
  const std::string rels = R"(<Relationships><Relationship Id="rId2" Target="worksheets/s.xml"/></Relationships>)";
  const auto with_sheet = [&](const std::string& sheet) {
    return package({{"xl/workbook.xml", book}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/s.xml", sheet}});
  };
  std::string sheet;
  for (int i = 1; i <= 20'000; ++i) sheet += "<row r=\"" + std::to_string(i) + "\"><c r=\"A1\"><v>é</v></c></row>";
  // The sound sheet has to pass first, so that the refusals below come from the inserted bytes.
  ASSERT_EQ(fa_excel::sheet_rows(with_sheet(sheet)).size(), 20'000u);
  // The first fault lies in the middle, the other two after the last row, where no cell is left to
  // read: the UTF-8 check must cover the whole part. E2 82 is the start of a three-byte character
  // that stops short, and 82 alone continues nothing.
  const std::pair<std::string, std::string> faults[] = {
      {"a byte no UTF-8 far in", sheet.substr(0, 500'001) + "\xC3\x28" + sheet.substr(500'001)},
      {"a character cut at the end", sheet + "\xE2\x82"},
      {"a lone continuation byte at the end", sheet + "\x82"},
  };
  for (const auto& [name, faulty] : faults)
    EXPECT_EQ(refusal_of([&] { fa_excel::sheet_rows(with_sheet(faulty)); }), unreadable) << name;
  // The sheet's CRC in its directory record (the last one), 16 bytes past its signature.
  std::string wrong_crc = with_sheet(sheet);
  // All rows can be read before the checksum is known to be wrong. The call must still refuse the
  // file and not return the rows it already has.
  wrong_crc[wrong_crc.rfind(std::string("PK\x01\x02", 4)) + 16] ^= 1;
  EXPECT_EQ(refusal_of([&] { fa_excel::sheet_rows(wrong_crc); }), unreadable);
}

TEST(FaExcelRead, UnescapesTheReferencesInTheirOrder) {
  // Each reference is replaced once and the result is not looked at again, so &amp;lt; ends as
  // &lt;. What is no valid reference stays as written: an unknown name, zero, the surrogate D800,
  // 1114112 (one past the last code point, 10FFFF), no digits, a sign or a space before them, or a
  // missing semicolon.
  const std::pair<std::string, std::string> texts[] = {
      {"a &lt;b&gt; &quot;c&quot; &apos;d&apos;", "a <b> \"c\" 'd'"},
      {"&amp;lt;", "&lt;"},
      {"x&#10;y", "x\ny"},
      {"&#13;&#xA;&#233;&#xe9;&#176;&#x1F600;", "\r\néé°\U0001F600"},
      {"&nbsp;&#0;&#xD800;&#1114112;&#;&#x;&#-5;&#+5;&# 5;&#12", "&nbsp;&#0;&#xD800;&#1114112;&#;&#x;&#-5;&#+5;&# 5;&#12"},
      {"&amp;amp;", "&amp;"},
      {"plain", "plain"},
  };
  for (const auto& [text, plain] : texts) EXPECT_EQ(fa_excel::xml_unescape(text), plain) << text;
}

TEST(FaExcelImport, HeadersNormalisedAndMapped) {
  // Runs of white space, with line breaks, U+00A0 and U+2028 among them, shrink to one space and
  // are cut at both ends. The accents of the second group are folded after lowering the case,
  // while ä, ö, ü, ñ and œ stay. The space in « N° FA » matters: it is shortened but not added
  // where it is missing.
  const std::pair<std::string, std::string> headers[] = {
      {"Poste\nCentre", "poste centre"},
      {"Date de clôture ", "date de cloture"},
      {"\nAccord étude nécessaire\nOui / Non", "accord etude necessaire oui / non"},
      {"  N°   FA\t", "n° fa"},
      {"ÀÂÇÈÉÊËÎÏÔÙÛ äöüñœ", "aaceeeeiiouu äöüñœ"},
      {"A\u00A0B\u2028C", "a b c"},
      {"", ""},
  };
  for (const auto& [header, label] : headers) EXPECT_EQ(fa_excel::normalized(header), label) << header;

  const Row header = {"N° FA", "Objet", "Statut", "Reprise Alpha", "objet ", "Nom de l’installation", "N°FA", "reprise"};
  // The first column with a label wins: "objet " at index 4 does not replace index 1. Titles that
  // are not known labels, such as « N°FA », get no entry. « Reprise Alpha » is stored under a
  // fixed key, so the lookup does not depend on the company's name.
  const fa_excel::ColumnMap map = fa_excel::column_map(header);
  EXPECT_EQ(map, (fa_excel::ColumnMap{{"n° fa", 0}, {"objet", 1}, {"statut", 2}, {"reprise velmor", 3}}));
}

TEST(FaExcelImport, DatesInTheirAcceptedForms) {
  // Days come first and may have one or two digits. Two-digit years split at 70: 70 is 1970, 69 is
  // 2069. A bare number is a spreadsheet day count, taken from 20000 up to but not including
  // 80000, with its fraction dropped: 45356.75 is 2024-03-05. A three-digit year is taken
  // literally, so 024 is the year 24. A day that does not exist gives "".
  const std::pair<std::string, std::string> dates[] = {
      {"05/03/2024", "2024-03-05"}, {"5/3/2024", "2024-03-05"},   {"05/03/24", "2024-03-05"},
      {"05/03/70", "1970-03-05"},   {"1/1/69", "2069-01-01"},     {" 2024-03-05 ", "2024-03-05"},
      {"2024-3-5", "2024-03-05"},   {"45356", "2024-03-05"},      {"45356.75", "2024-03-05"},
      {"20000", "1954-10-03"},      {"79999.9", "2119-01-10"},    {"80000", ""},
      {"19999", ""},                {"05.03.2024", ""},           {"05/03/2024 10:00", ""},
      {"31/02/2024", ""},           {"le 5 mars", ""},            {"", ""},
      {"005/03/2024", ""},          {"05/03/2024/", ""},          {"5/3/024", "0024-03-05"},
  };
  for (const auto& [cell, date] : dates) EXPECT_EQ(fa_excel::iso(cell), date) << cell;
}

// The header of an export, and a row of the given cells by header text.
struct Table {
  // Taken from a real export, so these tests fail if the export's titles and the labels the import
  // knows drift apart. The header must be declared before columns, which is computed from it.
  Row header = fa_excel::export_rows({}, {}, "Alpha").front();
  fa_excel::ColumnMap columns = fa_excel::column_map(header);

  // Cells that are not named stay empty, and the row has the full width of the header. The key
  // must be the exact title, line breaks and trailing spaces included; a mistyped one is reported
  // by the check.
  Row row(const std::map<std::string, std::string>& cells) const {
    Row out(header.size());
    for (const auto& [text, value] : cells) {
      const auto at = std::ranges::find(header, text);
      EXPECT_NE(at, header.end()) << text;
      out[static_cast<std::size_t>(at - header.begin())] = value;
    }
    return out;
  }
  // Author, order number and time are not in the table: the caller hands them in, and the fixed
  // values here let a test check that they reach the sheet.
  std::optional<FicheAnomalie> sheet(const std::map<std::string, std::string>& cells) const {
    return fa_excel::from_row(row(cells), columns, "auteur", "CMD-7", "2026-01-01T00:00:00Z");
  }
};

TEST(FaExcelImport, NumbersThatGiveASheet) {
  const Table table;
  // A plus sign and outer spaces are allowed; zero, a minus sign, decimals and inner spaces are
  // not. 4294967296 is 2 to the power 32 and must give nothing, where a careless conversion to 32
  // bits would wrap it to 0.
  const std::pair<std::string, std::optional<std::uint32_t>> numbers[] = {
      {"12", 12}, {"+12", 12}, {" 7 ", 7}, {"100000", 100000}, {"", std::nullopt}, {"12a", std::nullopt},
      {"-3", std::nullopt}, {"0", std::nullopt}, {"12.0", std::nullopt}, {"1 2", std::nullopt},
      {"4294967296", std::nullopt}};
  for (const auto& [cell, number] : numbers) {
    const auto fa = table.sheet({{"N° FA", cell}});
    EXPECT_EQ(fa ? std::optional(fa->number) : std::nullopt, number) << cell;
    // row_number must agree with from_row on each cell: if the two read a number differently, a
    // row could be looked up under one number and stored under another.
    EXPECT_EQ(fa_excel::row_number(table.row({{"N° FA", cell}}), table.columns), number) << cell;
    if (fa) {
      EXPECT_EQ(fa->series(), fa_excel::row_series) << "the import looks the number up in this series";
    }
  }
  // A number can be readable and still break the rules of a sheet: from_row returns it and valid()
  // says no. The import counts such a row as invalid, while a row without a number is passed over.
  EXPECT_FALSE(table.sheet({{"N° FA", "100000"}})->valid()) << "the record rules decide";
}

TEST(FaExcelImport, FieldsOfARow) {
  const Table table;
  // There is no « Objet » here, so the subject comes from the description: its first line has 201
  // characters once the outer spaces are cut, and 140 of them are kept, followed by an ellipsis.
  const auto fa = table.sheet({{"N° FA", "3"},
                               {"Statut", "Envoyée"},
                               {"Centre", " Nord "},
                               {"Description de l'anomalie", "  " + std::string(200, 'e') + "é\r\nsuite"},
                               {"FA bloquante pour avancement des VT", "oui"},
                               {"Reprise Alpha", "x"},
                               {"Adressée par ", "Alice"},
                               {"Fonction", "Resp"},
                               {"Date de transmission à la Moetx", "45356"},
                               {"\nAccord étude nécessaire\nOui / Non", "non"}});
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa->origin, "VT");
  EXPECT_EQ(fa->order_number, "CMD-7");
  EXPECT_EQ(fa->poste, "Nord") << "the centre when the poste is empty";
  EXPECT_EQ(fa->centre, "Nord");
  EXPECT_EQ(fa->subject, std::string(140, 'e') + "…");
  EXPECT_TRUE(fa->blocking);
  // Just a yes counts as yes: the "x" in this column leaves the flag false.
  EXPECT_FALSE(fa->reprise);
  EXPECT_EQ(fa->sent, (Signature{"Alice", "Resp", "2024-03-05", ""}));
  ASSERT_TRUE(fa->decision);
  // « non » is an answer, so there is a decision and its value is false. With the "?" further down
  // there is no answer, and no decision is made at all.
  EXPECT_EQ(fa->decision->study_required, false);
  EXPECT_EQ(fa->status, "envoyee");
  EXPECT_EQ(fa->created_by, "auteur");
  EXPECT_EQ(fa->created_at, "2026-01-01T00:00:00Z");
  EXPECT_TRUE(fa->photos.empty());

  // A row with little more than its number still gets a poste and a subject, filled with fixed
  // texts, so that neither is left empty.
  const auto bare = table.sheet({{"N° FA", "4"}, {"\nAccord étude nécessaire\nOui / Non", "?"}});
  EXPECT_EQ(bare->poste, "—");
  EXPECT_EQ(bare->subject, "Anomalie (reprise du suivi FA)");
  EXPECT_FALSE(bare->decision) << "a question mark alone gives no decision";
  // A first line that is short enough is taken whole and without an ellipsis; the second line does
  // not enter the subject.
  EXPECT_EQ(table.sheet({{"N° FA", "5"}, {"Description de l'anomalie", "Court\nsuite"}})->subject, "Court");
  for (const std::string yes : {"oui", "Oui", "OUI", "o"})
    EXPECT_TRUE(table.sheet({{"N° FA", "6"}, {"FA bloquante pour avancement des VT", yes}})->blocking) << yes;
}

TEST(FaExcelImport, StatusFromTheWordAndTheSignatures) {
  const Table table;
  // A name and a readable date make a signature; the function may be missing, as it is here.
  const std::map<std::string, std::string> sent = {{"Adressée par ", "Alice"}, {"Date de transmission à la Moetx", "05/03/2024"}};
  // Takes the cells by value so that the number is added to a copy. It unwraps the result without
  // a check, which holds because the number 9 gives a sheet.
  const auto with = [&](std::map<std::string, std::string> cells) {
    cells.emplace("N° FA", "9");
    return *table.sheet(cells);
  };
  auto closed = sent;
  // The word has a circumflex that the export's own label « Cloturée » lacks; both normalize to
  // the same text. Name and date of the closing signature are handled apart: the date is given
  // here, the name is not.
  closed.insert({{"Statut", "Clôturée"}, {"Date de clôture ", "06/03/2024"}, {"Cloture\nObservation", "Fait"}});
  const FicheAnomalie by_sender = with(closed);
  EXPECT_EQ(by_sender.status, "cloturee");
  ASSERT_TRUE(by_sender.closure);
  EXPECT_EQ(by_sender.closure->signature.name, "Alice") << "the sender closes when no closing name is given";
  EXPECT_EQ(by_sender.closure->observation, "Fait");

  auto undated = sent;
  undated.insert({{"Statut", "Clôturée"}, {"Cloture\nNom", "Dan"}});
  // Without a closing date there is no closing signature, whatever the status word says. The
  // status then falls back to what the remaining signatures support, here the sending.
  EXPECT_EQ(with(undated).status, "envoyee");
  EXPECT_FALSE(with(undated).closure);

  auto closing_elsewhere = closed;
  // Assigned with brackets, as insert would leave the word already in the map unchanged.
  closing_elsewhere["Statut"] = "Envoyée";
  EXPECT_FALSE(with(closing_elsewhere).closure) << "the closure is kept only for a closed word";

  auto cancelled = sent;
  // Cancelling comes from the word alone and needs no signature. As the table has no column for a
  // reason, a fixed one is filled in.
  cancelled["Statut"] = "annulée";
  EXPECT_EQ(with(cancelled).status, "annulee");
  EXPECT_EQ(with(cancelled).cancel_reason, "Annulée (reprise du suivi FA)");
  EXPECT_TRUE(with(cancelled).sent) << "signatures are kept";

  // An acknowledgement without a sending is dropped, although its name and date are both good; the
  // same two cells are kept below, where the sending is there.
  const FicheAnomalie orphan_ack =
      with({{"Statut", "A envoyer"}, {"AR MOE\nNom", "Bob"}, {"AR MOE\nDate", "06/03/2024"}});
  EXPECT_FALSE(orphan_ack.acknowledged);
  EXPECT_EQ(orphan_ack.status, "a_envoyer");

  auto acknowledged = sent;
  acknowledged.insert({{"Statut", "A/R MOE"}, {"AR MOE\nNom", "Bob"}, {"AR MOE\nDate", "06/03/2024"}});
  EXPECT_EQ(with(acknowledged).status, "ar_moe");
  // A date in words cannot be read, so the name alone makes no signature.
  EXPECT_FALSE(with({{"Adressée par ", "Alice"}, {"Date de transmission à la Moetx", "le 5 mars"}}).sent);
}

}  // namespace fa_excel_test
