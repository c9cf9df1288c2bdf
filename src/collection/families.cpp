// The families of a collection (see families.hpp).
#include "collection/families.hpp"

#include "collection/racks.hpp"
#include "collection/schemas.hpp"
#include "collection/text.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace collection {

namespace {

using local_ocr::Word;


bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool names_chassis(std::string_view text) {
  // Both tests run on the folded text. A title such as "ETIQUETTES CHASSIS" is refused although it
  // contains the wanted word.
  const std::string folded = fold(text);
  return contains(folded, "CHASSIS") && !contains(folded, "ETIQUETTE");
}

// Splits at every occurrence of `separator`.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  // Empty pieces are kept, so n separators give n + 1 pieces and an empty text gives one empty
  // piece. The separator must not be empty, or the position would stop advancing.
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    const auto next = text.find(separator, at);
    out.emplace_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + separator.size();
  }
}

bool kept_at_ends(char32_t c) { return common::is_alphanumeric(c) || c == U'+' || c == U',' || c == U'.'; }

std::optional<std::uint32_t> page_number(const nlohmann::json& value) {
  // nlohmann stores integers as signed or unsigned, so both kinds are accepted. Null, which
  // families writes for a folio without a page, gives none, as do negative and fractional numbers.
  if (value.is_number_unsigned()) return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The CEPs of one bay page: its text strips completed by its word strips.
std::vector<Cep> bay_ceps(const nlohmann::json& bay, const PageTexts& texts, const SchemaWords& words) {
  const std::uint32_t page = page_number(bay.at("page")).value_or(0);
  // The text reading takes precedence; the word reading below adds missing strips and fills empty
  // fields but does not replace a value already read.
  RackFront front = facade_ceps(page_text(texts, page));
  if (const auto found = words.find(page); found != words.end()) {
    RackFront read = facade_ceps_words(found->second);
    if (front.rack.empty()) front.rack = read.rack;
    for (Cep& w : read.strips) {
      // An empty panier on either side counts as a match. A text strip numbered 3 without panier
      // and a word strip 3 in panier B therefore become one strip, which then takes B.
      const auto target = std::ranges::find_if(front.strips, [&](const Cep& t) {
        return t.numero == w.numero && (w.panier.empty() || t.panier.empty() || t.panier == w.panier);
      });
      if (target == front.strips.end()) {
        front.strips.push_back(std::move(w));
        continue;
      }
      if (target->pip.empty()) target->pip = w.pip;
      if (target->repere.empty()) target->repere = w.repere;
      if (target->panier.empty()) target->panier = w.panier;
    }
  }
  // The rack read from the front wins over the name recorded for the bay, which serves when
  // neither reading found a rack.
  const std::string rack = !front.rack.empty() ? front.rack : text_of(bay.at("nom"));
  const std::string facade = text_of(bay.at("code")) + " f." + bay.at("folio").dump();
  for (Cep& cep : front.strips) {
    cep.baie = rack;
    cep.facade = facade;
    cep.page = page;
  }
  return front.strips;
}

// The chassis object and the CEP list of its racks.
nlohmann::json chassis_of(const std::vector<Garde>& gardes, const Garde* root, const FolioMap& folios,
                          const PageTexts& texts, const SchemaWords& words, std::vector<Cep>& ceps) {
  // A bordereau whose own title names the chassis is preferred, and the first one wins. The
  // pointer refers into gardes, so that vector must outlive its use.
  const Garde* chassis = nullptr;
  for (const Garde& g : gardes) {
    if (g.nature == "bordereau" && names_chassis(g.titre)) {
      chassis = &g;
      break;
    }
  }
  if (chassis == nullptr && root != nullptr) {
    // The fallback follows the first matching line of the repertoire to the garde with its code.
    // Later matching lines are not tried, and without such a garde the result is JSON null and
    // ceps stays empty.
    const auto line = std::ranges::find_if(root->lignes, [](const Line& l) { return names_chassis(l.designation); });
    if (line != root->lignes.end()) {
      const auto named = std::ranges::find_if(gardes, [&](const Garde& g) { return g.code == line->code; });
      if (named != gardes.end()) chassis = &*named;
    }
  }
  if (chassis == nullptr) return nullptr;
  nlohmann::json bays = nlohmann::json::array();
  for (const Line& line : chassis->lignes) {
    const auto listed = folios.find(line.code);
    if (listed == folios.end()) continue;
    for (const auto& [folio, page] : listed->second) {
      const std::string text = page_text(texts, page);
      // A set counts distinct markers, so a marker read twice on a page adds one to the "cep"
      // figure. A page without markers is not a bay and is skipped.
      std::set<std::string> strips;
      const std::string folded = fold(text);
      for (const std::string_view token : tokens(folded)) {
        if (is_marker(token, "CEP")) strips.emplace(token);
      }
      if (strips.empty()) continue;
      std::optional<std::string> name;
      // The bay's name comes from the document's own cover, on the line whose code equals the
      // folio number as decimal text. Without that line, the rack read on the page is used.
      const auto document = std::ranges::find_if(
          gardes, [&](const Garde& g) { return g.nature == "document" && g.code == line.code; });
      if (document != gardes.end()) {
        const auto entry = std::ranges::find_if(
            document->lignes, [&](const Line& l) { return l.code == std::to_string(folio); });
        if (entry != document->lignes.end()) name = std::string(common::trim_unicode_whitespace(entry->designation));
      }
      bays.push_back({{"cep", strips.size()}, {"code", line.code}, {"designation", line.designation},
                      {"folio", folio}, {"nom", name ? *name : facade_ceps(text).rack}, {"page", page}});
    }
  }
  // Strips are appended bay by bay. Their positions in ceps later identify them, so the order must
  // not change after this point.
  for (const nlohmann::json& bay : bays) {
    for (Cep& cep : bay_ceps(bay, texts, words)) ceps.push_back(std::move(cep));
  }
  return {{"baies", bays}, {"code", chassis->code}, {"page", chassis->pages.front()}, {"titre", chassis->titre}};
}

// One BSP name on one folio, with what the schema pages tie to it.
struct BspRow {
  BspEntry entry;
  // Index into the ceps vector filled by chassis_of, not a strip number.
  std::optional<std::size_t> cep;
  std::optional<Wiring> wiring;
  std::optional<std::string> km;
  std::optional<std::string> table_name;
};

struct LabelEntry {
  // Points into the page's word vector, which must outlive the entry. For the label Z12.R10.5 the
  // group is Z12.R10.
  const Word* word;
  std::string label;
  std::string group;
};

std::string digits_read(std::string_view part, bool ones, bool fives) {
  std::string out(part);
  for (char& c : out) {
    if (c == 'O') c = '0';
    if (ones && (c == 'I' || c == 'L')) c = '1';
    if (fives && c == 'S') c = '5';
  }
  return out;
}

bool short_digits(std::string_view text) {
  return !text.empty() && text.size() <= 3 && std::ranges::all_of(text, is_ascii_digit);
}

// The measuring-point label a word reads, «Z12.RI0.S» → «Z12.R10.5».
std::optional<std::pair<std::string, std::string>> point_label(std::string_view text) {
  // Leading characters that are not ASCII letters or digits are dropped, then inner white space,
  // so a label broken up by the OCR can still be read.
  std::string kept = ascii_upper(latin(common::trim_unicode_whitespace(text)));
  const auto first = std::ranges::find_if(kept, is_ascii_alnum);
  kept.erase(kept.begin(), first);
  std::u32string points;
  for (const char32_t c : common::to_code_points(kept)) {
    if (!common::is_white_space(c)) points += c;
  }
  const std::string s = common::from_code_points(points);
  // A leading 2 is taken as a misread Z: "212.R10.5" loses its first character, splits into 12, 10
  // and 5, and comes back as Z12.R10.5.
  if (s.empty() || (s.front() != '2' && s.front() != 'Z')) return std::nullopt;
  const std::string_view rest = std::string_view(s).substr(1);
  const auto r = rest.find(".R");
  if (r == std::string_view::npos) return std::nullopt;
  // The search starts past ".R", so it finds the dot that ends the second part. A further dot
  // would land in the third part and fail the digit test.
  const auto dot = rest.find('.', r + 2);
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string part1 = digits_read(rest.substr(0, r), false, false);
  const std::string part2 = digits_read(rest.substr(r + 2, dot - r - 2), true, false);
  const std::string part3 = digits_read(rest.substr(dot + 1), true, true);
  if (!short_digits(part1) || !short_digits(part2) || !short_digits(part3)) return std::nullopt;
  const std::string group = "Z" + part1 + ".R" + part2;
  return std::pair{group + "." + part3, group};
}

std::vector<LabelEntry> label_entries(const std::vector<Word>& words) {
  std::vector<LabelEntry> out;
  for (const Word& w : words) {
    auto read = point_label(w.text);
    if (!read) continue;
    // The same label within 4 units vertically and 30 horizontally counts as one word read twice,
    // and the first reading stays. The same label elsewhere on the page is a separate entry.
    const bool repeated = std::ranges::any_of(out, [&](const LabelEntry& e) {
      return e.label == read->first && std::fabs(word_centre_y(*e.word) - word_centre_y(w)) < 4.0F &&
             std::fabs(e.word->box[0] - w.box[0]) < 30.0F;
    });
    if (!repeated) out.push_back({&w, std::move(read->first), std::move(read->second)});
  }
  return out;
}

// The wirings of one schema page, each with the strip it leads to.
std::vector<std::pair<Wiring, std::optional<std::size_t>>> page_wirings(const std::vector<Word>& words,
                                                                         const std::vector<Cep>& ceps) {
  // Rows are built in two passes: labels beside a PEP, PEU, BIV or BES word first, then loose
  // labels that line up with them. The combined rows are sorted, thinned and cut into wirings.
  const std::vector<LabelEntry> labels = label_entries(words);
  std::vector<bool> used(labels.size(), false);
  std::vector<SchemaRow> marked;
  for (const Word& w : words) {
    if (!contains(w.text, "PEP") && !contains(w.text, "PEU") && !contains(w.text, "BIV") && !contains(w.text, "BES")) {
      continue;
    }
    std::optional<std::size_t> choice;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const Word& z = *labels[i].word;
      // The label's height is clamped to 6 to 10 before scaling, so the allowed vertical offset
      // lies between 4.8 and 8 units whatever the OCR box says.
      const float reach = 0.8F * std::min(10.0F, std::max(6.0F, word_height(z)));
      // A label must start at or after the word's right edge, with 2 units of tolerance; among
      // those in reach, the leftmost wins.
      if (!(z.box[0] >= w.box[2] - 2.0F) || !(std::fabs(word_centre_y(z) - word_centre_y(w)) <= reach)) continue;
      if (!choice || z.box[0] < labels[*choice].word->box[0]) choice = i;
    }
    // A word whose nearest label is already taken is dropped and does not fall back to the next
    // label, which would tie it to a more distant one.
    if (!choice || used[*choice]) continue;
    used[*choice] = true;
    const LabelEntry& z = labels[*choice];
    marked.push_back({z.label, z.group, w.text, borne_of(w.text), word_centre_y(*z.word), z.word->box[0]});
  }
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const Word& z = *labels[i].word;
    const float reach = 1.5F * std::max(1.0F, word_height(z));
    // A loose label close to a marked row's height is left out, since that line already has its
    // row.
    const bool near_row =
        std::ranges::any_of(marked, [&](const SchemaRow& r) { return std::fabs(r.y - word_centre_y(z)) <= reach; });
    if (!used[i] && !near_row) free.push_back(i);
  }
  // The line grouping below compares neighbours, so it depends on this vertical order.
  std::ranges::stable_sort(free, [&](std::size_t a, std::size_t b) {
    return word_centre_y(*labels[a].word) < word_centre_y(*labels[b].word);
  });
  std::optional<float> reference;
  if (!marked.empty()) {
    std::vector<float> xs;
    for (const SchemaRow& r : marked) xs.push_back(r.x);
    std::ranges::sort(xs);
    // The median keeps one stray label from shifting the column. With an even count it takes the
    // upper middle value, index 2 of 4.
    reference = xs[xs.size() / 2];
  }
  std::vector<SchemaRow> rows = marked;
  for (std::size_t start = 0; start < free.size();) {
    std::size_t end = start + 1;
    while (end < free.size()) {
      const Word& last = *labels[free[end - 1]].word;
      const Word& next = *labels[free[end]].word;
      // Each label is compared with the one before it, not with the first of its line, so a
      // slightly slanted line stays together.
      if (!(std::fabs(word_centre_y(last) - word_centre_y(next)) <= 1.5F * std::max(1.0F, std::max(word_height(last), word_height(next))))) {
        break;
      }
      ++end;
    }
    std::optional<std::size_t> pick;
    float best = 0;
    for (std::size_t k = start; k < end; ++k) {
      const float x0 = labels[free[k]].word->box[0];
      // One label per line is kept: the one nearest the marked column, or the leftmost when the
      // page has no marked rows.
      const float distance = reference ? std::fabs(x0 - *reference) : x0;
      if (!pick || distance < best) {
        pick = free[k];
        best = distance;
      }
    }
    // With a marked column known, a line whose best label is more than 40 units away from it
    // contributes nothing.
    if (!reference || best <= 40.0F) {
      const LabelEntry& z = labels[*pick];
      rows.push_back({z.label, z.group, std::nullopt, std::nullopt, word_centre_y(*z.word), z.word->box[0]});
    }
    start = end;
  }
  std::ranges::stable_sort(rows, [](const SchemaRow& a, const SchemaRow& b) { return a.y < b.y; });
  std::vector<SchemaRow> merged;
  for (SchemaRow& row : rows) {
    // Two neighbouring rows with the same point less than 2 units apart are one row; the first in
    // sorted order stays.
    if (!merged.empty() && merged.back().point == row.point && std::fabs(row.y - merged.back().y) < 2.0F) continue;
    merged.push_back(std::move(row));
  }
  std::vector<std::pair<Wiring, std::optional<std::size_t>>> out;
  for (SchemaRow& row : merged) {
    if (!out.empty()) {
      std::vector<SchemaRow>& current = out.back().first.rows;
      // The size is tested before the push, so a wiring holds at most four rows. Five rows of one
      // group spaced 20 units apart give a wiring of four and another of one.
      if (current.size() <= 3 && row.group == current.front().group && row.y - current.back().y < 60.0F) {
        current.push_back(std::move(row));
        continue;
      }
    }
    out.push_back({Wiring{{std::move(row)}}, std::nullopt});
  }
  // Strips are looked up after the grouping is finished, because wiring_cep needs the complete
  // wiring.
  for (auto& [wiring, cep] : out) cep = wiring_cep(wiring, ceps);
  return out;
}

