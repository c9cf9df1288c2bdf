// The anomaly sheet: its form and its step records on every road, what is
// written and left out, the signature check, the sheet's check, equality,
// the content projection, the change rule and the payload check.
#include "sync_protocol/fiche_anomalie.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fiche_anomalie_test {

using roads::Road;
using roads::repeat;

using namespace sync_protocol::fiche_anomalie;

// The closing brace is absent so that a case can append further members; each use has to add "}"
// itself or go through bare_plus.
const std::string BARE =
    R"({"number":1,"status":"a_envoyer","origin":"VT","poste":"P","subject":"S","blocking":false,)"
    R"("createdBy":"u","createdAt":"t")";  // the eight required members, object left open
// What a bare sheet becomes once read and written again. Text members left out of the input come
// back as empty strings and reprise as false, whereas reserve, photos, sent, acknowledged,
// decision and closure do not appear at all while they are unset or empty.
const std::string BARE_WRITTEN =
    R"({"number":1,"status":"a_envoyer","origin":"VT","orderNumber":"","poste":"P","centre":"","installation":"",)"
    R"("installationName":"","referenceDocs":"","indice":"","subject":"S","description":"","proposals":"",)"
    R"("blocking":false,"reprise":false,"createdBy":"u","createdAt":"t","cancelReason":""})";
// The tail of the unknown-field error. The 24 names stand in declaration order, which is also the
// order of the positions when a sheet is given as an array, so a new or moved member changes this
// text, NINETEEN and the expected lengths together.
const std::string FA_KEYS =
    "expected one of `number`, `status`, `origin`, `orderNumber`, `poste`, `centre`, `installation`, "
    "`installationName`, `referenceDocs`, `indice`, `subject`, `description`, `proposals`, `blocking`, `reprise`, "
    "`reserve`, `photos`, `createdBy`, `createdAt`, `sent`, `acknowledged`, `decision`, `closure`, `cancelReason`";
// The nineteen positions up to createdAt, as an array left open.
const std::string NINETEEN = R"([1,"a_envoyer","VT","","P","","","","","","S","","",false,false,null,[],"u","t")";

// Changes the first occurrence only and works on its own copy of the text. `from` must occur:
// otherwise find gives npos and replace throws std::out_of_range, so a misspelt pattern stops the
// test instead of leaving the text unchanged.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  return text.replace(text.find(from), from.size(), to);
}

// Supplies the comma before the members and the brace after them, so `members` must hold at least
// one member and neither start nor end with a comma.
std::string bare_plus(std::string_view members) { return BARE + "," + std::string(members) + "}"; }

// BARE_WRITTEN with `members` put in before the member named `before`.
std::string written_with(std::string_view members, std::string_view before) {
  // Insertion happens in a copy, and the comma after `members` is added here. The text passed in
  // must follow the written form exactly, since the result is compared as text.
  std::string text = BARE_WRITTEN;
  // The quotes and the colon are part of the search so that a key is matched and not a value with
  // the same letters. An unknown key gives npos, on which insert throws.
  const std::size_t at = text.find("\"" + std::string(before) + "\":");
  return text.insert(at, std::string(members) + ",");
}

