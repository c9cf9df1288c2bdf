// The session rules: `valid` with each limit at its bound and one past it,
// `follows` over the table of states, and `active_blocks` down chains of
// conditions.
#include "sync_protocol/procedure.hpp"

#include "procedure_session_fixture.hpp"

#include <common/base64.hpp>
#include <common/hash.hpp>
#include <common/record_length.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

namespace procedure_session_rules_test {

using sync_protocol::procedure::ActiveBlocks;
using sync_protocol::procedure::ProcedureSession;
using namespace procedure_fixture;

using Change = std::function<void(ProcedureSession&)>;

// One row of a rule table: an edit to a session known to be valid, and the verdict `valid` must
// give after it. A row that edits one thing ties its verdict to that thing.
struct Case {
  const char* what;
  Change change;
  bool valid;
};

// The base is copied anew for each row, so edits do not pile up and rows can be reordered or
// removed freely. EXPECT rather than ASSERT lets the remaining rows run after a failure, and
// `what` names the failing one.
void expect_cases(const ProcedureSession& base, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ProcedureSession session = base;
    c.change(session);
    EXPECT_EQ(session.valid(), c.valid) << c.what;
  }
}

// The session is taken by value, so the caller's stays as it was and can be reused for the next
// state. Nothing but the state changes: results, evidence and amendments come along, which lets a
// test show that the state alone turns the verdict.
ProcedureSession in_state(ProcedureSession session, std::string state) {
  session.state = std::move(state);
  return session;
}

// The eight signature bytes, then the start of a first chunk name. The length 8 is passed
// explicitly and must match the literal; a wrong count would cut the signature or read past it.
const std::string png_bytes = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";

// Both fixtures are checked first: if a base were already invalid, the rows expecting false would
// pass for the wrong reason.
TEST(ProcedureSessionValid, SessionTextsStateAndDocument) {
  EXPECT_TRUE(fresh().valid());
  EXPECT_TRUE(submitted().valid());
  // Limits count bytes and come in pairs, 500 passing and 501 failing for equipment. Blankness
  // follows the Unicode White_Space property, so U+00A0, U+3000 and U+2028 together are still
  // blank while U+200B counts as text. The last two rows damage the document, showing that a
  // session is no more valid than the document it carries.
  expect_cases(fresh(), {
      {"empty equipment", [](auto& s) { s.equipment = ""; }, false},
      {"White_Space equipment", [](auto& s) { s.equipment = " \t\u00A0\u3000\u2028"; }, false},
      {"zero-width space is no white space", [](auto& s) { s.equipment = "\u200B"; }, true},
      {"equipment of 500 bytes", [](auto& s) { s.equipment.assign(500, 'e'); }, true},
      {"equipment of 501 bytes", [](auto& s) { s.equipment.assign(501, 'e'); }, false},
      {"location of 500 bytes", [](auto& s) { s.location.assign(500, 'l'); }, true},
      {"location of 501 bytes", [](auto& s) { s.location.assign(501, 'l'); }, false},
      {"creator of 100 bytes", [](auto& s) { s.creator.assign(100, 'c'); }, true},
      {"creator of 101 bytes", [](auto& s) { s.creator.assign(101, 'c'); }, false},
      {"state in other case", [](auto& s) { s.state = "Draft"; }, false},
      {"state of no kind", [](auto& s) { s.state = "archived"; }, false},
      {"review_required", [](auto& s) { s.state = "review_required"; }, true},
      {"offset time stamp", [](auto& s) { s.created_at = "2024-05-02T10:30:00+02:00"; }, true},
      {"fraction of a second", [](auto& s) { s.updated_at = "2024-05-02T08:30:00.125Z"; }, true},
      {"no offset", [](auto& s) { s.created_at = "2024-05-02T08:30:00"; }, false},
      {"a date alone", [](auto& s) { s.updated_at = "2024-05-02"; }, false},
      {"an unverified block", [](auto& s) { s.document.sections[0].blocks[1].review = {}; }, false},
      {"a measurement without criterion", [](auto& s) { s.document.sections[0].blocks[2].measurement.reset(); }, false},
  });
}

