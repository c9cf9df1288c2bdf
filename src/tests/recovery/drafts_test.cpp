// The recovery drafts through the registry on a workstation working alone
// (plain files in the data folder): tickets, numbered writes and their
// limits, the listing, the checked deletion and the purge of a project.
#include "cloud/recovery.hpp"
#include "shell/paths.hpp"
#include "tests/projects/fixture.hpp"
#include "local_storage/write_gate.hpp"

#include "common/uuid.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace recovery_drafts_test {

using nlohmann::json;
using projects_testing::Reply;
using projects_testing::Workstation;

// Each test gets its own data folder under the system's temporary directory and one seeded
// project. Drafts are written through the commands and then read, planted or counted directly in
// folder_, one file named after its ticket for each draft.
class Drafts : public Workstation {
 protected:
  // folder_ is built from data_, so data_ must stay declared before it: members are set up in
  // declaration order.
  Drafts()
      : data_(std::filesystem::temp_directory_path() / ("corvantile-drafts-" + common::Uuid::v4().to_string())),
        folder_(data_ / "recovery-drafts") {
    std::filesystem::create_directories(data_);
    // Points the commands at the temporary folder; it has to be registered before a test invokes
    // any of them.
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_, std::nullopt}));
    project_ = seed_project();
  }
  ~Drafts() override { std::filesystem::remove_all(data_); }

  Reply begin(const std::string& scope, const json& kind = nullptr) {
    return invoke("cloud_recovery_begin", {{"projectId", scope}, {"kind", kind}});
  }
  std::string ticket(const std::string& scope, const json& kind = nullptr) {
    const Reply reply = begin(scope, kind);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value.get<std::string>();
  }
  Reply write(const std::string& ticket, std::uint64_t sequence, json inputs, const json& sheet = nullptr,
              const json& revision = nullptr) {
    return invoke("cloud_recovery_write",
                  {{"ticket", ticket}, {"sequence", sequence}, {"sheetId", sheet}, {"revision", revision},
                   {"inputs", std::move(inputs)}});
  }
  Reply list(const std::string& scope, const json& kind = nullptr) {
    return invoke("cloud_recovery_list", {{"projectId", scope}, {"kind", kind}});
  }
  Reply erase(const std::string& scope, const std::string& kind, const json& ids) {
    return invoke("cloud_recovery_delete", {{"projectId", scope}, {"kind", kind}, {"ids", ids}});
  }
  // Returns the raw text, since parsing would lose key order and spacing. A missing file gives an
  // empty string.
  std::string file(const std::string& ticket) {
    std::ifstream in(folder_ / (ticket + ".json"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Creates the folder if need be, because begin does not and a planted file may come before the
  // first write.
  void put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  static std::string session(const std::string& message) { return "Session: " + message; }

  std::filesystem::path data_;
  std::filesystem::path folder_;
  std::string project_;
};

TEST_F(Drafts, BeginChecksTheKindAndItsScope) {
  execute("INSERT INTO project_tombstones(project_id) VALUES('gone')");
  const std::string archived = seed_project("archived", "P-2");
  const std::string refused_kind = session("Type de brouillon non autorisé");
  const std::string buried = session("Chantier définitivement supprimé.");
  struct Case {
    std::string scope;
    json kind;
    std::string refusal;  // "" when a ticket is given
  };
  // A null kind and "geo" need an existing, writable project. "project" and "company" take a free
  // scope such as "new-project"; an empty scope or one of 201 characters is refused, and kinds are
  // matched with their case. A project with a tombstone is refused in each kind tried.
  const Case cases[] = {
      {project_, nullptr, ""},
      {project_, "geo", ""},
      {"new-project", "project", ""},
      {std::string(200, 'k'), "company", ""},
      {std::string(201, 'k'), "project", refused_kind},
      {"", "ns1", refused_kind},
      {"material-request", "NS1", refused_kind},
      {"material-request", "notes", refused_kind},
      {"new-project", nullptr, "Validation: Sélectionnez un chantier existant."},
      {archived, "geo", "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
      {"gone", nullptr, buried},
      {"gone", "ns1", buried},
      {"gone", "company", buried},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope.substr(0, 20) + " " + c.kind.dump());
    const Reply reply = begin(c.scope, c.kind);
    EXPECT_EQ(reply.refusal(), c.refusal);
    if (c.refusal.empty()) {
      EXPECT_EQ(common::Uuid::parse(reply.value.get<std::string>())->to_string(), reply.value.get<std::string>());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(folder_)) << "begin creates nothing on disk";

  state_->with_store("", [](shell::Store& store) { store.session.reset(); });
  EXPECT_EQ(begin(project_).refusal(), session("Session verrouillée. Connectez-vous pour continuer."));
}

TEST_F(Drafts, WritesAreNumberedAndAStaleOneIsRefused) {
  const std::string t = ticket(project_);
  const json first = {{"projectId", project_}, {"zone", "Z1"}};
  ASSERT_FALSE(write(t, 1, first, "sheet-1", 4).failed);
  const json stored = json::parse(file(t));
  EXPECT_EQ(stored["id"], t);
  EXPECT_EQ(stored["kind"], nullptr);
  EXPECT_EQ(stored["sheetId"], "sheet-1");
  EXPECT_EQ(stored["revision"], 4);
  EXPECT_EQ(stored["sequence"], 1);
  EXPECT_EQ(stored["inputs"], first);
  EXPECT_TRUE(stored["recordedAt"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(file(t).find(' '), std::string::npos) << "compact";
  // json sorts its keys when it parses, so their order on disk can only be seen in the raw text.
  const std::string keys = file(t).substr(0, file(t).find("\"recordedAt\""));
  EXPECT_LT(keys.find("\"id\""), keys.find("\"projectId\""));
  EXPECT_LT(keys.find("\"sequence\""), keys.find("\"inputs\""));

  // The same write again leaves the file as it was, its time included.
  const std::string before = file(t);
  // Sequence 1 again is accepted because nothing in it changed; this lets a caller repeat a write
  // whose answer was lost.
  EXPECT_FALSE(write(t, 1, first, "sheet-1", 4).failed);
  EXPECT_EQ(file(t), before);

  const std::string stale = session("Séquence de brouillon périmée");
  // The same number with another revision, or below with other inputs, is a different write and
  // counts as stale.
  EXPECT_EQ(write(t, 1, first, "sheet-1", 5).refusal(), stale);
  EXPECT_EQ(write(t, 1, {{"projectId", project_}, {"zone", "Z2"}}, "sheet-1", 4).refusal(), stale);
  // Numbers may skip: 3 after 1 is fine, and 2 is stale from then on.
  ASSERT_FALSE(write(t, 3, {{"projectId", project_}, {"zone", "Z3"}}).failed);
  EXPECT_EQ(write(t, 2, {{"projectId", project_}, {"zone", "Z2"}}).refusal(), stale);
  EXPECT_EQ(json::parse(file(t))["inputs"]["zone"], "Z3");
  // Each write replaces the whole draft: the sheet given with sequence 1 is gone because this one
  // named none.
  EXPECT_EQ(json::parse(file(t))["sheetId"], nullptr);

  // The inputs must name the ticket's project themselves; a missing projectId is refused like a
  // foreign one.
  EXPECT_EQ(write(t, 4, {{"projectId", "other"}}).refusal(), session("Brouillon d’un autre projet refusé"));
  EXPECT_EQ(write(t, 4, {{"zone", "Z4"}}).refusal(), session("Brouillon d’un autre projet refusé"));
  EXPECT_EQ(write("unknown", 1, {{"projectId", project_}}).refusal(), session("Capacité de sauvegarde absente"));
  EXPECT_EQ(json::parse(file(t))["sequence"], 3);
}

TEST_F(Drafts, TheSizeOfTheInputsIsBounded) {
  const std::string oversized = session("Brouillon de récupération trop volumineux");
  const std::string plain = ticket(project_);
  const std::string geo = ticket(project_, "geo");
  // {"a":"…","projectId":"<36>"}: 5 + 3 + 13 + 38 + 1 bytes around the filler.
  const auto sized = [&](std::size_t bytes) {
    // Length of the compact JSON with an empty filler, so that the filler can bring the whole to
    // exactly the number of bytes asked for.
    const std::size_t around = std::string(R"({"a":"","projectId":""})").size() + project_.size();
    return json{{"a", std::string(bytes - around, 'x')}, {"projectId", project_}};
  };
  // Numbering starts at 1: sequence 0 gets the size refusal although the inputs are tiny.
  EXPECT_EQ(write(plain, 0, {{"projectId", project_}}).refusal(), oversized);
  // 1,048,576 bytes is the last size accepted for a draft without a kind. One byte more is refused
  // there, yet passes for "geo", whose limit is higher.
  EXPECT_FALSE(write(plain, 1, sized(1'048'576)).failed);
  EXPECT_EQ(write(plain, 2, sized(1'048'577)).refusal(), oversized);
  EXPECT_FALSE(write(geo, 1, sized(1'048'577)).failed);

  json many = {{"projectId", project_}};
  // projectId counts too, so the loop stops with 2,047 numbered keys, and "one-more" makes 2,049
  // in all.
  for (int i = 0; many.size() < 2'048; ++i) many["k" + std::to_string(i)] = "v";
  // Sequence 2 can be used here because the oversized write that carried it was refused and did
  // not count.
  EXPECT_FALSE(write(plain, 2, many).failed);
  many["one-more"] = "v";
  EXPECT_EQ(write(plain, 3, many).refusal(), oversized);
}

TEST_F(Drafts, AFullFolderRefusesOnlyANewTicket) {
  const std::string writing = ticket(project_);
  ASSERT_FALSE(write(writing, 1, {{"projectId", project_}}).failed);
  // Entries count whatever their name or content: these are empty and lack the .json ending. One
  // draft and 998 of them make 999.
  for (int i = 0; i < 998; ++i) put("other-" + std::to_string(i), "");  // 999 entries with the draft
  const std::string last = ticket(project_);
  EXPECT_FALSE(write(last, 1, {{"projectId", project_}}).failed);  // the 1,000th
  // A ticket is still handed out when the folder is full; the limit is met at the first write.
  const std::string refused = ticket(project_);
  EXPECT_EQ(write(refused, 1, {{"projectId", project_}}).refusal(),
            session("Espace de récupération plein. Conservez les brouillons avant de poursuivre."));
  EXPECT_FALSE(std::filesystem::exists(folder_ / (refused + ".json")));
  EXPECT_FALSE(write(writing, 2, {{"projectId", project_}}).failed);
  EXPECT_TRUE(write(refused, 1, {{"projectId", project_}}).failed);
}

TEST_F(Drafts, AWriteRefusedByTheUpdatePauseMayBeSentAgain) {
  const std::string t = ticket(project_);
  local_storage::write_gate::PAUSED = true;
  const Reply paused = write(t, 1, {{"projectId", project_}});
  // Reset before the first check. The flag is global, so leaving it set would pause the tests that
  // follow in the same process.
  local_storage::write_gate::PAUSED = false;
  EXPECT_TRUE(paused.failed);
  EXPECT_EQ(paused.refusal().substr(0, 13), "UpdatePaused:");
  // The paused write did not use up its number, so sequence 1 is accepted.
  EXPECT_FALSE(write(t, 1, {{"projectId", project_}}).failed);
  EXPECT_EQ(json::parse(file(t))["sequence"], 1);
}

TEST_F(Drafts, ListingKeepsTheScopeAndKindNewestFirst) {
  EXPECT_EQ(list(project_).value, json::array()) << "no folder yet";
  const auto draft = [&](const std::string& id, const std::string& scope, const json& kind, const std::string& at) {
    put(id + ".json", json{{"id", id}, {"projectId", scope}, {"kind", kind}, {"sheetId", nullptr},
                           {"revision", nullptr}, {"sequence", 1}, {"inputs", {{"projectId", scope}}},
                           {"recordedAt", at}}
                          .dump());
  };
  const std::string a = common::Uuid::v4().to_string(), b = common::Uuid::v4().to_string(),
                    c = common::Uuid::v4().to_string(), d = common::Uuid::v4().to_string();
  draft(a, project_, nullptr, "2026-01-01T10:00:00+00:00");
  draft(b, project_, nullptr, "2026-01-02T10:00:00.5+00:00");
  draft(c, project_, "geo", "2026-01-03T10:00:00+00:00");
  draft(d, "new-project", "project", "2026-01-04T10:00:00+00:00");
  // Only the .json ending is read, in lower case; if either of these were parsed, the listings
  // below would fail.
  put("stray.JSON", "not json");
  put("notes.txt", "not json");
  // A draft written without its optional keys reads them as null.
  put("e.json", json{{"id", "e"}, {"projectId", "new-project"}, {"sequence", 2}, {"inputs", json::object()},
                     {"recordedAt", "2026-01-05T10:00:00+00:00"}}
                    .dump());

  const Reply none = list(project_);
  ASSERT_FALSE(none.failed) << none.refusal();
  // A null kind means drafts without a kind, not every kind, so the "geo" draft stays out.
  ASSERT_EQ(none.value.size(), 2u);
  EXPECT_EQ(none.value[0]["id"], b);
  EXPECT_EQ(none.value[1]["id"], a);
  EXPECT_EQ(list(project_, "geo").value[0]["id"], c);
  EXPECT_EQ(list("new-project", "project").value.size(), 1u);
  // e has no kind key and is found under the null kind; d, with the same scope, belongs to
  // "project".
  EXPECT_EQ(list("new-project").value[0]["id"], "e");

  // Its scope is not the one listed, so drafts are decoded before they are filtered.
  put("broken.json", R"({"id":"x","projectId":"p","sequence":1,"inputs":{},"recordedAt":"t","extra":1})");
  EXPECT_EQ(list(project_).refusal().substr(0, 8), "Storage:") << "one undecodable draft fails the listing";
}

TEST_F(Drafts, DeletionChecksEveryIdentifierFirst) {
  const std::string one = ticket("new-project", "project");
  const std::string two = ticket("new-project", "project");
  const std::string ns1 = ticket("new-project", "ns1");
  for (const std::string& t : {one, two, ns1}) ASSERT_FALSE(write(t, 1, {{"projectId", "new-project"}}).failed);

  const std::string other = session("Brouillon d’un autre formulaire refusé");
  // The first id is valid, and its file is still there at the end of the refusals: nothing is
  // deleted until the whole list has passed.
  EXPECT_EQ(erase("new-project", "project", {one, ns1}).refusal(), other);
  EXPECT_EQ(erase("elsewhere", "project", {one}).refusal(), other);
  std::string upper = one;
  for (char& letter : upper) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // An upper-case UUID still parses but is not the stored spelling, hence another refusal than for
  // text that is no UUID.
  EXPECT_EQ(erase("new-project", "project", {two, upper}).refusal(), session("Identifiant de brouillon invalide"));
  EXPECT_EQ(erase("new-project", "project", {"not-a-uuid"}).refusal().substr(0, 8), "Storage:");
  const std::string not_allowed = session("Suppression de brouillon non autorisée");
  for (const char* kind : {"none", "NS1", "Geo", " "})
    EXPECT_EQ(erase(project_, kind, json::array()).refusal(), not_allowed) << kind;
  // 1,001 ids are refused for their number, even though each names a valid draft.
  EXPECT_EQ(erase("new-project", "project", json(std::vector<std::string>(1'001, one))).refusal(), not_allowed);
  for (const std::string& t : {one, two, ns1}) EXPECT_TRUE(std::filesystem::exists(folder_ / (t + ".json")));

  // An id with no file between two real ones is passed over, and the one after it is still
  // deleted.
  const std::string missing = common::Uuid::v4().to_string();
  EXPECT_FALSE(erase("new-project", "project", {one, missing, two}).failed);
  EXPECT_FALSE(std::filesystem::exists(folder_ / (one + ".json")));
  EXPECT_FALSE(std::filesystem::exists(folder_ / (two + ".json")));
  // Deleting the draft also withdraws its ticket, so a late write cannot bring the file back.
  EXPECT_EQ(write(one, 2, {{"projectId", "new-project"}}).refusal(), session("Capacité de sauvegarde absente"));
  EXPECT_FALSE(write(ns1, 2, {{"projectId", "new-project"}}).failed);
}

TEST_F(Drafts, TheEmptyKindDeletesDraftsOfKindNoneOfAnAllowedProject) {
  const std::string other_project = seed_project("active", "P-2");
  const std::string one = ticket(project_), two = ticket(project_), geo = ticket(project_, "geo"),
                    elsewhere = ticket(other_project);
  for (const auto& [t, scope] :
       {std::pair{one, project_}, {two, project_}, {geo, project_}, {elsewhere, other_project}})
    ASSERT_FALSE(write(t, 1, {{"projectId", scope}}).failed);
  const auto kept = [&](const std::string& t) { return std::filesystem::exists(folder_ / (t + ".json")); };

  const std::string other = session("Brouillon d’un autre formulaire refusé");
  EXPECT_EQ(erase(project_, "", {one, geo}).refusal(), other) << "a draft of another kind";
  EXPECT_EQ(erase(project_, "", {one, elsewhere}).refusal(), other) << "a draft of another project";
  EXPECT_EQ(erase(project_, "geo", {one}).refusal(), other) << "kind none is not geo";
  EXPECT_TRUE(kept(one) && kept(geo) && kept(elsewhere));

  // Like "geo", the scope is a project the account may use.
  bind();
  // The account now has no access to the project, and a deletion that would otherwise succeed, as
  // it does below, is refused.
  grant(project_, false, std::nullopt, now() - 60, now() + 3600);
  EXPECT_EQ(erase(project_, "", {one}).refusal().substr(0, 10), "Forbidden:");
  EXPECT_TRUE(kept(one));
  grant(project_, true, "responsable", now() - 60, now() + 3600);

  EXPECT_FALSE(erase(project_, "", {one, two}).failed);
  EXPECT_FALSE(kept(one) || kept(two));
  EXPECT_TRUE(kept(geo) && kept(elsewhere));
  EXPECT_EQ(write(one, 2, {{"projectId", project_}}).refusal(), session("Capacité de sauvegarde absente"));
}

TEST_F(Drafts, PurgeRemovesEveryKindOfTheProjectAndItsTickets) {
  const std::string plain = ticket(project_);
  const std::string geo = ticket(project_, "geo");
  // A kind that also takes free scopes, here with the project as its scope: the purge goes by
  // scope, so this draft goes too.
  const std::string project_form = ticket(project_, "project");
  const std::string kept = ticket("new-project", "project");
  for (const auto& [t, scope] : {std::pair{plain, project_}, {geo, project_}, {project_form, project_},
                                 std::pair{kept, std::string("new-project")}})
    ASSERT_FALSE(write(t, 1, {{"projectId", scope}}).failed);
  // Has no file, so only a purge that also withdraws tickets can stop the later write.
  const std::string open = ticket(project_);  // nothing written yet

  cloud::recovery::purge_project(data_, project_);
  // Counts every entry of the folder, so a leftover under any name would show.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
  EXPECT_TRUE(std::filesystem::exists(folder_ / (kept + ".json")));
  for (const std::string& t : {plain, open})
    EXPECT_EQ(write(t, 2, {{"projectId", project_}}).refusal(), session("Capacité de sauvegarde absente"));
  EXPECT_FALSE(write(kept, 2, {{"projectId", "new-project"}}).failed);
}

}  // namespace recovery_drafts_test
