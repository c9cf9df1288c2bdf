// The store-free rules of the anomaly sheets: the poste mark scan and its
// fall-backs, the derived identifier, the sheets built from one notebook's
// lifted reserves, and the texts of the mail settings.
#include "fiches_anomalie/rules.hpp"
#include "tests/domain/app_error_print.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fiches_anomalie_rules_test {

namespace fa = fiches_anomalie;
using sync_protocol::cahier_vt::CahierVt;
using sync_protocol::cahier_vt::Fiche;
using sync_protocol::cahier_vt::Installation;
using sync_protocol::cahier_vt::Lift;
using sync_protocol::cahier_vt::Reserve;

// Each row pairs a text with the mark expected from it. A found mark comes back normalised:
// keyword in capitals, one space, then the number with its optional letter in capitals. No mark
// gives nullopt, not an empty string.
TEST(PosteMark, KeywordsAtTheStartOfAWordWithTheirNumber) {
  struct Case {
    std::string text;
    std::optional<std::string> mark;
  };
  // One hyphen, with or without blanks around it, may stand between keyword and number, so "PRS  -
  // 7 nord" gives "PRS 7" while "PRCI --12" gives nothing. The number takes at most one letter and
  // the word must then end: "2B" passes, "12BC" and "12b2" do not. With two marks in a text the
  // first wins, as in "PAI 1 et PRG 2".
  const Case cases[] = {
      {"Cahier VT poste PRCI 12", "PRCI 12"},
      {"Travaux prs-3a", "PRS 3A"},
      {"Poste PRCI12", "PRCI 12"},
      {"SEI+ 4", "SEI+ 4"},
      {"sei 4", "SEI 4"},
      {"PRS  -  7 nord", "PRS 7"},
      {"(PMV 2B)", "PMV 2B"},
      {"PAI 1 et PRG 2", "PAI 1"},
      {"\xC3\xA9PRS 3 puis CAI 9", "CAI 9"},  // a letter (é) stands before the first keyword
      {"SPRCI 12", std::nullopt},
      {"PRCI 12BC", std::nullopt},
      {"PRCI 12b2", std::nullopt},
      {"PRCI --12", std::nullopt},
      {"PRCI", std::nullopt},
      {"PRCI ", std::nullopt},
      {"PRCI A", std::nullopt},
      {"PRCI 1\xC3\xA9", std::nullopt},  // é is a letter: the word goes on
      {"PRCI 12 \xE2\x80\x94 PAR 3", "PRCI 12"},
      {"PRS 5\xC2\xB0", "PRS 5"},  // ° ends the word
      {"", std::nullopt},
  };
  // The text is streamed into the message because the loop goes on after a failed row, and nothing
  // else would tell which row it was.
  for (const Case& c : cases) EXPECT_EQ(fa::poste_mark(c.text), c.mark) << c.text;
}

// The poste is looked for as a mark in the title, location, perimeter and chantier, in that order.
// Without a mark, what follows the word "poste" in the title is used, and failing that the title
// itself.
TEST(PosteMark, CoverPageTextsInOrderThenTheTitle) {
  struct Case {
    std::string title, location, perimeter, chantier, poste;
  };
  // In the second row the title has no mark, so PRS 1 from the location wins over PAR 2 and PRG 3.
  // " Gare du Nord " is trimmed, yet "Poste " with nothing after the word comes back with its
  // blank.
  const Case cases[] = {
      {"Cahier VT poste PRCI 12", "PRS 1", "", "", "PRCI 12"},
      {"Cahier VT", "Gare PRS 1", "PAR 2", "PRG 3", "PRS 1"},
      {"Cahier VT", "", "", "chantier pmv 8", "PMV 8"},
      {"Cahier VT poste Saint-Jean", "", "", "", "Saint-Jean"},
      {"CAHIER DE CONTR\xC3\x94LES POSTE  Lyon ", "", "", "", "Lyon"},
      {"Cahier poste Nord", "", "", "", "Nord"},
      {"Gare du Nord", "", "", "", "Gare du Nord"},
      {" Gare du Nord ", "", "", "", "Gare du Nord"},
      {"Poste ", "", "", "", "Poste "},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    sync_protocol::cahier_vt::Header header;
    header.title = c.title;
    header.location = c.location;
    header.perimeter = c.perimeter;
    header.chantier = c.chantier;
    EXPECT_EQ(fa::notebook_poste(header), c.poste) << c.title;
  }
}

