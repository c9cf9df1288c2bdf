/*
 * Turns anomaly sheets into an .xlsx workbook and reads such a workbook back into sheets. Outward,
 * export_rows lays each sheet out as 27 texts in the order of `layout`, and workbook writes the
 * rows as XML parts into a zip. Inward, sheet_rows goes from the workbook part through its
 * relationships to one sheet's XML and scans it in windows; column_map then ties the head row's
 * labels to positions, and from_row needs that map to read a row. Dates pass through fr on the way
 * out and iso on the way back.
 */
#include "fiches_anomalie/fa_excel.hpp"

#include "domain/app_error.hpp"
#include "ite/zip_package.hpp"

#include <common/decimal.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <limits>
#include <utility>

namespace fiches_anomalie::fa_excel {
namespace {

using domain::AppError;
using sync_protocol::fiche_anomalie::Closure;
using sync_protocol::fiche_anomalie::Decision;
using sync_protocol::fiche_anomalie::Signature;

// Adding a column touches this count, `layout`, `labels`, the Row built in export_rows and the
// fixed $AA$1 in workbook_part; `layout` and that Row match by position alone.
constexpr std::size_t column_count = 27;
// Column XFD, the last a workbook has.
constexpr std::size_t max_columns = 16'384;
// Every position of every row, empty ones included, and the shared strings:
// far above 99,999 sheets of 27 columns, and small enough to hold.
constexpr std::size_t max_cells = 4'194'304;
constexpr std::size_t max_shared_strings = 4'194'304;

struct Column {
  std::string_view header;
  int width;
};

// The header texts and widths; column J's header ends with the company.
constexpr std::array<Column, column_count> layout{{
    {"N° FA", 8},
    {"Statut", 12},
    {"Poste\nCentre", 12},
    {"Centre", 12},
    {"Installation concernée", 24},
    {"Nom de l'installation", 24},
    {"Doc Ref", 18},
    {"Ind", 6},
    {"FA bloquante pour avancement des VT", 12},
    {"Reprise ", 10},
    {"Description de l'anomalie", 60},
    {"Objet", 40},
    {"Adressée par ", 22},
    {"Fonction", 18},
    {"Date de transmission à la Moetx", 14},
    {"AR MOE\nNom", 18},
    {"AR MOE\nFonction", 14},
    {"AR MOE\nDate", 12},
    {"\nAccord étude nécessaire\nOui / Non", 12},
    {"Date de l'accord étude", 12},
    {"Accord étude par", 16},
    {"Accord étude\nobservations", 30},
    {"Décision MOE", 50},
    {"Cloture\nObservation", 24},
    {"Cloture\nNom", 20},
    {"Cloture\nFonction", 16},
    {"Date de clôture ", 14},
}};
// Counted from 0, so 9 is column J; export_rows appends the company there, after the space its
// header ends with.
constexpr std::size_t reprise_column = 9;

// The labels the import knows: the normalised headers of the columns above.
constexpr std::array<std::string_view, column_count> labels{
    "n° fa",
    "statut",
    "poste centre",
    "centre",
    "installation concernee",
    "nom de l'installation",
    "doc ref",
    "ind",
    "fa bloquante pour avancement des vt",
    "reprise velmor",
    "description de l'anomalie",
    "objet",
    "adressee par",
    "fonction",
    "date de transmission a la moetx",
    "ar moe nom",
    "ar moe fonction",
    "ar moe date",
    "accord etude necessaire oui / non",
    "date de l'accord etude",
    "accord etude par",
    "accord etude observations",
    "decision moe",
    "cloture observation",
    "cloture nom",
    "cloture fonction",
    "date de cloture",
};

constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The part names here, in the relationships and in workbook's calls must agree: an .xml part not
// named here is plain application/xml, which a reader does not know as a sheet or as styles.
constexpr std::string_view content_types =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
constexpr std::string_view package_relationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
// The name `Suivi FA` stands in the sheet and in both defined names, and sheet_relationship looks
// for it on import. localSheetId 0 ties the names to the first sheet, counted from 0.
constexpr std::string_view workbook_part =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Suivi FA" sheetId="1" r:id="rId1"/></sheets>)"
    R"(<definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'Suivi FA'!$A$1:$AA$1</definedName>)"
    R"(<definedName name="_xlnm.Print_Titles" localSheetId="0">'Suivi FA'!$1:$1</definedName></definedNames>)"
    R"(</workbook>)";
// rId1 is the id that the sheet element gives in r:id; targets are relative to xl/, the folder of
// the workbook part.
constexpr std::string_view workbook_relationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
// append_row points into cellXfs by position: 0 is the default, 1 the head row, 2 the body. Excel
// keeps the first two fills for none and gray125, so the head's own fill is number 2.
constexpr std::string_view styles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="2"><font><sz val="10"/><name val="Arial"/></font>)"
    R"(<font><b/><sz val="10"/><color rgb="FFFFFFFF"/><name val="Arial"/></font></fonts>)"
    R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FF0B7A75"/></patternFill></fill></fills>)"
    R"(<borders count="2"><border/><border><left style="thin"><color rgb="FFBFC8CD"/></left>)"
    R"(<right style="thin"><color rgb="FFBFC8CD"/></right><top style="thin"><color rgb="FFBFC8CD"/></top>)"
    R"(<bottom style="thin"><color rgb="FFBFC8CD"/></bottom></border></borders>)"
    R"(<cellStyleXfs count="1"><xf/></cellStyleXfs>)"
    R"(<cellXfs count="3"><xf/>)"
    R"(<xf fontId="1" fillId="2" borderId="1" applyFont="1" applyFill="1" applyBorder="1" applyAlignment="1">)"
    R"(<alignment wrapText="1" vertical="center" horizontal="center"/></xf>)"
    R"(<xf borderId="1" applyBorder="1" applyAlignment="1"><alignment wrapText="1" vertical="top"/></xf></cellXfs>)"
    R"(</styleSheet>)";

// Ends inside an open cols element, which workbook fills and closes. The schema fixes the order
// sheetPr, sheetViews, cols, sheetData, autoFilter, pageMargins, pageSetup, so the pieces cannot
// be swapped. fitToPage must be set here for fitToWidth in print_setup to count.
constexpr std::string_view sheet_start =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>)"
    R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
    R"(<cols>)";

