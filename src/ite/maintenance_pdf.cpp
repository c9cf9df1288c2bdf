// The maintenance PDF: the template loaded anew for every call, and for each
// zone its two pages copied with a new content stream that draws the
// template (scaled on the first page) under the values, the readings, the
// redrawn header band and the wiring diagram; then the annex pages of the
// values that do not fit.
#include "ite/maintenance_pdf.hpp"

#include "ite/maintenance_pdf_layout.hpp"
#include "ite/maintenance_pdf_pages.hpp"
#include "ite/pdf_text.hpp"
#include "ite/wiring.hpp"
#include "platform/pdf_information.hpp"

#include <fmt/format.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <utility>

namespace ite::maintenance_pdf {
namespace {

using pdf_text::Glyphs;
using pdf_text::plain;

// Kept as an array so that sizeof gives the length of the PDF; a pointer would lose it.
constexpr unsigned char embedded_template[] = {
#include "ite/maintenance_template_pdf.inc"
};

// The page transform of the template page `page`, and its diagram move.
std::string transform(unsigned page) { return page == 0 ? "q 1.035 0 0 1.035 -3.1 -44.75 cm\n" : "q 1 0 0 1 0 0 cm\n"; }
// transform and move each open one graphics state with q, which their user must close:
// page_content ends the pair with two Q, and later opens move(0) alone and closes it with one.
std::string move(unsigned page) { return page == 0 ? "q 1 0 0 1 0 -24 cm\n" : "q\n"; }

// The ohm sign has two code points, so a text may end in either; write_field draws both with the
// glyph of the first.
bool ends_with_ohm(std::string_view text) {
  return text.ends_with("\xCE\xA9") || text.ends_with("\xE2\x84\xA6");  // U+03A9, U+2126
}

// Writes one text scaled to its field, with a closing ohm sign apart in black. Encoded widths are
// for size 1, so width times size gives points; the fitting below rests on that.
void write_field(std::string& content, std::string_view text, const Field& field, const Glyphs& glyphs) {
  if (text.empty()) return;
  pdf_text::Encoded run = pdf_text::encoded(text, glyphs);
  const bool ohm = ends_with_ohm(text);
  // Four hex digits make one glyph code, so this removes the last glyph alone. `w` still includes
  // it, so the fit and the centring hold for the whole text.
  if (ohm) run.hex.resize(run.hex.size() - 4);
  const double w = run.width;
  if (w == 0) return;
  // A text 10 wide in a field of size 9 and max_width 60 gets min(9, 60 / 10) = 6.
  double s = std::min(field.size, field.max_width / w);
  const double t = field.center ? (field.width - w * s) / 2 : 0;
  double x = 0;
  double y = 0;
  std::string_view matrix = "1 0 0 1";
  // Rotated text with a known cell is centred on it and limited by its sides: a cell 13.5 points
  // wide allows at most 11.5 / 0.78, about 14.7. The matrix makes the text run upwards with its
  // tops to the left, hence a baseline right of the middle and a start half the text length below
  // it.
  if (field.rotate && field.cell) {
    const auto& [x0, x1, y0, y1] = *field.cell;
    s = std::min({s, (y1 - y0 - 5) / w, (x1 - x0 - 2) / 0.78});
    x = 0.35 * s + (x0 + x1) / 2;
    // Cell bounds count down from the top of the page while PDF counts up from the bottom; 842 is
    // the page height that converts them.
    y = 842 - (w * s / 2 + (y0 + y1) / 2);
    matrix = "0 1 -1 0";
  } else if (field.rotate) {
    x = field.x + (s - field.old_size) * 0.3465;
    y = field.y + t;
    matrix = "0 1 -1 0";
  } else {
    x = field.x + t;
    // A smaller text is raised to stay near the same middle line: from old_size 10 to 6 the
    // baseline goes up by 1.386 points.
    y = field.middle ? field.y - (s - field.old_size) * 0.3465 : field.y;
  }
  const std::string_view colour = field.red ? pdf_text::red : pdf_text::blue;
  const auto show = [&](std::string_view fill, const std::string& hex, double at_x, double at_y) {
    // Mode 2 fills and strokes, and the line width follows the size, so letters thicken in
    // proportion. /CorvSans is found through the page resources, where load puts it.
    fmt::format_to(std::back_inserter(content),
                   "q {0} rg {0} RG 2 Tr {1:.4f} w BT /CorvSans {2:.5f} Tf {3} {4:.5f} {5:.5f} Tm <{6}> Tj ET Q\n", fill,
                   0.035 * s, s, matrix, at_x, at_y, hex);
  };
  show(colour, run.hex, x, y);
  if (ohm) {
    const pdf_text::Encoded unit = pdf_text::encoded("\xCE\xA9", glyphs);
    // The sign starts where the shortened run ends, measured along x, or along y for rotated text.
    const double along = (w - unit.width) * s;
    show(pdf_text::black, unit.hex, field.rotate ? x : x + along, field.rotate ? y + along : y);
  }
}

// A closed rectangle path with rounded corners (3 decimals).
void rounded(std::string& out, double x0, double y0, double x1, double y1, double r) {
  // 0.5523 of the radius is the usual handle length that makes a Bézier curve follow a quarter
  // circle. The path is left unpainted for the caller to fill or stroke.
  constexpr double k = 0.5523;
  fmt::format_to(std::back_inserter(out),
                 "{:.3f} {:.3f} m {:.3f} {:.3f} l {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c {:.3f} {:.3f} l "
                 "{:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c {:.3f} {:.3f} l {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c "
                 "{:.3f} {:.3f} l {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} {:.3f} c h\n",
                 x0 + r, y0, x1 - r, y0, x1 - r + k * r, y0, x1, y0 + r - k * r, x1, y0 + r, x1, y1 - r, x1,
                 y1 - r + k * r, x1 - r + k * r, y1, x1 - r, y1, x0 + r, y1, x0 + r - k * r, y1, x0, y1 - r + k * r, x0,
                 y1 - r, x0, y0 + r, x0, y0 + r - k * r, x0 + r - k * r, y0, x0 + r, y0);
}

// The content with only the text objects (BT … ET) whose start, the last
// text matrix's origin before their first show, `keep` accepts; one without
// a text matrix is kept. Strings, names and comments are read as tokens, so a
// "BT" inside one is not taken for an operator.
std::string texts_kept(std::string_view content, const std::function<bool(double x, double y)>& keep) {
  constexpr std::string_view delimiters = "()<>[]{}/%";
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
  std::string out;
  // A dropped object is skipped by moving this past its ET. What lies between text objects, such
  // as colours and transforms, is copied unchanged.
  std::size_t copied = 0;      // content before this is in `out` or dropped
  std::size_t object = 0;      // where the open text object starts
  bool in_text = false;
  bool placed_text = false;  // the open text object has its origin
  double origin_x = 0;
  double origin_y = 0;
  // Tm takes its origin as the last two of six operands: at the Tm of "1 0 0 1 40 700 Tm" these
  // hold "40" and "700".
  std::string_view operands[2];  // the last two operands
  std::size_t at = 0;
  while (at < content.size()) {
    const char c = content[at];
    if (blank(c)) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    if (c == '%') {
      while (at < content.size() && content[at] != '\n' && content[at] != '\r') ++at;
      continue;
    }
    if (c == '(') {
      // Brackets nest in PDF strings and a backslash protects the next character, so the string
      // ends where the depth returns to 0.
      int depth = 0;
      for (; at < content.size(); ++at) {
        if (content[at] == '\\') ++at;
        else if (content[at] == '(') ++depth;
        else if (content[at] == ')' && --depth == 0) break;
      }
      ++at;
    } else if (c == '<' && at + 1 < content.size() && content[at + 1] != '<') {
      at = std::min(content.find('>', at), content.size()) + 1;
    } else if (delimiters.find(c) != std::string_view::npos) {
      ++at;
      // A doubled angle bracket, the mark of a dictionary, is one token; otherwise its second half
      // would be read as the start of a hex string.
      if ((c == '<' || c == '>') && at < content.size() && content[at] == c) ++at;
      if (c == '/')
        while (at < content.size() && !blank(content[at]) && delimiters.find(content[at]) == std::string_view::npos) ++at;
    } else {
      while (at < content.size() && !blank(content[at]) && delimiters.find(content[at]) == std::string_view::npos) ++at;
    }
    // `at` may have passed the end after an unclosed string, so the length is clamped.
    const std::string_view token = content.substr(start, std::min(at, content.size()) - start);
    if (token == "BT" && !in_text) {
      in_text = true;
      object = start;
      placed_text = false;
    } else if (token == "Tm" && in_text && !placed_text) {
      const auto number = [](std::string_view text, double& value) {
        return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{};
      };
      // The first Tm with two readable numbers fixes the origin, and later ones in the same object
      // are ignored. An object positioned by Td alone has no origin and is therefore kept.
      placed_text = number(operands[0], origin_x) && number(operands[1], origin_y);
    } else if (token == "ET" && in_text) {
      in_text = false;
      if (placed_text && !keep(origin_x, origin_y)) {
        out.append(content.substr(copied, object - copied));
        copied = at;
      }
    }
    operands[0] = operands[1];
    operands[1] = token;
  }
  out.append(content.substr(copied));
  return out;
}

// The first template page's point (x, y) as the page transform places it.
std::pair<double, double> placed(double x, double y) { return {1.035 * x - 3.1, 1.035 * y - 44.75}; }

// The template, transformed as on the page, clipped to a rectangle and moved;
// only its texts that start inside the rectangle are drawn, so that the text
// layer holds none of those the clip hides.
void template_piece(std::string& out, std::string_view content, double dx, double dy, double x, double w, double h) {
  // The move comes before the rectangle, so x, w and h describe the strip where the template
  // stands, and it lands dx, dy away. With x 155, w 263 and dx 65.5, the strip from 155 to 418
  // appears at 220.5 to 483.5.
  fmt::format_to(std::back_inserter(out), "q 1 0 0 1 {} {} cm {} {:.3f} {} {} re W n\n", plain(dx), plain(dy), plain(x),
                 757 - h, plain(w), plain(h));
  out += transform(0);
  // placed must repeat the numbers of transform(0), or texts would be judged away from where they
  // are drawn. A text at (100, 700) is tested at (100.4, 679.75), which is below 757 - 28 = 729
  // and so dropped when h is 28.
  out += texts_kept(content, [&](double text_x, double text_y) {
    const auto [at_x, at_y] = placed(text_x, text_y);
    return at_x >= x && at_x <= x + w && at_y >= 757 - h && at_y <= 757;
  });
  out += "\nQ\nQ\n";
}

// Draws over what page_content has already written. The white band comes first to hide the
// template's header; then come the box, the logo or the template's own mark, the title, and the
// rows of labels and values.
std::string header(std::string_view title, const maintenance::Values& cells,
                   const std::optional<maintenance::IteLogo>& logo, const Glyphs& glyphs) {
  std::string out = "q 1 1 1 rg 10 652.4 580 151.6 re f Q\n";
  out += "q 0.2 0.24 0.28 RG 0.9 w\n";
  rounded(out, 18.5, 776, 569, 822, 6);
  out += "S 0.75 w 135.5 782 m 135.5 814 l S Q\n";
  if (logo) {
    // The smaller ratio fits the picture into 100 by 34 points: 400 by 100 pixels gives 0.25, so
    // 100 by 25, centred at x 27 and y 785.5. render calls check_logo beforehand, which refuses
    // the zero size this would divide by.
    const double k = std::min(100.0 / logo->width, 34.0 / logo->height);
    const double w = logo->width * k;
    const double h = logo->height * k;
    fmt::format_to(std::back_inserter(out), "q {:.3f} 0 0 {:.3f} {:.3f} {:.3f} cm /CVLogo Do Q\n", w, h,
                   (100 - w) / 2 + 27, (34 - h) / 2 + 781);
  } else {
    template_piece(out, title, 14.5, 56, 33, 60, 28);
  }
  template_piece(out, title, 65.5, 56.5, 155, 263, 31);

  out += "q 1 0 0 1 0 -24 cm\n";
  for (const HeaderRow& row : header_rows()) {
    const bool tall = row.height > 30;
    const double bottom = 842 - row.top - row.height;
    const double top = 842 - row.top;
    out += "q 0.945 0.953 0.961 rg\n";
    rounded(out, 18.5, bottom, 569, top, tall ? 5 : 4);
    out += "f 0.84 0.86 0.88 RG 0.6 w";
    // Starts at 1 because a separator stands at the left edge of its cell, where the first cell
    // already has the box edge.
    for (std::size_t k = 1; k < row.cells.size(); ++k)
      fmt::format_to(std::back_inserter(out), " {} {:.3f} m {} {:.3f} l S", plain(row.cells[k].x0), bottom + 4,
                     plain(row.cells[k].x0), top - 4);
    out += " Q\n";
    const double label_size = tall ? 6.3 : 5.4;
    const double label_top = row.top + (tall ? 11.5 : 7.3);
    for (const HeaderCell& cell : row.cells) {
      const double max_width = cell.x1 - cell.x0 - 16;
      pdf_text::text(out, cell.label, cell.x0 + 8, label_top, max_width, pdf_text::grey, label_size, false, glyphs);
      const auto value = cells.find(std::string(cell.cell));
      // The word not chosen is struck out: "Poste" crosses CENTRE, starting after the width of
      // "POSTE – ", and "Centre" crosses POSTE from the label's start. Other values draw no line.
      if (cell.cell == "AE4") {
        const auto choice = cells.find("POSTE_CENTRE");
        const std::string_view which = choice == cells.end() ? std::string_view() : std::string_view(choice->second);
        if (which == "Poste" || which == "Centre") {
          const double offset =
              which == "Poste" ? pdf_text::encoded("POSTE – ", glyphs).width * label_size : 0.0;
          const double word = pdf_text::encoded(which == "Poste" ? "CENTRE" : "POSTE", glyphs).width * label_size;
          const double xa = cell.x0 + 8 + offset;
          const double y = 842 - label_top + 0.33 * label_size;
          fmt::format_to(std::back_inserter(out), "q 0.42 0.47 0.52 RG 0.6 w {:.3f} {:.3f} m {:.3f} {:.3f} l S Q\n", xa,
                         y, xa + word, y);
        }
      }
      if (value != cells.end() && !value->second.empty())
        pdf_text::text(out, value->second + std::string(cell.suffix), cell.x0 + 8, row.top + (tall ? 27.5 : 16.6),
                       max_width, pdf_text::blue, tall ? 10.5 : 8.6, true, glyphs);
    }
  }
  out += "Q\n";
  return out;
}

// The annex lines of a zone, 515 points wide at size 9.
std::vector<std::string> annex_lines(const std::vector<std::string>& annex, const Glyphs& glyphs) {
  std::vector<std::string> lines;
  for (const std::string& entry : annex) {
    for (std::size_t at = 0;;) {
      const auto end = entry.find('\n', at);
      // substr accepts npos as a length, so the last piece runs to the end. An empty piece still
      // gives a line, which keeps the entry's blank lines.
      const std::string_view piece = std::string_view(entry).substr(at, end == std::string::npos ? end : end - at);
      std::string current;
      double width = 0;
      const std::u32string characters = pdf_text::code_points(piece);
      // Lines break between characters, not words. `byte` follows `i` through the UTF-8 text,
      // where a byte of the form 10xxxxxx continues the character before it.
      for (std::size_t i = 0, byte = 0; i < characters.size(); ++i) {
        // the UTF-8 bytes of character i
        std::size_t length = 1;
        while (byte + length < piece.size() && (static_cast<unsigned char>(piece[byte + length]) & 0xC0) == 0x80)
          ++length;
        const std::string_view character = piece.substr(byte, length);
        byte += length;
        const double advance = pdf_text::encoded(character, glyphs).width;
        // The limit is 515 / 9, about 57.2 in size-1 width. The first character of a line is
        // accepted whatever its width, so wrapping makes no empty line.
        if ((width + advance) * 9 > 515 && !current.empty()) {
          lines.push_back(std::move(current));
          current.clear();
          width = 0;
        }
        current += character;
        width += advance;
      }
      lines.push_back(std::move(current));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    lines.emplace_back();
  }
  return lines;
}

void annex_line(std::string& out, std::string_view text, double size, double y, const Glyphs& glyphs) {
  fmt::format_to(std::back_inserter(out), "q 0 0 0 rg BT /CorvSans {} Tf 1 0 0 1 40 {} Tm <{}> Tj ET Q\n", plain(size),
                 plain(y), pdf_text::encoded(text, glyphs).hex);
}

// The handles in pages and tree belong to pdf and depend on it staying alive. contents[i] is the
// content of pages[i], and page_content uses one index for both.
struct Template {
  QPDF pdf;
  std::vector<QPDFObjectHandle> pages;
  std::vector<std::string> contents;
  // The first page's content stream that draws its title and small logo: the
  // header's copies draw it alone, so the page's other texts are not repeated
  // under the clips (a text search finds them once).
  std::string title;
  QPDFObjectHandle tree;
};

// Joins the page's content streams into one text, since a page may hold several. getBuffer hands
// over ownership, which the unique_ptr takes.
std::string read_contents(QPDFObjectHandle page) {
  Pl_Buffer buffer("contents");
  QPDFPageObjectHelper(page).pipeContents(&buffer);
  std::unique_ptr<Buffer> bytes(buffer.getBuffer());
  return std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
}

void load(Template& form) {
  // qpdf reads from this memory while the document lives instead of copying it, which the static
  // array allows.
  form.pdf.processMemoryFile("maintenance template", reinterpret_cast<const char*>(embedded_template),
                             sizeof embedded_template);
  form.pages = form.pdf.getAllPages();
  if (form.pages.size() < 2) throw std::runtime_error("the template has fewer than two pages");
  QPDFObjectHandle corv = form.pages[0].getKey("/Resources").getKey("/Font").getKey("/CorvSans");
  if (corv.isNull()) throw std::runtime_error("the template's first page has no CorvSans");
  for (QPDFObjectHandle& page : form.pages) {
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary()) throw std::runtime_error("a template page has no resource dictionary");
    // Pages may share one resource dictionary, so it and its font dictionary are copied before the
    // font is added. The first page's font goes to the others because write_field names it on
    // whatever page it writes.
    resources = resources.shallowCopy();
    QPDFObjectHandle fonts = resources.getKey("/Font");
    fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/CorvSans", corv);
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    form.contents.push_back(read_contents(page));
  }
  // Streams are examined singly here, unlike in read_contents, to isolate the one that draws the
  // mark; with several matches the last stays.
  for (QPDFObjectHandle stream : form.pages[0].getPageContents()) {
    std::shared_ptr<Buffer> data = stream.getStreamData();
    std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    if (text.find("/CVMark Do") != std::string::npos) form.title = std::move(text);
  }
  if (form.title.empty()) throw std::runtime_error("the template's first page has no title stream");
  form.tree = form.pages[0].getKey("/Parent");
  // render replaces the tree under its object number, which a direct object would not have.
  if (!form.tree.isIndirect()) throw std::runtime_error("the template's page tree is not a reference");
}

maintenance::Values cell_values(const Inputs& inputs, const Calculation& calculation) {
  maintenance::Values cells = maintenance::field_values(inputs, calculation);
  if (const auto choice = inputs.find("posteCentre"); choice != inputs.end()) cells["POSTE_CENTRE"] = choice->second;
  return cells;
}

// Builds the page from back to front: bridges, template, values, readings, then on the first page
// the header and the wiring parts. Later parts cover earlier ones, so the order matters.
std::string page_content(unsigned page, const Template& form, const Zone& zone, const maintenance::Values& cells,
                         const Layout& layout, const maintenance::ReleveRows& rows,
                         const std::optional<maintenance::IteLogo>& logo, const Glyphs& glyphs) {
  std::string out = move(page) + transform(page);
  if (page == 0) {
    out += "q 0.180392 0.458824 0.713725 RG 1.8 w 0 J\n";
    for (const auto& [from, to] : wiring::bridge_segments(zone.calculation)) {
      const auto [x1, y1] = wiring::bridge_point(from);
      const auto [x2, y2] = wiring::bridge_point(to);
      fmt::format_to(std::back_inserter(out), "{:.5f} {:.5f} m {:.5f} {:.5f} l S\n", x1, y1, x2, y2);
    }
    out += "Q\n";
  }
  // The texts of the first page's header are under the white band of `header`, which draws them anew.
  out += "q\n";
  // The limits are those of the white rectangle in header, and the 24 is the shift of move(0). A
  // text left in that area would be invisible yet still found by a search.
  out += page == 0 ? texts_kept(form.contents[0],
                                [](double x, double y) {
                                  const auto [at_x, at_y] = placed(x, y);
                                  return !(at_x >= 10 && at_x <= 590 && at_y - 24 >= 652.4 && at_y - 24 <= 804);
                                })
                   : form.contents[page];
  out += "\nQ\n";
  for (const auto& [cell, entry] : layout) {
    if (entry.page != page) continue;
    // header and shunt_box draw these cells later; writing them here too would print them twice.
    if (page == 0 && (cell == "O14" || is_header_cell(cell))) continue;
    Field field = entry;
    // AE45 takes its x and centring from AE44 and keeps its own height and size. at() throws if
    // the layout lacks AE44, which render turns into failure().
    if (cell == "AE45") {
      const Field& alias = layout.at("AE44");
      field.x = alias.x;
      field.center = alias.center;
    }
    const auto value = cells.find(cell);
    write_field(out, value == cells.end() ? std::string_view() : std::string_view(value->second), field, glyphs);
  }
  // j starts at 1 because the zone's own reading stands unshifted in column L. Further ones go
  // 13.5 points to the right each, so the twentieth is shifted by 270.
  for (std::size_t j = 1; j <= zone.releves.size(); ++j) {
    const Inputs& releve = zone.releves[j - 1];
    for (const auto& [row, input] : rows) {
      const auto entry = layout.find(fmt::format("L{}", row));
      if (entry == layout.end() || entry->second.page != page) continue;
      Field field = entry->second;
      const double shift = 13.5 * static_cast<double>(j);
      field.x += shift;
      // The cell bounds move too, since write_field centres rotated text on them and not on x.
      // `field` is a copy, so the layout stays unchanged for the next reading.
      if (field.cell) {
        (*field.cell)[0] += shift;
        (*field.cell)[1] += shift;
      }
      field.red = false;
      // A reading typed with a point prints with the comma of the sheet's other figures.
      write_field(out, pdf_text::decimal_comma(maintenance::releve_value(row, input, maintenance::raw(releve, input))),
                  field, glyphs);
    }
  }
  // Closes the states opened by move and transform at the start; header below works in plain page
  // coordinates.
  out += "\nQ\nQ\n";
  if (page == 0) {
    out += header(form.title, cells, logo, glyphs);
    out += move(0);
    out += wiring::support_strikes(zone.inputs);
    out += wiring::fuse_boxes(zone.inputs, glyphs);
    out += wiring::cit_blocks(zone.calculation, glyphs);
    const auto shunt = cells.find("O14");
    out += wiring::shunt_box(shunt == cells.end() ? std::string_view() : std::string_view(shunt->second), glyphs);
    out += "Q\n";
  }
  return out;
}

// The document's title: the form's, with its zone when it holds only one.
std::string document_title(std::size_t zones, const maintenance::Values& first_cells) {
  if (zones > 1) return fmt::format("Fiches de maintenance ITE · {} zones", zones);
  const auto zone = first_cells.find("I4");
  return zone == first_cells.end() || zone->second.empty() ? "Fiche de maintenance ITE"
                                                           : "Fiche de maintenance ITE · zone " + zone->second;
}

// Page size and resources come from the template page, whose own content is not touched. The copy
// still shares the resource dictionary, which must be copied before a change, as render does for
// the logo.
QPDFObjectHandle new_page(Template& form, unsigned page, std::string content) {
  QPDFObjectHandle copy = form.pages[page].shallowCopy();
  copy.replaceKey("/Parent", form.tree);
  copy.replaceKey("/Contents", QPDFObjectHandle::newStream(&form.pdf, std::move(content)));
  return copy;
}

std::string render(const std::vector<Zone>& zones, const std::optional<maintenance::IteLogo>& logo) {
  if (zones.empty()) throw domain::AppError::validation("Aucune zone à exporter.");
  if (logo) maintenance::check_logo(*logo);
  Layout layout;
  Glyphs glyphs;
  Template form;
  QPDFObjectHandle image;
  try {
    layout = read_layout(layout_document());
    glyphs = pdf_text::glyph_table();
    load(form);
    if (logo) {
      image = QPDFObjectHandle::newStream(&form.pdf);
      // The JPEG bytes are stored as they are; the DCTDecode filter leaves decoding to the PDF
      // reader.
      image.replaceStreamData(std::string(logo->jpeg.begin(), logo->jpeg.end()), QPDFObjectHandle::newName("/DCTDecode"),
                              QPDFObjectHandle::newNull());
      QPDFObjectHandle dict = image.getDict();
      dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
      dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
      dict.replaceKey("/Width", QPDFObjectHandle::newInteger(logo->width));
      dict.replaceKey("/Height", QPDFObjectHandle::newInteger(logo->height));
      dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
      dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    }
  } catch (const domain::AppError&) {
    throw;
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
  const maintenance::ReleveRows rows = maintenance::releve_rows();
  try {
    std::string title;
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (std::size_t z = 0; z < zones.size(); ++z) {
      const Zone& zone = zones[z];
      if (zone.releves.size() > maintenance::max_releves)
        throw domain::AppError::validation(
            "La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");
      maintenance::Values cells = cell_values(zone.inputs, zone.calculation);
      if (z == 0) title = document_title(zones.size(), cells);
      std::vector<std::string> annex;
      for (const auto& [cell, field] : layout) {
        const auto value = cells.find(cell);
        if (value == cells.end() || value->second.empty()) continue;
        const double width = pdf_text::encoded(value->second, glyphs).width;
        // A text goes to the annex when it is too wide even at size 6, or at the field's own size
        // if smaller: with max_width 60 a width of 10 just fits and 12 does not. Texts with line
        // breaks go there too. This must come before page_content, which prints the replacement.
        if (std::min(field.size, 6.0) * width > field.max_width || value->second.find('\n') != std::string::npos) {
          annex.push_back(fmt::format("Cellule {} : {}", cell, value->second));
          value->second = "Annexe";
        }
      }
      for (unsigned page = 0; page < 2; ++page) {
        QPDFObjectHandle copy =
            new_page(form, page, page_content(page, form, zone, cells, layout, rows, logo, glyphs));
        if (page == 0 && logo) {
          QPDFObjectHandle resources = copy.getKey("/Resources").shallowCopy();
          QPDFObjectHandle xobjects = resources.getKey("/XObject");
          xobjects = xobjects.isDictionary() ? xobjects.shallowCopy() : QPDFObjectHandle::newDictionary();
          xobjects.replaceKey("/CVLogo", image);
          resources.replaceKey("/XObject", xobjects);
          copy.replaceKey("/Resources", resources);
        }
        kids.appendItem(form.pdf.makeIndirectObject(copy));
      }
      const std::vector<std::string> lines = annex.empty() ? std::vector<std::string>() : annex_lines(annex, glyphs);
      // 49 lines, 14 points apart from 755 down, end at 83; 100 lines take three pages. An empty
      // annex adds no page.
      for (std::size_t first = 0, k = 1; first < lines.size(); first += 49, ++k) {
        std::string content;
        annex_line(content, fmt::format("Annexe · zone {} · {}", z + 1, k), 12, 785, glyphs);
        for (std::size_t n = 0; n < 49 && first + n < lines.size(); ++n)
          annex_line(content, lines[first + n], 9, 755 - 14 * static_cast<double>(n), glyphs);
        kids.appendItem(form.pdf.makeIndirectObject(new_page(form, 0, std::move(content))));
      }
    }
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(kids.getArrayNItems()));
    tree.replaceKey("/Kids", kids);
    // The new flat tree takes the object number of the old one, so the /Parent set by new_page
    // leads to it. The template's bare pages are not among its kids.
    form.pdf.replaceObject(form.tree.getObjGen(), tree);
    platform::name_pdf(form.pdf, title);
    return saved(form.pdf);
  } catch (const domain::AppError&) {
    throw;
  } catch (const std::exception& error) {
    throw failure(error.what());
  }
}

}  // namespace

std::string_view template_document() {
  return {reinterpret_cast<const char*>(embedded_template), sizeof embedded_template};
}

std::string_view font_width_document() { return pdf_text::glyph_document(); }

std::string render_items(const std::vector<Zone>& zones, const std::optional<maintenance::IteLogo>& logo) {
  return render(zones, logo);
}

// The zones get an empty list of readings, so page_content fills column L alone.
std::string render_collection(const std::vector<std::pair<Inputs, Calculation>>& zones) {
  std::vector<Zone> items;
  items.reserve(zones.size());
  for (const auto& [inputs, calculation] : zones) items.push_back({inputs, calculation, {}});
  return render(items, std::nullopt);
}

}  // namespace ite::maintenance_pdf
