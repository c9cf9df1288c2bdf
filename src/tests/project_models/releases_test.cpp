// Project model releases on the store: installation without rollback, the
// validity window, the scope check, the clock guard, the installation check
// against the accepted project state and the analysis history.
#include "tests/project_models/release_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <set>
#include <tuple>
#include <vector>

namespace project_models_releases_test {

using namespace project_models_testing;

// Drives project_models directly on the desk's database, with the current time passed in as a
// number so that clock limits can be hit to the second. The first group installs signed envelopes
// and reads back the release and state rows; the next compares an installation's fingerprint with
// the project's accepted state. The last two cover the stored analyses and the proofs backed by
// accepted sheet versions. Refusals arrive as AppError, and the helpers turn them into text where
// a test compares messages.
constexpr const char* refused = "Validation: Connaissances de chantier indisponibles ou incohérentes";

class ProjectReleases : public ReleaseDesk {
 protected:
  // Replaces the release the base constructor dated from the real clock, so the fixture's release
  // has a fixed issue time and expires 86,400 seconds later.
  ProjectReleases() { serve_release(release_at(1'700'000'000)); }
  std::int64_t issued() const { return own_bundle().issued_at; }
  // Reads the single state row; it holds the highest time seen so far, whether from an
  // installation or from observe_clock.
  std::int64_t observed() {
    return count("SELECT last_observed_at FROM project_model_state");
  }
};

TEST_F(ProjectReleases, TheSameEnvelopeTwiceKeepsOneRowAndOnlyRaisesTheClock) {
  const std::string envelope = envelope_of(own_bundle());
  EXPECT_EQ(install(envelope, issued() + 10), R"({"bindings":1,"referenceVersion":1,"version":1})");
  EXPECT_EQ(install(envelope, issued() + 20), R"({"bindings":1,"referenceVersion":1,"version":1})");
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 1);
  // The second installation leaves the row's first date alone, while the observed clock below
  // moves from +10 to +20.
  EXPECT_EQ(count("SELECT installed_at FROM project_model_releases"), issued() + 10);
  EXPECT_EQ(observed(), issued() + 20);
  const std::string stored = on_db([](sqlite::Connection& db) {
    return project_models::current(db, organization, project);
  });
  EXPECT_EQ(stored, envelope) << "the envelope is kept as received";
}

TEST_F(ProjectReleases, RollbacksAndAlteredEnvelopesAreRefusedAndLeaveTheStateAsItWas) {
  const std::string first = envelope_of(own_bundle(2));
  ASSERT_EQ(install(first, issued()), R"({"bindings":1,"referenceVersion":1,"version":2})");
  // The same payload and signature with one more space of layout.
  const std::string relaid = first.substr(0, first.size() - 1) + " }";
  // Dropping the last brace and appending a space and a brace keeps the JSON value but changes the
  // bytes. The same version with different bytes is refused.
  EXPECT_EQ(install(relaid, issued()), refused);
  // Version 1 is below the stored maximum of 2, and its valid signature does not help.
  EXPECT_EQ(install(envelope_of(own_bundle(1)), issued()), refused);
  EXPECT_EQ(count("SELECT max_version FROM project_model_state"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 1);
  EXPECT_EQ(install(envelope_of(own_bundle(5)), issued()), R"({"bindings":1,"referenceVersion":1,"version":5})")
      << "a version never seen in between is accepted";
  EXPECT_EQ(count("SELECT installed_version FROM project_model_state"), 5);
}

TEST_F(ProjectReleases, VersionZeroWithoutStateIsRefused) {
  // With no state row there is no earlier maximum to compare with, so zero has to be refused on
  // its own; the refusal must not create the row either.
  EXPECT_EQ(install(envelope_of(own_bundle(0)), issued()), refused);
  EXPECT_EQ(count("SELECT count(*) FROM project_model_state"), 0);
}

TEST_F(ProjectReleases, TheValidityWindowIncludesItsEnd) {
  const kp::Bundle bundle = own_bundle();
  const std::string envelope = envelope_of(bundle);
  // One second after the end is refused here, while the end itself is accepted below. The refused
  // times come first, before any release is stored.
  EXPECT_EQ(install(envelope, bundle.expires_at + 1), "Validation: Publication expirée ou horloge incohérente");
  EXPECT_EQ(install(envelope, bundle.issued_at - 61), "Validation: Publication expirée ou horloge incohérente");
  EXPECT_EQ(count("SELECT count(*) FROM project_model_releases"), 0);
  EXPECT_EQ(install(envelope, bundle.expires_at), R"({"bindings":1,"referenceVersion":1,"version":1})");
}

TEST_F(ProjectReleases, ABundleOfAnotherScopeOrNotSignedIsRefused) {
  using knowledge::Scope;
  // Both bundles carry the right signature. The first changes only the organisation and the second
  // only the project, so each half of the scope has to be checked.
  for (const Scope& scope : {Scope::of_project("autre-organisation", project), Scope::of_project(organization, "p9")})
    EXPECT_EQ(install(envelope_of(bundle_in(release_, scope)), issued()), "Validation: Paquet d’un autre chantier");
  // This signer's key is not the one the fixture installed as the documentary key, so the bundle's
  // content is right and its signature is not.
  const procedure_packages::Signer stranger(9);
  EXPECT_EQ(install(common::write_json(stranger.envelope_of_text(common::to_text(own_bundle()))), issued()), refused);
  EXPECT_EQ(install("{\"payloadBase64\":", issued()), refused);
  kp::Bundle unchecked = own_bundle();
  unchecked.reference_version = 7;  // not the release it is checked against
  EXPECT_EQ(install(envelope_of(unchecked), issued()), refused);
}

TEST_F(ProjectReleases, TheClockMayGoBackSixtySecondsAndNoMore) {
  // Sets the observed time to +100, the reference for the readings below: +40 is exactly 60
  // seconds back and passes, +39 is 61 back and fails.
  ASSERT_EQ(install(envelope_of(own_bundle()), issued() + 100), R"({"bindings":1,"referenceVersion":1,"version":1})");
  const auto observe = [&](std::int64_t now) -> std::string {
    try {
      on_db([&](sqlite::Connection& db) { project_models::observe_clock(db, organization, project, now); });
      return "accepted";
    } catch (const domain::AppError& error) {
      return error.message();
    }
  };
  EXPECT_EQ(observe(issued() + 40), "accepted");
  EXPECT_EQ(observe(issued() + 39), "Recul d’horloge détecté");
  // The accepted reading at +40 must not become the new reference; otherwise repeated small steps
  // could walk the clock back without limit.
  EXPECT_EQ(observed(), issued() + 100) << "an earlier reading never lowers it";
  // Installation applies the same guard as observe_clock; the prefix is the error kind that
  // install() puts before the message.
  EXPECT_EQ(install(envelope_of(own_bundle()), issued() + 39), "Validation: Recul d’horloge détecté");
}

// The installation check against the project's accepted state.
class ProjectInstallations : public ReleaseDesk {
 protected:
  // Takes raw text rather than JSON, so tests can store members out of order or text that does not
  // parse.
  void accept_state(const std::string& state) {
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT OR REPLACE INTO sync_bases(kind,entity_id,state_json) VALUES('project',?1,?2)", project,
                 state);
    });
  }
  bool current(kp::Binding binding) {
    return on_db([&](sqlite::Connection& db) { return project_models::installation_current(db, project, binding); });
  }
  kp::Binding binding_of(const json& installation) {
    kp::Binding binding = own_bundle().bindings.at("b1");
    binding.installation_id = "installation-1";
    // The fingerprint is taken over the sorted compact form of the record, since the JSON type
    // keeps object members in key order.
    binding.installation_fingerprint = common::sha256_hex(common::write_json(installation));
    return binding;
  }
};

TEST_F(ProjectInstallations, TheRecordMatchesWhateverTheOrderOfItsStoredMembers) {
  const json installation = {{"id", "installation-1"}, {"kind", "installation"}, {"label", "Poste é"}, {"n", 2.5}};
  // The stored record has its members reversed and its accent written as an escape. Both vanish
  // once it is parsed and written again, so the digests agree.
  accept_state(R"({"payload":{"data":{"records":[{"n":2.5,"label":"Poste \u00e9","kind":"installation",)"
               R"("id":"installation-1"}]}},"projectId":")" + std::string(project) + R"("})");
  EXPECT_TRUE(current(binding_of(installation)));
  json changed = installation;
  changed["label"] = "Poste modifié";
  EXPECT_FALSE(current(binding_of(changed)));
}

TEST_F(ProjectInstallations, WhatTheAcceptedStateDoesNotShowIsNotCurrent) {
  const json installation = {{"id", "installation-1"}, {"kind", "installation"}};
  // This fingerprint fits the record, so the refusals that follow come from the state around it
  // and not from a changed installation.
  const kp::Binding binding = binding_of(installation);
  const std::string records = R"("payload":{"data":{"records":[{"id":"installation-1","kind":"installation"}]}})";
  EXPECT_FALSE(current(binding)) << "no accepted state";
  // The four states name another project, name none, hold records as an object instead of a list,
  // and hold the right id under another kind.
  for (const std::string& state :
       {"{" + records + R"(,"projectId":"autre"})", "{" + records + "}",
        R"({"payload":{"data":{"records":{}}},"projectId":")" + std::string(project) + "\"}",
        R"({"payload":{"data":{"records":[{"id":"installation-1","kind":"site"}]}},"projectId":")" +
            std::string(project) + "\"}"}) {
    accept_state(state);
    EXPECT_FALSE(current(binding)) << state;
  }
  accept_state("{" + records + R"(,"projectId":")" + std::string(project) + "\"}");
  // Shows that the binding does match a well-formed state, without which the false answers above
  // would prove nothing.
  ASSERT_TRUE(current(binding));
  accept_state("{not json");
  // Unreadable state raises an error instead of answering false, so a caller can tell damage from
  // a mere mismatch.
  EXPECT_THROW(current(binding), domain::AppError);
  accept_state("{" + records + R"(,"projectId":")" + std::string(project) + "\"}");
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
               "VALUES('op',?1,?1,'project','{}','accepted','t')",
               project);
  });
  EXPECT_TRUE(current(binding)) << "an accepted operation is no local change";
  for (const char* status : {"pending", "blocked", "conflict", "quarantined", "rejected"}) {
    // The outbox holds the one operation inserted above, so an update without a condition moves
    // exactly that operation through the statuses.
    on_db([&](sqlite::Connection& db) { db.execute("UPDATE sync_outbox SET status=?1", status); });
    EXPECT_FALSE(current(binding)) << status;
  }
}

