/*
 * Turns the calculation's values and the maintenance inputs into DrawingML text and splices it
 * into the workbook's drawing part. rewrite_drawing drives the work: it inserts the straps from
 * ruta_bridges and bet_bridges, fills the fuse and shunt shapes it finds by name, then adds the
 * connection blocks made from cit_lines. A strap is a path of grid anchors starting and ending at
 * entries of the two terminal maps, cut by polyline into segment shapes. Strap values in an
 * unexpected wording draw nothing, whereas a named shape not found in the drawing throws.
 */
#include "ite/wiring.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace ite::wiring {
namespace {

using maintenance::error;
using maintenance::escaped;

// Four bytes in UTF-8 though three characters; bet_bridges cuts straps by this byte size.
constexpr std::string_view separator = " \xC3\xA0 ";  // " à "
constexpr std::string_view minus_sign = "\xE2\x88\x92";  // U+2212

// `name` must be a key of `strip`, since the lookup result is dereferenced unchecked; callers
// check the strap's wording first.
const Anchor& terminal(const std::map<std::string, Anchor, std::less<>>& strip, std::string_view name) {
  return strip.find(name)->second;
}

std::string anchor_xml(const Anchor& a) {
  return fmt::format("<xdr:col>{}</xdr:col><xdr:colOff>{}</xdr:colOff><xdr:row>{}</xdr:row><xdr:rowOff>{}</xdr:rowOff>",
                     a[0], a[1], a[2], a[3]);
}

// Appends the polyline through `points`, one segment per pair, ids from `id`.
void polyline(std::string& out, std::uint32_t& id, const std::vector<Anchor>& points) {
  // `id` belongs to the caller and moves on with each segment, so successive straps get distinct
  // shape ids: four points from 12000 use 12000 to 12002 and leave 12003.
  for (std::size_t k = 1; k < points.size(); ++k) out += segment(id++, points[k - 1], points[k]);
}

// Recognises the fillers that stand for "no value", which cit_lines leaves out. Only surrounding
// whitespace is ignored: " / " is a filler, "/ 3" is not.
bool placeholder(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  const std::string_view trimmed =
      first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(space) - first + 1);
  // The last literal is cut in two because a hex escape takes every hex digit that follows, and
  // the "a" of "ant" would be read as part of it.
  return trimmed.empty() || trimmed == "/" || trimmed == "??" || trimmed == "???" || trimmed == "N\xC3\xA9" "ant";
}

std::string trim(std::string_view text) {
  constexpr std::string_view space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// The pieces are views into `text`, which must outlive them. There is at least one piece, an empty
// one for an empty text; `by` must not be empty, or the search would stop advancing.
std::vector<std::string_view> split(std::string_view text, std::string_view by) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const auto next = text.find(by, at);
    pieces.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return pieces;
    at = next + by.size();
  }
}

const nlohmann::json* find(const Values& values, std::string_view key) {
  const auto found = values.find(std::string(key));
  return found == values.end() ? nullptr : &found->second;
}

std::string replace_once(std::string_view text, std::string_view from, std::string_view to, bool& done) {
  const auto at = text.find(from);
  done = at != std::string_view::npos;
  if (!done) return std::string(text);
  return std::string(text.substr(0, at)).append(to).append(text.substr(at + from.size()));
}

// The position of the "</xdr:sp>" closing the shape named `shape`.
std::size_t shape_end(std::string_view drawing, std::string_view shape) { return centre_fuse_boxes(drawing, shape).second; }

