// The shared companies directory of a bound workstation against the central
// service double: uploads and their refusals, the paged listing and the
// downloads, agreements and conflicts, their resolution, the faults of the
// service's answers, and the one-off import from the legacy local database.
#include "tests/cloud/central_session_fixture.hpp"

#include "account/guard.hpp"
#include "cloud/companies/sync.hpp"
#include "shell/paths.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace company_sync_test {

using nlohmann::json;
using central_session::organization;

// Serves both as the base64 text in requests and, decoded, as the file on disk. The first upload
// test compares a whole request body with it, so it must stay exactly as the encoder writes it.
constexpr const char* png_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
// Shared by a refused or cut request and by an answer that cannot be used, such as one without an
// owner or about another company; the user sees one wording for all of them.
const std::string interrupted = "Session: Synchronisation interrompue. Les opérations locales sont conservées ; réessayez.";
// Opens with a space because it is appended straight after the last sentence naming a company.
const std::string rest_synchronised =
    " Les autres entreprises sont synchronisées ; celle-ci reste enregistrée sur cet ordinateur.";

// The decoded optional is dereferenced unchecked, so the constant above must remain valid base64.
std::string png() {
  const auto bytes = *common::base64_decode(png_base64);
  return {bytes.begin(), bytes.end()};
}
// Logos are stored as "<sha256 hex>.png", so this one value is the logo_hash column, the logoHash
// of a request and the stem of the file name.
const std::string png_hash = common::sha256_hex(png());

// One agreement: the service's revision and the local revision that matched it. A company whose
// own revision differs from `local` is pending. With {5, 2}, a company at revision 3 is uploaded
// over base 5; with {9, 3}, one still at revision 3 is not sent.
struct StateRow {
  std::int64_t remote;
  std::int64_t local;
  friend bool operator==(const StateRow&, const StateRow&) = default;
};

// Tests write rows straight into the workstation's store and into the service double, run the real
// command, then read both sides back. The agreement table links them: it decides what is uploaded,
// with which base, and what counts as a conflict.
class CompanySync : public central_session::CentralSession {
 protected:
  // The conflicts are global to the process, so they are emptied here or one test would see those
  // of the test before. The logo folder must exist because an ofstream does not create
  // directories.
  CompanySync() {
    std::filesystem::create_directories(logos());
    cloud::companies::CONFLICTS.replace({});
    run("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
        "VALUES('admin','Paul','Durand','pdurand','cloud-login-disabled','admin','t')");
    // Created here because tests insert agreements before their first synchronisation. Its rows
    // refer to companies, so a test calls add() before agreed().
    run("CREATE TABLE IF NOT EXISTS company_remote_state(id TEXT PRIMARY KEY REFERENCES companies(id),"
        "remote_revision INTEGER NOT NULL,local_revision INTEGER NOT NULL)");
  }

  std::filesystem::path profile() const { return folder_.path() / "profile"; }
  std::filesystem::path logos() const { return profile() / "company-logos"; }

