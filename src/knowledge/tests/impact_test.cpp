// Impact models: strict reading, the compact form, the structural check and
// the fingerprints; and the label tokens.
#include "knowledge_fixtures.hpp"

#include "knowledge/label_tokens.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace impact_test {

using namespace knowledge_fixtures;
using knowledge::impact::Condition;
using knowledge::impact::Model;
using knowledge::impact::Rule;

// Exercises the reading, writing, validation and fingerprinting of impact models, then the
// splitting of text into label tokens. The JSON tests read a literal and compare the written text
// or the hash made from it, so a change in the writer's member order or spacing shows up as a
// changed fingerprint. The validation test is a table: each row changes a fresh valid model, and
// the exact error text tells which check fired first. nested_negations serves the depth limits: it
// wraps a condition in count negations, so nested_negations(16, fact("a")) puts the fact at depth
// 16, counting the root as 0.
Condition nested_negations(int count, Condition inner) {
  // The new node is complete before it is assigned over inner, so moving from inner in its own
  // initializer does no harm. A count of 0 returns the condition unchanged.
  for (int i = 0; i < count; ++i) inner = Condition{Condition::Op::negation, {}, {std::move(inner)}};
  return inner;
}

TEST(ImpactJson, CompactFormOfTheExamples) {
  // The members arrive in reverse order and the facts as b, a, b. The writer puts members in its
  // own fixed order, and the facts come out sorted with the duplicate gone.
  const Model m = common::from_text<Model>(
      R"({"rules":[],"facts":["b","a","b"],"scope":{"kind":"library"},"configuration":"c1","revision":1,"id":"m1"})");
  EXPECT_EQ(common::to_text(m),
            R"({"id":"m1","revision":1,"configuration":"c1","scope":{"kind":"library"},"facts":["a","b"],"rules":[]})");
  // The fingerprint is the hash of the compact text itself, so any change to that text changes the
  // fingerprint of every model.
  EXPECT_EQ(m.fingerprint(), common::sha256_hex(common::to_text(m)));
  const Rule r = common::from_text<Rule>(
      R"({"value":true,"target":"b","when":{"args":{"args":"a","op":"fact"},"op":"not"},"assertionId":"a1","id":"r1"})");
  EXPECT_EQ(common::to_text(r),
            R"({"id":"r1","assertionId":"a1","when":{"op":"not","args":{"op":"fact","args":"a"}},"target":"b","value":true})");
  // A rule is hashed as a two-element JSON array, the model fingerprint first and the rule's
  // compact text second. The same rule therefore has different fingerprints under different
  // models.
  EXPECT_EQ(r.fingerprint_for("f"), common::sha256_hex("[\"f\"," + common::to_text(r) + "]"));
  EXPECT_NE(r.fingerprint_for("f"), r.fingerprint_for("g"));
  // Here args comes before op, although op decides whether args is a string, one condition or a
  // list. The reader must cope with either order. An empty list is also read without complaint;
  // only the structural check refuses it.
  const Condition all = common::from_text<Condition>(R"({"args":[{"op":"fact","args":"a"},{"args":[],"op":"any"}],"op":"all"})");
  EXPECT_EQ(common::to_text(all), R"({"op":"all","args":[{"op":"fact","args":"a"},{"op":"any","args":[]}]})");
  // nlohmann compares objects by member and not by written order, so this ties the two writers to
  // the same content, while the line above fixes the order.
  EXPECT_EQ(common::to_value(all), nlohmann::json::parse(common::to_text(all)));
}

