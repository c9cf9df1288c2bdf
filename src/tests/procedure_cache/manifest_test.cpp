// The checks of a downloaded manifest and of a downloaded document package
// with its images, on payloads signed by a test key.
#include "startup/database.hpp"
#include "procedure_cache/demand/fetch.hpp"
#include "procedure_cache/demand/manifest.hpp"
#include "procedure_cache/demand/package.hpp"
#include "procedure_cache/purged_sources.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include <common/json.hpp>
#include <common/record.hpp>
#include <domain/app_error.hpp>
#include <common/verifying_key.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace procedure_manifest_test {

using namespace procedure_packages;
namespace demand = procedure_cache::demand;
namespace procedures = reference_protocol::procedures;

// The key pair is built on the first call and kept for the whole run, so envelopes signed through
// this function verify under test_key(), which reads its public half from the same object.
const Signer& signer() {
  static const Signer made;
  return made;
}

// The public half is read back from the signer's PEM text. An unreadable key throws
// std::runtime_error, which refusal() does not catch, so a broken key fails the test instead of
// passing for a refusal.
common::VerifyingKey test_key() {
  auto key = common::public_key(signer().pem());
  if (!key) throw std::runtime_error("test key");
  return *key;
}

/// The refusal's message, or "" when accepted.
template <class Work>
std::string refusal(Work&& work) {
  // Only an AppError counts as a refusal. Another exception leaves this function and fails the
  // test, so a crash in parsing cannot be mistaken for a rejected payload.
  try {
    work();
  } catch (const domain::AppError& error) {
    return error.message();
  }
  return "";
}

// The payload is signed after the caller has altered it, so the signature holds and a message
// returned here comes from the checks on the content.
std::string checked(const json& payload) {
  return refusal([&] { demand::manifest_with_key(common::write_json(signer().envelope(payload)), test_key()); });
}

// The two items differ in both procedure and revision. A case can therefore create a duplicate by
// giving the second item a value of the first, with nothing else clashing.
json two_items() {
  const json first = document("proc-1", "rev-1");
  const json second = document("proc-2", "rev-2");
  return manifest_payload({manifest_item(first, "package one"), manifest_item(second, "package two")});
}

// In a manifest, a wrong schema or kind yields the update message and the other faults below yield
// this one. In a package, a wrong schema or kind yields this one too.
constexpr const char* invalid = "Paquet de modes opératoires invalide. Cache précédent conservé.";
constexpr const char* update = "Mise à jour du serveur documentaire requise.";

TEST(ProcedureManifest, AcceptsTheWholePayloadWithTheMembersItDoesNotJudge) {
  json payload = two_items();
  payload["items"][0]["sourceDeleted"] = true;
  payload["publisher"] = "Direction";
  const json accepted =
      demand::manifest_with_key(common::write_json(signer().envelope(payload)), test_key());
  // The result equals the payload sent, so the added members are handed back as they came, neither
  // dropped nor refused.
  EXPECT_EQ(accepted, payload);
  json edges = two_items();
  // Both limits are inclusive: 44,827,648 and 2,000 bytes pass here, while 44,827,649 and 2,001
  // are refused in the next test.
  edges["items"][0]["size"] = 44'827'648;
  edges["items"][0]["document"]["title"] = std::string(2000, 'x');
  EXPECT_EQ(checked(edges), "") << "the largest size and the longest title pass";
}

