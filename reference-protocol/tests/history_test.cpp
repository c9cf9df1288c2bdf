// A new catalogue against the clock and against the installed library:
// freshness with its tolerances, rollback by version and digest (the legacy
// form without "previousReference" included), and the extension rules.
#include "reference_protocol/history.hpp"
#include "reference_protocol/fields.hpp"
#include "sample_catalog.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace history_test {

using namespace reference_protocol;
using reference_protocol_test::outcome;
using reference_protocol_test::sample_catalog;
using reference_protocol_test::sample_file;
using reference_protocol_test::sha_f2;

// Takes the sample catalogue, alters one thing per case and compares the message that `fresh`,
// `monotone_reference` or `transition` answers. Since a case may break two rules at once, the
// expected message also pins which rule is checked first. `transition` cases go through `check`,
// which gives each one a new installed and candidate pair; the other tests call the function
// directly. `at` dereferences the parse result unchecked, so its argument must be a valid RFC 3339
// text.
common::Timestamp at(const char* text) { return *common::parse_rfc3339(text); }

// The bounds are compared below the second and as instants: 07:54:59.999999999 is one nanosecond
// past the 300 s tolerance and refused, and 09:54:59+02:00 is 07:54:59Z. Expiry is exclusive, so
// 07:59:59.999999999 still passes and 08:00:00 does not.
TEST(CatalogFresh, ToleratesFiveMinutesBelowPublicationAndNoneAtExpiry) {
  Catalog catalog = sample_catalog();  // 2024-03-01T08:00:00Z to 2024-04-01T08:00:00Z
  const struct {
    const char* now;
    // The latest time seen earlier, if there is one. It may lie ahead of `now` by the same 300 s:
    // 00:05:00 against 00:00:00 passes, 00:10:00 is 600 s ahead and is refused.
    std::optional<const char*> last_observed;
    std::string_view outcome;
  } cases[] = {
      {"2024-03-01T07:55:01Z", {}, "accepted"},  // published 299 s ahead
      {"2024-03-01T07:55:00Z", {}, "accepted"},  // exactly 300 s
      {"2024-03-01T07:54:59Z", {}, "Horloge locale incohérente"},
      {"2024-03-01T07:54:59.999999999Z", {}, "Horloge locale incohérente"},
      {"2024-03-01T09:54:59+02:00", {}, "Horloge locale incohérente"},
      {"2024-04-01T07:59:59.999999999Z", {}, "accepted"},
      {"2024-04-01T08:00:00Z", {}, "Métadonnées expirées"},
      {"2024-04-01T10:00:00+02:00", {}, "Métadonnées expirées"},
      {"2024-03-10T00:00:00Z", "2024-03-10T00:10:00Z", "Horloge locale incohérente"},  // clock set back
      {"2024-03-10T00:00:00Z", "2024-03-10T00:05:00Z", "accepted"},
      {"2024-03-10T00:00:00Z", "2024-03-09T00:00:00Z", "accepted"},
  };
  for (const auto& c : cases) {
    std::optional<common::Timestamp> last;
    // An absent reading has to reach `fresh` as an empty optional, so only a present one is
    // parsed.
    if (c.last_observed) last = at(*c.last_observed);
    EXPECT_EQ(outcome(catalog.fresh(at(c.now), last)), c.outcome) << c.now;
  }
}

TEST(CatalogFresh, ReadsPublicationBeforeTheClockAndExpiryAfterIt) {
  Catalog catalog = sample_catalog();
  // A date without a time is not a readable timestamp here, even though the day itself is right.
  catalog.published_at = "2024-03-01";
  EXPECT_EQ(outcome(catalog.fresh(at("2024-03-10T00:00:00Z"), std::nullopt)), "Date invalide");
  catalog = sample_catalog();
  catalog.expires_at = "bientôt";
  // The clock is before publication and the expiry text is unreadable. The clock message wins,
  // which shows that expiry is parsed only once the clock has passed; the next call has a good
  // clock and reaches the date error.
  EXPECT_EQ(outcome(catalog.fresh(at("2024-02-01T00:00:00Z"), std::nullopt)), "Horloge locale incohérente");
  EXPECT_EQ(outcome(catalog.fresh(at("2024-03-10T00:00:00Z"), std::nullopt)), "Date invalide");
}

