// The documentary-operation frame: the slot, the cancel request and the
// progress record, then the remote commands through the registry: the status
// and what it reads, the cancel, the keychain credential and the clean-up of
// abandoned partial downloads.
#include "database/stamps.hpp"
#include "platform/keychain.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/staging.hpp"
#include "references/remote/store.hpp"
#include "tests/references/installation_fixture.hpp"
#include "tests/references/remote_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>

namespace remote_operation_test {

namespace remote = references::remote;
namespace fs = std::filesystem;
using domain::Role;
using nlohmann::json;

// The refusal of a second operation while the slot is held, whether it comes from Running::start
// or through a command.
const std::string busy = "Une opération documentaire est déjà en cours.";
// Shares its name with remote::cancelled, the check that throws this text, so calls to the
// function have to stay qualified.
const std::string cancelled = "Opération annulée — données validées conservées.";

// Gives the message of the AppError thrown by the work, or "passes" when nothing is thrown. Any
// other exception goes through and fails the test.
std::string refusal(const std::function<void()>& work) {
  try {
    work();
    return "passes";
  } catch (const domain::AppError& error) {
    return error.message();
  }
}

// Follows the slot, the cancel request and the progress record through a refused start, a normal
// end and a failure. These are process-wide, so each step works on what the previous one left.
TEST(RemoteOperation, OneSlotReleasedOnEveryPathAndStartClearsAStaleCancel) {
  // Leaves an old record with a measure, so that the check after the start shows both the label
  // and the counts being replaced.
  remote::set_progress("Téléchargement précédent", 40, 90);
  {
    // The slot is held for as long as this object lives; the end of the block frees it.
    const remote::Running slot = remote::Running::start("Première");
    EXPECT_EQ(*remote::progress(), (json{{"label", "Première"}, {"done", 0}, {"total", 0}}))
        << "starting posts its label without a measure";
    remote::set_progress("Première", 1, 2);
    // True because an operation is running. The request stays raised for the checks that follow,
    // including the one in the next operation.
    EXPECT_TRUE(remote::request_cancel());
    // The refusal must come before start touches the shared state: clearing the request or posting
    // "Seconde" first would disturb the operation that holds the slot.
    EXPECT_EQ(refusal([] { remote::Running::start("Seconde"); }), busy);
    EXPECT_EQ(refusal(remote::cancelled), cancelled) << "a refused start leaves the request raised";
    EXPECT_EQ(remote::progress()->at("label"), "Première") << "and the record as it was";
  }
  EXPECT_FALSE(remote::RUNNING.load());
  try {
    const remote::Running slot = remote::Running::start("Qui échoue");
    EXPECT_EQ(refusal(remote::cancelled), "passes") << "starting cleared the earlier request";
    // The slot is destroyed while the exception unwinds, before the handler is entered, which is
    // what the check after it relies on.
    throw remote::invalid("échec");
  } catch (const domain::AppError&) {
  }
  EXPECT_FALSE(remote::RUNNING.load()) << "a failed operation frees the slot";
  EXPECT_FALSE(remote::request_cancel()) << "nothing runs: a cancel changes nothing";
  // Had the call above raised the request although it returned false, this would give the
  // cancellation text.
  EXPECT_EQ(refusal(remote::cancelled), "passes");
  EXPECT_EQ(remote::progress()->at("label"), "Qui échoue") << "the last record outlives its operation";
}

// progress_offset records base plus offset, held at the largest 64-bit value if the sum overflows
// and then at the total.
TEST(RemoteOperation, ProgressOffsetIsCappedByTheTotalAndSaturates) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t total, base, offset, done;
  };
  // Plain sum: 40 + 50 = 90. Capped: 60 + 50 = 110 becomes 100. In the third case most - 1 + 5
  // would wrap round to 3, and must give most instead. In the fourth the sum saturates at most and
  // the total brings it down to most - 3.
  for (const Case& c : {Case{100, 40, 50, 90}, Case{100, 60, 50, 100}, Case{most, most - 1, 5, most},
                        Case{most - 3, most - 1, most, most - 3}}) {
    // The total has to be posted first, since progress_offset takes no total and caps by the one
    // in the record.
    remote::set_progress("Téléchargement", 0, c.total);
    remote::progress_offset(c.base, c.offset);
    EXPECT_EQ(remote::progress_done(), c.done) << c.base << " + " << c.offset;
  }
  // A total of 0 means there is no measure, and the count given with it is kept and not capped to
  // 0.
  remote::set_progress("Sans mesure", 7, 0);
  EXPECT_EQ(remote::progress_done(), 7u);
}