// `paragraphs` goes in verbatim, so its texts must already be escaped. Unlike segment, this does
// not reorder the corners: `from` must be the top left one.
std::string anchored_text_box(std::uint32_t id, std::string_view side, const Anchor& from, const Anchor& to,
                              const std::string& paragraphs) {
  return fmt::format(
      "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from>{}</xdr:from><xdr:to>{}</xdr:to><xdr:sp macro=\"\" "
      "textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"{}\" name=\"Corvantile CIT {}\"/><xdr:cNvSpPr txBox=\"1\"/>"
      "</xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln>"
      "</xdr:spPr><xdr:txBody><a:bodyPr vertOverflow=\"overflow\" horzOverflow=\"overflow\" wrap=\"none\" lIns=\"0\" "
      "tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\"><a:noAutofit/></a:bodyPr><a:lstStyle/>{}</xdr:txBody></xdr:sp>"
      "<xdr:clientData/></xdr:twoCellAnchor>",
      anchor_xml(from), anchor_xml(to), id, side, paragraphs);
}

}  // namespace

// Terminals 1 to 6 share one column position, one row apart, and X, P1 and P2 share a row; the
// paths in bet_bridges rely on this to stay horizontal or vertical.
const std::map<std::string, Anchor, std::less<>>& bet_terminals() {
  static const std::map<std::string, Anchor, std::less<>> strip{
      {"C+", {30, 118440, 38, 0}},       {"1", {33, 175500, 39, 100800}}, {"2", {33, 175500, 40, 100800}},
      {"3", {33, 175500, 41, 100800}},   {"4", {33, 175500, 42, 100800}}, {"5", {33, 175500, 43, 100800}},
      {"6", {33, 175500, 44, 100800}},   {"X", {28, 76140, 45, 185000}},  {"P1", {30, 71280, 45, 185000}},
      {"P2", {32, 93060, 45, 185000}}};
  return strip;
}

// F to F4 share a column position and V and 1 to 6 a row position, which keeps the paths of
// ruta_bridges square to the grid.
const std::map<std::string, Anchor, std::less<>>& ruta_terminals() {
  static const std::map<std::string, Anchor, std::less<>> strip{
      {"F", {1, 172620, 50, 78660}},  {"F1", {1, 172620, 51, 78660}}, {"F2", {1, 172620, 52, 78660}},
      {"F3", {1, 172620, 53, 78660}}, {"F4", {1, 172620, 54, 78660}}, {"V", {4, 173520, 57, 181450}},
      {"1", {6, 75780, 57, 181450}},  {"2", {7, 165960, 57, 181450}}, {"3", {9, 94500, 57, 181450}},
      {"4", {10, 175680, 57, 181450}}, {"5", {12, 74700, 57, 181450}}, {"6", {13, 169380, 57, 181450}}};
  return strip;
}

// One straight line as a two-cell anchor, whose `from` must be the top left corner and `to` the
// bottom right. Columns and rows are ordered separately, which loses the slope of a diagonal; the
// straps here have only horizontal and vertical segments, so nothing changes for them.
std::string segment(std::uint32_t id, const Anchor& p, const Anchor& q) {
  const auto smaller = [](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    return std::pair(a, b) <= std::pair(c, d) ? std::pair(a, b) : std::pair(c, d);
  };
  const auto larger = [](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    return std::pair(a, b) >= std::pair(c, d) ? std::pair(a, b) : std::pair(c, d);
  };
  // An offset counts only within its cell, so column and offset compare as a pair: (33, 175500)
  // comes before (34, 35000) although its offset is larger.
  const auto [from_col, from_col_off] = smaller(p[0], p[1], q[0], q[1]);
  const auto [from_row, from_row_off] = smaller(p[2], p[3], q[2], q[3]);
  const auto [to_col, to_col_off] = larger(p[0], p[1], q[0], q[1]);
  const auto [to_row, to_row_off] = larger(p[2], p[3], q[2], q[3]);
  return fmt::format(
      "<xdr:twoCellAnchor editAs=\"oneCell\"><xdr:from>{}</xdr:from><xdr:to>{}</xdr:to><xdr:cxnSp><xdr:nvCxnSpPr>"
      "<xdr:cNvPr id=\"{}\" name=\"Corvantile pont {}\"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr><a:prstGeom "
      "prst=\"line\"><a:avLst/></a:prstGeom><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"2E75B6\"/></a:solidFill>"
      "<a:prstDash val=\"solid\"/></a:ln></xdr:spPr></xdr:cxnSp><xdr:clientData/></xdr:twoCellAnchor>",
      anchor_xml({from_col, from_col_off, from_row, from_row_off}), anchor_xml({to_col, to_col_off, to_row, to_row_off}),
      id, id);
}