// The literal pins the derivation: the hash of both ids cut to 16 bytes, with the UUID version and
// variant bits set. The same notebook and reserve thus get the same id on each run; a changed
// prefix, separator or order of ids fails here.
TEST(RepriseId, DerivedFromNotebookAndReserve) {
  // python3: uuid.UUID(bytes=hashlib.sha256(b"fa-reprise:cv-4:r-12").digest()[:16], version=4)
  EXPECT_EQ(fa::reprise_id("cv-4", "r-12"), "acb0f1ac-88f6-49f4-8e5b-2b6804afbd72");
  // The notebook's id takes part, so a reserve id that occurs in two notebooks still gives two
  // sheet ids.
  EXPECT_NE(fa::reprise_id("cv-4", "r-12"), fa::reprise_id("cv-5", "r-12"));
}

// The blanks, tab and newline around the texts are there to be trimmed: number 12 must end up as
// the subject "Câble coupé R12". Without a lift date the reserve stays open.
Reserve reserve(std::string id, std::uint32_t number, std::optional<std::string> lift_date,
                std::string lift_observations = "") {
  Reserve r;
  r.id = std::move(id);
  r.number = number;
  r.identification = "  Câble coupé R" + std::to_string(number) + " ";
  r.observations = "\tgaine abîmée\n";
  if (lift_date) r.lift = Lift{*lift_date, "Paul Durand", "Chef de chantier", "PD", std::move(lift_observations)};
  return r;
}

// A VT notebook with a generic fiche, a group fiche that names R12 in a cell
// and R3 through `lifted`, and a unit fiche whose pointings name R7 and R9.
CahierVt notebook() {
  CahierVt n;
  n.header.title = "4";
  n.header.location = "Centre Lyon";
  // Neither the title "4" nor the location holds a mark, so the poste PRS 3 can only come from
  // here.
  n.header.chantier = "Poste PRS 3";
  Fiche generic;
  generic.id = "g-1";
  generic.template_title = "Signal lumineux";
  n.generics.push_back(generic);
  Fiche group;
  group.id = "f-1";
  group.template_title = "Groupe";
  group.identification = "Signaux du quai";
  group.generic_id = "g-1";
  group.installations = {Installation{}, Installation{}};
  group.installations[0].label = "C 101";
  // Near misses: neither "r7" nor "R7 " may count as naming R7, which leaves the unit fiche's
  // pointing as its only match.
  group.installations[0].cells = {{"op-1", "r7"}, {"op-2", "R7 "}};
  group.installations[1].label = "C 102";
  group.installations[1].cells = {{"op-1", "C"}, {"op-2", "R12"}};
  group.installations[1].lifted = {{"op-3", 3}};
  Fiche unit;
  unit.id = "f-2";
  unit.template_title = "Aiguille";
  unit.identification = "Aiguille 12";
  // No generic fiche has this id, so the installation falls back to the fiche's own template
  // title, "Aiguille".
  unit.generic_id = "absent";
  unit.records["op-a"].value = "R7";
  unit.records["op-b"].lifted_reserve = 9;
  n.fiches = {group, unit};
  // The numbers are out of order so that sorting shows. r-open has no lift, r-13 is named by no
  // fiche, and r-covered is the one the tests pass as already covered.
  n.reserves = {reserve("r-12", 12, "2024-10-01", "  câble remplacé "), reserve("r-3", 3, "2024-02-01"),
                reserve("r-open", 5, std::nullopt), reserve("r-7", 7, "2024-03-01"), reserve("r-9", 9, "2024-03-01"),
                reserve("r-13", 13, "2024-01-15"), reserve("r-covered", 2, "2024-01-01")};
  // Index 1 is r-3 and index 3 is r-7, so keep these in step with the list above. r-12 is left
  // unset and must still give a sheet that is not blocking.
  n.reserves[1].blocking = true;
  n.reserves[3].blocking = false;
  return n;
}