// The analysis history.
class ProjectHistory : public ReleaseDesk {
 protected:
  // Varies the parts that matter to the history: the id, the bundle version and a note stored as
  // the scenario's configuration. Returns "saved" or the message of the refusal.
  std::string save(const std::string& id, std::uint64_t version, const std::string& note, std::int64_t now) {
    knowledge::impact::Scenario scenario;
    scenario.id = id;
    scenario.configuration = note;
    kp::BoundOutcome outcome;
    outcome.binding_id = "b1";
    kp::Bundle bundle = own_bundle(version);
    try {
      on_db([&](sqlite::Connection& db) {
        project_models::save_history(db, organization, project, bundle, scenario, outcome, now);
      });
      return "saved";
    } catch (const domain::AppError& error) {
      return error.message();
    }
  }
  json history() {
    return on_db([](sqlite::Connection& db) { return project_models::history(db, organization, project); });
  }
};

TEST_F(ProjectHistory, AnAnalysisIsKeptOncePerScenarioIdentifier) {
  EXPECT_EQ(save("s1", 1, "c", 10), "saved");
  // Repeating the same analysis later succeeds without a new row, and createdAt stays at 10. A
  // different version or note under the same id is refused.
  EXPECT_EQ(save("s1", 1, "c", 20), "saved");
  EXPECT_EQ(save("s1", 2, "c", 30), "Identifiant de scénario déjà utilisé");
  EXPECT_EQ(save("s1", 1, "autre", 30), "Identifiant de scénario déjà utilisé");
  EXPECT_EQ(count("SELECT count(*) FROM project_model_history"), 1);
  const json listed = history();
  ASSERT_EQ(listed["entries"].size(), 1u);
  EXPECT_EQ(listed["entries"][0]["createdAt"], 10);
  EXPECT_EQ(listed["entries"][0]["request"]["configuration"], "c");
  EXPECT_EQ(listed["entries"][0]["result"]["bindingId"], "b1");
  EXPECT_EQ(listed["partial"], false);
}

