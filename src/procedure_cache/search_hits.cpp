// The search terms of a query and the hits of one procedure document.
#include "procedure_cache/search.hpp"

#include <common/text.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using nlohmann::json;

constexpr std::array<std::string_view, 16> stop_words = {
    "les",   "des",    "une",     "sur",       "mode",       "dans",        "pour",        "quel",
    "modes", "quelle", "cherche", "recherche", "operatoire", "opératoire", "operatoires", "opératoires"};

/// The first `characters` characters of UTF-8 `text`.
std::string first_characters(std::string_view text, std::size_t characters) {
  const std::u32string code_points = common::to_code_points(text);
  if (code_points.size() <= characters) return std::string(text);
  return common::from_code_points(std::u32string_view(code_points).substr(0, characters));
}

const procedures::Block* find_block(const procedures::Document& document, std::string_view id) {
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks)
      if (block.id == id) return &block;
  return nullptr;
}

/// The branch choices above `block`, nearest first; none when a branch is
/// missing or more than max_graph_conditions would be needed.
std::optional<json> graph_conditions(const procedures::Document& document, const procedures::Block& block) {
  json conditions = json::array();
  for (const procedures::Block* current = &block; current->condition;) {
    if (conditions.size() == max_graph_conditions) return std::nullopt;
    const procedures::Block* branch = find_block(document, current->condition->block_id);
    if (branch == nullptr) return std::nullopt;
    conditions.push_back("Uniquement si la branche « " + branch->text + " » est réalisée avec le choix « " +
                         current->condition->choice + " »");
    current = branch;
  }
  return conditions;
}

/// The pairs of adjacent ASCII bytes of a few texts, letters folded to
/// lower case, read without lower-casing the texts: a term occurs in their
/// lower case only if they hold every pair of its ASCII bytes. Each ASCII
/// byte of a lower case comes from an ASCII character, but for İ (C4 B0,
/// lowered to "i" and a dot) and the Kelvin sign (E2 84 AA, lowered to "k"):
/// where those may be, nothing is ruled out. A pair is marked with the
/// number of the texts indexed, so the table is cleared only when it wraps.
class AsciiPairs {
 public:
  /// The keys of the pairs of ASCII bytes of a lower-cased `term`.
  static std::vector<std::uint16_t> keys(std::string_view term) {
    std::vector<std::uint16_t> found;
    for (std::size_t i = 1; i < term.size(); ++i)
      if (is_ascii(term[i - 1]) && is_ascii(term[i])) found.push_back(key(term[i - 1], term[i]));
    return found;
  }

  /// Forgets the texts indexed so far.
  void clear() {
    if (++mark_ == 0) {
      marks_.fill(0);
      mark_ = 1;
    }
  }
  void index(std::string_view text) {
    if (text.empty()) return;
    const std::uint8_t mark = mark_;  // kept apart: a store through marks_ could change mark_
    std::uint16_t previous = folded(text[0]);
    for (std::size_t i = 1; i < text.size(); ++i) {
      const std::uint16_t next = folded(text[i]);
      marks_[static_cast<std::uint16_t>(previous | next << 8)] = mark;
      previous = next;
    }
  }
  /// Whether the texts indexed may hold a term of these keys.
  bool may_hold(const std::vector<std::uint16_t>& term_keys) const {
    const auto held = [&](std::uint16_t found) { return marks_[found] == mark_; };
    if (held(key('\xC4', '\xB0')) || (held(key('\xE2', '\x84')) && held(key('\x84', '\xAA')))) return true;
    return std::ranges::all_of(term_keys, held);
  }

 private:
  static bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
  static std::uint16_t folded(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
  }
  static std::uint16_t key(char first, char second) {
    return static_cast<std::uint16_t>(folded(first) | folded(second) << 8);
  }
  std::array<std::uint8_t, 1 << 16> marks_{};
  std::uint8_t mark_ = 0;
};

/// Whether a block holding `score` of the `terms` terms is a hit the best hits would keep.
bool scores_a_hit(std::size_t score, std::size_t terms, bool names_reference, const BestHits& best) {
  return score > 0 && (2 * score >= terms || names_reference) && best.takes(score);
}

}  // namespace

