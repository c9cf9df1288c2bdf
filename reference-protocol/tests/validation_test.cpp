// Catalogue validation: each rule at its bounds, starting from a catalogue
// that passes, and the order in which the rules are applied.
#include "reference_protocol/catalog.hpp"
#include "sample_catalog.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace validation_test {

using namespace reference_protocol;
using reference_protocol_test::anne;
using reference_protocol_test::outcome;
using reference_protocol_test::sample_catalog;
using reference_protocol_test::sample_file;
using reference_protocol_test::sample_row;
using reference_protocol_test::sha_f1;
using reference_protocol_test::sha_f2;

// The prefix followed by the number (and not "prefix" + std::to_string(n), on
// which g++ 12 gives a false -Wrestrict warning).
std::string numbered(std::string prefix, int number) { return prefix.append(std::to_string(number)); }

struct Case {
  const char* what;
  std::function<void(Catalog&)> change;
  std::string_view outcome;  // a message, or "accepted"
};

void check(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Catalog catalog = sample_catalog();
    c.change(catalog);
    EXPECT_EQ(outcome(catalog.validate()), c.outcome) << c.what;
  }
}

Edition& first_edition(Catalog& c) { return c.documents[0].editions[0]; }
File& first_file(Catalog& c) { return first_edition(c).files[0]; }
// The file of the second document, which no index or NS1 version names.
Edition& second_edition(Catalog& c) { return c.documents[1].editions[0]; }
File& second_file(Catalog& c) { return second_edition(c).files[0]; }
Ns1Version& version(Catalog& c) { return c.ns1->versions[0]; }

// A catalogue of protocol 2 with empty lists.
Catalog minimal() {
  Catalog catalog;
  catalog.schema_version = 2;
  catalog.library_id = "com.corvantile.studio.references";
  catalog.library_version = 1;
  catalog.published_at = "2024-03-01T08:00:00Z";
  catalog.expires_at = "2024-03-01T08:00:01Z";
  return catalog;
}

TEST(CatalogValidate, AcceptsTheSampleAndAMinimalCatalogue) {
  EXPECT_EQ(outcome(sample_catalog().validate()), "accepted");
  EXPECT_EQ(outcome(minimal().validate()), "accepted");
  Catalog stale = sample_catalog();  // freshness against the clock is not this check's
  stale.published_at = "2001-01-01T00:00:00Z";
  stale.expires_at = "2001-02-01T00:00:00Z";
  EXPECT_EQ(outcome(stale.validate()), "accepted");
}

TEST(CatalogValidate, HeaderRestorationAndProtocolLevels) {
  check({
      {"schema 1", [](Catalog& c) { c.schema_version = 1; }, "Version ou bibliothèque incompatible"},
      {"schema 6", [](Catalog& c) { c.schema_version = 6; }, "Version ou bibliothèque incompatible"},
      {"library id one byte off", [](Catalog& c) { c.library_id.back() = 'S'; }, "Version ou bibliothèque incompatible"},
      {"library id longer", [](Catalog& c) { c.library_id += "."; }, "Version ou bibliothèque incompatible"},
      {"version 0", [](Catalog& c) { c.library_version = 0; }, "Version ou bibliothèque incompatible"},
      {"version 2^63 - 1", [](Catalog& c) { c.library_version = 9223372036854775807u; },
       "Version ou bibliothèque incompatible"},
      {"version 2^63 - 2", [](Catalog& c) { c.library_version = 9223372036854775806u; }, "accepted"},
      {"restores 0", [](Catalog& c) { c.restores_version = 0; }, "Version de restauration invalide"},
      {"restores itself", [](Catalog& c) { c.restores_version = 7; }, "Version de restauration invalide"},
      {"restores the version before", [](Catalog& c) { c.restores_version = 6; }, "accepted"},
      {"ns1 at protocol 2",
       [](Catalog& c) {
         c = minimal();
         c.ns1 = Ns1Library{};
       },
       "NS1 exige le protocole 3"},
      {"empty ns1 at protocol 3",
       [](Catalog& c) {
         c = minimal();
         c.schema_version = 3;
         c.ns1 = Ns1Library{};
       },
       "accepted"},
      {"empty ns1 with an active version",
       [](Catalog& c) {
         c = minimal();
         c.schema_version = 3;
         c.ns1 = Ns1Library{"n-1", {}};
       },
       "Version NS1 active absente"},
      {"one purge at protocol 4", [](Catalog& c) { c.schema_version = 4; }, "Suppression exige le protocole 5"},
      {"no purge at protocol 4",
       [](Catalog& c) {
         c.schema_version = 4;
         c.purges.clear();
       },
       "accepted"},
  });
}

