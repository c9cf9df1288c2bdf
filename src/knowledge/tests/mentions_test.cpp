// Mentions: candidate extraction and whether a resolution still holds.
#include "knowledge_fixtures.hpp"

#include "common/hash.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mentions_test {

using namespace knowledge_fixtures;
using knowledge::mentions::candidates;
using knowledge::mentions::Mention;
using knowledge::mentions::Resolution;

// Covers the path from a proof's text to a designated entity: candidates finds mentions and their
// byte offsets, a resolution ties one mention to an entity, and current_entity looks that entity
// up again only while the decision still matches the proof. The resolution tests change one part
// of a valid Fixture at a time and expect a null pointer. The last test covers the JSON forms of a
// resolution, and literals reduces the extraction to the texts found so that tables can compare
// them.
std::vector<std::string> literals(const std::string& text) {
  std::vector<std::string> found;
  for (const Mention& m : candidates(library_proof("p", text))) found.push_back(m.literal);
  return found;
}

TEST(Candidates, ExampleSentenceGivesOneMentionAtItsBytes) {
  // "Le signal " takes 10 bytes, so C123 spans 10 to 14, the end being exclusive. The accented
  // letter and the apostrophe come later and shift nothing.
  const std::vector<Mention> found = candidates(library_proof("p1", "Le signal C123 protège l’aiguille 4."));
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].literal, "C123");
  EXPECT_EQ(found[0].start, 10U);
  EXPECT_EQ(found[0].end, 14U);
  EXPECT_EQ(found[0].proof_id, "p1");
  // The id is derived from the proof id, both offsets and the literal, so a mention that moves or
  // changes gets another id.
  EXPECT_EQ(found[0].id, common::sha256_hex("mentions-1:p1:10:14:C123"));
}

TEST(Candidates, WhichLiteralsAreMentions) {
  struct Case {
    std::string text;
    std::vector<std::string> expected;
  };
  // Words in capitals need at least 2 characters and at most 12, hence the refused A and the 13
  // letters. With an ASCII digit, lowercase words count as well, up to 64 characters: 63 letters
  // and a digit pass, one more does not. Literals keep the minus sign as written, unlike label
  // tokens.
  const Case cases[] = {
      {"PK12+300", {"PK12+300"}},
      {"C- PN A RELAIS", {"C-", "PN", "RELAIS"}},
      {"ABCDEFGHIJKL ABCDEFGHIJKLM", {"ABCDEFGHIJKL"}},
      {"ÉTÉ Signal 4 12-45 été", {"ÉTÉ"}},
      {"V\u22121 x\u2212", {"V\u22121", "x\u2212"}},
      {"C١٢ (C2) [ZB]", {"C2", "ZB"}},  // Arabic-Indic digits are numbers but no ASCII digit
      {"中文 中文1", {"中文1"}},
      {"", {}},
      {"..  ,;", {}},
      {std::string(63, 'a') + "1 " + std::string(64, 'a') + "1", {std::string(63, 'a') + "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(literals(c.text), c.expected);
  }
}

TEST(Candidates, OffsetsCountBytesAfterMultiByteCharacters) {
  // é takes two bytes, so C12 starts at 3. The byte 0xFF is not valid UTF-8; it takes one place,
  // at 8, and separates, so B7 starts at 9. The string is split after \xFF because B would
  // otherwise be read as another hex digit.
  const std::vector<Mention> found = candidates(library_proof("p", "é C12, \xFF" "B7."));
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].start, 3U);
  EXPECT_EQ(found[0].end, 6U);
  EXPECT_EQ(found[1].literal, "B7");
  EXPECT_EQ(found[1].start, 9U);
}

struct Fixture {
  ProofMap proofs;
  EntityMap entities;
  Resolution resolution;
  Access access;

  // The proof goes in first, because the resolution takes both its mention and its fingerprint
  // from the stored proof.
  Fixture() {
    proofs.emplace("p1", library_proof("p1"));
    entities.emplace("e1", library_entity("e1"));
    // The qualified name is needed since the member resolution hides the fixture function of the
    // same name.
    resolution = knowledge_fixtures::resolution(candidates(proofs.at("p1")).front(), proofs.at("p1"), "e1");
    access.library = true;
  }
};