  void run(const std::string& sql) {
    state_->with_store("", [&](shell::Store& store) { store.connection.execute_batch(sql); });
  }
  // Changes the identity on both sides: the user and role of the local session, and the id the
  // double gives for its principal. Changing one alone would leave the workstation and the service
  // disagreeing on who is asking.
  void sign_in(const std::string& id, domain::Role role) {
    state_->with_store("", [&](shell::Store& store) {
      store.session->user.id = id;
      store.session->user.role = role;
    });
    doubles_.control({{"op", "set"}, {"principal", {{"id", id}}}});
  }
  // Writes a company with no agreement, hence pending with base revision 0 until agreed() says
  // otherwise. A deleted one takes the key "deleted:<id>", which frees its name for another
  // company; an empty creator is stored as NULL.
  void add(const std::string& id, const std::string& name, std::int64_t revision, const std::string& creator,
           std::optional<std::string> logo = std::nullopt, bool deleted = false) {
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,created_by,deleted_at) "
          "VALUES(?1,?2,?3,?4,?5,'t','t',?6,?7)",
          id, name, deleted ? "deleted:" + id : common::to_lower_full(name), logo, revision,
          creator.empty() ? std::optional<std::string>() : std::optional(creator),
          deleted ? std::optional<std::string>("t") : std::nullopt);
    });
  }
  // A plain insert: the id is the primary key, so a second agreement for the same company fails
  // instead of replacing the first.
  void agreed(const std::string& id, std::int64_t remote, std::int64_t local) {
    state_->with_store("", [&](shell::Store& store) {
      store.connection.execute("INSERT INTO company_remote_state VALUES(?1,?2,?3)", id, remote, local);
    });
  }
  // An empty result means that nothing was ever agreed for this company, which tests distinguish
  // from an agreement whose revisions are merely old.
  std::optional<StateRow> state_row(const std::string& id) {
    return state_->with_store("", [&](shell::Store& store) -> std::optional<StateRow> {
      sqlite::Statement row =
          store.connection.prepare("SELECT remote_revision,local_revision FROM company_remote_state WHERE id=?1");
      row.bind(1, id);
      if (!row.step()) return std::nullopt;
      return StateRow{row.column_int(0), row.column_int(1)};
    });
  }
  // In SQL, joining anything to NULL with || gives NULL, so one unexpected NULL column turns the
  // whole result into "NULL" and fails the comparison. Queries that expect a NULL wrap it in
  // coalesce.
  std::string text(const std::string& sql) {
    return state_->with_store("", [&](shell::Store& s) { return s.connection.query_optional_text(sql).value_or("NULL"); });
  }
  /// Companies the central service holds, as another workstation left them.
  void remote(const json& companies) { doubles_.control({{"op", "companies"}, {"set", companies}}); }
  // The same operation without "set" reads the service's companies back, keyed by id.
  json remote_company(const std::string& id) {
    return doubles_.control({{"op", "companies"}})["companies"][id];
  }
  // Saves, listings and downloads share one path and differ by the "action" of their body, so each
  // logged body is parsed and filtered. The order of the log is kept, and a "clear" of the double
  // starts it afresh.
  std::vector<json> bodies(const std::string& action) {
    std::vector<json> found;
    for (const json& request : doubles_.requests("/v1/companies")) {
      const json body = json::parse(request["body"].get<std::string>());
      if (body["action"] == action) found.push_back(body);
    }
    return found;
  }
  // Returns the refusal's text, empty on success. `received` takes the command's value, which
  // counts companies applied from the service and not those uploaded: three uploads alone still
  // give 0.
  std::string sync(json* received = nullptr) { return refusal("cloud_sync_companies", json::object(), received); }
  std::string resolve(const std::string& id, const std::string& keep) {
    return refusal("cloud_company_resolve", json{{"id", id}, {"keep", keep}});
  }
  // Reads the list through the command, as the interface would, and fails the test if the listing
  // itself is refused.
  json conflicts() {
    json value;
    EXPECT_EQ(refusal("cloud_company_conflicts", json::object(), &value), "");
    return value;
  }
};

TEST_F(CompanySync, UploadsEachChangeOnceWithItsLogoAndBaseRevision) {
  sign_in("admin", domain::Role::admin);
  // The file must be in place before the run, since the upload reads the logo from disk by the
  // hash stored in the row.
  std::ofstream(logos() / (png_hash + ".png"), std::ios::binary) << png();
  add("a", "Alpha", 4, "u", png_hash);
  add("b", "Bêta", 2, "admin", std::nullopt, true);
  add("c", "Gamma", 3, "admin");
  agreed("c", 9, 3);  // unchanged since its last agreement

  json received;
  ASSERT_EQ(sync(&received), "");
  EXPECT_EQ(received, 0);
  // Two saves out of three companies: c is at revision 3 and was agreed at 3, so it is left out.
  // The deletion of b is itself a change and is sent.
  const auto saves = bodies("save");
  ASSERT_EQ(saves.size(), 2u);
  // Compared as raw text, so the order of the keys, the spacing and the logo's encoding are all
  // fixed by this check, not just the values.
  EXPECT_EQ(doubles_.requests("/v1/companies")[0]["body"],
            R"({"action":"save","baseRevision":0,"deleted":false,"id":"a","logo":")" + std::string(png_base64) +
                R"(","logoHash":")" + png_hash + R"(","name":"Alpha","organizationId":")" + organization + R"("})");
  EXPECT_EQ(saves[1]["deleted"], true);
  // The service numbers its revisions on its own: its first version of a is 1 while the local one
  // is 4, and the pair ties the two together.
  EXPECT_EQ(state_row("a"), (StateRow{1, 4}));
  EXPECT_EQ(state_row("b"), (StateRow{1, 2}));
  EXPECT_EQ(bodies("get").size(), 0u) << "the listing shows revisions already agreed";
  EXPECT_EQ(bodies("list")[0]["after"], nullptr);

  // Nothing is pending any more; a local change is sent with the agreed base.
  doubles_.control({{"op", "clear"}});
  // Revision 5 no longer equals the agreed local 4, which is what makes the company pending.
  // Changing the name without raising the revision would send nothing.
  run("UPDATE companies SET name='Alpha SA',revision=5 WHERE id='a'");
  ASSERT_EQ(sync(), "");
  ASSERT_EQ(bodies("save").size(), 1u);
  EXPECT_EQ(bodies("save")[0]["baseRevision"], 1);
  EXPECT_EQ(state_row("a"), (StateRow{2, 5}));
  EXPECT_EQ(remote_company("a")["name"], "Alpha SA");
}

