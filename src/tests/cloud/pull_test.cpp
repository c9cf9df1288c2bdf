// A bound workstation brought up to date by the central service double,
// signed in and activated through the program's own sign-in: the pull's
// order of exchanges and its request bodies, the page limit, the faults that
// leave the stored cursor as it was, the access refresh by pages of 1000,
// the purge routines, and the notebook and mission purge commands.
#include "cloud/account.hpp"
#include "account/guard.hpp"
#include "account/errors.hpp"
#include "tests/cloud/central_pull_fixture.hpp"

#include <cstdlib>
#include <filesystem>

namespace pull_test {


// ---- The pull

TEST_F(CentralPull, AFirstPullReplaysFromTheStartRefreshesTwiceAndCompletes) {
  // The planted text is not even JSON. The pull succeeds only because the cursor is dropped before
  // it is read, and the request below carries null.
  on_db([](sqlite::Connection& db) {
    db.execute("INSERT INTO sync_cursor VALUES(1,'not even read: the cable replay forgets it')");
  });
  place_sheets(3);
  // Starts at the opposite of the expected value, so the check proves that the pull wrote it.
  bool complete = false;
  ASSERT_EQ(pull(&complete), "");
  EXPECT_TRUE(complete);
  // The order matters: deleted projects are purged and access is refreshed before a page is asked
  // for, and access is refreshed again once the last page is in.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/projects/deleted", "/v1/sync/project-access", "/v1/sync/pull",
                                               "/v1/sync/project-access"}))
      << "no notebook and no mission here: no exchange about them";
  const json pulled = doubles_->requests("/v1/sync/pull");
  ASSERT_EQ(pulled.size(), 1u);
  // Compared as raw text and not as parsed JSON, so the order of the members counts too.
  EXPECT_EQ(pulled[0]["body"], R"({"withCables":true,"withBatteryTests":true,"withFichesTravail":true,)"
                               R"("withMissions":true,"organizationId":")" +
                                   organization + R"(","cursor":null,"limit":32})");
  EXPECT_EQ(sheets(), 3);
  EXPECT_EQ(stored_sequence(), 3);
  // Left by the first pull. With it in place the next pull sends its stored cursor instead of
  // null.
  EXPECT_EQ(text("SELECT value FROM settings WHERE key='sync.cables.v1'").has_value(), true);

  // The next pull carries the stored cursor back, member for member.
  doubles_->control({{"op", "clear"}});
  ASSERT_EQ(pull(&complete), "");
  const json cursor = bodies("/v1/sync/pull")[0]["cursor"];
  EXPECT_EQ(cursor, json::parse(*text("SELECT cursor_json FROM sync_cursor WHERE id=1")));
  EXPECT_EQ(cursor["sequence"], 3);
}

TEST_F(CentralPull, SixtyFourPagesWithMoreEndIncompleteWithoutASixtyFifthRequest) {
  // 2049 sheets: 64 pages of 32 hold 2048, so one sheet is left over and the page limit is met
  // with more to come.
  place_sheets(64 * 32 + 1);
  bool complete = true;
  ASSERT_EQ(pull(&complete), "");
  EXPECT_FALSE(complete);
  const json pulled = bodies("/v1/sync/pull");
  ASSERT_EQ(pulled.size(), 64u);
  // Starts at 1 because the first request has no stored cursor to carry. Request 1 carries
  // sequence 32 and request 63 carries 2016.
  for (std::size_t k = 1; k < pulled.size(); ++k)
    ASSERT_EQ(pulled[k]["cursor"]["sequence"], 32 * k) << "each request carries the cursor stored before it";
  EXPECT_EQ(doubles_->requests("/v1/sync/project-access").size(), 1u) << "no closing refresh";
  EXPECT_EQ(stored_sequence(), 64 * 32);
  EXPECT_EQ(sheets(), 64 * 32);

  // The unfinished pull is resumed, not restarted: from sequence 2048, one more pull brings the
  // remaining sheet and reports completion.
  doubles_->control({{"op", "clear"}});
  ASSERT_EQ(pull(&complete), "");
  EXPECT_TRUE(complete);
  EXPECT_EQ(sheets(), 64 * 32 + 1);
}

