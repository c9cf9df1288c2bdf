/*
 * Lays a material request out as PDF page content, from top to bottom, and hands the pages to
 * assemble. PDF coordinates start at the bottom left, so the shared cursor y_ decreases as things
 * are drawn, and each section continues where the previous one left it. Before drawing a block or
 * a line, a section compares y_ with a lower limit and starts a new page when room is short. The
 * columns must be chosen first, because the table header's height comes from them.
 */
#include "ns1/pdf/render.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <set>

namespace ns1::pdf {
namespace {

constexpr Colour heading{0.08, 0.32, 0.39};
constexpr Colour label{0.36, 0.42, 0.47};
constexpr Colour band{0.95, 0.97, 0.98};
constexpr Colour separator{0.82, 0.87, 0.89};
constexpr Colour white{1, 1, 1};

constexpr double margin = 32;
constexpr std::size_t lines_per_box_slice = 20;
constexpr std::size_t page_room = 32 * 1024;  // a full page's content stream, about

struct Column {
  std::string_view header;
  double weight;
};
// Positions here are the numbers found in request.columns, and cell_text and quantity_column rely
// on them too, so reordering the entries means changing all of these together. Weights are
// relative shares of the table's width.
constexpr std::array<Column, 4> table_columns{{{"Désignation NS1", 3.8}, {"Repère", 1.0}, {"Code NS1", 1.5},
                                               {"Quantité", 1.1}}};
constexpr std::size_t quantity_column = 3;

// An unknown mark is returned as it is, as a view on the caller's text.
std::string_view mark_label(std::string_view mark) {
  if (mark == "npa") return "NPA";
  if (mark == "annule") return "Annulé";
  if (mark == "plus_utilise") return "Plus utilisé";
  if (mark == "absent_bornage") return "Absent du bornage";
  if (mark == "hors_talv") return "Hors TALV";
  return mark;
}

// tm_mon counts from 0 and tm_year from 1900, hence the two additions.
std::string local_date() {
  const std::time_t moment = std::time(nullptr);
  std::tm parts{};
  localtime_r(&moment, &parts);
  return fmt::format("{:02}/{:02}/{:04}", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900);
}

std::string text_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string cell(const Row& row, std::size_t index) { return index < row.cells.size() ? row.cells[index] : std::string(); }

class Drawing {
 public:
  struct Selected {
    // Position in table_columns, not in columns_: the two differ once a column is left out.
    std::size_t index;
    double x;
    double width;
    std::vector<std::string> header;  // the header's wrapped lines
  };

  // The date is taken once here, so all pages agree even when drawing runs past midnight. The
  // request and the snapshots are held by reference and must outlive the drawing.
  Drawing(const Request& request, const std::vector<Snapshot>& snapshots, bool draft)
      : request_(request), snapshots_(snapshots), draft_(draft), date_(local_date()) {
    width_ = request.landscape ? 842 : 595;
    height_ = request.landscape ? 595 : 842;
    reference_lines_ = wrap(request.reference, width_ - 64, 8.5);
    // Upper limit of the body, lowered by 11 points for each reference line. In portrait, one line
    // gives 842 - 86 - 11 = 745 and two give 734, which keeps the rule at top_ + 9 clear of the
    // last line.
    top_ = height_ - 86 - 11.0 * static_cast<double>(reference_lines_.size());
  }

  // Works once per object, since the pages are moved out at the end. start_page stores a page only
  // when the next one begins, so the last page is added here.
  std::string draw() {
    select_columns();
    start_page();
    header_boxes();
    comment();
    materials();
    traceability();
    pages_.push_back(std::move(page_));
    return assemble(std::move(pages_), width_, height_, request_.revision);
  }