// Printed in landscape, the columns fitted to the page width, the head row on every page.
constexpr std::string_view print_setup =
    R"(<pageMargins left="0.4" right="0.4" top="0.5" bottom="0.5" header="0.3" footer="0.3"/>)"
    R"(<pageSetup paperSize="9" orientation="landscape" fitToWidth="1" fitToHeight="0"/>)";

// ---- Common pieces

std::string yes_no(bool value) { return value ? "OUI" : "NON"; }

// status_word reads these labels back: `A/R MOE` gives ar_moe again. A status not listed,
// a_envoyer included, shows as `A envoyer`.
std::string status_label(std::string_view status) {
  if (status == "envoyee") return "Envoyée";
  if (status == "ar_moe") return "A/R MOE";
  if (status == "cloturee") return "Cloturée";
  if (status == "annulee") return "Annulée";
  return "A envoyer";
}

// Column letters of a 0-based index: 0 "A", 25 "Z", 26 "AA".
std::string column_letters(std::size_t index) {
  std::string letters;
  for (;;) {
    letters.insert(letters.begin(), static_cast<char>('A' + index % 26));
    if (index < 26) return letters;
    // The letters have no zero, so each step up takes one off: 26 gives `A`, then 26 / 26 - 1 = 0
    // gives the second `A`; 701 gives `ZZ` and 702 `AAA`.
    index = index / 26 - 1;
  }
}

// ---- Dates

struct Date {
  int year, month, day;
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// 29 February passes in leap years alone: 2000 and 2024 have it, 1900 and 2023 do not. The month
// is checked before it indexes the table.
bool exists(const Date& date) {
  constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (date.month < 1 || date.month > 12 || date.day < 1) return false;
  return date.day <= days[static_cast<std::size_t>(date.month - 1)] + (date.month == 2 && leap(date.year) ? 1 : 0);
}

std::string written(const Date& date, bool day_first) {
  // Ten characters and the ending zero fit, as years have at most four digits, whether they come
  // from digits or from the serial range iso allows.
  char text[16];
  const int length = day_first ? std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year)
                               : std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return std::string(text, static_cast<std::size_t>(length));
}

// A run of `min` to `max` digits at the start of `text`, taken off it.
std::optional<int> digits(std::string_view& text, std::size_t min, std::size_t max) {
  // The calls here ask for at most 4 digits, so the int cannot overflow. On a run shorter than
  // `min` the text is left as it was; digits beyond `max` stay in it and fail the caller's next
  // test.
  std::size_t count = 0;
  int value = 0;
  while (count < text.size() && count < max && text[count] >= '0' && text[count] <= '9')
    value = value * 10 + (text[count++] - '0');
  if (count < min) return std::nullopt;
  text.remove_prefix(count);
  return value;
}

bool separator(std::string_view& text, char c) {
  if (!text.starts_with(c)) return false;
  text.remove_prefix(1);
  return true;
}

// day/month/year, with a year of two digits or of one to four, taking the whole text.
std::optional<Date> day_first(std::string_view text, bool two_digit_year) {
  const auto day = digits(text, 1, 2);
  if (!day || !separator(text, '/')) return std::nullopt;
  const auto month = digits(text, 1, 2);
  if (!month || !separator(text, '/')) return std::nullopt;
  auto year = two_digit_year ? digits(text, 2, 2) : digits(text, 1, 4);
  if (!year || !text.empty()) return std::nullopt;
  // Two-digit years split at 70: 69 becomes 2069 and 70 becomes 1970.
  if (two_digit_year) *year += *year < 70 ? 2000 : 1900;
  const Date date{*year, *month, *day};
  return exists(date) ? std::optional(date) : std::nullopt;
}

// year-month-day taking the whole text.
std::optional<Date> year_first(std::string_view text) {
  // Takes 2024-3-5 as well; fr asks for the padded form itself.
  const auto year = digits(text, 1, 4);
  if (!year || !separator(text, '-')) return std::nullopt;
  const auto month = digits(text, 1, 2);
  if (!month || !separator(text, '-')) return std::nullopt;
  const auto day = digits(text, 1, 2);
  if (!day || !text.empty()) return std::nullopt;
  const Date date{*year, *month, *day};
  return exists(date) ? std::optional(date) : std::nullopt;
}

// The civil date `days` after 1970-01-01.
Date civil(std::int64_t days) {
  // Moves the origin to 0000-03-01, so that a leap day falls at the end of its shifted year. For a
  // cell of 45292 iso passes 19723, and the sum is 739191: era 5, day 8706 of the era, year 23,
  // day 306 of that year.
  days += 719'468;
  // An era is 400 years, 146,097 days; for a negative count the subtraction makes the division
  // round down instead of toward zero.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t of_era = days - era * 146'097;
  // Takes leap days out before dividing by 365: one in 1,460 days, given back once per 36,524, and
  // the era's last day, which would otherwise begin a year 400.
  const std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36'524 - of_era / 146'096) / 365;
  const std::int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, and each five make 153 days. Day 306 gives shifted month 10 and
  // day 1, hence January, and January and February belong to the next civil year: 2024-01-01.
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const auto month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const auto year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

// ---- XML

// Writes `text` escaped for a cell: & < > and the double quote; characters
// XML 1.0 forbids (C0 controls but tab, line feed and carriage return;
// U+FFFE, U+FFFF) are left out.
void append_cell_text(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE and U+FFFF are written EF BF BE and EF BF BF; the loop's own step passes the third
    // byte.
    if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
      i += 2;
      continue;
    }
    out += c;
  }
}