TEST_F(CentralPull, ANotebookStateOfTheLargestSizeComesInOnePage) {
  sp::cahier_vt::CahierVt notebook;
  notebook.state = "execution";
  notebook.header.title = "Poste";
  // 67,104,768 characters, which is 64 MiB less 4096 bytes; the margin leaves room for the rest of
  // the state.
  notebook.signatures["visa"] = "data:image/png;base64," + std::string((64u << 20) - 4096, 'A');
  sp::State state;
  state.entity_id = common::Uuid::v4();
  state.project_id = *common::Uuid::parse(project);
  state.revision = 1;
  state.payload = std::move(notebook);
  state.author_id = common::Uuid::v4();
  state.author_name = "Bruno";
  state.device_id = common::Uuid::v4();
  state.operation_id = common::Uuid::v4();
  state.accepted_at = "2026-03-01T08:00:00Z";
  // Handed to the double as a file with one state per line, so the control request carries a path
  // and not 64 MiB of text.
  const auto file = folder_.path() / "large-state.jsonl";
  {
    // The stream lives in its own block so that it is flushed and closed before the double is told
    // to read the file.
    std::ofstream out(file, std::ios::binary);
    out << common::to_text(state) << "\n";
  }
  doubles_->control({{"op", "place"}, {"file", file.string()}});
  bool complete = false;
  ASSERT_EQ(pull(&complete), "");
  EXPECT_TRUE(complete);
  // More than the signature's own filler, so the stored payload was not cut short.
  EXPECT_GT(count("SELECT length(payload) FROM cahiers_vt"), (std::int64_t{64} << 20) - 4096);
  EXPECT_EQ(stored_sequence(), 1);
}

TEST_F(CentralPull, AFailedPageKeepsThePreviousCursorAndWhatCameBefore) {
  struct Case {
    std::string what;
    json rule;
  };
  // Each fault hits the second page. The last body is well-formed JSON with no cursor in it, which
  // must be refused as firmly as a broken transfer.
  const std::vector<Case> cases = {
      {"404 is no empty answer here", {{"status", 404}, {"body", "{}"}}},
      {"a page cut mid-body", {{"broken", 4000}}},
      {"no answer", {{"cut", true}}},
      {"an answer that is no page", {{"status", 200}, {"body", R"({"events":[],"more":false})"}}},
  };
  // Runs across the cases because the sheets stay in the database while the cursor is reset: 32,
  // 64, 96, then 128.
  std::int64_t applied = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Double and cursor are both reset, so each case begins at sequence 0 and must end at 32. The
    // 40 new sheets make one full page and a second of 8, the one that fails.
    doubles_->control({{"op", "forget"}});
    on_db([](sqlite::Connection& db) { db.execute("DELETE FROM sync_cursor"); });
    place_sheets(40);
    doubles_->control({{"op", "clear"}});
    // Rules are used up in the order given, one for each request. This one changes nothing and is
    // there to leave the fault for the second page.
    doubles_->control(rule("/v1/sync/pull", {{"delay_ms", 0}}));  // the first page answered as usual
    doubles_->control(rule("/v1/sync/pull", c.rule));
    EXPECT_EQ(pull(), interrupted);
    applied += 32;
    // The first page is kept with its cursor, so a later pull can go on from 32.
    EXPECT_EQ(stored_sequence(), 32);
    EXPECT_EQ(sheets(), applied);
  }
}