// The cases change at most one item and leave the other sound, yet the manifest is refused as a
// whole.
TEST(ProcedureManifest, RefusesTheWholeManifestForOneFaultyItem) {
  struct Case {
    const char* what;
    // Edits a valid payload in place, so a case states just its departure from a good manifest.
    std::function<void(json&)> change;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"schema 2", [](json& p) { p["schemaVersion"] = 2; }, update},
      {"schema 3.0", [](json& p) { p["schemaVersion"] = 3.0; }, update},
      {"another kind", [](json& p) { p["kind"] = "corvantile.procedure-catalog"; }, update},
      {"checkedAt unreadable", [](json& p) { p["checkedAt"] = "2025-03-01"; }, invalid},
      {"items not a list", [](json& p) { p["items"] = json::object(); }, invalid},
      {"superseded", [](json& p) { p["items"][1]["state"] = "superseded"; }, invalid},
      {"a section", [](json& p) { p["items"][0]["document"]["sections"].push_back(json::object()); }, invalid},
      {"revisionId differs", [](json& p) { p["items"][0]["document"]["revisionId"] = "rev-9"; }, invalid},
      {"size past the cap", [](json& p) { p["items"][0]["size"] = 44'827'649; }, invalid},
      {"size negative", [](json& p) { p["items"][0]["size"] = -1; }, invalid},
      {"size 1.0", [](json& p) { p["items"][0]["size"] = 1.0; }, invalid},
      {"title of 2,001 bytes", [](json& p) { p["items"][0]["document"]["title"] = std::string(2001, 'x'); }, invalid},
      {"family missing", [](json& p) { p["items"][0]["document"].erase("family"); }, invalid},
      {"same procedure twice", [](json& p) { p["items"][1]["document"]["procedureId"] = "proc-1"; }, invalid},
      {"same revision twice",
       [](json& p) {
         // Both copies of the revision identifier change together. Changing one alone would be
         // refused for their disagreement, and the duplicate rule would go untested. The procedure
         // stays proc-2, so the revision is the sole repeat.
         p["items"][1]["id"] = "rev-1";
         p["items"][1]["document"]["revisionId"] = "rev-1";
       },
       invalid},
      {"identifier with a slash",
       [](json& p) {
         // Again both copies change, so they still agree and the refusal falls on the slash.
         p["items"][0]["id"] = "../rev";
         p["items"][0]["document"]["revisionId"] = "../rev";
       },
       invalid},
      {"procedure identifier with a space", [](json& p) { p["items"][0]["document"]["procedureId"] = "proc 1"; },
       invalid},
      {"digest in capitals",
       [](json& p) {
         std::string digest = p["items"][0]["sha256"];
         // The cast to unsigned char matters because std::toupper is undefined for negative values
         // other than EOF. The digest keeps its hexadecimal value; only the letter case changes.
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p["items"][0]["sha256"] = digest;
       },
       invalid},
      {"unreadable purged source", [](json& p) { p["purgedSources"] = json::array({{{"sha256", "x"}}}); }, invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh payload for each case keeps one case's fault from reaching the next.
    json payload = two_items();
    c.change(payload);
    EXPECT_EQ(checked(payload), c.refusal);
  }
}

// Indexes 0 to 5000 give 5,001 items with distinct identifiers, so the count is the one fault.
// Removing the last leaves 5,000, which pass: the limit is inclusive.
TEST(ProcedureManifest, HoldsAtMostFiveThousandItems) {
  json items = json::array();
  for (int i = 0; i < 5001; ++i) {
    const std::string n = std::to_string(i);
    items.push_back(manifest_item(document("proc-" + n, "rev-" + n), "package " + n));
  }
  json payload = manifest_payload(items);
  EXPECT_EQ(checked(payload), invalid);
  payload["items"].erase(payload["items"].size() - 1);
  EXPECT_EQ(checked(payload), "");
}

TEST(ProcedureManifest, RefusesAnotherSignerAndBytesThatAreNoEnvelope) {
  const Signer other(9);
  // The envelope is well formed and its manifest valid, so the key is the one thing that differs.
  const std::string foreign = common::write_json(other.envelope(two_items()));
  EXPECT_EQ(refusal([&] { demand::manifest_with_key(foreign, test_key()); }), invalid);
  EXPECT_EQ(refusal([&] { demand::manifest_with_key("{\"payloadBase64\":", test_key()); }), invalid);
  // The signature is valid here and the signed text is cut short, which reaches the parsing of the
  // payload itself rather than that of the envelope.
  const std::string not_json = common::write_json(signer().envelope_of_text("{\"kind\":"));
  EXPECT_EQ(refusal([&] { demand::manifest_with_key(not_json, test_key()); }), invalid);
}

// Tests call serve() and then read(). The item describes the exact bytes served, so a test that
// replaces served_ by hand must rebuild item_ from it as well.
class ProcedurePackage : public testing::Test {
 protected:
  /// The package of `document` as served, and its manifest item.
  void serve(const json& document, json payload = json()) {
    // A null payload means the regular package of the document. Passing another one lets the item
    // announce one document while the package carries something else.
    if (payload.is_null()) payload = package_payload(document);
    served_ = common::write_json(signer().envelope(payload));
    // The item is made from the signed envelope text, not from the bare payload, so this must
    // follow the signing.
    item_ = manifest_item(document, served_);
  }
  std::string read(std::string_view revision = "rev-1") {
    // When the package is refused the assignment does not happen, and document_ keeps what an
    // earlier read left there. Tests use it only after a read that returned "".
    return refusal([&] { document_ = demand::package_document(served_, item_, revision, test_key()); });
  }

