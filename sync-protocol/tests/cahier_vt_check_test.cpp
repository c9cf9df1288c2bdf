// The notebook check over the five pièces: each step failing once on an
// otherwise sound notebook, with the place it names, and the order between
// steps that callers rely on.
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cahier_vt_check_test {

namespace cv = sync_protocol::cahier_vt;

// Every pièce filled: a reference and an aide-mémoire line, a generic fiche
// followed by a group, a unit fiche citing open reserve R3 and a group row
// citing lifted reserve R4, a recorded signature.
cv::CahierVt sound() {
  cv::CahierVt notebook;
  // The check accepts "execution" here and "preparation" in the empty notebook, while "closing" is
  // refused with the message shared by the notebook's own members.
  notebook.state = "execution";
  notebook.creator = "u1";
  notebook.creator_name = "Jean DUPONT";
  // One stamp has milliseconds and ends in Z, the next carries an offset of +01:00, so the sound
  // case covers both forms. Dropping the time or the offset makes a stamp invalid, as two cases
  // show.
  notebook.created_at = "2024-03-01T08:00:00.000Z";
  notebook.updated_at = "2024-03-05T10:00:00+01:00";
  notebook.header.title = "Poste de Lyon";
  notebook.header.number = "12";
  // The id must be unique beyond this pièce: cases below give ref1 to an aide-mémoire line and to
  // a reserve, and both are refused as duplicates.
  notebook.references = {{"ref1", "", "Plan 1", "2024-01-15", "A", ""}};
  // A date needs no leading zeros, so 2023-6-1 passes, whereas 15/03/2024 is refused in a case
  // below.
  notebook.aide_memoire = {{"am1", "IN 1234", "3", "2023-6-1", "Règles"}};

  cv::Fiche generic;
  generic.id = "g1";
  generic.kind = "generic";
  generic.template_number = 7;
  generic.template_title = "Signal";
  // Problems in pièce 3 name the fiche by this text, so the expected messages with FG (V7) change
  // along with it.
  generic.identification = "FG (V7)";
  // These ids are the operations that the group's rows may point. A cell under o9, which is not
  // among them, is refused as pointing a removed operation.
  generic.sections = {{"Rubrique", {{"o1", "Point 1"}, {"o2", "Point 2"}}}};
  notebook.generics = {generic};

  cv::Fiche unit;
  unit.id = "f1";
  unit.kind = "unit";
  unit.template_number = 12;
  unit.template_title = "Signal";
  unit.identification = "Poste 12";
  // Two operations may share a label. The ids tell them apart and serve as the keys of the
  // records.
  unit.sections = {{"Rubrique", {{"u1", "Point"}, {"u2", "Point"}}}};
  // Surrounding spaces and a small r still make a citation, so this pointing needs a reserve
  // numbered 3 in the notebook. The same reading turns " r007 " into R7 in a case below.
  unit.records["u1"] = cv::Record{" r3 ", "DUPONT", "2024-03-05", "JDU"};
  unit.records["u2"] = cv::Record{"R", "", "", ""};  // not a citation

  cv::Fiche group;
  group.id = "f2";
  group.kind = "group";
  group.template_number = 100;
  group.template_title = "Regroupements";
  group.identification = "Carré";
  // The id has to be that of a fiche in pièce 3. Naming f1, which exists but sits in pièce 4, is
  // refused like a generic fiche that was taken out.
  group.generic_id = "g1";
  cv::Installation row;
  row.id = "i1";
  row.label = "Poste A";
  // Reserve R4 is lifted and can still be cited. RE12 is plain text: there is no reserve 12, and
  // the notebook passes all the same.
  row.cells = {{"o1", "R4"}, {"o2", "RE12"}};
  group.installations = {row};
  // Messages number the fiches from one in this order: the unit is fiche 1 (Poste 12) and the
  // group fiche 2 (Carré).
  notebook.fiches = {unit, group};

  // The cases reach reserves by index. The first is R3, with the only photo; the second is R4,
  // with the only lift, so the cases that write through lift-> must use index 1.
  notebook.reserves = {{"res3", 3, "Câble", "", std::nullopt, std::nullopt, {{"ph1", "photo.jpg"}}},
                       {"res4", 4, "Lampe", "", true, cv::Lift{"2024-03-06", "MARTIN", "Chef", "PMA", "", "u2"}, {}}};
  // This entry counts towards the limit of 60, so the signature cases have to add it to their own.
  notebook.signatures = {{"JDU", "data:image/png;base64,iVBORw0KGgo="}};
  return notebook;
}

using Change = void (*)(cv::CahierVt&);

// One row of the table: a single edit to the sound notebook and the exact message it must lead to.
struct CheckCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture. Whatever a case needs
  // has to be built inside it.
  Change change;
  const char* message;  // nullptr: sound
};