// Kilometre points, wirings and table names of one schema page's rows.
void read_schema_page(const std::vector<Word>& words, std::vector<BspRow*>& rows, const std::vector<Cep>& ceps) {
  const auto keys_of = [&](const BspRow& r) {
    // The key of the BSP name must stay first: the scoring below uses keys.front() as the name
    // alone, without the strip's repere.
    std::vector<std::string> keys{repere_key(r.entry.name, false)};
    if (r.cep) keys.push_back(repere_key(ceps[*r.cep].repere, false));
    return keys;
  };
  for (const Word& w : words) {
    // Names of four bytes or fewer carry too little after "BSP" to be told apart, so they are
    // skipped.
    if (!is_bsp_name(w.text) || w.text.size() <= 4) continue;
    std::optional<std::pair<float, std::string>> best;
    for (const Word& o : words) {
      auto read = bsp_km(w, o);
      if (read && (!best || read->first < best->first)) best = std::move(read);
    }
    if (!best || rows.empty()) continue;
    const std::string key = repere_key(common::trim_unicode_whitespace(w.text), false);
    std::vector<std::pair<float, BspRow*>> scored;
    for (BspRow* r : rows) scored.emplace_back(resemblance(repere_key(r->entry.name, false), key), r);
    std::ranges::stable_sort(scored, [](const auto& a, const auto& b) { return a.first > b.first; });
    // The best row must lead the second by at least 0.05. Scores of 0.90 and 0.87 assign no
    // kilometre point, while 0.90 and 0.80 do. A value already set is kept.
    const bool clear = scored.size() == 1 || scored[0].first - scored[1].first >= 0.05F;
    if (scored[0].first >= 0.8F && clear && !scored[0].second->km) scored[0].second->km = best->second;
  }
  const auto wirings = page_wirings(words, ceps);
  struct Triple {
    std::size_t wiring;
    std::size_t row;
    float score;
  };
  std::vector<Triple> triples;
  for (std::size_t j = 0; j < wirings.size(); ++j) {
    const std::string label = wirings[j].first.label();
    const auto& cep = wirings[j].second;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<std::string> keys = keys_of(*rows[r]);
      float score = 0.0F;
      for (const std::string& key : keys) score = std::max(score, resemblance(key, label));
      if (cep) {
        // Sharing a strip outranks any likeness of names. The test sits under if (cep), so a row
        // and a wiring that both lack a strip do not count as sharing one.
        if (rows[r]->cep == cep) score = 1.0F;
        score = std::max(score, resemblance(keys.front(), repere_key(ceps[*cep].repere, false)));
      }
      triples.push_back({j, r, score});
    }
  }
  // Pairs are settled greedily from the best score down, and a wiring and a row each take part in
  // one pair at most.
  std::ranges::stable_sort(triples, [](const Triple& a, const Triple& b) { return a.score > b.score; });
  std::vector<bool> wiring_done(wirings.size(), false);
  std::vector<bool> row_done(rows.size(), false);
  for (const Triple& t : triples) {
    if (t.score < 0.6F || wiring_done[t.wiring] || row_done[t.row]) continue;
    // A wiring that suits two open rows within 0.01, such as 0.820 and 0.815, is not given to
    // either for now. If another wiring takes one of those rows first, the pair with the other row
    // can still be accepted when its turn comes.
    const bool ambiguous = std::ranges::any_of(triples, [&](const Triple& o) {
      return o.wiring == t.wiring && o.row != t.row && !row_done[o.row] && std::fabs(o.score - t.score) <= 0.01F;
    });
    if (ambiguous) continue;
    wiring_done[t.wiring] = true;
    row_done[t.row] = true;
    BspRow& row = *rows[t.row];
    if (row.wiring) continue;
    const auto& [wiring, cep] = wirings[t.wiring];
    row.wiring = wiring;
    const float last_y = wiring.rows.back().y;
    const Word* name = nullptr;
    // The table name is the nearest BSP name below the wiring's last row, less than 70 units down.
    for (const Word& w : words) {
      if (!is_bsp_name(w.text) || w.text.size() <= 4 || !(w.box[1] > last_y) || !(w.box[1] < last_y + 70.0F)) continue;
      if (name == nullptr || w.box[1] < name->box[1]) name = &w;
    }
    if (name != nullptr) row.table_name = std::string(common::trim_unicode_whitespace(name->text));
    // The strip found through the wiring replaces the one matched by name alone.
    if (cep) row.cep = cep;
  }
}