 private:
  void select_columns() {
    // The set drops duplicates, and the loop over table_columns restores table order and ignores
    // unknown numbers: 3, 0, 0, 9 selects Désignation NS1 and Quantité.
    const std::set<std::uint64_t> chosen(request_.columns.begin(), request_.columns.end());
    double total = 0;
    for (std::size_t k = 0; k < table_columns.size(); ++k)
      if (chosen.contains(k)) {
        columns_.push_back({k, 0, 0, {}});
        total += table_columns[k].weight;
      }
    if (columns_.empty()) throw invalid("Choisissez au moins une colonne PDF");
    double x = margin;
    std::size_t header_lines = 0;
    for (Selected& column : columns_) {
      column.x = x;
      // The chosen columns always share the full width. In portrait, 531 points with weights 3.8
      // and 1.1 give about 411.8 and 119.2.
      column.width = (width_ - 64) * table_columns[column.index].weight / total;
      column.header = wrap(table_columns[column.index].header, column.width - 16, 7.5);
      header_lines = std::max(header_lines, column.header.size());
      x += column.width;
    }
    // Ten points for each line of the tallest header plus 16 of padding: 26 for one line, 36 for
    // two.
    header_height_ = 10.0 * static_cast<double>(header_lines) + 16;
  }

  // Leaves y_ alone, so every caller must set it afterwards or drawing would go on at the old
  // page's height.
  void start_page() {
    if (started_) pages_.push_back(std::move(page_));
    started_ = true;
    // A moved-from string has an unspecified value, so it is reset before use.
    page_ = {};
    page_.reserve(page_room);
    tinted(page_, "Demande de matériel NS1", heading, margin, height_ - 35, 18);
    tinted(page_,
           fmt::format("{}  /  Indice {}  /  {}", draft_ ? "BROUILLON" : "DEMANDE INTERNE", request_.revision, date_),
           label, margin, height_ - 53, 8);
    for (std::size_t i = 0; i < reference_lines_.size(); ++i)
      text(page_, reference_lines_[i], margin, height_ - 69 - 11.0 * static_cast<double>(i), 8.5);
    rectangle(page_, heading, margin, top_ + 9, width_ - 64, 1.5);
  }

  void header_boxes() {
    const std::array<std::pair<std::string_view, const std::string*>, 6> fields{{
        {"DEMANDEUR", &request_.author},
        {"POSTE / SEI", &request_.post},
        {"ENTREPRISE", &request_.company},
        {"CHANTIER", &request_.project},
        {"DESTINATAIRE", &request_.recipient},
        {"LIVRAISON", &request_.delivery},
    }};
    std::vector<std::pair<std::string_view, const std::string*>> shown;
    // Blank fields are dropped before pairing, so the remaining boxes close up two by two without
    // holes.
    for (const auto& field : fields)
      if (!common::is_blank(*field.second)) shown.push_back(field);
    y_ = top_ - 8;
    // 76 is both margins, 64, plus the gap of 12 between the two boxes.
    const double box_width = (width_ - 76) * 0.5;
    for (std::size_t first = 0; first < shown.size(); first += 2) {
      const std::size_t count = std::min<std::size_t>(2, shown.size() - first);
      std::vector<std::vector<std::string>> values;
      std::size_t most = 0;
      for (std::size_t i = 0; i < count; ++i) {
        values.push_back(wrap(*shown[first + i].second, box_width - 20, 9));
        most = std::max(most, values.back().size());
      }
      // A long value is cut into slices of 20 lines so that it can run over several pages: 45
      // lines give boxes 265, 265 and 85 points high. Both boxes of a pair take the height of the
      // longer value, and each slice repeats the label.
      for (std::size_t from = 0; from < most; from += lines_per_box_slice) {
        const std::size_t to = std::min(most, from + lines_per_box_slice);
        const double box_height = 12.0 * static_cast<double>(to - from) + 25;
        if (y_ - box_height < 60) {
          start_page();
          y_ = top_ - 8;
        }
        for (std::size_t i = 0; i < count; ++i) {
          const double x = margin + static_cast<double>(i) * (box_width + 12);
          rectangle(page_, band, x, y_ - box_height, box_width, box_height);
          tinted(page_, shown[first + i].first, label, x + 10, y_ - 12, 7);
          for (std::size_t j = from; j < to && j < values[i].size(); ++j)
            text(page_, values[i][j], x + 10, y_ - 26 - 12.0 * static_cast<double>(j - from), 9);
        }
        y_ -= box_height + 8;
      }
    }
  }