TEST_F(CentralPull, AChangedSessionDropsThePageInFlight) {
  place_sheets(40);
  doubles_->control(rule("/v1/sync/pull", {{"delay_ms", 0}}));
  // Holds the second page back for 1.5 s, time enough for the thread below to change the epoch
  // while the request is pending.
  doubles_->control(rule("/v1/sync/pull", {{"delay_ms", 1500}}));
  // Waits for the first page to be stored, seen by its cursor at 32, and only then changes the
  // session. Changing it earlier would stop the pull before there was a page to drop.
  std::thread switcher([this] {
    while (stored_sequence() != 32) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    account::EPOCH.fetch_add(1);  // an account switch while the second page is on its way: the guard still passes
  });
  const std::string refused = pull();
  switcher.join();
  // The second page does arrive, but its 8 sheets and its cursor are not stored, because the epoch
  // differs from the one the pull began with.
  EXPECT_EQ(refused, changed);
  EXPECT_EQ(stored_sequence(), 32);
  EXPECT_EQ(sheets(), 32);
}

TEST_F(CentralPull, UnreadableStoredTextsFailBeforeAnyPullRequest) {
  // Without this the next pull would forget the cursor unread, as the first test shows, and the
  // unreadable one planted below would go unnoticed.
  ASSERT_EQ(pull(), "");  // the cable replay is behind us
  // The first text is valid JSON that lacks the other members of a cursor, so the failure comes
  // from its shape and not from its syntax.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a cursor that is no Cursor", "INSERT OR REPLACE INTO sync_cursor VALUES(1,'{\"sequence\":1}')"},
      {"an organisation that is no UUID", "UPDATE cloud_profile_binding SET organization_id='org-1'"},
  };
  for (const auto& [what, statement] : cases) {
    SCOPED_TRACE(what);
    on_db([&](sqlite::Connection& db) { db.execute(statement); });
    doubles_->control({{"op", "clear"}});
    EXPECT_EQ(pull(), std::string("Storage: ") + std::string(account::io_error_message));
    EXPECT_EQ(doubles_->requests("/v1/sync/pull").size(), 0u);
  }
}

TEST_F(CentralPull, AFailedPurgeOfDeletedProjectsAsksForNoPage) {
  doubles_->answer("/v1/projects/deleted", 500, "{}");
  EXPECT_EQ(pull(), interrupted);
  // The failure ends the whole pull: neither the access refresh nor a page request follows.
  EXPECT_EQ(paths(), std::vector<std::string>{"/v1/projects/deleted"});
}

// ---- The access refresh

TEST_F(CentralPull, TwoThousandFiveHundredProjectsAreAskedInThreePagesStoredAndAnnouncedTogether) {
  // The fixture's own project makes 2500 with these, and the returned list holds it too, as the
  // comparison of what was sent shows.
  const std::vector<std::string> known = seed_base_projects(2499);
  // Index 3 falls in the first page and index 2400 in the third, so the announcement has to gather
  // refusals from separate pages.
  const std::string refused_first = known[3], refused_last = known[2400];
  // One refusal comes without a role and the other with one: a role does not turn a refusal into a
  // permission.
  doubles_->control({{"op", "set"},
                     {"decisions", {{refused_first, {{"allowed", false}, {"role", nullptr}}},
                                    {refused_last, {{"allowed", false}, {"role", "agent"}}}}}});
  ASSERT_EQ(outcome(business_sync::refresh_project_access(app(), account::session_epoch())), "");
  const json asked = bodies("/v1/sync/project-access");
  ASSERT_EQ(asked.size(), 3u);
  std::vector<std::string> sent;
  for (const json& body : asked) {
    EXPECT_EQ(body["withRoles"], true);
    for (const json& id : body["projects"]) sent.push_back(id);
  }
  EXPECT_EQ(asked[0]["projects"].size(), 1000u);
  EXPECT_EQ(asked[1]["projects"].size(), 1000u);
  EXPECT_EQ(asked[2]["projects"].size(), 500u);
  EXPECT_EQ(sent, known) << "in identifier order";
  // One event for the three pages, so it can only be sent after the last page has been read.
  EXPECT_EQ(events(), std::vector<std::string>{R"(project-access-changed {"deniedProjectIds":[")" + refused_first +
                                               R"(",")" + refused_last + R"("]})"});
  // Refused projects get a row as well, with allowed at 0, so a refusal is recorded and not merely
  // a missing grant.
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants"), 2500);
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants WHERE allowed=0"), 2);
}

