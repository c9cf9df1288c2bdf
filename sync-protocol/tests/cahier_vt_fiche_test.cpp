// The fiche records' forms and the fiche check: each of its ordered tests on
// an otherwise sound fiche, with its message; byte-stable pointings and rows.
#include "sync_protocol/cahier_vt/fiche.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cahier_vt_fiche_test {

namespace cv = sync_protocol::cahier_vt;

// The base of the other two builders as well, so a change here reaches the group and the survey.
// It is a fiche of pièce 4, hence refused when it is checked as a generic one.
cv::Fiche unit() {
  cv::Fiche fiche;
  fiche.id = "f1";
  fiche.kind = "unit";
  fiche.template_number = 12;
  fiche.template_title = "Signal";
  fiche.identification = "C 12";
  // The values follow the order id, label, value, applicable, tolerance, added. Many cases edit
  // the second operation, because it has no pointing that could fail in its place.
  fiche.sections = {{"Rubrique", {{"o1", "Point", false, true, "", false}, {"o2", "Point 2", true, true, "5 %", false}}}};
  // Only o1 is pointed, which shows that an operation may go without a record. The reverse is
  // refused: a record needs an operation with its key.
  fiche.records["o1"] = cv::Record{"C", "DUPONT", "2024-03-05", "JDU"};
  return fiche;
}

// Turns the unit fiche into a group, taking away what a group may not carry and adding what it
// must.
cv::Fiche group() {
  cv::Fiche fiche = unit();
  fiche.kind = "group";
  fiche.template_number = 100;
  // Even one empty section is refused on a group, so the list itself has to be empty, and the
  // pointings must go with it.
  fiche.sections.clear();
  fiche.records.clear();
  // Only presence can be tested here, since the check sees one fiche and not the notebook. An
  // empty id counts as missing on a group, yet on a unit fiche an empty id that is set is already
  // one too many.
  fiche.generic_id = "g1";
  cv::Installation row;
  row.id = "i1";
  row.label = "Poste A";
  // R3 has no reserve to refer to in this test and still passes: citations are a matter for the
  // notebook check, not for this one.
  row.cells = {{"o1", "C"}, {"o2", "R3"}};
  fiche.installations = {row};
  return fiche;
}

// A survey carries material rows and nothing else: no operations, no pointings, no generic id.
cv::Fiche releve() {
  cv::Fiche fiche = unit();
  fiche.kind = "releve";
  fiche.template_number = 39;
  fiche.sections.clear();
  fiche.records.clear();
  // The nature may also be left empty, as the case with 1000 rows shows, but "other" is refused.
  // On a unit fiche, "new" is reported as material that does not belong there.
  fiche.material_kind = "new";
  cv::Material row;
  row.id = "m1";
  row.designation = "Relais";
  // Messages name a material by its function first, giving "matériel Commande". The designation,
  // Relais, takes over when the function is empty.
  row.function = "Commande";
  fiche.material = {row};
  return fiche;
}

// One row of the table: which sound fiche to start from, the edit, the message expected, and the
// pièce the fiche is checked for.
struct CheckCase {
  const char* what;
  // A builder and not a fiche, so each case starts from a fresh object.
  cv::Fiche (*base)();
  void (*change)(cv::Fiche&);
  const char* message;  // nullptr: sound
  // Handed to issue(): true checks the fiche as one of the generics, false as one of pièce 4. The
  // default lets most rows leave it out.
  bool generic = false;
};

// Gives two bytes of UTF-8 per letter. 200 letters are 400 bytes and break the limit of 300, which
// shows that lengths are counted in bytes.
std::string accented(int letters) {
  std::string text;
  for (int i = 0; i < letters; ++i) text += "é";
  return text;
}