TEST(ImpactJson, SameModelWhateverItsSpellingSameFingerprint) {
  const Model plain = common::from_text<Model>(
      R"({"id":"m1","revision":1,"configuration":"c1","scope":{"kind":"library"},"facts":["a","b"],"rules":[]})");
  const Model spelled = common::from_text<Model>(
      "{ \"facts\" : [\"\\u0061\", \"b\", \"a\"],\n\t\"rules\":[], \"id\":\"m1\", \"revision\":1,"
      " \"configuration\":\"c1\", \"scope\":{\"kind\":\"library\",\"x\":1} }");
  EXPECT_EQ(spelled.fingerprint(), plain.fingerprint());
  // Facts sort by their bytes and not by any language's alphabet: Z (0x5A) comes before a (0x61),
  // and é, which starts with 0xC3 in UTF-8, comes after z.
  const Model ordered = common::from_text<Model>(
      R"({"id":"m","revision":1,"configuration":"c","scope":{"kind":"library"},"facts":["é","b","ab","a","Z","z"],"rules":[]})");
  EXPECT_NE(common::to_text(ordered).find(R"(["Z","a","ab","b","z","é"])"), std::string::npos);
}

TEST(ImpactJson, RefusesWhatIsNotStrictlyTheForm) {
  const std::string model = R"({"id":"m","revision":1,"configuration":"c","scope":{"kind":"library"},"facts":["a"],"rules":[]})";
  // Each text breaks one rule: an unknown, missing or repeated member, a wrongly cased op, args of
  // the wrong type for its op, or an array in place of the object. A repeated member is refused
  // even when both values agree. Each element is spelled as std::string because the braced list
  // needs a single element type.
  for (const std::string& bad : {
           std::string(R"({"op":"fact","args":"a","x":1})"), std::string(R"({"op":"Fact","args":"a"})"),
           std::string(R"({"op":"fact","args":["a"]})"), std::string(R"({"args":1,"op":"fact"})"),
           std::string(R"({"op":"not","args":[{"op":"fact","args":"a"}]})"), std::string(R"({"op":"all","args":{}})"),
           std::string(R"({"op":"fact"})"), std::string(R"({"args":"a"})"),
           std::string(R"({"op":"fact","op":"fact","args":"a"})"), std::string(R"({"args":"a","args":"a","op":"fact"})"),
           std::string(R"(["fact","a"])")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(common::from_text<Condition>(bad), common::ReadError);
  }
  // The first text drops the model's closing brace to append an extra member. For revision, 1.0 is
  // refused although its value is whole, and 18446744073709551616 is 2^64, one more than an
  // unsigned 64-bit integer can hold.
  for (const std::string& bad : {
           model.substr(0, model.size() - 1) + R"(,"x":1})", std::string(R"({"id":"m"})"),
           replaced(model, "\"revision\":1", "\"revision\":-1"),
           replaced(model, "\"revision\":1", "\"revision\":1.0"),
           replaced(model, "\"revision\":1", "\"revision\":18446744073709551616"),
           replaced(model, "[\"a\"]", "[1]"),
           std::string(R"(["m",1,"c",{"kind":"library"},["a"],[]])")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(common::from_text<Model>(bad), common::ReadError);
  }
  // A number is not converted to a boolean: 1 does not stand for true.
  EXPECT_THROW(common::from_text<Rule>(R"({"id":"r","assertionId":"a","when":{"op":"fact","args":"a"},"target":"a","value":1})"),
               common::ReadError);
}

TEST(ImpactJson, NestingPastTheParserDepthIsRefusedWhileReading) {
  std::string deep;
  // Every opener is closed again below, so the text is well-formed and its depth is the only
  // reason to refuse it. The refusal comes from the reader, long before the check that limits
  // conditions to depth 16 could run.
  for (int i = 0; i < 130; ++i) deep += R"({"op":"not","args":)";
  deep += R"({"op":"fact","args":"a"})";
  for (int i = 0; i < 130; ++i) deep += "}";
  EXPECT_THROW(common::from_text<Condition>(deep), common::ReadError);
}

TEST(ModelValidate, FirstFailureInOrder) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(Model&);
    const char* message;  // null: accepted
  };
  // One message covers id, revision, configuration, facts and the number of rules, so a row
  // expecting it proves only that this group failed before any rule was examined.
  constexpr const char* identity = "identité, configuration ou topologie invalide";
  constexpr const char* ambiguous = "règle ou liaison de validation ambiguë";
  // The limits are inclusive and each is tried on both sides. The starting model already holds
  // facts a and b and rule r0, which the loops allow for: 9,998 added facts make 10,000. The id of
  // 128 letters and a space shows that a trailing space counts towards the length.
  const Case cases[] = {
      {"plain", [](Model&) {}, nullptr},
      {"id of 128", [](Model& m) { m.id = std::string(128, 'm'); }, nullptr},
      {"id of 129 ending in a space", [](Model& m) { m.id = std::string(128, 'm') + " "; }, identity},
      {"id of spaces", [](Model& m) { m.id = "  "; }, identity},
      {"revision 0", [](Model& m) { m.revision = 0; }, identity},
      {"blank configuration", [](Model& m) { m.configuration = "\t"; }, identity},
      {"configuration of 501", [](Model& m) { m.configuration = std::string(501, 'c'); }, identity},
      {"no fact", [](Model& m) { m.facts.clear(); m.rules.clear(); }, identity},
      {"10 000 facts", [](Model& m) { for (int i = 0; i < 9'998; ++i) m.facts.insert("f" + std::to_string(i)); }, nullptr},
      {"10 001 facts", [](Model& m) { for (int i = 0; i < 9'999; ++i) m.facts.insert("f" + std::to_string(i)); }, identity},
      {"fact of 200", [](Model& m) { m.facts.insert(std::string(200, 'f')); }, nullptr},
      {"fact of 201", [](Model& m) { m.facts.insert(std::string(201, 'f')); }, identity},
      {"blank fact", [](Model& m) { m.facts.insert(" "); }, identity},
      {"20 000 rules", [](Model& m) {
         // Starting at 1 adds 19,999 rules to r0, which makes exactly 20,000, and keeps every id
         // distinct.
         for (int i = 1; i < 20'000; ++i) m.rules.push_back(rule("r" + std::to_string(i), "x" + std::to_string(i), fact("a"), "b"));
       }, nullptr},
      {"20 001 rules", [](Model& m) {
         // This makes 20,001 rules, and the added ones also have blank ids and unknown facts.
         // Getting the identity message shows that the count is checked before the rules.
         for (int i = 1; i <= 20'000; ++i) m.rules.push_back(rule("", "", fact("zz"), "zz"));
       }, identity},
      {"blank rule id", [](Model& m) { m.rules[0].id = " "; }, ambiguous},
      {"rule id of 129", [](Model& m) { m.rules[0].id = std::string(129, 'r'); }, ambiguous},
      {"blank assertion id", [](Model& m) { m.rules[0].assertion_id.clear(); }, ambiguous},
      {"repeated rule id", [](Model& m) { m.rules.push_back(rule("r0", "x1", fact("a"), "b")); }, ambiguous},
      {"repeated assertion id", [](Model& m) { m.rules.push_back(rule("r1", "x0", fact("a"), "b")); }, ambiguous},
      {"target not a fact", [](Model& m) { m.rules[0].target = "c"; }, ambiguous},
      {"target not a fact and an empty condition", [](Model& m) {
         // Two faults in one rule: the target is reported before the empty condition.
         m.rules[0].target = "c";
         m.rules[0].when = {Condition::Op::all, {}, {}};
       }, ambiguous},
      {"empty all before a repeated id", [](Model& m) {
         // The empty condition sits in the first rule and the repeated id in the second. Rules are
         // checked completely one after another, so the condition wins.
         m.rules[0].when = {Condition::Op::all, {}, {}};
         m.rules.push_back(rule("r0", "x1", fact("a"), "b"));
       }, "condition vide"},
      {"fact outside the topology", [](Model& m) { m.rules[0].when = fact("c"); }, "condition hors topologie"},
      {"unknown fact before a too deep member", [](Model& m) {
         // Members are checked from left to right. The unknown fact comes first and ends the check
         // before the second member, whose fact lies at depth 18, can exceed the budget.
         m.rules[0].when = {Condition::Op::any, {}, {fact("c"), nested_negations(17, fact("a"))}};
       }, "condition hors topologie"},
      {"fact at depth 16", [](Model& m) { m.rules[0].when = nested_negations(16, fact("a")); }, nullptr},
      {"fact at depth 17", [](Model& m) { m.rules[0].when = nested_negations(17, fact("a")); }, "Budget dépassé"},
      {"all of 255 facts", [](Model& m) { m.rules[0].when = {Condition::Op::all, {}, std::vector<Condition>(255, fact("a"))}; }, nullptr},
      {"all of 256 facts", [](Model& m) { m.rules[0].when = {Condition::Op::all, {}, std::vector<Condition>(256, fact("a"))}; }, "Budget dépassé"},
      {"two rules of 255 each, counted apart", [](Model& m) {
         // The all node counts too, so 255 facts make 256 nodes, the most one rule may have. Two
         // such rules pass because the count starts again for each.
         m.rules[0].when = {Condition::Op::all, {}, std::vector<Condition>(255, fact("a"))};
         m.rules.push_back(rule("r1", "x1", m.rules[0].when, "a"));
       }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, so no change leaks into the next one.
    Model m = model("m1", {rule("r0", "x0", fact("a"), "b")});
    c.change(m);
    const knowledge::Checked checked = m.validate();
    if (c.message == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error().text();
    } else {
      // Stops here on an unexpected success, since error() may only be read when there is no
      // value.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().text(), c.message);
    }
  }
}

TEST(ConditionCheck, CountsEveryNodeItEnters) {
  const knowledge::impact::Facts facts = {"a"};
  std::uint64_t visited = 0;
  // Five nodes: the any, its fact, two negations and the fact below them.
  const Condition tree{Condition::Op::any, {}, {fact("a"), nested_negations(2, fact("a"))}};
  ASSERT_TRUE(tree.check(facts, 0, visited).has_value());
  EXPECT_EQ(visited, 5U);
  // check adds to the caller's counter and does not reset it, so it must be cleared between
  // independent checks.
  visited = 0;
  // Starting at depth 16, the negation is still allowed, but its fact would be at 17.
  const knowledge::Checked budget = nested_negations(1, fact("a")).check(facts, 16, visited);
  ASSERT_FALSE(budget.has_value());
  EXPECT_EQ(budget.error().kind(), knowledge::Error::Kind::budget);
}

TEST(ModelFingerprint, AnyChangeToTheModelChangesEveryRuleFingerprint) {
  const Model base = model("m1", {rule("r1", "a1", fact("a"), "b")});
  const std::string rule_fingerprint = base.rules[0].fingerprint_for(base.fingerprint());
  // The unary plus turns each lambda into a function pointer; without it the elements would have
  // different types and the list could not be deduced. None of the changes touches the rule
  // itself.
  for (void (*change)(Model&) : {+[](Model& m) { m.revision = 2; }, +[](Model& m) { m.facts.insert("c"); },
                                 +[](Model& m) { m.configuration = "c2"; },
                                 +[](Model& m) { m.scope = Scope::of_project("o", "p"); }}) {
    Model changed = base;
    change(changed);
    // The rule's text is the same in both models, so the difference comes only from the model
    // fingerprint hashed with it.
    EXPECT_NE(changed.rules[0].fingerprint_for(changed.fingerprint()), rule_fingerprint);
  }
}

TEST(LabelTokens, PiecesLowerCasedOnceEach) {
  struct Case {
    const char* text;
    std::set<std::string> expected;
  };
  // Punctuation and the typographic apostrophe separate tokens, + and - stay inside them, and a
  // run of signs alone gives none. The minus sign U+2212 becomes a hyphen, which merges the two
  // spellings of v-1. Lowercasing follows Unicode: İ becomes i plus a combining dot, and a sigma
  // ending a word takes its final form.
  const Case cases[] = {
      {"Signal C123, PK12+300 / -- +", {"c123", "pk12+300", "signal"}},
      {"V\u22121 v-1", {"v-1"}},
      {"ÉTÉ İ ß", {"été", "i\u0307", "ß"}},
      {"ΟΔΟΣ", {"\u03BF\u03B4\u03BF\u03C2"}},
      {"l’aiguille", {"aiguille", "l"}},
      {"", {}},
      {"  \t", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(knowledge::traversal::label_tokens(c.text), c.expected);
  }
}

}  // namespace impact_test