// `number` is the row of the sheet, counted from 1, and the style is a position in cellXfs of
// `styles`. Column 26 of row 3 gets the reference `AA3`.
void append_row(std::string& out, const Row& row, std::size_t number) {
  const std::string row_number = std::to_string(number);
  const std::string_view style = number == 1 ? "1" : "2";
  // The head row holds two lines of its wrapped titles.
  out += "<row r=\"" + row_number + (number == 1 ? "\" ht=\"30\" customHeight=\"1\">" : "\">");
  for (std::size_t column = 0; column < row.size(); ++column) {
    const std::string reference = column_letters(column) + row_number;
    out += "<c r=\"" + reference + "\" s=\"";
    out += style;
    // The sheet number is written as a number, so that Excel sorts and filters it as one.
    if (number > 1 && column == 0 && common::parse_unsigned32(row[column])) {
      out += "\"><v>" + row[column] + "</v></c>";
      continue;
    }
    // Inline strings need no shared-strings part, and a text that looks like a formula or a date
    // stays text. xml:space keeps outer spaces, such as the one ending `Adressée par `.
    out += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    append_cell_text(out, row[column]);
    out += "</t></is></c>";
  }
  out += "</row>";
}

// The pieces of `text` that follow each occurrence of `delimiter`, each up
// to the next occurrence; the text before the first is dropped.
template <class Each>
void each_piece(std::string_view text, std::string_view delimiter, Each each) {
  std::size_t at = text.find(delimiter);
  while (at != std::string_view::npos) {
    const std::size_t start = at + delimiter.size();
    const std::size_t next = text.find(delimiter, start);
    // `each` gives false to stop early. A piece reaches to the next delimiter, not to the end of
    // its element, so the callers cut it or take the first match in it.
    if (!each(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start))) return;
    at = next;
  }
}

// The value written after the first `name="` of `piece`, up to the next
// double quote; none without both.
std::optional<std::string_view> attribute(std::string_view piece, std::string_view name) {
  for (std::size_t found = piece.find(name); found != std::string_view::npos; found = piece.find(name, found + 1)) {
    // A name that also stands inside a value or a longer word does not end the search unless `="`
    // follows it.
    if (piece.substr(found + name.size(), 2) != "=\"") continue;
    const std::size_t start = found + name.size() + 2;
    const std::size_t end = piece.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return piece.substr(start, end - start);
  }
  return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // `from` must not be empty, or the search would stay at one place forever. The result is built
  // aside in one pass, so what was put in is not searched again.
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
    out.append(text, at, found - at);
    out += to;
  }
  out.append(text, at);
  text = std::move(out);
}

// Every "&#N;" and "&#xH;" naming a character XML admits becomes that
// character (spreadsheet programs write any non-ASCII letter so); any other
// stays as written.
void decode_character_references(std::string& text) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find("&#", at)) != std::string::npos;) {
    const std::size_t end = text.find(';', found + 2);
    // Without a `;` further on, no later reference can end either; the rest is copied as it
    // stands.
    if (end == std::string::npos) break;
    std::string_view digits(text.data() + found + 2, end - found - 2);
    const bool hex = digits.starts_with('x');
    if (hex) digits.remove_prefix(1);
    std::uint32_t code = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
    // Surrogates, U+FFFE and U+FFFF are kept out, and so is 0, the value a failed parse leaves.
    const bool admitted = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                          (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    out.append(text, at, found - at);
    // The number must fill the whole space up to the `;`, in at most 8 digits: `&#233;` and
    // `&#xE9;` both give `é`, while `&#12a;` and `&#xD800;` stay as written.
    if (digits.empty() || error != std::errc() || last != digits.data() + digits.size() || digits.size() > 8 ||
        !admitted || !std::isxdigit(static_cast<unsigned char>(digits.front()))) {
      out.append(text, found, end + 1 - found);
    } else {
      out += common::from_code_points(std::u32string(1, static_cast<char32_t>(code)));
    }
    at = end + 1;
  }
  if (at == 0) return;
  out.append(text, at);
  text = std::move(out);
}

// The texts of the <t> runs of `piece`, unescaped and joined: a run begins
// after each "<t" and ends at the next one; its text runs from its first '>'
// to the first "</t>" after it. One pass over the run's '<'.
std::string run_text(std::string_view piece) {
  // Rich text splits one string into several runs: `<r><t>ab</t></r><r><t>cd</t></r>` gives
  // `abcd`.
  std::string text;
  std::size_t at = piece.find("<t");
  while (at != std::string_view::npos) {
    const std::size_t start = at + 2;
    const std::size_t open = piece.find('>', start);
    std::size_t close = std::string_view::npos;
    // The inner loop sets this to the next `<t`; if it finds none, the outer loop ends after this
    // run.
    at = std::string_view::npos;
    for (std::size_t p = piece.find('<', start); p != std::string_view::npos; p = piece.find('<', p + 1)) {
      const std::string_view tag = piece.substr(p + 1, 3);
      if (tag.starts_with('t')) {
        at = p;
        break;
      }
      if (close == std::string_view::npos && open != std::string_view::npos && p > open && tag == "/t>") close = p;
    }
    // An empty `<t/>` or a run left open adds nothing.
    if (close == std::string_view::npos) continue;
    const std::string_view written = piece.substr(open + 1, close - open - 1);
    if (written.find('&') == std::string_view::npos) text += written;
    else text += xml_unescape(written);
  }
  return text;
}