// Sizes are tested before contents. The 201 installation rows and the 1001 material rows are
// nearly all blank and share an empty id, yet the count is what gets reported. The same goes for
// what the kind allows: the blank material row added to a group is refused for being there, not
// for its missing id. Moving a test in the check can therefore change these messages even when the
// same fiches stay refused.
const CheckCase check_cases[] = {
    {"a sound unit fiche", unit, [](cv::Fiche&) {}, nullptr},
    {"a sound group fiche", group, [](cv::Fiche&) {}, nullptr},
    {"a sound survey", releve, [](cv::Fiche&) {}, nullptr},
    {"a generic fiche among the generics", unit,
     [](cv::Fiche& f) {
       // The kind alone is not enough: with its record left in, the fiche would be refused for
       // pointings on a fiche that is not a unit one, as a later case expects.
       f.kind = "generic";
       f.records.clear();
     },
     nullptr, true},
    {"a generic fiche among the fiches", unit, [](cv::Fiche& f) { f.kind = "generic"; },
     "type ou identifiant de fiche invalide"},
    {"a unit fiche among the generics", unit, [](cv::Fiche&) {}, "type ou identifiant de fiche invalide", true},
    {"an empty id", unit, [](cv::Fiche& f) { f.id = ""; }, "type ou identifiant de fiche invalide"},
    {"an id of 65 bytes", unit, [](cv::Fiche& f) { f.id = std::string(65, 'a'); }, "type ou identifiant de fiche invalide"},
    {"an id with a space", unit, [](cv::Fiche& f) { f.id = "f 1"; }, "type ou identifiant de fiche invalide"},
    {"an id with an accent", unit, [](cv::Fiche& f) { f.id = "fé"; }, "type ou identifiant de fiche invalide"},
    {"template 1000", unit, [](cv::Fiche& f) { f.template_number = 1000; }, "type ou identifiant de fiche invalide"},
    {"template 999", unit, [](cv::Fiche& f) { f.template_number = 999; }, nullptr},
    {"identification of 300 bytes", unit, [](cv::Fiche& f) { f.identification = std::string(300, 'i'); }, nullptr},
    {"identification of 301 bytes", unit, [](cv::Fiche& f) { f.identification = std::string(301, 'i'); },
     "identification trop longue (300 caractères maximum)"},
    {"identification of 200 accented letters", unit, [](cv::Fiche& f) { f.identification = accented(200); },
     "identification trop longue (300 caractères maximum)"},
    {"templateTitle of 301 bytes", unit, [](cv::Fiche& f) { f.template_title = std::string(301, 't'); },
     "identification trop longue (300 caractères maximum)"},
    {"observations of 4000 bytes", unit, [](cv::Fiche& f) { f.observations = std::string(4000, 'o'); }, nullptr},
    {"observations of 4001 bytes", unit, [](cv::Fiche& f) { f.observations = std::string(4001, 'o'); },
     "observations trop longues (4 000 caractères maximum)"},
    {"observations holding NUL", unit, [](cv::Fiche& f) { f.observations = std::string("a\0b", 3); },
     "observations trop longues (4 000 caractères maximum)"},
    {"createdBy of 101 bytes", unit, [](cv::Fiche& f) { f.created_by = std::string(101, 'c'); }, "auteur de fiche invalide"},
    {"centre of 301 bytes", unit, [](cv::Fiche& f) { f.centre = std::string(301, 'c'); },
     "centre ou approbation de la fiche invalide"},
    {"approval visa of 41 bytes", unit, [](cv::Fiche& f) { f.approval = cv::Signatory{"", "", "", std::string(41, 'v')}; },
     "centre ou approbation de la fiche invalide"},
    {"approval date that is none", unit, [](cv::Fiche& f) { f.approval = cv::Signatory{"", "", "hier", ""}; },
     "centre ou approbation de la fiche invalide"},
    {"plannedDate 2024-02-30", unit, [](cv::Fiche& f) { f.planned_date = "2024-02-30"; },
     "date de remise prévue ou réalisée invalide"},
    {"doneDate followed by a letter", unit, [](cv::Fiche& f) { f.done_date = "2024-03-05a"; },
     "date de remise prévue ou réalisée invalide"},
    {"plannedDate 2024-3-5", unit, [](cv::Fiche& f) { f.planned_date = "2024-3-5"; }, nullptr},
    {"41 sections", unit, [](cv::Fiche& f) { f.sections.resize(41); }, "trop de rubriques (40 maximum)"},
    {"40 sections", unit, [](cv::Fiche& f) { f.sections.resize(40); }, nullptr},
    {"201 installation rows", group, [](cv::Fiche& f) { f.installations.resize(201); },
     "trop d’installations (200 maximum par regroupement)"},
    {"1001 material rows", releve, [](cv::Fiche& f) { f.material.resize(1001); }, "trop de matériels (1 000 maximum)"},
    {"materialKind other", unit, [](cv::Fiche& f) { f.material_kind = "other"; }, "nature du relevé invalide"},
    {"materialKind new on a unit fiche", unit, [](cv::Fiche& f) { f.material_kind = "new"; },
     "matériels sur une fiche qui n’est pas un relevé"},
    {"121 operations in a section", unit,
     [](cv::Fiche& f) {
       // Emptied first so that the number of operations is the only fault. The loop gives o0 to
       // o120, all different, because repeated ids would be a second one.
       f.records.clear();
       f.sections[0].operations.clear();
       for (int i = 0; i < 121; ++i) f.sections[0].operations.push_back({"o" + std::to_string(i), "P"});
     },
     "rubrique invalide ou trop d’opérations (120 maximum)"},
    {"a section title of 301 bytes", unit, [](cv::Fiche& f) { f.sections[0].title = std::string(301, 't'); },
     "rubrique invalide ou trop d’opérations (120 maximum)"},
    {"an empty section title", unit, [](cv::Fiche& f) { f.sections[0].title = ""; }, nullptr},
    {"an operation id repeated in another section", unit,
     [](cv::Fiche& f) { f.sections.push_back({"R2", {{"o1", "Encore"}}}); }, "opération en double"},
    {"an operation id holding a space", unit, [](cv::Fiche& f) { f.sections[0].operations[1].id = "o 2"; },
     "opération en double"},
    {"a blank operation label", unit, [](cv::Fiche& f) { f.sections[0].operations[1].label = " \u00a0 "; },
     "une opération n’a pas de libellé"},
    {"a label of 1001 bytes", unit, [](cv::Fiche& f) { f.sections[0].operations[1].label = std::string(1001, 'l'); },
     "libellé ou tolérance d’opération trop long"},
    {"a tolerance of 301 bytes", unit, [](cv::Fiche& f) { f.sections[0].operations[1].tolerance = std::string(301, 't'); },
     "libellé ou tolérance d’opération trop long"},
    {"a first section's fault before the second's count", unit,
     [](cv::Fiche& f) {
       // The first section has a blank label and the second a title that is too long. The label is
       // reported, so each section is checked through its operations before the next section's
       // title is looked at.
       f.sections[0].operations[1].label = "";
       f.sections.push_back({std::string(301, 't'), {}});
     },
     "une opération n’a pas de libellé"},
    {"installations on a unit fiche", unit, [](cv::Fiche& f) { f.generic_id = ""; },
     "installations sur une fiche qui n’est pas un regroupement"},
    {"pointings on a generic fiche", unit, [](cv::Fiche& f) { f.kind = "generic"; },
     "pointages sur une fiche qui n’est pas unitaire", true},
    {"a group with an empty section", group, [](cv::Fiche& f) { f.sections.resize(1); },
     "un regroupement ou un relevé ne porte pas d’opérations"},
    {"a group whose section fails step 13 first", group,
     [](cv::Fiche& f) { f.sections = {{std::string(301, 't'), {}}}; },
     "rubrique invalide ou trop d’opérations (120 maximum)"},
    {"a group without genericId", group, [](cv::Fiche& f) { f.generic_id.reset(); }, "regroupement sans fiche générique"},
    {"a group with an empty genericId", group, [](cv::Fiche& f) { f.generic_id = ""; }, "regroupement sans fiche générique"},
    {"a group with material", group, [](cv::Fiche& f) { f.material.resize(1); },
     "matériels sur une fiche qui n’est pas un relevé"},
    {"a group with pointings", group, [](cv::Fiche& f) { f.records["o1"] = {}; },
     "pointages sur une fiche qui n’est pas unitaire"},
    {"a survey with a genericId", releve, [](cv::Fiche& f) { f.generic_id = "g1"; },
     "installations sur une fiche qui n’est pas un regroupement"},
    {"a survey with pointings", releve, [](cv::Fiche& f) { f.records["o1"] = {}; },
     "pointages sur une fiche qui n’est pas unitaire"},
    {"a survey of 1000 rows and no nature", releve,
     [](cv::Fiche& f) {
       // No nature and exactly the maximum of rows, both accepted.
       f.material_kind = "";
       f.material.resize(1000);
       // resize() adds 999 rows with empty ids, so ids are handed out from m0 to m999 to keep them
       // valid and distinct. The added rows have neither designation nor function, which the check
       // accepts.
       for (std::size_t i = 0; i < f.material.size(); ++i) f.material[i].id = "m" + std::to_string(i);
     },
     nullptr},
    {"a pointing of a removed operation", unit, [](cv::Fiche& f) { f.records["gone"] = {"C", "", "", ""}; },
     "pointage d’une opération supprimée"},
    {"a measure of 201 bytes", unit, [](cv::Fiche& f) { f.records["o1"].measure = std::string(201, 'm'); },
     "pointage trop long (valeur, nom ou visa)"},
    {"a pointing visa of 41 bytes", unit, [](cv::Fiche& f) { f.records["o1"].visa = std::string(41, 'v'); },
     "pointage trop long (valeur, nom ou visa)"},
    {"a pointing date that is none", unit, [](cv::Fiche& f) { f.records["o1"].date = "05/03/2024"; },
     "date de pointage invalide"},
    {"of two faulty pointings the smaller key", unit,
     [](cv::Fiche& f) {
       // The faulty date goes in under o2 first, then the oversized value under o1. The message is
       // the one for o1, so the walk follows the keys' order and not the order of insertion.
       f.records["o2"] = {"C", "", "x", ""};
       f.records["o1"].value = std::string(501, 'v');
     },
     "pointage trop long (valeur, nom ou visa)"},
    {"a row id repeated under a blank label", group,
     [](cv::Fiche& f) {
       // The copy keeps the id i1, which is the fault. Its label is blanked so that the message
       // has to fall back on "sans nom" to name the row; a blank label by itself is accepted, as a
       // case below shows.
       f.installations.push_back(f.installations[0]);
       f.installations[1].label = "  ";
     },
     "installation sans nom en double"},
    {"a row visa of 41 bytes", group, [](cv::Fiche& f) { f.installations[0].visa = std::string(41, 'v'); },
     "installation Poste A : libellé, nom ou visa trop long"},
    {"a row date that is none", group, [](cv::Fiche& f) { f.installations[0].date = "2024-13-01"; },
     "installation Poste A : date invalide"},
    {"121 cells", group,
     [](cv::Fiche& f) {
       // The 121 new keys join o1 and o2, so the row ends with 123 cells. Keys and values are well
       // formed, which leaves the count as the only fault.
       for (int i = 0; i < 121; ++i) f.installations[0].cells["c" + std::to_string(i)] = "C";
     },
     "installation Poste A : case invalide"},
    {"a cell key holding a space", group, [](cv::Fiche& f) { f.installations[0].cells["o 3"] = "C"; },
     "installation Poste A : case invalide"},
    {"a cell value of 501 bytes", group, [](cv::Fiche& f) { f.installations[0].cells["o1"] = std::string(501, 'C'); },
     "installation Poste A : case invalide"},
    {"a blank row label", group, [](cv::Fiche& f) { f.installations[0].label = " "; }, nullptr},
    {"a material date under an empty function", releve,
     [](cv::Fiche& f) {
       // With no function the message has to name the row by its designation. The fault itself is
       // the month 13 in the date.
       f.material[0].function = "";
       f.material[0].manufactured = "2024-13-01";
     },
     "matériel Relais : date invalide"},
    {"a material row repeated", releve, [](cv::Fiche& f) { f.material.push_back(f.material[0]); },
     "matériel Commande en double"},
    {"a material text of 301 bytes", releve, [](cv::Fiche& f) { f.material[0].pk = std::string(301, 'p'); },
     "matériel Commande : champ trop long"},
    {"a scanSource with a capital", releve, [](cv::Fiche& f) { f.material[0].scan_source = "Carton"; },
     "matériel Commande : origine de lecture invalide"},
    {"a scanSource relais", releve, [](cv::Fiche& f) { f.material[0].scan_source = "relais"; }, nullptr},
    {"one id for an operation, a row and a material", unit,
     [](cv::Fiche& f) {
       // The new id would leave the record under o1 without an operation, hence the records are
       // cleared to avoid the message about a removed operation.
       f.sections[0].operations[0].id = "x1";
       f.records.clear();
     },
     nullptr},
};

