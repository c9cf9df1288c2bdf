// Installing signed knowledge releases: the anti-rollback rules, the validity
// window, every refusal of the envelope and of its payload (each leaving the
// database as it was), the binding to the installed reference library, and
// the release in force verified anew from what was stored.
#include "knowledge_service/releases.hpp"
#include "references/remote/documentary_key.hpp"
#include "tests/knowledge_service/release_fixture.hpp"
#include "tests/projects/fixture.hpp"

#include <reference_protocol/fields.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace releases_test {

using nlohmann::json;
using projects_testing::error_of;
using release_testing::issued;
using release_testing::payload_of;
using release_testing::release;
using release_testing::release_database;
using release_testing::signed_release;
using release_testing::signed_text;
namespace releases = knowledge_service;

// Well before the expiry at issued + 86400, yet close enough to the issue time that a clock set
// back by 121 seconds stands only 21 seconds before it, inside the one-minute drift. The clock
// steps below therefore meet the rollback rule and not the validity window.
constexpr std::int64_t now = issued + 100;

// Gives "ok" when nothing was thrown, so that one string comparison covers both acceptance and the
// exact refusal.
std::string refusal(const std::function<void()>& action) {
  const auto error = error_of(action);
  if (!error) return "ok";
  return std::string(domain::kind_name(error->kind())) + ": " + error->message();
}

// The state row and the stored versions, to show that a refusal wrote nothing.
std::string stored(const sqlite::Connection& db) {
  sqlite::Statement state = db.prepare(
      "SELECT max_version,max_digest,installed_version,last_observed_at FROM knowledge_release_state WHERE id=1");
  // The row must be stepped to before its columns can be read.
  state.step();
  std::string text = std::to_string(state.column_int(0)) + " " + state.column_text(1) + " " +
                     std::to_string(state.column_int(2)) + " " + std::to_string(state.column_int(3)) + " |";
  // Sorted by version so that two snapshots compare as text. After release 3 for corpus 2 is
  // installed at now, the result is "3 <digest> 3 1700000100 | 3/2@1700000100".
  sqlite::Statement rows = db.prepare("SELECT version,corpus_version,installed_at FROM knowledge_releases ORDER BY 1");
  while (rows.step())
    text += " " + std::to_string(rows.column_int(0)) + "/" + std::to_string(rows.column_int(1)) + "@" +
            std::to_string(rows.column_int(2));
  return text;
}

// Each test gets a new fixture, and so a new database in memory with no release installed. Both
// install overloads end in the same call and report through refusal; a test that has to fail at
// the signature or the parser passes the envelope text itself.
class Releases : public testing::Test {
 protected:
  common::VerifyingKey key() const { return *common::public_key(signer_.pem()); }
  std::string install(const std::string& envelope, std::int64_t at = now) {
    // answer_ is assigned only once the install has returned, so after a refusal it still holds
    // the answer of the install before.
    return refusal([&] { answer_ = releases::install(db_, envelope, key(), at); });
  }
  std::string install(const knowledge::bundle::Bundle& held, std::int64_t at = now) {
    return install(signed_release(signer_, held), at);
  }

  // Must stay above setting_, which is built from it: members are initialized in the order of
  // their declaration.
  procedure_packages::Signer signer_;
  procedure_packages::SignerKey setting_{signer_};
  sqlite::Connection db_ = release_database();
  json answer_;
};

TEST_F(Releases, AnInstalledReleaseIsKeptAndServedAndTheSameEnvelopeIsAcceptedAgain) {
  // A first release may start at version 3; the versions below it need not have been installed.
  const std::string envelope = signed_release(signer_, release(3, 2));
  ASSERT_EQ(install(envelope), "ok");
  EXPECT_EQ(answer_.dump(), R"({"assertions":1,"corpusVersion":2,"models":1,"version":3})");
  // The digest kept in the state row is that of the whole envelope text, not of the payload inside
  // it.
  const std::string digest = reference_protocol::hash(envelope);
  EXPECT_EQ(stored(db_), "3 " + digest + " 3 " + std::to_string(now) + " | 3/2@" + std::to_string(now));
  const std::string payload = payload_of(release(3, 2));
  // Both columns are compared as bytes: the envelope has to be kept exactly as received, because
  // its signature is checked again whenever the release is read.
  EXPECT_EQ(db_.query_int("SELECT count(*) FROM knowledge_releases WHERE envelope=?1 AND payload=?2",
                          std::span(reinterpret_cast<const std::uint8_t*>(envelope.data()), envelope.size()),
                          std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())),
            1);

  // Repeating the envelope 50 seconds later moves last_observed_at to now + 50, but adds no row
  // and leaves the installation time at now.
  ASSERT_EQ(install(envelope, now + 50), "ok");
  EXPECT_EQ(stored(db_), "3 " + digest + " 3 " + std::to_string(now + 50) + " | 3/2@" + std::to_string(now));

  const knowledge::bundle::Bundle in_force = releases::current(db_);
  EXPECT_EQ(in_force.version, 3u);
  EXPECT_EQ(common::to_text(in_force), payload_of(release(3, 2)));
}

