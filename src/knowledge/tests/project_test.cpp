// Project knowledge bundles and bindings: strict reading, the binding check,
// the binding in force, the three fingerprints and the bundle check.
#include "project_fixtures.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace project_test {

using namespace project_fixtures;
using knowledge::project::Bundle;

// Builds a valid release, a project bundle derived from it and an access, then checks how verdicts
// and fingerprints react to small changes. World holds this starting state; release is declared
// first because members are initialised in declaration order and the bundle is built from it.
// Table rows change a fresh World through a function pointer, so one row cannot affect the next.
// The tests move outwards: the form of one binding, whether its review still covers it, the exact
// text behind the fingerprints, then the whole bundle and its JSON. Some rows review again after
// the change, so that a stale review is not what gets refused.
struct World {
  bundle::Bundle release = valid_release();
  Bundle bundle = project_bundle(release);
  Access access = project_access();

  // Returns a reference into the bundle, so a change made through it is seen by the later check.
  // at() throws once a row has removed "b1", so such a row must not call this afterwards.
  Binding& binding() { return bundle.bindings.at("b1"); }
  // The proofs of release and bundle are merged at call time, so a proof changed or erased by a
  // row counts. The release's first model is passed whatever model_id the binding names, which is
  // how a mismatch between the two can be tested.
  bool current(std::int64_t instant) {
    return binding().current(release.models.front(), release.assertions, all_proofs(release, bundle), access, instant);
  }
};

