// Impact models, rules and conditions: strict reading, compact writing, the
// structural check and the fingerprints.
#include "knowledge/impact.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/text.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace {

using common::ReadErrorKind;
using common::Source;
using knowledge::impact::Condition;

// Indexed by the numeric value of Condition::Op when reading and when writing, so the order here
// must match the enumerators.
constexpr std::array<std::string_view, 4> condition_ops = {"fact", "all", "any", "not"};

Condition::Op read_op(Source& source) {
  const std::string op = source.read_string("a string");
  for (std::size_t i = 0; i < condition_ops.size(); ++i)
    if (condition_ops[i] == op) return static_cast<Condition::Op>(i);
  source.fail(ReadErrorKind::unknown_variant, "unknown variant `" + op + "`, " +
                                                  common::expected_one_of(condition_ops, "variants"));
}

// "args" once the kind is known: a fact's name, the members of all or any,
// the one member of a negation.
void read_args(Source& source, Condition& out) {
  switch (out.op) {
    case Condition::Op::fact: out.fact = source.read_string("a string"); return;
    case Condition::Op::all:
    case Condition::Op::any: common::Codec<std::vector<Condition>>::read(source, out.members); return;
    // Gives a negation exactly one member, which writing and evaluation reach through
    // members.front().
    case Condition::Op::negation: common::Codec<Condition>::read(source, out.members.emplace_back()); return;
  }
}

// Counterpart of read_args for arguments that were buffered because they came before "op"; both
// must accept the same shapes for each kind.
void read_args_from(const common::Content& args, Condition& out) {
  switch (out.op) {
    case Condition::Op::fact: out.fact = common::from_content<std::string>(args); return;
    case Condition::Op::all:
    case Condition::Op::any: out.members = common::from_content<std::vector<Condition>>(args); return;
    case Condition::Op::negation: out.members = {common::from_content<Condition>(args)}; return;
  }
}

}  // namespace

// Accepts the two keys in either order. With "op" first the arguments are read straight into the
// condition; with "args" first they are held as generic content and converted after the loop.
void common::Codec<Condition>::read(Source& source, Condition& out) {
  source.begin_object("struct Condition");
  std::optional<Condition::Op> op;
  bool args_read = false;
  std::optional<Content> args_before_op;  // kept until "op" says how to read it
  std::string key;
  while (source.next_key(key)) {
    if (key == "op") {
      if (op) source.fail(ReadErrorKind::duplicate_field, "duplicate field `op`");
      op = read_op(source);
    } else if (key == "args") {
      if (args_read) source.fail(ReadErrorKind::duplicate_field, "duplicate field `args`");
      args_read = true;
      if (op) {
        out.op = *op;
        read_args(source, out);
      } else {
        // For {"args":"x","op":"fact"} nothing yet tells whether "x" is a fact name or a malformed
        // member list, so the value is kept whole.
        args_before_op = source.read_content();
      }
    } else {
      source.fail(ReadErrorKind::unknown_field, "unknown field `" + key + "`, expected `op` or `args`");
    }
  }
  if (!op) source.fail(ReadErrorKind::missing_field, "missing field `op`");
  if (!args_read) source.fail(ReadErrorKind::missing_field, "missing field `args`");
  // Must precede read_args_from, which chooses the shape of the arguments from out.op.
  out.op = *op;
  if (args_before_op) read_args_from(*args_before_op, out);
}

void common::Codec<Condition>::write(Sink& sink, const Condition& condition) {
  sink.begin_object();
  sink.key("op");
  sink.string(condition_ops[static_cast<std::size_t>(condition.op)]);
  sink.key("args");
  switch (condition.op) {
    case Condition::Op::fact: sink.string(condition.fact); break;
    case Condition::Op::all:
    case Condition::Op::any: Codec<std::vector<Condition>>::write(sink, condition.members); break;
    // Relies on a negation holding a member; front() on an empty vector is undefined.
    case Condition::Op::negation: write(sink, condition.members.front()); break;
  }
  sink.end_object();
}

void common::Codec<std::set<std::string>>::read(Source& source, std::set<std::string>& out) {
  // A repeated string is absorbed by the set without an error.
  source.begin_array("a sequence");
  while (source.next_element()) out.insert(source.read_string("a string"));
}

void common::Codec<std::set<std::string>>::write(Sink& sink, const std::set<std::string>& texts) {
  sink.begin_array();
  // The set iterates in sorted order, so equal sets give the same text whatever order they were
  // read in. Fingerprints hashed from that text depend on this.
  for (const std::string& text : texts) sink.string(text);
  sink.end_array();
}

