// The anomaly sheet commands through the registry: fa_save's numbering, its
// checks in their order and what a refusal leaves; fa_list's answer; the
// mail settings of fa_settings_save; the counts of the project list.
#include "fiches_anomalie/fiches_anomalie.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/shell/invoke_fixture.hpp"
#include "local_storage/write_gate.hpp"

#include <common/date.hpp>

#include <cstdlib>

namespace fiches_anomalie_commands_test {

using nlohmann::json;
using projects_testing::Reply;
using projects_testing::Workstation;

// The whole text is compared, with the error's kind before the colon. The tests below expect it
// once the workstation is bound and the project has no grant, as after bind() alone or once the
// grants are deleted.
const std::string access_refusal =
    "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
    "attente sont conservées.";

// A sheet as the front end would send it. Number 0 asks for the next free number of the series.
// The author and the 2020 date are placeholders that creation replaces, so a test that finds them
// in a stored sheet has found a missing stamp.
json sheet(const std::string& origin = "VT", std::uint32_t number = 0) {
  return {{"number", number},        {"status", "a_envoyer"}, {"origin", origin},
          {"poste", "PRS 3"},        {"subject", "Signal éteint"}, {"blocking", false},
          {"createdBy", "front-end"}, {"createdAt", "2020-01-01T00:00:00Z"}};
}

// save and list hand back the whole reply, for tests that look at a refusal; saved and listed
// record a failure when the command is refused and pass on its value. The latter use EXPECT rather
// than ASSERT because an ASSERT can't stand in a function that returns a value.
class AnomalySheets : public Workstation {
 protected:
  // Without an id the command receives a JSON null and creates a sheet, with 0 as the expected
  // revision. With an id it changes that sheet, and `revision` must be the one the row now has.
  Reply save(const std::string& project, const json& fa, std::optional<std::string> id = std::nullopt,
             std::int64_t revision = 0) {
    return invoke("fa_save", {{"projectId", project}, {"id", id ? json(*id) : json()}, {"expectedRevision", revision},
                              {"fa", fa}});
  }
  // A new sheet saved; answers its view.
  json saved(const std::string& project, const json& fa) {
    const Reply reply = save(project, fa);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  Reply list(const std::string& project) { return invoke("fa_list", {{"projectId", project}}); }
  json listed(const std::string& project) {
    const Reply reply = list(project);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  // The argument is pasted after FROM, so a caller may add a condition to the table name, as in
  // rows("sync_outbox WHERE kind='project'").
  std::int64_t rows(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }
  // The bound workstation with a grant of `role` on the project.
  void bind_with(const std::string& project, const std::string& role = "responsable") {
    // Binding comes with a grant because a bound workstation without one is refused the project.
    // The grant's times lie on both sides of now, so that it holds while the test runs.
    bind();
    grant(project, true, role, now() - 10, now() + 3600);
  }
};

// Series are told apart by origin: VT and Essais share one, Contrôles has its own. After 1 + 29 VT
// sheets and 7 + 1 Contrôles sheets, the next Contrôles number was 8 and the next Essais number is
// 31.
TEST_F(AnomalySheets, NewSheetsTakeTheNextNumberOfTheirSeries) {
  const std::string p = seed_project();
  EXPECT_EQ(saved(p, sheet())["fa"]["number"], 1) << "the first of a series";
  for (int i = 0; i < 7; ++i) saved(p, sheet("Contrôles"));
  for (int i = 0; i < 29; ++i) saved(p, sheet("VT"));
  const json controls = saved(p, sheet("Contrôles"));
  EXPECT_EQ(controls["fa"]["number"], 8);
  EXPECT_EQ(controls["revision"], 1);
  EXPECT_EQ(saved(p, sheet("Essais"))["fa"]["number"], 31) << "Essais numbers in the vt series";

  // A second project starts its own count. With 1, 2 and 5 given by hand the next number is the
  // highest plus one, 6, and not the free 3.
  const std::string gaps = seed_project();
  for (const std::uint32_t given : {1U, 2U, 5U}) EXPECT_EQ(saved(gaps, sheet("VT", given))["fa"]["number"], given);
  EXPECT_EQ(saved(gaps, sheet())["fa"]["number"], 6) << "gaps are not reused";
}

TEST_F(AnomalySheets, ANumberIsUniqueInItsSeriesOnly) {
  const std::string p = seed_project();
  const json twelve = saved(p, sheet("VT", 12));
  // The sheet sent is of origin Essais, yet the refusal names VT, the series in which 12 is taken.
  EXPECT_EQ(save(p, sheet("Essais", 12)).refusal(),
            "Validation: Le numéro FA VT n°12 est déjà utilisé sur ce chantier.");
  saved(p, sheet("Contrôles", 12));
  EXPECT_EQ(save(p, sheet("Contrôles", 12)).refusal(),
            "Validation: Le numéro FA contrôles n°12 est déjà utilisé sur ce chantier.");
  // One sheet numbered 12 in each series; the two refused ones left no row.
  EXPECT_EQ(rows("fiches_anomalie"), 2);
  saved(seed_project(), sheet("VT", 12));  // another project
  // The sheet is sent back with its number 12 unchanged, so the search for a duplicate has to
  // leave out the sheet being saved, or no stored sheet could be edited.
  json changed = twelve["fa"];
  changed["subject"] = "Signal rallumé";
  EXPECT_FALSE(save(p, changed, twelve["id"].get<std::string>(), 1).failed) << "a sheet keeps its own number";
}

TEST_F(AnomalySheets, CreationStampsActorTimeAndAnIdentifier) {
  const std::string p = seed_project();
  const json local = saved(p, sheet());
  EXPECT_EQ(local["fa"]["createdBy"], admin_);
  const auto created = common::parse_rfc3339(local["fa"]["createdAt"].get<std::string>());
  ASSERT_TRUE(created);
  // The current time is cut to whole seconds to match the parsed value. A difference under a
  // minute can't come from the 2020 date that sheet() sends, so the time was stamped on saving.
  const auto seconds_since = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - created->seconds;
  EXPECT_LT(std::abs(seconds_since.count()), 60);
  EXPECT_TRUE(local["sync"].is_null()) << "nothing is journalled unbound";
  // The four members are id, revision, fa and sync; sync is there even when it is null.
  EXPECT_EQ(local.size(), 4U);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='fiche_anomalie.save' AND "
                   "entity_type='fiche_anomalie' AND user_id='" + admin_ + "' AND entity_id='" +
                   local["id"].get<std::string>() + "'"),
            1);
  EXPECT_EQ(rows("sync_outbox"), 0);

