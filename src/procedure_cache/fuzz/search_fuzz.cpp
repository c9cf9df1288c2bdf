// Fuzzes the offline search over random queries and random documents: the
// first two bytes give the query's length (at most the 2,000 bytes the
// command lets through), the query follows, the rest is a procedure
// document's JSON text. The terms are at most 20, each of three bytes or
// more; every hit holds one term at least and at most all of them, at most
// 16 conditions and 1,400 characters of text, and names a block of the
// document; kept without a bound, the hits come best first.
#include "procedure_cache/search.hpp"

#include "common/record.hpp"
#include "common/text.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t max_document = 1 << 20;

bool has_block(const reference_protocol::procedures::Document& document, const std::string& id) {
  for (const auto& section : document.sections)
    for (const auto& block : section.blocks)
      if (block.id == id) return true;
  return false;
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
    if (!has_block(document, hit.found.at("blockId").get<std::string>())) __builtin_trap();
  }
  return 0;
}