TEST(TakeOver, OneSheetPerLiftedReserveNotCoveredByNumber) {
  const std::vector<fa::Reprise> built = fa::take_over("cv-4", notebook(), {"r-covered"});
  std::vector<std::uint32_t> numbers;
  for (const fa::Reprise& candidate : built) numbers.push_back(candidate.fa.reserve->reserve_number);
  // Of seven reserves, 5 is still open and 2 is covered, which leaves five in rising number. The
  // indexes used below rest on this order: built[0] is R3, built[3] is R12, built[4] is R13.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{3, 7, 9, 12, 13}));

  const fa::FicheAnomalie& sheet = built[3].fa;
  EXPECT_EQ(built[3].id, fa::reprise_id("cv-4", "r-12"));
  EXPECT_EQ(sheet.number, 0U);
  EXPECT_EQ(sheet.status, "a_envoyer");
  EXPECT_EQ(sheet.origin, "VT");
  EXPECT_EQ(sheet.poste, "PRS 3");
  EXPECT_EQ(sheet.centre, "Centre Lyon");
  EXPECT_EQ(sheet.installation, "Signal lumineux") << "the generic fiche's title";
  EXPECT_EQ(sheet.installation_name, "C 102") << "the row that reads R12";
  EXPECT_EQ(sheet.subject, "Câble coupé R12");
  EXPECT_EQ(sheet.description, "gaine abîmée");
  EXPECT_FALSE(sheet.blocking);
  EXPECT_TRUE(sheet.reprise);
  EXPECT_EQ(sheet.reserve, (sync_protocol::fiche_anomalie::ReserveLink{"cv-4", "r-12", 12, "Cahier VT 4"}));
  ASSERT_TRUE(sheet.closure);
  // The literals are split after \xA9 and \xA2 because a hex escape takes in every hex digit that
  // follows, and the next letters, "e" and "b", are hex digits.
  EXPECT_EQ(sheet.closure->observation,
            "Repris VT \xE2\x80\x94 r\xC3\xA9serve R12 lev\xC3\xA9" "e (Cahier VT 4) : c\xC3\xA2" "ble remplac\xC3\xA9");
  // The lift's "PD" is not carried over: the last field of the closure's signature stays empty.
  EXPECT_EQ(sheet.closure->signature,
            (sync_protocol::fiche_anomalie::Signature{"Paul Durand", "Chef de chantier", "2024-10-01", ""}));
  EXPECT_TRUE(sheet.created_by.empty() && sheet.created_at.empty() && sheet.photos.empty() && !sheet.sent);

  EXPECT_EQ(built[0].fa.installation_name, "C 102") << "R3 through the row's lifted map";
  EXPECT_TRUE(built[0].fa.blocking);
  // R3 was lifted without observations, so the text ends at the notebook's title, with no colon
  // after it.
  EXPECT_EQ(built[0].fa.closure->observation, "Repris VT \xE2\x80\x94 r\xC3\xA9serve R3 lev\xC3\xA9" "e (Cahier VT 4)");
  EXPECT_EQ(built[1].fa.installation, "Aiguille") << "R7: r7 and 'R7 ' do not name it, the pointing does";
  EXPECT_EQ(built[1].fa.installation_name, "Aiguille 12");
  EXPECT_FALSE(built[1].fa.blocking);
  EXPECT_EQ(built[2].fa.installation_name, "Aiguille 12") << "R9 through liftedReserve";
  EXPECT_EQ(built[4].fa.installation, "") << "R13 is found nowhere";
  EXPECT_EQ(built[4].fa.installation_name, "");
}