// Counts pieces, not bytes. The letter é takes two bytes in UTF-8, so 150 of them fill a 300-byte
// limit exactly and pass, while 151 give 302 bytes and fail.
std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Kind and template have messages of their own, but state, creator, names, stamps and the previous
// edition share this one. A failure is told apart only by the text in what.
const char* const own_members = "état, créateur ou horodatage du cahier invalide";
// Shared by the size limits of the lists. The count of signatures has its own message.
const char* const too_many = "trop d’éléments dans le cahier";

// Messages are compared whole, so accents, typographic apostrophes and the spaces inside the
// quotes matter. Limits are tested on both sides where it helps, such as an id of 64 bytes that
// passes and one of 65 that fails. An id that is too long is reported with the same words as a
// duplicate.
const CheckCase cases[] = {
    {"the sound notebook", [](cv::CahierVt&) {}, nullptr},
    {"all pièces empty",
     [](cv::CahierVt& n) {
       // Assigning a whole new notebook empties every pièce and puts kind and template back to
       // their defaults. The header is carried over because a blank title would be refused.
       n = cv::CahierVt{.state = "preparation", .creator = "u", .created_at = "2024-01-01T00:00:00Z",
                        .updated_at = "2024-01-01T00:00:00Z", .header = n.header};
     },
     nullptr},
    {"kind controles", [](cv::CahierVt& n) { n.kind = "controles"; }, nullptr},
    {"kind controle", [](cv::CahierVt& n) { n.kind = "controle"; }, "type de cahier inconnu (VT ou contrôles)"},
    {"kind VT", [](cv::CahierVt& n) { n.kind = "VT"; }, "type de cahier inconnu (VT ou contrôles)"},
    {"template marche", [](cv::CahierVt& n) { n.template_name = "marche"; }, nullptr},
    {"template IG", [](cv::CahierVt& n) { n.template_name = "IG"; }, "modèle de cahier inconnu (IG ou marché)"},
    {"state closing", [](cv::CahierVt& n) { n.state = "closing"; }, own_members},
    {"trashedAt that is no time stamp", [](cv::CahierVt& n) { n.trashed_at = "2024-03-05"; }, own_members},
    {"trashedAt a time stamp", [](cv::CahierVt& n) { n.trashed_at = "2024-03-05T10:00:00Z"; }, nullptr},
    {"creator of 101 bytes", [](cv::CahierVt& n) { n.creator = std::string(101, 'c'); }, own_members},
    {"creator of spaces", [](cv::CahierVt& n) { n.creator = "  "; }, own_members},
    {"an empty creatorName", [](cv::CahierVt& n) { n.creator_name = ""; }, nullptr},
    {"creatorName holding NUL", [](cv::CahierVt& n) { n.creator_name = std::string("a\0", 2); }, own_members},
    {"a blank responsible", [](cv::CahierVt& n) { n.responsible = "\u00a0"; }, own_members},
    {"createdAt without time", [](cv::CahierVt& n) { n.created_at = "2024-03-01"; }, own_members},
    {"updatedAt without offset", [](cv::CahierVt& n) { n.updated_at = "2024-03-01T10:00:00"; }, own_members},
    {"previousEdition with a dot", [](cv::CahierVt& n) { n.previous_edition = "a.b"; }, own_members},
    {"a blank title", [](cv::CahierVt& n) { n.header.title = " "; }, "page de garde : nom et numéro du cahier obligatoires"},
    {"301 references", [](cv::CahierVt& n) { n.references.resize(301); }, too_many},
    {"301 aide-mémoire lines", [](cv::CahierVt& n) { n.aide_memoire.resize(301); }, too_many},
    {"151 generic fiches", [](cv::CahierVt& n) { n.generics.resize(151); }, too_many},
    {"601 fiches", [](cv::CahierVt& n) { n.fiches.resize(601); }, too_many},
    {"601 reserves", [](cv::CahierVt& n) { n.reserves.resize(601); }, too_many},
    {"sizes before the cover's signatures",
     [](cv::CahierVt& n) {
       // Two faults at once: 601 reserves and a signature without a key. The expected message is
       // the one about sizes, which fixes that order.
       n.reserves.resize(601);
       n.signatures[""] = "";
     },
     too_many},
    {"61 signatures, the first one faulty",
     [](cv::CahierVt& n) {
       // With JDU already there, the notebook holds 62 signatures. Each new value is invalid too,
       // so getting the message about the maximum proves that the count is tested before the
       // entries.
       for (int i = 0; i < 61; ++i) n.signatures["V" + std::to_string(i)] = "x";
     },
     "trop de signatures enregistrées (60 maximum)"},
    {"60 signatures",
     [](cv::CahierVt& n) {
       // Starting at 1 adds 59 entries, which with JDU makes exactly 60. The bare prefix passes as
       // a value; it is 22 bytes long, the amount the two size cases subtract to reach 40001 and
       // 40000 bytes in total.
       for (int i = 1; i < 60; ++i) n.signatures["V" + std::to_string(i)] = "data:image/png;base64,";
     },
     nullptr},
    {"a signature under an empty key", [](cv::CahierVt& n) { n.signatures[""] = "data:image/png;base64,AAAA"; },
     "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau"},
    {"a signature under a blank key", [](cv::CahierVt& n) { n.signatures[" "] = "data:image/png;base64,AAAA"; },
     "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau"},
    {"a signature key of 13 bytes", [](cv::CahierVt& n) { n.signatures["ABCDEFGHIJKLM"] = "data:image/png;base64,"; },
     "signature enregistrée sans trigramme : renseignez « Mon pointage › Trigramme » puis signez à nouveau"},
    {"a JPEG signature", [](cv::CahierVt& n) { n.signatures["ABC"] = "data:image/jpeg;base64,/9j/"; },
     "signature du visa ABC invalide ou trop lourde"},
    {"a PNG signature of 40001 bytes",
     [](cv::CahierVt& n) { n.signatures["ABC"] = "data:image/png;base64," + std::string(40001 - 22, 'A'); },
     "signature du visa ABC invalide ou trop lourde"},
    {"a PNG signature of 40000 bytes",
     [](cv::CahierVt& n) { n.signatures["ABC"] = "data:image/png;base64," + std::string(40000 - 22, 'A'); }, nullptr},
    {"a second reference line with the first's id", [](cv::CahierVt& n) { n.references.push_back(n.references[0]); },
     "pièce 1, ligne 2 : identifiant en double"},
    {"a reference id of 65 bytes", [](cv::CahierVt& n) { n.references[0].id = std::string(65, 'a'); },
     "pièce 1, ligne 1 : identifiant en double"},
    {"a reference id of 64 bytes", [](cv::CahierVt& n) { n.references[0].id = std::string(64, 'a'); }, nullptr},
    {"a reference label of 301 bytes", [](cv::CahierVt& n) { n.references[0].label = std::string(301, 'l'); },
     "pièce 1, ligne 1 : texte trop long"},
    {"a reference document of 150 é", [](cv::CahierVt& n) { n.references[0].document = repeated("é", 150); }, nullptr},
    {"a reference document of 151 é", [](cv::CahierVt& n) { n.references[0].document = repeated("é", 151); },
     "pièce 1, ligne 1 : texte trop long"},
    {"an edition date of 2023-02-29", [](cv::CahierVt& n) { n.references[0].edition_date = "2023-02-29"; },
     "pièce 1, ligne 1 : date d’édition invalide"},
    {"an edition date with a time", [](cv::CahierVt& n) { n.references[0].edition_date = "2024-03-15T00:00"; },
     "pièce 1, ligne 1 : date d’édition invalide"},
    {"an aide-mémoire line with a reference's id", [](cv::CahierVt& n) { n.aide_memoire[0].id = "ref1"; },
     "pièce 2, ligne 1 : identifiant en double"},
    {"an aide-mémoire title holding NUL", [](cv::CahierVt& n) { n.aide_memoire[0].title = std::string("T\0", 2); },
     "pièce 2, ligne 1 : texte trop long"},
    {"a version date 15/03/2024", [](cv::CahierVt& n) { n.aide_memoire[0].version_date = "15/03/2024"; },
     "pièce 2, ligne 1 : date de version invalide"},
    {"a bad third reference before a bad first aide-mémoire line",
     [](cv::CahierVt& n) {
       n.references.push_back({"ref2", "", "", "", "", ""});
       n.references.push_back({"ref3", "", "", "x", "", ""});
       n.aide_memoire[0].id = "";
     },
     "pièce 1, ligne 3 : date d’édition invalide"},
    {"a generic fiche with an aide-mémoire id", [](cv::CahierVt& n) { n.generics[0].id = "am1"; },
     "pièce 3, FG (V7) : identifiant en double"},
    {"a unit fiche among the generics", [](cv::CahierVt& n) { n.generics[0].kind = "unit"; },
     "pièce 3, FG (V7) : type ou identifiant de fiche invalide"},
    {"a generic fiche pointed", [](cv::CahierVt& n) { n.generics[0].records["o1"] = {"C", "", "", ""}; },
     "pièce 3, FG (V7) : pointages sur une fiche qui n’est pas unitaire"},
    {"a reserve with a reference's id", [](cv::CahierVt& n) { n.reserves[1].id = "ref1"; },
     "pièce 5, réserve R4 : numéro ou identifiant en double"},
    {"a reserve numbered 0", [](cv::CahierVt& n) { n.reserves[0].number = 0; },
     "pièce 5, réserve R0 : numéro ou identifiant en double"},
    {"two reserves numbered 3", [](cv::CahierVt& n) { n.reserves[1].number = 3; },
     "pièce 5, réserve R3 : numéro ou identifiant en double"},
    {"a blank identification", [](cv::CahierVt& n) { n.reserves[0].identification = "\t"; },
     "pièce 5, réserve R3 : l’identification de la réserve est vide"},
    {"observations of 4001 bytes", [](cv::CahierVt& n) { n.reserves[0].observations = std::string(4001, 'o'); },
     "pièce 5, réserve R3 : texte trop long (4 000 caractères maximum)"},
    {"seven photos", [](cv::CahierVt& n) { n.reserves[0].photos.assign(7, {"ph", "p"}); },
     "pièce 5, réserve R3 : photos invalides (6 maximum)"},
    {"six photos", [](cv::CahierVt& n) { n.reserves[0].photos.assign(6, {"ph", "p"}); }, nullptr},
    {"a photo name of 201 bytes", [](cv::CahierVt& n) { n.reserves[0].photos[0].name = std::string(201, 'p'); },
     "pièce 5, réserve R3 : photos invalides (6 maximum)"},
    {"a lift without date", [](cv::CahierVt& n) { n.reserves[1].lift->date = ""; },
     "pièce 5, réserve R4 : levée sans date ou sans nom"},
    {"a lift with a blank name", [](cv::CahierVt& n) { n.reserves[1].lift->name = " "; },
     "pièce 5, réserve R4 : levée sans date ou sans nom"},
    {"a lift visa of 41 bytes", [](cv::CahierVt& n) { n.reserves[1].lift->visa = std::string(41, 'v'); },
     "pièce 5, réserve R4 : levée, texte trop long"},
    {"a faulty reserve before a faulty fiche",
     [](cv::CahierVt& n) {
       // Both pièces are faulty and pièce 5 is reported, so the reserves are checked before the
       // fiches despite their numbers. This also explains why a fiche that reuses a reserve's id
       // is itself named as the duplicate.
       n.reserves[1].lift->visa = std::string(41, 'v');
       n.fiches[0].id = "";
     },
     "pièce 5, réserve R4 : levée, texte trop long"},
    {"a fiche with a reserve's id", [](cv::CahierVt& n) { n.fiches[1].id = "res3"; },
     "pièce 4, fiche 2 (Carré) : identifiant en double"},
    {"a fiche failing the fiche check", [](cv::CahierVt& n) { n.fiches[0].records["gone"] = {"C", "", "", ""}; },
     "pièce 4, fiche 1 (Poste 12) : pointage d’une opération supprimée"},
    {"a group whose generic fiche went", [](cv::CahierVt& n) { n.fiches[1].generic_id = "f1"; },
     "pièce 4, fiche 2 (Carré) : sa fiche générique a été retirée de la pièce 3"},
    {"a row pointing a removed generic operation", [](cv::CahierVt& n) { n.fiches[1].installations[0].cells["o9"] = "C"; },
     "pièce 4, fiche 2 (Carré) : Poste A pointe une opération supprimée de la fiche générique"},
    {"a pointing citing a missing reserve", [](cv::CahierVt& n) { n.fiches[0].records["u1"].value = "R12"; },
     "pièce 4, fiche 1 (Poste 12) : la case « R12 » cite la réserve R12, absente de la pièce 5"},
    {"a cell citing a missing reserve, quoted as stored", [](cv::CahierVt& n) { n.fiches[1].installations[0].cells["o2"] = " r007 "; },
     "pièce 4, fiche 2 (Carré) : la case «  r007  » cite la réserve R7, absente de la pièce 5"},
    {"texts that cite no reserve",
     [](cv::CahierVt& n) {
       // A sign, a number beyond 32 bits and a missing number: each leaves the text uncited, so it
       // is accepted instead of being reported as an absent reserve.
       n.fiches[0].records["u1"].value = "R-1";
       n.fiches[0].records["u2"].value = "R99999999999";
       n.fiches[1].installations[0].cells["o1"] = "R?";
     },
     nullptr},
};

TEST(NotebookCheck, NamesThePieceAndThePlaceOfTheFirstProblem) {
  for (const CheckCase& c : cases) {
    // Built anew for each case, so that no edit leaks into the next one.
    cv::CahierVt notebook = sound();
    c.change(notebook);
    const auto issue = notebook.issue();
    if (c.message == nullptr) {
      // EXPECT lets the loop go on after a failure, and the streamed text says which case failed
      // and what problem was found.
      EXPECT_FALSE(issue.has_value()) << c.what << ": " << issue.value_or("");
    } else {
      // The fallback makes a notebook that wrongly passes show up as a mismatch against "nothing",
      // without reading an empty optional.
      EXPECT_EQ(issue.value_or("nothing"), c.message) << c.what;
    }
    // valid() has to agree with issue() in each case: true exactly when no problem is named.
    EXPECT_EQ(notebook.valid(), c.message == nullptr) << c.what;
  }
}

}  // namespace cahier_vt_check_test