  // Binding happens after the first save, so one test sees both standings: the first sheet left
  // the outbox empty, the second has to be queued there.
  bind_with(p);
  const json bound = saved(p, sheet());
  // Once bound, the author is the account and no longer the local user's id.
  EXPECT_EQ(bound["fa"]["createdBy"], projects_testing::account);
  EXPECT_EQ(bound["sync"], "pending");
  EXPECT_NE(bound["id"], local["id"]);
  // The queued request carries the number given on saving, here 2 since the first sheet took 1,
  // and not the 0 that was sent.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='fiche_anomalie' AND status='pending' AND entity_id='" +
                   bound["id"].get<std::string>() + "' AND project_id='" + p +
                   "' AND json_extract(request_json,'$.payload.data.number')=2"),
            1);
  EXPECT_EQ(scalar("SELECT revision FROM fiches_anomalie WHERE id='" + bound["id"].get<std::string>() + "'"), 1);
}

TEST_F(AnomalySheets, ChangesAreCheckedInTheirOrder) {
  const std::string p = seed_project();
  const std::string other = seed_project();
  const json stored = saved(p, sheet());
  const std::string id = stored["id"];
  json proposed = stored["fa"];
  proposed["description"] = "Lampe grillée";
  // The revision is set by hand to 4, so that 3 is a plausible stale value and an accepted save
  // must answer 5.
  execute("UPDATE fiches_anomalie SET revision=4 WHERE id='" + id + "'");

  // Two cases break two rules at once to pin the order: a reader with an unknown id is told of the
  // id, and a sheet of another project sent with a stale revision is told of the project. A new
  // check needs such a pair to fix its place.
  struct Case {
    std::string name;
    std::string project;
    std::string id;
    std::int64_t revision;
    std::string user;
    json fa;
    std::string refusal;
  };
  // Number, origin and author are settled at creation. Each copy below changes one of them and
  // nothing else, and the three share one message.
  json renumbered = proposed;
  renumbered["number"] = 9;
  json reseries = proposed;
  reseries["origin"] = "Contrôles";
  json reauthored = proposed;
  reauthored["createdBy"] = "quelqu’un";
  json blank = proposed;
  blank["subject"] = " ";
  const std::string check_fields = "Validation: FA incomplète : vérifiez les champs.";
  const Case cases[] = {
      {"unknown id", p, "inconnue", 4, admin_, proposed, "Validation: FA introuvable."},
      {"reader, unknown id", p, "inconnue", 4, reader_, proposed, "Validation: FA introuvable."},
      {"other project before revision", other, id, 3, admin_, proposed, "Validation: FA d’un autre chantier."},
      {"stale revision", p, id, 3, admin_, proposed,
       "Validation: La FA a été modifiée ailleurs : rechargez-la avant de continuer."},
      {"reader", p, id, 4, reader_, proposed, "Forbidden: Le compte lecteur est en consultation seule."},
      {"number", p, id, 4, admin_, renumbered, check_fields},
      {"series", p, id, 4, admin_, reseries, check_fields},
      {"author", p, id, 4, admin_, reauthored, check_fields},
      {"record check", p, id, 4, admin_, blank, "Validation: FA incomplète : objet manquant ou trop long."},
  };
  // The user is part of the case, so each turn signs in again; the last one to sign in stays for
  // what follows, hence the return to admin_ after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in(c.user);
    EXPECT_EQ(save(c.project, c.fa, c.id, c.revision).refusal(), c.refusal);
  }
  sign_in(admin_);
  EXPECT_EQ(scalar("SELECT revision FROM fiches_anomalie WHERE id='" + id + "'"), 4) << "refusals change nothing";
  // The one audit row is that of the creation; the refused changes added none.
  EXPECT_EQ(rows("audit_events WHERE action='fiche_anomalie.save'"), 1);

  // The same proposal that the cases refused passes once id, project, revision and user are right,
  // which shows that none of those refusals came from its content.
  const Reply accepted = save(p, proposed, id, 4);
  ASSERT_FALSE(accepted.failed) << accepted.refusal();
  EXPECT_EQ(accepted.value["revision"], 5);
  EXPECT_EQ(accepted.value["fa"]["description"], "Lampe grillée");
  EXPECT_EQ(scalar("SELECT revision FROM fiches_anomalie WHERE id='" + id + "'"), 5);

  // Revision 5 is current and the content was just accepted, so the project's status is the one
  // thing left to refuse.
  execute("UPDATE projects SET status='completed' WHERE id='" + p + "'");
  EXPECT_EQ(save(p, proposed, id, 5).refusal(),
            "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  // The project is still completed, but bound without a grant the answer is about access: that
  // question comes before the project's status.
  bind();
  EXPECT_EQ(save(p, proposed, id, 5).refusal(), access_refusal) << "load asks the project's access";
}