// Reads straps such as "1 à 3" or "C+ à 2" from the first list and "X à P1" from the frequency
// text. A missing value, another type or another wording is skipped without error.
std::string bet_bridges(const Values& values) {
  const auto& strip = bet_terminals();
  std::string out;
  std::uint32_t id = 12000;
  if (const nlohmann::json* bridges = find(values, "stabilisationBridges"); bridges && bridges->is_array()) {
    for (std::size_t k = 0; k < bridges->size() && k < 4; ++k) {
      const nlohmann::json& element = (*bridges)[k];
      if (!element.is_string()) continue;
      const std::string& strap = element.get_ref<const std::string&>();
      // Guarantees room for the separator and one final character, so the subtraction for `head`
      // cannot wrap. "C+ à 3" has 7 bytes, which leaves 2 for `head`.
      if (strap.size() < separator.size() + 1) continue;
      const char last = strap.back();
      const std::string_view head = std::string_view(strap).substr(0, strap.size() - separator.size() - 1);
      if (last < '1' || last > '6' || std::string_view(strap).substr(head.size(), separator.size()) != separator)
        continue;
      const Anchor& to = terminal(strip, std::string(1, last));
      // A terminal strapped to itself is dropped here, as is a `head` that is neither one digit
      // from 1 to 6 nor "C+".
      if (head.size() == 1 && head[0] >= '1' && head[0] <= '6' && head[0] != last) {
        const Anchor& from = terminal(strip, head);
        // Gives each list position its own vertical lane in column 34, from 35000 for the first to
        // 140000 for the fourth, so that straps don't run over one another. A skipped entry still
        // uses up its position.
        const std::int64_t lane = 35000 * static_cast<std::int64_t>(k + 1);
        polyline(out, id, {from, {34, lane, from[2], from[3]}, {34, lane, to[2], to[3]}, to});
      } else if (head == "C+") {
        const Anchor& from = terminal(strip, "C+");
        // Goes up from C+ to row 37, across to column 35, down to the target's row and back left,
        // thus outside the lanes of column 34.
        polyline(out, id, {from, {from[0], from[1], 37, 50000}, {35, 80000, 37, 50000}, {35, 80000, to[2], to[3]}, to});
      }
    }
  }
  if (const nlohmann::json* frequency = find(values, "betFrequencyBridge"); frequency && frequency->is_string()) {
    // The text may name both straps: "X à P1 et X à P2" gives two pieces and six segments.
    for (const std::string_view piece : split(frequency->get_ref<const std::string&>(), " et ")) {
      const bool p1 = piece == "X \xC3\xA0 P1", p2 = piece == "X \xC3\xA0 P2";
      if (!p1 && !p2) continue;
      const Anchor& x = terminal(strip, "X");
      const Anchor& p = terminal(strip, p1 ? "P1" : "P2");
      // Different depths in row 46 keep the two horizontal runs apart when both straps are drawn.
      const std::int64_t lane = p1 ? 110000 : 155000;
      polyline(out, id, {x, {x[0], x[1], 46, lane}, {p[0], p[1], 46, lane}, p});
    }
  }
  return out;
}

