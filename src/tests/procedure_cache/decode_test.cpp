// The earlier procedure lists decoded: both forms, every signature checked
// again, the item rules, the purged sources and the one refusal.
#include "procedure_cache/decode.hpp"
#include "tests/procedure_cache/signed_packages.hpp"

#include "domain/app_error.hpp"

#include <common/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace procedure_decode_test {

using namespace procedure_packages;
using procedure_cache::decode;
using procedure_cache::decode_with_key;

// One key pair shared by the whole file; whatever should be accepted is signed with it, and other
// Signer objects play foreign keys.
const Signer signer;
// The same sentence for each kind of defect, so the tests tell the cases apart by their names and
// not by the message.
const std::string refused = "Paquet de modes opératoires invalide. Cache précédent conservé.";

// Dereferences the parsed key without a check, so it is meant for the PEM of a Signer and not for
// arbitrary text.
common::VerifyingKey key_of(const Signer& from) { return *common::public_key(from.pem()); }

/// "decoded", or the message of the refusal (whose kind must be Validation).
std::string outcome(std::string_view stored) {
  try {
    // The decoded value is dropped, since what matters is whether the call throws. An exception of
    // another type is not caught here and fails the test.
    decode_with_key(stored, key_of(signer));
    return "decoded";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
    return error.message();
  }
}

// Opens an envelope without verifying its signature, to compare or edit what was signed. The input
// must hold valid base64, because the decoded bytes are dereferenced unchecked.
json payload_of(const std::string& stored) {
  const auto bytes = common::base64_decode(common::parse_json(stored)["payloadBase64"].get<std::string>());
  return common::parse_json(std::string(bytes->begin(), bytes->end()));
}

// Takes the document by value, so the caller's copy stays without a source. Naming a source does
// not by itself make the document need it; a block that cites a page does.
json with_source(json document, const std::string& sha256) {
  document["source"] = {{"sha256", sha256}, {"pages", 3}, {"name", "source.pdf"}};
  return document;
}

const std::string purged_digest(64, 'c');

// The deletion date is written with a space and a short offset, a form that must come through
// decoding unchanged.
json purged() { return json::array({{{"sha256", purged_digest}, {"deletedAt", "2025-03-01 08:15:00+01"}}}); }

// With no items there is nothing to unpack or annotate, so the result must equal the signed
// payload exactly.
TEST(ProcedureListDecoding, AnEmptyLegacyCatalogueIsItsPayloadUnchanged) {
  const std::string stored = legacy_catalogue(signer, json::array());
  EXPECT_EQ(decode_with_key(stored, key_of(signer)), payload_of(stored));
}

TEST(ProcedureListDecoding, ItemsCarryTheirDocumentsInClear) {
  const json first = document("proc-1", "rev-1"), second = with_source(document("proc-2", "rev-2"), purged_digest);
  json payload = catalogue_payload(json::array({legacy_item(signer, first), legacy_item(signer, second, "withdrawn")}));
  payload["purgedSources"] = purged();
  // An unknown member at the level of the list passes through, whereas an unknown member inside a
  // document refuses the whole list.
  payload["extra"] = "kept";
  const json decoded = decode_with_key(common::write_json(signer.envelope(payload)), key_of(signer));
  EXPECT_EQ(decoded["extra"], "kept");
  EXPECT_EQ(decoded["purgedSources"], purged());
  ASSERT_EQ(decoded["items"].size(), 2U);
  // The item is compared whole: its envelope has been replaced by the document it held, and
  // sourceDeleted has been added.
  EXPECT_EQ(decoded["items"][0], (json{{"id", "rev-1"}, {"state", "published"}, {"document", first},
                                       {"sourceDeleted", false}}));
  EXPECT_EQ(decoded["items"][1]["document"], second);
  // The second document names the purged digest but has no block citing a page of it, so it is
  // still read and merely flagged.
  EXPECT_EQ(decoded["items"][1]["sourceDeleted"], true) << "its source is purged but not needed";
}

// A manifest item carries a digest and a size, while the packages sit beside the manifest in the
// wrapper. Decoding joins the two and returns the manifest's payload with documents in clear.
TEST(ProcedureListDecoding, AnEarlierManifestIsReadOnlyInsideItsWrapper) {
  const json first = document("proc-1", "rev-1"), second = document("proc-2", "rev-2");
  const std::string stored = wrapper(signer, {first, second});
  const json decoded = decode_with_key(stored, key_of(signer));
  ASSERT_EQ(decoded["items"].size(), 2U);
  EXPECT_EQ(decoded["kind"], "corvantile.procedure-manifest");
  EXPECT_EQ(decoded["items"][1]["document"], second);
  EXPECT_FALSE(decoded["items"][1].contains("envelope"));
  EXPECT_TRUE(decoded["items"][1].contains("sha256")) << "other members pass through";

  // Correctly signed, but without the wrapper there are no packages to join to its items, so it is
  // refused.
  const std::string manifest_alone = common::write_json(common::parse_json(stored)["manifest"]);
  EXPECT_EQ(outcome(manifest_alone), refused);
  EXPECT_EQ(outcome(wrapper(signer, {first}, 3)), refused);

  // A legacy catalogue in a wrapper is read, its documents ignored.
  json inner = common::parse_json(stored);
  // A legacy catalogue embeds its packages, so the wrapper's documents member is not consulted and
  // may even be a string.
  inner["manifest"] = common::parse_json(legacy_catalogue(signer, json::array({legacy_item(signer, first)})));
  inner["documents"] = "ignored";
  EXPECT_EQ(outcome(common::write_json(inner)), "decoded");
}