TEST_F(CentralPull, APageThatFailsItsChecksLeavesEveryGrantAsItWas) {
  // 1501 projects with the fixture's own, hence pages of 1000 and 501; index 1200 is in the
  // second.
  const std::vector<std::string> known = seed_base_projects(1500);
  // Folds both tables into one text to compare before and after. In SQL a NULL role would make its
  // whole concatenation NULL and group_concat would skip the row, hence coalesce; over no rows
  // group_concat gives NULL, hence the fallback to "".
  const auto stored = [&] {
    return text("SELECT group_concat(project_id||allowed||issued_at||expires_at||coalesce(role,'-'),' ') "
                "FROM project_access_grants")
               .value_or("") +
           " / " + text("SELECT group_concat(authorization_revision||issued_at||expires_at) FROM project_access_state")
                       .value_or("");
  };
  const std::string before = stored();
  // The first page refuses a project; the second carries a role no page may carry.
  doubles_->control({{"op", "set"},
                     {"decisions", {{known[3], {{"allowed", false}, {"role", nullptr}}},
                                    {known[1200], {{"allowed", true}, {"role", "manager"}}}}}});
  EXPECT_EQ(outcome(business_sync::refresh_project_access(app(), account::session_epoch())),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
  // Both pages were asked for, so the first had been received when the second was refused.
  EXPECT_EQ(bodies("/v1/sync/project-access").size(), 2u);
  EXPECT_EQ(stored(), before) << "the first page is not kept either";
  EXPECT_EQ(events(), std::vector<std::string>{}) << "nothing announced";
}

TEST_F(CentralPull, NoKnownProjectStillRenewsTheAccountWideState) {
  // With no base there is no project to ask about, yet one request still goes out with an empty
  // list, and it is what renews the state.
  on_db([](sqlite::Connection& db) { db.execute("DELETE FROM sync_bases"); });
  ASSERT_EQ(outcome(business_sync::refresh_project_access(app(), account::session_epoch())), "");
  const json asked = bodies("/v1/sync/project-access");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["projects"], json::array());
  EXPECT_EQ(events(), std::vector<std::string>{R"(project-access-changed {"deniedProjectIds":[]})"});
  EXPECT_EQ(count("SELECT count(*) FROM project_access_state"), 1);
}

TEST_F(CentralPull, AnUndeliveredAnnouncementKeepsThePageStored) {
  // Emptied first, so the grant counted at the end can only come from this refresh.
  on_db([](sqlite::Connection& db) { db.execute("DELETE FROM project_access_grants"); });
  undeliverable_ = true;
  // The refusal is reported after the page has been stored: a failed announcement does not roll
  // the grants back.
  EXPECT_EQ(outcome(business_sync::refresh_project_access(app(), account::session_epoch())),
            "Validation: Actualisez les vues de chantier");
  EXPECT_EQ(count("SELECT count(*) FROM project_access_grants"), 1);
}

TEST_F(CentralPull, ReconciliationPutsTheNewPermitInTheVaultOnlyOnceAnnounced) {
  // A copy that the test owns. reconcile_authority works on the vault it is given, which lets the
  // test see when the permit changes.
  cloud::Vault vault = *in_memory();
  const auto before = vault.permit;
  ASSERT_TRUE(before.has_value());
  // A different issue time makes the new permit's payload differ from the one held, so a
  // replacement can be seen.
  doubles_->control({{"op", "set"}, {"permit", {{"issuedAt", project_access::now() - 1}}}});
  undeliverable_ = true;
  // The constant starts with the error kind, while `second` holds the message alone, so the prefix
  // is cut off before comparing.
  EXPECT_EQ(test_refusals::refusal_of([&] { cloud::business::reconcile_authority(app(), config(), vault); }).second,
            interrupted.substr(std::string("Session: ").size()));
  EXPECT_EQ(vault.permit->payload, before->payload) << "the vault keeps its permit";
  // The same vault is used again: once the announcement gets through, the call that had failed
  // replaces the permit.
  undeliverable_ = false;
  cloud::business::reconcile_authority(app(), config(), vault);
  EXPECT_NE(vault.permit->payload, before->payload);
}