// No sign_in here: the fixture's own session, user u, is the technician. Companies of another
// creator, or of none, are passed over without a refusal, so the run still succeeds.
TEST_F(CompanySync, ATechnicianUploadsOnlyTheCompaniesItCreated) {
  add("a", "Alpha", 1, "admin");
  add("b", "Bêta", 1, "");
  add("c", "Gamma", 1, "u");
  ASSERT_EQ(sync(), "");
  const auto saves = bodies("save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["id"], "c");
}

TEST_F(CompanySync, RefusedUploadsAreNamedInOrderAndTheRunGoesOn) {
  sign_in("admin", domain::Role::admin);
  remote({{"b", {{"name", "Bêta"}, {"revision", 8}}}});
  // The rule is used up by one request, the upload of a, which goes first. The following uploads
  // get the double's own judgement, so a must remain the first company sent.
  doubles_.control({{"op", "rule"}, {"path", "/v1/companies"}, {"times", 1}, {"status", 409}, {"body", "{}"}});
  add("a", "Alpha", 1, "admin");                  // the service has a company of that name
  add("b", "Bêta modifiée", 3, "admin");          // changed there since its base
  // Pending because revision 3 differs from the agreed 2, and outdated because its base 5 is
  // behind the service's 8.
  agreed("b", 5, 2);
  add("c", std::string(201, 'x'), 1, "admin");    // refused as invalid
  add("d", "Delta", 1, "admin");                  // accepted

  // Refusals at upload come first, in upload order, and conflicts after them. That is why b, sent
  // before the company with the long name, is named last.
  EXPECT_EQ(sync(), "Session: « Alpha » : le serveur a déjà une entreprise de ce nom. Renommez ou supprimez celle "
                    "de cet ordinateur. « " + std::string(201, 'x') +
                        " » : nom ou logo refusé par le serveur (logo PNG de 5 Mo maximum). « Bêta modifiée » : "
                        "modifiée sur cet ordinateur et sur le serveur. Choisissez la version à garder." +
                        rest_synchronised)
      << "b, refused at upload and found in conflict, is named once with the conflict's wording";
  // A refusal leaves the agreement as it was: a still has none and b keeps {5, 2}, so both remain
  // pending.
  EXPECT_EQ(state_row("a"), std::nullopt);
  EXPECT_EQ(state_row("b"), (StateRow{5, 2}));
  EXPECT_EQ(state_row("d"), (StateRow{1, 1}));
  EXPECT_EQ(conflicts(), json::parse(R"([{"id":"b","name":"Bêta modifiée","remoteName":"Bêta","remoteDeleted":false}])"));
}

TEST_F(CompanySync, DownloadsNewCompaniesWithTheirLogosAndOwners) {
  // Three kinds of news: a company unknown here, one already deleted when first seen, and one
  // known here whose service revision moved from the agreed 5 to 6.
  remote({{"n1", {{"name", "Nouvelle"}, {"revision", 4}, {"owner", "u"}, {"logoHash", png_hash}, {"logo", png_base64}}},
          {"n2", {{"name", "Partie"}, {"revision", 2}, {"deleted", true}}},
          {"n3", {{"name", "Reprise"}, {"revision", 6}}}});
  add("n3", "Reprise", 2, "u");  // unchanged here since its last agreement
  agreed("n3", 5, 2);

  json received;
  ASSERT_EQ(sync(&received), "");
  // The deletion counts as received too, hence three.
  EXPECT_EQ(received, 3);
  EXPECT_EQ(text("SELECT name||'|'||name_key||'|'||logo_hash||'|'||revision||'|'||created_by||'|'||"
                 "(created_at=updated_at)||'|'||(deleted_at IS NULL) FROM companies WHERE id='n1'"),
            "Nouvelle|nouvelle|" + png_hash + "|1|u|1|1");
  EXPECT_EQ(text("SELECT name_key||'|'||(deleted_at IS NOT NULL)||'|'||coalesce(created_by,'none') FROM companies "
                 "WHERE id='n2'"),
            "deleted:n2|1|none");
  // Applying the service's version raises the local revision from 2 to 3, and the agreement is
  // written as {6, 3}. Were the 3 missing from it, the next run would take the download for a
  // local change and upload it.
  EXPECT_EQ(text("SELECT revision||'|'||coalesce(created_by,'none') FROM companies WHERE id='n3'"), "3|none")
      << "another owner clears the creator stored before";
  EXPECT_EQ(state_row("n1"), (StateRow{4, 1}));
  EXPECT_EQ(state_row("n3"), (StateRow{6, 3}));
  std::ifstream logo(logos() / (png_hash + ".png"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(logo), {}), png());
}

// Exactly one full page. A page of 100 cannot tell whether more follow, so a second request is
// needed even though it brings nothing.
TEST_F(CompanySync, AFullListingPageAsksForTheNextOne) {
  json many = json::object();
  for (int i = 0; i < 100; ++i) {
    char id[8];
    // Padding with zeros makes the order of the texts that of the numbers, so the last id of the
    // page, and thus the cursor, is "c099".
    std::snprintf(id, sizeof id, "c%03d", i);
    many[id] = {{"name", std::string("Entreprise ") + id}, {"revision", 1}};
  }
  remote(many);
  json received;
  ASSERT_EQ(sync(&received), "");
  EXPECT_EQ(received, 100);
  const auto lists = bodies("list");
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[1]["after"], "c099");
  EXPECT_EQ(count("SELECT count(*) FROM company_remote_state"), 100);
}

