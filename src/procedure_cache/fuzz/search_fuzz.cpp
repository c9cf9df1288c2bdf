// Fuzzes the offline search over random queries and random documents: the
// first two bytes give the query's length (at most the 2,000 bytes the
// command lets through), the query follows, the rest is a procedure
// document's JSON text. The terms are at most 20, each of three bytes or
// more; every hit holds one term at least and at most all of them, at most
// 16 conditions and 1,400 characters of text, and names a block of the
// document; kept without a bound, the hits come best first and are exactly
// those of the rule computed plainly, over each block's joined haystack
// lower-cased whole.
#include "procedure_cache/search.hpp"

#include "common/record.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t max_document = 1 << 20;

namespace procedures = reference_protocol::procedures;

const procedures::Block* find_block(const procedures::Document& document, const std::string& id) {
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks)
      if (block.id == id) return &block;
  return nullptr;
}

/// Whether each branch above `block` exists, 16 at most.
bool conditions_hold(const procedures::Document& document, const procedures::Block& block) {
  std::size_t conditions = 0;
  for (const procedures::Block* current = &block; current->condition; ++conditions) {
    current = find_block(document, current->condition->block_id);
    if (current == nullptr || conditions == procedure_cache::max_graph_conditions) return false;
  }
  return true;
}

struct PlainHit {
  std::string section_id;
  std::string block_id;
  std::size_t score;
};

/// The hits of the search's rule, each haystack joined and lower-cased whole, best first.
std::vector<PlainHit> plain_hits(const procedures::Document& document, const std::vector<std::string>& terms) {
  const bool names_reference = std::ranges::find(terms, common::to_lower_full(document.reference)) != terms.end();
  std::vector<PlainHit> hits;
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks) {
      if (block.review != procedures::Review::verifie || block.issue) continue;
      const std::string haystack =
          common::to_lower_full(document.reference + " " + document.title + " " + section.title + " " + block.text);
      const auto score = static_cast<std::size_t>(
          std::ranges::count_if(terms, [&](const std::string& term) { return haystack.contains(term); }));
      if (score > 0 && (2 * score >= terms.size() || names_reference) && conditions_hold(document, block))
        hits.push_back({section.id, block.id, score});
    }
  std::ranges::stable_sort(hits, std::greater{}, &PlainHit::score);
  return hits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t query_length = (std::size_t{data[0]} << 8 | data[1]) % (procedure_cache::max_query_bytes + 1);
  if (size - 2 < query_length || size - 2 - query_length > max_document) return 0;
  const std::string_view query(reinterpret_cast<const char*>(data) + 2, query_length);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2 + query_length, size - 2 - query_length);
  const auto terms = procedure_cache::search_terms(query);
  if (terms.size() > procedure_cache::max_search_terms) __builtin_trap();
  for (const auto& term : terms)
    if (term.size() < 3) __builtin_trap();
  reference_protocol::procedures::Document document;
  try {
    document = common::from_text<reference_protocol::procedures::Document>(text);
  } catch (const common::ReadError&) {
    return 0;
  }
  procedure_cache::BestHits best(std::numeric_limits<std::size_t>::max());
  procedure_cache::collect_hits(document, terms, best);
  std::size_t previous = std::numeric_limits<std::size_t>::max();
  for (const auto& hit : best.hits()) {
    if (hit.score == 0 || hit.score > terms.size() || hit.score > previous) __builtin_trap();
    previous = hit.score;
    if (hit.found.at("graphConditions").size() > procedure_cache::max_graph_conditions) __builtin_trap();
    if (common::to_code_points(hit.found.at("text").get<std::string>()).size() > procedure_cache::max_hit_characters)
      __builtin_trap();
    if (find_block(document, hit.found.at("blockId").get<std::string>()) == nullptr) __builtin_trap();
  }
  const auto plain = plain_hits(document, terms);
  if (plain.size() != best.hits().size()) __builtin_trap();
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto& hit = best.hits()[i];
    if (hit.score != plain[i].score || hit.found.at("sectionId") != plain[i].section_id ||
        hit.found.at("blockId") != plain[i].block_id)
      __builtin_trap();
  }
  return 0;
}