TEST_F(ProjectHistory, TooLargeAnAnalysisIsNotKept) {
  // The note alone is 4,194,304 bytes, before the rest of the analysis is added.
  EXPECT_EQ(save("s1", 1, std::string(4u << 20, 'x'), 10),
            "Analyse trop volumineuse pour être conservée : réduisez le modèle ou le scénario");
  EXPECT_EQ(count("SELECT count(*) FROM project_model_history"), 0);
}

TEST_F(ProjectHistory, TheListingStopsAtFiftyEntriesOrItsByteBudget) {
  // Creation times 0 to 49 give a known order, so s49 must be listed first.
  for (int index = 0; index < 50; ++index) ASSERT_EQ(save("s" + std::to_string(index), 1, "c", index), "saved");
  json listed = history();
  EXPECT_EQ(listed["entries"].size(), 50u);
  EXPECT_EQ(listed["partial"], false);
  EXPECT_EQ(listed["entries"][0]["id"], "s49") << "newest first";
  // The fifty-first entry does not lengthen the list; it shows up only as partial.
  ASSERT_EQ(save("s50", 1, "c", 50), "saved");
  listed = history();
  EXPECT_EQ(listed["entries"].size(), 50u);
  EXPECT_EQ(listed["partial"], true);

  // Emptying the table keeps the entry limit out of the next check, where three entries can be cut
  // off only by their size.
  on_db([](sqlite::Connection& db) { db.execute("DELETE FROM project_model_history"); });
  // Each note is 3 MiB, small enough to be saved. Two fit the listing at a little over 6 MiB,
  // while a third would pass 9 MiB, so big2 and big1 are listed and big0 is left out.
  for (int index = 0; index < 3; ++index)
    ASSERT_EQ(save("big" + std::to_string(index), 1, std::string(3u << 20, 'x'), index), "saved");
  listed = history();
  ASSERT_EQ(listed["entries"].size(), 2u);
  EXPECT_EQ(listed["entries"][1]["id"], "big1");
  EXPECT_EQ(listed["partial"], true);
}

