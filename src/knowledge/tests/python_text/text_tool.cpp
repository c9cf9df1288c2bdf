// Answers the library's text functions for requests written by the outside
// check. One request a line, a JSON array naming the function then its
// arguments; one answer a line, compact JSON:
//   ["tokens", text]  ["labels", text]  ["identifiers", text]   a list of texts
//   ["contains", text, [identifier, ...]]                        true or false
//   ["fields", title, {name: value}, result]                     [[locator, text], ...]
//   ["proofs", {versionId, sourceSha, extractionRevision, organization, project,
//               documentRevision, archivedAt}, [[locator, text], ...]]   {id: proof}
//   ["query", text]                                              {"terms": [...], "identifiers": [...]}
//   ["matches", plan, project, plan id, sourceSha, search text]  {"matches": [...], "truncated": bool}
// A refusal answers {"error": its text}.
#include "knowledge/geo.hpp"
#include "knowledge/identifiers.hpp"
#include "knowledge/label_tokens.hpp"
#include "knowledge/records.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

namespace {

using nlohmann::json;

json refusal(const knowledge::Error& error) { return {{"error", std::string(error.text())}}; }

json answer(const json& request) {
  const std::string kind = request.at(0);
  if (kind == "tokens") return knowledge::tokens(request.at(1).get<std::string>());
  if (kind == "labels") return knowledge::traversal::label_tokens(request.at(1).get<std::string>());
  if (kind == "identifiers") return knowledge::literal_identifiers(request.at(1).get<std::string>());
  if (kind == "contains")
    return knowledge::contains_identifiers(request.at(1).get<std::string>(),
                                           request.at(2).get<std::vector<std::string>>());
  if (kind == "fields") {
    const auto passages = knowledge::records::fields(request.at(1).get<std::string>(),
                                                     request.at(2).get<knowledge::records::Inputs>(), request.at(3));
    if (!passages) return refusal(passages.error());
    json list = json::array();
    for (const auto& passage : *passages) list.push_back({passage.locator, passage.text});
    return list;
  }
  if (kind == "proofs") {
    const json& s = request.at(1);
    const knowledge::records::Source source{s.at("versionId"), s.at("sourceSha"), s.at("extractionRevision"),
                                            knowledge::Scope::of_project(s.at("organization"), s.at("project")),
                                            s.at("documentRevision"), s.at("archivedAt")};
    std::vector<knowledge::records::Passage> passages;
    for (const json& pair : request.at(2)) passages.push_back({pair.at(0), pair.at(1)});
    const auto proofs = source.proofs(std::move(passages));
    if (!proofs) return refusal(proofs.error());
    json map = json::object();
    for (const auto& [id, proof] : *proofs) map[id] = common::parse_json(common::to_text(proof));
    return map;
  }
  if (kind == "query") {
    const auto query = knowledge::records::query(request.at(1).get<std::string>());
    if (!query) return refusal(query.error());
    return {{"terms", query->terms}, {"identifiers", query->identifiers}};
  }
  if (kind == "matches") {
    const auto found = knowledge::geo::matches(request.at(1), request.at(2).get<std::string>(),
                                               request.at(3).get<std::string>(), request.at(4).get<std::string>(),
                                               request.at(5).get<std::string>());
    if (!found) return refusal(found.error());
    return {{"matches", found->matches}, {"truncated", found->truncated}};
  }
  return {{"error", "unknown request"}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) std::cout << common::write_json(answer(common::parse_json(line))) << '\n';
  return 0;
}