// The order of the tests is what this pins down: a fiche with several faults must give the message
// of the earliest one.
TEST(FicheCheck, RunsItsTestsInOrderAndNamesTheFirstProblem) {
  for (const CheckCase& c : check_cases) {
    cv::Fiche fiche = c.base();
    c.change(fiche);
    // The fiche is judged alone, with the flag as the only outside information.
    const auto issue = fiche.issue(c.generic);
    if (c.message == nullptr) {
      EXPECT_FALSE(issue.has_value()) << c.what << ": " << issue.value_or("");
    } else {
      // A fiche that passes by mistake is compared as "nothing", so the failure shows the missing
      // message next to the case's name.
      EXPECT_EQ(issue.value_or("nothing"), c.message) << c.what;
    }
  }
}

// Filtering goes by id and works in place. Rows that share the id are all kept, in their order,
// and an id that no row has leaves the list empty.
TEST(FicheCheck, KeepsOneInstallationRow) {
  std::vector<cv::Installation> rows(3);
  rows[0].id = "a";
  rows[1].id = "b";
  // The same id as the first row, with a label to recognise it by after the others have moved.
  rows[2].id = "a";
  rows[2].label = "second";
  // The call changes the list it is given, so the original stays untouched for the second round.
  auto kept = rows;
  cv::keep_installation(kept, "a");
  // ASSERT stops here on a wrong size, since the next line reads the element at index 1.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].label, "second");
  kept = rows;
  cv::keep_installation(kept, "z");
  EXPECT_TRUE(kept.empty());
}