  void comment() {
    if (common::is_blank(request_.comment)) return;
    for (const std::string& line : wrap("Commentaire : " + request_.comment, width_ - 80, 8.5)) {
      if (y_ < 66) {
        start_page();
        y_ = top_ - 8;
      }
      tinted(page_, line, label, 40, y_ - 10, 8.5);
      y_ -= 12;
    }
  }

  // Draws the table header with its upper edge at `upper`; y goes below it.
  void table_header(double upper) {
    rectangle(page_, heading, margin, upper - header_height_, width_ - 64, header_height_);
    for (const Selected& column : columns_)
      for (std::size_t j = 0; j < column.header.size(); ++j)
        tinted(page_, column.header[j], white, column_x(column, column.header[j], 7.5),
               upper - 13 - 10.0 * static_cast<double>(j), 7.5);
    y_ = upper - header_height_;
  }

  // `below` is the space to leave under the repeated header. Callers pass the gap they had already
  // applied on the old page, which the new y_ has lost.
  void continue_table(double below) {
    start_page();
    table_header(top_ - 8);
    y_ -= below;
  }

  // `size` must be the font size the words are then drawn with, or the quantity would not be
  // centred.
  static double column_x(const Selected& column, std::string_view words, double size) {
    if (column.index != quantity_column) return column.x + 8;
    return column.x + (column.width - pdf::width(words, size)) / 2;
  }

  std::string cell_text(std::size_t column, const Line& line, const Row& row) const {
    switch (column) {
      case 0: return cell(row, 1);
      case 1: return cell(row, 2);
      case 2: return cell(row, 4);
      default: return std::to_string(line.quantity);
    }
  }

  // Each text is wrapped separately and so begins on its own line. The width less 88 matches the
  // drawing position of 44, leaving as much on the right.
  std::vector<std::string> extra_lines(const Line& line, const Row& row) const {
    std::vector<std::string> extras;
    std::vector<std::string> texts;
    if (!row.marks.empty()) {
      std::string marks = "Signalements : ";
      for (std::size_t i = 0; i < row.marks.size(); ++i) {
        if (i > 0) marks += ", ";
        marks += mark_label(row.marks[i]);
      }
      texts.push_back(std::move(marks));
    }
    if (!common::is_blank(line.supply_source)) texts.push_back("Source d’approvisionnement : " + line.supply_source);
    if (!common::is_blank(line.note)) texts.push_back("Note : " + line.note);
    for (const std::string& one : texts)
      for (std::string& wrapped : wrap(one, width_ - 88, 7.5)) extras.push_back(std::move(wrapped));
    return extras;
  }

  void materials() {
    y_ -= 16;
    // Keeps the section title and the table header from being drawn at the very bottom of a page.
    if (y_ < 130) {
      start_page();
      y_ = top_ - 8;
    }
    tinted(page_, fmt::format("MATÉRIELS DEMANDÉS  /  {} ligne(s)", snapshots_.size()), heading, margin, y_, 10);
    table_header(y_ - 14);
    // Lines and snapshots are paired by position, and the shorter list ends the loop.
    const std::size_t count = std::min(request_.lines.size(), snapshots_.size());
    for (std::size_t i = 0; i < count; ++i) material_line(request_.lines[i], snapshots_[i].row);
  }