// Three companies changed on both sides, differing in one respect each: case and spaces of the
// name, deletion, and logo. Only the first difference is ignored.
TEST_F(CompanySync, BothSidesChangedAreAgreedWhenTheSameElseInConflict) {
  remote({{"same", {{"name", "ACME"}, {"revision", 7}}},
          {"gone", {{"name", "Ancienne"}, {"revision", 3}, {"deleted", true}}},
          {"logo", {{"name", "Logo"}, {"revision", 2}, {"logoHash", png_hash}, {"logo", png_base64}}}});
  // Changed here since their last agreement (the uploads are refused: the service moved on).
  add("same", " acme ", 4, "u");
  agreed("same", 5, 3);
  add("gone", "Ancienne", 4, "u");
  agreed("gone", 2, 3);
  add("logo", "Logo", 4, "u");
  agreed("logo", 1, 3);

  const std::string outcome = sync();
  EXPECT_EQ(outcome, "Session: « Ancienne » : modifiée sur cet ordinateur et sur le serveur. Choisissez la version à "
                     "garder. « Logo » : modifiée sur cet ordinateur et sur le serveur. Choisissez la version à garder." +
                         rest_synchronised);
  EXPECT_EQ(state_row("same"), (StateRow{7, 4})) << "same name in another case, same logo: agreed";
  EXPECT_EQ(conflicts(), json::parse(R"([{"id":"gone","name":"Ancienne","remoteName":"Ancienne","remoteDeleted":true},
                                         {"id":"logo","name":"Logo","remoteName":"Logo","remoteDeleted":false}])"));

  // Keeping the service's version: no request, the next run applies it.
  doubles_.control({{"op", "clear"}});
  EXPECT_EQ(resolve("gone", "server"), "");
  // Local 4 equals the company's revision, so nothing is pending; remote -1 differs from the
  // service's revision 3, so the next listing shows a change and the service's version is
  // downloaded.
  EXPECT_EQ(state_row("gone"), (StateRow{-1, 4}));
  EXPECT_TRUE(doubles_.requests("/v1/companies").empty());
  EXPECT_EQ(conflicts(), json::parse(R"([{"id":"logo","name":"Logo","remoteName":"Logo","remoteDeleted":false}])"));

  // Keeping this one: the service's revision fetched, the next run uploads over it.
  EXPECT_EQ(resolve("logo", "local"), "");
  // The base becomes the service's current 2, while local stays 3 against the company's revision
  // 4. It is therefore still pending, and its upload is now accepted instead of being refused as
  // outdated.
  EXPECT_EQ(state_row("logo"), (StateRow{2, 3}));
  EXPECT_EQ(conflicts(), json::array());

  json received;
  ASSERT_EQ(sync(&received), "");
  // Only "gone" is received; "logo" went the other way.
  EXPECT_EQ(received, 1);
  EXPECT_EQ(text("SELECT (deleted_at IS NOT NULL)||'|'||revision FROM companies WHERE id='gone'"), "1|5");
  const auto saves = bodies("save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0]["id"], "logo");
  EXPECT_EQ(saves[0]["baseRevision"], 2);
  // The version kept here had no logo, so its upload also removes the one the service held.
  EXPECT_EQ(remote_company("logo")["logoHash"], nullptr);
  EXPECT_EQ(state_row("logo"), (StateRow{3, 4}));
}

// The cases share one store and run in order. The unknown company is paired with an invalid choice
// to show that its absence is reported first; "Local" and " server" show that case and spaces are
// not forgiven.
TEST_F(CompanySync, ResolutionChecksTheCompanyTheRightThenTheChoice) {
  add("mine", "Mienne", 2, "u");
  add("theirs", "Autre", 2, "admin");
  add("orphan", "Sans créateur", 2, "");
  struct Case {
    std::string id, keep, refusal;
  };
  const std::vector<Case> cases = {
      {"unknown", "Local", "Session: Entreprise introuvable"},
      {"theirs", "server", "Session: Seul un administrateur ou le créateur de l’entreprise peut trancher"},
      {"orphan", "server", "Session: Seul un administrateur ou le créateur de l’entreprise peut trancher"},
      {"mine", "Local", "Session: Choix invalide"},
      {"mine", " server", "Session: Choix invalide"},
      {"mine", "server", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(c.id, c.keep), c.refusal) << c.id << " " << c.keep;
  // Of the six cases, the accepted one alone wrote an agreement, and it did so for a company that
  // had none before.
  EXPECT_EQ(count("SELECT count(*) FROM company_remote_state"), 1);
  sign_in("admin", domain::Role::admin);
  EXPECT_EQ(resolve("orphan", "server"), "");

  // "local" while the service refuses: nothing written, the conflict kept.
  cloud::companies::CONFLICTS.replace({{"theirs", "Autre", "Autre SA", false}});
  doubles_.answer("/v1/companies", 503, "{}");
  EXPECT_EQ(resolve("theirs", "local"), interrupted);
  EXPECT_EQ(state_row("theirs"), std::nullopt);
  EXPECT_EQ(conflicts().size(), 1u);
}

// Nothing is pending here, so the run begins with the listing and goes on to the one company
// offered. Each case spoils an answer at some point, and the same traces are then looked for in
// the store, the logo folder, the conflicts and the running flag.
TEST_F(CompanySync, FaultyAnswersStopTheRunAndWriteNothingOfThem) {
  struct Case {
    std::string what;
    json setting;  // company_fault, or a rule on the path
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"altered logo", "altered_logo", "Session: Logo altéré"},
      {"no owner", "no_owner", interrupted},
      {"another company", "other_id", interrupted},
      {"nested too deep", "deep", interrupted},
      {"server error", json{{"status", 500}, {"body", "{}"}}, interrupted},
      {"cut", json{{"cut", true}}, interrupted},
  };
  remote({{"n", {{"name", "Nouvelle"}, {"revision", 1}, {"logoHash", png_hash}, {"logo", png_base64}}}});
  for (const Case& c : cases) {
    // Placed again for each case: a run that got to its end would replace this list with its own
    // findings.
    cloud::companies::CONFLICTS.replace({{"old", "Ancienne", "Autre", false}});
    if (c.setting.is_string()) {
      doubles_.control({{"op", "set"}, {"company_fault", c.setting}});
    } else {
      json rule = c.setting;
      // Adds the operation, path and count to the case's status or cut, making a rule that spends
      // itself on one request. A company_fault has no such count and must be reset after the run.
      rule.update({{"op", "rule"}, {"path", "/v1/companies"}, {"times", 1}});
      doubles_.control(rule);
    }
    EXPECT_EQ(sync(), c.refusal) << c.what;
    doubles_.control({{"op", "set"}, {"company_fault", nullptr}});
    EXPECT_EQ(count("SELECT count(*) FROM companies"), 0) << c.what;
    EXPECT_FALSE(std::filesystem::exists(logos() / (png_hash + ".png"))) << c.what;
    EXPECT_EQ(conflicts().size(), 1u) << c.what << ": a run that stops keeps the conflicts";
    EXPECT_FALSE(cloud::companies::SYNCING.load()) << c.what;
  }
}

// One byte is added to the file, so its content no longer matches the hash in its name. The check
// comes before the request: a is sent and its agreement kept, b is not sent at all.
TEST_F(CompanySync, AnAlteredStoredLogoStopsBeforeItsUpload) {
  sign_in("admin", domain::Role::admin);
  std::ofstream(logos() / (png_hash + ".png"), std::ios::binary) << png() << "x";
  add("a", "Alpha", 1, "admin");
  add("b", "Bêta", 1, "admin", png_hash);
  EXPECT_EQ(sync(), "Session: Logo altéré");
  EXPECT_EQ(bodies("save").size(), 1u);
  EXPECT_EQ(state_row("a"), (StateRow{1, 1}));
  // A value that is not a hash gets its own refusal, distinct from that of a file whose content
  // differs.
  run("UPDATE companies SET logo_hash='ABC' WHERE id='b'");
  EXPECT_EQ(sync(), "Session: Empreinte de logo invalide");
}

TEST_F(CompanySync, OneRunAtATimeAndNoneWithoutBinding) {
  // Raised by hand to play another run in progress. It must be lowered again below, being global
  // to the process.
  cloud::companies::SYNCING = true;
  EXPECT_EQ(sync(), "Session: Synchronisation des entreprises déjà en cours");
  EXPECT_TRUE(cloud::companies::SYNCING.load()) << "the flag stays with the run that holds it";
  cloud::companies::SYNCING = false;

  add("c", "Gamma", 1, "u");
  run("DELETE FROM cloud_profile_binding");
  EXPECT_NE(sync(), "");
  // The refusal comes before any request, and the flag taken for the run is given back.
  EXPECT_TRUE(doubles_.requests("/v1/companies").empty());
  EXPECT_FALSE(cloud::companies::SYNCING.load());
}

TEST_F(CompanySync, ASessionChangeDuringARequestDropsItsAnswer) {
  add("c", "Gamma", 1, "u");
  doubles_.control({{"op", "rule"}, {"path", "/v1/companies"}, {"times", 1}, {"delay_ms", 600}});
  // The answer is held for 600 ms and the epoch rises after 200 ms, so the change falls while the
  // request is under way. Shortening the delay towards 200 ms would make the order uncertain.
  std::thread sign_out([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ++account::EPOCH;
  });
  // Must not become an ASSERT: returning here would destroy a thread not yet joined, which ends
  // the whole program.
  EXPECT_EQ(sync(), "Session: Profil changé pendant la synchronisation des entreprises");
  sign_out.join();
  EXPECT_EQ(state_row("c"), std::nullopt);
  EXPECT_EQ(remote_company("c")["revision"], 1) << "the service took it; its answer is not written";
}

// The one-off import of the legacy local database.
class CompanyRecovery : public CompanySync {
 protected:
  // Builds a legacy folder beside the profile with three live companies and a deleted one, l4.
  // Just l2 has a logo, and just l1 names an author. The session is an administrator's, as the
  // import requires.
  CompanyRecovery() {
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{legacy_dir(), std::nullopt}));
    std::filesystem::create_directories(legacy_dir() / "company-logos");
    auto legacy = sqlite::Connection::open((legacy_dir() / "corvantile.sqlite").string());
    legacy.execute_batch(
        "CREATE TABLE companies(id TEXT PRIMARY KEY,name TEXT,name_key TEXT,logo_hash TEXT,revision INTEGER,"
        "created_at TEXT,updated_at TEXT,created_by TEXT,deleted_at TEXT);"
        "INSERT INTO companies VALUES('l1','Lune','lune',NULL,3,'2024-01-01','2024-02-01','ancien',NULL);"
        "INSERT INTO companies VALUES('l3','Soleil','soleil',NULL,1,'2024-01-03','2024-01-03',NULL,NULL);"
        "INSERT INTO companies VALUES('l4','Partie','deleted:l4',NULL,2,'2024-01-04','2024-01-04',NULL,'2024-05-01');");
    legacy.execute("INSERT INTO companies VALUES('l2','Terre','terre',?1,1,'2024-01-02','2024-01-02',NULL,NULL)",
                   png_hash);
    std::ofstream(legacy_dir() / "company-logos" / (png_hash + ".png"), std::ios::binary) << png();
    sign_in("admin", domain::Role::admin);
  }
  std::filesystem::path legacy_dir() const { return folder_.path() / "legacy"; }
  std::string recover(json* imported = nullptr) {
    return refusal("cloud_recover_companies", json::object(), imported);
  }
  // Adds up booleans, one for each entry in the profile folder whose name has the prefix.
  int safety_copies() {
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(profile()))
      copies += entry.path().filename().string().starts_with("before-company-recovery-");
    return copies;
  }
};