// Reading only settles the form. Empty strings and number 0 are accepted here although issue()
// refuses them later, so a sheet can be read first and then judged with a precise message.
TEST(FicheAnomalie, ReadsOnEveryRoad) {
  // In an array, an "invalid length" error carries the index of the first required position that
  // is absent, not the count of elements given. Five elements report 10: indexes 5 to 9 (centre to
  // indice) fall back to defaults, and index 10, subject, is required. In the same way cutting the
  // last four characters, `,"t"`, from NINETEEN leaves createdAt, index 18, unfilled, and an empty
  // array stops at index 0.
  const Road cases[] = {
      {BARE + "}", BARE_WRITTEN},
      {bare_plus(R"("photos":[],"reserve":null,"sent":null,"acknowledged":null,"decision":null,"closure":null)"),
       BARE_WRITTEN},
      {bare_plus(R"("reprise":true,"cancelReason":"r","centre":"C")"),
       replaced(replaced(replaced(BARE_WRITTEN, R"("reprise":false)", R"("reprise":true)"), R"("centre":"")",
                         R"("centre":"C")"),
                R"("cancelReason":"")", R"("cancelReason":"r")")},
      {bare_plus(R"("photos":["b","a"],"reserve":{"cahierId":"c","reserveId":"r","reserveNumber":3})"),
       written_with(R"("reserve":{"cahierId":"c","reserveId":"r","reserveNumber":3,"cahierTitle":""},"photos":["b","a"])",
                    "createdBy")},
      {bare_plus(R"("closure":{"signature":["N","F","2024-01-05"],"observation":"o"},"decision":[],)"
                 R"("acknowledged":{"name":"A","function":"","date":"d","account":""},"sent":["N","F","D","acc"])"),
       written_with(R"("sent":{"name":"N","function":"F","date":"D","account":"acc"},)"
                    R"("acknowledged":{"name":"A","function":"","date":"d"},)"
                    R"("decision":{"studyRequired":null,"studyDate":"","studyBy":"","observations":"","decision":""},)"
                    R"("closure":{"observation":"o","signature":{"name":"N","function":"F","date":"2024-01-05"}})",
                    "cancelReason")},
      {R"({"number":0,"status":"","origin":"","poste":"","subject":"","blocking":true,"createdBy":"","createdAt":""})",
       R"({"number":0,"status":"","origin":"","orderNumber":"","poste":"","centre":"","installation":"",)"
       R"("installationName":"","referenceDocs":"","indice":"","subject":"","description":"","proposals":"",)"
       R"("blocking":true,"reprise":false,"createdBy":"","createdAt":"","cancelReason":""})"},
      {replaced(BARE, R"("number":1)", R"("number":4294967295)") + "}",
       replaced(BARE_WRITTEN, R"("number":1)", R"("number":4294967295)")},
      {NINETEEN + "]", BARE_WRITTEN},
      {NINETEEN + R"(,null,null,null,null,"x"])", replaced(BARE_WRITTEN, R"("cancelReason":"")", R"("cancelReason":"x")")},
      // refusals
      {R"({"number":1,"status":"a_envoyer","origin":"VT","subject":"S","blocking":false,"createdBy":"u","createdAt":"t"})",
       "error: missing field `poste`"},
      {R"({"status":"a_envoyer","origin":"VT","poste":"P","subject":"S","blocking":false,"createdBy":"u"})",
       "error: missing field `number`"},
      {R"({"number":1,"status":"a_envoyer","origin":"VT","poste":"P","subject":"S","blocking":false,"createdBy":"u"})",
       "error: missing field `createdAt`"},
      {bare_plus(R"("Subject":"S")"), "error: unknown field `Subject`, " + FA_KEYS},
      {bare_plus(R"("id":"x")"), "error: unknown field `id`, " + FA_KEYS},
      {bare_plus(R"("poste":"P")"), "error: duplicate field `poste`", BARE_WRITTEN},
      {bare_plus(R"("reserve":null,"reserve":{"cahierId":"c","reserveId":"r","reserveNumber":3})"),
       "error: duplicate field `reserve`",
       written_with(R"("reserve":{"cahierId":"c","reserveId":"r","reserveNumber":3,"cahierTitle":""})", "createdBy")},
      {bare_plus(R"("orderNumber":null)"), "error: invalid type: null, expected a string"},
      {bare_plus(R"("centre":null)"), "error: invalid type: null, expected a string"},
      {bare_plus(R"("reprise":null)"), "error: invalid type: null, expected a boolean"},
      {replaced(BARE, R"("blocking":false)", R"("blocking":"false")") + "}", "error: invalid type: string \"false\", expected a boolean"},
      {replaced(BARE, R"("number":1)", R"("number":-1)") + "}", "error: invalid value: integer `-1`, expected u32"},
      {replaced(BARE, R"("number":1)", R"("number":4294967296)") + "}", "error: invalid value: integer `4294967296`, expected u32"},
      {replaced(BARE, R"("number":1)", R"("number":1.5)") + "}", "error: invalid type: floating point `1.5`, expected u32"},
      {replaced(BARE, R"("number":1)", R"("number":1e2)") + "}", "error: invalid type: floating point `100.0`, expected u32"},
      {bare_plus(R"("photos":[1])"), "error: invalid type: integer `1`, expected a string"},
      {bare_plus(R"("photos":null)"), "error: invalid type: null, expected a sequence"},
      {bare_plus(R"("sent":"N")"), "error: invalid type: string \"N\", expected struct Signature"},
      {bare_plus(R"("decision":true)"), "error: invalid type: boolean `true`, expected struct Decision"},
      {NINETEEN.substr(0, NINETEEN.size() - 4) + "]", "error: invalid length 18, expected struct FicheAnomalie with 24 elements"},
      {R"([1,"a_envoyer","VT","","P"])", "error: invalid length 10, expected struct FicheAnomalie with 24 elements"},
      {"[]", "error: invalid length 0, expected struct FicheAnomalie with 24 elements"},
      {R"([1,"a_envoyer","VT",null,"P","","","","","","S","","",false,false,null,[],"u","t"])",
       "error: invalid type: null, expected a string"},
      {R"("fiche")", "error: invalid type: string \"fiche\", expected struct FicheAnomalie"},
      {"7", "error: invalid type: integer `7`, expected struct FicheAnomalie"},
  };
  // Null is accepted for reserve and the four steps, which may be unset, but refused for members
  // that merely have a default, such as centre, reprise or photos. The third string in the
  // duplicate rows is the result when the last occurrence wins: reserve given as null and then as
  // an object ends up as the object.
  EXPECT_ROADS(FicheAnomalie, cases);

  // Nineteen positions plus four nulls, an empty cancelReason and a stray 1 make 25, one more than
  // the sheet has. This input stays out of the table because its error is worded differently on
  // each road.
  const std::string twenty_five = NINETEEN + R"(,null,null,null,null,"",1])";
  // The text reader takes its 24 elements and then meets a comma where the bracket should close,
  // so it cannot name a length. The place is stripped to compare the message alone.
  EXPECT_EQ(roads::without_place(roads::from_text<FicheAnomalie>(twenty_five)), "error: trailing characters");
  // Here the array is already in memory, so its full length is known and reported.
  EXPECT_EQ(roads::from_value<FicheAnomalie>(twenty_five), "error: invalid length 25, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<FicheAnomalie>(twenty_five), "error: invalid length 25, expected 24 elements in sequence");
}

// The step records follow the same reading rules as the sheet but differ in what they leave out on
// writing: an empty account disappears from a signature, while an empty cahierTitle stays in a
// reserve link.
TEST(FicheAnomalieSteps, ReadOnEveryRoad) {
  // Account is the one member of a signature with a default, so arrays of three and of four
  // elements both read. Two elements fail with length 2, the index of date. A name of spaces
  // passes here and is refused only by signature_ok. Account may be absent but not null.
  const Road signatures[] = {
      {R"({"name":"N","function":"F","date":"D"})", R"({"name":"N","function":"F","date":"D"})"},
      {R"({"date":"","account":"","name":"   ","function":""})", R"({"name":"   ","function":"","date":""})"},
      {R"(["N","F","D"])", R"({"name":"N","function":"F","date":"D"})"},
      {R"(["N","F","D","a"])", R"({"name":"N","function":"F","date":"D","account":"a"})"},
      {R"({"name":"N","function":"F","date":"D","account":null})", "error: invalid type: null, expected a string"},
      {R"({"name":"N","date":"D"})", "error: missing field `function`"},
      {R"({"name":"N","function":"F","date":"D","visa":"v"})",
       "error: unknown field `visa`, expected one of `name`, `function`, `date`, `account`"},
      {R"({"Name":"N","function":"F","date":"D"})",
       "error: unknown field `Name`, expected one of `name`, `function`, `date`, `account`"},
      {R"({"name":"N","function":"F","date":"D","date":"E"})", "error: duplicate field `date`",
       R"({"name":"N","function":"F","date":"E"})"},
      {R"(["N","F"])", "error: invalid length 2, expected struct Signature with 4 elements"},
      {R"({"name":"N","function":"F","date":5})", "error: invalid type: integer `5`, expected a string"},
      {"null", "error: invalid type: null, expected struct Signature"},
  };
  EXPECT_ROADS(Signature, signatures);

  // reserveNumber takes 0 to 4294967295 and must be written as an integer: 3.0 is refused although
  // its value is whole, and so is the string "3". cahierTitle is the one member that may be
  // absent.
  const Road links[] = {
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":0})",
       R"({"cahierId":"c","reserveId":"r","reserveNumber":0,"cahierTitle":""})"},
      {R"(["c","r",4294967295,"T"])", R"({"cahierId":"c","reserveId":"r","reserveNumber":4294967295,"cahierTitle":"T"})"},
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":4294967296})",
       "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":-1})", "error: invalid value: integer `-1`, expected u32"},
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":3.0})", "error: invalid type: floating point `3.0`, expected u32"},
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":"3"})", "error: invalid type: string \"3\", expected u32"},
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":null})", "error: invalid type: null, expected u32"},
      {R"({"cahierId":"c","reserveId":"r","reserveNumber":1,"cahierTitle":null})",
       "error: invalid type: null, expected a string"},
      {R"({"cahierId":"c","reserveNumber":1})", "error: missing field `reserveId`"},
      {R"(["c","r"])", "error: invalid length 2, expected struct ReserveLink with 4 elements"},
  };
  EXPECT_ROADS(ReserveLink, links);

  // A decision has a default for each of its five members, so an empty object or array is a
  // complete record. It is still written in full, with studyRequired as null, which keeps an empty
  // decision distinct from no decision on the sheet.
  const std::string empty_decision = R"({"studyRequired":null,"studyDate":"","studyBy":"","observations":"","decision":""})";
  // studyRequired has three states: null for unanswered, false and true. A string is not converted
  // to one of them, and no row can report an absent field because none is required.
  const Road decisions[] = {
      {"{}", empty_decision},
      {"[]", empty_decision},
      {R"({"studyRequired":null})", empty_decision},
      {R"([false,"2024-01-01","B","O","D"])",
       R"({"studyRequired":false,"studyDate":"2024-01-01","studyBy":"B","observations":"O","decision":"D"})"},
      {R"({"studyRequired":"oui"})", "error: invalid type: string \"oui\", expected a boolean"},
      {R"({"verdict":""})",
       "error: unknown field `verdict`, expected one of `studyRequired`, `studyDate`, `studyBy`, `observations`, `decision`"},
  };
  EXPECT_ROADS(Decision, decisions);
  // Six elements against five members, split by road for the same reason as the 25-element sheet:
  // the text reader sees leftover characters, the other two know the length.
  const std::string six = R"([true,"","","","",""])";
  EXPECT_EQ(roads::without_place(roads::from_text<Decision>(six)), "error: trailing characters");
  EXPECT_EQ(roads::from_value<Decision>(six), "error: invalid length 6, expected fewer elements in array");
  EXPECT_EQ(roads::from_content<Decision>(six), "error: invalid length 6, expected 5 elements in sequence");

  // Both members of a closure are required, and the signature can be neither null nor partial. An
  // error inside the signature surfaces as its own, so the absent date is reported as field `date`
  // without mention of the closure. An array of one element fails at index 1.
  const Road closures[] = {
      {R"({"observation":"","signature":{"name":"N","function":"F","date":"D"}})",
       R"({"observation":"","signature":{"name":"N","function":"F","date":"D"}})"},
      {R"(["o",["N","F","D"]])", R"({"observation":"o","signature":{"name":"N","function":"F","date":"D"}})"},
      {R"({"observation":"o"})", "error: missing field `signature`"},
      {R"({"observation":"o","signature":null})", "error: invalid type: null, expected struct Signature"},
      {R"({"observation":"o","signature":{"name":"N","function":"F"}})", "error: missing field `date`"},
      {R"(["o"])", "error: invalid length 1, expected struct Closure with 2 elements"},
      {R"({"observation":"o","signature":"N"})", "error: invalid type: string \"N\", expected struct Signature"},
  };
  EXPECT_ROADS(Closure, closures);
}

