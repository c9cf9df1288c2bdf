// A maximal VT notebook for the notebook benchmarks: 600 fiches (one unit
// fiche of 40 sections of 120 operations, all pointed; one group fiche of
// 200 installations of 120 cells; one survey of 1,000 material rows; 597
// ordinary unit fiches), 150 generic fiches (the group's, with its 120
// columns, and 149 of 4 sections of 30 operations), 600 reserves, 300
// reference and aide-mémoire lines,
// and 60 signatures of 40 000 bytes (the most the notebook check takes). Deterministic.
#pragma once

#include "sync_protocol/cahier_vt/notebook.hpp"

#include <common/uuid.hpp>

#include <random>
#include <string>

namespace bench_notebook {

namespace cv = sync_protocol::cahier_vt;

/// A version 4 UUID drawn from `random`.
inline common::Uuid next_uuid(std::mt19937_64& random) {
  common::Uuid::Bytes bytes;
  // Takes one draw for each of the 16 bytes and keeps its low eight bits.
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  // Puts the version, 4, in the high half of the byte and keeps the random low half: 0xab becomes
  // 0x4b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  // Sets the two top bits to 10, the variant of a standard UUID, and keeps the other six: 0xff
  // becomes 0xbf and 0x12 becomes 0x92.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  return common::Uuid(bytes);
}

// Each id takes 20 draws from the shared engine. The remainder favours no digit, as 16 divides the
// engine's range of 2^64 values.
inline std::string id_of(std::mt19937_64& random) {
  static const char* digits = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 20; ++i) id.push_back(digits[random() % 16]);
  return id;
}

// Builds a fully pointed fiche: each operation gets a record. The draws follow a fixed order, the
// fiche's id, its identification, then one id an operation, so an added or moved draw changes the
// ids of whatever is generated afterwards.
inline cv::Fiche unit_fiche(std::mt19937_64& random, int sections, int operations) {
  cv::Fiche fiche;
  fiche.id = id_of(random);
  fiche.kind = "unit";
  fiche.template_number = 12;
  fiche.template_title = "Signal lumineux de manœuvre";
  fiche.identification = "Carré C 1" + std::to_string(random() % 1000);
  for (int s = 0; s < sections; ++s) {
    cv::Section section;
    section.title = "Rubrique " + std::to_string(s + 1) + " — contrôles de l’équipement";
    for (int o = 0; o < operations; ++o) {
      cv::Operation operation;
      operation.id = id_of(random);
      operation.label = "Vérifier le serrage des connexions et l’état des câbles du point " + std::to_string(o);
      // The three remainders mix the cases within a section. Of 30 operations, 5 ask for a value
      // (0, 7, 14, 21, 28), 6 have a tolerance and 4 are pointed R12 instead of C; operation 0 is
      // all three at once.
      operation.value = o % 7 == 0;
      operation.tolerance = o % 5 == 0 ? "± 5 %" : "";
      // The record is filed under the operation's id, and its measured text is filled only where
      // the operation asks for a value. This has to come before the operation is moved into the
      // section. The values are given by position, so they follow the order of Record's fields.
      fiche.records[operation.id] = cv::Record{o % 9 == 0 ? "R12" : "C", "DUPONT", "2024-03-05", "JDU",
                                               operation.value ? "12,4 V" : "", "u-4f1c", "Jean DUPONT",
                                               "2024-03-05T10:12:00.000Z", std::nullopt};
      section.operations.push_back(std::move(operation));
    }
    fiche.sections.push_back(std::move(section));
  }
  return fiche;
}

