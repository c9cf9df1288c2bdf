// The inventory of a collection (see inventory.hpp).
#include "collection/inventory.hpp"

#include "collection/text.hpp"
#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace collection {

namespace {

// Filled from a page whose nature is "couverture". Each such page replaces the one before, so the
// last cover read is the one kept.
struct Cover {
  std::uint32_t page = 0;
  std::string indice;
  std::string date;
};

// One vote for a dossier number, recorded per page and not per document. A document read on three
// pages therefore weighs three times in main_dossier.
struct DossierRecord {
  std::string code;
  std::uint32_t page = 0;
  std::string dossier;
};

// What the title-block pages give.
struct TitleBlocks {
  // One entry per pair of code and nature. Two entries can share a code when their natures differ.
  std::vector<Garde> gardes;
  std::optional<Cover> cover;
  // Each of these four keeps the first non-empty value met in reading order, cover pages included.
  std::string codification, operation, lieu, installation;
  // Operations in the order first seen, each with the number of pages that carry it. Spellings
  // that fold to the same text share one entry, which keeps the first spelling.
  std::vector<std::pair<std::string, std::size_t>> tally;
  std::vector<DossierRecord> dossiers;
};

// A field of a reading as a text: "" when absent or not a string.
std::string field(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto found = value.find(key);
  return found == value.end() ? std::string{} : text_of(*found);
}

// The type checks come before at(), which throws on a missing key or a non-object. A malformed
// reading therefore gives an empty list instead of an exception.
std::vector<Line> reading_lines(const nlohmann::json& reading, bool document) {
  std::vector<Line> lines;
  if (!reading.is_object() || !reading.contains("lignes") || !reading.at("lignes").is_array()) return lines;
  const nlohmann::json& listed = reading.at("lignes");
  for (std::size_t i = 0; i < listed.size() && i < 400; ++i) {
    // The mark starts as "?" because it is not taken from the reading; read_tables replaces it
    // when a table row has the same code. Until then check_lines raises no anomaly about the line.
    Line line{first_chars(field(listed[i], "designation"), 160), code_of(field(listed[i], "numero"), document), "?"};
    if (!line.designation.empty() || !line.code.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// Turns the page readings into documents in one pass. The order inside the loop matters: header
// fields are taken before the cover branch leaves, the operation is counted before the code is
// known, and pages without a code are dropped only after both.
TitleBlocks read_title_blocks(const std::vector<GardeReading>& readings, const PageTexts& texts,
                              std::vector<std::string>& anomalies) {
  TitleBlocks out;
  for (const auto& [page, reading] : readings) {
    const std::string nature = first_chars(field(reading, "nature"), 20);
    // Such a page gives nothing here, not even header fields. It still counts as a title page in
    // inventory_with, so folio_marks skips it too and it ends among the unclassified pages.
    if (nature == "autre") continue;
    for (auto [target, key] : {std::pair{&out.codification, "codification"}, std::pair{&out.operation, "operation"},
                               std::pair{&out.lieu, "lieu"}, std::pair{&out.installation, "installation"}}) {
      if (target->empty()) *target = first_chars(field(reading, key), 160);
    }
    std::vector<Line> lines = reading_lines(reading, nature == "document");
    if (nature == "couverture") {
      out.cover = Cover{page, first_chars(field(reading, "indice"), 40),
                        iso(reading.is_object() ? reading.value("date", nlohmann::json()) : nlohmann::json())};
      continue;
    }
    // Cover pages have already left the loop, so they do not vote on the operation. A page that
    // later turns out to have no code does.
    if (const std::string op = first_chars(field(reading, "operation"), 160); !op.empty()) {
      const std::string folded = fold(op);
      const auto entry = std::ranges::find_if(out.tally, [&](const auto& e) { return fold(e.first) == folded; });
      if (entry == out.tally.end()) {
        out.tally.emplace_back(op, 1);
      } else {
        ++entry->second;
      }
    }
    // The code of the reading comes first. Only when it gives none is the OCR text of the page
    // searched, and the first token that footer_code accepts is taken.
    std::string code = code_of(first_chars(field(reading, "code"), 60), false);
    if (code.empty()) {
      // The tokens are views, so the folded text is held in a named string that outlives the loop.
      const std::string folded = fold(page_text(texts, page));
      for (const std::string_view token : tokens(folded)) {
        if (auto footer = footer_code(token)) {
          code = std::move(*footer);
          break;
        }
      }
    }
    if (code.empty()) {
      anomalies.push_back(fmt::format("Page {} : cartouche lu sans code de document.", page));
      continue;
    }
    // Recorded before the merge below, so that continuation pages vote as well and a differing
    // number is reported with its own page.
    if (std::string dossier = first_chars(field(reading, "dossier"), 60); !dossier.empty()) {
      out.dossiers.push_back({code, page, std::move(dossier)});
    }
    // A further page of a known document adds its page number and its lines. Title, indice and
    // date stay those of the first page, even where they were empty. Code and nature must both
    // match: the same code under another nature opens a second document.
    const auto same = std::ranges::find_if(out.gardes, [&](const Garde& g) { return g.code == code && g.nature == nature; });
    if (same != out.gardes.end()) {
      same->pages.push_back(page);
      same->lignes.insert(same->lignes.end(), lines.begin(), lines.end());
      continue;
    }
    out.gardes.push_back({{page}, nature, code, first_chars(field(reading, "titre"), 200),
                          first_chars(field(reading, "indice"), 40),
                          iso(reading.is_object() ? reading.value("date", nlohmann::json()) : nlohmann::json()),
                          std::move(lines)});
  }
  return out;
}

// Picks the dossier number carried by the most pages and reports each page that carries another.
// Numbers are compared by dossier_key, so spellings with the same key count together and the first
// spelling seen is the one returned. Without records the result is empty and nothing is reported.
std::string main_dossier(const std::vector<DossierRecord>& records, std::vector<std::string>& anomalies) {
  std::map<std::string, std::pair<std::size_t, std::string>> keys;
  for (const DossierRecord& r : records) {
    // try_emplace leaves an existing entry alone, which keeps the first spelling while the count
    // below goes up.
    auto [entry, added] = keys.try_emplace(dossier_key(r.dossier), 0, r.dossier);
    ++entry->second.first;
  }
  std::string main;
  std::size_t best = 0;
  for (const auto& [key, counted] : keys) {
    // With >= a tie goes to the last key in map order: two keys with 2 pages each give the second
    // one.
    if (counted.first >= best) {
      best = counted.first;
      main = counted.second;
    }
  }
  const std::string main_key = dossier_key(main);
  for (const DossierRecord& r : records) {
    if (dossier_key(r.dossier) != main_key) {
      anomalies.push_back(fmt::format("{} (page {}) porte le numéro {} au lieu de {}.", r.code, r.page, r.dossier, main));
    }
  }
  return main;
}

// Finds which folio of which document each ordinary page is, as code, then folio number, then
// page. A page gives at most one mark, and title pages are left out.
FolioMap folio_marks(const std::vector<PageText>& texts, const std::set<std::uint32_t>& title_pages) {
  FolioMap out;
  for (const auto& [page, text] : texts) {
    if (title_pages.contains(page)) continue;
    const std::string folded = fold(text);
    const std::vector<std::string_view> found = tokens(folded);
    std::optional<std::pair<std::string, std::uint32_t>> mark;
    for (std::size_t i = 0; i < found.size(); ++i) {
      const std::string_view token = found[i];
      // Two forms are read: a separate word followed by its number, as in FOLIO then 12, and the
      // glued FOLIO12, where the number is what follows the first five characters.
      if (token.size() <= 4 || !token.starts_with("FOLIO")) continue;
      std::string_view number_text = token.substr(5);
      if (token == "FOLIO") {
        // The word at the very end of the page has no number after it.
        if (i + 1 >= found.size()) continue;
        number_text = found[i + 1];
      }
      const auto number = parse_number(number_text);
      // Folio numbers have at most three characters and are never zero; anything else is not taken
      // as a mark.
      if (!number || number_text.size() > 3 || *number == 0) continue;
      // The code is looked for before the word, nearest token first and at most six tokens back.
      // The second bound stops the search at the first token of the page.
      for (std::size_t back = 1; back <= 6 && back <= i; ++back) {
        if (has_code_form(found[i - back])) {
          // The break ends only the backward search. A later match on the same page replaces this
          // one, so the last mark of the page counts.
          mark = std::pair{std::string(found[i - back]), *number};
          break;
        }
      }
    }
    // When two pages claim the same folio of the same document, the first in the order of the
    // texts keeps it. The other is then absent from the map and ends as unclassified unless
    // something else claims it.
    if (mark) out[mark->first].try_emplace(mark->second, page);
  }
  return out;
}

// The rows of the tables on one title-block page.
struct Row {
  std::string code;
  std::string designation;
  std::string marque;
};

// Splits a table row written with bars into trimmed cells, and gives no cells for a line that does
// not start with a bar. Bars that touch at either end are removed together: "|a|b||" gives a and
// b, while "|a|b| |" gives a, b and an empty cell.
std::vector<std::string> table_cells(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = common::trim_unicode_whitespace(line);
  if (!line.starts_with('|')) return {};
  while (!line.empty() && line.front() == '|') line.remove_prefix(1);
  while (!line.empty() && line.back() == '|') line.remove_suffix(1);
  std::vector<std::string> cells;
  for (std::size_t at = 0;;) {
    const auto bar = line.find('|', at);
    cells.emplace_back(common::trim_unicode_whitespace(
        line.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at)));
    if (bar == std::string_view::npos) break;
    at = bar + 1;
  }
  return cells;
}

// Reads the rows that carry a code, whichever table of the page they stand in. Cell 0 is always
// the designation, so the code is looked for from cell 1 on, and the mark only to the right of the
// code.
std::vector<Row> page_rows(std::string_view text, bool document) {
  std::vector<Row> rows;
  bool any_marked = false;
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Going one past the size ends the loop, while a last line without a line break is still read.
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    const std::vector<std::string> cells = table_cells(line);
    if (cells.size() < 2) continue;
    std::optional<std::size_t> code_cell;
    std::string code;
    if (document) {
      // In a "document" the code is a folio number: the first cell after the designation made of
      // one to three digits. Later numeric cells are ignored.
      for (std::size_t i = 1; i < cells.size() && !code_cell; ++i) {
        if (!cells[i].empty() && cells[i].size() <= 3 &&
            std::ranges::all_of(cells[i], is_ascii_digit)) {
          code_cell = i;
          code = code_of(cells[i], true);
        }
      }
    } else {
      // Elsewhere the search runs from the right, and the last token with the form of a code wins.
      // Stopping at 1 spares the designation, which may itself mention a code, and keeps the
      // unsigned index from wrapping.
      for (std::size_t i = cells.size() - 1; i >= 1 && !code_cell; --i) {
        const std::string folded = fold(cells[i]);
        const std::vector<std::string_view> found = tokens(folded);
        for (auto token = found.rbegin(); token != found.rend(); ++token) {
          if (has_code_form(*token)) {
            code_cell = i;
            code = std::string(*token);
            break;
          }
        }
      }
    }
    // Header and separator rows usually fall here, having no code. A code of "0" is dropped as
    // well.
    if (!code_cell || code.empty() || code == "0") continue;
    std::string marque;
    for (std::size_t i = *code_cell + 1; i < cells.size(); ++i) {
      if (cells[i] == "+" || cells[i] == "=") {
        marque = cells[i];
        any_marked = true;
        break;
      }
    }
    rows.push_back({std::move(code), first_chars(cells[0], 160), std::move(marque)});
  }
  // An empty mark means "not marked" only if the marks of this page could be read at all. When no
  // kept row has one, all become "?", so check_lines does not report every found item as unmarked.
  // With marks "+", "" and "=", the middle row stays truly unmarked.
  if (!any_marked) {
    for (Row& row : rows) row.marque = "?";
  }
  return rows;
}

// Completes the lines of each document with the tables in the OCR text of its pages. It must run
// before check_lines, which judges the marks set here.
void read_tables(std::vector<Garde>& gardes, const PageTexts& texts) {
  for (Garde& g : gardes) {
    std::vector<Row> listed;
    for (const std::uint32_t page : g.pages) {
      for (Row& row : page_rows(page_text(texts, page), g.nature == "document")) {
        // Rows are unique by code across the pages of a document. The first one stays, unless its
        // mark was unreadable and a later page gives a readable one.
        const auto same = std::ranges::find_if(listed, [&](const Row& r) { return r.code == row.code; });
        if (same == listed.end()) {
          listed.push_back(std::move(row));
        } else if (same->marque == "?" && row.marque != "?") {
          *same = std::move(row);
        }
      }
    }
    // The table wins over the reading for the mark, and for the designation when it has one. A
    // line without a matching row keeps its "?".
    for (Line& line : g.lignes) {
      const auto row = std::ranges::find_if(listed, [&](const Row& r) { return r.code == line.code; });
      if (row == listed.end()) continue;
      line.marque = row->marque;
      if (!row->designation.empty()) line.designation = row->designation;
    }
    // Items that the reading left out are added after its own, in table order.
    for (const Row& row : listed) {
      const bool known = std::ranges::any_of(g.lignes, [&](const Line& l) { return l.code == row.code; });
      if (!known) g.lignes.push_back({row.designation, row.code, row.marque});
    }
  }
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// Checks every listed item against what was found and writes the gardes.
nlohmann::json check_lines(const std::vector<Garde>& gardes, const std::map<std::string, const Garde*>& index,
                           const FolioMap& folios, std::set<std::string>& cited, std::vector<std::string>& anomalies) {
  nlohmann::json out = nlohmann::json::array();
  for (const Garde& g : gardes) {
    // The nature decides what a line's code means: a folio number of this same document, or the
    // code of another document.
    const bool document = g.nature == "document";
    std::vector<std::string> missing;
    std::vector<std::string> unmarked;
    nlohmann::json lines = nlohmann::json::array();
    for (const Line& line : g.lignes) {
      std::optional<std::uint32_t> found;
      if (document) {
        const auto number = parse_number(line.code);
        const auto listed = folios.find(g.code);
        // Numbers are compared, not texts. A document without any folio found has no entry in the
        // map, and its lines then all stay without a page.
        if (number && listed != folios.end()) {
          if (const auto at = listed->second.find(*number); at != listed->second.end()) found = at->second;
        }
      } else {
        if (const auto at = index.find(line.code); at != index.end()) found = at->second->pages.front();
        // Only lines of the other natures cite documents. inventory_with uses the set to find
        // documents that nothing lists.
        cited.insert(line.code);
      }
      // Marked but not found, and found but not marked, are the two contradictions reported; a
      // mark of "?" gives neither. If a document marks folio 12 with "+" and only 1 to 11 were
      // found, 12 goes to the missing list and its page is written as null.
      const bool marked = line.marque == "+" || line.marque == "=";
      if (marked && !found && !line.code.empty()) {
        if (document) {
          missing.push_back(line.code);
        } else {
          anomalies.push_back(fmt::format("{} marqué présent dans {} (page {}) mais introuvable dans le PDF.",
                                          line.code, g.code, g.pages.front()));
        }
      } else if (!marked && line.marque != "?" && found && !line.code.empty()) {
        if (document) {
          unmarked.push_back(line.code);
        } else {
          anomalies.push_back(fmt::format("{} trouvé page {} mais non marqué dans {} (page {}).", line.code, *found,
                                          g.code, g.pages.front()));
        }
      }
      lines.push_back({{"code", line.code}, {"designation", line.designation}, {"marque", line.marque},
                       {"page", found ? nlohmann::json(*found) : nlohmann::json(nullptr)}});
    }
    // Folios are grouped in one message per document, where other items have one each. This spares
    // room under the limit on anomalies.
    if (!missing.empty()) {
      anomalies.push_back(fmt::format("{} : folio(s) {} marqué(s) présent(s) mais introuvable(s) dans le PDF.", g.code,
                                      joined(missing)));
    }
    if (!unmarked.empty()) {
      anomalies.push_back(
          fmt::format("{} : folio(s) {} trouvé(s) mais non marqué(s) dans le tableau.", g.code, joined(unmarked)));
    }
    out.push_back({{"code", g.code}, {"date", g.date}, {"indice", g.indice}, {"lignes", lines},
                   {"nature", g.nature}, {"pages", g.pages}, {"titre", g.titre}});
  }
  return out;
}

// Chooses the document that heads the collection: the first "repertoire", else the first coded E00
// or 0, else the first document seen. It is null only when there are no documents. The pointer
// refers into the vector, which must not grow or move while it is used.
const Garde* root_of(const std::vector<Garde>& gardes) {
  if (gardes.empty()) return nullptr;
  for (const Garde& g : gardes) {
    if (g.nature == "repertoire") return &g;
  }
  for (const Garde& g : gardes) {
    if (g.code == "E00" || g.code == "0") return &g;
  }
  return &gardes.front();
}

}  // namespace

// The steps depend on each other: documents first, then folio marks, then tables, then the checks
// that compare them. The order also ranks the anomalies, since the cut near the end keeps the
// earliest.
nlohmann::json inventory_with(std::uint32_t page_count, const std::vector<PageText>& texts,
                              const std::vector<GardeReading>& readings,
                              const std::vector<std::uint32_t>& failed_gardes,
                              const std::vector<std::uint32_t>& unreadable, bool zones, const SchemaWords& words) {
  std::vector<std::string> anomalies;
  PageTexts text_map;
  for (const auto& [page, text] : texts) text_map[page] = text;
  TitleBlocks blocks = read_title_blocks(readings, text_map, anomalies);
  const std::string dossier = main_dossier(blocks.dossiers, anomalies);
  std::set<std::uint32_t> title_pages;
  // Each page with a reading counts, whatever its nature and even if no code was found on it.
  for (const auto& reading : readings) title_pages.insert(reading.first);
  const FolioMap folios = folio_marks(texts, title_pages);
  read_tables(blocks.gardes, text_map);
  std::map<std::string, const Garde*> index;
  // The pointers go into blocks.gardes, which keeps its size from here on. If two documents share
  // a code under different natures, the later one is indexed.
  for (const Garde& g : blocks.gardes) index[g.code] = &g;
  std::set<std::string> cited;
  const nlohmann::json gardes = check_lines(blocks.gardes, index, folios, cited, anomalies);
  const Garde* root = root_of(blocks.gardes);
  // Without any citation no list was read, and the test would report every document but the root.
  // A citation comes from a document, so the root is not null inside.
  if (!cited.empty()) {
    for (const Garde& g : blocks.gardes) {
      if (g.code != root->code && !cited.contains(g.code)) {
        anomalies.push_back(
            fmt::format("{} (page {}) n'est cité par aucun répertoire ni bordereau lu.", g.code, g.pages.front()));
      }
    }
  }
  // Folios whose document has no title block read. With folio 1 on page 9 and folio 2 on page 7,
  // the message counts 2 folios from page 7 on.
  for (const auto& [code, listed] : folios) {
    if (index.contains(code)) continue;
    std::uint32_t first = UINT32_MAX;
    for (const auto& entry : listed) first = std::min(first, entry.second);
    anomalies.push_back(
        fmt::format("{} folio(s) de {} sans page de garde lue (à partir de la page {}).", listed.size(), code, first));
  }
  if (!unreadable.empty()) {
    anomalies.push_back(fmt::format(
        "Pages {} illisibles par l’OCR après plusieurs essais : relancez la lecture.", ranges(unreadable)));
  }
  for (const std::uint32_t page : failed_gardes) {
    anomalies.push_back(fmt::format("Page {} : lecture du cartouche impossible, relancez la lecture.", page));
  }
  // A page is classified when it belongs to a document, is the cover that was kept, or carries a
  // folio mark. A title block read without a code is none of these.
  std::set<std::uint32_t> classified;
  for (const Garde& g : blocks.gardes) classified.insert(g.pages.begin(), g.pages.end());
  if (blocks.cover) classified.insert(blocks.cover->page);
  for (const auto& [code, listed] : folios) {
    for (const auto& entry : listed) classified.insert(entry.second);
  }
  std::vector<std::uint32_t> unclassified;
  // The test against zero ends the loop if the counter wraps, which happens when page_count is the
  // largest 32-bit value.
  for (std::uint32_t page = 1; page <= page_count && page != 0; ++page) {
    if (!classified.contains(page)) unclassified.push_back(page);
  }
  // Indice and date are taken together where possible. A root with an indice gives both, borrowing
  // the cover's date if it has none. Otherwise the cover gives both, even if empty, and without a
  // cover only the root's date remains.
  std::string indice;
  std::string date;
  if (root != nullptr && !root->indice.empty()) {
    indice = root->indice;
    date = !root->date.empty() ? root->date : blocks.cover ? blocks.cover->date : std::string{};
  } else if (blocks.cover) {
    indice = blocks.cover->indice;
    date = blocks.cover->date;
  } else if (root != nullptr) {
    date = root->date;
  }
  nlohmann::json bordereaux = nlohmann::json::array();
  if (root != nullptr) {
    // Only items the root marks as present and that were found as documents are kept. The root
    // often lists itself, and that line is skipped.
    for (const Line& line : root->lignes) {
      if (line.marque != "+" && line.marque != "=") continue;
      const auto listed = index.find(line.code);
      if (listed == index.end() || listed->second->code == root->code) continue;
      bordereaux.push_back(
          {{"date", listed->second->date}, {"indice", listed->second->indice}, {"suffixe", listed->second->code}});
    }
  }
  nlohmann::json folio_list = nlohmann::json::array();
  for (const auto& [code, listed] : folios) {
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& [folio, page] : listed) pairs.push_back({folio, page});
    folio_list.push_back({{"code", code}, {"pages", pairs}});
  }
  // The operation carried by the most title pages, which can differ from "operation", the first
  // one read. On a tie the one first seen later wins: two pages of A, then two of B, give B.
  std::string ligne;
  std::size_t best = 0;
  for (const auto& [op, count] : blocks.tally) {
    if (count >= best) {
      best = count;
      ligne = op;
    }
  }
  // Done after the last anomaly is added, so the limit holds for the whole list.
  if (anomalies.size() > max_anomalies) anomalies.resize(max_anomalies);
  nlohmann::json collection = {
      {"anomalies", anomalies},
      {"codification", blocks.codification},
      {"couverture", blocks.cover ? nlohmann::json(blocks.cover->page) : nlohmann::json(nullptr)},
      {"dossier", dossier},
      {"engine", page_engine_name},
      {"familles", families(blocks.gardes, root, folios, text_map, words)},
      {"folios", folio_list},
      {"gardes", gardes},
      {"installation", blocks.installation},
      {"lieu", blocks.lieu},
      {"ligne", ligne},
      {"nonClassees", ranges(unclassified)},
      {"operation", blocks.operation},
      {"pages", page_count},
      {"racine", root != nullptr ? nlohmann::json(root->code) : nlohmann::json(nullptr)},
      {"version", 12},
      {"zones", zones},
  };
  return {{"bordereaux", bordereaux}, {"collection", collection}, {"date", date}, {"indice", indice},
          {"reference", dossier}};
}

nlohmann::json inventory(std::uint32_t page_count, const std::vector<PageText>& texts,
                         const std::vector<GardeReading>& readings, const std::vector<std::uint32_t>& failed_gardes,
                         const std::vector<std::uint32_t>& unreadable, bool zones) {
  return inventory_with(page_count, texts, readings, failed_gardes, unreadable, zones, {});
}

}  // namespace collection
