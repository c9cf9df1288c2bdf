// The knowledge release: strict reading and every refusal of its check, in
// the order the check makes them.
#include "knowledge_fixtures.hpp"

#include "common/json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace bundle_test {

using namespace knowledge_fixtures;
using knowledge::bundle::Bundle;

// Shared by the envelope's fields and the count limits, so this text alone does not tell which of
// them refused.
constexpr const char* envelope_refusal = "paquet connaissances invalide";

// The message is copied into a string of its own because the result that holds it ends with this
// function.
std::string verdict(const Bundle& release) {
  const knowledge::Checked checked = release.validate();
  return checked ? "ok" : std::string(checked.error().text());
}

TEST(ReleaseCheck, TheFixtureAndAnEmptyReleasePass) {
  EXPECT_EQ(verdict(valid_release()), "ok");
  EXPECT_EQ(verdict(release_envelope()), "ok");
}

// Each case changes a release that passes. The schema 1 case with a mention changes the schema
// alone and relies on the fixture already holding one.
TEST(ReleaseCheck, EnvelopeFields) {
  struct Case {
    const char* what;
    void (*change)(Bundle&);
    bool passes;
  };
  // The distance from min to max is 2^64 - 1, which wraps to -1 in 64 bits; from min + 10 it wraps
  // to -11. Both lie under the 30-day limit, so a plain subtraction could let these windows
  // through. As constants, the two bounds can be read by lambdas that capture nothing.
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Thirty days are 30 x 86,400 = 2,592,000 seconds, and that exact length passes, while a window
  // of zero is refused. Instants 100 and 200 pass as well: the check looks at the window and not
  // at the current time, so a caller that cares about expiry must test it separately. The kind and
  // the library must match to the letter.
  const Case cases[] = {
      {"window of exactly 30 days", [](Bundle& b) { b.expires_at = b.issued_at + 2'592'000; }, true},
      {"window one second longer", [](Bundle& b) { b.expires_at = b.issued_at + 2'592'001; }, false},
      {"equal instants", [](Bundle& b) { b.expires_at = b.issued_at; }, false},
      {"expiry before issue", [](Bundle& b) { b.expires_at = b.issued_at - 1; }, false},
      {"difference past 64 bits", [](Bundle& b) { b.issued_at = min; b.expires_at = max; }, false},
      {"difference past 64 bits, wrapping small", [](Bundle& b) { b.issued_at = min + 10; b.expires_at = max; }, false},
      {"already expired", [](Bundle& b) { b.issued_at = 100; b.expires_at = 200; }, true},
      {"negative instants", [](Bundle& b) { b.issued_at = -200; b.expires_at = -100; }, true},
      {"schema 1 without mentions", [](Bundle& b) { b.schema = 1; b.mentions.clear(); }, true},
      {"schema 1 with a mention", [](Bundle& b) { b.schema = 1; }, false},
      {"schema 0", [](Bundle& b) { b.schema = 0; }, false},
      {"schema 3", [](Bundle& b) { b.schema = 3; }, false},
      {"version 0", [](Bundle& b) { b.version = 0; }, false},
      {"corpus version 0", [](Bundle& b) { b.corpus_version = 0; }, false},
      {"kind in capitals", [](Bundle& b) { b.kind = "Corvantile-knowledge"; }, false},
      {"kind with a space", [](Bundle& b) { b.kind += " "; }, false},
      {"library in capitals", [](Bundle& b) { b.library = "com.corvantile.studio.References"; }, false},
      {"library with a space", [](Bundle& b) { b.library += " "; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bundle release = valid_release();
    c.change(release);
    EXPECT_EQ(verdict(release), c.passes ? "ok" : envelope_refusal);
  }
}

TEST(ReleaseCheck, CountLimitsAreTestedBeforeAnyElement) {
  // Every element below is invalid: a count past its limit is refused first.
  const auto over = [](auto fill) {
    Bundle release = release_envelope();
    // This proof has an empty id, so a check that reached the elements would answer "preuve
    // invalide". Getting the envelope's message instead shows that the counts were tested first.
    release.proofs.emplace("bad", library_proof(""));
    fill(release);
    return verdict(release);
  };
  EXPECT_EQ(over([](Bundle& b) { for (int i = 0; i < 10'001; ++i) b.entities.emplace(std::to_string(i), Entity{}); }),
            envelope_refusal);
  EXPECT_EQ(over([](Bundle& b) { for (int i = 0; i < 20'001; ++i) b.assertions.emplace(std::to_string(i), Assertion{}); }),
            envelope_refusal);
  // The loop adds 100,000 proofs and the bad one is already there, which makes 100,001. The other
  // loops fill containers that start empty and so go one past the limit themselves.
  EXPECT_EQ(over([](Bundle& b) { for (int i = 0; i < 100'000; ++i) b.proofs.emplace(std::to_string(i), Proof{}); }),
            envelope_refusal);
  EXPECT_EQ(over([](Bundle& b) { b.models.resize(1'001); }), envelope_refusal);
  EXPECT_EQ(over([](Bundle& b) { b.mentions.resize(10'001); }), envelope_refusal);
  // The control case: with no count exceeded, the bad proof is reached and gives its own message.
  EXPECT_EQ(over([](Bundle&) {}), "preuve invalide");
}

// Proofs and entities are added before what refers to them: the assertions are reviewed against
// the proofs, and the mentions are built from them.
TEST(ReleaseCheck, ExactLimitsPass) {
  Bundle release = release_envelope();
  for (int i = 0; i < 100'000; ++i) {
    const std::string id = "p" + std::to_string(i);
    // The number in the text gives each proof a designation of its own, from which the mentions
    // below take their candidate.
    release.proofs.emplace(id, library_proof(id, "Signal C" + std::to_string(i)));
  }
  for (int i = 0; i < 10'000; ++i) {
    const std::string id = "e" + std::to_string(i);
    release.entities.emplace(id, library_entity(id));
  }
  for (int i = 0; i < 20'000; ++i) {
    const std::string id = "a" + std::to_string(i);
    // Assertion i cites proof i, so 20,000 of the 100,000 proofs are cited and the rest are not.
    // An uncited library proof is no ground for refusal.
    release.assertions.emplace(id, validated_assertion(id, "e0", "e1", {{"p" + std::to_string(i)}}, release.proofs));
  }
  for (int i = 0; i < 1'000; ++i) release.models.push_back(model("m" + std::to_string(i)));
  for (int i = 0; i < 10'000; ++i) {
    const Proof& proof = release.proofs.at("p" + std::to_string(i));
    // Taking front() requires at least one candidate in each proof. One mention per proof avoids
    // repeats, which are refused, while many mentions may share the entity e0.
    release.mentions.push_back(resolution(mentions::candidates(proof).front(), proof, "e0"));
  }
  EXPECT_EQ(verdict(release), "ok");
}

// Each case damages a valid release, and the check answers with the first refusal it meets. To
// test a late refusal, a case must leave everything checked earlier in order, which is why some of
// them review the assertion again.
TEST(ReleaseCheck, EachRefusalOfTheElements) {
  struct Case {
    const char* what;
    void (*change)(Bundle&);
    const char* message;
  };
  // One message may cover several causes: a wrong scope and a key that differs from the element's
  // id are refused alike. In the last case, configuration c2 changes the model's fingerprint, so
  // the rule fingerprint held by the assertion no longer matches.
  const Case cases[] = {
      {"invalid proof", [](Bundle& b) { b.proofs.emplace("p0", library_proof("p0")).first->second.page = 0; }, "preuve invalide"},
      {"proof of a project nothing names", [](Bundle& b) {
         // The key and the proof's id agree here, so the refusal comes from its scope: a release
         // takes library proofs only.
         b.proofs.emplace("p9", record_proof("p9"));
       }, "preuve privée dans bibliothèque"},
      {"proof under another key", [](Bundle& b) { b.proofs.emplace("p9", library_proof("p8")); }, "preuve privée dans bibliothèque"},
      {"invalid entity", [](Bundle& b) { b.entities.at("e2").kind = "Instance"; }, "identité ou nature d’entité invalide"},
      {"entity under another key", [](Bundle& b) { b.entities.emplace("e9", library_entity("e8")); }, "entité privée dans bibliothèque"},
      {"entity of a project", [](Bundle& b) {
         // emplace returns the place of the new entity, whose scope is then changed under a
         // matching key.
         b.entities.emplace("e9", library_entity("e9")).first->second.scope = Scope::of_project("o", "p");
       }, "entité privée dans bibliothèque"},
      {"invalid proof and invalid entity: the proof first", [](Bundle& b) {
         b.entities.at("e2").kind = "Instance";
         // The entity is damaged before the proof, yet the proof is reported: the answer follows
         // the order of the check and not that of the changes.
         b.proofs.at("p2").method = "OCR";
       }, "preuve invalide"},
      {"invalid assertion", [](Bundle& b) { b.assertions.at("a1").proof_sets.clear(); }, "assertion invalide ou trop volumineuse"},
      {"proposed assertion", [](Bundle& b) { b.assertions.at("a1").status = ReviewStatus::proposed; },
       "assertion non validée ou preuve obsolète"},
      {"cited proof changed since the review", [](Bundle& b) { b.proofs.at("p2").extraction_revision = "ocr-4"; },
       "assertion non validée ou preuve obsolète"},
      {"target not an entity", [](Bundle& b) {
         b.assertions.at("a1").target = "e9";
         // A new target changes the content, so the review is redone. The missing entity e9 is
         // then the only cause left.
         review(b.assertions.at("a1"), b.proofs);
       }, "assertion non validée ou preuve obsolète"},
      {"assertion under another key", [](Bundle& b) {
         // The copy keeps the id a1 and its valid review; the key a0 alone is at odds.
         b.assertions.emplace("a0", b.assertions.at("a1"));
       }, "assertion non validée ou preuve obsolète"},
      {"assertion of a project", [](Bundle& b) {
         b.assertions.at("a1").scope = Scope::of_project("o", "p");
         // The review is renewed for the new scope, so that the refusal comes from the scope and
         // not from a stale fingerprint.
         review(b.assertions.at("a1"), b.proofs);
       }, "assertion non validée ou preuve obsolète"},
      {"mention met twice", [](Bundle& b) { b.mentions.push_back(b.mentions.front()); }, "mention non résolue ou preuve modifiée"},
      {"mention no longer resolving", [](Bundle& b) { b.mentions.front().mention.start += 1; },
       "mention non résolue ou preuve modifiée"},
      {"invalid model", [](Bundle& b) { b.models.front().revision = 0; }, "identité, configuration ou topologie invalide"},
      {"model's condition refused", [](Bundle& b) { b.models.front().rules.front().when = fact("zz"); },
       "condition hors topologie"},
      {"model met twice", [](Bundle& b) { b.models.push_back(model("m1")); }, "modèle non couvert par les validations"},
      {"model of a project", [](Bundle& b) {
         b.models.push_back(model("m2"));
         // The id m2 is new, so this is not taken for a repeated model.
         b.models.back().scope = Scope::of_project("o", "p");
       }, "modèle non couvert par les validations"},
      {"rule on an assertion without a rule fingerprint", [](Bundle& b) {
         Assertion& a = b.assertions.at("a1");
         a.technical_rule_sha.reset();
         // Without this review the assertion would be refused first, with its own message, and the
         // model's rule would not be reached.
         review(a, b.proofs);
       }, "modèle non couvert par les validations"},
      {"rule on a missing assertion", [](Bundle& b) { b.models.front().rules.front().assertion_id = "a9"; },
       "modèle non couvert par les validations"},
      {"model changed after its rules were bound", [](Bundle& b) { b.models.front().configuration = "c2"; },
       "modèle non couvert par les validations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bundle release = valid_release();
    c.change(release);
    EXPECT_EQ(verdict(release), c.message);
  }
}

TEST(ReleaseReading, ObjectOrArrayWithMentionsOptional) {
  const Bundle release = valid_release();
  const std::string text = common::to_text(release);
  EXPECT_EQ(verdict(knowledge::bundle::read_release(text)), "ok");

  nlohmann::json object = nlohmann::json::parse(text);
  // A missing list of mentions reads as an empty one. Schema 1 goes with it, being the schema that
  // refuses mentions.
  object.erase("mentions");
  object["schema"] = 1;
  const Bundle without_mentions = knowledge::bundle::read_release(object.dump());
  EXPECT_TRUE(without_mentions.mentions.empty());
  EXPECT_EQ(verdict(without_mentions), "ok");

  // The values are read by place, so the keys are listed by hand: the JSON object sorts its
  // members by name and could not give this order. There are eleven of them, and the mentions are
  // an optional twelfth.
  nlohmann::json array = nlohmann::json::array();
  for (const char* key : {"kind", "schema", "library", "version", "corpusVersion", "issuedAt", "expiresAt", "entities",
                          "assertions", "proofs", "models"})
    array.push_back(object.at(key));
  EXPECT_EQ(verdict(knowledge::bundle::read_release(array.dump())), "ok");
  array.push_back(nlohmann::json::array());
  EXPECT_EQ(verdict(knowledge::bundle::read_release(array.dump())), "ok");
}

TEST(ReleaseReading, RefusesInFrenchBeforeAndWhileReading) {
  const std::string text = common::to_text(valid_release());
  // A payload that reads gives "read", which matches no message. Only the strict reader's error is
  // caught, so an exception of another type makes the test fail.
  const auto refusal = [](const std::string& payload) -> std::string {
    try {
      (void)knowledge::bundle::read_release(payload);
    } catch (const common::StrictJsonError& error) {
      return std::string(error.message());
    }
    return "read";
  };
  // Spaces alone are not JSON either, so this message shows that the size is tested before the
  // text is parsed.
  EXPECT_EQ(refusal(std::string(knowledge::bundle::release_size_cap + 1, ' ')), "JSON trop volumineux");
  EXPECT_EQ(refusal(text.substr(0, text.size() - 1)), "JSON ambigu ou invalide");
  EXPECT_EQ(refusal(R"({"kind":"a","kind":"a"})"), "JSON ambigu ou invalide");
  std::string repeated_proof = text;
  // The marker is ten characters long, so the new entry lands just inside the brace, ahead of the
  // p1 already there. Repeated keys are thus refused in nested maps too, where a lenient reader
  // would keep one of the two.
  repeated_proof.replace(repeated_proof.find(R"("proofs":{)") + 10, 0, R"("p1":{},)");
  EXPECT_EQ(refusal(repeated_proof), "JSON ambigu ou invalide");
  // The brackets balance, so the text is well formed and its nesting is what gets it refused.
  std::string deep(200, '[');
  EXPECT_EQ(refusal(deep + std::string(200, ']')), "JSON ambigu ou invalide");
  const auto changed = [&](std::string_view from, std::string_view to) { return replaced(text, from, to); };
  // These texts are sound JSON of the wrong shape, hence the other message. 4294967296 is 2^32,
  // 18446744073709551616 is 2^64 and 9223372036854775808 is 2^63, each one past the top of an
  // integer type: such numbers are refused, not wrapped. The case with null mentions cuts the text
  // at that member and closes it again, which works because mentions are written last.
  for (const std::string& bad : {
           changed(R"("schema":2)", R"("schema":-2)"), changed(R"("schema":2)", R"("schema":4294967296)"),
           changed(R"("version":1)", R"("version":18446744073709551616)"),
           changed(R"("issuedAt":1700000000)", R"("issuedAt":9223372036854775808)"),
           changed(R"("models":[)", R"("extra":1,"models":[)"), text.substr(0, text.find(R"("mentions":)")) + R"("mentions":null})",
           changed(R"("kind":"corvantile-knowledge")", R"("kind":1)"), std::string(R"([1])"), std::string("[]"),
           std::string(R"("release")")}) {
    SCOPED_TRACE(bad.substr(bad.size() > 400 ? 0 : 0, 400));
    EXPECT_EQ(refusal(bad), "Schéma JSON invalide");
  }
}

}  // namespace bundle_test