TEST_F(Releases, VersionsDigestsAndTheClockOnlyMoveForward) {
  // Each step installs on what the steps before it left.
  struct Step {
    std::uint64_t version;
    std::int64_t at;
    std::string expected;
    std::int64_t expires_shift = 0;  // another content under the same version
  };
  // The second step changes the expiry by one second, which gives version 2 another digest. The
  // clock may go back 60 seconds from the last accepted install, and that install becomes the new
  // reference: now - 60 is accepted after now, then now - 120 after now - 60, while 61 seconds
  // back is refused both times. The last step shows that version 2, though still stored, is below
  // the highest version 4.
  const std::vector<Step> steps = {
      {2, now, "ok"},
      {2, now, "Validation: Même version avec un contenu différent", 1},
      {1, now, "Validation: Retour arrière refusé"},
      {3, now - 61, "Validation: Recul d’horloge détecté"},
      {3, now - 60, "ok"},
      {4, now - 121, "Validation: Recul d’horloge détecté"},
      {4, now - 120, "ok"},
      {2, now, "Validation: Retour arrière refusé"},
  };
  for (const Step& step : steps) {
    knowledge::bundle::Bundle held = release(step.version);
    held.expires_at += step.expires_shift;
    const std::string before = stored(db_);
    EXPECT_EQ(install(held, step.at), step.expected) << "version " << step.version << " at " << step.at;
    if (step.expected != "ok") {
      EXPECT_EQ(stored(db_), before) << "version " << step.version;
    }
  }
  // The time of the last accepted step. The three rows are versions 2, 3 and 4, as refused steps
  // add none.
  EXPECT_EQ(db_.query_int("SELECT last_observed_at FROM knowledge_release_state"), now - 120);
  EXPECT_EQ(db_.query_int("SELECT count(*) FROM knowledge_releases"), 3);
}

TEST_F(Releases, TheValidityWindowAllowsOneMinuteOfClockDrift) {
  struct Case {
    std::int64_t issued_from_now;
    std::int64_t expires_from_now;
    const char* expected;
  };
  // The minute of tolerance applies to the issue time only: 60 seconds ahead passes, 61 does not.
  // The expiry has none; a release expiring exactly now is accepted and one that expired a second
  // ago is refused.
  const Case cases[] = {
      {60, 3600, "ok"},
      {61, 3600, "Validation: Paquet expiré ou horloge incohérente"},
      {-3600, 0, "ok"},
      {-3600, -1, "Validation: Paquet expiré ou horloge incohérente"},
  };
  // Raised for refused cases too, so each case brings a new version and the rollback rules cannot
  // decide the result.
  std::uint64_t version = 1;
  for (const Case& c : cases) {
    knowledge::bundle::Bundle held = release(version++);
    held.issued_at = now + c.issued_from_now;
    held.expires_at = now + c.expires_from_now;
    EXPECT_EQ(install(held), c.expected) << c.issued_from_now << " " << c.expires_from_now;
  }
}