// The helpers below separate the causes of refusal: each changes one thing and signs again
// wherever the signature would otherwise be what fails.
TEST(ProcedureListDecoding, EveryBrokenRuleRefusesTheWholeList) {
  const json first = document("proc-1", "rev-1");
  // Edits the wrapper after signing. The documents member lies outside the manifest's signature,
  // so these cases test the join between items and packages.
  const auto manifest_changed = [&](const std::function<void(json& wrapped)>& change) {
    json wrapped = common::parse_json(wrapper(signer, {first, document("proc-2", "rev-2")}));
    change(wrapped);
    return common::write_json(wrapped);
  };
  // Changes the payload first and signs afterwards, so the list's signature holds and the refusal
  // must come from the rule under test.
  const auto signed_items = [&](const std::function<void(json& payload)>& change) {
    json payload = catalogue_payload(json::array({legacy_item(signer, first)}));
    change(payload);
    return common::write_json(signer.envelope(payload));
  };
  // Swaps the first item's package for one with any payload, signed with the accepted key, to
  // reach the rules on the package's own kind, version and document.
  const auto item_package = [&](const json& package_payload) {
    return signed_items([&](json& payload) { payload["items"][0]["envelope"] = signer.envelope(package_payload); });
  };
  json needing_source = with_source(document("proc-1", "rev-1"), purged_digest);
  json figure = block("fig", "Schéma", "diagram");
  // A block that cites a page and bounds is what makes the document need its source.
  figure["source"] = {{"page", 1}, {"text", "Schéma"}, {"bounds", {0.1, 0.1, 0.5, 0.5}}};
  needing_source["sections"][0]["blocks"].push_back(figure);
  // The accepted counterpart of the purged case in the table: same item, no purge, so there the
  // refusal comes from the purge alone.
  EXPECT_EQ(outcome(signed_items([&](json& p) { p["items"][0] = legacy_item(signer, needing_source); })), "decoded")
      << "the document that needs its source reads while the source is not purged";
  const Signer stranger(9);
  // Types count as well as values: schema 1.0 is refused although it equals 1 as a number. A
  // repeated member is refused too, where a lenient parser would silently keep one of the two.
  const struct {
    std::string name;
    std::string stored;
  } cases[] = {
      {"not JSON", "{\"kind\":"},
      {"a repeated member", R"({"payloadBase64":"","payloadBase64":""})"},
      {"signed by another key", legacy_catalogue(stranger, json::array({legacy_item(signer, first)}))},
      {"a package signed by another key", signed_items([&](json& p) { p["items"][0] = legacy_item(stranger, first); })},
      {"a catalogue of schema 2", common::write_json(signer.envelope(catalogue_payload(json::array(), "corvantile.procedure-catalog", 2)))},
      {"a catalogue of schema 1.0", common::write_json(signer.envelope(catalogue_payload(json::array(), "corvantile.procedure-catalog", 1.0)))},
      {"checkedAt a date alone", signed_items([](json& p) { p["checkedAt"] = "2025-03-01"; })},
      {"checkedAt without offset", signed_items([](json& p) { p["checkedAt"] = "2025-03-01T08:15:00"; })},
      {"checkedAt missing", signed_items([](json& p) { p.erase("checkedAt"); })},
      {"purged sources null", signed_items([](json& p) { p["purgedSources"] = nullptr; })},
      {"items not an array", signed_items([](json& p) { p["items"] = json::object(); })},
      {"an item that is no object", signed_items([](json& p) { p["items"][0] = "rev-1"; })},
      {"the same revision twice",
       signed_items([&](json& p) { p["items"].push_back(legacy_item(signer, document("proc-2", "rev-1"))); })},
      {"state draft", signed_items([](json& p) { p["items"][0]["state"] = "draft"; })},
      {"id not the document's revision", signed_items([](json& p) { p["items"][0]["id"] = "rev-9"; })},
      {"a package of schema 1.0", item_package({{"kind", "corvantile.procedure"}, {"schemaVersion", 1.0}, {"document", first}})},
      {"a package of schema 2", item_package({{"kind", "corvantile.procedure"}, {"schemaVersion", 2}, {"document", first}})},
      {"a package of another kind", item_package({{"kind", "corvantile.procedures"}, {"schemaVersion", 1}, {"document", first}})},
      {"a document with an unknown member",
       [&] {
         // Added before the package is signed, so the signature is valid and the unknown member is
         // what gets refused.
         json extended = first;
         extended["extra"] = 1;
         return item_package({{"kind", "corvantile.procedure"}, {"schemaVersion", 1}, {"document", extended}});
       }()},
      {"a document under the publication rules",
       [&] {
         // The structure is sound and the signature valid; it is the editorial mode combined with
         // a block reviewed as "ambigu" that is refused.
         json editorial = first;
         editorial["publicationMode"] = "editorial";
         editorial["sections"][0]["blocks"][0]["review"] = "ambigu";
         return signed_items([&](json& p) { p["items"][0] = legacy_item(signer, editorial); });
       }()},
      {"a purged source the document needs",
       signed_items([&](json& p) {
         p["items"][0] = legacy_item(signer, needing_source);
         p["purgedSources"] = purged();
       })},
      {"a manifest item whose digest differs",
       manifest_changed([](json& w) { w["documents"]["rev-2"]["signatureBase64"] = w["documents"]["rev-1"]["signatureBase64"]; })},
      {"a manifest item whose package is missing", manifest_changed([](json& w) { w["documents"].erase("rev-2"); })},
      {"a wrapper without documents", manifest_changed([](json& w) { w.erase("documents"); })},
      {"a wrapper without manifest", manifest_changed([](json& w) { w.erase("manifest"); })},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.stored), refused) << c.name;

  // The declared size must be the compact envelope's length, as an integer.
  json wrapped = common::parse_json(wrapper(signer, {first}));
  // Edits the first manifest item and signs the manifest again, leaving the package untouched, so
  // that the item and its package disagree under a valid signature.
  const auto resigned = [&](const std::function<void(json& item)>& change) {
    json manifest = payload_of(common::write_json(wrapped["manifest"]));
    change(manifest["items"][0]);
    json copy = wrapped;
    copy["manifest"] = signer.envelope(manifest);
    return common::write_json(copy);
  };
  // Control: signing again without a change still decodes, so the refusals that follow come from
  // the edit.
  EXPECT_EQ(outcome(resigned([](json&) {})), "decoded");
  EXPECT_EQ(outcome(resigned([](json& item) { item["size"] = item["size"].get<std::int64_t>() + 1; })), refused);
  // The same value as a floating-point number: only the JSON type differs, and that is enough to
  // refuse.
  EXPECT_EQ(outcome(resigned([](json& item) { item["size"] = item["size"].get<double>(); })), refused);
  EXPECT_EQ(outcome(resigned([](json& item) { item["sha256"] = std::string(64, '0'); })), refused);
}