// The text after the first <v> of `body`, up to </v> or a second <v>; none
// without a <v>.
std::optional<std::string_view> value_text(std::string_view body) {
  const std::size_t open = body.find("<v>");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + 3;
  // npos is the largest value, so min takes whichever tag is there and gives npos when neither is.
  const std::size_t end = std::min(body.find("</v>", start), body.find("<v>", start));
  return body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The 0-based column of a reference's leading letters; none without letters
// or past column XFD.
std::optional<std::size_t> column_of(std::string_view reference) {
  std::size_t number = 0;
  std::size_t letters = 0;
  for (const char c : reference) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (!upper && !(c >= 'a' && c <= 'z')) break;
    // Letters count from 1 to 26: `AA` is 1 * 26 + 1 = 27, giving column 26, and `XFD` is 16,384.
    // Stopping past that bound also keeps a long run of letters from overflowing.
    number = number * 26 + static_cast<std::size_t>((upper ? c - 'A' : c - 'a') + 1);
    if (number > max_columns) return std::nullopt;
    ++letters;
  }
  if (letters == 0) return std::nullopt;
  return number - 1;
}

AppError unreadable() { return AppError::validation("Classeur Excel illisible (.xlsx attendu)."); }

// The bytes of a sheet unpacked at a time: enough to read in the cache.
constexpr std::size_t window_bytes = std::size_t{1} << 18;

// The length of `text` without the character its last bytes begin and do
// not finish, if any: a window cut there is checked as UTF-8 piece by piece
// as it would be whole.
std::size_t whole_characters(std::string_view text) {
  // A character has at most four bytes, so the lead of an unfinished one is among the last three.
  // A text ending in E2 82, two of the three bytes of `€`, meets E2 at back = 2; 3 > 2, so both
  // bytes wait for the next window.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, text.size()); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0u) == 0x80u) continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? text.size() - back : text.size();
  }
  // Empty, or only continuation bytes in reach: the end of a four-byte character or no UTF-8,
  // which the check in scan tells.
  return text.size();
}

// The parts of one file that the reader takes, within the bounds of a part
// and of all of them.
class Parts {
 public:
  explicit Parts(std::string_view file) : file_(file) {}

  // The part as UTF-8 text; none when it is missing, does not unpack or is
  // no UTF-8. Unreadable when it would pass a bound.
  std::optional<std::string> text(std::string_view name) {
    std::optional<std::string> part;
    try {
      // What is left of the total caps this part too. The subtraction is unsigned, so it relies on
      // used_ staying within max_parts_bytes.
      part = ite::zip::read_entry(file_, name, std::min(max_part_bytes, max_parts_bytes - used_));
    } catch (const ite::zip::TooLarge&) {
      throw unreadable();
    } catch (const ite::zip::Error&) {
      // Not yet a refusal: sheet_rows can go on without shared strings, while required turns a
      // missing part into the error.
      return std::nullopt;
    }
    if (!part || !common::is_utf8(*part)) return std::nullopt;
    used_ += part->size();
    return part;
  }

  std::string required(std::string_view name) {
    std::optional<std::string> part = text(name);
    if (!part) throw unreadable();
    return std::move(*part);
  }

  // The part, which must be there and be UTF-8, fed to `scan` a window at a
  // time as it is unpacked ahead on a thread of its own, none of it held
  // whole: `scan(text, last)` is
  // given the window's checked text and gives back how many of its leading
  // bytes it is done with; the next window begins with the others.
  template <class Scan>
  void scan(std::string_view name, Scan&& each) {
    try {
      const std::vector<ite::zip::Located> entries = ite::zip::directory(file_);
      const auto entry = std::ranges::find(entries, name, &ite::zip::Located::name);
      if (entry == entries.end()) throw unreadable();
      ite::zip::ReadAhead reader(file_, *entry, std::min(max_part_bytes, max_parts_bytes - used_));
      std::string window(window_bytes, '\0');
      std::size_t filled = 0, checked = 0;
      for (;;) {
        // The callback kept a full window, as with a cell longer than it. Doubling makes room; a
        // read into no space would give 0 bytes and pass for the end of the part.
        if (filled == window.size()) window.resize(window.size() * 2);
        const std::size_t made = reader.read(window.data() + filled, window.size() - filled);
        filled += made;
        const bool last = made == 0;
        // Before the end, an unfinished last character waits for its other bytes; at the end it is
        // included, so that the check refuses it. Bytes before `checked` passed in an earlier
        // round and are not checked again.
        const std::size_t cut =
            last ? filled : checked + whole_characters(std::string_view(window).substr(checked, filled - checked));
        if (!common::is_utf8(std::string_view(window).substr(checked, cut - checked))) throw unreadable();
        checked = cut;
        const std::size_t done = each(std::string_view(window.data(), cut), last);
        if (last) break;
        // The kept bytes move to the front and both counts shift with them. `each` must not be
        // done with more than the `cut` bytes it was given, or `checked` would wrap below zero.
        // memmove, because the two ranges may overlap.
        std::memmove(window.data(), window.data() + done, filled - done);
        filled -= done;
        checked -= done;
      }
    } catch (const ite::zip::Error&) {
      throw unreadable();
    }
  }

 private:
  std::string_view file_;
  // The unpacked bytes text has given back so far; scan is held to what they leave.
  std::size_t used_ = 0;
};

bool equals_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Prefers the sheet named `Suivi FA`, whatever its case and outer spaces, to the first of the
// workbook. The space ending the delimiter keeps `<sheets>` out.
std::string sheet_relationship(std::string_view workbook_text) {
  std::optional<std::string_view> chosen;
  // The outer optional tells that a sheet was seen, the inner one whether it has an r:id. The
  // fallback is thus the very first sheet, not the first that has an id.
  std::optional<std::optional<std::string_view>> first;
  each_piece(workbook_text, "<sheet ", [&](std::string_view piece) {
    const std::optional<std::string_view> id = attribute(piece, "r:id");
    if (!first) first = id;
    const std::optional<std::string_view> name = attribute(piece, "name");
    if (id && name && equals_ascii_case(common::trim_unicode_whitespace(xml_unescape(*name)), "Suivi FA")) {
      chosen = id;
      return false;
    }
    return true;
  });
  if (!chosen && first) chosen = *first;
  if (!chosen) throw unreadable();
  return std::string(*chosen);
}