  std::string served_;
  json item_;
  procedures::Document document_;
};

TEST_F(ProcedurePackage, ReadsTheDocumentTheItemAnnounces) {
  serve(document("proc-1", "rev-1"));
  ASSERT_EQ(read(), "");
  EXPECT_EQ(document_.procedure_id, "proc-1");
  EXPECT_TRUE(demand::image_digests(document_).empty());
  json payload = package_payload(document("proc-1", "rev-1"));
  payload["publishedBy"] = {{"team", json::array({1, "deux", nullptr})}};
  serve(document("proc-1", "rev-1"), payload);
  EXPECT_EQ(read(), "") << "a package member it does not judge";
}

TEST_F(ProcedurePackage, RefusesAPackageThatIsNotTheAnnouncedOne) {
  const json text = document("proc-1", "rev-1");
  // The item's announcement against the bytes served.
  const std::vector<std::pair<const char*, std::function<void(json&)>>> announcements = {
      {"one byte short of the size", [](json& item) { item["size"] = item["size"].get<std::size_t>() + 1; }},
      {"another digest", [](json& item) { item["sha256"] = std::string(64, '0'); }},
      {"size written as a number", [](json& item) { item["size"] = item["size"].get<double>(); }},
  };
  for (const auto& [what, change] : announcements) {
    SCOPED_TRACE(what);
    // serve() rebuilds item_, so the change must come after it. Here the bytes stay good and the
    // announcement is wrong.
    serve(text);
    change(item_);
    EXPECT_EQ(read(), invalid);
  }
  // The payload, announced faithfully, against what the item says of the document.
  const std::vector<std::pair<const char*, std::function<void(json&)>>> payloads = {
      {"schema 1 of earlier caches", [](json& payload) { payload["schemaVersion"] = 1; }},
      {"schema 2.0", [](json& payload) { payload["schemaVersion"] = 2.0; }},
      {"another kind", [](json& payload) { payload["kind"] = "corvantile.procedure-manifest"; }},
      {"title differs from the item", [](json& payload) { payload["document"]["title"] = "Autre"; }},
      {"effectiveAt differs", [](json& payload) { payload["document"]["effectiveAt"] = "2024-02-01T00:00:00Z"; }},
      {"unknown document member", [](json& payload) { payload["document"]["extra"] = 1; }},
      {"no kind", [](json& payload) { payload.erase("kind"); }},
      {"a null kind", [](json& payload) { payload["kind"] = nullptr; }},
      {"no schema", [](json& payload) { payload.erase("schemaVersion"); }},
      {"no document", [](json& payload) { payload.erase("document"); }},
      {"a null document", [](json& payload) { payload["document"] = nullptr; }},
      {"the package as a list",
       [](json& payload) { payload = json::array({payload["kind"], payload["schemaVersion"], payload["document"]}); }},
  };
  for (const auto& [what, change] : payloads) {
    SCOPED_TRACE(what);
    json payload = package_payload(text);
    change(payload);
    // The reverse order of the loop above: the payload is altered first and then announced, so the
    // item matches the altered bytes and the refusal must come from what they say.
    serve(text, payload);
    EXPECT_EQ(read(), invalid);
  }
  // Texts no tree of them reads: a name twice within the document, and text after the package.
  const std::string written = common::write_json(package_payload(text));
  // A json object holds one value per name, so the repeated name has to be spliced into the
  // written text: "title":"A", goes in just before the first "title": found.
  const std::size_t title = written.find("\"title\":");
  for (const std::string& faulty :
       {written.substr(0, title) + "\"title\":\"A\"," + written.substr(title), written + "{}"}) {
    served_ = common::write_json(signer().envelope_of_text(faulty));
    item_ = manifest_item(text, served_);
    EXPECT_EQ(read(), invalid) << faulty.substr(0, 80);
  }
  serve(text);
  // Package and item agree on rev-1; the revision asked for is what differs.
  EXPECT_EQ(read("rev-2"), invalid) << "another revision than the one asked";
  const Signer other(9);
  served_ = common::write_json(other.envelope(package_payload(text)));
  // Rebuilding the item from the foreign envelope keeps the announcement true, leaving the
  // signature as the fault.
  item_ = manifest_item(text, served_);
  EXPECT_EQ(read(), invalid) << "signed by another key";
}