// The last two arguments are the recorded version and digest. A recorded 8 refuses version 7 even
// with a matching digest, and a recorded 6 accepts it with an unrelated one: the digest decides
// only when the versions are equal.
TEST(MonotoneReference, RefusesRollbackAndOtherContentAtTheSameVersion) {
  const Catalog catalog = sample_catalog();  // version 7
  const std::string payload = common::to_text(catalog);
  const std::string digest = hash(payload);
  const std::string other = hash("autre");
  EXPECT_EQ(outcome(monotone_reference(catalog, payload, 8, digest)), "Retour arrière refusé");
  EXPECT_EQ(outcome(monotone_reference(catalog, payload, 6, other)), "accepted");
  EXPECT_EQ(outcome(monotone_reference(catalog, payload, 7, digest)), "accepted");
  // The same content signed with other whitespace has another digest.
  EXPECT_EQ(outcome(monotone_reference(catalog, payload + "\n", 7, digest)), "Même version avec un contenu différent");
}

TEST(MonotoneReference, AcceptsTheRecordedCatalogueWithPreviousReferencesAdded) {
  const Catalog recorded = sample_catalog();
  // The digest is recorded from the text without any "previousReference", as an earlier acceptance
  // of the legacy form would have left it.
  const std::string digest = hash(common::to_text(recorded));
  Catalog candidate = recorded;
  candidate.documents[0].editions[0].metadata["previousReference"] = "IN 1000";
  candidate.documents[1].editions[0].metadata["previousReference"] = "IN 1001";
  // This text hashes differently from the recorded one, so at equal versions it can be accepted
  // only because the candidate's legacy form, with the added entries taken out, gives the recorded
  // digest.
  const std::string payload = common::to_text(candidate);
  EXPECT_EQ(outcome(monotone_reference(candidate, payload, 7, digest)), "accepted");
  // The title stays in the legacy form, so now neither the payload nor that form matches the
  // digest.
  candidate.documents[1].title = "Autre titre";
  EXPECT_EQ(outcome(monotone_reference(candidate, common::to_text(candidate), 7, digest)),
            "Même version avec un contenu différent");
}

TEST(LegacyReferencePayload, WritesTheCatalogueWithoutPreviousReference) {
  Catalog catalog = sample_catalog();
  // With no "previousReference" to take out there is no separate legacy form, and the answer is
  // empty rather than a copy of the ordinary text.
  EXPECT_EQ(legacy_reference_payload(catalog), std::nullopt);

  // Cleared before the copy is made, so both catalogues have no purges and the text of `catalog`
  // is exactly what the legacy form of `with_entry` must be.
  catalog.purges.clear();
  Catalog with_entry = catalog;
  with_entry.documents[1].editions[0].metadata["previousReference"] = "IN 1001";
  const auto legacy = legacy_reference_payload(with_entry);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(*legacy, common::to_text(catalog));
  // An empty purge list is left out altogether, whereas the next check shows that an unset
  // "restoresVersion" is written as null. Either choice made differently would change the digest.
  EXPECT_EQ(legacy->find("\"purges\""), std::string::npos);
  EXPECT_NE(legacy->find(R"(,"restoresVersion":null,"ns1":{)"), std::string::npos);
  EXPECT_EQ(with_entry.documents[1].editions[0].metadata.count("previousReference"), 1u);  // not changed
}

// --- transition

struct Case {
  const char* what;
  // Receives both catalogues, so a case can prepare the installed side as well as alter the
  // candidate.
  std::function<void(Catalog& installed, Catalog& candidate)> change;
  std::string_view outcome;
};

// Both sides are built anew for each case and start out equal. The change is then the only
// difference between them, and no case can affect the next.
void check(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    Catalog installed = sample_catalog(), candidate = sample_catalog();
    c.change(installed, candidate);
    EXPECT_EQ(outcome(transition(installed, candidate)), c.outcome) << c.what;
  }
}