// Checks form only: validate() gets no model, proof or clock. Lengths count bytes, not characters:
// 127 spaces plus "é", which takes two bytes in UTF-8, make 129 bytes and are refused, while 128
// spaces pass.
TEST(BindingValidate, LengthsRangesAndDigits) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; a row that needs a
    // local value has to build it inside its body.
    void (*change)(Binding&);
    bool valid;
  };
  // The revision runs from 1 to the largest signed 64-bit value although the field can hold more:
  // 9223372036854775807 passes and 1 << 63, one higher, does not. Hexadecimal digits pass in
  // either case at this stage. A proof identifier may not be repeated, yet 1000 copies of one
  // observation are accepted.
  const Case cases[] = {
      {"plain", [](Binding&) {}, true},
      {"library scope", [](Binding& b) { b.scope = Scope::library(); }, false},
      {"empty organization", [](Binding& b) { b.scope = Scope::of_project("", "p1"); }, false},
      {"empty id", [](Binding& b) { b.id.clear(); }, false},
      {"id of 128 of any characters", [](Binding& b) { b.id = std::string(127, ' ') + "é"; }, false},
      {"id of 128", [](Binding& b) { b.id = std::string(128, ' '); }, true},
      {"revision 0", [](Binding& b) { b.revision = 0; }, false},
      {"largest signed revision", [](Binding& b) { b.revision = std::numeric_limits<std::int64_t>::max(); }, true},
      {"revision past it", [](Binding& b) { b.revision = std::uint64_t{1} << 63; }, false},
      {"installation id of 129", [](Binding& b) { b.installation_id = std::string(129, 'i'); }, false},
      {"upper-case fingerprint", [](Binding& b) { b.installation_fingerprint = std::string(64, 'C'); }, true},
      {"fingerprint of 63", [](Binding& b) { b.model_fingerprint.pop_back(); }, false},
      {"fingerprint with a g", [](Binding& b) { b.reference_fingerprint[0] = 'g'; }, false},
      {"empty model id", [](Binding& b) { b.model_id.clear(); }, false},
      {"configuration of 500", [](Binding& b) { b.configuration = std::string(500, 'c'); }, true},
      {"configuration of 501", [](Binding& b) { b.configuration = std::string(501, 'c'); }, false},
      {"negative start", [](Binding& b) { b.valid_from = -1; }, false},
      {"end before start", [](Binding& b) { b.valid_until = b.valid_from - 1; }, false},
      {"one instant", [](Binding& b) { b.valid_until = b.valid_from; }, true},
      {"no applicability proof", [](Binding& b) { b.proof_ids.clear(); }, false},
      {"20 applicability proofs", [](Binding& b) {
         // The binding starts with the single proof "x1", so y1 to y19 bring the list to 20, the
         // largest size accepted. The next row goes up to y20 and reaches 21.
         for (int i = 1; i < 20; ++i) b.proof_ids.push_back("y" + std::to_string(i));
       }, true},
      {"21 applicability proofs", [](Binding& b) {
         for (int i = 1; i <= 20; ++i) b.proof_ids.push_back("y" + std::to_string(i));
       }, false},
      {"the same proof twice", [](Binding& b) { b.proof_ids.push_back("x1"); }, false},
      {"proof id of 129", [](Binding& b) { b.proof_ids = {std::string(129, 'x')}; }, false},
      {"1000 observations", [](Binding& b) { b.observations.resize(1'000, b.observations[0]); }, true},
      {"1001 observations", [](Binding& b) { b.observations.resize(1'001, b.observations[0]); }, false},
      {"observed fact of 201", [](Binding& b) { b.observations[0].fact = std::string(201, 'f'); }, false},
      {"empty observation proof", [](Binding& b) { b.observations[0].proof_id.clear(); }, false},
      {"observation before 0", [](Binding& b) { b.observations[0].observed_at = -1; }, false},
      {"observation ending before it starts", [](Binding& b) {
         // An observation has its own period, checked apart from that of the binding; here it ends
         // one unit before it begins.
         b.observations[0].valid_until = b.observations[0].observed_at - 1;
       }, false},
      {"no review at all", [](Binding& b) {
         // Review data and status play no part in the form: a rejected binding with no content,
         // actor or date still validates. Whether it may be used is decided by current().
         b.reviewed_content.reset();
         b.actor.reset();
         b.reviewed_at.reset();
         b.status = ReviewStatus::rejected;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    c.change(world.binding());
    const knowledge::Checked checked = world.binding().validate();
    EXPECT_EQ(checked.has_value(), c.valid);
    // The error is read only after a failure, since a successful result holds none. The message is
    // the same for every refused row, so only the trace tells which row broke.
    if (!checked) {
      EXPECT_EQ(checked.error().text(), "liaison d’installation invalide");
    }
  }
}

// A binding is in force when its stored review still matches its content and evidence, the model
// and its assertions still match the recorded fingerprints, the access covers both scopes and the
// instant lies in its period.
TEST(BindingCurrent, InForceOnlyAsReviewed) {
  struct Case {
    const char* what;
    void (*change)(World&);
    // True means the binding is reviewed after the change, so a refusal has to come from another
    // rule than a stale review. Moving valid_until by 1 shows the difference: refused without a
    // new review, accepted with one.
    bool review_again;
    bool current;
  };
  const Case cases[] = {
      {"as reviewed", [](World&) {}, false, true},
      {"upper-case model fingerprint", [](World& w) {
         // Upper-case digits pass validate(), but the binding is not in force even after a new
         // review: the fingerprint has to equal the model's character for character.
         for (char& c : w.binding().model_fingerprint) c = static_cast<char>(std::toupper(c));
       }, true, false},
      {"validity changed", [](World& w) { w.binding().valid_until += 1; }, false, false},
      {"validity changed and reviewed", [](World& w) { w.binding().valid_until += 1; }, true, true},
      {"applicability proofs in another order", [](World& w) {
         // The review is made with the order x1, x2 and the list is then swapped. The set of
         // evidence stays the same, so only the order, which is part of the fingerprinted content,
         // can end the review.
         w.binding().proof_ids = {"x1", "x2"};
         review_binding(w.binding(), all_proofs(w.release, w.bundle));
         w.binding().proof_ids = {"x2", "x1"};
       }, false, false},
      {"an observation changed", [](World& w) { w.binding().observations[0].value = false; }, false, false},
      {"review data changed", [](World& w) {
         // Actor and review date are not among the fingerprinted values, so replacing them keeps
         // the review valid. The date is moved back by only 5, because a review must not precede
         // the observations it covers.
         w.binding().actor = "autre";
         w.binding().reviewed_at = *w.binding().reviewed_at - 5;
       }, false, true},
      {"not validated", [](World& w) { w.binding().status = ReviewStatus::revalidate; }, false, false},
      {"no reviewed content", [](World& w) { w.binding().reviewed_content.reset(); }, false, false},
      {"no actor", [](World& w) { w.binding().actor.reset(); }, false, false},
      {"actor of 201", [](World& w) { w.binding().actor = std::string(201, 'a'); }, false, false},
      {"actor of 200", [](World& w) { w.binding().actor = std::string(200, 'a'); }, false, true},
      {"no review date", [](World& w) { w.binding().reviewed_at.reset(); }, false, false},
      {"observed after the review", [](World& w) { w.binding().observations[0].observed_at = *w.binding().reviewed_at + 1; },
       true, false},
      {"observed at the review", [](World& w) { w.binding().observations[0].observed_at = *w.binding().reviewed_at; },
       true, true},
      {"one reviewed proof too many", [](World& w) { w.binding().reviewed_proofs["x3"] = std::string(64, '0'); }, false, false},
      {"one reviewed proof missing", [](World& w) { w.binding().reviewed_proofs.erase("x2"); }, false, false},
      {"an evidence proof changed", [](World& w) { w.bundle.proofs.at("x1").text += "!"; }, false, false},
      {"an evidence proof withheld", [](World& w) { w.bundle.proofs.erase("x2"); }, false, false},
      {"an evidence proof of the library", [](World& w) { w.binding().proof_ids = {"p1"}; }, true, false},
      {"an invalid evidence proof", [](World& w) { w.bundle.proofs.at("x1").page = 0; }, true, false},
      {"a fact outside the model", [](World& w) { w.binding().observations[0].fact = "z"; }, true, false},
      {"a record proof archived after the review", [](World& w) {
         // The proof is replaced before the new review, so the stored proof fingerprints match it.
         // What remains wrong is the date: a record archived one unit after the review cannot have
         // supported it.
         Proof& proof = w.bundle.proofs.at("x1");
         proof = record_proof("x1");
         proof.record->archived_at = *w.binding().reviewed_at + 1;
       }, true, false},
      {"a record proof archived at the review", [](World& w) {
         Proof& proof = w.bundle.proofs.at("x1");
         proof = record_proof("x1");
         // Equality is allowed, as it is for an observation made at the instant of the review.
         proof.record->archived_at = *w.binding().reviewed_at;
       }, true, true},
      {"no access to the library", [](World& w) { w.access.library = false; }, false, false},
      {"no access to the project", [](World& w) { w.access.projects.clear(); }, false, false},
      {"the model changed", [](World& w) { w.release.models.front().facts.insert("c"); }, false, false},
      {"the model's configuration differs", [](World& w) { w.binding().configuration = "autre"; }, true, false},
      {"a rule's assertion changed", [](World& w) {
         // The assertion is reviewed again so that it is valid in itself. Its new content still
         // changes the reference fingerprint, and the binding keeps the old one.
         w.release.assertions.at("a1").conditions = {"voie libre"};
         review(w.release.assertions.at("a1"), w.release.proofs);
       }, false, false},
      {"another model named", [](World& w) { w.binding().model_id = "m2"; }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    c.change(world);
    // The review has to come after the change and use the proofs as they are now; done earlier, it
    // would be stale for each changed row.
    if (c.review_again) review_binding(world.binding(), all_proofs(world.release, world.bundle));
    // One unit after the start is inside the period, so the time limits do not decide these rows;
    // the edges are tested separately below.
    EXPECT_EQ(world.current(world.binding().valid_from + 1), c.current);
  }
  World world;
  const Binding& b = world.binding();
  // Both ends belong to the period: valid_from and valid_until are in force, one unit before or
  // after is not.
  for (const auto& [instant, current] : std::vector<std::pair<std::int64_t, bool>>{
           {b.valid_from - 1, false}, {b.valid_from, true}, {b.valid_until, true}, {b.valid_until + 1, false}}) {
    SCOPED_TRACE(instant - b.valid_from);
    EXPECT_EQ(world.current(instant), current);
  }
}

// The hashed text is a JSON array, so a value is known by its position alone. Changing the order,
// the nesting of the installation pair or the spacing would change the fingerprint and end the
// reviews already stored.
TEST(BindingFingerprint, TheTwelveValuesAsCompactJson) {
  // Three different digests, so that a swap between the installation, model and reference
  // fingerprints changes the expected text.
  const std::string f1(64, '1'), f2(64, '2'), f3(64, '3');
  Binding binding;
  binding.id = "b1";
  binding.revision = 2;
  binding.scope = Scope::of_project("o1", "p1");
  binding.installation_id = "i1";
  binding.installation_fingerprint = f1;
  binding.model_id = "m1";
  binding.model_fingerprint = f2;
  binding.reference_fingerprint = f3;
  binding.configuration = "c1";
  binding.valid_from = 100;
  binding.valid_until = 200;
  binding.proof_ids = {"x1"};
  binding.observations = {{"f1", true, 150, 180, "x2"}};
  const std::string expected = R"(["b1",2,{"kind":"project","organization":"o1","project":"p1"},["i1",")" + f1 +
                               R"("],"m1",")" + f2 + R"(",")" + f3 +
                               R"(","c1",100,200,["x1"],[{"fact":"f1","value":true,"observedAt":150,"validUntil":180,"proofId":"x2"}]])";
  EXPECT_EQ(binding.fingerprint(), common::sha256_hex(expected));
  // Evidence joins the applicability proofs with the proofs named by observations: "x1" comes from
  // the first list and "x2" from the observation.
  EXPECT_EQ(binding.evidence_ids(), (std::set<std::string>{"x1", "x2"}));
  // fingerprint() does not validate first: an end of -180, before the observation itself, is
  // written with its sign. The quote and the newline in the id must appear as JSON escapes.
  binding.observations[0].valid_until = -180;
  binding.id = "b\"1\n";
  EXPECT_EQ(binding.fingerprint(), common::sha256_hex(replaced(replaced(expected, "\"b1\"", R"("b\"1\n")"), "180", "-180")));
}

// A binding stores this value to notice a change in what its model rests on. It is given only when
// the model and its assertions can be relied on; otherwise the result is nullopt and not a hash of
// what is left.
TEST(ReferenceFingerprint, TheModelAndTheAssertionsItsRulesRestOn) {
  const bundle::Bundle release = valid_release();
  const impact::Model& m = release.models.front();
  const Assertion& a1 = release.assertions.at("a1");
  // Each entry holds the assertion's id, its content fingerprint and the map of proofs it was
  // reviewed with, so new content and a new proof review both change the result.
  const std::string expected = "[\"" + m.fingerprint() + "\",[[\"a1\",\"" + a1.content_fingerprint() + "\"," +
                               common::to_text(a1.reviewed_proofs) + "]]]";
  EXPECT_EQ(knowledge::project::reference_fingerprint(m, release.assertions, release.proofs, library_access()),
            common::sha256_hex(expected));

  // Having no rules is not a failure: the list is written as [] and hashed, even with empty
  // assertion and proof maps.
  const impact::Model without_rules = model("m2");
  EXPECT_EQ(knowledge::project::reference_fingerprint(without_rules, {}, {}, library_access()),
            common::sha256_hex("[\"" + without_rules.fingerprint() + "\",[]]"));
  // Here the model does need "a1", so the same empty assertion map gives no fingerprint.
  EXPECT_EQ(knowledge::project::reference_fingerprint(m, {}, release.proofs, library_access()), std::nullopt);
  EXPECT_EQ(knowledge::project::reference_fingerprint(m, release.assertions, release.proofs, Access{}), std::nullopt);
  impact::Model invalid = m;
  invalid.revision = 0;
  EXPECT_EQ(knowledge::project::reference_fingerprint(invalid, release.assertions, release.proofs, library_access()),
            std::nullopt);
  ProofMap private_proofs = release.proofs;
  // A private proof may not support a reference assertion, even when the access covers the
  // project. The assertion is reviewed again with this proof, so a stale review is not the reason
  // for the refusal.
  private_proofs.at("p2").scope = project_scope;
  AssertionMap reviewed = release.assertions;
  review(reviewed.at("a1"), private_proofs);
  EXPECT_EQ(knowledge::project::reference_fingerprint(m, reviewed, private_proofs, project_access()), std::nullopt);
  ProofMap changed = release.proofs;
  // The opposite case: the proof stays in the library but its text changes with no new review, so
  // the assertion no longer counts.
  changed.at("p1").text += ".";
  EXPECT_EQ(knowledge::project::reference_fingerprint(m, release.assertions, changed, library_access()), std::nullopt);
}

// The messages fix the order of the checks, because validate() stops at the first refusal:
// release, header and sizes, scope, proofs, bindings, then unused proofs.
TEST(BundleValidate, FirstRefusalInOrder) {
  struct Case {
    const char* what;
    void (*change)(World&);
    const char* message;  // null: accepted
  };
  constexpr const char* incompatible = "paquet de chantier incompatible";
  constexpr const char* ambiguous_proof = "preuve d’un autre périmètre ou identité ambiguë";
  constexpr const char* not_validated = "liaison non validée ou à revalider";
  constexpr const char* unused = "preuve privée sans liaison publiée";
  const Case cases[] = {
      {"plain", [](World&) {}, nullptr},
      {"release refused", [](World& w) { w.release.kind = "autre"; }, "paquet connaissances invalide"},
      {"other kind", [](World& w) { w.bundle.kind = "corvantile-knowledge"; }, incompatible},
      {"schema 2", [](World& w) { w.bundle.schema = 2; }, incompatible},
      {"version 0", [](World& w) { w.bundle.version = 0; }, incompatible},
      {"another reference version", [](World& w) { w.bundle.reference_version = 2; }, incompatible},
      {"another corpus version", [](World& w) { w.bundle.corpus_version = 2; }, incompatible},
      {"issued before the release", [](World& w) { w.bundle.issued_at = w.release.issued_at - 1; }, incompatible},
      {"expires at its issue", [](World& w) { w.bundle.expires_at = w.bundle.issued_at; }, incompatible},
      {"expires after the release", [](World& w) { w.bundle.expires_at = w.release.expires_at + 1; }, incompatible},
      {"valid 30 days", [](World& w) {
         // 2,592,000 seconds are 30 days of 86,400. The release is stretched to the same end
         // because a bundle may not outlast it.
         w.release.expires_at = w.release.issued_at + 2'592'000;
         w.bundle.issued_at = w.release.issued_at;
         w.bundle.expires_at = w.bundle.issued_at + 2'592'000;
       }, nullptr},
      {"valid 30 days and a second", [](World& w) {
         w.release.expires_at = w.release.issued_at + 2'592'000;
         w.bundle.issued_at = w.release.issued_at;
         w.bundle.expires_at = w.bundle.issued_at + 2'592'001;
       }, incompatible},
      {"257 bindings", [](World& w) {
         // With "b1" already present, 256 more make 257. The added bindings are empty and would
         // fail later checks, so the message shows that the count is checked before the contents.
         for (int i = 0; i < 256; ++i) w.bundle.bindings.emplace("z" + std::to_string(i), Binding{});
       }, incompatible},
      {"4097 proofs", [](World& w) {
         // The bundle already holds x1 and x2, so 4095 more make 4097.
         for (int i = 0; i < 4'095; ++i) w.bundle.proofs.emplace("z" + std::to_string(i), Proof{});
       }, incompatible},
      {"library scope before an invalid proof", [](World& w) {
         // Two things are wrong at once; the scope message shows that the scope is examined before
         // the proofs.
         w.bundle.scope = Scope::library();
         w.bundle.proofs.at("x1").page = 0;
       }, "périmètre de chantier requis"},
      {"project identifier of 129", [](World& w) { w.bundle.scope = Scope::of_project("o1", std::string(129, 'p')); },
       "périmètre invalide"},
      {"empty organization", [](World& w) { w.bundle.scope = Scope::of_project("", "p1"); }, "périmètre invalide"},
      {"invalid private proof", [](World& w) { w.bundle.proofs.at("x1").page = 0; }, "preuve invalide"},
      {"proof under another key", [](World& w) { w.bundle.proofs.at("x1").id = "x9"; }, ambiguous_proof},
      {"proof of another project", [](World& w) { w.bundle.proofs.at("x1").scope = Scope::of_project("o1", "p2"); },
       ambiguous_proof},
      {"proof with a release proof's identifier", [](World& w) { w.bundle.proofs.emplace("p1", project_proof("p1")); },
       ambiguous_proof},
      {"absent model under another key", [](World& w) {
         // The copy keeps the id "b1" under the key "b0", which alone would give the message of
         // the next row. Getting the absent model instead shows that the model is looked up before
         // the key is compared.
         Binding b = w.binding();
         b.model_id = "m9";
         w.bundle.bindings.emplace("b0", b);
       }, "modèle de référence absent"},
      {"binding under another key", [](World& w) {
         // The copy has to be made before the erase, because binding() reads the entry "b1".
         w.bundle.bindings.emplace("b0", w.binding());
         w.bundle.bindings.erase("b1");
       }, not_validated},
      {"binding of another project", [](World& w) {
         w.binding().scope = Scope::of_project("o1", "p2");
         // Reviewed again after the scope change, so the refusal comes from the project and not
         // from a stale review.
         review_binding(w.binding(), all_proofs(w.release, w.bundle));
       }, not_validated},
      {"reviewed after issue", [](World& w) { w.binding().reviewed_at = w.bundle.issued_at + 1; }, not_validated},
      {"reviewed at issue", [](World& w) { w.binding().reviewed_at = w.bundle.issued_at; }, nullptr},
      {"never reviewed", [](World& w) { w.binding().reviewed_at.reset(); }, not_validated},
      {"not in force at its start", [](World& w) { w.binding().status = ReviewStatus::proposed; }, not_validated},
      {"no binding and no proof", [](World& w) {
         // Proofs go together with bindings: an empty bundle is accepted, while the next row keeps
         // "x1" with nothing to use it and is refused.
         w.bundle.bindings.clear();
         w.bundle.proofs.clear();
       }, nullptr},
      {"no binding and one proof", [](World& w) {
         w.bundle.bindings.clear();
         w.bundle.proofs.erase("x2");
       }, unused},
      {"a proof no binding uses", [](World& w) { w.bundle.proofs.emplace("x3", project_proof("x3")); }, unused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World world;
    c.change(world);
    const knowledge::Checked checked = world.bundle.validate(world.release);
    if (c.message == nullptr) {
      // GoogleTest evaluates the streamed message only when the expectation fails, so error() is
      // not called on a successful result.
      EXPECT_TRUE(checked.has_value()) << checked.error().text();
    } else {
      // An assertion and not an expectation: the next line reads the error, which does not exist
      // on success. A failure here ends the test, and later rows do not run.
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().text(), c.message);
    }
  }
}

TEST(BundleRead, StrictPayload) {
  const World world;
  const std::string text = common::to_text(world.bundle);
  // Writing and reading back must lose nothing. The text is also the base for the payloads below,
  // each made by altering one spot in it.
  EXPECT_EQ(knowledge::project::read_bundle(text), world.bundle);
  // Turns the outcome into a string so that one table covers success and refusal. Only
  // StrictJsonError is caught; another exception would fail the test.
  const auto verdict = [](const std::string& payload) -> std::string {
    try {
      (void)knowledge::project::read_bundle(payload);
      return "read";
    } catch (const common::StrictJsonError& error) {
      return std::string(error.message());
    }
  };
  const std::string schema = "Schéma JSON invalide";
  struct Case {
    std::string payload;
    std::string verdict;
  };
  // The array of "proofIds" opens inside three objects: 124 arrays there reach 127 levels.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // Only the actor may be null or left out here; a revision that is null, missing or written 1.0
  // is refused. 4294967296 is 2^32, one past an unsigned 32-bit schema. Repeated members are
  // reported as ambiguous, even deep inside a proof. 124 nested arrays are shallow enough to reach
  // the schema check, while 125 are refused for depth. The last payload is valid JSON padded with
  // spaces to 8 MiB plus one byte, so size alone refuses it.
  const Case cases[] = {
      {replaced(text, "\"reviewedContent\":\"", "\"reviewedContent\":null,\"x\":\""), schema},
      {replaced(text, "\"actor\":\"relectrice\"", "\"actor\":null"), "read"},
      {replaced(text, ",\"actor\":\"relectrice\"", ""), "read"},
      {replaced(text, "\"revision\":1,\"scope\"", "\"revision\":null,\"scope\""), schema},
      {replaced(text, "\"revision\":1,\"scope\"", "\"scope\""), schema},
      {replaced(text, "\"revision\":1,\"scope\"", "\"revision\":1.0,\"scope\""), schema},
      {replaced(text, "\"schema\":1", "\"schema\":-1"), schema},
      {replaced(text, "\"schema\":1", "\"schema\":4294967296"), schema},
      {replaced(text, "\"kind\":\"corvantile-project-knowledge\"", "\"kind\":\"corvantile-project-knowledge\",\"extra\":0"), schema},
      {replaced(text, "\"actor\":\"relectrice\"", "\"actor\":\"relectrice\",\"actor\":\"relectrice\""),
       "JSON ambigu ou invalide"},
      {replaced(text, "\"x1\":{", "\"x1\":{\"id\":\"x1\","), "JSON ambigu ou invalide"},
      {replaced(text, "\"proofIds\":[\"x1\"]", "\"proofIds\":" + nested(124)), schema},
      {replaced(text, "\"proofIds\":[\"x1\"]", "\"proofIds\":" + nested(125)), "JSON ambigu ou invalide"},
      {"[" + text + "]", schema},
      {text + std::string(8 * 1024 * 1024 - text.size() + 1, ' '), "JSON trop volumineux"},
  };
  for (const Case& c : cases) {
    // Cut to 300 bytes, since one payload exceeds 8 MiB and would flood the failure output.
    SCOPED_TRACE(c.payload.substr(0, 300));
    EXPECT_EQ(verdict(c.payload), c.verdict);
  }
}

}  // namespace project_test