std::string sheet_entry(std::string_view relationships, std::string_view id) {
  std::optional<std::string_view> target;
  bool found = false;
  each_piece(relationships, "<Relationship ", [&](std::string_view piece) {
    if (attribute(piece, "Id") != id) return true;
    found = true;
    target = attribute(piece, "Target");
    return false;
  });
  if (!found || !target) throw unreadable();
  // Targets are relative to xl/ unless they begin with a slash: `worksheets/sheet1.xml` and
  // `/xl/worksheets/sheet1.xml` both give the entry `xl/worksheets/sheet1.xml`.
  return target->starts_with('/') ? std::string(target->substr(1)) : "xl/" + std::string(*target);
}

std::vector<std::string> shared_strings(std::string_view text) {
  std::vector<std::string> strings;
  each_piece(text, "<si>", [&strings](std::string_view piece) {
    if (strings.size() == max_shared_strings) throw unreadable();
    // Cells name a string by its position, so an entry without text is still added, as an empty
    // one, to keep the later ones in place.
    strings.push_back(run_text(piece.substr(0, piece.find("</si>"))));
    return true;
  });
  return strings;
}

// `value` covers the other types too, such as numbers, booleans and formula results: their <v>
// text is taken as written.
enum class CellType { shared, inline_string, value };

// The type a cell's tag writes: t="s" anywhere in it, else t="inlineStr"
// anywhere, else a value; told in one pass over its `t="`.
CellType cell_type(std::string_view tag) {
  bool inline_string = false;
  for (std::size_t at = tag.find("t=\""); at != std::string_view::npos; at = tag.find("t=\"", at + 1)) {
    const std::string_view rest = tag.substr(at + 3);
    if (rest.starts_with("s\"")) return CellType::shared;
    if (rest.starts_with("inlineStr\"")) inline_string = true;
  }
  return inline_string ? CellType::inline_string : CellType::value;
}

std::string cell_value(std::string_view tag, std::string_view body, const std::vector<std::string>& shared) {
  const CellType type = cell_type(tag);
  if (type == CellType::shared) {
    const std::optional<std::string_view> index = value_text(body);
    const std::optional<std::uint32_t> number = index ? common::parse_unsigned32(*index) : std::nullopt;
    // An index that is missing, no number or past the table gives an empty cell, not an error.
    return number && *number < shared.size() ? shared[*number] : std::string();
  }
  if (type == CellType::inline_string) return run_text(body);
  const std::optional<std::string_view> value = value_text(body);
  if (!value) return {};
  // Numbers stay text, so a date stays its serial number until iso reads it.
  return value->find('&') == std::string_view::npos ? std::string(*value) : xml_unescape(*value);
}

// The rows of a sheet's XML, read a window at a time in one pass over its
// '<': a row runs from its "<row " to the next one or to its first "</row>",
// a cell from its "<c " to the next one or to the end of its row.
class SheetScanner {
 public:
  explicit SheetScanner(const std::vector<std::string>& shared) : shared_(shared) {}

  // Reads `text` on from where the last window stopped; gives how many of
  // its leading bytes no row still needs. `last`: the sheet ends there.
  std::size_t operator()(std::string_view text, bool last) {
    // Whether `tag` is written at `at`, told by its second byte first.
    const auto opens = [&text](std::size_t at, std::string_view tag) {
      if (text.size() - at < tag.size()) return false;
      for (std::size_t i = 1; i < tag.size(); ++i)
        if (text[at + i] != tag[i]) return false;
      return true;
    };
    std::size_t at = text.find('<', resume_);
    for (; at != std::string_view::npos; at = text.find('<', at + 1)) {
      // A tag the window's end may cut is told once more bytes came.
      if (!last && text.size() - at < longest_tag) break;
      if (opens(at, "<row ")) {
        // A row left without </row> ends where the next one begins.
        end_row(text, at);
        // A row is mostly as wide as the one before it.
        const std::size_t width = rows_.empty() ? 0 : rows_.back().size();
        rows_.emplace_back().reserve(width);
        in_row_ = true;
        at += 4;
      } else if (!in_row_) {
        // A cell outside a row would have no row to go to.
        continue;
      } else if (opens(at, "</row>")) {
        end_row(text, at);
      } else if (opens(at, "<c ")) {
        end_cell(text, at);
        cell_start_ = at + 3;
        at += 2;
      }
    }
    // No window follows, so a row or cell still open ends with the text.
    if (last) {
      end_row(text, text.size());
      return text.size();
    }
    resume_ = at == std::string_view::npos ? text.size() : at;
    // Bytes before both the next search and the open cell can go, as finished cells are already
    // strings of their own. Without an open cell cell_start_ is npos and the minimum is resume_.
    // Both positions then shift, because the next window begins `done` bytes further on.
    const std::size_t done = std::min(resume_, cell_start_);
    resume_ -= done;
    if (cell_start_ != std::string_view::npos) cell_start_ -= done;
    return done;
  }

  // Moves the rows out, so it is for a scanner that has had its last window and is given up.
  std::vector<Row> rows() && { return std::move(rows_); }

 private:
  static constexpr std::size_t longest_tag = std::string_view("</row>").size();

  void end_cell(std::string_view text, std::size_t end) {
    if (cell_start_ == std::string_view::npos) return;
    const std::string_view cell = text.substr(cell_start_, end - cell_start_);
    // Cleared before the early return below, so that a cell without a usable reference is also
    // over.
    cell_start_ = std::string_view::npos;
    const std::size_t close = cell.find('>');
    const std::string_view tag = cell.substr(0, close);
    // A self-closed cell such as `<c r="B2"/>` has a tag ending in a slash and no body; it still
    // widens the row.
    const std::string_view body =
        close == std::string_view::npos || tag.ends_with('/') ? std::string_view() : cell.substr(close + 1);
    const std::optional<std::string_view> reference = attribute(tag, "r");
    // Only the letters count, so cells may leave gaps or come in any order. Row numbers are not
    // read: rows follow one another as written, and blank rows the file omits leave no gap.
    const std::optional<std::size_t> column = reference ? column_of(*reference) : std::nullopt;
    if (!column) return;
    Row& row = rows_.back();
    if (*column >= row.size()) {
      // Counts the positions added, gaps included: a row whose first cell is in D takes 4. The
      // bound is checked before the resize, so that memory is not taken first.
      cells_ += *column + 1 - row.size();
      if (cells_ > max_cells) throw unreadable();
      row.resize(*column + 1);
    }
    // A later cell for the same column replaces the earlier one.
    row[*column] = cell_value(tag, body, shared_);
  }