TEST_F(ProcedurePackage, ListsEachImageOnceAndRefusesInlineOrMalformedOnes) {
  const std::string shown = png("shown");
  serve(document("proc-1", "rev-1", json::array({figure("f1", shown), figure("f2", shown), figure("f3", png("x")),
                                                 figure("f4", shown)})));
  ASSERT_EQ(read(), "");
  // Figures f1, f2 and f4 share one image, so four figures give two digests, in order of first
  // appearance.
  EXPECT_EQ(demand::image_digests(document_),
            (std::vector<std::string>{reference_protocol::hash(shown), reference_protocol::hash(png("x"))}));

  json inline_image = figure("f1", shown);
  // Inline data passes the reading of the package and is refused when the images are listed, so a
  // caller needs both steps to have judged a document.
  inline_image["image"]["data"] = common::base64_encode(shown);
  serve(document("proc-1", "rev-1", json::array({inline_image})));
  ASSERT_EQ(read(), "");
  EXPECT_EQ(refusal([&] { demand::image_digests(document_); }), invalid);

  json malformed = figure("f1", shown);
  malformed["image"]["sha256"] = "../../etc/passwd";
  serve(document("proc-1", "rev-1", json::array({malformed})));
  ASSERT_EQ(read(), "");
  EXPECT_EQ(refusal([&] { demand::image_digests(document_); }), invalid);
}

TEST_F(ProcedurePackage, TheDocumentWithItsImagesMustPassThePublicationRules) {
  const std::string shown = png("shown");
  serve(document("proc-1", "rev-1", json::array({figure("f1", shown)})));
  ASSERT_EQ(read(), "");
  const std::string digest = reference_protocol::hash(shown);
  // This copy, taken before the check, shows afterwards that the document was left unchanged.
  const procedures::Document given = document_;
  demand::ReceivedImages received;
  received.add(digest, shown);
  EXPECT_EQ(refusal([&] { demand::check_with_images(document_, received); }), "");
  EXPECT_EQ(document_, given) << "judged without filling its image";
  EXPECT_EQ(refusal([&] { demand::check_with_images(document_, {}); }), invalid) << "an image missing";
  const std::string another = png("another");
  demand::ReceivedImages other_digest;
  EXPECT_EQ(refusal([&] { other_digest.add(digest, another); }), invalid) << "a PNG under the digest of another image";
  // The refused image was not kept: add() compares the bytes with the digest before storing them.
  EXPECT_TRUE(other_digest.bytes().empty());
  const std::string not_png = "shown";
  serve(document("proc-1", "rev-1", json::array({figure("f1", not_png)})));
  ASSERT_EQ(read(), "");
  demand::ReceivedImages not_an_image;
  // The digest is right, so add() accepts these bytes; it does not check the format. That refusal
  // comes later, from check_with_images.
  not_an_image.add(reference_protocol::hash(not_png), not_png);
  EXPECT_EQ(refusal([&] { demand::check_with_images(document_, not_an_image); }), invalid)
      << "bytes of the right digest that are no PNG";
}

// The current time is passed in, so the limit can be tested to the second. 72 hours are 259,200
// seconds: 1,750,000,000 less 1,749,740,800 is exactly that and is dropped, while one second less
// is kept. A pinned procedure stays even with a last opening of 0.
TEST(ProcedureKeptSet, PinnedOrOpenedLessThanSeventyTwoHoursAgo) {
  sqlite::Connection db = startup::open_database(":memory:");
  constexpr std::int64_t now = 1'750'000'000;
  db.execute_batch(
      "INSERT INTO procedure_preferences(procedure_id,pinned,last_opened) VALUES"
      "('opened-259200',0,1749740800),('opened-259199',0,1749740801),('pinned-long-ago',1,0),('opened-long-ago',0,1)");
  EXPECT_EQ(demand::kept_procedures(db, now), (std::set<std::string>{"opened-259199", "pinned-long-ago"}));
}

}  // namespace procedure_manifest_test
