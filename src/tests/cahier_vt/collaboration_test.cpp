// cahier_vt_act and cahier_vt_collaboration through the registry: the
// refusals in their order, the statement fields the workstation sets, the
// act with its journal operation, and the view's lists and targets.
#include "tests/cahier_vt/fixture.hpp"

#include "cahier_vt/collaboration.hpp"

#include "common/uuid.hpp"
#include "sync_protocol/cahier_collaboration/closure.hpp"
#include "sync_protocol/cahier_collaboration/expansion.hpp"
#include "sync_protocol/cahier_collaboration/projection.hpp"
#include "sync_protocol/cahier_collaboration/target.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <type_traits>

namespace cahier_vt_collaboration_test {

using namespace cahier_vt_testing;
using nlohmann::json;

// Fixed id of the start event that activate() seeds.
const std::string activation = "0aaaaaaa-0000-4000-8000-000000000001";
// Expected whenever a start is sent through cahier_vt_act, whoever sends it and whatever the
// notebook.
const std::string withdrawn =
    "Validation: Le mode travail partagé a été retiré. Pointez directement dans les fiches de VT.";

// Each test begins with one stored notebook in execution, kept in memory as record_ and in the
// database under id_. Acts are either seeded as received rows, as activate() does, or sent through
// act(), which leaves an unsent row and a journal operation.
class Collaboration : public NotebookDesk {
 protected:
  // The record is completed before it is seeded, so the stored notebook has the state and
  // signature too. Only the visa AM gets a signature; ZZ is used later as one without.
  Collaboration() {
    bind_with_grant();
    record_ = notebook(projects_testing::account);
    record_.state = "execution";
    record_.signatures["AM"] = "data:image/png;base64,iVBORw0KGgo=";
    id_ = seed_notebook(record_);
  }
  // Seeds the start as a received act, since the command refuses to create one. The event carries
  // record_ whole, so a test that alters record_ must do so before this call.
  void activate() {
    cc::Event start{*common::Uuid::parse(activation), *common::Uuid::parse(id_), projects_testing::account,
                    "Anne Martin", "2025-06-02T09:00:00+00:00",
                    cc::Action{cc::Start{cc::Boxed<cv::CahierVt>(record_)}}};
    seed_act(id_, {std::move(start), "2025-06-02T09:00:01+00:00", false, std::nullopt}, true);
  }
  // The signing fields hold forged values on purpose: the workstation has to replace them. The
  // definition is computed from record_, so it matches the target as the notebook describes it.
  // The visa decides which registered signature is looked up.
  json statement(const std::string& visa) {
    cc::Statement s;
    s.target = {"f1f1f1f1f1f1f1f1f1f1", "", "0a0a0a0a0a0a0a0a0a01"};
    s.definition = *cc::definition(record_, s.target);
    s.pointing = {"C", "Anne Martin", "2025-06-03", visa, "", "forged", "Quelqu’un", "2020-01-01T00:00:00Z", {}};
    return common::to_value(cc::Action{std::move(s)});
  }
  // An empty id means the fixture's own notebook.
  projects_testing::Reply act(const json& action, const std::string& id = "") {
    return invoke("cahier_vt_act", {{"id", id.empty() ? id_ : id}, {"action", action}});
  }
  // Statements and starts are built from this copy; changing it does not touch the stored notebook
  // until it is seeded again.
  cv::CahierVt record_;
  std::string id_;
};

TEST_F(Collaboration, AViewWithoutActsStillListsTheTargets) {
  cv::Fiche generic;
  generic.id = "9999999999999999999a";
  generic.kind = "generic";
  generic.identification = "Modèle";
  // The generic fiche borrows the unit fiche's sections, so its two operations have the same ids
  // as the unit's.
  generic.sections = record_.fiches[0].sections;
  cv::Fiche group = record_.fiches[0];
  group.id = "9999999999999999999b";
  group.kind = "group";
  group.identification = "Groupe";
  group.generic_id = generic.id;
  // Without sections of its own, the group can only get its operations from the generic fiche it
  // names.
  group.sections.clear();
  group.installations = {{"i1", "Voie 1", {}, "", "", "", "", "", "", {}}, {"i2", "Voie 2", {}, "", "", "", "", "", "", {}}};
  cv::CahierVt record = record_;
  // The generic stands both in the generics list, where the group's model is found, and first
  // among the fiches, where it takes number F1. It yields no targets, but it pushes the unit fiche
  // to F2 and the group to F3.
  record.generics = {generic};
  record.fiches.insert(record.fiches.begin(), generic);
  record.fiches.push_back(group);
  record.header.number = "G1";
  const std::string id = seed_notebook(record);

  const auto view = invoke("cahier_vt_collaboration", {{"id", id}});
  ASSERT_FALSE(view.failed) << view.refusal();
  // Without a start neither flag is set, yet the targets are still computed from the notebook
  // alone.
  EXPECT_EQ(view.value["enabled"], false);
  EXPECT_EQ(view.value["activated"], false);
  EXPECT_EQ(view.value["pending"], 0);
  for (const char* empty : {"assignments", "events", "rejectedEvents", "reserveConflicts"})
    EXPECT_TRUE(view.value[empty].empty()) << empty;
  const json& targets = view.value["targets"];
  ASSERT_EQ(targets.size(), 6U);  // two of the unit fiche, two per installation of the group
  EXPECT_EQ(targets[0]["sheet"], "F2 · Carré C1");
  EXPECT_EQ(targets[2]["sheet"], "F3 · Groupe · Voie 1");
  // The last target is the second operation of the second installation: installations form the
  // outer loop, operations the inner one.
  EXPECT_EQ(targets[5]["target"], (json{{"fiche", group.id}, {"installation", "i2"}, {"operation", "0a0a0a0a0a0a0a0a0a02"}}));
  EXPECT_TRUE(targets[0]["definition"].is_string());
  std::string keys;
  // The JSON object iterates in sorted key order, so this one string pins the full set of twelve
  // keys; an added or dropped key changes it.
  for (const auto& [key, value] : view.value.items()) keys += key + ",";
  EXPECT_EQ(keys,
            "activated,assignments,enabled,events,exportPoints,issues,pending,points,projected,rejectedEvents,"
            "reserveConflicts,targets,");
}

TEST_F(Collaboration, ActsAreRefusedInTheirOrderAndLeaveNoTrace) {
  const json start = common::to_value(cc::Action{cc::Start{cc::Boxed<cv::CahierVt>(record_)}});
  // The notebook does not exist, yet the answer is the withdrawal: a start is refused before the
  // notebook is looked up.
  EXPECT_EQ(act(start, "no-such-notebook").refusal(), withdrawn);
  EXPECT_EQ(act(statement("AM")).refusal(),
            "Validation: L’activation doit d’abord être confirmée par le serveur. Synchronisez le cahier.");
  // This notebook is not activated either, so the answer shows that the trash is checked before
  // the activation.
  cv::CahierVt trashed = record_;
  trashed.header.number = "T1";
  trashed.trashed_at = "2025-06-01T08:00:00+00:00";
  EXPECT_EQ(act(statement("AM"), seed_notebook(trashed)).refusal(),
            "Validation: Restaurez le cahier avant de le modifier.");
  // The reader is refused for the role although the notebook is not activated, so the role comes
  // first. A start from the same reader still gets the withdrawal, which precedes both.
  sign_in(reader_);
  EXPECT_EQ(act(statement("AM")).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(act(start).refusal(), withdrawn);
  // None of the refusals may leave an act or a journal operation behind.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_acts"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox"), 0);
}

TEST_F(Collaboration, AStatementIsSignedByTheWorkstationAndJournalled) {
  activate();
  const auto view = act(statement("AM"));
  ASSERT_FALSE(view.failed) << view.refusal();
  EXPECT_EQ(view.value["activated"], true);
  EXPECT_EQ(view.value["pending"], 1);
  // received=0 selects the act made on this workstation and skips the seeded start, which is
  // stored as received.
  const std::string stored = on_db([&](sqlite::Connection& db) {
    return *db.query_optional_text("SELECT payload FROM cahier_vt_acts WHERE received=0");
  });
  const auto recorded = common::from_text<cc::Received>(stored);
  const auto& s = std::get<cc::Statement>(recorded.event.action.content);
  // The three forged values are gone: the signer is the bound account, and name and time equal
  // those of the event, so the pointing and its event cannot disagree.
  EXPECT_EQ(s.pointing.signed_by, projects_testing::account);
  EXPECT_EQ(s.pointing.signed_name, recorded.event.actor_name);
  EXPECT_EQ(s.pointing.signed_at, recorded.event.at);
  // The signature is taken from the notebook's own register under the visa; the statement sent
  // none.
  EXPECT_EQ(s.signature, record_.signatures["AM"]);
  EXPECT_FALSE(recorded.late);
  // The journal operation points to the act by using the event's id as its entity id, and there is
  // exactly one.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox WHERE kind='cahier_vt_act' AND entity_id='" +
                   recorded.event.id.to_string() + "'"),
            1);