// The limit is inclusive: a list of exactly 5,000 items, each with its own signed package, still
// decodes.
TEST(ProcedureListDecoding, HoldsAtMostFiveThousandItems) {
  json items = json::array();
  for (int i = 0; i < 5'000; ++i) {
    // The counter makes each revision id distinct, as a repeated revision would refuse the list
    // for another reason.
    const std::string n = std::to_string(i);
    items.push_back(legacy_item(signer, document("proc-" + n, "rev-" + n)));
  }
  EXPECT_EQ(outcome(legacy_catalogue(signer, items)), "decoded");
  items.push_back(items[0]);
  EXPECT_EQ(outcome(legacy_catalogue(signer, items)), refused);
}

TEST(ProcedureListDecoding, DecodeUsesTheDocumentaryKeySetting) {
  const std::string stored = legacy_catalogue(signer, json::array({legacy_item(signer, document("proc-1", "rev-1"))}));
  // Calls decode afresh each time, so each call shows the effect of the key in force at that
  // moment. The key is thus looked up per call and not retained from the first one.
  const auto message = [&] {
    try {
      decode(stored);
      return std::string("decoded");
    } catch (const domain::AppError& error) {
      return error.message();
    }
  };
  EXPECT_EQ(message(), refused) << "the built-in key did not sign it";
  {
    const SignerKey installed(signer);
    EXPECT_EQ(message(), "decoded");
  }
  {
    // With a key that cannot be parsed, decode gives its usual refusal, while key() on its own
    // answers with a different sentence about a single package.
    references::remote::use_documentary_key("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(message(), refused);
    try {
      procedure_cache::key();
      ADD_FAILURE() << "a key that does not parse";
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error.message(), "Paquet de mode opératoire invalide. Copie locale conservée.");
    }
    // The key setting is shared by the whole process, so the built-in key is put back for the
    // tests that run later.
    references::remote::use_documentary_key(std::string(reference_protocol::default_documentary_service_key));
  }
}

}  // namespace procedure_decode_test
