// The question put to an impact model and its answer: an observation of a
// fact backed by a proof, a scenario (a model revision and configuration, a
// date, observations and hypotheses), and the outcome with the trace of the
// rules that fired.
//
// JSON forms: objects of the members below, every member required, none
// repeated or unknown, in any order; integers without fraction or exponent.
// Observations and scenarios are read and written; traces and outcomes only
// written. Written compact in declared order, maps by their keys.
#pragma once

#include "common/record.hpp"
#include "knowledge/impact.hpp"
#include "knowledge/proof.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace knowledge::impact {

struct Observation {
  std::string fact;
  bool value = false;
  std::int64_t observed_at = 0;  // first second it holds, included
  std::int64_t valid_until = 0;  // last second it holds, included
  std::string proof_id;

  static const common::Record<Observation>& record();
  friend bool operator==(const Observation& a, const Observation& b) { return common::record_equal(a, b); }
};

/// Fact name to the value a hypothesis sets it to.
using Hypotheses = std::map<std::string, bool, std::less<>>;

struct Scenario {
  std::string id;
  std::uint64_t model_revision = 0;
  std::string configuration;
  std::int64_t at = 0;
  std::vector<Observation> observations;
  Hypotheses hypotheses;

  static const common::Record<Scenario>& record();
  friend bool operator==(const Scenario& a, const Scenario& b) { return common::record_equal(a, b); }
};

/// One rule that fired, with the truth of its condition the last time.
struct Trace {
  std::string rule;
  std::string assertion;
  std::string target;
  Truth condition = Truth::unknown;
  std::vector<Proof> proofs;

  static const common::Record<Trace>& record();
  friend bool operator==(const Trace& a, const Trace& b) { return common::record_equal(a, b); }
};

struct Outcome {
  std::string model_id;
  std::uint64_t model_revision = 0;
  std::string configuration;
  std::string scenario_id;
  std::int64_t at = 0;
  FactMap facts;
  Hypotheses hypotheses;
  std::vector<Trace> trace;  // ascending by rule identifier
  std::uint64_t iterations = 0;
  bool complete = false;
  std::set<std::string> limitations;

  static const common::Record<Outcome>& record();
  friend bool operator==(const Outcome& a, const Outcome& b) { return common::record_equal(a, b); }
};

}  // namespace knowledge::impact