TEST_F(CompanyRecovery, ImportsTheLiveCompaniesOnceThenNothing) {
  json imported;
  ASSERT_EQ(recover(&imported), "");
  EXPECT_EQ(imported, 3);
  // The importer becomes the creator, while revision and creation date are kept. The former author
  // survives only in the audit event, as for l1 and "ancien".
  EXPECT_EQ(text("SELECT group_concat(id||':'||created_by||':'||revision||':'||created_at,',') FROM "
                 "(SELECT * FROM companies ORDER BY id)"),
            "l1:admin:3:2024-01-01,l2:admin:1:2024-01-02,l3:admin:1:2024-01-03");
  EXPECT_EQ(text("SELECT group_concat(new_value,',') FROM (SELECT new_value FROM audit_events WHERE "
                 "action='company_recovered' ORDER BY entity_id)"),
            R"({"source":"legacy-local","sourceAuthor":"ancien"},{"source":"legacy-local","sourceAuthor":null},)"
            R"({"source":"legacy-local","sourceAuthor":null})");
  EXPECT_TRUE(std::filesystem::exists(logos() / (png_hash + ".png")));
  EXPECT_EQ(safety_copies(), 1);

  ASSERT_EQ(recover(&imported), "");
  // Companies identical to the source are passed over without an error or an audit event, yet a
  // safety copy is made again.
  EXPECT_EQ(imported, 0);
  EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='company_recovered'"), 3);
  EXPECT_EQ(safety_copies(), 2);

  // Imported companies are pending uploads, sent as never acknowledged.
  ASSERT_EQ(sync(), "");
  EXPECT_EQ(bodies("save").size(), 3u);
  EXPECT_EQ(bodies("save")[1]["baseRevision"], 0);
  // The second save is l2, the one with a logo. Sorted by name, Soleil would stand there instead.
  EXPECT_EQ(bodies("save")[1]["logo"], png_base64);
}