TEST(CurrentEntity, HoldsOnlyWhileEveryStepHolds) {
  struct Case {
    const char* what;
    void (*change)(Fixture&);
    bool designates;
  };
  const Case cases[] = {
      {"as decided", [](Fixture&) {}, true},
      {"entity null", [](Fixture& f) { f.resolution.entity_id.reset(); }, false},
      {"unknown entity", [](Fixture& f) { f.resolution.entity_id = "e9"; }, false},
      {"unknown proof", [](Fixture& f) { f.resolution.mention.proof_id = "p9"; }, false},
      {"revision 0", [](Fixture& f) { f.resolution.revision = 0; }, false},
      {"no actor", [](Fixture& f) { f.resolution.actor.clear(); }, false},
      {"access without library", [](Fixture& f) { f.access.library = false; }, false},
      {"entity of a project the access sees", [](Fixture& f) {
         // The access lists this project, so visibility is not what refuses the entity: one moved
         // out of the library scope no longer fits the decision.
         f.entities.at("e1").scope = Scope::of_project("o", "p");
         f.access.projects = {{"o", "p"}};
       }, false},
      {"invalid entity", [](Fixture& f) { f.entities.at("e1").kind = "Instance"; }, false},
      {"invalid proof, fingerprint kept", [](Fixture& f) {
         f.proofs.at("p1").method = "OCR";
         // Renewing the fingerprint leaves the proof's invalid method as the only cause of
         // refusal.
         f.resolution.proof_fingerprint = f.proofs.at("p1").fingerprint();
       }, false},
      {"one character changed far from the literal", [](Fixture& f) { f.proofs.at("p1").text.back() = '!'; }, false},
      {"literal moved, fingerprint renewed", [](Fixture& f) {
         // The added space moves C123 to bytes 11 to 15 while the mention still says 10 to 14.
         // With the fingerprint renewed, only the position can fail.
         f.proofs.at("p1").text = " " + f.proofs.at("p1").text;
         f.resolution.proof_fingerprint = f.proofs.at("p1").fingerprint();
       }, false},
      {"id not the one derived", [](Fixture& f) { f.resolution.mention.id = std::string(64, '0'); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fixture;
    c.change(fixture);
    const Entity* entity = fixture.resolution.current_entity(fixture.access, fixture.entities, fixture.proofs);
    EXPECT_EQ(entity != nullptr, c.designates);
    if (entity != nullptr) {
      // The result points into the entity map and is not a copy, so it lives no longer than the
      // map's entry.
      EXPECT_EQ(entity, &fixture.entities.at("e1"));
    }
  }
}

TEST(ResolutionJson, EntityAbsentIsWrittenNullAndArraysAreRead) {
  const std::string mention = R"({"id":"m","proofId":"p1","start":10,"end":14,"literal":"C123"})";
  // entityId is left out here, which reads as no entity; writing puts it back as an explicit null.
  const std::string without = R"({"mention":)" + mention +
                              R"(,"revision":1,"proofFingerprint":"f","actor":"a","decidedAt":-5})";
  const Resolution read = common::from_text<Resolution>(without);
  EXPECT_FALSE(read.entity_id.has_value());
  EXPECT_EQ(common::to_text(read), R"({"mention":)" + mention +
                                       R"(,"revision":1,"entityId":null,"proofFingerprint":"f","actor":"a","decidedAt":-5})");
  // In the array form, position replaces the names: mention, revision, entity, proof fingerprint,
  // actor, time.
  const Resolution from_array = common::from_text<Resolution>(R"([["m","p1",10,14,"C123"],1,"e1","f","a",-5])");
  EXPECT_EQ(from_array.entity_id, "e1");
  EXPECT_EQ(from_array.mention, read.mention);
  // An array cannot leave out the entity as an object can: the first text has five elements
  // instead of six and is refused. The others have a negative offset and an unknown member.
  for (const char* bad : {R"([["m","p1",10,14,"C123"],1,"f","a",-5])", R"(["m","p1",10,-14,"C123"])",
                          R"({"id":"m","proofId":"p1","start":1,"end":2,"literal":"C","x":0})"}) {
    SCOPED_TRACE(bad);
    // The leading [[ marks a resolution, whose first element is itself an array; the other texts
    // are read as mentions.
    EXPECT_ANY_THROW({
      if (std::string(bad).starts_with("[[")) (void)common::from_text<Resolution>(bad);
      else (void)common::from_text<Mention>(bad);
    });
  }
}

}  // namespace mentions_test