std::string ruta_bridges(const Values& values) {
  const auto& strip = ruta_terminals();
  std::string out;
  if (const nlohmann::json* frequency = find(values, "rutaFrequencyBridge"); frequency && frequency->is_string()) {
    const std::string& strap = frequency->get_ref<const std::string&>();
    for (const std::string_view target : {"F1", "F2", "F3", "F4"}) {
      // The whole text must match, so at most one of the four targets is drawn.
      if (strap != fmt::format("F{}{}", separator, target)) continue;
      const Anchor& f = terminal(strip, "F");
      const Anchor& t = terminal(strip, target);
      std::uint32_t id = 9001;
      polyline(out, id, {f, {0, 50000, f[2], f[3]}, {0, 50000, t[2], t[3]}, t});
    }
  }
  if (const nlohmann::json* bridge = find(values, "receiverBridge"); bridge && bridge->is_number()) {
    const double n = bridge->get<double>();
    // The range test comes first because converting a double that does not fit an int is
    // undefined. The last test refuses fractions: 2.5 becomes 2 and differs, 3.0 passes as
    // terminal "3".
    if (n >= 1 && n <= 6 && n == static_cast<double>(static_cast<int>(n))) {
      const Anchor& v = terminal(strip, "V");
      const Anchor& t = terminal(strip, std::to_string(static_cast<int>(n)));
      // Fixed rather than continued from the strap above, whose three segments take 9001 to 9003,
      // so the ids are the same with or without it.
      std::uint32_t id = 9004;
      polyline(out, id, {v, {v[0], v[1], 59, 60000}, {t[0], t[1], 59, 60000}, t});
    }
  }
  return out;
}

// Reads the anchors back out of the generated XML, so that the PDF's straps follow the same paths
// as the workbook's. The corners come as segment ordered them, not in the direction of the path.
std::vector<std::pair<Anchor, Anchor>> bridge_segments(const Calculation& calculation) {
  const std::string xml = ruta_bridges(calculation.values) + bet_bridges(calculation.values);
  std::vector<std::pair<Anchor, Anchor>> segments;
  const auto numbers = [](std::string_view piece, std::string_view element) {
    Anchor anchor{};
    std::size_t cursor = piece.find(fmt::format("<xdr:{}>", element));
    const char* names[] = {"col", "colOff", "row", "rowOff"};
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string open = fmt::format("<xdr:{}>", names[k]);
      // The cursor only moves forward, from the `from` or `to` tag through the four numbers in the
      // order anchor_xml writes them; without that, `to` would read the numbers of `from`.
      cursor = piece.find(open, cursor) + open.size();
      anchor[k] = std::stoll(std::string(piece.substr(cursor, piece.find('<', cursor) - cursor)));
    }
    return anchor;
  };
  const auto pieces = split(xml, "<xdr:twoCellAnchor");
  // Piece 0 is what precedes the first anchor, so counting starts at 1; with no strap there is no
  // other piece.
  for (std::size_t k = 1; k < pieces.size(); ++k) segments.emplace_back(numbers(pieces[k], "from"), numbers(pieces[k], "to"));
  return segments;
}

// `side` is the prefix of the value names, "reception" or "emission". An empty result means there
// is nothing to show for that side.
std::vector<Line> cit_lines(const Calculation& calculation, std::string_view side) {
  std::vector<Line> lines;
  std::string turns_line;
  if (const nlohmann::json* turns = find(calculation.values, fmt::format("{}Turns", side))) {
    if (turns->is_number()) turns_line = turns->dump() + " spires";
    else if (turns->is_string() && !placeholder(turns->get_ref<const std::string&>()))
      turns_line = "Pont " + turns->get<std::string>();
    if (!turns_line.empty()) lines.push_back({false, turns_line});
  }
  std::vector<std::string> connections;
  if (const nlohmann::json* found = find(calculation.values, fmt::format("{}Connections", side));
      found && found->is_array())
    for (const nlohmann::json& element : *found) connections.push_back(element.is_string() ? element.get<std::string>() : element.dump());
  // The C− and C+ lines come as a pair: a filler in either one drops both.
  if (connections.size() >= 2 && !placeholder(connections[0]) && !placeholder(connections[1])) {
    lines.push_back({false, fmt::format("C{} \xC3\xA0 {}", minus_sign, connections[0])});
    lines.push_back({false, fmt::format("C+ \xC3\xA0 {}", connections[1])});
  }
  // The third entry is left out when the turns line already says it: turns "1 à 2" give "Pont 1 à
  // 2", and a third entry "1 à 2" would repeat it.
  if (connections.size() >= 3 && !placeholder(connections[2]) && "Pont " + connections[2] != turns_line) {
    lines.push_back({true, "Liaisons :"});
    for (const std::string_view piece : split(connections[2], " et ")) lines.push_back({false, trim(piece)});
  }
  return lines;
}

