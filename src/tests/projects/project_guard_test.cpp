// The project guard on each status and in each mode, and the sites and
// installations saved and listed through the registry.
#include "projects/projects.hpp"
#include "tests/projects/fixture.hpp"

namespace project_guard_test {

using nlohmann::json;
using projects_testing::error_of;
using projects_testing::Reply;
using projects_testing::Workstation;

// Carries the kind prefix, so it can be compared with guard() and with the refusal of a reply
// alike.
const std::string access_refusal =
    "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
    "attente sont conservées.";

class ProjectGuard : public Workstation {
 protected:
  // Calls the guard directly on the store's connection, outside any command. A thrown error comes
  // back as "Kind: message", the form a reply's refusal has too, and an accepted project gives an
  // empty string.
  std::string guard(const std::string& project) {
    const auto error = error_of([&] {
      state_->with_store("", [&](shell::Store& s) { projects::active_project(s.connection, project, now()); });
    });
    return error ? std::string(domain::kind_name(error->kind())) + ": " + error->message() : "";
  }
  // Returns the message alone, without the kind prefix that guard() adds, so the expected texts
  // are shorter.
  std::string same(const std::string& kind, const std::string& record, const std::string& project) {
    const auto error = error_of([&] {
      state_->with_store("", [&](shell::Store& s) { projects::same_project(s.connection, kind, record, project); });
    });
    return error ? error->message() : "";
  }
  Reply save(json record) { return invoke("save_project_record", {{"input", record}}); }
  // A failed save is reported and yields an empty id instead of a JSON type error, so the later
  // lines of the test still run.
  std::string saved(json record) {
    const Reply reply = save(record);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value.is_string() ? reply.value.get<std::string>() : "";
  }
};

// The least a new record needs: with no id the save creates one, and with no parentId it stays
// unattached. Tests add those keys to the returned object.
json record(const std::string& project, const std::string& kind, const std::string& name = "Poste 1") {
  return {{"projectId", project}, {"kind", kind}, {"fields", {{"name", name}}}};
}

TEST_F(ProjectGuard, WritableStatusesExistenceAndAccessInThatOrder) {
  const std::string closed = "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.";
  struct Case {
    std::string status;
    std::string refusal;
  };
  for (const Case& c : {Case{"preparation", ""}, Case{"active", ""}, Case{"completed", closed},
                        Case{"archived", closed}}) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(guard(seed_project(c.status)), c.refusal);
  }
  const std::string unknown = "9a9a9a9a-0000-4000-8000-000000000000";
  EXPECT_EQ(guard(unknown), "Validation: Sélectionnez un chantier existant.");
  const std::string active = seed_project("active");
  // Until here a missing project is reported as such. Once the workstation is bound, access is
  // looked at first, so the same unknown id gets the access refusal.
  bind();
  EXPECT_EQ(guard(unknown), access_refusal) << "bound: access before existence";
  EXPECT_EQ(guard(active), access_refusal);
  grant(active, true, "agent", now(), now() + 60);
  EXPECT_EQ(guard(active), "");
}

TEST_F(ProjectGuard, SameProjectAndTheKindMap) {
  const std::string p = seed_project();
  const std::string other = seed_project();
  const std::string site = saved(record(p, "site"));
  const std::string installation = saved(record(p, "installation"));
  EXPECT_EQ(same("site", site, p), "");
  EXPECT_EQ(same("installation", installation, p), "");
  EXPECT_EQ(same("site", site, other), "Le rattachement doit appartenir au même chantier.");
  // The installation does exist in p, but the kind decides where its id is looked up, so it does
  // not count as a site.
  EXPECT_EQ(same("site", installation, p), "Le rattachement doit appartenir au même chantier.");
  // Kinds are matched with their case: "Site" is not "site".
  EXPECT_EQ(same("Site", site, p), "Type de donnée inconnu.");
  domain::User reader;
  reader.role = domain::Role::reader;
  // writer is called on a bare user, with no store: the role alone leads to the refusal.
  EXPECT_EQ(error_of([&] { projects::writer(reader); }),
            domain::AppError::forbidden("Le compte lecteur est en consultation seule."));
}

