// The ITE maintenance workbook, written from the embedded template package
// (ite/maintenance_template.xlsx, authored by web/templates/author/
// make_ite_workbook.py). The parts are edited as text: placeholders
// "@@CV_{cell}@@" take the escaped cell texts, a few label cells are
// rewritten with struck runs, the drawing gets the wiring diagram, and the
// readings go into columns M to AF in a blue copy of column L's formats.
#include "ite/maintenance.hpp"

#include "ite/wiring.hpp"
#include "ite/zip_package.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>

namespace ite::maintenance {
namespace {

// Turns a zone's inputs and calculation into xlsx bytes by string edits on a copy of the
// template's unpacked parts. render_entries does the shared work on the sheet, the drawing and the
// logo; the public render functions zip its result with write_package, directly or after further
// edits. render_with_releves adds blue formats to the styles, then writes the readings;
// render_collection renders several zones separately and joins their sheets under a new workbook
// part. Offsets and string_views point into the part being edited, so the order of reading and
// changing matters throughout. Markup that cannot be followed, or a required part not found,
// throws error().
constexpr unsigned char embedded_template[] = {
#include "ite/maintenance_template.inc"
};

constexpr std::string_view sheet_part = "xl/worksheets/sheet1.xml";
constexpr std::string_view styles_part = "xl/styles.xml";
// The drawing and sheet numbers here are the template's own; render_collection writes the copies
// for zone n under the number n instead.
constexpr std::string_view drawing_part = "xl/drawings/drawing4.xml";
constexpr std::string_view drawing_rels_part = "xl/drawings/_rels/drawing4.xml.rels";
constexpr std::string_view sheet_rels_part = "xl/worksheets/_rels/sheet1.xml.rels";
// Must equal the template's cell byte for byte, style 84 included: patch_sheet searches for this
// whole text and leaves the cell alone, without an error, when it does not find it.
constexpr std::string_view h36_label =
    R"(<c r="H36" s="84" t="inlineStr"><is><t xml:space="preserve">Stabilisée à :</t></is></c>)";

// Returns its argument so that the check can be used inside an expression; the text itself is not
// changed.
std::string& utf8(std::string& text) {
  if (!common::is_utf8(text)) throw error();
  return text;
}

// Translates the zip reader's exception, so that callers of this module meet only error() for an
// unreadable package.
std::vector<zip::Entry> open_package(std::string_view bytes) {
  try {
    return zip::read(bytes);
  } catch (const zip::Error&) {
    throw error();
  }
}

// The template's entries, unpacked once: every workbook starts from a copy.
const std::vector<zip::Entry>& template_entries() {
  // A local static is initialised once even with concurrent first calls, and a throwing
  // initialisation is tried again on the next call. The entries are const because render_entries
  // copies them for each workbook.
  static const std::vector<zip::Entry> entries = open_package(template_package());
  return entries;
}

// Parts are written in the order of `entries`; a caller that wants a given order must sort
// beforehand, as render_collection does.
std::string write_package(const std::vector<zip::Entry>& entries) {
  try {
    zip::Writer out;
    for (const zip::Entry& entry : entries) out.add(entry.name, entry.data);
    return std::move(out).finish();
  } catch (const zip::Error&) {
    throw error();
  }
}

// The value of the attribute ` {name}="` in the opening tag starting at `tag`.
std::optional<std::string_view> attribute(std::string_view xml, std::size_t tag, std::string_view name) {
  // The search stops at the first '>', so an attribute of a later element is never returned. The
  // result is a view into `xml` and dies with any change to it.
  const auto tag_end = xml.find('>', tag);
  const std::string_view opening = xml.substr(tag, tag_end == std::string_view::npos ? std::string_view::npos : tag_end - tag);
  // The leading space makes the name match whole: looking for "s" in <c r="H36" s="84"> gives 84,
  // while an attribute merely ending in s, such as xs="1", is passed over.
  const std::string marker = fmt::format(" {}=\"", name);
  const auto at = opening.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + marker.size();
  const auto end = opening.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return opening.substr(start, end - start);
}

std::optional<std::uint32_t> unsigned_number(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, status] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be digits: "84" gives 84, but "84x", "-1" and 4294967296, which overflows
  // 32 bits, give nullopt. The callers in blue_styles then fall back to index 0.
  if (status != std::errc{} || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// The whole cell that opens at `start`: to its "</c>" (or "/>").
std::pair<std::size_t, std::size_t> cell_from(std::string_view sheet, std::size_t start) {
  const auto close = sheet.find('>', start);
  if (close == std::string_view::npos) throw error();
  // A self-closing cell has no "</c>" of its own; searching for one would run on into the
  // following cells and swallow them.
  if (sheet[close - 1] == '/') return {start, close + 1};
  const auto end = sheet.find("</c>", close);
  if (end == std::string_view::npos) throw error();
  return {start, end + 4};
}

// The whole cell `name`: from `<c r="{name}"` to its "</c>" (or "/>").
std::pair<std::size_t, std::size_t> cell_span(std::string_view sheet, std::string_view name) {
  // The closing quote is part of the search, so that "A1" does not find A10.
  const auto start = sheet.find(fmt::format("<c r=\"{}\"", name));
  if (start == std::string_view::npos) throw error();
  return cell_from(sheet, start);
}

// Writes at the end of `out` the inline string cell `name` holding `text`
// that takes the place of `cell` (its whole text): of style `format`, else
// of `cell`'s own.
void append_inline(std::string& out, std::string_view cell, std::string_view name, std::string_view text,
                   std::optional<std::uint32_t> format) {
  out += "<c r=\"";
  out += name;
  out += '"';
  // A given format wins over the cell's own; with neither, no s attribute is written and the cell
  // takes the default style 0.
  if (format) {
    fmt::format_to(std::back_inserter(out), " s=\"{}\"", *format);
  } else if (const auto old = attribute(cell, 0, "s")) {
    out += " s=\"";
    out += *old;
    out += '"';
  }
  out += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
  // Escaping happens here, so callers pass plain text; text already escaped would be escaped
  // twice.
  append_escaped(out, text);
  out += "</t></is></c>";
}

// Where each cell of the sheet opens, the first of each name: one pass, for
// a sheet whose cells are looked up by the hundred.
std::unordered_map<std::string_view, std::size_t> cell_starts(std::string_view sheet) {
  constexpr std::string_view opening = "<c r=\"";
  std::unordered_map<std::string_view, std::size_t> starts;
  for (auto at = sheet.find(opening); at != std::string_view::npos; at = sheet.find(opening, at + 1)) {
    const std::size_t name = at + opening.size();
    const auto quote = sheet.find('"', name);
    if (quote == std::string_view::npos) break;
    // try_emplace keeps the first position of a repeated name, the same cell that cell_span would
    // find.
    starts.try_emplace(sheet.substr(name, quote - name), at);
  }
  return starts;
}

// Copies the sheet piece by piece into a new string: the text before a placeholder, then the
// escaped value, then on from after the closing mark. Inserted values are not scanned again, so a
// value that happens to contain "@@CV_" stays ordinary text.
std::string fill_placeholders(std::string_view sheet, const Values& values) {
  constexpr std::string_view open = "@@CV_", close = "@@";
  std::string out;
  out.reserve(sheet.size() + sheet.size() / 4);
  std::size_t at = 0;
  for (;;) {
    const auto start = sheet.find(open, at);
    if (start == std::string_view::npos) break;
    const auto key_start = start + open.size();
    const auto end = sheet.find(close, key_start);
    if (end == std::string_view::npos) throw error();
    const auto found = values.find(std::string(sheet.substr(key_start, end - key_start)));
    // A placeholder without a value stops the export rather than leaving its mark in the finished
    // sheet; a value that no placeholder asks for is ignored.
    if (found == values.end()) throw error();
    out.append(sheet.substr(at, start - at)).append(escaped(found->second));
    at = end + close.size();
  }
  out.append(sheet.substr(at));
  return out;
}

void add_length_unit(std::string& sheet) {
  const auto cell = sheet.find("<c r=\"A10\"");
  if (cell == std::string::npos) return;
  const auto cell_end = sheet.find("</c>", cell);
  if (cell_end == std::string::npos) return;
  constexpr std::string_view text_open = "<t xml:space=\"preserve\">";
  const auto text = sheet.find(text_open, cell);
  // The text must open before the end of A10; otherwise the unit would land in a later cell.
  if (text == std::string::npos || text > cell_end) return;
  const auto start = text + text_open.size();
  const auto end = sheet.find("</t>", start);
  if (end == std::string::npos) throw error();
  if (end > start) sheet.insert(end, " m");
}

// `colour` is ready-made markup and `text` is inserted without escaping, so both must be fixed
// strings, as they are in patch_sheet. Anything typed by a user would need escaped() first.
std::string run(bool struck, std::string_view size, std::string_view colour, std::string_view text) {
  return fmt::format(
      "<r><rPr>{}<sz val=\"{}\"/>{}<rFont val=\"Arial\"/><family val=\"2\"/></rPr><t xml:space=\"preserve\">{}</t></r>",
      struck ? "<strike/>" : "", size, colour, text);
}

// Replaces the cell `name` by an inline string of `runs`, keeping its style.
void replace_with_runs(std::string& sheet, std::string_view name, const std::string& runs) {
  const auto [start, end] = cell_span(sheet, name);
  // A cell without an s attribute has style 0 by default, so writing "0" keeps its look.
  const std::string style(attribute(sheet, start, "s").value_or("0"));
  sheet.replace(start, end - start, fmt::format("<c r=\"{}\" s=\"{}\" t=\"inlineStr\"><is>{}</is></c>", name, style, runs));
}

// The placeholders go first, because the later steps search the filled text. Each label step finds
// its cell afresh, as the preceding replacements have moved the positions.
void patch_sheet(std::string& sheet, const Inputs& inputs, const Values& values) {
  sheet = fill_placeholders(sheet, values);
  add_length_unit(sheet);

  const std::string_view choice = raw(inputs, "posteCentre");
  // The word not chosen is the one struck: "Centre" strikes POSTE and "Poste" strikes CENTRE. Any
  // other value leaves the template's P7 untouched.
  if (choice == "Poste" || choice == "Centre") {
    constexpr std::string_view grey = "<color rgb=\"FF6B7882\"/>";
    replace_with_runs(sheet, "P7",
                      run(choice == "Centre", "6.5", grey, "POSTE") + run(false, "6.5", grey, " \xE2\x80\x93 ") +
                          run(choice == "Poste", "6.5", grey, "CENTRE"));
  }

  if (reception_unstabilised(inputs)) {
    if (const auto at = sheet.find(h36_label); at != std::string::npos)
      sheet.replace(at, h36_label.size(),
                    R"(<c r="H36" s="84" t="inlineStr"><is><r><rPr><b/><strike/><sz val="8"/><color theme="1"/>)"
                    R"(<rFont val="Arial"/><family val="2"/></rPr><t xml:space="preserve">Stabilisée à :</t></r></is></c>)");
  }

  // One row of the table below: the input prefix given to on_plate, the two label cells with their
  // texts, and the font size of the rewritten runs. A suffix follows the plate label and is never
  // struck.
  struct Support {
    std::string_view prefix, chassis_cell, chassis_text, plate_cell, plate_text, plate_suffix, size;
  };
  static constexpr Support supports[] = {{"bet", "AB44", "Châssis", "AB45", "Platine", "(1)", "8"},
                                         {"ruta", "F55", "CHASSIS", "F56", "PLATINE", " (1)", "10"}};
  constexpr std::string_view theme = "<color theme=\"1\"/>";
  for (const Support& support : supports) {
    const std::optional<bool> plate = on_plate(inputs, support.prefix);
    // No answer is not the same as "no": without a value both labels stay unstruck.
    if (!plate) continue;
    // The label that does not apply is struck: on a plate the chassis label, otherwise the plate
    // label. The other cell keeps the template's text.
    if (*plate) {
      replace_with_runs(sheet, support.chassis_cell, run(true, support.size, theme, support.chassis_text));
    } else {
      std::string runs = run(true, support.size, theme, support.plate_text);
      if (!support.plate_suffix.empty()) runs += run(false, support.size, theme, support.plate_suffix);
      replace_with_runs(sheet, support.plate_cell, runs);
    }
  }
}


// Needs a logo with non-zero sides, because both divide below; render_entries has check_logo
// refuse others first.
void resize_logo(std::string& drawing, const IteLogo& logo) {
  const auto name = drawing.find("name=\"Corvantile logo\"");
  if (name == std::string::npos) throw error();
  // The size element stands before the picture's name, so the search runs backwards from the name
  // to the nearest one.
  const auto ext = drawing.rfind("<xdr:ext ", name);
  if (ext == std::string::npos) throw error();
  const auto end = drawing.find("/>", ext);
  if (end == std::string::npos) throw error();
  // Fits the logo in a box of 96 by 36 points, keeping its proportions; a point is 12700 EMU. For
  // 192 by 36 pixels the ratios are 0.5 and 1, so k is 0.5 * 12700 = 6350 and the size becomes
  // 1219200 by 228600 EMU, that is 96 by 18 points.
  const double k = std::min(96.0 / logo.width, 36.0 / logo.height) * 12700.0;
  const auto cx = static_cast<std::int64_t>(logo.width * k);
  const auto cy = static_cast<std::int64_t>(logo.height * k);
  drawing.replace(ext, end + 2 - ext, fmt::format("<xdr:ext cx=\"{}\" cy=\"{}\"/>", cx, cy));
}

// Gives the template's parts with one zone's data in them, not yet zipped, so that callers can
// edit or rename them further. The logo is checked before any work is done.
std::vector<zip::Entry> render_entries(const Inputs& inputs, const Calculation& calculation,
                                       const std::optional<IteLogo>& logo) {
  if (logo) check_logo(*logo);
  std::vector<zip::Entry> entries = template_entries();
  std::optional<Values> values;
  for (zip::Entry& entry : entries) {
    if (entry.name == sheet_part) {
      utf8(entry.data);
      values = field_values(inputs, calculation);
      patch_sheet(entry.data, inputs, *values);
    } else if (entry.name == drawing_part) {
      utf8(entry.data);
      // The sheet's values are reused when the sheet comes before the drawing in the package; in
      // the other order the drawing computes them itself.
      if (!values) values = field_values(inputs, calculation);
      // Stays an empty function when there is no logo. It captures `logo` by reference, which is
      // valid here because it is used only within this iteration.
      std::function<void(std::string&)> resize;
      if (logo) resize = [&logo](std::string& drawing) { resize_logo(drawing, *logo); };
      wiring::rewrite_drawing(entry.data, inputs, calculation, *values, resize);
    } else if (entry.name == drawing_rels_part && logo) {
      // The relationship keeps its id and only its target changes, so the drawing's reference to
      // the picture needs no edit.
      constexpr std::string_view png = "../media/logo.png";
      if (const auto at = entry.data.find(png); at != std::string::npos)
        entry.data.replace(at, png.size(), "../media/logo.jpeg");
    }
  }
  // Added after the loop: growing the vector inside it would invalidate the reference being
  // iterated.
  if (logo) entries.push_back({"xl/media/logo.jpeg", std::string(logo->jpeg.begin(), logo->jpeg.end())});
  return entries;
}

// The pointer refers into the vector, so it holds only until an entry is added or removed.
zip::Entry* find_entry(std::vector<zip::Entry>& entries, std::string_view name) {
  for (zip::Entry& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text. For the fourth zone render_collection replaces
  // "drawing4.xml" by the same "drawing4.xml"; resuming at the match itself would never end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Makes a name a spreadsheet accepts: the number keeps the names distinct even for equal zones,
// and 23 characters after "001 - " make 29, within Excel's limit of 31. A missing zone reads
// "Zone", so the first sheet is "001 - Zone".
std::string sheet_name(const Inputs& inputs, std::size_t number) {
  const auto found = inputs.find("zone");
  const std::string_view zone = found == inputs.end() ? std::string_view("Zone") : std::string_view(found->second);
  std::string kept;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < zone.size() && characters < 23;) {
    const auto byte = static_cast<unsigned char>(zone[at]);
    // The first byte tells how long the UTF-8 character is, so the cut at 23 never splits one: é
    // starts with 0xC3, and 0xC3 >> 5 is 6, hence two bytes.
    const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xe ? 3 : 4;
    const std::string_view character = zone.substr(at, length);
    at += length;
    // Drops control characters and the signs that sheet names forbid, plus quotes. Without
    // apostrophes, the name can stand between single quotes in the print areas of
    // render_collection. Dropped characters do not count towards the 23.
    if (length == 1 && (byte < 0x20 || byte == 0x7f || std::string_view("\"'*/:?[\\]").find(zone[at - 1]) != std::string_view::npos))
      continue;
    if (length == 2 && byte == 0xc2 && character.size() == 2 && static_cast<unsigned char>(character[1]) <= 0x9f)
      continue;  // U+0080 to U+009F
    kept.append(character);
    ++characters;
  }
  return fmt::format("{:03} - {}", number, kept);
}

}  // namespace

void check_logo(const IteLogo& logo) {
  // A JPEG starts with FF D8 FF. The size is tested first so that a shorter file is not indexed
  // past its end.
  const bool jpeg = logo.jpeg.size() >= 3 && logo.jpeg[0] == 0xff && logo.jpeg[1] == 0xd8 && logo.jpeg[2] == 0xff;
  if (!jpeg || logo.jpeg.size() > max_logo_bytes || logo.width == 0 || logo.height == 0)
    throw domain::AppError::validation(
        "Logo de l’entreprise inutilisable : il faut une image JPEG de 4 Mo au plus, de dimensions non nulles.");
}

// A view of static data, valid for the whole run of the program.
std::string_view template_package() {
  return {reinterpret_cast<const char*>(embedded_template), sizeof embedded_template};
}

std::string render_logo(const Inputs& inputs, const Calculation& calculation, const std::optional<IteLogo>& logo) {
  return write_package(render_entries(inputs, calculation, logo));
}

std::string render_with_releves(const Inputs& inputs, const Calculation& calculation,
                                const std::vector<Inputs>& releves, const std::optional<IteLogo>& logo) {
  // Refused before anything is rendered, because columns M to AF hold exactly 20 readings.
  if (releves.size() > max_releves)
    throw domain::AppError::validation(
        "La fiche ITE compte 21 colonnes de relevés : exportez au plus 20 relevés.");
  for (const Inputs& releve : releves) check_size(releve);
  std::vector<zip::Entry> entries = render_entries(inputs, calculation, logo);
  if (releves.empty()) return write_package(entries);

  const ReleveRows rows = releve_rows();
  // The pointers stay valid because `entries` no longer grows from here on; the logo, if any, was
  // added by render_entries.
  zip::Entry* sheet = find_entry(entries, sheet_part);
  zip::Entry* styles = find_entry(entries, styles_part);
  if (sheet == nullptr || styles == nullptr) throw error();
  utf8(sheet->data);
  utf8(utf8(styles->data));
  // Adds the blue formats to the styles part in place and gives, for each row, the index the new
  // cells must use. It only reads the sheet.
  const std::map<std::uint32_t, std::uint32_t> formats = blue_styles(styles->data, sheet->data, rows);
  // Each cell is replaced as set_inline would, all in one pass over the
  // sheet: the cells are distinct, so their spans in the sheet never meet.
  struct Replacement {
    std::size_t start, end;
    std::string name, value;
    std::optional<std::uint32_t> format;
  };
  std::vector<Replacement> replacements;
  // The keys of `starts` and all spans below refer to this text, so sheet->data must stay
  // unchanged until `filled` is complete.
  const std::string_view written = sheet->data;
  const std::unordered_map<std::string_view, std::size_t> starts = cell_starts(written);
  std::size_t room = written.size();  // enough: the sheet and every new cell
  for (std::size_t i = 0; i < releves.size(); ++i) {
    // Column L is the 12th; reading i takes the (13 + i)th: M … Z, AA … AF.
    const std::size_t column = 12 + i;
    // Reading 0 has column 12, 'A' + 12 = M; reading 13 has 25, Z; reading 14 has 26, giving "AA";
    // reading 19 has 31, giving "AF".
    const std::string letters = column < 26 ? std::string(1, static_cast<char>('A' + column))
                                            : std::string{'A', static_cast<char>('A' + column - 26)};
    for (const auto& [row, input] : rows) {
      const auto found = releves[i].find(input);
      // A missing input is passed as empty text, so that releve_value decides for the row. If the
      // result is empty too, the template's cell stays as it is.
      std::string value =
          releve_value(row, input, found == releves[i].end() ? std::string_view() : std::string_view(found->second));
      if (value.empty()) continue;
      const auto format = formats.find(row);
      std::string name = fmt::format("{}{}", letters, row);
      const auto opens = starts.find(name);
      // The template must already contain every cell that receives a value; none is created here.
      if (opens == starts.end()) throw error();
      const auto [start, end] = cell_from(written, opens->second);
      room += end - start + value.size() * 5 + 80;  // an entity is at most five bytes
      // A row without a blue format, because its column L cell was not found, passes nullopt, and
      // append_inline keeps the cell's own style.
      replacements.push_back({start, end, std::move(name), std::move(value),
                              format == formats.end() ? std::nullopt : std::optional(format->second)});
    }
  }
  // The replacements were gathered column by column, but the sheet stores its cells row by row.
  // The single copying pass below needs them in the order of the text.
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::string filled;
  filled.reserve(room);
  std::size_t copied = 0;
  for (const Replacement& replacement : replacements) {
    if (replacement.start < copied) throw error();  // one cell named twice
    filled.append(written, copied, replacement.start - copied);
    append_inline(filled, written.substr(replacement.start, replacement.end - replacement.start), replacement.name,
                  replacement.value, replacement.format);
    copied = replacement.end;
  }
  filled.append(written, copied);
  sheet->data = std::move(filled);
  return write_package(entries);
}

std::string render_collection(const std::vector<std::pair<Inputs, Calculation>>& zones) {
  if (zones.empty()) throw domain::AppError::validation("Aucune zone à exporter dans ce chantier.");
  // A single zone keeps the template's own workbook part and sheet name; the parts built by hand
  // below serve two zones or more.
  if (zones.size() == 1) return render_logo(zones.front().first, zones.front().second, std::nullopt);

  std::vector<zip::Entry> output;
  std::string sheets, names, relationships, overrides;
  for (std::size_t index = 0; index < zones.size(); ++index) {
    const std::size_t n = index + 1;
    std::vector<zip::Entry> entries = render_entries(zones[index].first, zones[index].second, std::nullopt);
    if (n == 1) {
      // These parts are the same for all zones, as render_entries does not change them when there
      // is no logo. One copy is therefore enough, and the drawings' relative links to the images
      // still hold.
      for (const std::string_view shared : {"_rels/.rels", "xl/styles.xml", "xl/theme/theme1.xml",
                                            "xl/media/image1.jpeg", "xl/media/image4.png", "xl/media/image5.png",
                                            "xl/media/logo.png"}) {
        zip::Entry* entry = find_entry(entries, shared);
        if (entry == nullptr) throw error();
        output.push_back(std::move(*entry));
      }
    }
    // Escaped once here, for use both in the name attribute and in the text of the print area.
    const std::string name = escaped(sheet_name(zones[index].first, n));
    sheets += fmt::format("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", name, n, n);
    // localSheetId counts from 0 while sheetId counts from 1, hence n - 1. Sheet 1 named "001 -
    // Zone" gets '001 - Zone'!$A$3:$AO$63 and a second printed range from row 65 to row 119.
    names += fmt::format(
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"{}\">'{}'!$A$3:$AO$63,'{}'!$A$65:$AO$119</definedName>",
        n - 1, name, name);
    relationships += fmt::format(
        "<Relationship Id=\"rId{}\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet{}.xml\"/>",
        n, n);
    overrides += fmt::format(
        "<Override PartName=\"/xl/worksheets/sheet{}.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/><Override "
        "PartName=\"/xl/drawings/drawing{}.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
        "drawing+xml\"/>",
        n, n);

    zip::Entry* sheet = find_entry(entries, sheet_part);
    zip::Entry* drawing = find_entry(entries, drawing_part);
    zip::Entry* drawing_rels = find_entry(entries, drawing_rels_part);
    zip::Entry* sheet_rels = find_entry(entries, sheet_rels_part);
    if (sheet == nullptr || drawing == nullptr || drawing_rels == nullptr || sheet_rels == nullptr) throw error();
    utf8(sheet->data);
    // Both identifiers come from the template; left in, all the sheets of the workbook would carry
    // the same ones.
    replace_all(sheet->data, " codeName=\"Feuil7\"", "");
    replace_all(sheet->data, " xr:uid=\"{00000000-0001-0000-0600-000000000000}\"", "");
    // Each sheet must point to its own drawing, or all would show the template's number 4, which
    // belongs to the fourth zone or to none.
    replace_all(sheet_rels->data, "drawing4.xml", fmt::format("drawing{}.xml", n));
    output.push_back({fmt::format("xl/worksheets/sheet{}.xml", n), std::move(sheet->data)});
    output.push_back({fmt::format("xl/drawings/drawing{}.xml", n), std::move(drawing->data)});
    output.push_back({fmt::format("xl/drawings/_rels/drawing{}.xml.rels", n), std::move(drawing_rels->data)});
    output.push_back({fmt::format("xl/worksheets/_rels/sheet{}.xml.rels", n), std::move(sheet_rels->data)});
  }
  output.push_back({"xl/workbook.xml",
                    fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><workbook "
                                "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>{}</sheets>"
                                "<definedNames>{}</definedNames></workbook>",
                                sheets, names)});
  // The styles and the theme have ids made of words, so they cannot clash with the numbered ids of
  // the sheets.
  output.push_back(
      {"xl/_rels/workbook.xml.rels",
       fmt::format("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">{}"
                   "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/styles\" Target=\"styles.xml\"/><Relationship Id=\"rIdTheme\" "
                   "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
                   "Target=\"theme/theme1.xml\"/></Relationships>",
                   relationships)});
  // The defaults cover relationships, images and plain XML by extension; workbook, styles, theme,
  // sheets and drawings need an override, as their types differ from application/xml.
  output.push_back(
      {"[Content_Types].xml",
       fmt::format("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
                   "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
                   "ContentType=\"image/png\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/><Override "
                   "PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
                   "PartName=\"/xl/styles.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/><Override "
                   "PartName=\"/xl/theme/theme1.xml\" ContentType=\"application/"
                   "vnd.openxmlformats-officedocument.theme+xml\"/>{}</Types>",
                   overrides)});
  // Gives a fixed order whatever the order of building. '[' sorts before '_' and 'x', so the
  // content types come first.
  std::sort(output.begin(), output.end(), [](const zip::Entry& a, const zip::Entry& b) { return a.name < b.name; });
  return write_package(output);
}

// For a single cell: it searches the sheet and shifts everything after the cell at each call,
// which is why render_with_releves makes one pass instead.
void set_inline(std::string& sheet, std::string_view cell, std::string_view text, std::optional<std::uint32_t> format) {
  const auto [start, end] = cell_span(sheet, cell);
  // Built apart from the sheet, because append_inline still reads the old cell while it writes.
  std::string replaced;
  append_inline(replaced, std::string_view(sheet).substr(start, end - start), cell, text, format);
  sheet.replace(start, end - start, replaced);
}

// Finds the first `container` and lists its items as views into `xml`, with the offsets of the
// content's start and end. Names are matched by their beginning, so the content must have no other
// element whose name starts with `item`. An item's place in the list is the index that styles use
// to refer to it.
Elements elements(std::string_view xml, std::string_view container, std::string_view item) {
  const auto open = xml.find(fmt::format("<{}", container));
  if (open == std::string_view::npos) throw error();
  const auto open_end = xml.find('>', open);
  if (open_end == std::string_view::npos) throw error();
  Elements found;
  found.content_start = open_end + 1;
  found.content_end = xml.find(fmt::format("</{}>", container), found.content_start);
  if (found.content_end == std::string_view::npos) throw error();
  const std::string_view content = xml.substr(found.content_start, found.content_end - found.content_start);
  const std::string item_open = fmt::format("<{}", item), item_close = fmt::format("</{}>", item);
  for (std::size_t at = content.find(item_open); at != std::string_view::npos; at = content.find(item_open, at)) {
    const auto tag_end = content.find('>', at);
    if (tag_end == std::string_view::npos) throw error();
    std::size_t end = tag_end + 1;
    // A self-closing item ends at its own tag; the others run to their closing tag, so their inner
    // elements stay within the item.
    if (content[tag_end - 1] != '/') {
      const auto close = content.find(item_close, tag_end);
      if (close == std::string_view::npos) throw error();
      end = close + item_close.size();
    }
    found.items.push_back(content.substr(at, end - at));
    at = end;
  }
  return found;
}

// For each row, copies the format of its column L cell with a blue font, and returns the new
// format's index by row. Existing fonts and formats are not altered, only added to, so the indices
// already used in the sheet keep their meaning.
std::map<std::uint32_t, std::uint32_t> blue_styles(std::string& styles, std::string_view sheet, const ReleveRows& rows) {
  constexpr std::string_view blue = "<color rgb=\"FF2E75B6\" />";
  const Elements formats = elements(styles, "cellXfs", "xf");
  const Elements fonts = elements(styles, "fonts", "font");
  std::map<std::uint32_t, std::uint32_t> copies, by_row;
  std::string new_fonts, new_formats;
  std::size_t fonts_added = 0, formats_added = 0;
  for (const auto& [row, input] : rows) {
    const auto cell = sheet.find(fmt::format("<c r=\"L{}\"", row));
    if (cell == std::string_view::npos) continue;
    const std::uint32_t s = unsigned_number(attribute(sheet, cell, "s")).value_or(0);
    // Rows sharing a format share one copy. With 60 formats and 40 fonts, two rows of style 5 both
    // get format 60 with font 40; the next distinct style gets 61 and 41.
    if (const auto copy = copies.find(s); copy != copies.end()) {
      by_row[row] = copy->second;
      continue;
    }
    if (s >= formats.items.size()) throw error();
    const std::string_view xf = formats.items[s];
    const std::uint32_t font_id = unsigned_number(attribute(xf, 0, "fontId")).value_or(0);
    if (font_id >= fonts.items.size()) throw error();

    // A copy, since `fonts.items` are views into `styles` and the original font must stay as it
    // is.
    std::string font(fonts.items[font_id]);
    if (const auto colour = font.find("<color"); colour != std::string::npos) {
      const auto end = font.find("/>", colour);
      if (end == std::string::npos) throw error();
      font.replace(colour, end + 2 - colour, blue);
    } else if (const auto close = font.find("</font>"); close != std::string::npos) {
      font.insert(close, blue);
    } else {
      // No closing tag means an empty, self-closing font, which is replaced by one holding just
      // the colour.
      font = fmt::format("<font>{}</font>", blue);
    }
    // The index a font will have once appended: those already there plus those added before it. It
    // holds only because new_fonts grows in the same order.
    const std::size_t font_index = fonts.items.size() + fonts_added++;
    new_fonts += font;

    std::string format(xf);
    const std::string old_font = fmt::format(" fontId=\"{}\"", font_id);
    // Points the copy to the new font. A format without a fontId was read as font 0, so the
    // attribute is added, with applyFont to make it take effect.
    if (const auto at = format.find(old_font); at != std::string::npos)
      format.replace(at, old_font.size(), fmt::format(" fontId=\"{}\"", font_index));
    else if (const auto tag = format.find("<xf "); tag != std::string::npos)
      format.replace(tag, 4, fmt::format("<xf fontId=\"{}\" applyFont=\"1\" ", font_index));
    const auto format_index = static_cast<std::uint32_t>(formats.items.size() + formats_added++);
    new_formats += format;
    copies[s] = format_index;
    by_row[row] = format_index;
  }

  // The later container first, so that the earlier one's positions hold.
  const auto append = [&styles](const Elements& container, std::string_view name, const std::string& added,
                                std::size_t count) {
    if (count == 0) return;
    // By now the item views are no longer read, only their number, so `styles` may change. The
    // insertion comes after the opening tag, whose position therefore still holds for the search
    // below.
    styles.insert(container.content_end, added);
    const auto tag = styles.rfind(fmt::format("<{}", name), container.content_start);
    if (tag == std::string::npos) return;
    const std::string old_count = fmt::format(" count=\"{}\"", container.items.size());
    const auto tag_end = styles.find('>', tag);
    const auto at = styles.find(old_count, tag);
    // The count is corrected only inside the container's own tag, and only if it stated the real
    // number of items; going from 99 to 101 also lengthens the text, another reason to edit the
    // later container first.
    if (at != std::string::npos && at < tag_end)
      styles.replace(at, old_count.size(), fmt::format(" count=\"{}\"", container.items.size() + count));
  };
  if (formats.content_start > fonts.content_start) {
    append(formats, "cellXfs", new_formats, formats_added);
    append(fonts, "fonts", new_fonts, fonts_added);
  } else {
    append(fonts, "fonts", new_fonts, fonts_added);
    append(formats, "cellXfs", new_formats, formats_added);
  }
  return by_row;
}

}  // namespace ite::maintenance