// Each pair holds a JSON input and what must come back: the compact text written from the record
// read, or the error. An input may be an object with named members or an array of values in member
// order.
TEST(FicheForms, ReadOnEveryRoadWithTheirDefaults) {
  // The first five members are required, so an array of four is too short. Empty createdBy and
  // null approval vanish from the output, while genericId is written as null and a centre of one
  // space is kept. Reading accepts any u32 as template, up to 4294967295; the bound of 999 belongs
  // to the check. A wrong type or an unknown name is reported before missing members, as with
  // 39.0, where kind is absent too. Names are case-sensitive: Kind is unknown.
  const roads::Case fiches[] = {
      {R"({"id":"f","kind":"unit","template":4294967295,"templateTitle":"T","identification":"I"})",
       R"({"id":"f","kind":"unit","template":4294967295,"templateTitle":"T","identification":"I","genericId":null,"sections":[],"records":{},"installations":[],"material":[],"materialKind":"","observations":"","controlsCompany":false,"controlsMoe":false,"plannedDate":"","doneDate":""})"},
      {R"(["f","unit",1,"T","I"])",
       R"({"id":"f","kind":"unit","template":1,"templateTitle":"T","identification":"I","genericId":null,"sections":[],"records":{},"installations":[],"material":[],"materialKind":"","observations":"","controlsCompany":false,"controlsMoe":false,"plannedDate":"","doneDate":""})"},
      {R"(["f","unit",1,"T"])", "error: invalid length 4, expected struct Fiche with 19 elements"},
      {R"({"id":"f","kind":"unit","template":1,"identification":"I"})", "error: missing field `templateTitle`"},
      {R"({"id":"f","kind":"unit","template":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
      {R"({"id":"f","template":39.0})", "error: invalid type: floating point `39.0`, expected u32"},
      {R"({"id":"f","controlsMoe":null})", "error: invalid type: null, expected a boolean"},
      {R"({"id":"f","Kind":"unit"})",
       "error: unknown field `Kind`, expected one of `id`, `kind`, `template`, `templateTitle`, `identification`, `genericId`, `sections`, `records`, `installations`, `material`, `materialKind`, `observations`, `controlsCompany`, `controlsMoe`, `plannedDate`, `doneDate`, `createdBy`, `centre`, `approval`"},
      {R"({"id":"f","kind":"unit","template":1,"templateTitle":"T","identification":"I","createdBy":"","centre":" ","approval":null,"genericId":null})",
       R"({"id":"f","kind":"unit","template":1,"templateTitle":"T","identification":"I","genericId":null,"sections":[],"records":{},"installations":[],"material":[],"materialKind":"","observations":"","controlsCompany":false,"controlsMoe":false,"plannedDate":"","doneDate":"","centre":" "})"},
  };
  EXPECT_ROADS(cv::Fiche, fiches);
  // Only id and label are required, and applicable is the one flag that defaults to true. Leaving
  // a member out gives its default, but an explicit null is an error.
  const roads::Case operations[] = {
      {R"({"label":"L","id":"o"})", R"({"id":"o","label":"L","value":false,"applicable":true,"tolerance":"","added":false})"},
      {R"(["o","L"])", R"({"id":"o","label":"L","value":false,"applicable":true,"tolerance":"","added":false})"},
      {R"(["o"])", "error: invalid length 1, expected struct Operation with 6 elements"},
      {R"({"id":"o","label":"L","applicable":null})", "error: invalid type: null, expected a boolean"},
  };
  EXPECT_ROADS(cv::Operation, operations);
  // The first four values are required and written even when empty, as the date is here. The other
  // five are left out when empty or null, so the empty measure disappears. A null liftedReserve
  // means none, while -1 is refused because the number is unsigned.
  const roads::Case pointings[] = {
      {R"({"visa":"V","date":"","name":"N","value":"C","measure":"","liftedReserve":null})", R"({"value":"C","name":"N","date":"","visa":"V"})"},
      {R"(["R3","N","d","V","12 V","u","U","t",3])", R"({"value":"R3","name":"N","date":"d","visa":"V","measure":"12 V","signedBy":"u","signedName":"U","signedAt":"t","liftedReserve":3})"},
      {R"(["C","N","d"])", "error: invalid length 3, expected struct Record with 9 elements"},
      {R"({"value":"C","name":"N","date":"d","visa":"V","liftedReserve":-1})", "error: invalid value: integer `-1`, expected u32"},
  };
  EXPECT_ROADS(cv::Record, pointings);
  // When a key comes twice the later value wins: b ends as NC. Keys are written in text order,
  // which puts "10" before "9" because the character 1 sorts before 9. An empty lifted map is
  // dropped from the output, but null in its place is an error.
  const roads::Case rows[] = {
      {R"({"id":"i","label":"","cells":{"b":"C","a":"NA","b":"NC"},"name":"","date":"","visa":"","lifted":{}})",
       R"({"id":"i","label":"","cells":{"a":"NA","b":"NC"},"name":"","date":"","visa":""})"},
      {R"(["i","L",{"9":"C","10":"R2"},"N","d","V","","","",{"10":2,"0":0}])",
       R"({"id":"i","label":"L","cells":{"10":"R2","9":"C"},"name":"N","date":"d","visa":"V","lifted":{"0":0,"10":2}})"},
      {R"(["i","L",{},"N","d"])", "error: invalid length 5, expected struct Installation with 10 elements"},
      {R"({"id":"i","label":"","cells":{},"name":"","date":"","visa":"","lifted":{"a":3.5}})",
       "error: invalid type: floating point `3.5`, expected u32"},
      {R"({"id":"i","label":"","cells":{},"name":"","date":"","visa":"","lifted":null})", "error: invalid type: null, expected a map"},
  };
  EXPECT_ROADS(cv::Installation, rows);
  // Twelve of the sixteen values are enough in an array and eleven are not. The two empty dates
  // are still written, while the last four members are left out. Null for scan is refused as a
  // wrong type, even though the id is there and other members are missing.
  const roads::Case material[] = {
      {R"(["m","d","s","k","L","1","","","f","l","p","r"])",
       R"({"id":"m","designation":"d","symbol":"s","maker":"k","seriesLetter":"L","seriesNumber":"1","manufactured":"","functionDate":"","function":"f","line":"l","pk":"p","repere":"r"})"},
      {R"(["m","d","s","k","L","1","","","f","l","p"])", "error: invalid length 11, expected struct Material with 16 elements"},
      {R"({"id":"m","scan":null})", "error: invalid type: null, expected a string"},
      {R"({"designation":"d"})", "error: missing field `id`"},
  };
  EXPECT_ROADS(cv::Material, material);
}

// The compact text of a pointing and of a row is a comparison key: equal
// records give equal bytes whatever order their members came in.
TEST(FicheForms, PointingsAndRowsWriteTheSameBytesWhateverTheMemberOrder) {
  // This input has no signedName and the next one has it as an empty string. Both must give the
  // same bytes, so an empty optional member may not leave a trace in the text.
  const std::string a = common::to_text(common::from_text<cv::Record>(
      R"({"liftedReserve":4,"signedAt":"t","value":"C","measure":"1","date":"d","name":"N","visa":"V","signedBy":"u"})"));
  const std::string b = common::to_text(common::from_text<cv::Record>(
      R"({"visa":"V","name":"N","value":"C","date":"d","signedBy":"u","measure":"1","signedAt":"t","liftedReserve":4,"signedName":""})"));
  EXPECT_EQ(a, b);
  // Equality alone would also hold if both texts were wrong in the same way, so the exact bytes
  // and the member order are fixed here.
  EXPECT_EQ(a, R"({"value":"C","name":"N","date":"d","visa":"V","measure":"1","signedBy":"u","signedAt":"t","liftedReserve":4})");
  // This row is read straight from text and the next from an already parsed JSON value, so the two
  // ways of reading must agree as well.
  const std::string row1 = common::to_text(common::from_text<cv::Installation>(
      R"({"cells":{"z":"C","a":"R1"},"lifted":{"z":1},"id":"i","label":"L","name":"N","date":"d","visa":"V"})"));
  const std::string row2 = common::to_text(common::from_value<cv::Installation>(nlohmann::json::parse(
      R"({"visa":"V","date":"d","name":"N","label":"L","id":"i","lifted":{"z":1},"cells":{"a":"R1","z":"C"}})")));
  // The cells came in as z then a in the first row and as a then z in the second. Equal text shows
  // that the order inside the maps is settled too, not just that of the members.
  EXPECT_EQ(row1, row2);
}

}  // namespace cahier_vt_fiche_test