// Lists the files of all editions of one document with their hashes, in catalogue order.
// `document` is an index and must be in range, so call it before erasing that document from the
// same catalogue.
Purge purge_of(const Catalog& catalog, std::size_t document) {
  Purge purge{catalog.documents[document].id, {}, "2024-03-15T00:00:00Z"};
  for (const Edition& edition : catalog.documents[document].editions)
    for (const File& file : edition.files) purge.files.push_back({file.id, file.sha256});
  return purge;
}

TEST(Transition, KeepsNs1HistoryAndPurgeOrders) {
  check({
      {"unchanged", [](Catalog&, Catalog&) {}, "accepted"},
      {"no NS1 installed", [](Catalog& i, Catalog&) { i.ns1.reset(); }, "accepted"},
      {"NS1 dropped", [](Catalog&, Catalog& c) { c.ns1.reset(); }, "Historique NS1 absent"},
      {"empty NS1 dropped",
       [](Catalog& i, Catalog& c) {
         // An installed history without versions still counts as a history: dropping it is refused
         // although no version would be lost.
         i.ns1->versions.clear();
         c.ns1.reset();
       },
       "Historique NS1 absent"},
      {"version added and another one active",
       [](Catalog&, Catalog& c) {
         Ns1Version added = c.ns1->versions[0];
         added.id = "n-2";
         // Inserted in front, so the installed version moves from index 0 to index 1. Acceptance
         // shows that versions are matched by id and not by position, and that the active one may
         // change.
         c.ns1->versions.insert(c.ns1->versions.begin(), added);
         c.ns1->active_version = "n-2";
       },
       "accepted"},
      {"version changed in a row payload",
       [](Catalog&, Catalog& c) { c.ns1->versions[0].rows[0].payload["page"] = 3.0; },
       "Version NS1 publiée modifiée ou absente"},
      {"version removed", [](Catalog&, Catalog& c) { c.ns1->versions.clear(); },
       "Version NS1 publiée modifiée ou absente"},
      {"purge order dropped", [](Catalog&, Catalog& c) { c.purges.clear(); }, "Ordre de suppression absent ou modifié"},
      {"purge order with its files reordered",
       [](Catalog& i, Catalog& c) {
         // Gives the installed order a second file so that there are two to swap. The candidate
         // names the same files in the opposite order and is still refused: file lists are
         // compared in order.
         i.purges[0].files.push_back({"f-old2", sha_f2});
         c.purges[0].files = {i.purges[0].files[1], i.purges[0].files[0]};
       },
       "Ordre de suppression absent ou modifié"},
      {"purge order with another date", [](Catalog&, Catalog& c) { c.purges[0].deleted_at = "2024-01-01T01:00:00+01:00"; },
       "Ordre de suppression absent ou modifié"},
  });
}

// A new order must cover what is installed, with equal hashes, but may name more. Orders for
// documents that are not installed have nothing to be compared with and pass, even with an empty
// file list.
TEST(Transition, NewPurgeOrdersNameEveryInstalledFile) {
  check({
      {"all files and one more",
       [](Catalog& i, Catalog& c) {
         Purge purge = purge_of(i, 1);
         purge.files.push_back({"f-extra", sha_f2});
         c.purges.push_back(purge);
         c.documents.erase(c.documents.begin() + 1);
       },
       "accepted"},
      {"one file of one edition missing",
       [](Catalog& i, Catalog& c) {
         // Only the installed side gains this file. `purge_of` lists it with the others, then
         // `pop_back` leaves the order one file short.
         i.documents[1].editions[0].files.push_back(sample_file("f-3", sha_f2));
         Purge purge = purge_of(i, 1);
         purge.files.pop_back();
         c.purges.push_back(purge);
       },
       "Fichiers de suppression différents du référentiel signé"},
      {"a file with another hash",
       [](Catalog& i, Catalog& c) {
         Purge purge = purge_of(i, 1);
         // A well-formed hash that differs from the installed one: the id alone does not make a
         // file match.
         purge.files[0].sha256 = std::string(64, 'e');
         c.purges.push_back(purge);
       },
       "Fichiers de suppression différents du référentiel signé"},
      {"a document never installed", [](Catalog&, Catalog& c) { c.purges.push_back({"d-never", {}, "2024-03-15T00:00:00Z"}); },
       "accepted"},
      {"nothing installed",
       [](Catalog& i, Catalog& c) {
         // An empty installed catalogue stands for a first import.
         i = Catalog{};
         c.purges.push_back({"d-1", {}, "2024-03-15T00:00:00Z"});
       },
       "accepted"},
  });
}