TEST_F(ProjectGuard, RecordRefusals) {
  const std::string p = seed_project();
  const std::string other = seed_project();
  const std::string site = saved(record(p, "site"));
  const std::string installation = saved(record(p, "installation"));
  const std::string foreign_site = saved(record(other, "site"));
  // Takes the record by value and returns the changed copy, so calls can be nested to set several
  // keys.
  const auto with = [](json r, const std::string& key, json value) {
    r[key] = std::move(value);
    return r;
  };
  struct Case {
    std::string what;
    json input;
    std::string refusal;
  };
  const std::string moved = "Validation: Le rattachement d’un élément existant ne peut pas être déplacé.";
  const std::string elsewhere = "Validation: Le rattachement doit appartenir au même chantier.";
  const std::vector<Case> cases = {
      {"blank designation", record(p, "site", "  "), "Validation: Renseignez la désignation."},
      {"no designation", {{"projectId", p}, {"kind", "site"}, {"fields", json::object()}},
       "Validation: Renseignez la désignation."},
      {"site with parent", with(record(p, "site"), "parentId", site),
       "Validation: Rattachement incompatible avec ce type d’élément."},
      {"equipment", with(record(p, "installation"), "equipmentId", "e"),
       "Validation: Rattachement incompatible avec ce type d’élément."},
      {"unknown kind", record(p, "poste"), "Validation: Type de donnée inconnu."},
      {"parent of another project", with(record(p, "installation"), "parentId", foreign_site), elsewhere},
      {"parent that is an installation", with(record(p, "installation"), "parentId", installation), elsewhere},
      {"site updated with an installation's id", with(with(record(p, "site"), "id", installation), "revision", 1),
       moved},
      {"site of another project", with(with(record(p, "site"), "id", foreign_site), "revision", 1), moved},
      {"null revision", with(record(p, "site"), "id", site), "Validation: Cet élément a changé. Rechargez-le."},
      {"bad date", with(record(p, "site"), "fields", {{"name", "S"}, {"installedAt", "2024-05-01 08:00"}}),
       "Validation: Renseignez une date valide."},
      {"empty key", with(record(p, "site"), "fields", {{"name", "S"}, {"", "x"}}),
       "Validation: Données de synchronisation invalides ; saisie conservée."},
      {"unknown project", record("9a9a9a9a-0000-4000-8000-000000000000", "site"),
       "Validation: Sélectionnez un chantier existant."},
  };
  // Read after the three saves above, so that whatever they logged is already counted; the refused
  // saves must add nothing.
  const std::int64_t before = scalar("SELECT count(*) FROM audit_events");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(save(c.input).refusal(), c.refusal);
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events"), before);
  EXPECT_EQ(scalar("SELECT count(*) FROM sites") + scalar("SELECT count(*) FROM installations"), 3);
  // The same input was accepted at the start of the test, so only the reader's role can cause this
  // refusal.
  sign_in(reader_);
  EXPECT_EQ(save(record(p, "site")).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
}

TEST_F(ProjectGuard, InstallationsAttachMoveAndDetachWithTheirRevision) {
  const std::string p = seed_project();
  const std::string s1 = saved(record(p, "site", "Site A"));
  const std::string s2 = saved(record(p, "site", "Site B"));
  json installation = record(p, "installation", "  Poste 1  ");
  // The right side is evaluated first, so this save sends no id and creates the record; its id
  // then turns the next saves into updates.
  installation["id"] = saved(installation);
  // Each update must carry the stored revision, and each accepted one raises it by one: 1 attaches
  // to Site A, 2 moves to Site B, 3 detaches, which leaves 4.
  installation["revision"] = 1;
  installation["parentId"] = s1;
  saved(installation);
  installation["revision"] = 2;
  installation["parentId"] = s2;
  saved(installation);
  // Still carries revision 2, while the move just made the stored one 3.
  EXPECT_EQ(save(installation).refusal(), "Validation: Cet élément a changé. Rechargez-le.");
  installation["revision"] = 3;
  installation["parentId"] = nullptr;
  saved(installation);
  saved(record(p, "installation", "Poste 2"));
  saved(record(p, "installation", "Poste 3"));

  const Reply listed = invoke("list_project_records", {{"projectId", p}});
  ASSERT_FALSE(listed.failed) << listed.refusal();
  ASSERT_EQ(listed.value.size(), 5u);
  std::vector<std::string> order;
  for (const auto& r : listed.value) order.push_back(r["fields"]["name"]);
  // Sites come before installations, and the spaces around the first name are kept as they were
  // typed.
  EXPECT_EQ(order, (std::vector<std::string>{"Site A", "Site B", "  Poste 1  ", "Poste 2", "Poste 3"}));
  const json expected = {{"id", installation["id"]}, {"projectId", p},        {"kind", "installation"},
                         {"parentId", nullptr},        {"equipmentId", nullptr}, {"revision", 4},
                         {"fields", {{"name", "  Poste 1  "}}}};
  EXPECT_EQ(listed.value[2], expected);
  // Four saves of the first installation (created, attached, moved, detached) and one for each of
  // the two others; the stale save left none.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='business_record_saved' AND "
                   "entity_type='installations'"),
            6);
  EXPECT_EQ(scalar("SELECT revision FROM projects WHERE id='" + p + "'"), 1) << "the project row is not touched";
}