nlohmann::json readings(const nlohmann::json& documents, const std::vector<Cep>& ceps, const SchemaWords& words) {
  std::vector<BspRow> rows;
  for (const nlohmann::json& document : documents) {
    for (const nlohmann::json& folio : document.at("folios")) {
      for (const nlohmann::json& name : folio.at("bsp")) {
        rows.push_back({{name.get<std::string>(), folio.at("folio"), folio.at("page")}, {}, {}, {}, {}});
      }
    }
  }
  std::vector<std::string> names;
  for (const BspRow& r : rows) names.push_back(r.entry.name);
  // One result per name in the same order, which lets the loop below copy the matches by index.
  const auto matched = match_ceps(names, ceps);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].cep = matched[i];
  std::set<std::uint32_t> pages;
  for (const BspRow& r : rows) {
    if (const auto page = page_number(r.entry.page)) pages.insert(*page);
  }
  for (const std::uint32_t page : pages) {
    const auto found = words.find(page);
    if (found == words.end()) continue;
    // These pointers refer into rows, so nothing may be added to rows from here on.
    std::vector<BspRow*> on_page;
    for (BspRow& r : rows) {
      if (page_number(r.entry.page) == page) on_page.push_back(&r);
    }
    read_schema_page(found->second, on_page, ceps);
  }
  // Last chance for rows that have a wiring but no strip: the wiring's label is compared with the
  // strips still free. It runs after the page loop, so that strips found there are already taken.
  for (BspRow& row : rows) {
    if (!row.wiring || row.cep) continue;
    const std::string key = repere_key(row.wiring->label(), false);
    if (key.empty()) continue;
    std::optional<std::size_t> single;
    std::size_t count = 0;
    for (std::size_t c = 0; c < ceps.size(); ++c) {
      // Strips given out earlier in this same loop count as held too, so an earlier row has
      // priority.
      const bool held = std::ranges::any_of(rows, [&](const BspRow& r) { return r.cep == c; });
      if (!held && repere_key(confusable(ascii_upper(ceps[c].repere)), false) == key) {
        single = c;
        ++count;
      }
    }
    // Two free strips with the same key leave the row without one, since nothing tells them apart.
    if (count == 1) row.cep = single;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const BspRow& row : rows) {
    // Rows with no strip, wiring or kilometre point are written as well, so the output has one
    // reading per name on a folio.
    out.push_back(reading_object(row.entry, row.cep, row.wiring, row.km, row.table_name, ceps));
  }
  return out;
}

}  // namespace