// Adds an in-memory keychain to the command fixture. The test keeps a share of it to read what the
// commands stored and to make it fail on demand.
class RemoteCommands : public references_testing::RemoteCommandsFixture {
 protected:
  RemoteCommands() {
    keychain_ = std::make_shared<platform::keychain::MemoryBackend>();
    platform::keychain::install(keychain_);
  }
  // The installed backend is process-wide, so it is taken out again and does not reach the next
  // test.
  ~RemoteCommands() override { platform::keychain::install(nullptr); }

  // Reads the backend directly, past the commands. Accounts are named by user and right, as in
  // "u:read"; a missing secret gives no value, which differs from an empty one.
  std::optional<std::string> stored(const std::string& account) {
    const auto secret = keychain_->read(std::string(remote::keychain_service), account);
    if (!secret) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(secret->data()), secret->size());
  }

  std::shared_ptr<platform::keychain::MemoryBackend> keychain_;
};

// Polls the status on a new library, on a filled one, then with several observed times, and checks
// at the end that none of these polls kept the session alive.
TEST_F(RemoteCommands, StatusReadsTheLibraryStateWithoutCountingAsActivity) {
  EXPECT_EQ(invoke("reference_remote_status")["code"], "Session");
  sign_in(Role::reader);
  const shell::Clock::Instant signed_in = last_activity();
  // Without this step a poll that refreshed the last activity would write the same instant and go
  // unnoticed.
  clock_->advance(std::chrono::seconds(60));
  const json fresh = invoke("reference_remote_status");
  EXPECT_EQ(last_activity(), signed_in) << "polling puts the last activity back";
  EXPECT_EQ(fresh["installedVersion"], 0);
  EXPECT_EQ(fresh["authority"], "legacy-migration");
  EXPECT_EQ(fresh["running"], false);
  EXPECT_EQ(fresh["identityConflicts"], json::array());
  EXPECT_EQ(fresh["pendingOperation"], nullptr);
  EXPECT_EQ(fresh["lastSuccess"], nullptr);
  EXPECT_EQ(fresh["clockWarning"], false);

  // A local document sharing an official number, one that is its own
  // counterpart, one deleted; two drafts, the newest committed.
  execute("UPDATE reference_remote_state SET installed_version=4,max_version=5,last_success_at='2025-06-01T00:00:00Z'");
  // sign_in only fills the session in memory; this is the stored user that the documents and the
  // history name.
  execute("INSERT INTO users (id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES ('u','Anne','Martin','amartin','x','admin','t')");
  // All four share "IN 1", but only "y" is a conflict: "x" is the counterpart of
  // "official-document-x" by its id, and "z" is deleted by the history row below.
  execute("INSERT INTO reference_documents (id,number,title,created_by,created_at,updated_at) VALUES "
          "('official-document-x','IN 1','Officiel',NULL,'t','t'),('x','IN 1','Sa contrepartie','u','t','t'),"
          "('y','IN 1','En conflit','u','t','t'),('z','IN 1','Supprimé','u','t','t')");
  // The deletion is known from the history alone: the row of "z" stays in reference_documents.
  execute("INSERT INTO reference_history (id,document_id,actor_id,operation,before_json,after_json,created_at) "
          "VALUES ('h','z','u','deleteDocument','{}','{}','t')");
  // "old" was submitted and never committed, so it would show up as outstanding if the status
  // looked beyond the newest draft.
  execute("INSERT INTO reference_publication_drafts (operation_id,prepared_json,created_at,committed_version,"
          "submitted_at) VALUES ('old','{}','2025-01-01',NULL,'2025-01-02'),('new','{}','2025-02-01',3,NULL)");
  const json later = invoke("reference_remote_status");
  EXPECT_EQ(later["identityConflicts"], json::array({"IN 1"}));
  EXPECT_EQ(later["pendingOperation"], nullptr) << "only the newest draft counts";
  EXPECT_EQ(later["submittedOperation"], nullptr);
  EXPECT_EQ(later["maxVersion"], 5);
  EXPECT_EQ(later["lastSuccess"], "2025-06-01T00:00:00Z");
  // The same newest draft, now submitted without a committed version, is reported as submitted.
  execute("UPDATE reference_publication_drafts SET committed_version=NULL,submitted_at='2025-02-02' WHERE "
          "operation_id='new'");
  EXPECT_EQ(invoke("reference_remote_status")["submittedOperation"], "new");

  struct Clock {
    std::string observed;
    bool warning;
  };
  // Stamps are built from the fake clock, the one the application reads, so the differences below
  // are exact.
  const std::int64_t now = clock_->unix_now();
  const auto stamp = [](std::int64_t seconds) {
    return database::rfc3339_utc(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  };
  // The warning starts beyond 300 seconds ahead of the clock: 301 warns and 300 does not. A stamp
  // that cannot be read gives no warning and no failure.
  for (const Clock& c : {Clock{stamp(now + 600), true}, Clock{stamp(now + 240), false},
                         Clock{stamp(now + 301), true}, Clock{stamp(now + 300), false}, Clock{"demain", false}}) {
    execute("UPDATE reference_remote_state SET last_observed_at='" + c.observed + "'");
    EXPECT_EQ(invoke("reference_remote_status")["clockWarning"], c.warning) << c.observed;
  }

  // With the 60 seconds above this makes 1860 since sign-in. The many polls in between would have
  // kept the session open if they counted as activity.
  clock_->advance(std::chrono::seconds(1800));
  EXPECT_EQ(invoke("reference_remote_status")["code"], "Session") << "polling alone lets the session lock";
}

// The cancel command answers null whether or not something runs, so its effect is read from the
// shared request.
TEST_F(RemoteCommands, CancelNeedsASessionAndReachesOnlyTheRunningOperation) {
  EXPECT_EQ(invoke("reference_remote_cancel")["code"], "Session");
  sign_in(Role::reader);
  EXPECT_EQ(invoke("reference_remote_cancel"), nullptr);
  EXPECT_FALSE(remote::CANCEL.load()) << "nothing ran: the request is not kept";
  {
    // The test holds the slot itself, standing in for a long operation; the commands see it
    // because the slot is shared by the whole process.
    const remote::Running slot = remote::Running::start("Synchronisation");
    EXPECT_EQ(invoke("reference_remote_status")["running"], true);
    EXPECT_EQ(invoke("reference_remote_cancel"), nullptr);
    EXPECT_EQ(refusal(remote::cancelled), cancelled);
  }
}

// Walks through storing, replacing, forgetting and a failing keychain in one session of the same
// user, so later steps depend on the secrets left by earlier ones.
TEST_F(RemoteCommands, CredentialsAreStoredOnlyInTheirExactFormPerUserAndRight) {
  const std::string token(64, 'a');
  sign_in(Role::reader);
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "read"}, {"value", token}}), nullptr);
  EXPECT_EQ(stored("u:read"), token);
  EXPECT_EQ(remote::token("u", "read"), token);
  const json form = {{"code", "Validation"}, {"message", "Jeton individuel attendu : 64 caractères hexadécimaux."}};
  // The value is taken as it is: capitals are not folded, and the second one has 64 characters but
  // starts with a blank that is not trimmed away.
  for (const std::string& wrong : {std::string(64, 'A'), " " + std::string(63, 'b'), std::string(63, 'b')})
    EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "read"}, {"value", wrong}}), form) << wrong;
  EXPECT_EQ(stored("u:read"), token) << "a refused value leaves the secret";
  // The right is compared exactly, so a capital makes it unknown.
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "Read"}, {"value", token}}),
            (json{{"code", "Validation"}, {"message", "Droit inconnu."}}));
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "publish"}, {"value", token}})["code"], "Forbidden");

  // A null value means forget the secret. Doing it twice succeeds both times.
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "read"}, {"value", nullptr}}), nullptr);
  EXPECT_EQ(stored("u:read"), std::nullopt);
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "read"}, {"value", nullptr}}), nullptr)
      << "forgetting what was never stored";

  // The same user id with another role, so the new account is "u:publish" and no longer refused as
  // it was for the reader.
  sign_in(Role::admin);
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "publish"}, {"value", token}}), nullptr);
  EXPECT_EQ(stored("u:publish"), token);
  // From here writing, deleting and reading all fail, each with its own text.
  keychain_->fail(true);
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "publish"}, {"value", token}})["message"],
            "Enregistrement dans le coffre natif impossible.");
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "publish"}, {"value", nullptr}})["message"],
            "Suppression du secret impossible.");
  EXPECT_EQ(refusal([] { remote::token("u", "read"); }), "Le coffre natif est verrouillé ou indisponible.");
  // Working alone, a request's credentials are the keychain's: a keychain that cannot be read is its refusal,
  // never a central session to sign in to.
  try {
    remote::bearer(app_, "u");
    ADD_FAILURE() << "a keychain that cannot be read gives no credentials";
  } catch (const domain::AppError& error) {
    EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
    EXPECT_EQ(error.message(), "Le coffre natif est verrouillé ou indisponible.");
  }
  // The failed write and the failed delete left the publish secret in place. The read one was
  // forgotten earlier, so bearer has only this one to give.
  keychain_->fail(false);
  EXPECT_EQ(remote::bearer(app_, "u").token, token) << "the publish credential stored above";
}