// A sent sheet with every member filled, and its text in declaration order.
const std::string FULL =
    R"({"number":42,"status":"ar_moe","origin":"Contrôles","orderNumber":"OS-7","poste":"Poste 1","centre":"Nord",)"
    R"("installation":"Signal","installationName":"C12","referenceDocs":"Plan 3 f°2","indice":"B",)"
    R"("subject":"Câble coupé","description":"Le câble est coupé.","proposals":"Remplacer","blocking":true,)"
    R"("reprise":false,"reserve":{"cahierId":"cv-1","reserveId":"r-1","reserveNumber":7,"cahierTitle":"VT — Poste 1"},)"
    R"("photos":["p2","p1"],"createdBy":"u-1","createdAt":"2024-03-01T08:00:00Z",)"
    R"("sent":{"name":"Ana DURAND","function":"Responsable VT","date":"2024-03-02","account":"u-1"},)"
    R"("acknowledged":{"name":"Marc PETIT","function":"MOE","date":"2024-03-04"},)"
    R"("decision":{"studyRequired":true,"studyDate":"2024-03-10","studyBy":"BE","observations":"Vu","decision":"Reprendre"},)"
    R"("closure":{"observation":"Câble remplacé","signature":{"name":"Ana DURAND","function":"","date":"2024-04-01"}},)"
    R"("cancelReason":""})";

// Parses the text anew on each call, so callers get independent sheets they may modify. Since the
// sheet comes out of the reader, a reading error shows up in each test that uses it.
FicheAnomalie full_sheet() { return common::from_text<FicheAnomalie>(FULL); }

TEST(FicheAnomalie, WritesMembersInDeclarationOrderAndAsAValueByName) {
  const FicheAnomalie sheet = full_sheet();
  // An exact text comparison: it fixes the order of members, the accents written unescaped, and
  // the absence of an account key in the signatures whose account is empty.
  EXPECT_EQ(common::to_text(sheet), FULL);
  const nlohmann::json value = common::to_value(sheet);
  // nlohmann::json keeps object keys sorted by name, so the value cannot be compared with FULL
  // directly. FULL is parsed and written back first, which puts both sides in the same order.
  EXPECT_EQ(common::write_json(value), common::write_json(common::parse_json(FULL)));
  EXPECT_EQ(common::from_value<FicheAnomalie>(value), sheet);
  // The registry reads the `fa` argument through nlohmann's conversion.
  EXPECT_EQ(value.get<FicheAnomalie>(), sheet);
  EXPECT_EQ(nlohmann::json(sheet), value);
  // The array form has to follow declaration order, which the value no longer holds, so the keys
  // are listed by hand. at() throws for an absent key; it works here because the full sheet writes
  // each of the 24 members, including the empty cancelReason.
  nlohmann::json as_array = nlohmann::json::array();
  for (const std::string_view key : {"number", "status", "origin", "orderNumber", "poste", "centre", "installation",
                                     "installationName", "referenceDocs", "indice", "subject", "description",
                                     "proposals", "blocking", "reprise", "reserve", "photos", "createdBy", "createdAt",
                                     "sent", "acknowledged", "decision", "closure", "cancelReason"})
    as_array.push_back(value.at(std::string(key)));
  EXPECT_EQ(as_array.get<FicheAnomalie>(), sheet);
  // The conversion has to raise the protocol's own ReadError and not an nlohmann exception, so
  // that callers catch one type for both ways of reading.
  EXPECT_THROW((void)nlohmann::json("fiche").get<FicheAnomalie>(), common::ReadError);
}