std::optional<std::pair<bool, std::string>> bet_fuse(const Inputs& inputs) {
  std::string fuse = trim(maintenance::raw(inputs, "betFuse"));
  if (fuse.empty()) return std::nullopt;
  // When the inputs don't tell the support, the comparison with true is false and the fuse counts
  // as not on a plate.
  return std::pair(maintenance::on_plate(inputs, "bet") == true, std::move(fuse));
}

// One paragraph of a connection block. U+2212 becomes a plain hyphen here only, so "C− à 5" is
// written "C- à 5" while the PDF receives the line unchanged.
std::string cit_boxes(const Line& line) {
  std::string text;
  for (std::size_t at = 0; at < line.text.size();) {
    if (std::string_view(line.text).substr(at, minus_sign.size()) == minus_sign) {
      text.push_back('-');
      at += minus_sign.size();
    } else {
      text.push_back(line.text[at++]);
    }
  }
  return fmt::format(
      "<a:p><a:r><a:rPr lang=\"fr-FR\" sz=\"700\" b=\"{}\"><a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>"
      "<a:latin typeface=\"Arial\"/></a:rPr><a:t>{}</a:t></a:r></a:p>",
      line.label ? "0" : "1", line.label ? "6B7882" : "2E75B6", escaped(text));
}

std::string shunt_text(std::string_view text, int size, bool underline, std::string_view colour) {
  return fmt::format(
      "<a:r><a:rPr lang=\"fr-FR\" sz=\"{}\" b=\"1\"{}><a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill><a:latin "
      "typeface=\"Arial\"/></a:rPr><a:t>{}</a:t></a:r>",
      size, underline ? " u=\"sng\"" : "", colour, escaped(text));
}

// Only locates the shape; the range starts at its name attribute, not at its opening tag. The
// closing quote is part of the search, so "Rectangle 11" does not match "Rectangle 114".
std::pair<std::size_t, std::size_t> centre_fuse_boxes(std::string_view drawing, std::string_view shape) {
  const auto start = drawing.find(fmt::format("name=\"{}\"", shape));
  if (start == std::string_view::npos) throw error();
  const auto end = drawing.find("</xdr:sp>", start);
  if (end == std::string_view::npos) throw error();
  return {start, end};
}

// Accepts the Greek omega and the separate ohm sign at the end of the text and answers the Greek
// one for both: "0,5Ω" gives "0,5" and " Ω". Without either sign the whole trimmed text is the
// number.
std::pair<std::string, std::string> ohm_split(std::string_view text) {
  std::string number = trim(text);
  for (const std::string_view ohm : {"\xCE\xA9", "\xE2\x84\xA6"}) {
    if (!number.ends_with(ohm)) continue;
    number.resize(number.size() - ohm.size());
    while (!number.empty() && std::string_view(" \t\n\r\f\v").find(number.back()) != std::string_view::npos)
      number.pop_back();
    return {number, " \xCE\xA9"};
  }
  return {number, ""};
}