TEST(CatalogValidate, FreshnessPolicyComparesInstants) {
  const auto window = [](const char* published, const char* expires) {
    return [=](Catalog& c) {
      c.published_at = published;
      c.expires_at = expires;
    };
  };
  check({
      {"same instant", window("2024-03-01T08:00:00Z", "2024-03-01T08:00:00Z"), "Politique de fraîcheur invalide"},
      {"same instant, other offset", window("2024-03-01T08:00:00Z", "2024-03-01T10:00:00+02:00"),
       "Politique de fraîcheur invalide"},
      {"expires before", window("2024-03-01T08:00:00Z", "2024-03-01T07:59:59.999Z"), "Politique de fraîcheur invalide"},
      {"90 days", window("2024-03-01T08:00:00Z", "2024-05-30T08:00:00Z"), "accepted"},
      {"90 days, other offset", window("2024-03-01T08:00:00Z", "2024-05-30T09:30:00+01:30"), "accepted"},
      {"90 days and one second", window("2024-03-01T08:00:00Z", "2024-05-30T08:00:01Z"),
       "Politique de fraîcheur invalide"},
      {"90 days and a nanosecond", window("2024-03-01T08:00:00Z", "2024-05-30T08:00:00.000000001Z"),
       "Politique de fraîcheur invalide"},
      {"published as a date", window("2024-03-01", "2024-03-02T08:00:00Z"), "Date invalide"},
      {"expires without offset", window("2024-03-01T08:00:00Z", "2024-03-02T08:00:00"), "Date invalide"},
  });
}