// Without the central account, a keychain that cannot be read refuses what needs a credential with the vault's
// own text: no central sign-in is asked of a workstation that has none.
TEST_F(RemoteCommands, AnUnreadableKeychainIsTheVaultsRefusalForTheUpdateCheckAndTheOnDemandPdf) {
  sign_in(Role::admin);
  const reference_protocol::Catalog catalog = references_testing::installable(3);
  const std::string payload = references_testing::payload_of(catalog);
  // Installs an official catalog first, so the PDF commands find the file they are asked for and
  // get as far as needing a credential.
  state_->with_store("", [&](shell::Store& store) {
    remote::store::activate_scoped(store.connection, catalog, payload,
                                   remote::store::authenticated(store.connection, catalog, payload), false);
  });
  keychain_->fail(true);
  const json vault = {{"code", "Validation"}, {"message", "Le coffre natif est verrouillé ou indisponible."}};
  EXPECT_EQ(invoke("ns1_remote_check"), vault);
  for (const char* command : {"read_reference_pdf", "reference_cache_pdf", "open_reference"}) {
    EXPECT_EQ(invoke(command, {{"id", "official-f-1"}}), vault) << command;
    // The label is read after each command, as a failed download replaces the progress record with
    // its refusal and no measure.
    EXPECT_EQ(invoke("reference_remote_status")["progress"], (json{{"label", vault["message"]}, {"done", 0}, {"total", 0}}))
        << command << ": the failed download leaves its refusal as the label";
  }
}