  // A visa without a registered signature gives an act without one.
  ASSERT_FALSE(act(statement("ZZ")).failed);
  // json_extract gives NULL for an absent key as well as for a JSON null, so either form passes.
  // The first act has a signature, which leaves one match.
  EXPECT_EQ(scalar("SELECT count(*) FROM cahier_vt_acts WHERE received=0 AND "
                   "json_extract(payload,'$.event.action.data.signature') IS NULL"),
            1);
}

TEST_F(Collaboration, RejectedActsLeaveTheCountAndShowTheirCode) {
  activate();
  ASSERT_FALSE(act(statement("AM")).failed);
  // Plays the server's answer: the operation is rejected with a code in its receipt, while the act
  // row itself is untouched.
  execute("UPDATE sync_outbox SET status='rejected',receipt_json='{\"code\":\"vt_closed\"}' WHERE kind='cahier_vt_act'");
  const auto view = invoke("cahier_vt_collaboration", {{"id", id_}});
  ASSERT_FALSE(view.failed) << view.refusal();
  // The rejected act moves from the pending count to rejectedEvents, where the receipt's code is
  // shown beside it.
  EXPECT_EQ(view.value["pending"], 0);
  ASSERT_EQ(view.value["rejectedEvents"].size(), 1U);
  EXPECT_EQ(view.value["rejectedEvents"][0]["rejectionCode"], "vt_closed");

  // Even a rejected act must read: its broken payload refuses the whole view instead of being left
  // out of the list.
  execute("UPDATE cahier_vt_acts SET payload='{broken' WHERE received=0");
  EXPECT_EQ(invoke("cahier_vt_collaboration", {{"id", id_}}).refusal(), "Validation: Historique VT illisible");
  // The operation is no longer rejected when the next act is tried. The broken payload then
  // refuses that act with another message than the view's.
  execute("UPDATE sync_outbox SET status='accepted'");
  // The dump taken before and after shows that the refused act changed nothing in the database,
  // the unreadable payload included.
  const std::string before = dump();
  EXPECT_EQ(act(statement("AM")).refusal(), "Validation: Journal VT illisible : vos données sont conservées.");
  EXPECT_EQ(dump(), before);
}