// Equality carries weight elsewhere: the change rule's "identical sheet" depends on it, so a
// member left out of the comparison would let an edit go unnoticed.
TEST(FicheAnomalie, ComparesEveryMemberExactly) {
  const FicheAnomalie sheet = full_sheet();
  // Each entry touches a single detail, some of them nested inside optional records. studyRequired
  // is true in the full sheet, so unsetting it and making it false are two separate differences.
  // Photo order, a trailing space and letter case count as well.
  const std::vector<std::pair<const char*, std::function<void(FicheAnomalie&)>>> changes = {
      {"photos reordered", [](FicheAnomalie& s) { std::swap(s.photos[0], s.photos[1]); }},
      {"account of the sender", [](FicheAnomalie& s) { s.sent->account.clear(); }},
      {"study required unset", [](FicheAnomalie& s) { s.decision->study_required.reset(); }},
      {"study required false", [](FicheAnomalie& s) { s.decision->study_required = false; }},
      {"closing date", [](FicheAnomalie& s) { s.closure->signature.date = "2024-04-02"; }},
      {"closure observation", [](FicheAnomalie& s) { s.closure->observation += " "; }},
      {"reserve number", [](FicheAnomalie& s) { s.reserve->reserve_number = 8; }},
      {"reserve title", [](FicheAnomalie& s) { s.reserve->cahier_title.clear(); }},
      {"no reserve", [](FicheAnomalie& s) { s.reserve.reset(); }},
      {"reprise", [](FicheAnomalie& s) { s.reprise = true; }},
      {"subject letter case", [](FicheAnomalie& s) { s.subject = "câble coupé"; }},
  };
  // Two sheets parsed separately must be equal, which shows that the inequalities below come from
  // the changes and not from the comparison refusing everything.
  EXPECT_EQ(full_sheet(), sheet);
  for (const auto& [what, change] : changes) {
    // A fresh copy for each change keeps the differences from piling up; otherwise a member that
    // is not compared would be masked by an earlier change.
    FicheAnomalie other = sheet;
    change(other);
    EXPECT_NE(other, sheet) << what;
  }
}

// The date must name a real day: 29 February passes in 2024 and fails in 2023. Its form is looser
// than AAAA-MM-JJ, since 2024-1-5 and a leading space are accepted, but anything after the day is
// refused, be it a space or a time.
TEST(FicheAnomalie, SignatureCheck) {
  // Limits count bytes, not letters: name and function take up to 300, account up to 100. "é" is
  // two bytes in UTF-8, so 150 of them fill the name and 151, at 302 bytes, exceed it. Spaces
  // around the name count too: 299 letters and two spaces make 301. A name of blanks alone fails,
  // Unicode spaces included, whereas function may be blank. A NUL byte is refused in any of the
  // three, and those strings are built with an explicit length because a plain literal would stop
  // at the NUL.
  const struct {
    Signature signature;
    bool ok;
  } cases[] = {
      {{"Ana", "", "2024-02-29", ""}, true},
      {{"Ana", "", "2024-1-5", ""}, true},
      {{"Ana", "", " 2024-01-05", ""}, true},
      {{"Ana", "", "2023-02-29", ""}, false},
      {{"Ana", "", "2024-02-30", ""}, false},
      {{"Ana", "", "2024-13-01", ""}, false},
      {{"Ana", "", "30/01/2024", ""}, false},
      {{"Ana", "", "2024-01-05 ", ""}, false},
      {{"Ana", "", "2024-01-05T10:00", ""}, false},
      {{"Ana", "", "", ""}, false},
      {{"   ", "", "2024-01-05", ""}, false},
      {{"", "", "2024-01-05", ""}, false},
      {{"\u00a0\u3000", "", "2024-01-05", ""}, false},
      {{std::string(300, 'n'), "", "2024-01-05", ""}, true},
      {{std::string(301, 'n'), "", "2024-01-05", ""}, false},
      {{repeat("é", 150), "", "2024-01-05", ""}, true},
      {{repeat("é", 151), "", "2024-01-05", ""}, false},
      {{" " + std::string(299, 'n') + " ", "", "2024-01-05", ""}, false},
      {{"Ana", std::string(300, 'f'), "2024-01-05", ""}, true},
      {{"Ana", std::string(301, 'f'), "2024-01-05", ""}, false},
      {{"Ana", "  ", "2024-01-05", ""}, true},
      {{"Ana", "", "2024-01-05", std::string(100, 'a')}, true},
      {{"Ana", "", "2024-01-05", std::string(101, 'a')}, false},
      {{std::string("A\0a", 3), "", "2024-01-05", ""}, false},
      {{"Ana", std::string("\0", 1), "2024-01-05", ""}, false},
      {{"Ana", "", "2024-01-05", std::string("u\0", 2)}, false},
  };
  // The failure message prints sizes for the name, function and account, as these can be hundreds
  // of characters long or hold a NUL; the date is short enough to show as it is.
  for (const auto& c : cases)
    EXPECT_EQ(signature_ok(c.signature), c.ok) << c.signature.name.size() << " " << c.signature.function.size()
                                                << " [" << c.signature.date << "] " << c.signature.account.size();
}

// A sheet that passes the check, in "a_envoyer".
FicheAnomalie draft() {
  // Tests that need an invalid sheet start from this one and break a single thing, so the expected
  // message has one possible source. The author "u-1" matches the user who acts in ChangeRule;
  // another value would turn the creation rows into fa_invalid_creation.
  FicheAnomalie sheet;
  sheet.number = 1;
  sheet.status = "a_envoyer";
  sheet.origin = "VT";
  sheet.poste = "Poste 1";
  sheet.subject = "Câble coupé";
  sheet.created_by = "u-1";
  sheet.created_at = "2024-03-01T08:00:00Z";
  return sheet;
}

