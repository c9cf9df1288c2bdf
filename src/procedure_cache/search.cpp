// The offline procedure search over the cached catalogue.
#include "procedure_cache/search.hpp"

#include "procedure_cache/purged_sources.hpp"
#include "procedure_cache/store.hpp"

#include <common/date.hpp>

#include <chrono>

namespace procedure_cache {
namespace {

namespace procedures = reference_protocol::procedures;
using nlohmann::json;

bool in_force(const procedures::Document& document, std::int64_t now) {
  if (!document.effective_at) return false;
  const auto effective = common::parse_rfc3339(*document.effective_at);
  // The bound is inclusive: a document effective at exactly `now` is in force. A missing or
  // unreadable date means not in force.
  return effective && *effective <= common::Timestamp{std::chrono::sys_seconds(std::chrono::seconds(now)), 0};
}

}  // namespace

json search(const sqlite::Connection& db, const std::vector<std::string>& terms, std::int64_t now) {
  const json catalogue = metadata(db);
  const auto checked_at = catalogue.find("checkedAt");
  json answer = {{"checkedAt", checked_at == catalogue.end() ? json() : *checked_at}, {"items", json::array()}};
  // The catalogue has already been read, so its refusals reach the caller even for a query without
  // terms.
  if (terms.empty()) return answer;
  BestHits best(max_search_hits);
  const auto items = catalogue.find("items");
  if (items != catalogue.end() && items->is_array()) {
    for (const json& entry : *items) {
      const auto state = entry.find("state");
      // A state that is not a string compares unequal, so such an item is skipped and not refused.
      if (state == entry.end() || *state != "published") continue;
      const auto id = entry.find("id");
      if (id == entry.end() || !id->is_string()) throw procedure_cache::invalid();
      // terms.size() is the highest score a block can reach. With 3 terms and five hits of score 3
      // held, a later hit could at best tie and would rank after them, so its document is not
      // read.
      if (!best.takes(terms.size())) continue;  // the ids of later items are still checked
      const auto document = procedure_cache::document(db, id->get_ref<const std::string&>());
      // A published item without a cached document is passed over silently.
      if (document && in_force(*document, now)) collect_hits(*document, terms, best);
    }
  }
  for (SearchHit& hit : best.hits()) answer["items"].push_back(std::move(hit.found));
  return answer;
}

}  // namespace procedure_cache