inline cv::CahierVt maximal_notebook() {
  // The seed is fixed and the C++ standard defines the engine's output, so the same ids come out
  // on each run. The one engine passes through all the steps below, which makes their order part
  // of the result.
  std::mt19937_64 random(2024);
  cv::CahierVt notebook;
  notebook.state = "execution";
  notebook.creator = "u-4f1c";
  notebook.creator_name = "Jean DUPONT";
  notebook.created_at = "2024-01-10T08:00:00.000Z";
  notebook.updated_at = "2024-06-01T17:45:12.000Z";
  cv::Header& header = notebook.header;
  header.title = "Poste d’aiguillage de Saint-Martin";
  header.number = "VT-2024-017";
  header.indice = "B";
  header.edition_date = "2024-01-10";
  header.establishment = "Infrapôle Signalisation";
  header.perimeter = std::string(3000, 'p');
  header.preparation = {"Jean DUPONT", "Chargé VT", "2024-01-10", "JDU"};
  header.responsible = {"Marie MARTIN", "Responsable VT", "2024-01-11", "MMA"};
  for (int i = 0; i < 300; ++i) {
    notebook.references.push_back({id_of(random), "", "PT-" + std::to_string(i), "2023-11-02", "C", "R2 du 2024-01-03"});
    notebook.aide_memoire.push_back({id_of(random), "IN " + std::to_string(1000 + i), "3", "2022-05-01", "Règles de maintenance"});
  }
  // The largest unit fiche comes first: 40 * 120 = 4,800 operations, with as many records.
  notebook.fiches.push_back(unit_fiche(random, 40, 120));
  cv::Fiche group;
  group.id = id_of(random);
  group.kind = "group";
  group.template_number = 100;
  group.template_title = "Regroupements";
  group.identification = "Circuits de voie";
  group.generic_id = id_of(random);
  // These 120 ids are drawn once and used twice, as the operations of the generic fiche and as the
  // cell keys of each installation, so the cells match the generic's columns.
  std::vector<std::string> columns;
  for (int c = 0; c < 120; ++c) columns.push_back(id_of(random));
  cv::Fiche generic;
  // The group refers to its generic by this id, so it must be copied from the group and not drawn
  // again.
  generic.id = *group.generic_id;
  generic.kind = "generic";
  generic.template_number = 12;
  generic.template_title = "Circuit de voie";
  generic.identification = "FG (V12)";
  generic.sections.push_back({"Contrôles", {}});
  for (const std::string& column : columns) generic.sections[0].operations.push_back({column, "Point " + column});
  notebook.generics.push_back(std::move(generic));
  // The group's generic is already in the list, so the loop adds 149.
  while (notebook.generics.size() < 150) {
    cv::Fiche other = unit_fiche(random, 4, 30);
    other.kind = "generic";
    // unit_fiche() points all its operations; a generic keeps only the sections, so the records
    // are dropped.
    other.records.clear();
    notebook.generics.push_back(std::move(other));
  }
  for (int i = 0; i < 200; ++i) {
    cv::Installation row;
    row.id = id_of(random);
    row.label = "CdV " + std::to_string(i);
    // The result depends on the row and not on the column: rows 0, 11, up to 198 are R3
    // throughout, 19 rows of the 200.
    for (const std::string& column : columns) row.cells[column] = i % 11 == 0 ? "R3" : "C";
    row.name = "DUPONT";
    row.date = "2024-04-02";
    row.visa = "JDU";
    row.signed_by = "u-4f1c";
    group.installations.push_back(std::move(row));
  }
  notebook.fiches.push_back(std::move(group));
  cv::Fiche survey;
  survey.id = id_of(random);
  survey.kind = "releve";
  survey.template_number = 39;
  survey.template_title = "Relevé du matériel de signalisation";
  survey.identification = "Relais NS1";
  survey.material_kind = "new";
  // The remainder gives 40 types of 25 rows each, so the survey holds many repeated labels under
  // distinct ids.
  for (int i = 0; i < 1000; ++i)
    survey.material.push_back({id_of(random), "Relais NS1 type " + std::to_string(i % 40), "06512345", "ANSA", "AB",
                               "1234" + std::to_string(i % 10), "2019-03-01", "2020-07-15", "Commande aiguille",
                               "570000", "12+300", "Baie 3", "123A", "", "", "relais"});
  // Three fiches are in place by now, so the next line adds 597 of 4 * 30 = 120 operations. With
  // the 4,800 of the first fiche that makes 76,440 pointed operations.
  notebook.fiches.push_back(std::move(survey));
  while (notebook.fiches.size() < 600) notebook.fiches.push_back(unit_fiche(random, 4, 30));
  for (std::uint32_t n = 1; n <= 600; ++n) {
    // Two ids are drawn in one initialiser. Braces evaluate from left to right, so the reserve's
    // id is always drawn before its photo's and the result stays repeatable.
    cv::Reserve reserve{id_of(random), n, "Câble mal serré au point " + std::to_string(n), "Observation", false,
                        std::nullopt, {{id_of(random), "photo.jpg"}}};
    // Every third reserve is lifted, 200 of the 600; the others keep an empty lift.
    if (n % 3 == 0) reserve.lift = cv::Lift{"2024-05-01", "Jean DUPONT", "Chargé VT", "JDU", "Levée", "u-4f1c", "Jean DUPONT", "t"};
    notebook.reserves.push_back(std::move(reserve));
  }
  // The prefix is 22 bytes long, so 39,978 letters bring each signature to exactly 40,000 bytes.
  // The keys run from V100 to V159. A change of the prefix must change the 22 as well.
  for (int i = 0; i < 60; ++i) notebook.signatures["V" + std::to_string(100 + i)] = "data:image/png;base64," + std::string(40000 - 22, 'A');
  return notebook;
}

}  // namespace bench_notebook