namespace knowledge::impact {

namespace {

constexpr std::string_view model_invalid = "identité, configuration ou topologie invalide";
constexpr std::string_view rule_ambiguous = "règle ou liaison de validation ambiguë";

// The limit counts bytes, not characters, so accented text reaches it sooner.
bool filled_within(std::string_view text, std::size_t max_bytes) {
  return text.size() <= max_bytes && !common::is_blank(text);
}

}  // namespace

// Walks the tree depth first and stops at the first error. The caller starts visited at zero and
// the same counter is passed through the whole recursion, so it counts nodes across all branches.
Checked Condition::check(const Facts& facts, std::uint32_t depth, std::uint64_t& visited) const {
  ++visited;
  // The root has depth 0, so 17 nested levels pass and an 18th is refused; the 257th node is
  // refused at whatever depth it sits. Testing before the members are visited keeps the recursion
  // bounded.
  if (depth > 16 || visited > 256) return std::unexpected(Error::budget());
  switch (op) {
    case Op::fact:
      if (!facts.contains(fact)) return std::unexpected(Error::invalid("condition hors topologie"));
      return {};
    case Op::all:
    case Op::any:
      if (members.empty()) return std::unexpected(Error::invalid("condition vide"));
      break;
    case Op::negation: break;
  }
  for (const Condition& member : members)
    if (Checked checked = member.check(facts, depth + 1, visited); !checked) return checked;
  return {};
}

// Treats a truth value as two independent bits, support for true (1) and support for false (2). A
// value can therefore carry neither bit or both, and the operators combine the bits separately. A
// fact absent from the map is unknown.
Truth Condition::evaluate(const FactMap& facts) const {
  constexpr std::uint8_t supports_true = 1;
  constexpr std::uint8_t supports_false = 2;
  switch (op) {
    case Op::fact: {
      const auto found = facts.find(fact);
      return found == facts.end() ? Truth::unknown : found->second;
    }
    case Op::negation: {
      const auto truth = static_cast<std::uint8_t>(members.front().evaluate(facts));
      // Swaps the two bits: 1 becomes 2 and 2 becomes 1, while 0 and 3 stay as they are.
      return static_cast<Truth>(((truth & supports_true) << 1) | ((truth & supports_false) >> 1));
    }
    case Op::all:
    case Op::any: break;
  }
  // "all" keeps true while every member supports it and gains false from
  // any member; "any" is its mirror image.
  const std::uint8_t kept = op == Op::all ? supports_true : supports_false;
  // Starting from the kept bit alone means the AND below can never let the other bit through.
  std::uint8_t every = kept;
  std::uint8_t some = 0;
  for (const Condition& member : members) {
    const auto truth = static_cast<std::uint8_t>(member.evaluate(facts));
    every &= truth;
    some |= truth;
  }
  // For "all" over 1 and 3, every ends as 1 and some as 3; masking out the kept bit leaves 2, so
  // the result is 3. For "any" over 1 and 0, every is 0 and some contributes 1, so one true member
  // is enough.
  return static_cast<Truth>(every | (some & ~kept & 3));
}

// Hashes the array of model fingerprint and rule text, so the same rule placed in another model
// gets another fingerprint. The reference fingerprint of a project binding compares this value
// with the one stored on the assertion.
std::string Rule::fingerprint_for(std::string_view model_fingerprint) const {
  std::string bytes = "[";
  common::append_quoted(bytes, model_fingerprint);
  bytes += ',';
  bytes += common::to_text(*this);
  bytes += ']';
  return common::sha256_hex(bytes);
}

const common::Record<Rule>& Rule::record() {
  static const common::Record<Rule> declaration{"Rule", {
      common::required("id", &Rule::id),
      common::required("assertionId", &Rule::assertion_id),
      common::required("when", &Rule::when),
      common::required("target", &Rule::target),
      common::required("value", &Rule::value),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

// Checks identity and sizes first, then each rule against the facts. The first failure ends the
// check, and later rules are not looked at.
Checked Model::validate() const {
  const bool identity_ok = filled_within(id, 128) && revision != 0 && filled_within(configuration, 500) &&
                           !facts.empty() && facts.size() <= 10'000 && rules.size() <= 20'000 &&
                           std::ranges::all_of(facts, [](const std::string& fact) { return filled_within(fact, 200); });
  if (!identity_ok) return std::unexpected(Error::invalid(model_invalid));
  // These sets hold views into the strings of rules, which stay unchanged for the length of this
  // const call.
  std::set<std::string_view> rule_ids;
  std::set<std::string_view> assertion_ids;
  for (const Rule& rule : rules) {
    // insert(...).second is false for a repeated id, so no two rules may share an id or an
    // assertion. The target must be a declared fact.
    const bool bound_ok = filled_within(rule.id, 128) && filled_within(rule.assertion_id, 128) &&
                          rule_ids.insert(rule.id).second && assertion_ids.insert(rule.assertion_id).second &&
                          facts.contains(rule.target);
    if (!bound_ok) return std::unexpected(Error::invalid(rule_ambiguous));
    // Reset for each rule: the limit of 256 nodes applies to one condition, not to the model as a
    // whole.
    std::uint64_t visited = 0;
    if (Checked checked = rule.when.check(facts, 0, visited); !checked) return checked;
  }
  return {};
}

// Covers the whole written model, its revision and rules included, so a binding that stored an
// earlier fingerprint no longer matches after an edit.
std::string Model::fingerprint() const { return common::sha256_hex(common::to_text(*this)); }

const common::Record<Model>& Model::record() {
  static const common::Record<Model> declaration{"Model", {
      common::required("id", &Model::id),
      common::required("revision", &Model::revision),
      common::required("configuration", &Model::configuration),
      common::required("scope", &Model::scope),
      common::required("facts", &Model::facts),
      common::required("rules", &Model::rules),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return declaration;
}

}  // namespace knowledge::impact