// Covers who may clean up, which entries go, the progress left behind, and the two ways of being
// refused as busy.
TEST_F(RemoteCommands, CleanupRemovesOnlyPartialDownloadsOlderThanThirtyDays) {
  sign_in(Role::technician);
  EXPECT_EQ(invoke("reference_remote_cleanup")["message"],
            "Publication réservée à l’administrateur local ; une autorisation distante est également requise.");
  sign_in(Role::admin);
  // The first run also creates the staging folder and its lock file, which the next steps build
  // on.
  EXPECT_EQ(invoke("reference_remote_cleanup"), 0) << "a workstation that never downloaded";
  const fs::path staging = data_.path() / "reference-staging";
  EXPECT_TRUE(fs::is_regular_file(staging / "sync.lock"));

  // Taken from the file system's own clock, the one last_write_time is expressed in.
  const auto now = fs::file_time_type::clock::now();
  const std::string hash(64, 'c');
  struct Entry {
    std::string name;
    fs::file_time_type::duration age;
    bool removed;
  };
  using std::chrono::seconds;
  // 2'592'000 seconds are 30 days of 86'400; the margin of 60 on either side absorbs the running
  // time of the test. A date in the future counts as recent. The old entries that stay differ by
  // name only: another extension, capital letters, or the lock file.
  const std::vector<Entry> entries{
      {std::string(64, '1') + ".part", seconds(2'592'000 + 60), true},
      {std::string(64, '2') + ".part", seconds(2'592'000 - 60), false},
      {std::string(64, '3') + ".part", -seconds(3600), false},
      {hash + ".pdf", seconds(2'592'000 + 60), false},
      {std::string(64, 'C') + ".part", seconds(2'592'000 + 60), false},
      {"sync.lock", seconds(2'592'000 + 60), false},
  };
  for (const Entry& entry : entries) {
    // The temporary stream closes at the end of this statement. Were it still open, its late write
    // would replace the date set on the next line.
    std::ofstream(staging / entry.name) << "x";
    fs::last_write_time(staging / entry.name, now - entry.age);
  }
  fs::create_directory(staging / (std::string(64, '4') + ".part"));
  // The link points at an old partial file, so following it would make it look old enough. The
  // count of 1 below shows that only the regular file was removed.
  fs::create_symlink(staging / entries[0].name, staging / (std::string(64, '5') + ".part"));
  EXPECT_EQ(invoke("reference_remote_cleanup"), 1);
  for (const Entry& entry : entries) EXPECT_EQ(fs::exists(staging / entry.name), !entry.removed) << entry.name;
  EXPECT_TRUE(fs::is_directory(staging / (std::string(64, '4') + ".part")));
  const json status = invoke("reference_remote_status");
  EXPECT_EQ(status["progress"], (json{{"label", "Nettoyage terminé — objets validés et historiques conservés"},
                                      {"done", 0},
                                      {"total", 0}}));
  EXPECT_EQ(status["running"], false);

  {
    // A clean-up refused once it started shows its own label, not the last operation's.
    const auto held = remote::transfer::lock(staging);
    // The slot is free here and the folder's lock is what refuses, after the operation has posted
    // its label. With the slot held, as at the end of this test, the refusal is the busy text
    // instead.
    EXPECT_EQ(invoke("reference_remote_cleanup")["message"], "Une synchronisation est déjà en cours sur ce poste.");
  }
  EXPECT_EQ(invoke("reference_remote_status")["progress"],
            (json{{"label", "Nettoyage des transferts abandonnés"}, {"done", 0}, {"total", 0}}));

  const remote::Running slot = remote::Running::start("Synchronisation");
  EXPECT_EQ(invoke("reference_remote_cleanup")["message"], busy);
}

}  // namespace remote_operation_test