// The profile holds one row that clashes with l3, the last live company of the source. The import
// must undo what it did for l1 and l2, so the profile ends with that single row.
TEST_F(CompanyRecovery, AnythingThatDiffersStopsTheWholeImport) {
  const std::string differs =
      "Session: Une entreprise déjà présente diffère de la source. Aucun remplacement automatique.";
  const std::string same_name =
      "Session: Une entreprise du même nom existe déjà. Aucun doublon créé ; rapprochement explicite nécessaire.";
  struct Case {
    std::string what, profile_row, refusal;
  };
  const std::vector<Case> cases = {
      {"same id, another logo", "('l3','Soleil','soleil','" + std::string(64, 'a') + "',1,'t','t',NULL,NULL)", differs},
      {"same id, another name", "('l3','Soleil SA','soleil sa',NULL,1,'t','t',NULL,NULL)", differs},
      {"name of another company", "('p1','Soleil','soleil',NULL,1,'t','t',NULL,NULL)", same_name},
      {"name of a deleted company", "('p1','Soleil','soleil',NULL,1,'t','t',NULL,'t')", same_name},
  };
  for (const Case& c : cases) {
    run("DELETE FROM companies; INSERT INTO companies(id,name,name_key,logo_hash,revision,created_at,updated_at,"
        "created_by,deleted_at) VALUES" + c.profile_row);
    EXPECT_EQ(recover(), c.refusal) << c.what;
    EXPECT_EQ(count("SELECT count(*) FROM companies"), 1) << c.what << ": l1 and l2 before it are not kept either";
    EXPECT_EQ(count("SELECT count(*) FROM audit_events WHERE action='company_recovered'"), 0) << c.what;
  }
}