TEST_F(ProjectGuard, AgentsListRecordsButOnlyManagersSaveThemOnWritableProjects) {
  bind();
  const std::string p = seed_project();
  // The grant is in force, as the listing below shows, so the refused save is due to the agent
  // role.
  grant(p, true, "agent", now(), now() + 3600);
  sign_in(technician_);
  EXPECT_EQ(save(record(p, "site")).refusal(),
            "Forbidden: Action réservée au responsable VT du chantier. En tant qu’agent VT, vous consultez le "
            "cahier, remplissez vos fiches et gérez les réserves.");
  EXPECT_FALSE(invoke("list_project_records", {{"projectId", p}}).failed);
  grant(p, true, "responsable", now(), now() + 3600);
  saved(record(p, "site"));
  // The manager's save queues exactly one project request, whose payload holds that single record.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='project' AND "
                   "json_array_length(request_json,'$.payload.data.records')=1"),
            1);
  execute("UPDATE projects SET status='archived'");
  EXPECT_EQ(save(record(p, "site")).refusal(),
            "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  EXPECT_FALSE(invoke("list_project_records", {{"projectId", p}}).failed) << "archived projects stay readable";
  // With the second argument false even the listing is refused, although the role is still the
  // manager's.
  grant(p, false, "responsable", now(), now() + 3600);
  EXPECT_EQ(invoke("list_project_records", {{"projectId", p}}).refusal(), access_refusal);
}

TEST_F(ProjectGuard, TheThousandAndFirstRecordIsRefusedBeforeItCouldNeverBeSent) {
  const std::string p = seed_project();
  // Filled in SQL rather than by a thousand saves. The counter goes into the first group of the
  // id, so row 1 gets 00000001-0000-4000-8000-000000000000 and all ids differ.
  execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
          "INSERT INTO sites(id,project_id,fields_json,created_at,updated_at) SELECT "
          "printf('%08x-0000-4000-8000-000000000000',i),'" + p + "','{\"name\":\"S\"}','t','t' FROM n");
  // This would be record 1001. The row count afterwards shows that the refused site was not kept.
  EXPECT_EQ(save(record(p, "site")).refusal(), "Validation: Données de synchronisation invalides ; saisie conservée.");
  EXPECT_EQ(scalar("SELECT count(*) FROM sites"), 1000);
}

}  // namespace project_guard_test