TEST_F(ProjectHistory, AStoredTextThatIsNotJsonFailsTheWholeListing) {
  ASSERT_EQ(save("s1", 1, "c", 10), "saved");
  // A lone brace stands for a damaged row; the listing raises an error rather than skipping it.
  on_db([](sqlite::Connection& db) { db.execute("UPDATE project_model_history SET result='{'"); });
  EXPECT_THROW(history(), domain::AppError);
}

}  // namespace project_models_releases_test

namespace project_models_evidence_test {

using namespace project_models_testing;

// ITE sheets of the project with their versions and accepted states, and
// project proofs citing them.
class ProjectEvidence : public ReleaseDesk {
 protected:
  // sheet-a has two versions, so one of them can be outdated. Only sheet-b gets an accepted state
  // here; tests add the others and use the digest accept_sheet returns.
  ProjectEvidence() {
    add_sheet("sheet-a", 2);
    add_sheet("sheet-b", 1);
    add_sheet("sheet-c", 1);
    accept_sheet("sheet-b", "sheet-b-v1");
  }
  // A proof points to a sheet version through file_id and to the accepted state through
  // source_sha; both have to fit for it to count.
  static knowledge::Proof citing(const std::string& id, const std::string& version, const std::string& sha) {
    knowledge::Proof proof = project_fixtures::project_proof(id);
    proof.file_id = version;
    proof.source_sha = sha;
    return proof;
  }
  std::set<std::string> available(const knowledge::ProofMap& proofs) {
    const knowledge::ProofMap found = on_db([&](sqlite::Connection& db) {
      return project_models::available_proofs(db, organization, project, proofs);
    });
    std::set<std::string> ids;
    for (const auto& entry : found) ids.insert(entry.first);
    return ids;
  }
};

TEST_F(ProjectEvidence, OnlyTheAcceptedStateOfTheNewestVersionOfALiveSheetWithoutLocalChangeCounts) {
  const std::string a = accept_sheet("sheet-a", "sheet-a-v2");
  const std::string b = accept_sheet("sheet-b", "sheet-b-v1");
  const std::string c = accept_sheet("sheet-c", "sheet-c-v1");
  knowledge::ProofMap proofs;
  // "other-digest" names the right version with sheet-b's digest, and "older" pairs sheet-a's
  // digest with a version that is not the newest.
  for (const knowledge::Proof& proof : {citing("current", "sheet-a-v2", a), citing("other-digest", "sheet-a-v2", b),
                                        citing("older", "sheet-a-v1", a), citing("pending", "sheet-b-v1", b),
                                        citing("deleted", "sheet-c-v1", c)})
    proofs.emplace(proof.id, proof);
  // "pending" and "deleted" are named for what happens to their sheets in the next step; until
  // then they count like "current".
  EXPECT_EQ(available(proofs), (std::set<std::string>{"current", "deleted", "pending"}));
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO sync_outbox(operation_id,entity_id,project_id,kind,request_json,status,created_at) "
               "VALUES('op','sheet-b',?1,'sheet','{}','pending','t')",
               project);
    db.execute("UPDATE ite_sheets SET deleted_at='t' WHERE id='sheet-c'");
  });
  EXPECT_EQ(available(proofs), std::set<std::string>{"current"});
}