// Amendments belong to a closed session alone. The base holds one, "a1", which the rows below
// alter or duplicate.
TEST(ProcedureSessionValid, Amendments) {
  const ProcedureSession closed = [] {
    ProcedureSession s = in_state(submitted(), "closed");
    s.amendments.push_back(amendment("a1"));
    return s;
  }();
  EXPECT_TRUE(closed.valid());
  // The same content without an amendment is accepted in these states by other tests here, so it
  // is the amendment that makes them fail.
  EXPECT_FALSE(in_state(closed, "draft").valid());
  EXPECT_FALSE(in_state(closed, "validated").valid());
  // Clears first so that `count` is the exact total. Keeping the base's "a1" would add one to it
  // and also clash with the generated "a1", so the row of 100 would fail. The ids run from "a0" to
  // "a99" for 100.
  const auto many = [](std::size_t count) {
    return [count](ProcedureSession& s) {
      s.amendments.clear();
      for (std::size_t i = 0; i < count; ++i) s.amendments.push_back(amendment("a" + std::to_string(i)));
    };
  };
  // Reason and text must be non-blank and within 1,000 and 4,000 bytes. Identifiers are stricter
  // than those of evidence: no space, not empty, at most 128 characters, and no repeats within the
  // session.
  expect_cases(closed, {
      {"100 amendments", many(100), true},
      {"101 amendments", many(101), false},
      {"the same id twice", [](auto& s) { s.amendments.push_back(amendment("a1")); }, false},
      {"another author", [](auto& s) { s.amendments[0].author = "u-2"; }, false},
      {"reason of 1,000 bytes", [](auto& s) { s.amendments[0].reason.assign(1'000, 'r'); }, true},
      {"reason of 1,001 bytes", [](auto& s) { s.amendments[0].reason.assign(1'001, 'r'); }, false},
      {"blank reason", [](auto& s) { s.amendments[0].reason = "\u00A0"; }, false},
      {"text of 4,000 bytes", [](auto& s) { s.amendments[0].text.assign(4'000, 't'); }, true},
      {"text of 4,001 bytes", [](auto& s) { s.amendments[0].text.assign(4'001, 't'); }, false},
      {"blank text", [](auto& s) { s.amendments[0].text = " \n"; }, false},
      {"id with a space", [](auto& s) { s.amendments[0].id = "a 1"; }, false},
      {"id of 128 characters", [](auto& s) { s.amendments[0].id.assign(128, 'a'); }, true},
      {"id of 129 characters", [](auto& s) { s.amendments[0].id.assign(129, 'a'); }, false},
      {"empty id", [](auto& s) { s.amendments[0].id.clear(); }, false},
      {"at that is no time stamp", [](auto& s) { s.amendments[0].at = "hier"; }, false},
  });
}

TEST(ProcedureSessionValid, ResultsAgainstTheirBlocks) {
  // Replaces the whole result of a block, creating it if there is none, so no value, unit or
  // branch of an earlier result survives. The captures are copies because the returned function
  // outlives the arguments.
  const auto with = [](std::string block, std::string status, std::string observation = {}) -> Change {
    return [=](ProcedureSession& s) { s.results[block] = result(status, observation); };
  };
  // The unit is optional so that a row can leave it out altogether, which differs from giving a
  // wrong one. The status is "done", the one under which the rows demand a value.
  const auto measured = [](std::string value, std::optional<std::string> unit, std::string observation = {}) -> Change {
    return [=](ProcedureSession& s) {
      s.results["mesure"] = result("done", observation);
      s.results["mesure"].value = value;
      s.results["mesure"].unit = unit;
    };
  };
  // Takes the observation explicitly because a done branch needs one as well as a choice; the rows
  // on a wrong choice supply it, so that the choice is what fails them.
  const auto branch = [](std::string choice, std::string observation, std::string block = "choix") -> Change {
    return [=](ProcedureSession& s) {
      s.results[block] = result("done", observation);
      s.results[block].branch = choice;
    };
  };
  // The statuses blocked, not_done, non_conforming and not_applicable need a non-blank
  // observation; pending and in_progress do not. A result may stand on an inactive block, as
  // "relais" shows, but not on an unknown one. For the measurement, "12,5" with a comma is a
  // decimal, 14.0 is still within, 12.55 has a digit too many, and units compare by exact case.
  expect_cases(fresh(), {
      {"a result for no block", with("ailleurs", "done"), false},
      {"a status of no kind", with("step", "fait"), false},
      {"blocked without observation", with("step", "blocked", " "), false},
      {"blocked with observation", with("step", "blocked", "Accès fermé"), true},
      {"not_done without observation", with("step", "not_done"), false},
      {"non_conforming without observation", with("step", "non_conforming"), false},
      {"not_applicable without observation", with("step", "not_applicable"), false},
      {"pending without observation", with("step", "pending"), true},
      {"in_progress without observation", with("step", "in_progress"), true},
      {"observation of 8,000 bytes", with("step", "done", std::string(8'000, 'o')), true},
      {"observation of 8,001 bytes", with("step", "done", std::string(8'001, 'o')), false},
      {"done on a check, inactive, needs nothing more", with("relais", "done"), true},
      {"branch taken", branch("oui", "Relais en place"), true},
      {"branch in other case", branch("Oui", "Relais en place"), false},
      {"branch on a check", branch("oui", "Relais en place", "relais"), false},
      {"done branch without observation", branch("non", ""), false},
      {"done branch without choice", with("choix", "done", "vu"), false},
      {"done measurement without value", with("mesure", "done"), false},
      {"a value within", measured("12,5", "V"), true},
      {"a value at the inclusive bound", measured("14.0", "V"), true},
      {"a value without unit", measured("12.5", std::nullopt), false},
      {"a value in another unit", measured("12.5", "v"), false},
      {"a value that is no decimal", measured("douze", "V"), false},
      {"a value beyond the precision", measured("12.55", "V"), false},
      {"a value outside, draft, no observation", measured("15.0", "V"), true},
      {"a value on a block without criterion",
       [](auto& s) { s.results["step"] = result("done"); s.results["step"].value = "1"; s.results["step"].unit = "V"; },
       false},
  });
  // Outside its criterion a value needs an observation in every state but "draft".
  ProcedureSession outside = fresh();
  // Built on a fresh session just to obtain the result, which the loop then copies into a
  // submitted one. 15.0 lies above the inclusive bound of 14.0.
  measured("15.0", "V")(outside);
  for (const char* state : {"review_required", "submitted", "validated", "closed"}) {
    ProcedureSession s = submitted();
    s.state = state;
    s.results["mesure"] = outside.results["mesure"];
    EXPECT_FALSE(s.valid()) << state;
    // The same session is checked again with nothing but the observation added, so the refusal
    // before it came from the missing observation. The status stays "done": a value outside the
    // criterion does not have to be marked non_conforming.
    s.results["mesure"].observation = "Hors tolérance, signalé";
    EXPECT_TRUE(s.valid()) << state;
  }
}

// Declared type, leading bytes, base64 text and digest must agree with one another. Rows that aim
// at one of these keep the others right where it matters, so that another check cannot hide the
// one under test.
TEST(ProcedureSessionValid, EvidenceFiles) {
  const auto add = [](std::string mime, std::string bytes) -> Change {
    return [=](ProcedureSession& s) { s.evidence.push_back(evidence("e2", "preuve", mime, bytes)); };
  };
  // Builds exactly `count` files on one block, whatever number the row asks for. Distinct ids keep
  // the row of 13 from failing as a duplicate instead.
  const auto twelve = [](std::size_t count) -> Change {
    return [=](ProcedureSession& s) {
      s.evidence.clear();
      for (std::size_t i = 0; i < count; ++i) s.evidence.push_back(evidence("e" + std::to_string(i), "preuve", "application/pdf", pdf_bytes));
    };
  };
  // Edits the first file in place after it was built, so data and digest are not brought back into
  // line with the edit.
  const auto first = [](std::function<void(sync_protocol::procedure::Evidence&)> change) -> Change {
    return [=](ProcedureSession& s) { change(s.evidence[0]); };
  };
  // Four base64 letters carry three bytes, so 400,000 letters need 300,000 bytes: the 5 of "%PDF-"
  // and 299,995 of filler. The length must be a multiple of 4; the byte count is then a multiple
  // of 3 and no padding appears.
  const auto sized = [](std::size_t base64_length) -> Change {
    return [=](ProcedureSession& s) {
      const std::string bytes = "%PDF-" + std::string(base64_length / 4 * 3 - 5, 'p');
      s.evidence[0] = evidence("e1", "preuve", "application/pdf", bytes);
    };
  };
  // The limit of 400,000 applies to the encoded characters, not to the decoded bytes. The name may
  // be empty but has a byte limit, and the id is free in form yet must be unique. The block named
  // must exist in the document.
  expect_cases(submitted(), {
      {"12 files", twelve(12), true},
      {"13 files", twelve(13), false},
      {"a PNG", add("image/png", png_bytes), true},
      {"a JPEG", add("image/jpeg", "\xFF\xD8\xFF\xE0JFIF"), true},
      {"a PNG declared as JPEG", add("image/jpeg", png_bytes), false},
      {"a text declared as PDF", add("application/pdf", "PDF-1.4"), false},
      {"shorter than its signature", add("image/png", "\x89PNG"), false},
      {"a type in other case", first([](auto& e) { e.mime = "Application/pdf"; }), false},
      {"another type", first([](auto& e) { e.mime = "image/gif"; }), false},
      {"an upper-case digest", first([](auto& e) { for (char& c : e.sha256) c = static_cast<char>(std::toupper(c)); }), false},
      {"the digest of other bytes", first([](auto& e) { e.sha256 = common::sha256_hex("%PDF-"); }), false},
      {"base64 without padding", [](auto& s) {
         s.evidence[0] = evidence("e1", "preuve", "application/pdf", "%PDF-1.");  // JVBERi0xLg==
         // Drops the "==" and leaves 10 letters that still spell out the same seven bytes, so the
         // missing padding is the fault and not the content.
         s.evidence[0].data.resize(s.evidence[0].data.size() - 2);
       }, false},
      {"base64 with a line break", first([](auto& e) { e.data.insert(4, "\n"); }), false},
      {"base64 with non-zero trailing bits", [](auto& s) {
         s.evidence[0] = evidence("e1", "preuve", "application/pdf", "%PDF-1");  // JVBERi0x
         // "AB" holds the bits 000000 000001: the first eight make a zero byte and the last four,
         // 0001, are left over. A lenient decoder would drop them and return "%PDF-1" plus a zero
         // byte.
         s.evidence[0].data = "JVBERi0xAB==";  // 'B' leaves bits set past the last byte
         // The digest is set to that of the leniently decoded bytes, so a decoder that ignored the
         // leftover bits would let the file through and the row would fail. The length 7 is needed
         // to keep the zero byte in the string.
         s.evidence[0].sha256 = common::sha256_hex(std::string("%PDF-1\x00", 7));
       }, false},
      {"padding closing the first 16,384 letters", [](auto& s) {
         // 5 + 12,281 = 12,286 bytes, which is 4,095 groups of three and one byte over. That makes
         // 4,096 groups of four letters, the last one padded with "==".
         const std::string head = "%PDF-" + std::string(12'281, 'p');  // 16,384 letters ending in "=="
         const std::string tail = "rest";
         // Built from the joined bytes first, so that the digest fits what decoding both pieces
         // separately would give.
         s.evidence[0] = evidence("e1", "preuve", "application/pdf", head + tail);
         // Encoding the pieces separately puts padding in the middle of the text while its length
         // stays a multiple of 4. A decoder that worked through 16,384 letters at a time and
         // allowed padding at the end of each piece would accept it.
         s.evidence[0].data = common::base64_encode(head) + common::base64_encode(tail);
       }, false},
      {"data of 400,000 characters", sized(400'000), true},
      {"data of 400,004 characters", sized(400'004), false},
      {"a name of 200 bytes", first([](auto& e) { e.name.assign(200, 'n'); }), true},
      {"a name of 201 bytes", first([](auto& e) { e.name.assign(201, 'n'); }), false},
      {"an empty name", first([](auto& e) { e.name.clear(); }), true},
      {"a block that is none", first([](auto& e) { e.block_id = "ailleurs"; }), false},
      {"an id of any form", first([](auto& e) { e.id = " n° 1 "; }), true},
      {"the same id twice", [](auto& s) { s.evidence.push_back(s.evidence[0]); }, false},
  });
  // The trailing-bits case differs from the canonical text only in its last letter.
  EXPECT_EQ(common::base64_encode(std::string("%PDF-1\x00", 7)), "JVBERi0xAA==");
}

// Completeness is asked of a session from "submitted" onwards, and of active blocks alone.
TEST(ProcedureSessionValid, CompletenessOverActiveBlocks) {
  const auto without = [](std::string block) -> Change { return [=](ProcedureSession& s) { s.results.erase(block); }; };
  // Sets an observation along with the status, since several statuses are refused without one in
  // any state. The rows thus fail on the status being unfinished, not on a missing reason.
  const auto status = [](std::string block, std::string value) -> Change {
    return [=](ProcedureSession& s) { s.results[block].status = value; s.results[block].observation = "Motif"; };
  };
  // Besides done, not_applicable and non_conforming count as finished. Required evidence must hang
  // on the block that asks for it, so moving the file to "step" is as bad as removing it. With
  // "choix" at "non", "relais" is inactive and may lack a result; with "oui" the same gap is
  // refused.
  expect_cases(submitted(), {
      {"a step without result", without("step"), false},
      {"a step in_progress", status("step", "in_progress"), false},
      {"a step not_done", status("step", "not_done"), false},
      {"a step pending", status("step", "pending"), false},
      {"a step blocked", status("step", "blocked"), false},
      {"a step not_applicable", status("step", "not_applicable"), true},
      {"a step non_conforming", status("step", "non_conforming"), true},
      {"a final review without result", without("fin"), false},
      {"rich text and observation need none", [](auto& s) { s.results.erase("intro"); s.results.erase("note"); }, true},
      {"evidence required but none attached", [](auto& s) { s.evidence.clear(); }, false},
      {"evidence attached to another block", [](auto& s) { s.evidence[0].block_id = "step"; }, false},
      {"the branch not taken leaves its block inactive",
       [](auto& s) { s.results["choix"].branch = "non"; s.results.erase("relais"); }, true},
      {"the branch taken needs its block", without("relais"), false},
  });
  // One gap, tried in four states: the two that are still being worked on tolerate it, the two
  // after submission do not.
  ProcedureSession incomplete = submitted();
  incomplete.results.erase("step");
  EXPECT_TRUE(in_state(incomplete, "draft").valid());
  EXPECT_TRUE(in_state(incomplete, "review_required").valid());
  EXPECT_FALSE(in_state(incomplete, "validated").valid());
  EXPECT_FALSE(in_state(incomplete, "closed").valid());
}

TEST(ProcedureSessionValid, CompactSizeBelow850000Bytes) {
  ProcedureSession session = submitted();
  pad_to(session, 849'999);
  // ASSERT, because the checks below say nothing about the bound if the padding missed its target
  // by even one byte.
  ASSERT_EQ(common::text_length(session), 849'999u);
  EXPECT_TRUE(session.valid());
  // `valid_as_written` judges by the size handed to it, so the unchanged session passes with
  // 849,999 and fails with 850,000. A caller must therefore pass the real length of the text.
  EXPECT_TRUE(session.valid_as_written(849'999));
  EXPECT_FALSE(session.valid_as_written(850'000)) << "the size given is the one checked";
  // A plain ASCII letter needs no escape in the written text, so it adds exactly one byte and
  // brings the session to the bound, which is exclusive.
  session.document.sections[0].blocks.back().text += 'x';
  ASSERT_EQ(common::to_text(session).size(), 850'000u);
  EXPECT_FALSE(session.valid());
}

// Starts from complete content for every state, and does not check the state, so unknown ones such
// as "archived" can be stored too. A closed session gets "a1" so that rows have an earlier
// amendment to keep, alter or remove.
ProcedureSession stored_in(std::string state) {
  ProcedureSession session = submitted();
  session.state = std::move(state);
  if (session.state == "closed") session.amendments.push_back(amendment("a1"));
  return session;
}

// One transition: the stored state, the proposed state, what else the proposal changes, and
// whether it may replace the stored session.
struct Step {
  const char* stored;
  const char* proposed;
  Change change;
  bool follows;
};

// `follows` is asked of the proposal, with the stored session as its argument. A proposal starts
// as a copy of the stored one, so whatever a row does not change is known to be equal.
TEST(ProcedureSessionFollows, StatesAndWhatEachStepKeeps) {
  const Change same = [](ProcedureSession&) {};
  // Moves the time of the last update alone, which the rows allow alongside steps that otherwise
  // freeze the content.
  const Change later = [](ProcedureSession& s) { s.updated_at = "2024-05-02T09:00:00Z"; };
  const Change reviewed = [](ProcedureSession& s) {
    s.reviewer = "chef";
    s.reviewed_at = "2024-05-04T10:00:00Z";
  };
  const Change result_changed = [](ProcedureSession& s) { s.results["step"].observation = "Revu"; };
  const Change evidence_added = [](ProcedureSession& s) { s.evidence.push_back(evidence("e2", "preuve", "image/png", png_bytes)); };
  const Change moved = [](ProcedureSession& s) { s.location = "Voie 2"; };
  // Appends "a2" after the stored "a1". Run twice it yields two "a2", which is why the row with
  // two additions renames the last to "a3": it must fail for adding two, not for a repeated id.
  const Change amended = [](ProcedureSession& s) { s.amendments.push_back(amendment("a2")); };
  const Change document_changed = [](ProcedureSession& s) { s.document.title = "Autre"; };
  // Content may change while the stored state is draft or review_required, but review fields may
  // not. From submitted, the review fields may change and results, evidence and location may not.
  // From validated the one way on is closed, with the review kept. A closed session accepts
  // exactly one appended amendment, earlier ones untouched; resubmitting it unchanged is refused.
  const std::vector<Step> steps = {
      {"draft", "draft", same, true},
      {"draft", "draft", [&](auto& s) { later(s); result_changed(s); evidence_added(s); moved(s); }, true},
      {"draft", "submitted", same, true},
      {"draft", "review_required", same, true},
      {"draft", "validated", same, false},
      {"draft", "closed", same, false},
      {"draft", "draft", reviewed, false},
      {"draft", "draft", amended, false},
      {"review_required", "draft", result_changed, true},
      {"review_required", "submitted", evidence_added, true},
      {"review_required", "review_required", moved, true},
      {"review_required", "validated", same, false},
      {"review_required", "submitted", reviewed, false},
      {"submitted", "submitted", same, false},
      {"submitted", "validated", reviewed, true},
      {"submitted", "review_required", [&](auto& s) { reviewed(s); later(s); }, true},
      {"submitted", "validated", result_changed, false},
      {"submitted", "validated", evidence_added, false},
      {"submitted", "validated", moved, false},
      {"submitted", "draft", same, false},
      {"validated", "validated", same, false},
      {"validated", "closed", later, true},
      {"validated", "closed", reviewed, false},
      {"validated", "closed", result_changed, false},
      {"validated", "review_required", same, false},
      {"closed", "closed", amended, true},
      {"closed", "closed", [&](auto& s) { amended(s); later(s); }, true},
      {"closed", "closed", same, false},
      {"closed", "closed", [&](auto& s) { amended(s); amended(s); s.amendments.back().id = "a3"; }, false},
      {"closed", "closed", [&](auto& s) { amended(s); s.amendments[0].text = "Autre"; }, false},
      {"closed", "closed", [&](auto& s) { amended(s); result_changed(s); }, false},
      {"closed", "closed", [&](auto& s) { amended(s); reviewed(s); }, false},
      {"closed", "closed", [&](auto& s) { s.amendments.clear(); }, false},
      {"closed", "validated", amended, false},
      {"archived", "draft", same, false},
      {"Draft", "draft", same, false},
  };
  for (const Step& step : steps) {
    const ProcedureSession stored = stored_in(step.stored);
    ProcedureSession proposal = stored;
    proposal.state = step.proposed;
    // Runs after the state is set and works on the copy, so `stored` remains the reference for the
    // comparison.
    step.change(proposal);
    EXPECT_EQ(proposal.follows(stored), step.follows) << step.stored << " -> " << step.proposed;
  }
  // Whatever the states, the document, the creator and the start stay.
  const std::vector<std::pair<const char*, const char*>> allowed = {
      {"draft", "draft"}, {"review_required", "draft"}, {"submitted", "validated"}, {"validated", "closed"},
      {"closed", "closed"}};
  for (const auto& [from, to] : allowed) {
    const ProcedureSession stored = stored_in(from);
    ProcedureSession proposal = stored;
    proposal.state = to;
    // Closed to closed needs one new amendment, so without this the baseline below would already
    // be refused. The string_view makes the comparison one of characters rather than of pointers.
    if (std::string_view(from) == "closed") amended(proposal);
    // The baseline must be accepted first; the refusals that follow then come from the single
    // further change.
    EXPECT_TRUE(proposal.follows(stored)) << from;
    // The lambdas are wrapped in Change because a braced list in a range-for needs one common
    // element type, and every lambda has a type of its own.
    for (const Change& change : {document_changed, Change([&](auto& s) { s.creator = "u-2"; }),
                                 Change([&](auto& s) { s.created_at = "2024-05-02T08:30:01Z"; })}) {
      ProcedureSession changed = proposal;
      change(changed);
      EXPECT_FALSE(changed.follows(stored)) << from;
    }
  }
}

// A: branch ("oui", "non"); B: check under A = "oui"; C: check under B = "x".
ProcedureSession chain(std::string_view extra_blocks = {}) {
  ProcedureSession session = fresh();
  // Parsing does not apply the document's rules, so a document with a repeated identifier can be
  // built here and handed to `active_blocks`. Extra blocks are appended directly, so the text
  // passed in must begin with its own comma.
  session.document = common::from_text<reference_protocol::procedures::Document>(document_text(
      block("A", "branch", R"(,"choices":["oui","non"])") + "," +
      block("B", "check", R"(,"condition":{"blockId":"A","choice":"oui"})") + "," +
      block("C", "check", R"(,"condition":{"blockId":"B","choice":"x"})") + std::string(extra_blocks)));
  return session;
}

TEST(ProcedureSessionActiveBlocks, ChainedConditions) {
  // Writes a branch choice onto any block, even a check, which `valid` would refuse. That is
  // deliberate input here: `active_blocks` is called without validating first.
  const auto taken = [](std::string status, std::string choice, std::string block = "A") -> Change {
    return [=](ProcedureSession& s) {
      s.results[block] = result(status, "vu");
      s.results[block].branch = choice;
    };
  };
  // The changes are applied in order to a new chain, and `active` lists the expected flag for each
  // block, inactive ones included.
  struct Walk {
    const char* what;
    std::vector<Change> changes;
    ActiveBlocks active;
  };
  // A condition is met when the block it names is itself active, is done and has the matching
  // choice. With A at "oui", B turns active, but C waits for B to be done with "x". With A at
  // "non", B is inactive, and its stored "x" does not reach C.
  const std::vector<Walk> walks = {
      {"no result", {}, {{"A", true}, {"B", false}, {"C", false}}},
      {"A done oui", {taken("done", "oui")}, {{"A", true}, {"B", true}, {"C", false}}},
      {"A done non", {taken("done", "non")}, {{"A", true}, {"B", false}, {"C", false}}},
      {"A not_applicable oui", {taken("not_applicable", "oui")}, {{"A", true}, {"B", false}, {"C", false}}},
      {"B decides C whatever its kind", {taken("done", "oui"), taken("done", "x", "B")},
       {{"A", true}, {"B", true}, {"C", true}}},
      {"an inactive B decides nothing", {taken("done", "non"), taken("done", "x", "B")},
       {{"A", true}, {"B", false}, {"C", false}}},
  };
  for (const Walk& walk : walks) {
    ProcedureSession session = chain();
    for (const Change& change : walk.changes) change(session);
    EXPECT_EQ(session.active_blocks(), walk.active) << walk.what;
  }
  // A condition on a later block, on itself or on no block is never met; a
  // repeated identifier takes the later flag.
  ProcedureSession odd = chain("," + block("D", "check", R"(,"condition":{"blockId":"E","choice":"oui"})") + "," +
                               block("E", "branch", R"(,"choices":["oui","non"])") + "," +
                               block("F", "check", R"(,"condition":{"blockId":"F","choice":"oui"})") + "," +
                               block("A", "check", R"(,"condition":{"blockId":"nul","choice":"oui"})"));
  // E and F get the very choices that D and F wait for, so D stays inactive because E comes after
  // it, and F because it refers to itself, not for want of a result.
  taken("done", "oui", "E")(odd);
  taken("done", "oui", "F")(odd);
  // Seven blocks give six entries. The first A has no condition and is active, but the last one
  // depends on the unknown "nul" and overwrites the flag with false. E has no condition and is the
  // one left active.
  EXPECT_EQ(odd.active_blocks(),
            (ActiveBlocks{{"A", false}, {"B", false}, {"C", false}, {"D", false}, {"E", true}, {"F", false}}));
  EXPECT_FALSE(odd.valid());  // its document repeats an identifier
}

}  // namespace procedure_session_rules_test