// ---- The purge routines

class CentralPurges : public CentralPull {
 protected:
  // Numbering from 10000 keeps the identifiers at five digits, so their text order is their
  // numeric order and a test can tell which round holds which. The notebooks share one payload,
  // and the sheets carry an empty object.
  void seed_notebooks(int notebooks, int sheets) {
    const std::string payload = common::to_text(cahier_vt_testing::notebook(account_));
    on_db([&](sqlite::Connection& db) {
      for (int i = 0; i < notebooks; ++i)
        db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                   "c-" + std::to_string(10000 + i), project, payload);
      for (int i = 0; i < sheets; ++i)
        db.execute(
            "INSERT INTO fiches_anomalie(id,project_id,number,revision,payload,updated_at) VALUES(?1,?2,1,1,'{}','t')",
            "f-" + std::to_string(10000 + i), project);
    });
  }
  std::string purge_cahiers() {
    return outcome(business_sync::purge_purged_cahiers(app(), account::session_epoch()));
  }
};

TEST_F(CentralPurges, NotebooksAndSheetsGoSideBySideInRoundsOfAThousand) {
  // 1500 notebooks need two rounds while the 200 sheets fit in the first, so the second round has
  // to go out with an empty sheet list.
  seed_notebooks(1500, 200);
  // c-10002 is the 3rd notebook and falls in the first round; c-11400 is the 1401st and falls in
  // the second. c-elsewhere is not in this database and must not disturb the purge.
  doubles_->control({{"op", "set"},
                     {"purged_cahiers", {"c-10002", "c-11400", "c-elsewhere"}},
                     {"purged_fiches", {"f-10007"}}});
  ASSERT_EQ(purge_cahiers(), "");
  const json rounds = bodies("/v1/cahier-vt/purged");
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_EQ(rounds[0]["cahiers"].size(), 1000u);
  EXPECT_EQ(rounds[0]["fiches"].size(), 200u);
  EXPECT_EQ(rounds[1]["cahiers"].size(), 500u);
  EXPECT_EQ(rounds[1]["fiches"], json::array());
  EXPECT_EQ(rounds[0]["organizationId"], organization);
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), 1498);
  EXPECT_EQ(count("SELECT count(*) FROM fiches_anomalie"), 199);
  // Each erased record leaves a row in a purge table, beside its removal from the main one.
  EXPECT_EQ(count("SELECT count(*) FROM cahier_vt_purges WHERE id IN('c-10002','c-11400')"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM fiche_anomalie_purges WHERE id='f-10007'"), 1);
}

TEST_F(CentralPurges, AnAnswerNotConfinedToTheRoundErasesNothingOfIt) {
  seed_notebooks(2, 1);
  // In the first case c-10000 was asked about and still stays, because one foreign identifier
  // voids the whole answer. In the second, f-10000 was asked about, but as a sheet, so each list
  // is checked against its own kind.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a notebook not asked", R"({"cahiers":["c-10000","c-99999"],"fiches":[]})"},
      {"a sheet among the notebooks", R"({"cahiers":["f-10000"],"fiches":[]})"},
      {"a member missing", R"({"cahiers":["c-10000"]})"},
      {"not a list of strings", R"({"cahiers":[1],"fiches":[]})"},
  };
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    doubles_->answer("/v1/cahier-vt/purged", 200, body);
    EXPECT_EQ(purge_cahiers(), interrupted);
    EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt") + count("SELECT count(*) FROM fiches_anomalie"), 3);
  }
  // Here 404 counts as an empty answer, whereas the same status on a page request interrupts the
  // pull.
  doubles_->answer("/v1/cahier-vt/purged", 404, "{}");
  EXPECT_EQ(purge_cahiers(), "") << "a service without the endpoint purges nothing";
  EXPECT_EQ(count("SELECT count(*) FROM cahiers_vt"), 2);
}

