// The offline procedure search over the cached catalogue.
#include "procedure_cache/search.hpp"

#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/store.hpp"

#include <common/date.hpp>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using nlohmann::json;

bool in_force(const procedures::Document& document, std::int64_t now) {
  if (!document.effective_at) return false;
  const auto effective = common::parse_rfc3339(*document.effective_at);
  return effective && *effective <= common::Timestamp{std::chrono::sys_seconds(std::chrono::seconds(now)), 0};
}

}  // namespace

json search(const sqlite::Connection& db, const std::vector<std::string>& terms, std::int64_t now) {
  const json catalogue = metadata(db);
  const auto checked_at = catalogue.find("checkedAt");
  json answer = {{"checkedAt", checked_at == catalogue.end() ? json() : *checked_at}, {"items", json::array()}};
  if (terms.empty()) return answer;
  std::vector<SearchHit> hits;
  const auto items = catalogue.find("items");
  if (items != catalogue.end() && items->is_array()) {
    for (const json& entry : *items) {
      const auto state = entry.find("state");
      if (state == entry.end() || *state != "published") continue;
      const auto id = entry.find("id");
      if (id == entry.end() || !id->is_string()) throw commands::procedures::invalid();
      const auto document = procedure_cache::document(db, id->get_ref<const std::string&>());
      if (document && in_force(*document, now)) std::ranges::move(document_hits(*document, terms), std::back_inserter(hits));
    }
  }
  std::ranges::stable_sort(hits, std::ranges::greater{}, &SearchHit::score);
  for (std::size_t i = 0; i < std::min(hits.size(), max_search_hits); ++i) answer["items"].push_back(std::move(hits[i].found));
  return answer;
}

}  // namespace procedure_cache