std::string page_text(const PageTexts& texts, std::uint32_t page) {
  const auto found = texts.find(page);
  return found == texts.end() ? std::string{} : found->second;
}

bool is_bsp_name(std::string_view text) {
  const std::string folded = fold(text);
  return folded.size() > 2 && folded.starts_with("BSP");
}

std::vector<std::string> bsp_names(std::string_view designation) {
  std::string text(designation);
  // Line breaks become spaces first, so that "BSP 1 -\nBSP 2" contains the separator " - " and
  // splits into two names.
  std::ranges::replace(text, '\n', ' ');
  std::vector<std::string> out;
  // The separators include their spaces, which keeps a name such as "BSP-12" whole. Each piece is
  // then split again at en dashes.
  for (const std::string& piece : split(text, " - ")) {
    for (const std::string& part : split(piece, " \xE2\x80\x93 ")) {  // " – "
      // The ends are trimmed by code point, so a multi-byte character is not cut in half. Plus,
      // comma and full stop survive: "(BSP 12+)" gives "BSP 12+".
      std::u32string points = common::to_code_points(common::trim_unicode_whitespace(part));
      while (!points.empty() && !kept_at_ends(points.front())) points.erase(points.begin());
      while (!points.empty() && !kept_at_ends(points.back())) points.pop_back();
      std::string name = common::from_code_points(points);
      if (is_bsp_name(name)) out.push_back(std::move(name));
    }
  }
  return out;
}

