// The signed library file: a bootstrap or a validated catalogue out of a
// signed envelope, with the payload bytes exactly as signed.
#include "reference_protocol/library.hpp"
#include "sample_catalog.hpp"
#include "signing.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace library_test {

using reference_protocol_test::key;
using reference_protocol_test::outcome;
using reference_protocol_test::public_1;
using reference_protocol_test::public_2;
using reference_protocol_test::sample_catalog;
using reference_protocol_test::signed_envelope;

// Signs a payload, verifies the envelope and looks at what comes out: the payload bytes, a
// catalogue or a refusal message. The local `verify` signs anew on each call, so a case only
// chooses the payload and, if need be, another public key. The size test calls the library
// directly because it pads the envelope itself.
std::expected<reference_protocol::SignedLibrary, reference_protocol::Error> verify(std::string_view payload,
                                                                                  const char* public_hex = public_1) {
  return reference_protocol::verify(signed_envelope(payload), key(public_hex));
}

// The third form is positional, with schema version, library version and documents in that order.
// A bootstrap leaves `catalog` empty, which is how a caller tells it from a full catalogue.
TEST(VerifyLibrary, ReadsABootstrapInAnyFormAndKeepsItsBytes) {
  for (const char* payload : {R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})",
                              " {\"documents\" : [ ],\n\"libraryVersion\":0,\t\"schemaVersion\":1}\r\n",
                              "[1,0,[]]"}) {
    const auto library = verify(payload);
    ASSERT_TRUE(library) << payload;
    EXPECT_EQ(library->payload, payload);
    EXPECT_FALSE(library->catalog);
  }
}

// The messages separate three stages: text that is not strict JSON, with duplicate keys counted
// there; a wrong shape, such as 1.0 for an integer or an extra key; and well-shaped values that
// are not allowed.
TEST(VerifyLibrary, RefusesWhatIsNeitherABootstrapNorAValidCatalogue) {
  const struct {
    std::string payload;
    std::string_view outcome;
  } cases[] = {
      {R"({"schemaVersion":1,"libraryVersion":3,"documents":[]})", "Amorçage invalide"},
      {R"({"schemaVersion":2,"libraryVersion":0,"documents":[]})", "Amorçage invalide"},
      {R"({"schemaVersion":1,"libraryVersion":0,"documents":[{}]})", "Amorçage invalide"},
      {R"({"schemaVersion":1,"libraryVersion":0,"documents":[],"purges":[]})", "Schéma JSON invalide"},
      {R"({"schemaVersion":1.0,"libraryVersion":0,"documents":[]})", "Schéma JSON invalide"},
      {R"({"schemaVersion":1,"libraryVersion":0,"documents":[],"documents":[]})", "JSON ambigu ou invalide"},
      {R"({"schemaVersion":1,"schemaVersion":1})", "JSON ambigu ou invalide"},
      {R"({"schemaVersion":1,"libraryVersion":0,"documents":[])", "JSON ambigu ou invalide"},
      {"", "JSON ambigu ou invalide"},
      {[] {
         reference_protocol::Catalog catalog = sample_catalog();
         catalog.schema_version = 6;
         return common::to_text(catalog);
       }(),
       "Version ou bibliothèque incompatible"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(verify(c.payload)), c.outcome) << c.payload;
}

TEST(VerifyLibrary, ReturnsAValidatedCatalogueWithItsSignedBytes) {
  // The outer space and newline are not what `to_text` writes, so the equality below fails if the
  // payload is rebuilt from the catalogue instead of kept.
  const std::string payload = " " + common::to_text(sample_catalog()) + "\n";
  const auto library = verify(payload);
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(library->payload, payload);
  ASSERT_TRUE(library->catalog);
  EXPECT_TRUE(*library->catalog == sample_catalog());
  EXPECT_EQ(outcome(verify(payload, public_2)), "Échec de vérification de la signature");
}

TEST(VerifyLibrary, RefusesAnOversizedEnvelopeBeforeReadingIt) {
  const std::string good = signed_envelope(R"({"schemaVersion":1,"libraryVersion":0,"documents":[]})");
  // Trailing spaces keep the JSON valid, so size is the only thing that varies: exactly 11185834
  // bytes pass and one more is refused.
  const std::string largest = good + std::string(11185834 - good.size(), ' ');
  EXPECT_EQ(outcome(reference_protocol::verify(largest, key(public_1))), "accepted");
  EXPECT_EQ(outcome(reference_protocol::verify(largest + " ", key(public_1))), "JSON trop volumineux");
}

}  // namespace library_test