TEST_F(Releases, EveryRefusalOfTheEnvelopeOrItsPayloadWritesNothing) {
  // The candidates below carry version 2, so their version would be accepted and each refusal
  // comes from the defect under test. It also gives the snapshot a row that a faulty write could
  // change.
  ASSERT_EQ(install(release(1)), "ok");
  const std::string before = stored(db_);
  const procedure_packages::Signer stranger(9);
  // This release and the next are signed with the right key, so they pass the signature and are
  // refused for their content: an unexpected kind here, an entity scoped to one project there.
  knowledge::bundle::Bundle wrong_kind = release(2);
  wrong_kind.kind = "corvantile-autre";
  knowledge::bundle::Bundle private_entity = release(2);
  private_entity.entities.begin()->second.scope = knowledge::Scope::of_project("org", "projet");
  const std::string payload = payload_of(release(2));
  struct Case {
    std::string name;
    std::string envelope;
    const char* expected;
  };
  // A payload goes through the same strict reading as its envelope: broken JSON or a repeated
  // member gives the same message in either. Only the first case fails at the signature, with a
  // payload that is otherwise valid.
  const std::vector<Case> cases = {
      {"another key", stranger.envelope_of_text(payload).dump(),
       "Validation: Échec de vérification de la signature"},
      {"not an envelope", "{\"payload\":1}", "Validation: Schéma JSON invalide"},
      {"not JSON", "{\"payloadBase64\":", "Validation: JSON ambigu ou invalide"},
      {"payload not JSON", signed_text(signer_, "{\"kind\":"), "Validation: JSON ambigu ou invalide"},
      {"repeated member", signed_text(signer_, "{\"kind\":\"a\",\"kind\":\"b\"}"), "Validation: JSON ambigu ou invalide"},
      {"not a release", signed_text(signer_, "{\"kind\":\"corvantile-knowledge\"}"), "Validation: Schéma JSON invalide"},
      {"wrong kind", signed_release(signer_, wrong_kind), "Validation: Connaissances indisponibles ou incohérentes"},
      {"private entity", signed_release(signer_, private_entity),
       "Validation: Connaissances indisponibles ou incohérentes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(install(c.envelope), c.expected) << c.name;
    EXPECT_EQ(stored(db_), before) << c.name;
  }
}

TEST_F(Releases, AReleaseMustCoverTheInstalledReferenceLibrary) {
  // With no release installed, current refuses instead of returning an empty bundle. Its message
  // differs slightly from the one install gives for a mismatch.
  EXPECT_EQ(refusal([&] { releases::current(db_); }),
            "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");
  db_.execute("UPDATE reference_remote_state SET installed_version=5 WHERE id=1");
  // Corpus 4 against library 5 is refused. Version 1 is not used up by that, so the matching
  // release below can still take it.
  EXPECT_EQ(install(release(1, 4)),
            "Validation: Synchronisez les connaissances correspondant à la bibliothèque actuelle");
  ASSERT_EQ(install(release(1, 5)), "ok");
  EXPECT_EQ(releases::current(db_).corpus_version, 5u);
  // A newer library makes the release in force unusable until a matching one comes.
  db_.execute("UPDATE reference_remote_state SET installed_version=6 WHERE id=1");
  EXPECT_EQ(refusal([&] { releases::current(db_); }),
            "Validation: Synchronisez les connaissances correspondant à cette bibliothèque");
  // The version has to rise along with the corpus: version 1 with other content would be refused
  // as the same version with a different content.
  ASSERT_EQ(install(release(2, 6)), "ok");
  EXPECT_EQ(releases::current(db_).version, 2u);
}

TEST_F(Releases, TheReleaseInForceIsVerifiedAgainFromTheStoredEnvelope) {
  ASSERT_EQ(install(release(1)), "ok");
  // A stored envelope altered on disk no longer verifies.
  json envelope = json::parse(signed_release(signer_, release(1)));
  // The payload put in is itself a valid release, but the signature still belongs to release 1, so
  // nothing but the signature check can notice the change.
  envelope["payloadBase64"] = signer_.envelope_of_text(payload_of(release(2)))["payloadBase64"];
  const std::string altered = envelope.dump();
  db_.execute("UPDATE knowledge_releases SET envelope=?1",
              std::span(reinterpret_cast<const std::uint8_t*>(altered.data()), altered.size()));
  EXPECT_EQ(refusal([&] { releases::current(db_); }), "Validation: Échec de vérification de la signature");

  // A key setting that does not parse is refused with the parser's message.
  references::remote::use_documentary_key("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
  EXPECT_EQ(refusal([] { releases::key(); }), "Validation: Clé Ed25519/SPKI invalide");
}

}  // namespace releases_test