// The points count every act; the export points only those received on time.
TEST_F(Collaboration, TheExportPointsLeaveOutTheActsReceivedLate) {
  activate();
  // Seeds a received statement on one operation. Both calls use the same times, so lateness here
  // comes from the flag alone.
  const auto receive = [&](const char* operation, const char* act_id, bool late) {
    cc::Statement s;
    s.target = {"f1f1f1f1f1f1f1f1f1f1", "", operation};
    s.definition = *cc::definition(record_, s.target);
    s.pointing = {"C", "Anne Martin", "2025-06-03", "AM", "", projects_testing::account, "Anne Martin",
                  "2025-06-03T10:00:00+00:00", {}};
    cc::Event event{*common::Uuid::parse(act_id), *common::Uuid::parse(id_), projects_testing::account, "Anne Martin",
                    "2025-06-03T10:00:00+00:00", cc::Action{std::move(s)}};
    seed_act(id_, {std::move(event), "2025-06-03T10:00:01+00:00", late, std::nullopt}, true);
  };
  // Collects the operations that have at least one candidate; a point without candidates has not
  // been pointed by anyone and is skipped.
  const auto pointed = [](const json& points) {
    std::set<std::string> operations;
    for (const json& point : points)
      if (!point["candidates"].empty()) operations.insert(point["target"]["operation"]);
    return operations;
  };
  const auto view = [&] {
    const auto answer = invoke("cahier_vt_collaboration", {{"id", id_}});
    EXPECT_FALSE(answer.failed) << answer.refusal();
    return answer.value;
  };

  receive("0a0a0a0a0a0a0a0a0a01", "0bbbbbbb-0000-4000-8000-000000000001", false);
  const json on_time = view();
  EXPECT_EQ(pointed(on_time["points"]), (std::set<std::string>{"0a0a0a0a0a0a0a0a0a01"}));
  // With no late act the two lists are identical in full, not only in their pointed operations.
  EXPECT_EQ(on_time["exportPoints"], on_time["points"]);

  receive("0a0a0a0a0a0a0a0a0a02", "0bbbbbbb-0000-4000-8000-000000000002", true);
  const json with_late = view();
  EXPECT_EQ(pointed(with_late["points"]), (std::set<std::string>{"0a0a0a0a0a0a0a0a0a01", "0a0a0a0a0a0a0a0a0a02"}));
  // The late act appears among the points just above and is absent here, while the one on time
  // stays in both.
  EXPECT_EQ(pointed(with_late["exportPoints"]), (std::set<std::string>{"0a0a0a0a0a0a0a0a0a01"}));
}