nlohmann::json families(const std::vector<Garde>& gardes, const Garde* root, const FolioMap& folios,
                        const PageTexts& texts, const SchemaWords& words) {
  std::vector<std::string> names;
  nlohmann::json documents = nlohmann::json::array();
  for (const Garde& g : gardes) {
    if (g.nature != "document") continue;
    const auto listed_bsp = static_cast<std::size_t>(
        std::ranges::count_if(g.lignes, [](const Line& l) { return is_bsp_name(l.designation); }));
    // Without the title, at least half the lines must name a BSP: 3 of 6 qualify, 2 of 5 do not.
    // The test above zero keeps out a document with no lines, for which 0 >= 0 would hold.
    const bool qualifies = contains(fold(g.titre), "EMISSIONS PONCTUELLES") ||
                           (listed_bsp > 0 && 2 * listed_bsp >= g.lignes.size());
    if (!qualifies) continue;
    nlohmann::json folio_objects = nlohmann::json::array();
    const auto listed = folios.find(g.code);
    for (const Line& line : g.lignes) {
      const std::vector<std::string> found = bsp_names(line.designation);
      for (const std::string& name : found) {
        // Names are counted once across the documents, so bspCount can be smaller than the number
        // of readings, which has a row for each mention.
        if (std::ranges::find(names, name) == names.end()) names.push_back(name);
      }
      // The page stays null when the line's code is not a number or its folio was not located;
      // readings then leaves that folio out of the schema pass.
      nlohmann::json page = nullptr;
      if (const auto number = parse_number(line.code); number && listed != folios.end()) {
        if (const auto at = listed->second.find(*number); at != listed->second.end()) page = at->second;
      }
      folio_objects.push_back({{"bsp", found}, {"folio", line.code}, {"page", page}});
    }
    documents.push_back({{"code", g.code}, {"folios", folio_objects}, {"page", g.pages.front()}, {"titre", g.titre}});
  }
  std::vector<Cep> ceps;
  // This call fills ceps, so it has to come before readings, which matches the names against those
  // strips.
  nlohmann::json chassis = chassis_of(gardes, root, folios, texts, words, ceps);
  nlohmann::json releves = readings(documents, ceps, words);
  return {{"bsp", documents}, {"bspCount", names.size()}, {"chassis", chassis}, {"releves", releves}};
}

}  // namespace collection