TEST_F(AnomalySheets, TheChangeRuleSpeaksFrench) {
  const std::string p = seed_project();
  json sent = sheet();
  // A sheet may be created as already sent, with the signature that goes with it. The change below
  // has the right revision, so the frozen subject is what gets refused.
  sent["status"] = "envoyee";
  sent["sent"] = {{"name", "Anne Martin"}, {"function", "Responsable VT"}, {"date", "2024-05-02"}};
  const json stored_sent = saved(p, sent);
  json frozen = stored_sent["fa"];
  frozen["subject"] = "Autre objet";
  EXPECT_EQ(save(p, frozen, stored_sent["id"].get<std::string>(), 1).refusal(),
            "Validation: FA déjà envoyée à la MOE : son contenu est figé. Seuls le retour de la MOE et la clôture "
            "évoluent.");
  json cancelled = sheet();
  cancelled["status"] = "annulee";
  cancelled["cancelReason"] = "Doublon";
  const json stored_cancelled = saved(p, cancelled);
  // The status stays annulee and just the reason differs: a cancelled sheet refuses even a change
  // to the text of its cancellation.
  json reopened = stored_cancelled["fa"];
  reopened["cancelReason"] = "Erreur";
  EXPECT_EQ(save(p, reopened, stored_cancelled["id"].get<std::string>(), 1).refusal(),
            "Validation: FA clôturée ou annulée : elle est définitive et ne se modifie plus.");
  // 100000 fits the argument's unsigned 32-bit type, so it is read without error and refused
  // later, by the check of the record.
  EXPECT_EQ(save(p, sheet("VT", 100'000)).refusal(), "Validation: FA incomplète : numéro de FA invalide.");

  bind_with(p, "agent");
  sign_in(technician_);
  EXPECT_EQ(save(p, sheet()).refusal(),
            "Forbidden: Les fiches d’anomalie sont créées et envoyées par le responsable VT du chantier.");
  // The exception to the rule above: the same agent may save a sheet marked as reprise, here with
  // the reserve it comes from and a signed closure.
  json reprise = sheet();
  reprise["reprise"] = true;
  reprise["reserve"] = {{"cahierId", "cv-1"}, {"reserveId", "r-1"}, {"reserveNumber", 1}};
  reprise["closure"] = {{"observation", "Repris"},
                        {"signature", {{"name", "Paul"}, {"function", ""}, {"date", "2024-05-02"}}}};
  const Reply agent_reprise = save(p, reprise);
  EXPECT_FALSE(agent_reprise.failed) << agent_reprise.refusal();
}

// The sheet, its outbox entry and its audit event stand or fall together. The test makes the audit
// insert fail and then looks for traces of the others.
TEST_F(AnomalySheets, ARefusalAfterTheRowWasWrittenLeavesNothing) {
  const std::string p = seed_project();
  bind_with(p);
  const json first = saved(p, sheet());
  // A TEMP trigger is seen by no connection but the one that created it, so this works because
  // execute() and the command use the same one. Its own text, "audit refused", must not reach the
  // user, who gets the general storage message.
  execute(
      "CREATE TEMP TRIGGER no_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT,'audit refused'); END");
  EXPECT_EQ(save(p, sheet()).refusal(), "Storage: Impossible d’effectuer cette opération. Réessayez.");
  json changed = first["fa"];
  changed["description"] = "Changée";
  EXPECT_EQ(save(p, changed, first["id"].get<std::string>(), 1).refusal(),
            "Storage: Impossible d’effectuer cette opération. Réessayez.");
  execute("DROP TRIGGER no_audit");
  EXPECT_EQ(rows("fiches_anomalie"), 1);
  EXPECT_EQ(rows("sync_outbox WHERE kind='fiche_anomalie'"), 1);
  // The stored sheet is still at revision 1, so the failed change was undone as well as the failed
  // creation.
  EXPECT_EQ(scalar("SELECT revision FROM fiches_anomalie"), 1);
  EXPECT_EQ(saved(p, sheet())["fa"]["number"], 2) << "the refused number was not used up";
}

TEST_F(AnomalySheets, AnUnreadableStoredSheetIsRefusedAndWritesNothing) {
  const std::string p = seed_project();
  saved(p, sheet());
  // The payload is valid JSON but lacks the fields a sheet requires, such as subject. The values
  // go in by position, so a new column in this table breaks this line.
  execute("INSERT INTO fiches_anomalie VALUES('broken','" + p + "',7,1,'{\"number\":7}','2024-01-01T00:00:00Z')");
  // The sheet sent is complete and its revision is right; the refusal comes from reading the
  // stored one, which a change is compared with.
  EXPECT_EQ(save(p, sheet("VT", 7), "broken", 1).refusal(), "Validation: FA locale illisible.");
  // One unreadable row refuses the whole listing, although the project's other sheet reads well.
  EXPECT_EQ(list(p).refusal(), "Validation: FA locale illisible.");
  EXPECT_EQ(scalar("SELECT revision FROM fiches_anomalie WHERE id='broken'"), 1);
}

TEST_F(AnomalySheets, TheListingAnswersWhatTheScreenShows) {
  const std::string p = seed_project();
  for (int i = 0; i < 4; ++i) saved(p, sheet("VT"));
  for (int i = 0; i < 2; ++i) saved(p, sheet("Contrôles"));
  const json listing = listed(p);
  std::vector<int> numbers;
  for (const json& item : listing["items"]) {
    numbers.push_back(item["fa"]["number"]);
    EXPECT_EQ(item.size(), 4U);
    EXPECT_EQ(item["revision"], 1);
    EXPECT_TRUE(item["sync"].is_null());
  }
  // Highest number first, both series mixed: VT gives 4 to 1 and Contrôles 2 and 1. The numbers
  // alone are compared, so the order of two sheets with equal numbers is not fixed here.
  EXPECT_EQ(numbers, (std::vector<int>{4, 3, 2, 2, 1, 1}));
  // nextNumber repeats the figure of the vt series; nextNumbers gives one for each.
  EXPECT_EQ(listing["nextNumber"], 5);
  EXPECT_EQ(listing["nextNumbers"], json({{"vt", 5}, {"controles", 3}}));

  execute("INSERT INTO companies(id,name,name_key,created_at,updated_at) VALUES('c-1','  Signalis SA ','signalis',"
          "'2024-01-01','2024-01-01'),('c-2','   ','blank','2024-01-01','2024-01-01')");
  // The recipients are stored as an array, where fa_settings_save writes a string. The listing
  // hands them over unconverted, and leaves out `line`, which is no mail setting.
  execute("UPDATE projects SET company_id='c-1',details_json='{\"faOrderNumber\":\"LC 7\",\"faRecipients\":"
          "[\"a@moe.fr\"],\"line\":\"830\"}' WHERE id='" + p + "'");
  const json detailed = listed(p);
  EXPECT_EQ(detailed["company"], "Signalis SA");
  EXPECT_EQ(detailed["settings"], json({{"recipients", json::array({"a@moe.fr"})}, {"orderNumber", "LC 7"}}))
      << "the stored values as they stand";
  // A blank company name and unreadable details don't refuse the listing: the name falls back to
  // "entreprise" and the settings to empty strings.
  execute("UPDATE projects SET company_id='c-2',details_json='not json' WHERE id='" + p + "'");
  EXPECT_EQ(listed(p)["company"], "entreprise");
  EXPECT_EQ(listed(p)["settings"], json({{"recipients", ""}, {"orderNumber", ""}}));
}

TEST_F(AnomalySheets, ArgumentsReadStrictlyAndAnswersWrittenInDeclaredOrder) {
  const std::string p = seed_project();
  // Answers the raw text, because parsing it into nlohmann's json would sort the keys and hide the
  // order the test is about. It gives an empty string when the call has no outcome.
  const auto raw = [&](const std::string& name, const json& arguments) {
    const auto outcome = shell::testing::call(registry_, name, arguments.dump());
    return outcome ? outcome->answer.json : std::string();
  };
  const std::string prefix = "invalid args `fa` for command `fa_save`: ";
  json unknown = sheet();
  unknown["objet"] = "x";
  json oversized = sheet();
  // 2 to the power 32, one more than the largest value the number's type can hold.
  oversized["number"] = 4'294'967'296;
  json missing = sheet();
  missing.erase("subject");
  for (const auto& [fa, detail] : {std::pair{unknown, std::string("unknown field `objet`")},
                                   std::pair{oversized, std::string("invalid value: integer `4294967296`, expected u32")},
                                   std::pair{missing, std::string("missing field `subject`")}}) {
    const std::string answer =
        raw("fa_save", {{"projectId", p}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", fa}});
    // The refusal is a JSON string, so the text starts with a quotation mark; that is the one
    // character added to the prefix length.
    EXPECT_EQ(answer.substr(0, prefix.size() + 1), "\"" + prefix) << answer;
    EXPECT_NE(answer.find(detail), std::string::npos) << answer;
  }
  EXPECT_EQ(rows("fiches_anomalie"), 0);

  const std::string created =
      raw("fa_save", {{"projectId", p}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", sheet()}});
  EXPECT_EQ(created.substr(0, 7), R"({"id":")");
  EXPECT_NE(created.find(R"(","revision":1,"fa":{"number":1,"status":"a_envoyer","origin":"VT",)"), std::string::npos)
      << created;
  // cancelReason closes the sheet and sync closes the view, so a field declared after either of
  // them changes this ending.
  EXPECT_TRUE(created.ends_with(R"(,"cancelReason":""},"sync":null})")) << created;
  EXPECT_EQ(raw("fa_list", {{"projectId", seed_project()}}),
            R"({"items":[],"reprises":[],"company":"entreprise","me":")" + admin_ +
                R"(","role":"admin","canManage":true,"nextNumber":1,"nextNumbers":{"vt":1,"controles":1},)"
                R"("settings":{"recipients":"","orderNumber":""}})");
}

TEST_F(AnomalySheets, RoleAndManagementFollowTheStanding) {
  const std::string p = seed_project();
  struct Case {
    std::string user;
    bool bound_agent;
    std::string role;
    bool can_manage;
  };
  // The bound case comes last because nothing unbinds the workstation afterwards. The reader shows
  // that canManage is not drawn from the role alone: same role as the technician, but no right to
  // manage.
  const Case cases[] = {
      {admin_, false, "admin", true},
      {technician_, false, "responsable", true},
      {reader_, false, "responsable", false},
      {technician_, true, "agent", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    if (c.bound_agent) bind_with(p, "agent");
    sign_in(c.user);
    const json listing = listed(p);
    EXPECT_EQ(listing["role"], c.role);
    EXPECT_EQ(listing["canManage"], c.can_manage);
  }
  // The workstation is still bound from the last case, so without its grant even the listing is
  // refused.
  execute("DELETE FROM project_access_grants");
  EXPECT_EQ(list(p).refusal(), access_refusal);
}

class MailSettings : public AnomalySheets {
 protected:
  Reply store(const std::string& project, const std::string& recipients, const std::string& order_number) {
    return invoke("fa_settings_save",
                  {{"projectId", project}, {"recipients", recipients}, {"orderNumber", order_number}});
  }
  // Reads the column as text, so that tests also compare the order of the keys. The optional is
  // dereferenced unchecked: the project must exist and its details must not be null.
  std::string details_of(const std::string& project) {
    return state_->with_store("", [&](shell::Store& s) {
      return *s.connection.query_optional_text("SELECT details_json FROM projects WHERE id=?1", project);
    });
  }
};

TEST_F(MailSettings, StoredInTheProjectDetails) {
  const std::string p = seed_project();
  execute("UPDATE projects SET details_json='{\"line\":\"830 000\",\"a\":\"1\"}' WHERE id='" + p + "'");
  const std::int64_t revision = scalar("SELECT revision FROM projects WHERE id='" + p + "'");
  // The recipients use a semicolon, a comma and a line break as separators and come back in lower
  // case, joined by "; ". The order number loses its outer spaces, then its 150 digits are cut to
  // 100.
  const Reply stored = store(p, "Jean.Dupont@MOE.fr; anne@moe.fr,\npaul@moe.fr", "  " + std::string(150, '7') + " ");
  ASSERT_FALSE(stored.failed) << stored.refusal();
  EXPECT_TRUE(stored.value.is_null());
  // The keys that were there before, `a` and `line`, survive the save; the whole object is written
  // in alphabetical order.
  EXPECT_EQ(details_of(p), R"({"a":"1","faOrderNumber":")" + std::string(100, '7') +
                               R"(","faRecipients":"jean.dupont@moe.fr; anne@moe.fr; paul@moe.fr","line":"830 000"})");
  EXPECT_EQ(listed(p)["settings"]["recipients"], "jean.dupont@moe.fr; anne@moe.fr; paul@moe.fr");
  // Separators alone count as no recipient and are accepted. This is the second save, hence the
  // revision raised by 2.
  ASSERT_FALSE(store(p, " ;, ", "").failed);
  EXPECT_EQ(scalar("SELECT revision FROM projects WHERE id='" + p + "'"), revision + 2);
  EXPECT_EQ(rows("audit_events"), 0) << "no audit event";

  // Details that are an array can't take the settings, so a new object replaces them. The project
  // is also archived, a status in which fa_save refuses a change.
  execute("UPDATE projects SET details_json='[1,2]',status='archived' WHERE id='" + p + "'");
  ASSERT_FALSE(store(p, "a@b.fr", "LC").failed) << "no project guard";
  EXPECT_EQ(details_of(p), R"({"faOrderNumber":"LC","faRecipients":"a@b.fr"})");

  bind_with(p);
  ASSERT_FALSE(store(p, "a@b.fr", "LC 2").failed);
  // Once bound, the settings travel as a change of the project, not of a sheet.
  EXPECT_EQ(rows("sync_outbox WHERE kind='project' AND entity_id='" + p + "'"), 1);
}

TEST_F(MailSettings, RefusalsLeaveTheDetailsAsTheyWere) {
  const std::string p = seed_project();
  const std::string before = details_of(p);
  const std::string invalid = "Validation: Adresse e-mail invalide dans les destinataires MOE.";
  {
    // The pause lasts until the end of the block. Under it a bad address still gets its own
    // message, while a good one gets as far as the gate and is refused there.
    auto pause = local_storage::write_gate::Pause::begin();
    EXPECT_EQ(store(p, "anne@moe.fr; @moe.fr", "").refusal(), invalid) << "checked before the write gate";
    EXPECT_EQ(store(p, "anne@moe.fr", "").refusal().substr(0, 13), "UpdatePaused:");
  }
  // 3994 letters and the 7 characters of the domain part make 4001. The address has a valid form,
  // so the refusal is about length.
  EXPECT_EQ(store(p, std::string(3994, 'a') + "@moe.fr", "").refusal(),
            "Validation: Les informations sont trop longues.");
  sign_in(reader_);
  EXPECT_EQ(store(p, "a@b.fr", "").refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  bind_with(p, "agent");
  sign_in(technician_);
  EXPECT_EQ(store(p, "a@b.fr", "").refusal(),
            "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le cahier, "
            "remplissez vos fiches et gérez les réserves.");
  // A project seeded after the binding has no grant, so the access refusal comes before the one
  // about the agent's role.
  EXPECT_EQ(store(seed_project(), "a@b.fr", "").refusal(), access_refusal);
  EXPECT_EQ(details_of(p), before);
  EXPECT_EQ(rows("sync_outbox"), 0);
}

TEST_F(AnomalySheets, CountsOpenAndLiveSheets) {
  const std::string p = seed_project();
  const json signature = {{"name", "Anne"}, {"function", ""}, {"date", "2024-05-02"}};
  // Each sheet carries the signatures and texts that any of the five statuses may ask for, so one
  // loop can create them all; the sheet still to be sent must go without `sent`.
  for (const char* status : {"a_envoyer", "envoyee", "ar_moe", "cloturee", "annulee"}) {
    json fa = sheet();
    fa["status"] = status;
    fa["sent"] = signature;
    fa["acknowledged"] = signature;
    fa["closure"] = {{"observation", "Fait"}, {"signature", signature}};
    fa["cancelReason"] = "Doublon";
    if (fa["status"] == "a_envoyer") fa.erase("sent");
    saved(p, fa);
  }
  const auto counted = state_->with_store("", [&](shell::Store& s) {
    return fiches_anomalie::counts(s.connection, p);
  });
  // Of the five sheets the closed and the cancelled ones are not open, which leaves 3. The total
  // leaves out the cancelled one alone, which gives 4.
  EXPECT_EQ(counted.open, 3);
  EXPECT_EQ(counted.total, 4);
}

}  // namespace fiches_anomalie_commands_test
