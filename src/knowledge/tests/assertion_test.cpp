// Assertions: the check, the content fingerprint's bytes, the review in force
// and which proofs a reader is shown.
#include "knowledge_fixtures.hpp"

#include "common/hash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace assertion_test {

using namespace knowledge_fixtures;

// Each key repeats the id of its proof. p2 gets an argument of its own, so the two proofs differ
// in more than their ids.
ProofMap two_proofs() {
  ProofMap proofs;
  proofs.emplace("p1", library_proof("p1"));
  proofs.emplace("p2", library_proof("p2", "Aiguille 4"));
  return proofs;
}

// p2 stands in both sets and p1 in the first alone. The result is returned by value, so a test may
// change its copy without touching the next one's start.
Assertion sample() { return validated_assertion("a1", "e1", "e2", {{"p1", "p2"}, {"p2"}}, two_proofs()); }

// Each case makes one change to a valid assertion, so a refusal can be put down to that change.
// Pairs such as an id of 128 and one of 129 fix both sides of a limit.
TEST(AssertionValidate, EachLimitAtAndPastItsEdge) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas in the table convert to it because they capture
    // nothing. A case that needs a local variable would have to change this type.
    void (*change)(Assertion&);
    bool valid;
  };
  // The case of 20 sets of 20 repeats p1 four hundred times and still passes: the limits count
  // entries, and a repeated proof id is no ground for refusal. The relation made of spaces is
  // refused although it is not empty, so blank text counts as missing.
  const Case cases[] = {
      {"sample", [](Assertion&) {}, true},
      {"id of 128", [](Assertion& a) { a.id = std::string(128, 'i'); }, true},
      {"id of 129", [](Assertion& a) { a.id = std::string(129, 'i'); }, false},
      {"empty id", [](Assertion& a) { a.id.clear(); }, false},
      {"empty source", [](Assertion& a) { a.source.clear(); }, false},
      {"empty target", [](Assertion& a) { a.target.clear(); }, false},
      {"relation of 80", [](Assertion& a) { a.relation = std::string(80, 'r'); }, true},
      {"relation of 81", [](Assertion& a) { a.relation = std::string(81, 'r'); }, false},
      {"relation of spaces", [](Assertion& a) { a.relation = "   "; }, false},
      {"documentary reference with a rule", [](Assertion& a) {
         a.relation = "documentaryReference";
         // The relation documentaryReference may not carry a rule fingerprint. The case after this
         // one keeps the relation without the fingerprint and passes, so it is the pair that is
         // refused.
         a.technical_rule_sha = "x";
       }, false},
      {"documentary reference alone", [](Assertion& a) { a.relation = "documentaryReference"; }, true},
      {"spaced documentary reference with a rule", [](Assertion& a) {
         // The leading space makes this another relation: the ban on a rule fingerprint compares
         // the text untrimmed, so the same pair passes here.
         a.relation = " documentaryReference";
         a.technical_rule_sha = "x";
       }, true},
      {"40 conditions of 2000", [](Assertion& a) { a.conditions.assign(40, std::string(2000, 'c')); }, true},
      {"41 conditions", [](Assertion& a) { a.conditions.assign(41, "c"); }, false},
      {"condition of 2001", [](Assertion& a) { a.conditions = {std::string(2001, 'c')}; }, false},
      {"20 sets of 20", [](Assertion& a) { a.proof_sets.assign(20, std::vector<std::string>(20, "p1")); }, true},
      {"no proof set", [](Assertion& a) { a.proof_sets.clear(); }, false},
      {"an empty set", [](Assertion& a) { a.proof_sets.push_back({}); }, false},
      {"21 sets", [](Assertion& a) { a.proof_sets.assign(21, {"p1"}); }, false},
      {"set of 21", [](Assertion& a) { a.proof_sets = {std::vector<std::string>(21, "p1")}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Assertion assertion = sample();
    c.change(assertion);
    const knowledge::Checked checked = assertion.validate();
    EXPECT_EQ(checked.has_value(), c.valid);
    if (!checked) {
      // The limits share one message, so a caller learns that the assertion was refused but not
      // which limit it broke.
      EXPECT_EQ(checked.error().text(), "assertion invalide ou trop volumineuse");
    }
  }
}

// The fingerprint is the SHA-256 of a compact JSON array whose places are fixed: id, revision,
// source, target, relation, scope, proof sets, conditions, rule fingerprint. The expected text is
// written out by hand, because a change of spacing, escaping or order would alter the hash and
// make stored reviews stale.
TEST(AssertionFingerprint, HashesTheNineValuesInTheirFixedBytes) {
  Assertion assertion;
  assertion.id = "a\"1";
  assertion.revision = 7;
  assertion.source = "e1";
  assertion.target = "e2";
  assertion.relation = "com\tmande";
  // The members are read in the order project, organization, kind but hashed as kind,
  // organization, project. The order of the input text therefore has no effect on the fingerprint.
  assertion.scope = common::from_text<Scope>(R"({"project":"p","organization":"o","kind":"project"})");
  assertion.proof_sets = {{"p1", "p2"}, {"p2"}};
  assertion.conditions = {"voie é/\x1f"};
  // A missing rule fingerprint is hashed as null in the ninth place rather than left out, so the
  // array keeps its length.
  EXPECT_EQ(assertion.content_fingerprint(),
            common::sha256_hex(R"(["a\"1",7,"e1","e2","com\tmande",{"kind":"project","organization":"o","project":"p"},)"
                               R"([["p1","p2"],["p2"]],["voie é/\u001f"],null])"));
  assertion.technical_rule_sha = "r";
  // Emptied conditions give [] in the eighth place, and the rule fingerprint now replaces null
  // with a string.
  assertion.conditions.clear();
  EXPECT_EQ(assertion.content_fingerprint(),
            common::sha256_hex(R"(["a\"1",7,"e1","e2","com\tmande",{"kind":"project","organization":"o","project":"p"},)"
                               R"([["p1","p2"],["p2"]],[],"r"])"));
}