  void end_row(std::string_view text, std::size_t end) {
    if (!in_row_) return;
    end_cell(text, end);
    in_row_ = false;
    // An empty row counts as one position, so that rows without cells reach the bound too; the
    // others were counted in end_cell.
    if (rows_.back().empty() && ++cells_ > max_cells) throw unreadable();
  }

  // Held by reference: the strings must outlive the scanner.
  const std::vector<std::string>& shared_;
  std::vector<Row> rows_;
  std::size_t cells_ = 0;
  bool in_row_ = false;
  // Where the open cell's text begins, and where the next '<' is looked for.
  std::size_t cell_start_ = std::string_view::npos;
  std::size_t resume_ = 0;
};

// ---- A row's sheet

// The replacements of `normalized`, as UTF-8 sequences.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> plain_letters{{
    {"à", "a"}, {"â", "a"}, {"ç", "c"}, {"è", "e"}, {"é", "e"}, {"ê", "e"},
    {"ë", "e"}, {"î", "i"}, {"ï", "i"}, {"ô", "o"}, {"ù", "u"}, {"û", "u"},
}};

std::size_t sequence_length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

bool starts_with_white_space(std::string_view text) { return common::trim_unicode_whitespace_start(text) != text; }

// Reads one row by label. A column the workbook lacks, or one past the row's end, reads as empty;
// the latter is usual, since a row is only as wide as its last cell. The row and the map must
// outlive the object.
class Cells {
 public:
  Cells(const Row& row, const ColumnMap& columns) : row_(row), columns_(columns) {}

  std::string operator()(std::string_view label) const {
    const auto found = columns_.find(label);
    if (found == columns_.end() || found->second >= row_.size()) return {};
    return std::string(common::trim_unicode_whitespace(row_[found->second]));
  }

 private:
  const Row& row_;
  const ColumnMap& columns_;
};

// The first characters of `text`, at most `bytes` bytes, cut between two
// characters: enough for the casing of a prefix.
std::string_view leading(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t next = at + sequence_length(static_cast<unsigned char>(text[at]));
    if (next > bytes) break;
    at = next;
  }
  return text.substr(0, at);
}

// `Oui`, `oui` and `O` give true; an empty cell or another word gives false. Four bytes hold any
// first character, so a long cell is not cased whole.
bool begins_with_o(std::string_view cell) { return common::to_upper_full(leading(cell, 4)).starts_with('O'); }

std::optional<Signature> signature(const Cells& cell, std::string_view name, std::string_view function,
                                   std::string_view date) {
  std::string signer = cell(name);
  std::string day = iso(cell(date));
  // A signature needs both a name and a date that iso can read; the function may be empty.
  if (signer.empty() || day.empty()) return std::nullopt;
  return Signature{std::move(signer), cell(function), std::move(day), ""};
}

// Compares only the beginning, without case or these accents: `Clôturé le 5/3` gives cloturee. Any
// other word, or an empty cell, gives a_envoyer.
std::string status_word(std::string_view cell) {
  std::string word = common::to_lower_full(leading(cell, 16));
  replace_all(word, "è", "e");
  replace_all(word, "é", "e");
  replace_all(word, "ô", "o");
  if (word.starts_with("envoy")) return "envoyee";
  if (word.starts_with("a/r") || word.starts_with("ar ")) return "ar_moe";
  if (word.starts_with("clotur")) return "cloturee";
  if (word.starts_with("annul")) return "annulee";
  return "a_envoyer";
}

// Stands in for an empty subject: the first line of the description, or a fixed phrase when that
// line is blank, even if later lines have text.
std::string subject_of(std::string_view description) {
  std::string_view line = description.substr(0, description.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = common::trim_unicode_whitespace(line);
  if (line.empty()) return "Anomalie (reprise du suivi FA)";
  // Counts characters, not bytes: 140 stay whole, and from 141 on the first 140 get an ellipsis.
  // The min keeps a sequence cut short from stepping past the end.
  std::size_t at = 0;
  for (std::size_t characters = 0; at < line.size() && characters < 140; ++characters)
    at += std::min(sequence_length(static_cast<unsigned char>(line[at])), line.size() - at);
  return at < line.size() ? std::string(line.substr(0, at)) + "…" : std::string(line);
}

}  // namespace