TEST_F(CentralPurges, DeletedProjectsAreErasedAndAnnounced) {
  const std::string gone = "5d9e6679-7425-40de-944b-e07fc1f90ae1";
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO project_tombstones VALUES(?1)", gone);  // asked again, as the central list holds it
  });
  ASSERT_EQ(outcome(business_sync::purge_deleted_projects(app(), account::session_epoch())), "");
  const json asked = bodies("/v1/projects/deleted")[0];
  EXPECT_EQ(asked["organizationId"], organization);
  // The size is checked apart from the set below, which would hide an identifier sent twice.
  EXPECT_EQ(asked["projects"].size(), 2u);
  EXPECT_EQ(std::set<std::string>(asked["projects"].begin(), asked["projects"].end()),
            (std::set<std::string>{project, gone}));
  EXPECT_EQ(events(), std::vector<std::string>{}) << "an empty answer announces nothing";
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 1);

  // Now the central list names the local project: it is erased, joins the planted tombstone to
  // make two, and is announced as denied.
  doubles_->control({{"op", "set"}, {"deleted_projects", {project}}});
  ASSERT_EQ(outcome(business_sync::purge_deleted_projects(app(), account::session_epoch())), "");
  EXPECT_EQ(count("SELECT count(*) FROM projects"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM project_tombstones"), 2);
  EXPECT_EQ(events(), std::vector<std::string>{R"(project-access-changed {"deniedProjectIds":[")" + project + "\"]}"});

  // An identifier that was not in the request is refused, as it is for the notebooks.
  doubles_->answer("/v1/projects/deleted", 200, json::array({"4d9e6679-7425-40de-944b-e07fc1f90ae2"}).dump());
  EXPECT_EQ(outcome(business_sync::purge_deleted_projects(app(), account::session_epoch())), interrupted);
}

TEST_F(CentralPurges, PurgedMissionsAreErasedAndNothingIsAskedWithoutOne) {
  // With no mission stored, the routine succeeds without any exchange.
  ASSERT_EQ(outcome(business_sync::purge_purged_missions(app(), account::session_epoch())), "");
  EXPECT_EQ(doubles_->requests("/v1/missions/purged").size(), 0u);
  on_db([](sqlite::Connection& db) {
    for (const char* id : {"m-1", "m-2"})
      db.execute("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,'{}',NULL,'t')", id,
                 project);
  });
  doubles_->control({{"op", "set"}, {"purged_missions", {"m-2"}}});
  ASSERT_EQ(outcome(business_sync::purge_purged_missions(app(), account::session_epoch())), "");
  EXPECT_EQ(*text("SELECT group_concat(id) FROM missions"), "m-1");
  // m-9 was not asked about, so the answer is refused and m-1 stays.
  doubles_->answer("/v1/missions/purged", 200, R"({"missions":["m-9"]})");
  EXPECT_EQ(outcome(business_sync::purge_purged_missions(app(), account::session_epoch())), interrupted);
  EXPECT_EQ(count("SELECT count(*) FROM missions"), 1);
}

// ---- The purge commands on a bound workstation

class PurgeCommands : public CentralPurges {
 protected:
  // The number and the index together make the text the user has to type, VT-12-B. The fixed
  // identifier lets the expected request bodies be written out.
  PurgeCommands() {
    auto record = cahier_vt_testing::notebook(account_);
    record.header.number = "VT-12";
    record.header.indice = "B";
    notebook_ = "9a4e2f6c-0000-4000-8000-0000000000aa";
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                 notebook_, project, common::to_text(record));
    });
  }
  std::string purge(const std::string& typed) {
    return command("cahier_vt_purge", {{"id", notebook_}, {"confirmation", typed}});
  }
  std::int64_t notebooks() { return count("SELECT count(*) FROM cahiers_vt"); }
  std::string notebook_;
};