// The date is passed on unchecked, so that a case can also build a signature with an empty or
// impossible date. Name and function pass the check, leaving the date as the one thing that can
// fail.
Signature signed_on(std::string date) { return {"Ana DURAND", "Responsable VT", std::move(date), ""}; }

// Only the first problem is reported, so the order of the checks is part of what callers see. A
// number out of 1 to 99999 comes before an unknown status or origin, that before a blank subject,
// and an overlong text before bad photos.
TEST(FicheAnomalie, CheckReportsTheFirstProblem) {
  using Change = std::function<void(FicheAnomalie&)>;
  // Two bytes, neither blank nor too long, so the NUL is the sole reason for a refusal. The length
  // must be given, since construction from the bare literal would end at the NUL and yield a valid
  // "x".
  const std::string nul("x\0", 2);
  // Text limits are in bytes: 600 for the subject, 300 for poste, 40 for indice, 8000 for the long
  // texts. 300 two-byte letters fill the subject exactly, 301 make 602. A NUL gets the same
  // message as excess length. A sheet holds at most 12 photos, each id non-empty and up to 64
  // bytes long. In a reserve the ids follow the same 64-byte limit and the title may be empty or
  // reach 300.
  const struct {
    const char* what;
    Change change;
    // No value means the sheet passes. Otherwise it is the exact French message, so rewording one
    // breaks these rows.
    std::optional<std::string_view> message;
  } cases[] = {
      {"a draft", [](FicheAnomalie&) {}, std::nullopt},
      {"the full sheet", [](FicheAnomalie& s) { s = full_sheet(); }, std::nullopt},
      {"number 99999", [](FicheAnomalie& s) { s.number = 99'999; }, std::nullopt},
      {"number 0", [](FicheAnomalie& s) { s.number = 0; }, "numéro de FA invalide"},
      {"number 100000", [](FicheAnomalie& s) { s.number = 100'000; }, "numéro de FA invalide"},
      {"number 0 hides the rest", [](FicheAnomalie& s) { s = FicheAnomalie{}; }, "numéro de FA invalide"},
      {"origin vt", [](FicheAnomalie& s) { s.origin = "vt"; }, "statut ou origine inconnu"},
      {"origin Controles", [](FicheAnomalie& s) { s.origin = "Controles"; }, "statut ou origine inconnu"},
      {"origin Contrôles", [](FicheAnomalie& s) { s.origin = "Contrôles"; }, std::nullopt},
      {"origin Essais", [](FicheAnomalie& s) { s.origin = "Essais"; }, std::nullopt},
      {"status Envoyee", [](FicheAnomalie& s) { s.status = "Envoyee"; }, "statut ou origine inconnu"},
      {"unknown status and blank subject",
       [](FicheAnomalie& s) {
         // Two faults at once, to show which is reported: the unknown status hides the blank
         // subject.
         s.status = "brouillon";
         s.subject = " ";
       },
       "statut ou origine inconnu"},
      {"subject of 600 bytes", [](FicheAnomalie& s) { s.subject = std::string(600, 's'); }, std::nullopt},
      {"subject of 601 bytes", [](FicheAnomalie& s) { s.subject = std::string(601, 's'); }, "objet manquant ou trop long"},
      {"subject of 300 two-byte letters", [](FicheAnomalie& s) { s.subject = repeat("é", 300); }, std::nullopt},
      {"subject of 301 two-byte letters", [](FicheAnomalie& s) { s.subject = repeat("é", 301); },
       "objet manquant ou trop long"},
      {"subject of three spaces", [](FicheAnomalie& s) { s.subject = "   "; }, "objet manquant ou trop long"},
      {"subject holding NUL", [nul](FicheAnomalie& s) { s.subject = nul; }, "objet manquant ou trop long"},
      {"blank poste, centre filled",
       [](FicheAnomalie& s) {
         // A space and a tab count as blank, and a filled centre does not make up for it, although
         // the message names both.
         s.poste = " \t";
         s.centre = "Nord";
       },
       "poste / centre manquant"},
      {"poste of 301 bytes", [](FicheAnomalie& s) { s.poste = std::string(301, 'p'); }, "texte trop long"},
      {"poste holding NUL", [nul](FicheAnomalie& s) { s.poste = nul; }, "texte trop long"},
      {"indice of 40 bytes", [](FicheAnomalie& s) { s.indice = std::string(40, 'i'); }, std::nullopt},
      {"indice of 41 bytes", [](FicheAnomalie& s) { s.indice = std::string(41, 'i'); }, "texte trop long"},
      {"reference docs of 601 bytes", [](FicheAnomalie& s) { s.reference_docs = std::string(601, 'r'); },
       "texte trop long"},
      {"description of 8000 bytes", [](FicheAnomalie& s) { s.description = std::string(8000, 'd'); }, std::nullopt},
      {"proposals of 8001 bytes", [](FicheAnomalie& s) { s.proposals = std::string(8001, 'd'); }, "texte trop long"},
      {"empty creation", [](FicheAnomalie& s) { s.created_by = s.created_at = ""; }, std::nullopt},
      {"createdBy of 101 bytes", [](FicheAnomalie& s) { s.created_by = std::string(101, 'u'); }, "texte trop long"},
      {"createdAt of 65 bytes", [](FicheAnomalie& s) { s.created_at = std::string(65, 't'); }, "texte trop long"},
      {"cancel reason holding NUL", [nul](FicheAnomalie& s) { s.cancel_reason = nul; }, "texte trop long"},
      {"long text before bad photos",
       [](FicheAnomalie& s) {
         // Both the 301-byte installation and the 13 photos are out of bounds; the text limit is
         // examined first.
         s.installation = std::string(301, 'i');
         s.photos.assign(13, "p");
       },
       "texte trop long"},
      {"12 photos", [](FicheAnomalie& s) { s.photos.assign(12, std::string(64, 'p')); }, std::nullopt},
      {"13 photos", [](FicheAnomalie& s) { s.photos.assign(13, "p"); }, "photos invalides (12 au plus)"},
      {"an empty photo", [](FicheAnomalie& s) { s.photos = {"p", ""}; }, "photos invalides (12 au plus)"},
      {"a photo of 65 bytes", [](FicheAnomalie& s) { s.photos = {std::string(65, 'p')}; },
       "photos invalides (12 au plus)"},
      {"a reserve with an empty title", [](FicheAnomalie& s) { s.reserve = ReserveLink{"c", "r", 0, ""}; }, std::nullopt},
      {"a reserve with a 300-byte title",
       [](FicheAnomalie& s) { s.reserve = ReserveLink{std::string(64, 'c'), std::string(64, 'r'), 0, std::string(300, 't')}; },
       std::nullopt},
      {"a reserve without id", [](FicheAnomalie& s) { s.reserve = ReserveLink{"c", "", 1, ""}; },
       "réserve d'origine invalide"},
      {"a notebook id of 65 bytes", [](FicheAnomalie& s) { s.reserve = ReserveLink{std::string(65, 'c'), "r", 1, ""}; },
       "réserve d'origine invalide"},
      {"a title of 301 bytes", [](FicheAnomalie& s) { s.reserve = ReserveLink{"c", "r", 1, std::string(301, 't')}; },
       "réserve d'origine invalide"},
      {"a title holding NUL", [nul](FicheAnomalie& s) { s.reserve = ReserveLink{"c", "r", 1, nul}; },
       "réserve d'origine invalide"},
      {"sent without date",
       [](FicheAnomalie& s) {
         // The sent step is present, so the status requirement is met and the empty date is what
         // fails. The signature is examined before the steps are matched to the status.
         s.status = "envoyee";
         s.sent = signed_on("");
       },
       "signature incomplète (nom et date AAAA-MM-JJ)"},
      {"acknowledged on no day",
       [](FicheAnomalie& s) {
         // The sending signature is sound, which leaves 30 February on the acknowledgement as the
         // only fault.
         s.status = "ar_moe";
         s.sent = signed_on("2024-03-02");
         s.acknowledged = signed_on("2024-02-30");
       },
       "signature incomplète (nom et date AAAA-MM-JJ)"},
      {"a decision without study date", [](FicheAnomalie& s) { s.decision = Decision{}; }, std::nullopt},
      {"a study date of 2024-02-30", [](FicheAnomalie& s) { s.decision = Decision{true, "2024-02-30", "", "", ""}; },
       "décision MOE invalide"},
      {"a study date day first", [](FicheAnomalie& s) { s.decision = Decision{true, "31/12/2024", "", "", ""}; },
       "décision MOE invalide"},
      {"a decision of 8001 bytes", [](FicheAnomalie& s) { s.decision = Decision{{}, "", "", "", std::string(8001, 'd')}; },
       "décision MOE invalide"},
      {"a study by of 301 bytes", [](FicheAnomalie& s) { s.decision = Decision{{}, "", std::string(301, 'b'), "", ""}; },
       "décision MOE invalide"},
      {"a closure with a blank signer",
       [](FicheAnomalie& s) {
         // The closure is present and its date is real; the single space as name makes it
         // incomplete. Closure signatures get their own message, different from that of sent and
         // acknowledged.
         s.status = "cloturee";
         s.closure = Closure{"fait", {" ", "", "2024-04-01", ""}};
       },
       "clôture incomplète (nom et date)"},
      {"a closure observation of 8001 bytes",
       [](FicheAnomalie& s) {
         // The signature is good and only the observation is one byte over 8000, yet the message
         // is the one about name and date: each problem inside a closure shares it.
         s.status = "cloturee";
         s.closure = Closure{std::string(8001, 'o'), signed_on("2024-04-01")};
       },
       "clôture incomplète (nom et date)"},
      {"a draft carrying a closure", [](FicheAnomalie& s) { s.closure = Closure{"", signed_on("2024-04-01")}; },
       std::nullopt},
      {"a draft carrying sent", [](FicheAnomalie& s) { s.sent = signed_on("2024-03-02"); },
       "étape manquante pour ce statut"},
      {"sent without sent", [](FicheAnomalie& s) { s.status = "envoyee"; }, "étape manquante pour ce statut"},
      {"ar_moe without acknowledgement",
       [](FicheAnomalie& s) {
         // "ar_moe" needs the acknowledgement on top of the sending, so a sheet that has just been
         // sent cannot take this status by itself.
         s.status = "ar_moe";
         s.sent = signed_on("2024-03-02");
       },
       "étape manquante pour ce statut"},
      {"closed without closure",
       [](FicheAnomalie& s) {
         // Being sent does not replace the closure that "cloturee" requires.
         s.status = "cloturee";
         s.sent = signed_on("2024-03-02");
       },
       "étape manquante pour ce statut"},
      {"closed without being sent",
       [](FicheAnomalie& s) {
         // The counterpart of the row above: the closure alone is enough for "cloturee", with no
         // sending step. A draft, for its part, may carry a closure but not a sending signature,
         // which is what lets a reprise sheet stay in "a_envoyer".
         s.status = "cloturee";
         s.closure = Closure{"", signed_on("2024-04-01")};
       },
       std::nullopt},
      {"cancelled with a blank reason",
       [](FicheAnomalie& s) {
         // A space and a newline count as no reason, and the problem is reported as an absent step
         // rather than as a bad text.
         s.status = "annulee";
         s.cancel_reason = " \n";
       },
       "étape manquante pour ce statut"},
      {"cancelled with a reason",
       [](FicheAnomalie& s) {
         // The reason is the only thing a cancellation needs; an unsent sheet can be cancelled.
         s.status = "annulee";
         s.cancel_reason = "doublon";
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case starts from a new draft, which its change may adjust or replace entirely.
    FicheAnomalie sheet = draft();
    c.change(sheet);
    EXPECT_EQ(sheet.issue(), c.message) << c.what;
    EXPECT_EQ(sheet.valid(), !c.message.has_value()) << c.what;
    // The payload's check has to agree with the sheet's own, so that a sheet refused directly is
    // refused as well when it arrives wrapped.
    EXPECT_EQ(sync_protocol::Payload(sheet).validate(), !c.message.has_value()) << c.what;
  }
}

// The projection blanks whatever the later steps add or alter. It also drops photos and sent,
// which ChangeRule nevertheless expects to be frozen after sending, so comparing projections is
// not enough by itself to detect a change to a sent sheet.
TEST(FicheAnomalie, ContentKeepsWhatMayNotChangeOnceSent) {
  const FicheAnomalie sheet = full_sheet();
  const FicheAnomalie content = sheet.content();
  EXPECT_EQ(content.status, "");
  EXPECT_EQ(content.cancel_reason, "");
  EXPECT_TRUE(content.photos.empty());
  EXPECT_FALSE(content.sent || content.acknowledged || content.decision || content.closure);
  // Built by clearing exactly the expected members of the full sheet, so the equality below also
  // proves that nothing else was touched. A member newly added to the sheet counts as content
  // unless it is cleared here and in content().
  FicheAnomalie expected = sheet;
  expected.status = expected.cancel_reason = "";
  expected.photos.clear();
  expected.sent.reset();
  expected.acknowledged.reset();
  expected.decision.reset();
  expected.closure.reset();
  EXPECT_EQ(content, expected);
  EXPECT_EQ(content.reserve, sheet.reserve);
  // The series is lower case and without accent, unlike the origin "Contrôles" it derives from.
  EXPECT_EQ(sheet.series(), "controles");
  EXPECT_EQ(draft().series(), "vt");
}

// A reprise sheet an agent may create: raised from a lifted reserve, closed, not sent.
FicheAnomalie reprise() {
  // The status stays "a_envoyer" while a closure is present, a combination the check allows. The
  // reprise flag, the reserve and the closure are all needed for an agent: the rows in ChangeRule
  // remove the last two in turn and get fa_manager_required.
  FicheAnomalie sheet = draft();
  sheet.reprise = true;
  sheet.reserve = ReserveLink{"cv-1", "r-1", 3, "VT — Poste 1"};
  sheet.closure = Closure{"Repris par l'entreprise", signed_on("2024-03-05")};
  return sheet;
}

// Two photos and a reserve are there so that the frozen rows have something to reorder and to
// edit. "envoyee" goes with the sent signature; without it the sheet would fail as invalid before
// the freezing rule could be seen.
FicheAnomalie sent_sheet() {
  FicheAnomalie sheet = draft();
  sheet.status = "envoyee";
  sheet.photos = {"p1", "p2"};
  sheet.reserve = ReserveLink{"cv-1", "r-1", 3, ""};
  sheet.sent = signed_on("2024-03-02");
  return sheet;
}

// Validity comes first, even before the role: an agent's invalid reprise gives fa_invalid, not
// fa_manager_required. Identity is the number, the author, the creation time and the series of the
// origin, so VT may become Essais but not Contrôles. It outranks freezing: a new number on a sent
// sheet gives fa_identity_immutable.
TEST(FicheAnomalie, ChangeRule) {
  using Change = std::function<void(FicheAnomalie&)>;
  const auto none = [](FicheAnomalie&) {};
  // An empty optional marks a creation; the loop turns it into a null `stored` pointer.
  const std::optional<FicheAnomalie> new_sheet;
  // `change` is applied to a copy of `proposed`, never to `stored`, so rows that give the same
  // sheet twice differ by that change alone. `code` without a value means the change is allowed.
  const struct {
    const char* what;
    std::optional<FicheAnomalie> stored;
    FicheAnomalie proposed;
    Change change;
    bool manager;
    std::optional<std::string_view> code;
  } cases[] = {
      // creations
      {"a manager creates a draft", new_sheet, draft(), none, true, std::nullopt},
      {"a manager creates an acknowledged sheet", new_sheet, full_sheet(), none, true, std::nullopt},
      {"a manager creates for another", new_sheet, draft(), [](FicheAnomalie& s) { s.created_by = "u-2"; }, true,
       "fa_invalid_creation"},
      {"an invalid creation", new_sheet, draft(), [](FicheAnomalie& s) { s.subject = ""; }, true, "fa_invalid"},
      {"an agent creates a reprise", new_sheet, reprise(), none, false, std::nullopt},
      {"an agent creates a reprise for another", new_sheet, reprise(), [](FicheAnomalie& s) { s.created_by = "u-2"; },
       false, "fa_invalid_creation"},
      {"an agent creates a plain draft", new_sheet, draft(), none, false, "fa_manager_required"},
      {"an agent creates a reprise without closure", new_sheet, reprise(), [](FicheAnomalie& s) { s.closure.reset(); },
       false, "fa_manager_required"},
      {"an agent creates a reprise without reserve", new_sheet, reprise(), [](FicheAnomalie& s) { s.reserve.reset(); },
       false, "fa_manager_required"},
      {"an agent creates a reprise with a decision", new_sheet, reprise(),
       [](FicheAnomalie& s) { s.decision = Decision{}; }, false, "fa_manager_required"},
      {"an agent creates a closed reprise", new_sheet, reprise(), [](FicheAnomalie& s) { s.status = "cloturee"; },
       false, "fa_manager_required"},
      {"an agent creates an invalid reprise", new_sheet, reprise(), [](FicheAnomalie& s) { s.number = 0; }, false,
       "fa_invalid"},
      // an agent never changes a stored sheet
      {"an agent saves a stored reprise unchanged", reprise(), reprise(), none, false, "fa_manager_required"},
      {"an agent saves an invalid change", reprise(), reprise(), [](FicheAnomalie& s) { s.poste = ""; }, false,
       "fa_invalid"},
      // identity
      {"origin VT to Essais", draft(), draft(), [](FicheAnomalie& s) { s.origin = "Essais"; }, true, std::nullopt},
      {"origin VT to Contrôles", draft(), draft(), [](FicheAnomalie& s) { s.origin = "Contrôles"; }, true,
       "fa_identity_immutable"},
      {"another number", draft(), draft(), [](FicheAnomalie& s) { s.number = 2; }, true, "fa_identity_immutable"},
      {"another author", draft(), draft(), [](FicheAnomalie& s) { s.created_by = "u-2"; }, true, "fa_identity_immutable"},
      {"another creation time", draft(), draft(), [](FicheAnomalie& s) { s.created_at = "2024-03-01T08:00:01Z"; }, true,
       "fa_identity_immutable"},
      {"another number of a sent sheet", full_sheet(), full_sheet(), [](FicheAnomalie& s) { s.number = 43; }, true,
       "fa_identity_immutable"},
      // before sending, everything else is free
      {"a draft rewritten", draft(), draft(),
       [](FicheAnomalie& s) {
         // What counts is whether the stored sheet was sent. Content can therefore still change in
         // the very save that sends it; the same edits one save later would give fa_sent_frozen.
         s.subject = "Autre";
         s.blocking = true;
         s.photos = {"p9"};
         s.reserve = ReserveLink{"cv-2", "r-2", 1, ""};
         s.status = "envoyee";
         s.sent = signed_on("2024-03-02");
       },
       true, std::nullopt},
      {"a reprise saved again by a manager", reprise(), reprise(), none, true, std::nullopt},
      {"a reprise's closure changed before sending", reprise(), reprise(),
       [](FicheAnomalie& s) { s.closure->observation = "Autre"; }, true, std::nullopt},
      // after sending
      {"acknowledged", sent_sheet(), sent_sheet(),
       [](FicheAnomalie& s) {
         // Adding later steps is the progress a sent sheet is meant to make, so it does not count
         // as altering the frozen part.
         s.status = "ar_moe";
         s.acknowledged = signed_on("2024-03-04");
       },
       true, std::nullopt},
      {"a decision added", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.decision = Decision{false, "", "", "", "OK"}; },
       true, std::nullopt},
      {"closed", sent_sheet(), sent_sheet(),
       [](FicheAnomalie& s) {
         // A sent sheet can be closed directly, without passing through acknowledgement or
         // decision.
         s.status = "cloturee";
         s.closure = Closure{"fait", signed_on("2024-04-01")};
       },
       true, std::nullopt},
      {"cancelled", sent_sheet(), sent_sheet(),
       [](FicheAnomalie& s) {
         // The reason must come with the status in the same save: the last row sets "annulee"
         // alone and gets fa_invalid.
         s.status = "annulee";
         s.cancel_reason = "doublon";
       },
       true, std::nullopt},
      {"subject after sending", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.subject = "Autre"; }, true,
       "fa_sent_frozen"},
      {"blocking after sending", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.blocking = true; }, true,
       "fa_sent_frozen"},
      {"reserve after sending", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.reserve->reserve_number = 4; },
       true, "fa_sent_frozen"},
      {"photos reordered after sending", sent_sheet(), sent_sheet(),
       [](FicheAnomalie& s) { std::swap(s.photos[0], s.photos[1]); }, true, "fa_sent_frozen"},
      {"sent dropped", sent_sheet(), sent_sheet(),
       [](FicheAnomalie& s) {
         // Both lines are needed to isolate the rule. A draft that still carries sent, or an
         // "envoyee" without it, would be refused as invalid; undone together they form a valid
         // draft, so the refusal comes from the stored sending.
         s.sent.reset();
         s.status = "a_envoyer";
       },
       true, "fa_sent_frozen"},
      {"sent dated again", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.sent->date = "2024-03-03"; }, true,
       "fa_sent_frozen"},
      {"sent with an account", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.sent->account = "u-1"; }, true,
       "fa_sent_frozen"},
      {"sent and cancelled without reason", sent_sheet(), sent_sheet(), [](FicheAnomalie& s) { s.status = "annulee"; },
       true, "fa_invalid"},
  };
  for (const auto& c : cases) {
    FicheAnomalie proposed = c.proposed;
    c.change(proposed);
    // The pointer leads into the optional held by the case, which outlives the call.
    const FicheAnomalie* stored = c.stored ? &*c.stored : nullptr;
    EXPECT_EQ(proposed.change_allowed(stored, "u-1", c.manager), c.code) << c.what;
  }

  // Stored closed or cancelled: only the identical sheet goes through.
  FicheAnomalie closed = full_sheet();
  closed.status = "cloturee";
  FicheAnomalie cancelled = sent_sheet();
  cancelled.status = "annulee";
  // Without a reason the cancelled sheet would be invalid, and saving it unchanged would fail for
  // that instead.
  cancelled.cancel_reason = "doublon";
  for (const FicheAnomalie& stored : {closed, cancelled}) {
    // The user "u-9" is not the author "u-1", yet the identical save goes through: the author is
    // matched to the user on creation, not on later saves by a manager.
    EXPECT_EQ(stored.change_allowed(&stored, "u-9", true), std::nullopt) << stored.status;
    // The reopened sheet is made valid in itself, with its reason cleared and an acknowledgement
    // signed, so that only the stored state can refuse it.
    FicheAnomalie reopened = stored;
    reopened.status = "ar_moe";
    reopened.cancel_reason.clear();
    reopened.acknowledged = signed_on("2024-03-04");
    EXPECT_EQ(reopened.change_allowed(&stored, "u-9", true), "fa_closed") << stored.status;
    FicheAnomalie retitled = stored;
    retitled.description += ".";
    EXPECT_EQ(retitled.change_allowed(&stored, "u-9", true), "fa_closed") << stored.status;
  }
}