// The review fields must stay out of the hash: reviewed_content stores this very fingerprint, so
// hashing it would make a review outdated as soon as it was recorded.
TEST(AssertionFingerprint, IgnoresTheReviewAndFollowsOrder) {
  const Assertion base = sample();
  const std::string fingerprint = base.content_fingerprint();
  Assertion reviewed = base;
  reviewed.status = ReviewStatus::rejected;
  reviewed.reviewed_proofs.clear();
  reviewed.reviewed_content = "other";
  EXPECT_EQ(reviewed.content_fingerprint(), fingerprint);
  Assertion swapped = base;
  // The first set goes from p1, p2 to p2, p1. It names the same proofs, yet the fingerprint
  // changes, so reordering a set calls for a new review.
  std::swap(swapped.proof_sets[0][0], swapped.proof_sets[0][1]);
  EXPECT_NE(swapped.content_fingerprint(), fingerprint);
  Assertion conditions = base;
  conditions.conditions = {"a", "b"};
  Assertion reversed = base;
  reversed.conditions = {"b", "a"};
  EXPECT_NE(conditions.content_fingerprint(), reversed.content_fingerprint());
}

// A stored status other than validated comes back as it is, even when the assertion is invalid. A
// stored validated is checked again against the content and the proofs, and falls to revalidate
// when anything differs.
TEST(EffectiveStatus, ValidatedOnlyWhileContentAndProofsAreUnchanged) {
  const ProofMap proofs = two_proofs();
  struct Case {
    const char* what;
    void (*change)(Assertion&, ProofMap&);
    ReviewStatus expected;
  };
  const Case cases[] = {
      {"as reviewed", [](Assertion&, ProofMap&) {}, ReviewStatus::validated},
      {"proposed, even invalid", [](Assertion& a, ProofMap&) { a.status = ReviewStatus::proposed; a.id.clear(); }, ReviewStatus::proposed},
      {"rejected", [](Assertion& a, ProofMap&) { a.status = ReviewStatus::rejected; }, ReviewStatus::rejected},
      {"revalidate stored", [](Assertion& a, ProofMap&) { a.status = ReviewStatus::revalidate; }, ReviewStatus::revalidate},
      {"no reviewed content", [](Assertion& a, ProofMap&) { a.reviewed_content.reset(); }, ReviewStatus::revalidate},
      {"content changed", [](Assertion& a, ProofMap&) { a.relation = "alimente"; }, ReviewStatus::revalidate},
      {"invalid now", [](Assertion& a, ProofMap&) {
         a.conditions.assign(41, "c");
         // Recording the fingerprint after the 41 conditions are set makes the content match its
         // review. The limit on conditions is then the one thing left to cause revalidate.
         a.reviewed_content = a.content_fingerprint();
       }, ReviewStatus::revalidate},
      {"a third reviewed proof", [](Assertion& a, ProofMap&) { a.reviewed_proofs["p3"] = "x"; }, ReviewStatus::revalidate},
      {"a reviewed proof missing", [](Assertion& a, ProofMap&) { a.reviewed_proofs.erase("p1"); }, ReviewStatus::revalidate},
      {"reviewed under another id", [](Assertion& a, ProofMap&) {
         // The reviewed proofs still number two, p2 and p3, so comparing counts would miss this.
         // The ids must match the cited ones as well.
         a.reviewed_proofs["p3"] = a.reviewed_proofs.at("p1");
         a.reviewed_proofs.erase("p1");
       }, ReviewStatus::revalidate},
      {"proof changed", [](Assertion&, ProofMap& p) { p.at("p2").text += "."; }, ReviewStatus::revalidate},
      {"proof missing", [](Assertion&, ProofMap& p) { p.erase("p1"); }, ReviewStatus::revalidate},
      {"proof invalid, fingerprint kept", [](Assertion& a, ProofMap& p) {
         p.at("p1").page = 0;
         // The reviewed fingerprint is brought up to date with page 0, so the comparison succeeds
         // and the proof's own validity decides.
         a.reviewed_proofs["p1"] = p.at("p1").fingerprint();
       }, ReviewStatus::revalidate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Assertion assertion = sample();
    // The proofs are copied for each case, because some changes erase or edit them and would
    // otherwise spill into the cases that follow.
    ProofMap changed = proofs;
    c.change(assertion, changed);
    EXPECT_EQ(assertion.effective_status(changed), c.expected);
  }
}

TEST(VisibleProofSet, FirstSetTheReaderMaySeeWholly) {
  ProofMap proofs = two_proofs();
  Proof other_project = library_proof("q1");
  other_project.scope = Scope::of_project("o", "secret");
  proofs.emplace("q1", other_project);
  // The first set mixes a project proof with a library one, and the second holds library proofs
  // alone, in the order p2, p1.
  Assertion assertion = validated_assertion("a1", "e1", "e2", {{"q1", "p1"}, {"p2", "p1"}}, proofs);
  Access library_only;
  library_only.library = true;
  // This reader may see p1 but not q1, so the whole first set is passed over instead of being cut
  // down to p1. The second set comes back in its own order.
  const auto shown = assertion.visible_proof_set(library_only, proofs);
  ASSERT_TRUE(shown.has_value());
  ASSERT_EQ(shown->size(), 2U);
  EXPECT_EQ((*shown)[0].id, "p2");
  EXPECT_EQ((*shown)[1].id, "p1");

  Access all = library_only;
  all.projects = {{"o", "secret"}};
  // With the project added, both sets are visible and the earlier one wins.
  EXPECT_EQ(assertion.visible_proof_set(all, proofs)->front().id, "q1");

  Assertion project_assertion = assertion;
  project_assertion.scope = Scope::of_project("o", "secret");
  // The scope is part of the hashed content, so the new scope needs a new review. Without it the
  // next refusal would come from a stale review and not from access.
  review(project_assertion, proofs);
  // The second set is open to this reader, but the assertion itself now belongs to a project: its
  // own scope must be visible too.
  EXPECT_FALSE(project_assertion.visible_proof_set(library_only, proofs).has_value());
  EXPECT_TRUE(project_assertion.visible_proof_set(all, proofs).has_value());

  proofs.at("p1").text += ".";  // the review no longer holds
  EXPECT_FALSE(assertion.visible_proof_set(all, proofs).has_value());
}

TEST(AcceptanceRules, UsableProofAndBackedRule) {
  Access library_only;
  library_only.library = true;
  const Proof proof = library_proof("p1");
  EXPECT_TRUE(usable_proof(&proof, library_only));
  EXPECT_FALSE(usable_proof(nullptr, library_only));
  EXPECT_FALSE(usable_proof(&proof, Access{}));
  Proof invalid = proof;
  // The reader's access is unchanged, so this refusal comes from the proof's validity.
  invalid.method = "OCR";
  EXPECT_FALSE(usable_proof(&invalid, library_only));

  const impact::Rule r = rule("r1", "a1", fact("a"), "b");
  impact::Model m = model("m1", {r});
  m.scope = Scope::of_project("o1", "p1");
  // The fingerprint is taken once the scope is set, so it describes the model in the state that is
  // passed to the check.
  const std::string model_fingerprint = m.fingerprint();
  Assertion assertion = sample();
  assertion.scope = Scope::of_project("o1", "p1");
  // The rule's fingerprint is computed from the model's, which ties the assertion to this rule
  // within this model. Setting it and the scope leaves the sample's review out of date, yet
  // backs_rule accepts the assertion: it is given no proofs, and the review has to be checked
  // apart.
  assertion.technical_rule_sha = r.fingerprint_for(model_fingerprint);
  EXPECT_TRUE(backs_rule(&assertion, m, r, model_fingerprint));
  EXPECT_FALSE(backs_rule(nullptr, m, r, model_fingerprint));
  // Another model fingerprint yields another rule fingerprint, which no longer equals the stored
  // one.
  EXPECT_FALSE(backs_rule(&assertion, m, r, std::string(64, '0')));
  Assertion library_assertion = assertion;
  // A library assertion does not stand in for one of the model's project, even with the right rule
  // fingerprint.
  library_assertion.scope = Scope::library();
  EXPECT_FALSE(backs_rule(&library_assertion, m, r, model_fingerprint));
  Assertion other_organization = assertion;
  // The project id is still p1. The organization counts too, so equal project ids in two
  // organizations are not the same scope.
  other_organization.scope = Scope::of_project("o2", "p1");
  EXPECT_FALSE(backs_rule(&other_organization, m, r, model_fingerprint));
  Assertion without_rule = assertion;
  without_rule.technical_rule_sha.reset();
  EXPECT_FALSE(backs_rule(&without_rule, m, r, model_fingerprint));
}

TEST(AssertionJson, ObjectOrArrayOfTwelveAndNothingElse) {
  // The object leaves out reviewedContent and technicalRuleSha, the two optional members, and must
  // still read.
  const std::string object =
      R"({"id":"a1","revision":1,"source":"e1","target":"e2","relation":"r","scope":{"kind":"library"},)"
      R"("status":"validated","proofSets":[["p1"]],"reviewedProofs":{"p1":"f"},"conditions":["c"]})";
  const Assertion read = common::from_text<Assertion>(object);
  EXPECT_FALSE(read.reviewed_content.has_value());
  EXPECT_EQ(read.status, ReviewStatus::validated);
  std::string with_nulls = object;
  // The insertion point is just before the closing brace. An explicit null is accepted like a
  // missing member.
  with_nulls.insert(with_nulls.size() - 1, R"(,"reviewedContent":null,"technicalRuleSha":"t")");
  EXPECT_EQ(common::from_text<Assertion>(with_nulls).technical_rule_sha, "t");
  // In an array the place gives the meaning, so the two absent optional values must be written as
  // null to keep the conditions twelfth.
  const std::string array =
      R"(["a1",1,"e1","e2","r",{"kind":"library"},"proposed",[["p1"]],{"p1":"f"},null,null,[]])";
  EXPECT_EQ(common::from_text<Assertion>(array).status, ReviewStatus::proposed);

  // The first text has eleven values instead of twelve. The others each alter the valid object
  // once: an unknown member, a status in the wrong case, a negative revision, a flat list of
  // proofs and a number as fingerprint.
  for (const std::string& bad : {
           std::string(R"(["a1",1,"e1","e2","r",{"kind":"library"},"proposed",[["p1"]],{"p1":"f"},null,null])"),
           [&] { std::string s = object; return s.insert(s.size() - 1, R"(,"extra":1)"); }(),
           replaced(object, "validated", "Validated"),
           replaced(object, "\"revision\":1", "\"revision\":-1"),
           replaced(object, "[[\"p1\"]]", "[\"p1\"]"),
           replaced(object, "{\"p1\":\"f\"}", "{\"p1\":1}")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(common::from_text<Assertion>(bad), common::ReadError);
  }
}

}  // namespace assertion_test