TEST_F(PurgeCommands, TheCentralConfirmationErasesTheNotebookWithItsSheets) {
  seed_notebooks(0, 2);
  // The seeded sheets have an empty payload and so no link to the notebook. Which of them go with
  // it is known from the central answer alone: f-10001 is erased and f-10000 stays.
  doubles_->control({{"op", "set"}, {"notebook_sheets", {{notebook_, {"f-10001"}}}}});
  // Surrounding blanks and the line break are dropped from what was typed, and the request carries
  // the trimmed text.
  ASSERT_EQ(purge("  VT-12-B \n"), "");
  const json sent = doubles_->requests("/v1/cahier-vt/purge");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"], R"({"cahierId":")" + notebook_ + R"(","confirmation":"VT-12-B","organizationId":")" +
                                 organization + R"(","projectId":")" + project + R"("})");
  EXPECT_EQ(notebooks(), 0);
  EXPECT_EQ(*text("SELECT group_concat(id) FROM fiches_anomalie"), "f-10000");
}

TEST_F(PurgeCommands, NothingIsErasedWithoutTheConfirmation) {
  struct Case {
    std::string what;
    std::string typed;
    json rule;  // null: no exchange expected
    std::string refusal;
  };
  const std::string mismatch =
      "Session: Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.";
  // The comparison with the typed number is case-sensitive and comes before any exchange. After
  // that, the answer has to say purged, name this notebook and list its sheets; if one of the
  // three fails, the local data stay.
  const std::vector<Case> cases = {
      {"another case", "vt-12-b", nullptr, mismatch},
      {"purged false", "VT-12-B",
       {{"status", 200}, {"body", json{{"purged", false}, {"cahierId", notebook_}, {"fiches", json::array()}}.dump()}},
       interrupted},
      {"another notebook", "VT-12-B",
       {{"status", 200}, {"body", json{{"purged", true}, {"cahierId", "c-1"}, {"fiches", json::array()}}.dump()}},
       interrupted},
      {"no sheet list", "VT-12-B", {{"status", 200}, {"body", json{{"purged", true}, {"cahierId", notebook_}}.dump()}},
       interrupted},
      {"409", "VT-12-B", {{"status", 409}, {"body", "{}"}},
       "Session: Le cahier a été clôturé entre-temps : il ne peut plus être supprimé."},
      {"no answer", "VT-12-B", {{"cut", true}},
       "Session: Serveur injoignable. Vérifiez votre connexion avant de réessayer. La suppression n’est pas "
       "confirmée ; les données locales sont conservées."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restarts the request count for each case.
    doubles_->control({{"op", "clear"}});
    if (!c.rule.is_null()) doubles_->control(rule("/v1/cahier-vt/purge", c.rule));
    EXPECT_EQ(purge(c.typed), c.refusal);
    // At most one request, even when the connection is cut: the command does not retry by itself.
    EXPECT_EQ(doubles_->requests("/v1/cahier-vt/purge").size(), c.rule.is_null() ? 0u : 1u);
    EXPECT_EQ(notebooks(), 1);
  }
  // Takes the slot that a running synchronisation would hold. It has to be released before the
  // next check, or the command would go on giving this refusal and not the one about rights.
  ASSERT_TRUE(cloud::business::SINGLE.try_acquire());
  EXPECT_EQ(purge("VT-12-B"), "Session: Synchronisation en cours. Réessayez dans quelques instants.");
  cloud::business::SINGLE.release();
  // Lowers the user's role on the project to agent, so the right number is typed and the purge is
  // still refused.
  on_db([](sqlite::Connection& db) { grant(db, project, "agent"); });
  EXPECT_EQ(purge("VT-12-B"),
            "Session: Seuls le responsable VT du chantier et un administrateur peuvent supprimer définitivement un "
            "cahier.");
  EXPECT_EQ(notebooks(), 1);
}

TEST_F(PurgeCommands, ACancelledMissionGoesOnTheCentralConfirmation) {
  namespace mt = missions_testing;
  auto cancelled = mt::assigned({mt::target("C")});
  cancelled.state = "annulee";
  const std::string mission = "3f0e2d3c-4b5a-4968-8776-a5b4c3d2e1aa";
  // Stored without a row in sync_bases, which is what the command looks at to tell whether the
  // cancellation has been synchronised.
  on_db([&](sqlite::Connection& db) {
    db.execute("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,'t')", mission,
               project, common::to_text(cancelled));
  });
  EXPECT_EQ(command("mission_purge", {{"id", mission}}),
            "Validation: L’annulation n’est pas encore synchronisée. Réessayez après la synchronisation.")
      << "its cancellation is not known centrally yet";
  on_db([&](sqlite::Connection& db) { db.execute("INSERT INTO sync_bases VALUES('mission',?1,'{}')", mission); });
  // A confirmation that names another mission is refused. It serves one request, so the next call
  // gets the double's usual answer and succeeds.
  doubles_->answer("/v1/missions/purge", 200, json{{"purged", true}, {"missionId", "m-other"}}.dump());
  EXPECT_EQ(command("mission_purge", {{"id", mission}}), interrupted);
  EXPECT_EQ(count("SELECT count(*) FROM missions"), 1);
  ASSERT_EQ(command("mission_purge", {{"id", mission}}), "");
  // back() is needed because the refused attempt is in the log too.
  EXPECT_EQ(bodies("/v1/missions/purge").back(),
            json({{"missionId", mission}, {"organizationId", organization}, {"projectId", project}}));
  EXPECT_EQ(count("SELECT count(*) FROM missions"), 0);

  // The mission comes back together with its base, so the missing binding is the one reason left
  // for the refusal.
  on_db([&](sqlite::Connection& db) {
    db.execute("DELETE FROM cloud_profile_binding");
    db.execute("INSERT INTO missions(id,project_id,payload,sync_error,updated_at) VALUES(?1,?2,?3,NULL,'t')", mission,
               project, common::to_text(cancelled));
    db.execute("INSERT INTO sync_bases VALUES('mission',?1,'{}')", mission);
  });
  EXPECT_EQ(command("mission_purge", {{"id", mission}}),
            "Session: Connexion à la plateforme requise pour supprimer une mission.");
}

// ---- Read from outside

// The program's side of outside/check_pull_exchanges.py, skipped unless it
// names a folder in CORVANTILE_CENTRAL_PULL_DIR: after a pull of 64 full
// pages, an access refresh of 2,500 projects and the purge of 1,500 notebooks
// and 200 sheets, the double's request log (<step>.json) and a copy of the
// database (<step>.sqlite).
class PullExchangesOutside : public CentralPurges {
 protected:
  // The log is written before it is cleared, so each file holds the exchanges of its own step.
  // VACUUM INTO writes a consistent copy of the open database and fails on a target that already
  // has content, so the folder must not hold the files of an earlier run.
  void keep(const std::filesystem::path& folder, const std::string& step) {
    doubles_->control({{"op", "log"}, {"file", (folder / (step + ".json")).string()}});
    on_db([&](sqlite::Connection& db) { db.execute("VACUUM INTO ?1", (folder / (step + ".sqlite")).string()); });
    doubles_->control({{"op", "clear"}});
  }
};

TEST_F(PullExchangesOutside, KeepsTheExchangesAndTheDatabaseOfEachStep) {
  const char* folder = std::getenv("CORVANTILE_CENTRAL_PULL_DIR");
  if (folder == nullptr) GTEST_SKIP() << "run by check_pull_exchanges.py";
  // One sheet more than 64 pages hold, so the logged pull stops at the page limit.
  place_sheets(64 * 32 + 1);
  ASSERT_EQ(pull(), "");
  keep(folder, "pull");

  seed_base_projects(2499);
  ASSERT_EQ(outcome(business_sync::refresh_project_access(app(), account::session_epoch())), "");
  keep(folder, "access");

  // The same figures as in the test of rounds above: two requests, of 1000 and 500 notebooks.
  seed_notebooks(1500, 200);
  doubles_->control({{"op", "set"},
                     {"purged_cahiers", {"c-10002", "c-11400", "c-elsewhere"}},
                     {"purged_fiches", {"f-10007"}}});
  ASSERT_EQ(purge_cahiers(), "");
  keep(folder, "purges");
}

}  // namespace pull_test
