// Fuzzes the collaboration rules over a small notebook: the input is a list
// of received acts, one JSON text a line, read through the act reader (lines
// that do not read are dropped); the first byte sets the notebook's state and
// the manager flag. The acts go through expand, points, project,
// closure_issues, reserves and, the last act against the others, authorize.
// Checked: nothing fails or loops, expanding twice adds nothing, point states
// come sorted with candidates, and authorize answers nothing or a "vt_" code.
#include "sync_protocol/cahier_collaboration.hpp"

#include <common/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

namespace cc = sync_protocol::cahier_collaboration;
namespace cv = sync_protocol::cahier_vt;

void check(bool condition) {
  if (!condition) std::abort();
}

cv::CahierVt small_notebook(std::uint8_t flags) {
  cv::CahierVt n;
  n.state = (flags & 1) ? "closed" : "execution";
  if (flags & 2) n.trashed_at = "2025-03-06T08:00:00Z";
  n.creator = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  n.created_at = n.updated_at = "2024-03-01T08:00:00Z";
  n.header.title = "Poste";
  n.header.number = "12";
  cv::Fiche generic;
  generic.id = "G1";
  generic.kind = "generic";
  generic.sections.push_back({"S", {{"g1", "Contrôle"}, {"g2", "Contrôle"}}});
  n.generics.push_back(generic);
  cv::Fiche unit;
  unit.id = "F1";
  unit.kind = "unit";
  unit.sections.push_back({"S", {{"op1", "Contrôle"}, {"op2", "Contrôle"}}});
  unit.records["op1"] = cv::Record{"R3", "DUPONT", "2024-03-05", "JDU"};
  n.fiches.push_back(unit);
  cv::Fiche group;
  group.id = "F2";
  group.kind = "group";
  group.generic_id = "G1";
  group.installations.push_back({"I1", "CdV 1", {{"g1", "C"}}, "DUPONT", "2024-03-05", "JDU"});
  group.installations.push_back({"I2", "CdV 2"});
  n.fiches.push_back(group);
  n.reserves.push_back({"r1", 3, "Câble", "", std::nullopt, std::nullopt, {}});
  n.reserves.push_back({"r2", 5, "Plaque", "", std::nullopt, cv::Lift{"2025-03-04", "M", "F", "V", ""}, {}});
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const cv::CahierVt notebook = small_notebook(data[0]);
  const bool manager = (data[0] & 4) != 0;
  std::vector<cc::Received> acts;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    try {
      acts.push_back(common::from_text<cc::Received>(line));
    } catch (const common::ReadError&) {
    }
  }

  const std::vector<cc::Received> expanded = cc::expand(acts);
  check(expanded.size() >= acts.size() && std::equal(acts.begin(), acts.end(), expanded.begin()));
  check(cc::expand(expanded) == expanded);
  const std::vector<cc::PointState> states = cc::points(notebook, acts);
  for (std::size_t i = 0; i < states.size(); ++i) {
    check(!states[i].candidates.empty() && std::ranges::is_sorted(states[i].candidates));
    check(i == 0 || states[i - 1].target < states[i].target);
    check(states[i].needs_review == states[i].reason.has_value());
  }
  check(cc::points(notebook, expanded) == states);
  const std::vector<cv::Reserve> current = cc::reserves(notebook, acts);
  check(std::ranges::is_sorted(current, {}, &cv::Reserve::number));
  check(cc::project(notebook, acts).reserves == current);
  (void)cc::closure_issues(notebook, acts);
  (void)cc::active_assignments(acts);
  if (!acts.empty()) {
    const cc::Event act = acts.back().event;
    acts.pop_back();
    const auto refusal = cc::authorize(notebook, acts, act, act.actor, manager);
    check(!refusal || refusal->starts_with("vt_"));
  }
  return 0;
}