TEST_F(ProjectEvidence, AStateWithoutVersionIsSkippedAndOneThatIsNotJsonRefuses) {
  const std::string a = accept_sheet("sheet-a", "sheet-a-v2");
  const knowledge::ProofMap proofs = {{"current", citing("current", "sheet-a-v2", a)}};
  // The version id becomes the number 1 instead of a text. That state is passed over, and the
  // proof for sheet-a still counts.
  on_db([&](sqlite::Connection& db) {
    db.execute("UPDATE sync_bases SET state_json=json_set(state_json,'$.payload.data.version.id',json('1')) "
               "WHERE entity_id='sheet-b'");
  });
  EXPECT_EQ(available(proofs), std::set<std::string>{"current"});
  // The new text names the project and the version but stops after a comma. No proof here cites
  // sheet-b, yet its broken state fails the whole call.
  on_db([&](sqlite::Connection& db) {
    db.execute("UPDATE sync_bases SET state_json='{\"projectId\":\"'||?1||'\",\"payload\":{\"data\":{\"version\":"
               "{\"id\":\"sheet-b-v1\"}}},' WHERE entity_id='sheet-b'",
               project);
  });
  try {
    available(proofs);
    ADD_FAILURE() << "a state that is not JSON is refused";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.message(), project_models::inconsistent);
  }
}

}  // namespace project_models_evidence_test