bool BestHits::takes(std::size_t score) const {
  return hits_.size() < capacity_ || (!hits_.empty() && score > hits_.back().score);
}

void BestHits::add(std::size_t score, json found) {
  const auto place = std::ranges::find_if(hits_, [&](const SearchHit& kept) { return kept.score < score; });
  hits_.insert(place, {score, std::move(found)});
  if (hits_.size() > capacity_) hits_.pop_back();
}

void collect_hits(const procedures::Document& document, const std::vector<std::string>& terms, BestHits& best) {
  using Searcher = std::boyer_moore_horspool_searcher<std::string::const_iterator>;
  std::vector<Searcher> searchers;
  for (const auto& term : terms) searchers.emplace_back(term.begin(), term.end());
  const std::string reference = common::to_lower_full(document.reference);
  const bool names_reference = std::ranges::find(terms, reference) != terms.end();
  std::vector<std::vector<std::uint16_t>> term_keys;
  for (const auto& term : terms) term_keys.push_back(AsciiPairs::keys(term));
  auto pairs = std::make_unique<AsciiPairs>();
  std::vector<std::size_t> possible;
  // Lower-casing stops at a space (no final sigma across it), so the joined
  // haystack is the join of its parts, each lower-cased on its own.
  std::string haystack = reference + ' ' + common::to_lower_full(document.title) + ' ';
  const std::size_t document_part = haystack.size();
  for (const auto& section : document.sections) {
    haystack.resize(document_part);
    common::append_lower_full(haystack, section.title);
    haystack += ' ';
    const std::size_t section_part = haystack.size();
    for (const auto& block : section.blocks) {
      if (!best.takes(terms.size())) return;  // five hits hold every term: nothing later can enter
      if (block.review != procedures::Review::verifie || block.issue) continue;
      pairs->clear();
      for (const std::string_view part : {std::string_view(document.reference), std::string_view(document.title),
                                          std::string_view(section.title), std::string_view(block.text)})
        pairs->index(part);
      possible.clear();
      for (std::size_t term = 0; term < terms.size(); ++term)
        if (pairs->may_hold(term_keys[term])) possible.push_back(term);
      // Neither the hit rule nor the best hits can take fewer terms than the possible ones.
      if (!scores_a_hit(possible.size(), terms.size(), names_reference, best)) continue;
      haystack.resize(section_part);
      common::append_lower_full(haystack, block.text);
      std::size_t score = 0;
      for (const std::size_t term : possible)
        if (std::search(haystack.cbegin(), haystack.cend(), searchers[term]) != haystack.cend()) ++score;
      if (!scores_a_hit(score, terms.size(), names_reference, best)) continue;
      auto conditions = graph_conditions(document, block);
      if (!conditions) continue;
      best.add(score, {{"blockId", block.id},
                       {"graphConditions", std::move(*conditions)},
                       {"page", block.source ? json(block.source->page) : json()},
                       {"procedureId", document.procedure_id},
                       {"reference", document.reference},
                       {"revisionId", document.revision_id},
                       {"sectionId", section.id},
                       {"sourcePdfId", document.source ? json(document.source->sha256) : json()},
                       {"text", first_characters(block.text, max_hit_characters)},
                       {"title", document.title},
                       {"version", document.version}});
    }
  }
}

std::vector<std::string> search_terms(std::string_view query) {
  std::vector<std::string> terms;
  const std::u32string code_points = common::to_code_points(common::to_lower_full(query));
  std::u32string_view rest(code_points);
  while (!rest.empty() && terms.size() < max_search_terms) {
    const auto end = std::ranges::find_if(rest, [](char32_t c) { return c != U'-' && !common::is_alphanumeric(c); });
    const auto length = static_cast<std::size_t>(end - rest.begin());
    std::string piece = common::from_code_points(rest.substr(0, length));
    rest.remove_prefix(std::min(length + 1, rest.size()));
    if (piece.size() >= 3 && std::ranges::find(stop_words, piece) == stop_words.end()) terms.push_back(std::move(piece));
  }
  return terms;
}

}  // namespace procedure_cache
