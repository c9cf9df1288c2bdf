// Impact models: a configuration's closed set of facts and the rules that
// give a value to a fact when a condition over facts holds, each rule bound
// to the assertion that validates it.
//
// JSON form: objects only, every member required, none repeated or unknown,
// in any order. Written compact in declared order (a condition as "op" then
// "args", facts ascending), which is what the fingerprints hash.
#pragma once

#include "common/record.hpp"
#include "knowledge/error.hpp"
#include "knowledge/scope.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::impact {

/// The facts of a model, ascending, each once.
using Facts = std::set<std::string>;

/// The state of a fact: two supports, one for true (bit 0) and one for false
/// (bit 1), so that a combination of evidence is the union of the supports.
enum class Truth : std::uint8_t { unknown = 0, true_ = 1, false_ = 2, conflict = 3 };
constexpr common::Enumeration<Truth, 4> json_enumeration(Truth) {
  return {"Truth", {"unknown", "true", "false", "conflict"}};
}

/// Both supports together: true with false is conflict, unknown changes nothing.
constexpr Truth combine(Truth a, Truth b) {
  return static_cast<Truth>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr Truth of_value(bool value) { return value ? Truth::true_ : Truth::false_; }

/// Fact name to truth, ascending by the bytes of the name.
using FactMap = std::map<std::string, Truth, std::less<>>;

struct Condition {
  enum class Op : std::uint8_t { fact, all, any, negation };  // "fact", "all", "any", "not"

  Op op = Op::fact;
  std::string fact;                // the named fact, for Op::fact
  std::vector<Condition> members;  // for all and any; the one member of a negation

  /// Enters this node and its members in document order, counting each in
  /// `visited`: "Budget dépassé" past depth 16 or 256 nodes, "condition
  /// vide" for an empty all or any, "condition hors topologie" for a fact
  /// not among `facts`.
  Checked check(const Facts& facts, std::uint32_t depth, std::uint64_t& visited) const;
  /// The truth of the condition over `facts`, a fact absent from them being
  /// unknown: "not" swaps the supports; "all" supports true when every member
  /// does and false when one does; "any" the other way round.
  Truth evaluate(const FactMap& facts) const;

  friend bool operator==(const Condition&, const Condition&) = default;
};

struct Rule {
  std::string id;
  std::string assertion_id;
  Condition when;
  std::string target;
  bool value = false;

  /// SHA-256 of `[` model_fingerprint as a string `,` the rule `]`.
  std::string fingerprint_for(std::string_view model_fingerprint) const;

  static const common::Record<Rule>& record();
  friend bool operator==(const Rule& a, const Rule& b) { return common::record_equal(a, b); }
};

struct Model {
  std::string id;
  std::uint64_t revision = 0;
  std::string configuration;
  Scope scope;
  Facts facts;
  std::vector<Rule> rules;

  /// The structural check; "identité, configuration ou topologie invalide",
  /// "règle ou liaison de validation ambiguë" or a condition's refusal.
  Checked validate() const;
  /// SHA-256 of the compact form.
  std::string fingerprint() const;

  static const common::Record<Model>& record();
  friend bool operator==(const Model& a, const Model& b) { return common::record_equal(a, b); }
};

}  // namespace knowledge::impact

template <>
struct common::Codec<knowledge::impact::Condition> {
  static void read(Source& source, knowledge::impact::Condition& out);
  static void write(Sink& sink, const knowledge::impact::Condition& condition);
  static bool equal(const knowledge::impact::Condition& a, const knowledge::impact::Condition& b) { return a == b; }
};

/// A set of texts: an array of strings, a text given twice counted once.
template <>
struct common::Codec<std::set<std::string>> {
  static void read(Source& source, std::set<std::string>& out);
  static void write(Sink& sink, const std::set<std::string>& texts);
  static bool equal(const std::set<std::string>& a, const std::set<std::string>& b) { return a == b; }
};