// The data may come before its kind, in which case the reader cannot yet know which type to build.
// The three inputs cover kind first, data first and the two-element array, and each is written
// back with kind first.
TEST(FicheAnomalie, TravelsInThePayloadOnEveryRoad) {
  const std::string data = common::to_text(full_sheet());
  const std::string written = R"({"kind":"fiche_anomalie","data":)" + data + "}";
  for (const std::string& input : {written, R"({"data":)" + data + R"(,"kind":"fiche_anomalie"})",
                                   R"(["fiche_anomalie",)" + data + "]"}) {
    EXPECT_EQ(roads::from_text<sync_protocol::Payload>(input), written);
    EXPECT_EQ(roads::from_value<sync_protocol::Payload>(input), written);
    EXPECT_EQ(roads::from_content<sync_protocol::Payload>(input), written);
  }
  const auto payload = common::from_text<sync_protocol::Payload>(written);
  // The pointer is null when the payload holds another kind, so this confirms that the kind
  // selected the sheet type and not merely that the text was read.
  ASSERT_NE(payload.get_if<FicheAnomalie>(), nullptr);
  EXPECT_TRUE(payload.validate());
  // With data first, the sheet is only built once the kind is known, so the error is placed there:
  // column 44 is the closing quote of "fiche_anomalie", whereas the incomplete data ended at
  // column 20. `status` is named because it is the first required member after the number that was
  // given.
  EXPECT_EQ(roads::from_text<sync_protocol::Payload>(R"({"data":{"number":1},"kind":"fiche_anomalie"})"),
            "error: missing field `status` at line 1 column 44");
}

}  // namespace fiche_anomalie_test