// Installed documents, editions, files and validations must all be found again in the candidate,
// unless a purge order covers the document.
TEST(Transition, KeepsDocumentsEditionsFilesAndValidations) {
  check({
      {"document missing", [](Catalog&, Catalog& c) { c.documents.erase(c.documents.begin()); },
       "Notice absente sans historique"},
      {"no document at all", [](Catalog&, Catalog& c) { c.documents.clear(); }, "Notice absente sans historique"},
      {"no document at all, both purged",
       [](Catalog& i, Catalog& c) {
         // The orders are what excuses the missing documents; the case above clears the same list
         // without them and is refused.
         c.purges.push_back(purge_of(i, 0));
         c.purges.push_back(purge_of(i, 1));
         c.documents.clear();
       },
       "accepted"},
      {"purged document kept and changed",
       [](Catalog& i, Catalog& c) {
         c.purges.push_back(purge_of(i, 1));
         // Without the order this would be a missing edition. A purged document is exempt from the
         // history rules even while the candidate still lists it.
         c.documents[1].editions.clear();
       },
       "accepted"},
      {"documents reordered, one added",
       [](Catalog&, Catalog& c) {
         // Swapping shows that documents are matched by id, and the copy under a new id shows that
         // additions are free.
         std::swap(c.documents[0], c.documents[1]);
         Document added = c.documents[0];
         added.id = "d-3";
         c.documents.push_back(added);
       },
       "accepted"},
      {"edition missing", [](Catalog&, Catalog& c) { c.documents[0].editions.clear(); }, "Édition historique absente"},
      {"file pages changed", [](Catalog&, Catalog& c) { c.documents[0].editions[0].files[0].pages = 13; },
       "Ancien fichier remplacé ou absent"},
      {"file missing, validation changed",
       [](Catalog&, Catalog& c) {
         // Two rules are broken at once. The file message is expected, so files are compared
         // before validations.
         c.documents[0].editions[0].files.clear();
         c.documents[0].editions[0].validations[0].scope = "Partie 2";
       },
       "Ancien fichier remplacé ou absent"},
      {"validation scope changed", [](Catalog&, Catalog& c) { c.documents[0].editions[0].validations[0].scope = "Partie 2"; },
       "Validation historique modifiée"},
      {"validation missing", [](Catalog&, Catalog& c) { c.documents[0].editions[0].validations.clear(); },
       "Validation historique modifiée"},
      {"everything else changed",
       [](Catalog&, Catalog& c) {
         // From here on the case touches what `transition` leaves free: version number,
         // categories, relations, withdrawals, titles, labels, metadata and revisions. It keeps
         // the ids, the installed files and the installed validations.
         c.library_version = 9;
         c.categories.clear();
         c.relations.clear();
         c.withdrawals.clear();
         Document& d = c.documents[0];
         d.title = "Autre";
         d.number = "IN 9";
         d.aliases.clear();
         d.category_ids.clear();
         d.revision = 5;
         Edition& e = d.editions[0];
         e.label = "Z";
         e.metadata.clear();
         e.revision = 3;
         e.files.push_back(sample_file("f-9", sha_f2));
         // Placed in front, so the installed validation is no longer first and must be found by
         // something other than its position.
         e.validations.insert(e.validations.begin(), reference_protocol_test::sample_validation("v-9"));
       },
       "accepted"},
  });
}

}  // namespace history_test