// Gives 2024-03-05 as 05/03/2024; text that is empty, no real day or in another form gives an
// empty cell, not an error.
std::string fr(std::string_view text) {
  const std::optional<Date> date = year_first(text);
  // Exactly "%Y-%m-%d": four-digit year, two-digit month and day.
  if (!date || text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
  return written(*date, true);
}

// The header row comes first, then the stored sheets and those taken over, in the order given,
// neither sorted nor compared for repeated numbers.
std::vector<Row> export_rows(const std::vector<FicheAnomalie>& stored, const std::vector<FicheAnomalie>& taken_over,
                             std::string_view company) {
  std::vector<Row> rows;
  rows.reserve(1 + stored.size() + taken_over.size());
  Row& header = rows.emplace_back();
  for (const Column& column : layout) header.emplace_back(column.header);
  // column_map knows this header again by its beginning, whatever the company.
  header[reprise_column] += company;
  const auto row_of = [](const FicheAnomalie& fa) {
    // Stands in for signatures not given, so that their cells come out empty. value_or returns a
    // copy, which each const reference below keeps alive until the row is built.
    const Signature none{};
    const Signature& sent = fa.sent.value_or(none);
    const Signature& acknowledged = fa.acknowledged.value_or(none);
    const Decision& decision = fa.decision.value_or(Decision{});
    const Closure& closure = fa.closure.value_or(Closure{});
    const std::string study = decision.study_required ? yes_no(*decision.study_required) : "";
    // The texts follow `layout`; the compiler checks neither their order nor their count, since a
    // Row takes any number of them. Sheet number 0 shows as blank.
    return Row{fa.number == 0 ? "" : std::to_string(fa.number),
               status_label(fa.status),
               fa.poste,
               fa.centre,
               fa.installation,
               fa.installation_name,
               fa.reference_docs,
               fa.indice,
               yes_no(fa.blocking),
               yes_no(fa.reprise),
               fa.description,
               fa.subject,
               sent.name,
               sent.function,
               fr(sent.date),
               acknowledged.name,
               acknowledged.function,
               fr(acknowledged.date),
               study,
               fr(decision.study_date),
               decision.study_by,
               decision.observations,
               decision.decision,
               closure.observation,
               closure.signature.name,
               closure.signature.function,
               fr(closure.signature.date)};
  };
  for (const FicheAnomalie& fa : stored) rows.push_back(row_of(fa));
  for (const FicheAnomalie& fa : taken_over) rows.push_back(row_of(fa));
  return rows;
}

// Expects the header as the first row: append_row styles it apart, the pane freezes it and its
// width sets the filter's. Column widths come from `layout`, whatever the rows hold.
std::string workbook(const std::vector<Row>& rows) {
  try {
    std::string sheet(declaration);
    sheet += sheet_start;
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const std::string number = std::to_string(i + 1);
      sheet += "<col min=\"" + number + "\" max=\"" + number + "\" width=\"" + std::to_string(layout[i].width) +
               "\" customWidth=\"1\"/>";
    }
    sheet += "</cols><sheetData>";
    for (std::size_t i = 0; i < rows.size(); ++i) append_row(sheet, rows[i], i + 1);
    // The filter runs from the head row to the last one: 3 rows of 27 cells give `A1:AA3`, and no
    // rows at all give `A1:AA1`.
    const std::size_t last_column = rows.empty() ? column_count : rows.front().size();
    sheet += "</sheetData><autoFilter ref=\"A1:" + column_letters(last_column == 0 ? 0 : last_column - 1) +
             std::to_string(std::max<std::size_t>(rows.size(), 1)) + "\"/>" + std::string(print_setup) + "</worksheet>";

    ite::zip::Writer out(max_part_bytes);
    // Puts the declaration in front of a constant part; the sheet already begins with it and is
    // added directly.
    const auto fixed = [&out](std::string_view name, std::string_view body) {
      std::string part(declaration);
      part += body;
      out.add(name, part);
    };
    fixed("[Content_Types].xml", content_types);
    fixed("_rels/.rels", package_relationships);
    fixed("xl/workbook.xml", workbook_part);
    fixed("xl/_rels/workbook.xml.rels", workbook_relationships);
    fixed("xl/styles.xml", styles);
    out.add("xl/worksheets/sheet1.xml", sheet);
    return std::move(out).finish();
  } catch (const ite::zip::Error&) {
    throw AppError::validation("Export Excel impossible.");
  } catch (const std::length_error&) {
    throw AppError::validation("Export Excel impossible.");
  }
}

std::string xml_unescape(std::string_view text) {
  std::string out(text);
  if (out.find('&') == std::string::npos) return out;
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  decode_character_references(out);
  // Last, so that an escaped ampersand does not start a new entity: `&amp;lt;` gives the text
  // `&lt;`, not `<`.
  replace_all(out, "&amp;", "&");
  return out;
}

// The order matters: the workbook gives the sheet's relationship id and the relationships its
// part. The sheet comes last, since the scanner looks strings up as it reads and its size bound is
// what the other parts leave.
std::vector<Row> sheet_rows(std::string_view file) {
  Parts parts(file);
  try {
    const std::string workbook_text = parts.required("xl/workbook.xml");
    const std::string relationships = parts.required("xl/_rels/workbook.xml.rels");
    // A workbook may do without shared strings, as those from workbook do; an index into them then
    // reads as an empty cell.
    const std::vector<std::string> shared = shared_strings(parts.text("xl/sharedStrings.xml").value_or(""));
    SheetScanner scanner(shared);
    // scan takes the scanner by reference, so the rows it gathers are in this object afterwards.
    parts.scan(sheet_entry(relationships, sheet_relationship(workbook_text)), scanner);
    return std::move(scanner).rows();
  } catch (const std::length_error&) {
    throw unreadable();
  }
}

// Makes headers comparable: lower case, each run of white space one space, none at the ends,
// accents dropped. `Poste` and `Centre` on two lines give `poste centre`, and `Date de clôture `
// gives `date de cloture`.
std::string normalized(std::string_view header) {
  // Cells are UTF-8 already; any other text is read as the reader names bytes.
  const std::string lower = common::to_lower_full(common::to_utf8_lossy(header));
  std::string_view rest = lower;
  std::string joined;
  for (;;) {
    rest = common::trim_unicode_whitespace_start(rest);
    if (rest.empty()) break;
    std::size_t end = 0;
    // Steps by whole characters, since Unicode white space may take several bytes.
    while (end < rest.size() && !starts_with_white_space(rest.substr(end)))
      end += std::min(sequence_length(static_cast<unsigned char>(rest[end])), rest.size() - end);
    if (!joined.empty()) joined += ' ';
    joined += rest.substr(0, end);
    rest.remove_prefix(end);
  }
  // Done after lower-casing, so the table needs small letters only.
  for (const auto& [accented, plain] : plain_letters) replace_all(joined, accented, plain);
  return joined;
}