TEST(TakeOver, ControlNotebooksAndTheOrderOfLifts) {
  CahierVt controls = notebook();
  controls.kind = "controles";
  // Two reserves share number 1, and the one lifted later comes first, so a sort that broke ties
  // by date would be caught.
  controls.reserves = {reserve("r-1", 1, "2024-10-01"), reserve("r-1b", 1, "2024-02-01")};
  const std::vector<fa::Reprise> control_sheets = fa::take_over("cv-c", controls, {});
  ASSERT_EQ(control_sheets.size(), 2U);
  EXPECT_EQ(control_sheets[0].fa.reserve->reserve_id, "r-1") << "equal numbers keep the notebook's order";
  EXPECT_EQ(control_sheets[0].fa.origin, "Contrôles");
  EXPECT_EQ(control_sheets[0].fa.reserve->cahier_title, "Cahier de contrôles 4");
  EXPECT_EQ(control_sheets[0].fa.closure->observation,
            "Repris contr\xC3\xB4les \xE2\x80\x94 r\xC3\xA9serve R1 lev\xC3\xA9" "e (Cahier de contr\xC3\xB4les 4)");

  // With nothing covered, r-covered gets a sheet too, which makes six from this notebook and two
  // from the other.
  std::vector<fa::Reprise> all = fa::take_over("cv-4", notebook(), {});
  all.insert(all.end(), control_sheets.begin(), control_sheets.end());
  fa::order_by_lift(all);
  std::vector<std::string> order;
  for (const fa::Reprise& candidate : all) order.push_back(candidate.fa.reserve->reserve_id);
  // Sheets sort by lift date, oldest first, and equal dates keep the order they came in. r-12 and
  // r-1 were both lifted on 2024-10-01, and r-12 stays ahead despite its higher number because its
  // notebook was put in first.
  EXPECT_EQ(order, (std::vector<std::string>{"r-covered", "r-13", "r-3", "r-1b", "r-7", "r-9", "r-12", "r-1"}));
  EXPECT_TRUE(fa::take_over("cv-4", CahierVt{}, {}).empty());
}

TEST(MailTexts, RecipientsSplitLowerCasedAndChecked) {
  struct Case {
    std::string typed;
    std::string stored;  // or the refusal
  };
  const std::string invalid = "Adresse e-mail invalide dans les destinataires MOE.";
  // The bound is 4,000 bytes: "@moe.fr" takes 7, so 3,993 letters fit and 3,994 do not. Blanks,
  // tabs, newlines, commas and semicolons all separate addresses, and repeats are kept. A domain
  // without a dot is refused, but a second @ is not.
  const Case cases[] = {
      {"Jean.Dupont@MOE.fr; anne@moe.fr,\npaul@moe.fr", "jean.dupont@moe.fr; anne@moe.fr; paul@moe.fr"},
      {" ;, \n ; ", ""},
      {"", ""},
      {"a@b.c a@b.c", "a@b.c; a@b.c"},
      {"x@y@moe.fr", "x@y@moe.fr"},
      {"\xC3\x89LISE@MOE.FR", "\xC3\xA9lise@moe.fr"},
      {"\ta@b.fr\t", "a@b.fr"},
      {"ok@moe.fr; jean@moe", invalid},
      {"@moe.fr", invalid},
      {"jean.moe.fr", invalid},
      {"jean.dupont@moe", invalid},
      {std::string(3994, 'a') + "@moe.fr", "Les informations sont trop longues."},
      {std::string(3993, 'a') + "@moe.fr", std::string(3993, 'a') + "@moe.fr"},
      {std::string(1996, 'a') + "@moe.fr " + std::string(1996, 'b') + "@moe.fr",
       "Les informations sont trop longues."},  // 4,008 bytes once joined
  };
  // An accepted list and a refusal's message land in the same string, so one comparison serves
  // both kinds of row.
  for (const Case& c : cases) {
    std::string stored;
    try {
      stored = fa::recipients(c.typed);
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
      stored = error.message();
    }
    EXPECT_EQ(stored, c.stored) << c.typed.substr(0, 40);
  }
}

// Trimming comes before the cut: cutting first would spend two of the hundred places on blanks and
// leave 98 letters. The cut counts characters, not bytes, so 100 accented letters keep their 200
// bytes.
TEST(MailTexts, OrderNumberTrimmedToItsFirstHundredCharacters) {
  EXPECT_EQ(fa::order_number("  " + std::string(150, 'x') + "  "), std::string(100, 'x'));
  std::string letters;
  for (int i = 0; i < 120; ++i) letters += "\xC3\xA9";  // é, two bytes each
  EXPECT_EQ(fa::order_number(letters), letters.substr(0, 200));
  EXPECT_EQ(fa::order_number(" LC-2024-17 "), "LC-2024-17");
}

}  // namespace fiches_anomalie_rules_test