// Works directly on `drawing`: if a shape is not found and this throws, the string keeps the edits
// made so far.
void rewrite_drawing(std::string& drawing, const Inputs& inputs, const Calculation& calculation,
                     const maintenance::Values& cells, const std::function<void(std::string&)>& resize_logo) {
  const auto root = drawing.find("<xdr:wsDr");
  if (root == std::string::npos) throw error();
  const auto open_end = drawing.find('>', root);
  if (open_end == std::string::npos) throw error();
  // Stays valid to the end because the edits below lie after it; `resize_logo` must not change the
  // length of what precedes it either.
  const std::size_t insertion = open_end + 1;
  drawing.insert(insertion, ruta_bridges(calculation.values) + bet_bridges(calculation.values));

  {
    // Positions are searched afresh for each shape, since every insertion shifts what follows. A
    // text that replace_once doesn't find leaves the shape as it was.
    const auto [start, end] = centre_fuse_boxes(drawing, "Rectangle 164");
    bool done = false;
    std::string shape = replace_once(std::string_view(drawing).substr(start, end - start),
                                     "lIns=\"90000\" tIns=\"45000\" rIns=\"90000\" bIns=\"45000\" anchor=\"t\"",
                                     "lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"", done);
    shape = replace_once(shape, "<a:pPr>", "<a:pPr algn=\"ctr\">", done);
    drawing.replace(start, end - start, shape);
  }

  if (const auto fuse = bet_fuse(inputs)) {
    const std::size_t end = shape_end(drawing, fuse->first ? "Rectangle 167" : "Rectangle 166");
    // Adds a complete text body as the shape's last child; a shape may hold only one, so the
    // rectangle must come without its own.
    drawing.insert(end, fmt::format(
                            "<xdr:txBody><a:bodyPr vertOverflow=\"overflow\" horzOverflow=\"overflow\" lIns=\"0\" "
                            "tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"><a:noAutofit/></a:bodyPr><a:lstStyle/>"
                            "<a:p><a:pPr algn=\"ctr\"/><a:r><a:rPr lang=\"fr-FR\" sz=\"800\" b=\"1\"><a:solidFill>"
                            "<a:srgbClr val=\"2E75B6\"/></a:solidFill><a:latin typeface=\"Arial\"/></a:rPr><a:t>{}"
                            "</a:t></a:r></a:p></xdr:txBody>",
                            escaped(fuse->second)));
  }

  {
    // Without this cell, or with an empty one, the title is still written above an empty value
    // paragraph.
    const auto shunt = cells.find("O14");
    const auto [number, unit] = ohm_split(shunt == cells.end() ? std::string_view() : std::string_view(shunt->second));
    std::string value;
    if (!number.empty()) value += shunt_text(number, 1100, false, "2E75B6");
    if (!unit.empty()) value += shunt_text(unit, 1100, false, "000000");
    const std::size_t end = shape_end(drawing, "Rectangle 11");
    drawing.insert(end, fmt::format(
                            "<xdr:txBody><a:bodyPr vertOverflow=\"overflow\" horzOverflow=\"overflow\" wrap=\"none\" "
                            "lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"ctr\"><a:noAutofit/></a:bodyPr>"
                            "<a:lstStyle/><a:p><a:pPr algn=\"ctr\"/>{}</a:p><a:p><a:pPr algn=\"ctr\"><a:spcBef>"
                            "<a:spcPts val=\"200\"/></a:spcBef></a:pPr>{}<a:endParaRPr lang=\"fr-FR\" sz=\"1100\"/>"
                            "</a:p></xdr:txBody>",
                            shunt_text("SHUNT D'ESSAI:", 1000, true, "000000"), value));
  }

  if (resize_logo) resize_logo(drawing);

  std::string blocks;
  for (const auto& [side, id, from, to] :
       {std::tuple<std::string_view, std::uint32_t, Anchor, Anchor>{"reception", 13001, {6, 40000, 20, 20000},
                                                                     {9, 0, 24, 40000}},
        std::tuple<std::string_view, std::uint32_t, Anchor, Anchor>{"emission", 13002, {36, 30000, 19, 60000},
                                                                     {40, 0, 23, 120000}}}) {
    // A side without lines gets no box, and its id stays unused.
    const std::vector<Line> lines = cit_lines(calculation, side);
    if (lines.empty()) continue;
    std::string paragraphs;
    for (const Line& line : lines) paragraphs += cit_boxes(line);
    blocks += anchored_text_box(id, side, from, to, paragraphs);
  }
  // Goes in ahead of the straps inserted earlier at the same place. Later shapes are painted over
  // earlier ones, so the blocks lie beneath the straps, and both beneath the template's shapes.
  drawing.insert(insertion, blocks);
}

}  // namespace ite::wiring