// Columns may stand in any order; those not in `labels` are left out, and of two with the same
// label the first is kept.
ColumnMap column_map(const Row& header) {
  ColumnMap map;
  for (std::size_t column = 0; column < header.size(); ++column) {
    std::string label = normalized(header[column]);
    // The header goes on with a company name that may vary, so its beginning is enough; from_row
    // asks for this one fixed label.
    if (label.starts_with("reprise")) label = "reprise velmor";
    if (std::ranges::find(labels, label) != labels.end()) map.try_emplace(std::move(label), column);
  }
  return map;
}

// Tells sheets from other rows: a number that is 0 or does not parse gives none, and from_row then
// makes no sheet.
std::optional<std::uint32_t> row_number(const Row& row, const ColumnMap& columns) {
  const std::optional<std::uint32_t> number = common::parse_unsigned32(Cells(row, columns)("n° fa"));
  if (!number || *number == 0) return std::nullopt;
  return number;
}

// Needs the map made from the head row of the same workbook. The number alone decides whether a
// sheet is made; other cells that are blank or unreadable fall back or leave their field unset.
// The author, order number and creation time come from the caller, as no column holds them.
std::optional<FicheAnomalie> from_row(const Row& row, const ColumnMap& columns, std::string_view author,
                                      std::string_view order_number, std::string_view created_at) {
  const std::optional<std::uint32_t> number = row_number(row, columns);
  if (!number) return std::nullopt;
  const Cells cell(row, columns);
  const std::string word = status_word(cell("statut"));

  FicheAnomalie fa;
  fa.number = *number;
  fa.origin = "VT";
  fa.order_number = std::string(order_number);
  fa.centre = cell("centre");
  fa.poste = cell("poste centre");
  // Without a post the centre takes its place, and without either a dash does, so the field is
  // never empty.
  if (fa.poste.empty()) fa.poste = fa.centre;
  if (fa.poste.empty()) fa.poste = "—";
  fa.installation = cell("installation concernee");
  fa.installation_name = cell("nom de l'installation");
  fa.reference_docs = cell("doc ref");
  fa.indice = cell("ind");
  fa.description = cell("description de l'anomalie");
  fa.subject = cell("objet");
  if (fa.subject.empty()) fa.subject = subject_of(fa.description);
  fa.blocking = begins_with_o(cell("fa bloquante pour avancement des vt"));
  fa.reprise = begins_with_o(cell("reprise velmor"));
  fa.created_by = std::string(author);
  fa.created_at = std::string(created_at);
  fa.sent = signature(cell, "adressee par", "fonction", "date de transmission a la moetx");
  // An acknowledgement counts only for a sheet that was sent; without a sender and a sending date
  // its cells are left aside.
  if (fa.sent) fa.acknowledged = signature(cell, "ar moe nom", "ar moe fonction", "ar moe date");

  Decision decision;
  // O and N set the answer; with anything else it stays unset, which is not the same as no.
  const std::string study = common::to_upper_full(leading(cell("accord etude necessaire oui / non"), 4));
  if (study.starts_with('O')) decision.study_required = true;
  else if (study.starts_with('N')) decision.study_required = false;
  decision.study_date = iso(cell("date de l'accord etude"));
  decision.study_by = cell("accord etude par");
  decision.observations = cell("accord etude observations");
  decision.decision = cell("decision moe");
  // One filled field is enough; with none the sheet has no decision rather than an empty one. An
  // answer of no counts too, since this asks whether study_required is set, not its value.
  if (decision.study_required || !decision.study_date.empty() || !decision.study_by.empty() ||
      !decision.observations.empty() || !decision.decision.empty())
    fa.decision = std::move(decision);

  std::string closing_name = cell("cloture nom");
  // A closing without a name goes under the sender's.
  if (closing_name.empty() && fa.sent) closing_name = fa.sent->name;
  std::string closing_date = iso(cell("date de cloture"));
  if (word == "cloturee" && !closing_name.empty() && !closing_date.empty())
    fa.closure = Closure{cell("cloture observation"),
                         Signature{std::move(closing_name), cell("cloture fonction"), std::move(closing_date), ""}};

  // The order decides: a closure first, then the cancelled word, then the furthest signature.
  // `Cloturée` without a readable closing date thus falls to ar_moe, envoyee or a_envoyer, and
  // `Envoyée` with an acknowledgement gives ar_moe.
  if (fa.closure) fa.status = "cloturee";
  else if (word == "annulee") fa.status = "annulee";
  else if (fa.acknowledged) fa.status = "ar_moe";
  else if (fa.sent) fa.status = "envoyee";
  else fa.status = "a_envoyer";
  if (fa.status == "annulee") fa.cancel_reason = "Annulée (reprise du suivi FA)";
  return fa;
}

// Reads a date typed as text or kept by Excel as a serial number; anything else gives an empty
// text. `5/3/24` and `05/03/2024` both give 2024-03-05.
std::string iso(std::string_view cell) {
  const std::string_view text = common::trim_unicode_whitespace(cell);
  const std::size_t slash = text.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
  std::optional<Date> date;
  // Two characters after the last slash mean a short year. They are told apart here because the
  // other reading takes one to four digits and would make `24` the year 24.
  if (last.size() == 2) {
    date = day_first(text, true);
  } else {
    date = day_first(text, false);
    if (!date) date = year_first(text);
  }
  if (date) return written(*date, false);
  std::string_view number = text;
  // from_chars takes no plus sign.
  if (number.starts_with('+')) number.remove_prefix(1);
  double serial = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), serial);
  // The number must fill the cell and lie from 20,000 to just under 80,000, that is 1954-10-03 to
  // 2119-01-10, so a bare year such as 2024 is not taken for a serial. The negated comparisons
  // refuse NaN as well. 45292.75 gives 2024-01-01, the time of day being cut off.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || !(serial >= 20'000) ||
      !(serial < 80'000))
    return {};
  // 1899-12-30 is 25,569 days before 1970-01-01.
  return written(civil(static_cast<std::int64_t>(serial) - 25'569), false);
}

}  // namespace fiches_anomalie::fa_excel