TEST_F(CompanyRecovery, LegacyLogosAreReadWithinTheirLimitAndChecked) {
  // Exactly at the limit. The content is no PNG, which shows that the import looks at size and
  // hash and not at the image format.
  const std::string big(5'000'000, 'p');
  const std::string big_hash = common::sha256_hex(big);
  std::ofstream(legacy_dir() / "company-logos" / (big_hash + ".png"), std::ios::binary) << big;
  const auto use_logo = [&](const std::string& hash) {
    auto legacy = sqlite::Connection::open((legacy_dir() / "corvantile.sqlite").string());
    legacy.execute("UPDATE companies SET logo_hash=?1 WHERE id='l2'", hash);
  };
  use_logo(big_hash);
  json imported;
  ASSERT_EQ(recover(&imported), "") << "exactly 5,000,000 bytes";
  EXPECT_EQ(imported, 3);

  // Without this, l2 would already be present and the second import would not be starting from an
  // empty profile.
  run("DELETE FROM companies");
  std::ofstream(legacy_dir() / "company-logos" / (big_hash + ".png"), std::ios::binary | std::ios::app) << "p";
  EXPECT_NE(recover(), "");
  EXPECT_EQ(count("SELECT count(*) FROM companies"), 0);

  std::ofstream(legacy_dir() / "company-logos" / (png_hash + ".png"), std::ios::binary) << png() << "x";
  use_logo(png_hash);
  EXPECT_EQ(recover(), "Session: Logo historique altéré");
  use_logo("ABC");
  EXPECT_EQ(recover(), "Session: Empreinte de logo invalide");
  EXPECT_EQ(count("SELECT count(*) FROM companies"), 0);
}

// Each step takes away one more condition: the role, the source file, its being a regular file,
// then central mode. A refused technician leaves no safety copy behind.
TEST_F(CompanyRecovery, OnlyAnAdministratorOfACentralProfileMayImport) {
  sign_in("u", domain::Role::technician);
  EXPECT_EQ(recover(), "Forbidden: Récupération réservée à l’administrateur");
  EXPECT_EQ(safety_copies(), 0);

  sign_in("admin", domain::Role::admin);
  std::filesystem::remove(legacy_dir() / "corvantile.sqlite");
  // Only the kind of error is compared, as the rest of the message is not fixed by this test.
  EXPECT_EQ(recover().substr(0, 9), "Storage: ");

  // The link leads to a file that does not exist, yet the refusal names the link and is no longer
  // a storage error: it is rejected for what it is before being opened.
  std::filesystem::create_symlink(profile() / "nowhere.sqlite", legacy_dir() / "corvantile.sqlite");
  EXPECT_EQ(recover(), "Session: Base source symbolique refusée");

  // Leaves central mode, so it has to come last: the steps above need the central profile.
  cloud::set_up_guard(false);
  EXPECT_EQ(recover(), "Session: Profil central requis");
}

}  // namespace company_sync_test
