// The offline search of the cached procedures: the verified blocks of the
// published, cached documents in force that best match a free-text query,
// with the branch choices under which each applies.
//
//   const auto terms = procedure_cache::search_terms(query);
//   const nlohmann::json answer = procedure_cache::search(db, terms, now);  // {"checkedAt", "items"}
//
// A term is a lower-cased piece of the query, cut at every character that is
// neither a letter, a digit (in Unicode's sense) nor "-", of three bytes or
// more and no stop word; the first 20 are used, a repeated term counts
// twice. A block scores the number of terms found in its document's
// reference, title, section title and text; it is a hit with at least one
// term and either half the terms or a term equal to the reference. Hits go
// best first, found order among equals; at most 5, texts cut at 1,400
// characters.
#pragma once

#include "sqlite/sqlite.hpp"

#include <reference_protocol/procedures/document.hpp>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace procedure_cache {

inline constexpr std::size_t max_query_bytes = 2'000;
inline constexpr std::size_t max_search_terms = 20;
inline constexpr std::size_t max_search_hits = 5;
inline constexpr std::size_t max_hit_characters = 1'400;
/// The most branch conditions above a hit; one more drops it.
inline constexpr std::size_t max_graph_conditions = 16;

std::vector<std::string> search_terms(std::string_view query);

struct SearchHit {
  std::size_t score;     // the number of terms found
  nlohmann::json found;  // the hit as answered
};

/// The best hits met so far, best first and in found order among equals:
/// what a stable sort by score of every hit would keep of its first
/// `capacity`, without holding the others.
class BestHits {
 public:
  explicit BestHits(std::size_t capacity) : capacity_(capacity) {}
  /// Whether a hit of `score` found now would be kept.
  bool takes(std::size_t score) const;
  /// Keeps a hit that takes() admits.
  void add(std::size_t score, nlohmann::json found);
  std::vector<SearchHit>& hits() { return hits_; }

 private:
  std::size_t capacity_;
  std::vector<SearchHit> hits_;
};

/// Offers the hits of `terms` in `document` to `best`, in section and block order.
void collect_hits(const reference_protocol::procedures::Document& document, const std::vector<std::string>& terms,
                  BestHits& best);

/// The hits of `terms` among the cached documents of the cached catalogue
/// (metadata), `now` in seconds since 1970-01-01 UTC deciding which are in
/// force. A published item whose "id" is not a text refuses the search with
/// procedure_cache::invalid(); the cache's refusals pass on.
nlohmann::json search(const sqlite::Connection& db, const std::vector<std::string>& terms, std::int64_t now);

}  // namespace procedure_cache
