// Follow-up questions resolved against the discussion they come with, and
// the limits of a discussion.
#include "knowledge/discussion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace discussion_test {

using knowledge::discussion::Discussion;
using knowledge::discussion::Document;
using knowledge::discussion::Turn;

// The resolved question, or the refusal's message.
std::string outcome(const std::expected<std::string, knowledge::Error>& result) {
  // The prefix keeps a refusal apart from a resolved question, which may itself be empty: dropping
  // the only word of "C12 ?" gives "".
  return result ? *result : "refused: " + std::string(result.error().text());
}

Discussion asked(std::vector<std::string> questions) {
  Discussion discussion;
  // The turns keep the order given, oldest first. The list is taken by value so that its strings
  // can be moved out.
  for (std::string& question : questions) discussion.turns.push_back({std::move(question), "Réponse."});
  return discussion;
}

const std::string tension = "Quelle est la tension du CDV 12A ?";
const std::string several = "refused: Plusieurs sujets possibles : précisez l’équipement concerné.";
const std::string unclear = "refused: Précisez l’équipement ou le passage concerné par cette question de suivi.";
const std::string no_subject = "refused: Précisez le sujet : aucun échange récent utilisable.";
const std::string bad_question = "refused: Question limitée à 200 octets";

// The subject is the latest turn that is not itself a follow-up. Its closing marks go, then its
// last word gives way to the last word of the follow-up: "... du CDV 12A ?" with "Et le CDV 14B ?"
// gives "... du CDV 14B". "Les autres" drops the last word and puts nothing in its place. Both
// words must hold a capital, so "circuit 12" or "Et la tension ?" is refused as unclear.
TEST(DiscussionResolve, RewritesAFollowUpWithTheSubjectOfTheLatestSelfContainedTurn) {
  const struct {
    const char* what;
    // Follow-ups newer than the subject are replayed before the question: 12A becomes 14B, then
    // 16C. When the turns are all follow-ups there is no subject to start from.
    std::vector<std::string> turns;
    std::string question;
    // Lengths are counted in bytes before trimming: 1 + 199 + 1 = 201 is refused although 199
    // would remain. The result has a limit too: the last case starts from 198 bytes, swaps C1 for
    // ten letters and reaches 206, past 200.
    std::string resolved;
  } cases[] = {
      {"another designation", {tension}, "Et le CDV 14B ?", "Quelle est la tension du CDV 14B"},
      {"no space before the mark", {tension}, "Et le CDV 14B?", "Quelle est la tension du CDV 14B"},
      {"the others", {tension}, "Les autres ?", "Quelle est la tension du CDV"},
      {"et, then the others", {tension}, "Et les autres ?", "Quelle est la tension du CDV"},
      {"newer follow-ups replayed first", {tension, "Et le CDV 14B ?"}, "qu’en est-il du CDV 16C ?",
       "Quelle est la tension du CDV 16C"},
      {"ASCII apostrophe, capitals", {tension}, "QU'EN EST-IL du CDV 9Z", "Quelle est la tension du CDV 9Z"},
      {"the subject's spacing is not kept", {"  Tension   du  CDV 12A !?  "}, "Et le CDV 3B ?",
       "Tension du CDV 3B"},
      {"the last word holds no capital", {"Quel est le rôle du relais R12 ?"}, "Et la tension ?", unclear},
      {"the old designation holds no capital", {"Quelle est la tension du circuit 12 ?"}, "Et le 14B ?", unclear},
      {"a designation may not hold +", {tension}, "Et au PK12+300 ?", unclear},
      {"two subjects with ou", {"Faut-il contrôler le signal S1 ou le signal S2 ?"}, "Et le S3 ?", several},
      {"two subjects with et", {"Le signal S1 et le signal S2 ?"}, "Et le S3 ?", several},
      {"est is not et", {"Où est le signal S1 ?"}, "Et le S3 ?", "Où est le signal S3"},
      {"no turn", {}, "Et le CDV 14B ?", no_subject},
      {"only follow-ups", {"Et le S1 ?", "Les autres ?"}, "Et le S2 ?", no_subject},
      {"the only word dropped", {"C12 ?"}, "Les autres ?", ""},
      {"not a follow-up: trimmed only", {}, "  Tension du CDV 12A ?  ", "Tension du CDV 12A ?"},
      {"Etle is no follow-up", {tension}, "Etle S12", "Etle S12"},
      {"et, is no follow-up", {tension}, "et, S12", "et, S12"},
      {"spaces only", {}, " \u00a0 ", bad_question},
      {"201 bytes, though trimming shortens it", {}, " " + std::string(199, 'a') + " ", bad_question},
      {"200 bytes", {}, std::string(200, 'a'), std::string(200, 'a')},
      {"a rewriting past 200 bytes", {"Tension du CDV " + std::string(180, 'a') + " C1"},
       "Et le CDV " + std::string(10, 'B') + " ?",
       "refused: Reformulez la question avec un contexte plus court."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(knowledge::discussion::resolve(c.question, asked(c.turns))), c.resolved) << c.what;
}

TEST(DiscussionResolve, RecognisesFollowUpsByTheirOpening) {
  // Case and leading spaces do not matter, and both forms of the apostrophe are accepted.
  for (const char* follow : {"Et le S12", "ET LE S12", " et le S12", "Qu’en est-il du S1", "qu'en est-il", "Les autres"})
    EXPECT_TRUE(knowledge::discussion::is_follow(follow)) << follow;
  // "et" counts only with a space after it, so the word alone, "et?" and longer words that begin
  // with the same letters stand as questions of their own.
  for (const char* alone : {"Etle S12", "et", "et?", "Est-ce le S1 ?", "Autres signaux", "Les autre"})
    EXPECT_FALSE(knowledge::discussion::is_follow(alone)) << alone;
}

// Counts are checked first, then the turns, then the documents. The cases with two faults fix that
// order, since the message depends on the first one met.
TEST(DiscussionValidate, HoldsItsLimitsInOrder) {
  const std::string hash(64, 'a');
  const auto with_documents = [&](std::vector<Document> documents) {
    Discussion d;
    d.documents = std::move(documents);
    return d;
  };
  const auto with_turns = [](std::vector<Turn> turns) {
    Discussion d;
    d.turns = std::move(turns);
    return d;
  };
  const std::string wide = "Contexte ou sélection trop étendus";
  // The total follows from the limits of a turn: six turns of 200 + 800 bytes make exactly 6000,
  // which is accepted.
  const std::string long_context = "Contexte limité à six échanges et 6000 octets";
  const std::string selection = "Sélection documentaire invalide";
  const struct {
    const char* what;
    Discussion discussion;
    std::string outcome;
  } cases[] = {
      {"empty", {}, "accepted"},
      {"six turns of 1,000 bytes", with_turns(std::vector<Turn>(6, {std::string(200, 'q'), std::string(800, 'r')})),
       "accepted"},
      {"seven turns", with_turns(std::vector<Turn>(7, {"q", ""})), wide},
      {"21 documents", with_documents(std::vector<Document>(21, {"f", hash, "1"})), wide},
      {"seven turns and a bad document, counts first",
       [&] {
         // The empty questions and the empty document would each be refused in their own right,
         // but seven turns are one too many and the count is tested first.
         Discussion d = with_turns(std::vector<Turn>(7, {"", ""}));
         d.documents = {{"", "", ""}};
         return d;
       }(),
       wide},
      {"an empty question", with_turns({{"", "r"}}), long_context},
      {"a question of 201 bytes", with_turns({{std::string(201, 'q'), ""}}), long_context},
      {"an answer of 801 bytes", with_turns({{"q", std::string(801, 'r')}}), long_context},
      {"a bad turn before a bad document",
       [&] {
         Discussion d = with_turns({{"q", std::string(801, 'r')}});
         // The empty file id would give the message on the selection. The answer of 801 bytes is
         // met before it.
         d.documents = {{"", hash, ""}};
         return d;
       }(),
       long_context},
      {"upper-case hash", with_documents({{"f", std::string(64, 'F'), ""}}), "accepted"},
      {"a hash of 63", with_documents({{"f", std::string(63, 'a'), ""}}), selection},
      {"a hash holding g", with_documents({{"f", std::string(63, 'a') + "g", ""}}), selection},
      {"an empty file id", with_documents({{"", hash, ""}}), selection},
      {"a file id of 201 bytes", with_documents({{std::string(201, 'f'), hash, ""}}), selection},
      {"a version of 101 bytes", with_documents({{"f", hash, std::string(101, 'v')}}), selection},
  };
  for (const auto& c : cases) {
    const auto checked = c.discussion.validate();
    EXPECT_EQ(checked ? std::string("accepted") : std::string(checked.error().text()), c.outcome) << c.what;
    // resolve refuses with the same message before it looks at the question.
    if (!checked) {
      // The empty question would be refused as well, with another message, so the text shows which
      // check came first.
      EXPECT_EQ(outcome(knowledge::discussion::resolve("", c.discussion)), "refused: " + c.outcome);
    }
  }
}

TEST(DiscussionRecord, ReadsObjectsOrArraysAndRefusesUnknownOrRepeatedMembers) {
  const auto read = [](std::string_view text) -> std::string {
    try {
      const Discussion d = common::from_text<Discussion>(text);
      return "turns " + std::to_string(d.turns.size()) + ", documents " + std::to_string(d.documents.size());
    } catch (const std::exception& error) {
      // The reader's own words are returned, so the refusals below are only compared with the
      // summary that a lenient reading would give.
      return error.what();
    }
  };
  EXPECT_EQ(read("{}"), "turns 0, documents 0");
  // Objects and arrays may be mixed from one level to the next: here a turn is an array inside an
  // object, and below it is the reverse. The hash "h" reads without complaint because its form is
  // checked by validate and not by the reader.
  EXPECT_EQ(read(R"({"turns":[["q","r"]],"documents":[{"fileId":"f","sourceHash":"h","version":""}]})"),
            "turns 1, documents 1");
  EXPECT_EQ(read(R"([[{"question":"q","answer":"r"}],[]])"), "turns 1, documents 0");
  // Both lists may be left out, but a repeated member is refused even when its two values are
  // equal.
  EXPECT_NE(read(R"({"turns":[],"turns":[]})"), "turns 0, documents 0");
  EXPECT_NE(read(R"({"title":"t"})"), "turns 0, documents 0");
  // Within a turn the answer is required, unlike the two lists of the discussion.
  EXPECT_NE(read(R"({"turns":[{"question":"q"}]})"), "turns 1, documents 0");
  // null is not taken for an empty list, although leaving the member out is allowed.
  EXPECT_NE(read(R"({"turns":null})"), "turns 0, documents 0");
  // Writing gives objects with named members, even where arrays could be read.
  EXPECT_EQ(common::to_text(Discussion{{{"q", "r"}}, {{"f", "h", "1"}}}),
            R"({"turns":[{"question":"q","answer":"r"}],"documents":[{"fileId":"f","sourceHash":"h","version":"1"}]})");
}

}  // namespace discussion_test