// The view's text against the tree it was formerly built as: the records'
// values through to_value, the whole written by nlohmann's dump.
TEST_F(Collaboration, TheViewIsWrittenByteForByteAsItsTree) {
  // Gathers what a JSON writer can get wrong: quotes, a backslash, a tab, a control character, the
  // separators U+2028 and U+2029, and a character outside the basic plane.
  const std::string awkward = std::string("« Câble » \"n°\\12\"\t\x01 \u2028\u2029 😀");
  // These edits come before the fiche is copied, the notebook seeded and the start built, so that
  // the text reaches all of them.
  record_.fiches[0].identification += awkward;
  record_.fiches[0].sections[0].operations[0].tolerance = awkward;
  // One operation is not applicable, so the flag takes both values among the targets.
  record_.fiches[0].sections[0].operations[0].applicable = false;
  record_.reserves[0].observations = awkward;
  // A group of a generic fiche, and one whose generic is missing.
  cv::Fiche generic = record_.fiches[0];
  generic.id = "9999999999999999999a";
  generic.kind = "generic";
  cv::Fiche group = generic;
  group.id = "9999999999999999999b";
  group.kind = "group";
  group.generic_id = generic.id;
  group.sections.clear();
  group.installations = {{"i1", "Voie " + awkward, {}, "", "", "", "", "", "", {}}};
  // Its generic id matches no entry in generics, so this group must add no target and cause no
  // refusal.
  cv::Fiche orphan = group;
  orphan.id = "9999999999999999999c";
  orphan.generic_id = "9999999999999999999d";
  record_.generics = {generic};
  record_.fiches.insert(record_.fiches.end(), {group, orphan});
  const std::string id = seed_notebook(record_);
  // activate() and act() work on id_, so it has to point to the new notebook before they are
  // called.
  id_ = id;
  activate();
  cv::Reserve changed = record_.reserves[0];
  changed.observations = "Autre " + awkward;
  // Two received acts on the same reserve with different observations leave two heads, which makes
  // the single conflict checked at the end.
  seed_act(id, reserve_act("0ccccccc-0000-4000-8000-000000000001", id, record_.reserves[0], projects_testing::account),
           true);
  seed_act(id, reserve_act("0ccccccc-0000-4000-8000-000000000002", id, changed, projects_testing::account), true);
  // One statement on time and one late, on different operations, so that points and exportPoints
  // differ.
  for (const bool late : {false, true}) {
    cc::Statement s;
    s.target = {"f1f1f1f1f1f1f1f1f1f1", "", late ? "0a0a0a0a0a0a0a0a0a02" : "0a0a0a0a0a0a0a0a0a01"};
    s.definition = *cc::definition(record_, s.target);
    s.pointing = {"C", "Anne Martin", "2025-06-03", "AM", awkward, projects_testing::account, "Anne Martin",
                  "2025-06-03T10:00:00+00:00", {}};
    cc::Event event{*common::Uuid::parse(late ? "0bbbbbbb-0000-4000-8000-000000000002"
                                              : "0bbbbbbb-0000-4000-8000-000000000001"),
                    *common::Uuid::parse(id), projects_testing::account, "Anne Martin", "2025-06-03T10:00:00+00:00",
                    cc::Action{std::move(s)}};
    seed_act(id, {std::move(event), "2025-06-03T10:00:01+00:00", late, std::nullopt}, true);
  }
  // The order matters: this act is made, its operation is then rejected, and only afterwards is
  // the ZZ act made. The update covers all act operations present, so acting twice first would
  // leave nothing pending.
  ASSERT_FALSE(act(statement("AM")).failed);
  execute("UPDATE sync_outbox SET status='rejected',receipt_json='{\"code\":\"vt_clôturé \\u2028\"}' "
          "WHERE kind='cahier_vt_act'");
  ASSERT_FALSE(act(statement("ZZ")).failed);

  // Called directly to get the text as written; a parsed reply would hide differences in escaping
  // and spacing.
  const std::string text = on_db([&](sqlite::Connection& db) {
    return cahier_vt::response(db, id, now());
  });
  const std::vector<cc::Received> counted =
      on_db([&](sqlite::Connection& db) { return cahier_vt::acts(db, id); });
  const cv::CahierVt notebook = stored(id);
  std::vector<cc::Received> on_time;
  // The export list is rebuilt from these acts only, whereas the other lists use them all.
  std::ranges::copy_if(counted, std::back_inserter(on_time), [](const cc::Received& a) { return !a.late; });
  // Serializes a list whose items may be values or pointers. The decay is needed because item is a
  // const reference, which is_pointer would not recognize as a pointer.
  const auto values = [](const auto& items) {
    json array = json::array();
    for (const auto& item : items) {
      if constexpr (std::is_pointer_v<std::decay_t<decltype(item)>>)
        array.push_back(common::to_value(*item));
      else
        array.push_back(common::to_value(item));
    }
    return array;
  };
  // Starts from the parsed response and replaces eight keys with independently built values. The
  // other four, activated, enabled, pending and rejectedEvents, stay as received, so for them the
  // comparison checks only how they are written.
  json former = json::parse(text);
  former["assignments"] = values(cc::active_assignments(counted));
  former["events"] = values(cc::expand(counted));
  former["exportPoints"] = values(cc::points(notebook, on_time));
  former["issues"] = cc::closure_issues(notebook, counted);
  former["points"] = values(cc::points(notebook, counted));
  former["projected"] = common::to_value(cc::project(notebook, counted));
  // A set gives each reserve once and in id order, the order the response has to follow: two
  // changes of one reserve make one entry.
  std::set<std::string> changed_reserves;
  for (const cc::Received& act : counted)
    if (const auto* change = std::get_if<cc::ReserveChange>(&act.event.action.content))
      changed_reserves.insert(change->reserve.id);
  former["reserveConflicts"] = json::array();
  // A single head means the changes agree on one latest version; only two or more make a conflict.
  for (const std::string& reserve : changed_reserves)
    if (const auto heads = cc::reserve_heads(counted, reserve); heads.size() >= 2)
      former["reserveConflicts"].push_back({{"heads", values(heads)}, {"id", reserve}});
  former["targets"] = json::array();
  // Builds one entry from the operation and its target. A definition that cannot be found becomes
  // null, so the key is present in either case.
  const auto target = [&](cc::Target at, const cv::Operation& operation, const std::string& sheet) {
    const std::optional<std::string> definition = cc::definition(notebook, at);
    former["targets"].push_back({{"applicable", operation.applicable},
                                 {"definition", definition ? json(*definition) : json(nullptr)},
                                 {"label", operation.label},
                                 {"measure", operation.value},
                                 {"sheet", sheet},
                                 {"target", common::to_value(at)},
                                 {"tolerance", operation.tolerance}});
  };
  std::size_t position = 0;
  for (const cv::Fiche& fiche : notebook.fiches) {
    // The number rises for each fiche whatever its kind, so it is the place in the notebook and
    // not a count of those with targets.
    const std::string sheet = "F" + std::to_string(++position) + " \u00b7 " + fiche.identification;
    if (fiche.kind == "unit")
      for (const cv::Section& section : fiche.sections)
        for (const cv::Operation& operation : section.operations) target({fiche.id, "", operation.id}, operation, sheet);
    // The orphan group passes this test but finds no model with its generic id, so its loops add
    // nothing.
    if (fiche.kind == "group" && fiche.generic_id)
      for (const cv::Fiche& model : notebook.generics)
        if (model.id == *fiche.generic_id)
          for (const cv::Installation& installation : fiche.installations)
            for (const cv::Section& section : model.sections)
              for (const cv::Operation& operation : section.operations)
                target({fiche.id, installation.id, operation.id}, operation, sheet + " \u00b7 " + installation.label);
  }
  // dump() writes compactly with sorted keys, so the response must match in key order, escaping
  // and spacing as well as in content.
  EXPECT_EQ(former.dump(), text);
  // What the record parts hold, so that the comparison is not of empty lists.
  EXPECT_EQ(former["reserveConflicts"].size(), 1U);
  EXPECT_EQ(former["rejectedEvents"].size(), 1U);
  EXPECT_EQ(former["pending"], 1);
  // Holds because of the late statement; without it the two lists would be equal and a mix-up
  // between them would go unnoticed.
  EXPECT_NE(former["points"], former["exportPoints"]);
  EXPECT_NE(text.find("\u2028"), std::string::npos);  // written raw, as nlohmann does
  EXPECT_EQ(former["targets"].size(), 4U);  // the unit fiche's two, the group's two
}