TEST(CatalogValidate, Ns1Library) {
  const auto page = [](nlohmann::json value) {
    return [value](Catalog& c) { version(c).rows[0].payload["page"] = value; };
  };
  const auto cells = [](std::size_t count) {
    return [count](Catalog& c) {
      auto& list = version(c).rows[0].payload["cells"];
      list = nlohmann::json::array();
      for (std::size_t i = 0; i < count; ++i) list.push_back("x");
    };
  };
  check({
      {"101 versions",
       [](Catalog& c) {
         for (int i = 0; i < 100; ++i) c.ns1->versions.push_back(version(c));
       },
       "Historique NS1 excessif"},
      {"version id repeated", [](Catalog& c) { c.ns1->versions.push_back(version(c)); }, "Version NS1 invalide"},
      {"revision 0", [](Catalog& c) { version(c).revision = 0; }, "Version NS1 invalide"},
      {"extraction revision 0", [](Catalog& c) { version(c).extraction_revision = 0; }, "Version NS1 invalide"},
      {"author", [](Catalog& c) { version(c).author.display_name = " "; }, "Identité éditoriale invalide"},
      {"no such edition", [](Catalog& c) { version(c).edition_id = "e-9"; }, "Source NS1 absente"},
      {"file of another edition", [](Catalog& c) { version(c).file_id = "f-2"; }, "Source NS1 absente"},
      {"other sha", [](Catalog& c) { version(c).source_sha = sha_f2; }, "Source ou volume NS1 invalide"},
      {"10,001 rows",
       [](Catalog& c) {
         auto& rows = version(c).rows;
         for (int i = 0; i < 10'000; ++i) rows.push_back(sample_row(numbered("row-x", i), numbered("K", i + 2)));
       },
       "Source ou volume NS1 invalide"},
      {"policy an array", [](Catalog& c) { version(c).policy = nlohmann::json::array(); }, "Métadonnées NS1 invalides"},
      {"row id repeated in another version",
       [](Catalog& c) {
         Ns1Version other = version(c);
         other.id = "n-2";
         c.ns1->versions.push_back(other);
       },
       "Ligne NS1 dupliquée"},
      {"source key repeated in another version",
       [](Catalog& c) {
         Ns1Version other = version(c);
         other.id = "n-2";
         other.rows[0].id = "row-2";
         c.ns1->versions.push_back(other);
       },
       "accepted"},
      {"source key repeated in one version",
       [](Catalog& c) { version(c).rows.push_back(sample_row("row-2", "K1")); }, "Ligne NS1 dupliquée"},
      {"material id", [](Catalog& c) { version(c).rows[0].material_id = "m 1"; }, "Identité matériel invalide"},
      {"no material id", [](Catalog& c) { version(c).rows[0].material_id.reset(); }, "accepted"},
      {"row text", [](Catalog& c) { version(c).rows[0].family = "a\tb"; }, "Texte invalide"},
      {"payload key of another row", [](Catalog& c) { version(c).rows[0].payload["key"] = "K2"; },
       "Source de ligne NS1 incohérente"},
      {"payload without key", [](Catalog& c) { version(c).rows[0].payload.erase("key"); },
       "Source de ligne NS1 incohérente"},
      {"payload not an object", [](Catalog& c) { version(c).rows[0].payload = "K1"; },
       "Source de ligne NS1 incohérente"},
      {"page 0", page(0), "Page NS1 hors source"},
      {"page -1", page(-1), "Page NS1 hors source"},
      {"page 2.0", page(2.0), "Page NS1 hors source"},
      {"page past the source", page(13), "Page NS1 hors source"},
      {"last page", page(12u), "accepted"},
      {"page missing", [](Catalog& c) { version(c).rows[0].payload.erase("page"); }, "Page NS1 hors source"},
      {"12 cells", cells(12), "Cellules NS1 invalides"},
      {"14 cells", cells(14), "Cellules NS1 invalides"},
      {"a cell not a string", [](Catalog& c) { version(c).rows[0].payload["cells"][4] = 4; }, "Cellules NS1 invalides"},
      {"a cell of 16,001 bytes", [](Catalog& c) { version(c).rows[0].payload["cells"][0] = std::string(16001, 'x'); },
       "Cellules NS1 invalides"},
      {"a cell of 16,000 bytes with a tab",
       [](Catalog& c) { version(c).rows[0].payload["cells"][0] = "\t" + std::string(15999, 'x'); }, "accepted"},
      {"active version unknown", [](Catalog& c) { c.ns1->active_version = "n-2"; }, "Version NS1 active absente"},
      {"no active version", [](Catalog& c) { c.ns1->active_version.reset(); }, "accepted"},
  });
}

TEST(CatalogValidate, SizesAndPurges) {
  check({
      {"10,001 categories", [](Catalog& c) { c.categories.resize(10'001, c.categories[0]); }, "Catalogue excessif"},
      {"50,001 relations", [](Catalog& c) { c.relations.resize(50'001, c.relations[0]); }, "Catalogue excessif"},
      {"purge repeated", [](Catalog& c) { c.purges.push_back(c.purges[0]); }, "Suppression invalide ou dupliquée"},
      {"purge of a listed document", [](Catalog& c) { c.purges[0].document_id = "d-2"; },
       "Référentiel supprimé réintroduit"},
      {"purge date", [](Catalog& c) { c.purges[0].deleted_at = "hier"; }, "Date invalide"},
      {"10,001 purged files", [](Catalog& c) { c.purges[0].files.resize(10'001, c.purges[0].files[0]); },
       "Suppression excessive"},
      {"purged file repeated", [](Catalog& c) { c.purges[0].files.push_back(c.purges[0].files[0]); },
       "Fichier de suppression invalide"},
      {"purged file hash in capitals", [](Catalog& c) { c.purges[0].files[0].sha256 = std::string(64, 'D'); },
       "Fichier de suppression invalide"},
      {"purged file still listed", [](Catalog& c) { c.purges[0].files[0].id = "f-2"; },
       "Identité de fichier supprimé réutilisée"},
      {"purged file sharing only the hash", [](Catalog& c) { c.purges[0].files[0].sha256 = sha_f2; }, "accepted"},
  });
}

TEST(CatalogValidate, Categories) {
  check({
      {"own parent", [](Catalog& c) { c.categories[0].parent_id = "c-root"; }, "Cycle de catégories"},
      {"two-step cycle", [](Catalog& c) { c.categories[0].parent_id = "c-child"; }, "Cycle de catégories"},
      {"missing parent", [](Catalog& c) { c.categories[1].parent_id = "c-none"; }, "Catégorie absente"},
      {"id repeated", [](Catalog& c) { c.categories.push_back(c.categories[0]); }, "Identifiant invalide ou dupliqué"},
      {"id malformed", [](Catalog& c) { c.categories[1].id = "c child"; }, "Identifiant invalide ou dupliqué"},
      {"name", [](Catalog& c) { c.categories[1].name = std::string(501, 'n'); }, "Texte invalide"},
      {"kind in capitals", [](Catalog& c) { c.categories[1].kind = "Family"; }, "Classification invalide"},
      {"a tag under a tag, parent listed later",
       [](Catalog& c) {
         c.categories = {{"c-b", "c-a", "B", "tag"}, {"c-a", std::nullopt, "A", "tag"}};
         c.documents[0].category_ids = {"c-b"};
         c.documents[1].category_ids = {};
       },
       "accepted"},
  });
}

TEST(CatalogValidate, ParentWalksStayLinearOnLongChains) {
  // 10,000 categories, each the parent of the one before it.
  Catalog catalog = sample_catalog();
  catalog.categories.clear();
  for (int i = 0; i < 10'000; ++i) {
    std::optional<std::string> parent;
    if (i < 9'999) parent = numbered("c", i + 1);
    catalog.categories.push_back({numbered("c", i), parent, "C", "tag"});
  }
  catalog.documents[0].category_ids = {"c0"};
  catalog.documents[1].category_ids = {"c9999"};
  EXPECT_EQ(outcome(catalog.validate()), "accepted");
  catalog.categories.back().parent_id = "c0";  // the root now points back down the chain
  EXPECT_EQ(outcome(catalog.validate()), "Cycle de catégories");
  catalog.categories.back().parent_id = "c-none";
  EXPECT_EQ(outcome(catalog.validate()), "Catégorie absente");
}

TEST(CatalogValidate, IdentifiersShareOneRegister) {
  check({
      {"document named as a category", [](Catalog& c) { c.documents[1].id = "c-root"; },
       "Identifiant invalide ou dupliqué"},
      {"relation named as an edition", [](Catalog& c) { c.relations[0].id = "e-2"; },
       "Identifiant invalide ou dupliqué"},
      {"validation named as a file", [](Catalog& c) { first_edition(c).validations[0].id = "f-1"; },
       "Identifiant invalide ou dupliqué"},
      {"file named as a document", [](Catalog& c) { second_file(c).id = "d-1"; },
       "Identifiant invalide ou dupliqué"},
  });
}

TEST(CatalogValidate, DocumentsAndEditions) {
  check({
      {"number of spaces", [](Catalog& c) { c.documents[0].number = "  \u00a0"; }, "Notice invalide"},
      {"empty title", [](Catalog& c) { c.documents[0].title.clear(); }, "Notice invalide"},
      {"revision 0", [](Catalog& c) { c.documents[0].revision = 0; }, "Notice invalide"},
      {"number of 501 bytes", [](Catalog& c) { c.documents[0].number = std::string(501, 'n'); }, "Texte invalide"},
      {"author id", [](Catalog& c) { c.documents[0].author.id = ""; }, "Identité éditoriale invalide"},
      {"author name of 201 bytes", [](Catalog& c) { c.documents[0].author.display_name = std::string(201, 'a'); },
       "Texte invalide"},
      {"updated at", [](Catalog& c) { c.documents[0].updated_at = "2024-02-01 09:00"; }, "Date invalide"},
      {"101 aliases", [](Catalog& c) { c.documents[0].aliases.resize(101); }, "Notice excessive"},
      {"1,001 editions", [](Catalog& c) { c.documents[0].editions.resize(1'001); }, "Notice excessive"},
      {"alias with a carriage return", [](Catalog& c) { c.documents[0].aliases[0] = "a\rb"; }, "Texte invalide"},
      {"category twice", [](Catalog& c) { c.documents[0].category_ids = {"c-root", "c-root"}; },
       "Classification dupliquée"},
      {"unknown category", [](Catalog& c) { c.documents[0].category_ids = {"c-none"}; }, "Classification orpheline"},
      {"edition revision 0", [](Catalog& c) { first_edition(c).revision = 0; }, "Édition invalide"},
      {"empty label", [](Catalog& c) { first_edition(c).label.clear(); }, "Édition invalide"},
      {"label of one space", [](Catalog& c) { first_edition(c).label = " "; }, "accepted"},
      {"label repeated",
       [](Catalog& c) {
         Edition other = second_edition(c);
         other.id = "e-3";
         other.label = "A";
         c.documents[0].editions.push_back(other);
       },
       "Édition invalide"},
      {"same label in two documents", [](Catalog& c) { second_edition(c).label = "A"; }, "accepted"},
      {"1,001 files", [](Catalog& c) { first_edition(c).files.resize(1'001); }, "Édition excessive"},
      {"10,001 validations", [](Catalog& c) { first_edition(c).validations.resize(10'001); }, "Édition excessive"},
  });
}

TEST(CatalogValidate, EditionMetadata) {
  const auto entry = [](const char* key, nlohmann::json value) {
    return [key, value](Catalog& c) { first_edition(c).metadata[key] = value; };
  };
  check({
      {"flag true", entry("transferable", true), "accepted"},
      {"flag null", entry("operatingSafety", nullptr), "accepted"},
      {"flag as text", entry("transferable", "oui"), "Indicateur invalide"},
      {"text null", entry("status", nullptr), "Métadonnée invalide"},
      {"text a number", entry("notes", 1), "Métadonnée invalide"},
      {"key in capitals", entry("Status", "x"), "Métadonnée inconnue"},
      {"text of 4,000 bytes", entry("notes", std::string(4000, 'x')), "accepted"},
      {"text of 4,001 bytes", entry("notes", std::string(4001, 'x')), "Texte invalide"},
  });
  // Entries are taken in byte order of their keys: "Zeta" comes before "status".
  Catalog catalog = sample_catalog();
  first_edition(catalog).metadata["status"] = nullptr;
  first_edition(catalog).metadata["Zeta"] = "x";
  EXPECT_EQ(outcome(catalog.validate()), "Métadonnée inconnue");
}

TEST(CatalogValidate, FilesAndValidations) {
  const auto shared_object = [](std::uint64_t size, std::uint32_t pages) {
    return [size, pages](Catalog& c) {
      File& other = second_file(c);
      other.sha256 = sha_f1;
      other.size = size;
      other.pages = pages;
    };
  };
  check({
      {"file repeated in its edition", [](Catalog& c) { second_edition(c).files.push_back(second_file(c)); },
       "Fichier dupliqué"},
      {"file id malformed", [](Catalog& c) { second_file(c).id = "f.1"; }, "Fichier dupliqué"},
      {"same file in two editions", [](Catalog& c) { second_edition(c).files.push_back(first_file(c)); }, "accepted"},
      {"same id, other name",
       [](Catalog& c) {
         File copy = first_file(c);
         copy.original_name = "autre.pdf";
         second_edition(c).files.push_back(copy);
       },
       "Identité de fichier incohérente"},
      {"hash in capitals", [](Catalog& c) { second_file(c).sha256 = std::string(64, 'A'); }, "Objet invalide"},
      {"size 0", [](Catalog& c) { second_file(c).size = 0; }, "Objet invalide"},
      {"size 100 MiB", [](Catalog& c) { second_file(c).size = 104'857'600; }, "accepted"},
      {"size 100 MiB + 1", [](Catalog& c) { second_file(c).size = 104'857'601; }, "Objet invalide"},
      {"10,000 pages", [](Catalog& c) { second_file(c).pages = 10'000; }, "accepted"},
      {"10,001 pages", [](Catalog& c) { second_file(c).pages = 10'001; }, "Objet invalide"},
      {"shared object agreeing", shared_object(1000, 12), "accepted"},
      {"shared object of another size", shared_object(1001, 12), "Objet partagé incohérent"},
      {"shared object with other pages", shared_object(1000, 11), "Objet partagé incohérent"},
      {"name in lower case", [](Catalog& c) { second_file(c).original_name = "regle.pdf"; }, "accepted"},
      {"name only the extension", [](Catalog& c) { second_file(c).original_name = ".pdf"; }, "accepted"},
      {"empty name", [](Catalog& c) { second_file(c).original_name.clear(); }, "Nom PDF invalide"},
      {"name with a slash", [](Catalog& c) { second_file(c).original_name = "a/b.pdf"; }, "Nom PDF invalide"},
      {"name with a backslash", [](Catalog& c) { second_file(c).original_name = "a\\b.pdf"; }, "Nom PDF invalide"},
      {"name with a colon", [](Catalog& c) { second_file(c).original_name = "c:b.pdf"; }, "Nom PDF invalide"},
      {"another extension after .pdf", [](Catalog& c) { second_file(c).original_name = "a.pdf.txt"; },
       "Nom PDF invalide"},
      {"name of 501 bytes", [](Catalog& c) { second_file(c).original_name = std::string(497, 'n') + ".pdf"; },
       "Texte invalide"},
      {"kind in capitals", [](Catalog& c) { second_file(c).kind = "Document"; }, "Type PDF invalide"},
      {"rectificatif", [](Catalog& c) { second_file(c).kind = "rectificatif"; }, "accepted"},
      {"validation of revision 0", [](Catalog& c) { first_edition(c).validations[0].edition_revision = 0; },
       "Validation invalide"},
      {"decision in capitals", [](Catalog& c) { first_edition(c).validations[0].decision = "Approved"; },
       "Validation invalide"},
      {"revisions not those of the edition",
       [](Catalog& c) { first_edition(c).validations[0].document_revision = 99; }, "accepted"},
      {"scope", [](Catalog& c) { first_edition(c).validations[0].scope = "\x7f"; }, "Texte invalide"},
      {"validation date", [](Catalog& c) { first_edition(c).validations[0].created_at = ""; }, "Date invalide"},
  });
}

TEST(CatalogValidate, QuotaCountsEachObjectOnce) {
  // 204 objects of 100 MiB and one of 80 MiB: exactly 20 GiB.
  Catalog catalog = minimal();
  Edition edition{"e-1", "A", 1, {}, anne(), "2024-02-01T09:00:00Z", {}, {}};
  for (int i = 0; i < 205; ++i) {
    char sha[65];
    std::snprintf(sha, sizeof sha, "%064x", i);
    File file = sample_file(numbered("f-", i), sha);
    file.size = i < 204 ? 104'857'600 : 83'886'080;
    edition.files.push_back(file);
  }
  edition.files.push_back(sample_file("f-again", edition.files[0].sha256));  // the same object again
  edition.files.back().size = 104'857'600;
  catalog.documents.push_back({"d-1", "N", "T", {}, 1, anne(), "2024-02-01T09:00:00Z", {}, {edition}});
  EXPECT_EQ(outcome(catalog.validate()), "accepted");
  catalog.documents[0].editions[0].files[204].size += 1;
  EXPECT_EQ(outcome(catalog.validate()), "Quota de bibliothèque dépassé");
}

TEST(CatalogValidate, RelationsCyclesAndWithdrawals) {
  const auto relation = [](const char* source, const char* target, const char* kind) {
    return Relation{std::string("r-") + source + target, source, target, std::nullopt, std::nullopt, kind, "", "", "",
                    anne(), "2024-02-02T09:00:00Z"};
  };
  check({
      {"from a document to itself", [](Catalog& c) { c.relations[0].target_id = "d-2"; }, "Relation orpheline"},
      {"to an unknown document", [](Catalog& c) { c.relations[0].target_id = "d-9"; }, "Relation orpheline"},
      {"kind in capitals", [](Catalog& c) { c.relations[0].kind = "Replaces"; }, "Relation invalide"},
      {"edition of the target as source scope", [](Catalog& c) { c.relations[0].edition_id = "e-1"; },
       "Portée invalide"},
      {"unknown target edition", [](Catalog& c) { c.relations[0].target_edition_id = "e-9"; }, "Portée invalide"},
      {"no scope",
       [](Catalog& c) {
         c.relations[0].edition_id.reset();
         c.relations[0].target_edition_id.reset();
       },
       "accepted"},
      {"relation author", [](Catalog& c) { c.relations[0].author.display_name = "\t"; },
       "Identité éditoriale invalide"},
      {"relation date", [](Catalog& c) { c.relations[0].created_at = "2024-02-30T00:00:00Z"; }, "Date invalide"},
      {"paragraph", [](Catalog& c) { c.relations[0].paragraph = std::string(4001, 'p'); }, "Texte invalide"},
      {"replaced back by repeal", [=](Catalog& c) { c.relations.push_back(relation("d-1", "d-2", "repeals")); },
       "Cycle de remplacement ou abrogation"},
      {"amended back", [=](Catalog& c) { c.relations.push_back(relation("d-1", "d-2", "amends")); }, "accepted"},
      {"replaced twice", [=](Catalog& c) { c.relations.push_back(relation("d-2", "d-1", "repeals")); }, "accepted"},
      {"withdrawn twice", [](Catalog& c) { c.withdrawals.push_back(c.withdrawals[0]); }, "Retrait ambigu"},
      {"withdrawal of an unlisted document", [](Catalog& c) { c.withdrawals[0].document_id = "d-9"; },
       "Retrait ambigu"},
      {"withdrawal reason", [](Catalog& c) { c.withdrawals[0].reason = "\x01"; }, "Texte invalide"},
      {"withdrawal date", [](Catalog& c) { c.withdrawals[0].withdrawn_at = "x"; }, "Date invalide"},
  });
}

TEST(CatalogValidate, ReportsTheFirstBrokenRuleInStepOrder) {
  check({
      {"search index at protocol 3 before a document rule",
       [](Catalog& c) {
         c.schema_version = 3;
         c.purges.clear();
         c.documents[1].number = " ";
       },
       "Index serveur exige le protocole 4"},
      {"header before restoration",
       [](Catalog& c) {
         c.schema_version = 9;
         c.restores_version = 0;
       },
       "Version ou bibliothèque incompatible"},
      {"NS1 before dates",
       [](Catalog& c) {
         c.published_at = "x";
         version(c).revision = 0;
       },
       "Version NS1 invalide"},
      {"purges before categories",
       [](Catalog& c) {
         c.categories[0].kind = "x";
         c.purges[0].deleted_at = "x";
       },
       "Date invalide"},
      {"categories before documents",
       [](Catalog& c) {
         c.documents[0].revision = 0;
         c.categories[0].kind = "x";
       },
       "Classification invalide"},
      {"documents before relations",
       [](Catalog& c) {
         c.relations[0].kind = "x";
         c.documents[1].revision = 0;
       },
       "Notice invalide"},
      {"relations before withdrawals",
       [](Catalog& c) {
         c.withdrawals[0].document_id = "d-9";
         c.relations[0].kind = "x";
       },
       "Relation invalide"},
  });
}

}  // namespace validation_test