  void material_line(const Line& line, const Row& row) {
    std::vector<std::vector<std::string>> cells;
    std::size_t tallest = 0;
    for (const Selected& column : columns_) {
      cells.push_back(wrap(cell_text(column.index, line, row), column.width - 16, 8.5));
      tallest = std::max(tallest, cells.back().size());
    }
    const std::vector<std::string> extras = extra_lines(line, row);
    // Height down to the separator, with 2 points to spare. One text line without extras needs 12
    // + 16 + 12 = 40.
    const double need = 12.0 * static_cast<double>(tallest) + 16 + 10.5 * static_cast<double>(extras.size()) + 12;
    // Moves the material whole to a new page, but only if it would fit there: at y_ = 90 a need of
    // 40 would end at 50, below 55, so it moves. A material too tall for one page starts here and
    // is split line by line by the checks below.
    if (y_ - need < 55 && need < top_ - header_height_ - 55) continue_table(0);
    y_ -= 8;
    for (std::size_t j = 0; j < tallest; ++j) {
      if (y_ < 68) continue_table(8);
      // The band comes before the words because later operations paint over earlier ones. It is 16
      // high for a step of 12, so successive bands overlap and show no gap.
      rectangle(page_, band, margin, y_ - 15, width_ - 64, 16);
      for (std::size_t k = 0; k < columns_.size(); ++k)
        if (j < cells[k].size()) text(page_, cells[k][j], column_x(columns_[k], cells[k][j], 8.5), y_ - 10, 8.5);
      y_ -= 12;
    }
    y_ -= 10;
    for (const std::string& extra : extras) {
      if (y_ < 65) continue_table(10);
      tinted(page_, extra, label, 44, y_ - 8, 7.5);
      y_ -= 10.5;
    }
    y_ -= 8;
    rectangle(page_, separator, margin, y_, width_ - 64, 0.5);
    y_ -= 6;
  }

  void traceability() {
    start_page();
    tinted(page_, "Traçabilité et restrictions documentaires", heading, margin, top_ - 12, 12);
    y_ = top_ - 36;
    // Versions already described: several materials from one version give a single source block.
    std::set<std::string> listed;
    for (const Snapshot& snapshot : snapshots_) {
      if (!listed.insert(snapshot.version).second) continue;
      // contains comes first because operator[] on a const JSON object requires the key to exist.
      // Only the JSON value true counts, not the text "true".
      const bool external_forbidden = snapshot.policy.is_object() && snapshot.policy.contains("external_forbidden") &&
                                      snapshot.policy["external_forbidden"] == true;
      const std::string source = fmt::format(
          "Source : {} / {} / {}\nCatalogue structuré : {}\nSHA-256 PDF : {}\n{}\n"
          "Modèle : ns1-a4-6. Horodatage local. Aucun visa ou signature numérique.",
          text_member(snapshot.source, "number"), text_member(snapshot.source, "edition"),
          text_member(snapshot.source, "date"), snapshot.version, snapshot.sha,
          external_forbidden ? "Communication externe interdite sans autorisation de l’émetteur." : "");
      for (const std::string& line : wrap(source, width_ - 64, 8)) {
        if (y_ < 65) {
          start_page();
          y_ = top_ - 12;
        }
        tinted(page_, line, label, margin, y_, 8);
        y_ -= 12;
      }
      y_ -= 16;
    }
  }

  const Request& request_;
  const std::vector<Snapshot>& snapshots_;
  bool draft_;
  std::string date_;
  // y_ is the cursor; the other four are fixed once the constructor and select_columns have run.
  double width_ = 0, height_ = 0, top_ = 0, y_ = 0, header_height_ = 0;
  std::vector<std::string> reference_lines_;
  std::vector<Selected> columns_;
  std::vector<Page> pages_;
  Page page_;
  // False until the first start_page, which keeps an empty page from being stored ahead of the
  // first one.
  bool started_ = false;
};

}  // namespace

std::string render(const Request& request, const std::vector<Snapshot>& snapshots, bool draft) {
  return Drawing(request, snapshots, draft).draw();
}

}  // namespace ns1::pdf