// The activation is a received act whose payload SQL reads as a start,
// counted or not; never an unsent one, nor one SQL does not read as a start
// although the act reader takes it (its action written as an array).
TEST_F(Collaboration, TheActivationIsAReceivedStartAsSqlReadsIt) {
  // Describes how the start is stored. A null journal means that no outbox row is made for the act
  // at all.
  struct Case {
    const char* name;
    bool array_form;
    bool received;
    const char* journal;  // the status of the act's journal operation, if any
    bool activated;
  };
  // Read in pairs: a received start stays an activation with its operation accepted, rejected or
  // superseded, and neither the unsent form nor the array form becomes one through a rejected
  // operation.
  const Case cases[] = {
      {"received", false, true, nullptr, true},
      {"unsent", false, false, nullptr, false},
      {"received, its operation accepted", false, true, "accepted", true},
      {"received, its operation rejected", false, true, "rejected", true},
      {"received, its operation superseded", false, true, "superseded", true},
      {"unsent, its operation rejected", false, false, "rejected", false},
      {"received, its action an array", true, true, nullptr, false},
      {"received, its action an array, its operation rejected", true, true, "rejected", false},
  };
  const auto activated = [&](const std::string& id) {
    const auto view = invoke("cahier_vt_collaboration", {{"id", id}});
    EXPECT_FALSE(view.failed) << view.refusal();
    return view.value["activated"];
  };
  // The fixture's notebook has no acts, so this is the answer before any start.
  EXPECT_EQ(activated(id_), false);
  for (const Case& c : cases) {
    // A fresh notebook for each case, so that a start stored earlier cannot activate a later one.
    const std::string id = seed_notebook(record_);
    const std::string act_id = common::Uuid::v4().to_string();
    const cc::Received start{{*common::Uuid::parse(act_id), *common::Uuid::parse(id), projects_testing::account,
                              "Anne Martin", "2025-06-02T09:00:00+00:00",
                              cc::Action{cc::Start{cc::Boxed<cv::CahierVt>(record_)}}},
                             "2025-06-02T09:00:01+00:00", false, std::nullopt};
    json payload = common::to_value(start);
    if (c.array_form) {
      const json action = payload["event"]["action"];
      // Rewrites the action from an object with type and data to the array [type, data], the same
      // content in another shape.
      payload["event"]["action"] = json::array({action["type"], action["data"]});
      // Makes sure the array form is readable and equal to the original. Otherwise the case would
      // show only that a broken payload does not activate.
      ASSERT_EQ(common::from_value<cc::Received>(payload), start) << c.name;  // the act reader takes it
    }
    // The row is written with SQL because the payload text must be stored exactly as built; a
    // typed act could not carry the array form.
    on_db([&](sqlite::Connection& db) {
      db.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,?5)",
                 act_id, project_, id, payload.dump(), c.received ? 1 : 0);
    });
    // Links an outbox operation with the given status to the act through the act's id.
    if (c.journal) seed_operation("cahier_vt_act", act_id, c.journal);
    EXPECT_EQ(activated(id), c.activated) << c.name;
  }
}

TEST(ActError, CodesGiveTheirMessageWithTheSuffix) {
  // A code without a message of its own gets the general one: "unknown" and "vt_reserve_limit"
  // give the same text.
  const std::pair<const char*, const char*> cases[] = {
      {"vt_manager_required", "Cette action est réservée au responsable VT."},
      {"vt_definition_changed",
       "Le cahier a changé. Actualisez-le et vérifiez les nouvelles informations avant de confirmer."},
      {"vt_reserve_limit", "Vérifiez les champs du constat et actualisez le cahier avant de réessayer."},
      {"unknown", "Vérifiez les champs du constat et actualisez le cahier avant de réessayer."},
  };
  for (const auto& [code, message] : cases) {
    const domain::AppError error = cahier_vt::act_error(code);
    // The whole error is compared, its kind as well as its text, and the same closing sentence
    // follows each message after one space.
    EXPECT_EQ(error, domain::AppError::validation(std::string(message) + " Votre saisie reste à l’écran.")) << code;
  }
}

}  // namespace cahier_vt_collaboration_test
