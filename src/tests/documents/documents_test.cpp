// Published ITE documents: the data record and its JSON text, its assembly
// from a sheet or a version, the renderer's template check, publishing
// through the registry and with a sheet, a session or a project changing
// while the PDF is drawn, reading with the integrity check, listing, the
// render cache's bounds and order, and previews through the registry.
#include "documents/cache.hpp"
#include "documents/document_data.hpp"
#include "documents/failure.hpp"
#include "documents/published.hpp"
#include "documents/reading.hpp"
#include "tests/database/fixture.hpp"
#include "tests/ite/reference_zone.hpp"
#include "tests/projects/fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace documents_test {

using nlohmann::json;
using projects_testing::error_of;
using projects_testing::Reply;

// Expected when the document code itself refuses: malformed record text, an unknown template or a
// stored hash that does not match. The user sees this one general sentence and the detail goes to
// the log. The next constant is the separate text for a row that cannot be found.
constexpr const char* failure = "Storage: Impossible de préparer le document. Réessayez.";
constexpr const char* database_failure = "Storage: Impossible d’effectuer cette opération. Réessayez.";

// An absent error becomes an empty string, so comparing with "" asserts success. Kind and message
// are joined, so a refusal with the right sentence but the wrong kind still fails the test.
std::string refusal(const std::optional<domain::AppError>& error) {
  return error ? std::string(domain::kind_name(error->kind())) + ": " + error->message() : "";
}

// A record as load_data assembles one, with `marker` as its only input.
documents::IteDocumentData record(const std::string& marker = "a") {
  documents::IteDocumentData data;
  data.sheet_id = "s-1";
  data.project_id = "p-1";
  data.source_revision = 4;
  data.revision = 2;
  data.document_number = "ITE-2026-s1";
  // The marker lands in the inputs, which are part of the JSON text. Two records with different
  // markers therefore differ in their text and in their cache key.
  data.inputs = {{"zone", marker}};
  data.calculation.rule_version = "r";
  data.calculation.workbook_hash = "w";
  data.calculation.status = "VÉRIFIÉ";
  data.author = "Anne Martin";
  data.author_id = "id-admin";
  // The fields are value, min, max, unit and status, in that order: 8 measured within 5 to 10
  // volts.
  data.measurements = {{"u1", {8, 5, 10, "V", "CONFORME"}}};
  // Both times are fixed, which lets a test compare the whole JSON text character by character.
  data.created_at = data.source_updated_at = "2026-03-05T08:00:00Z";
  data.template_id = documents::template_id;
  data.template_version = documents::template_version;
  data.locale = documents::document_locale;
  return data;
}

TEST(DocumentData, MeasurementsKeepOnlyGradedEntries) {
  // Three entries each break one condition: u1 has a null bound, u2 a numeric status, and uveMinus
  // is a string instead of an object. A failing grade is still a grade, so cadence2 stays, and the
  // extra key in uvePlus does not disqualify it.
  const json measurements = {
      {"cadence", {{"value", 189}, {"min", 150}, {"max", 200.5}, {"status", "CONFORME"}}},
      {"Cadence", {{"value", 1}, {"min", 0}, {"max", 2}, {"status", "CONFORME"}}},
      {"cadence2", {{"value", 1}, {"min", 0}, {"max", 2}, {"status", "NON CONFORME"}}},
      {"u1", {{"value", 8}, {"min", nullptr}, {"max", 10}, {"status", "CONFORME"}}},
      {"u2", {{"value", 41}, {"min", 30}, {"max", 50}, {"status", 1}}},
      {"uvePlus", {{"value", 108.5}, {"min", 100}, {"max", 120}, {"status", "CONFORME"}, {"extra", true}}},
      {"uveMinus", "13"},
  };
  const documents::Measurements drawn = documents::measurements_from({{"measurements", measurements}});
  // Only the exact name "cadence" is given imp/min. "Cadence" and "cadence2" get V, so the unit
  // lookup respects case and does not match prefixes.
  const documents::Measurements expected = {
      {"Cadence", {1, 0, 2, "V", "CONFORME"}},
      {"cadence", {189, 150, 200.5, "imp/min", "CONFORME"}},
      {"cadence2", {1, 0, 2, "V", "NON CONFORME"}},
      {"uvePlus", {108.5, 100, 120, "V", "CONFORME"}},
  };
  EXPECT_EQ(drawn, expected);
  // Absent measurements, or an array where an object belongs, give an empty map and no error.
  EXPECT_TRUE(documents::measurements_from({}).empty());
  EXPECT_TRUE(documents::measurements_from({{"measurements", json::array({1})}}).empty());
}

TEST(DocumentData, JsonKeepsTheStoredFormAndReadsBack) {
  const documents::IteDocumentData data = record();
  const std::string text = documents::json(data);
  // Key order and number form count here, because the cache key is a digest of this text and
  // publishing stores it as data_json. The whole value 8 is written as 8.0, since measurements are
  // floating-point, while the revisions stay integers.
  EXPECT_EQ(text,
            R"({"sheetId":"s-1","projectId":"p-1","sourceRevision":4,"revision":2,"documentNumber":"ITE-2026-s1",)"
            R"("inputs":{"zone":"a"},"calculation":{"ruleVersion":"r","workbookHash":"w","status":"VÉRIFIÉ",)"
            R"("issues":[],"table":null,"source":null,"values":{}},"author":"Anne Martin","authorId":"id-admin",)"
            R"("measurements":{"u1":{"value":8.0,"min":5.0,"max":10.0,"unit":"V","status":"CONFORME"}},)"
            R"("validator":null,"createdAt":"2026-03-05T08:00:00Z","sourceUpdatedAt":"2026-03-05T08:00:00Z",)"
            R"("templateId":"ITE_MAINTENANCE","templateVersion":"1.0.5","locale":"fr-FR"})");
  EXPECT_EQ(documents::read_data(text), data);

  json object = json::parse(text);
  object["unknown"] = {{"deep", json::array({1, 2})}};
  object["validator"] = "Claire Dubois";
  documents::IteDocumentData validated = data;
  validated.validator = "Claire Dubois";
  EXPECT_EQ(documents::read_data(object.dump()), validated) << "extra keys are skipped";

  // Each case starts again from the valid text and makes one change, so a refusal can only come
  // from that change. An empty result means the text was accepted.
  const auto refused = [&](const std::function<void(json&)>& change) {
    json changed = json::parse(text);
    change(changed);
    return refusal(error_of([&] { documents::read_data(changed.dump()); }));
  };
  EXPECT_EQ(refused([](json& j) { j.erase("locale"); }), failure);
  EXPECT_EQ(refused([](json& j) { j.erase("validator"); }), "") << "the one optional key";
  EXPECT_EQ(refused([](json& j) { j["measurements"]["u1"]["min"] = nullptr; }), failure);
  EXPECT_EQ(refused([](json& j) { j["measurements"]["u1"].erase("unit"); }), failure);
  // A fractional revision must be refused, not cut down to 1.
  EXPECT_EQ(refused([](json& j) { j["revision"] = 1.5; }), failure);
  EXPECT_EQ(refused([](json& j) { j["inputs"]["zone"] = 12; }), failure);
  EXPECT_EQ(refusal(error_of([&] { documents::read_data(R"({"locale":"fr-FR","locale":"fr-FR"})"); })), failure)
      << "a key given twice";
  EXPECT_EQ(refusal(error_of([&] { documents::read_data(std::string(documents::max_data_bytes + 1, ' ')); })),
            failure);
}

TEST(DocumentRenderer, ServesOnlyItsTemplate) {
  database_testing::LogCapture log(documents::log_target);
  // The first pair has the right id with another version, the second the right version with the id
  // in lower case. Both parts must match exactly, and each refusal leaves one line in the log.
  for (const auto& [id, version] : {std::pair{"ITE_MAINTENANCE", "1.0.4"}, std::pair{"ite_maintenance", "1.0.5"}}) {
    documents::IteDocumentData data = record();
    data.template_id = id;
    data.template_version = version;
    EXPECT_EQ(refusal(error_of([&] { documents::IteRenderer().render(data); })), failure) << id << " " << version;
  }
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Document: Unknown template", "Document: Unknown template"}));
  // Inputs and measurements may be empty: with the right template the renderer still produces a
  // PDF.
  documents::IteDocumentData bare = record();
  bare.inputs.clear();
  bare.measurements.clear();
  EXPECT_TRUE(documents::IteRenderer().render(bare).starts_with("%PDF-"));
}

// A renderer that runs `during` while it draws, as another window would.
class RendererWith final : public documents::DocumentRenderer {
 public:
  explicit RendererWith(std::function<void()> during) : during_(std::move(during)) {}
  std::string render(const documents::IteDocumentData& data) const override {
    // The callback runs once the data is loaded and before the PDF exists. What it changes is
    // therefore unknown to the loaded record and must be caught by the checks made after drawing.
    during_();
    return documents::IteRenderer().render(data);
  }

 private:
  // The callbacks in these tests capture locals by reference, so a renderer must not outlive the
  // test body that built it.
  std::function<void()> during_;
};

// Fixture for the tests that go through the registry: a workstation, in memory by default, with
// one active project that receives each sheet written by save.
class Documents : public projects_testing::Workstation {
 protected:
  explicit Documents(const std::string& database = ":memory:") : Workstation(database) {
    project_ = seed_project("active", "P-12");
    // The render cache belongs to the process and not to the workstation. Without this, a PDF
    // drawn in an earlier test could still take up room or answer a lookup here.
    documents::clear_cache();
  }

  // Null id and revision create a sheet; passing both updates that sheet. With snapshot set, the
  // saved state is also frozen as a numbered version.
  Reply save(const json& inputs, const json& id = nullptr, const json& revision = nullptr, bool snapshot = false) {
    json zone = inputs;
    zone["projectId"] = project_;
    return invoke("save_ite_sheet", {{"id", id}, {"revision", revision}, {"inputs", zone}, {"snapshot", snapshot}});
  }
  // A saved zone's id and revision.
  std::pair<std::string, std::int64_t> saved(const ite::Inputs& inputs = ite_testing::verified_zone()) {
    const Reply reply = save(inputs);
    // This check is non-fatal because an ASSERT macro returns without a value and cannot be used
    // in a function that returns a pair.
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return {reply.value["id"], reply.value["revision"]};
  }
  Reply publish(const std::string& sheet, std::int64_t revision) {
    return invoke("publish_ite_document", {{"sheetId", sheet}, {"revision", revision}});
  }
  // An empty result turns into the visible marker "<null>", so a comparison fails with a readable
  // difference instead of an exception.
  std::string text(const std::string& sql) {
    return state_->with_store("", [&](shell::Store& store) { return store.connection.query_optional_text(sql); })
        .value_or("<null>");
  }
  // Only the user held in the session is renamed, not the row in users. This lets a test tell the
  // validator's name, taken from the session, from the author's.
  void name_session(const std::string& first, const std::string& last) {
    state_->with_store("", [&](shell::Store& store) {
      store.session->user.first_name = first;
      store.session->user.last_name = last;
    });
  }
  std::optional<domain::AppError> publish_with(const std::string& sheet, std::int64_t revision,
                                               std::function<void()> during) {
    // Calls publish_document directly instead of using invoke, because a command leaves no way to
    // pass in a renderer. Returns the error, or nothing when publishing succeeds.
    return error_of([&] { documents::publish_document(*state_, sheet, revision, RendererWith(std::move(during))); });
  }

  std::string project_;
};

TEST_F(Documents, DataOfTheSheetOrOfAVersion) {
  const auto [sheet, revision] = saved();
  // Updating the sheet moves it from revision 1 to 2 and freezes that state as version 1, so the
  // two numbers checked below cannot be mistaken for each other.
  ASSERT_FALSE(save(ite_testing::reference_zone(), sheet, revision, true).failed);  // version 1, revision 2
  const auto load = [&](std::optional<std::int64_t> version) {
    return state_->with_store("", [&](shell::Store& store) {
      return documents::load_data(store.connection, sheet, version, now());
    });
  };
  const documents::IteDocumentData current = load(std::nullopt);
  const std::string stamp = text("SELECT updated_at FROM ite_sheets");
  // The document number is ITE, the year of the sheet's last update and the sheet id without its
  // dashes: id s-1 updated in 2026 gives ITE-2026-s1.
  std::string hex = sheet;
  std::erase(hex, '-');
  EXPECT_EQ(current.document_number, "ITE-" + stamp.substr(0, 4) + "-" + hex);
  // For the current sheet, revision is the number the next published document would take, 1 while
  // none exists. source_revision is the sheet's own counter, already at 2.
  EXPECT_EQ(current.revision, 1);
  EXPECT_EQ(current.source_revision, 2);
  EXPECT_EQ(current.author, "Anne Martin");
  EXPECT_EQ(current.author_id, admin_);
  // The record takes its creation time from the sheet's last update, not from the moment of
  // loading. Loading an unchanged sheet twice thus gives the same text, which the preview cache
  // depends on.
  EXPECT_EQ(current.created_at, stamp);
  EXPECT_EQ(current.source_updated_at, stamp);
  EXPECT_EQ(current.validator, std::nullopt);
  EXPECT_EQ(current.inputs.at("measured_uvePlus"), "70");
  // The sheet's second save carries one graded measurement, uvePlus. The verified zone of the
  // first save would have given seven.
  EXPECT_EQ(current.measurements.size(), 1u);
  EXPECT_EQ(current.measurements.at("uvePlus").unit, "V");

  const documents::IteDocumentData frozen = load(1);
  EXPECT_EQ(frozen.revision, 1) << "the version's number";
  EXPECT_EQ(frozen.source_revision, 2);
  EXPECT_EQ(frozen.inputs.at("measured_uvePlus"), "70");
  EXPECT_EQ(frozen.created_at, text("SELECT created_at FROM ite_versions"));

  EXPECT_EQ(refusal(error_of([&] { load(3); })), "Validation: Version introuvable.");
  EXPECT_EQ(refusal(error_of([&] {
              state_->with_store("", [&](shell::Store& store) {
                return documents::load_data(store.connection, "nowhere", std::nullopt, now());
              });
            })),
            "Validation: Fiche introuvable.");
  // The capture starts only now, so the refusals above cannot add to the count of one. The numeric
  // status makes the stored result unreadable, and the reason appears in the log alone.
  database_testing::LogCapture log(documents::log_target);
  execute("UPDATE ite_sheets SET result_json='{\"status\":1}'");
  EXPECT_EQ(refusal(error_of([&] { load(std::nullopt); })), failure);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(log.messages()[0].starts_with("Document: ")) << log.messages()[0];
}

TEST_F(Documents, PublishesAVerifiedZoneOnceForEachSheetRevision) {
  const auto [sheet, revision] = saved();
  execute(
      "INSERT INTO reference_documents VALUES('d-1','NT 9','Note','[]','',0,1,'id-admin','t','id-admin','t');"
      "INSERT INTO reference_editions VALUES('e-1','d-1','2022','{}',1,'id-admin','t','id-admin','t');"
      "INSERT INTO reference_usages VALUES('u-1','e-1','" + sheet + "','§1','Calcul','{}','id-admin','t')");
  // The session gets a name that differs from the author's, so the stored validator can be
  // recognised further down.
  name_session("Claire", "Dubois");
  const Reply first = publish(sheet, revision);
  ASSERT_FALSE(first.failed) << first.refusal();
  // Publishing the same sheet revision again returns the stored document. The counts below prove
  // that the second call added no artifact, no audit event and no copied reference usage.
  const Reply again = publish(sheet, revision);
  ASSERT_FALSE(again.failed) << again.refusal();
  EXPECT_EQ(again.value, first.value) << "the stored document";
  EXPECT_EQ(first.value["revision"], 1);
  EXPECT_EQ(first.value["sourceRevision"], revision);
  EXPECT_EQ(first.value["templateVersion"], "1.0.5");
  EXPECT_EQ(scalar("SELECT count(*) FROM document_artifacts"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='ite_document_published' AND entity_type='document'"),
            1);
  EXPECT_EQ(scalar("SELECT count(*) FROM reference_published_usages"), 1);
  EXPECT_EQ(text("SELECT sha256 FROM document_artifacts"), first.value["sha256"]);
  EXPECT_EQ(text("SELECT template_hash FROM document_artifacts"), documents::template_hash());
  EXPECT_EQ(text("SELECT validator_id||' '||author_id FROM document_artifacts"), admin_ + " " + admin_);
  const documents::IteDocumentData stored = documents::read_data(text("SELECT data_json FROM document_artifacts"));
  EXPECT_EQ(stored.validator, "Claire Dubois");
  EXPECT_EQ(stored.created_at, first.value["createdAt"]);
  EXPECT_EQ(stored.calculation.status, "VÉRIFIÉ") << "recomputed";
  EXPECT_EQ(stored.measurements.size(), 7u);

  // Saved again: the next revision, the same number.
  const Reply resaved = save(ite_testing::verified_zone(), sheet, revision);
  ASSERT_FALSE(resaved.failed) << resaved.refusal();
  // Saving identical inputs still raises the sheet's revision, so this is a new publication:
  // another id and document revision 2, under the number the sheet already had.
  const Reply second = publish(sheet, resaved.value["revision"]);
  ASSERT_FALSE(second.failed) << second.refusal();
  EXPECT_EQ(second.value["revision"], 2);
  EXPECT_NE(second.value["id"], first.value["id"]);
  EXPECT_EQ(second.value["documentNumber"], first.value["documentNumber"]);
}

TEST_F(Documents, PublishingRefusesBeforeItWrites) {
  const auto [verified, revision] = saved();
  const auto [pending, pending_revision] = saved(ite_testing::reference_zone());
  // Stored as verified, no longer graded so: the recomputation decides.
  execute("UPDATE ite_sheets SET result_json=(SELECT result_json FROM ite_sheets WHERE id='" + verified +
          "') WHERE id='" + pending + "'");
  // The sheet is saved in the active project and then moved by SQL into the completed one.
  // Publishing thus meets a verified zone at its current revision, with only the project standing
  // in the way.
  const std::string other = seed_project("completed", "P-9");
  const std::string closed = [&] {
    json zone = ite_testing::verified_zone();
    zone["projectId"] = project_;
    const std::string id = save(zone).value["id"];
    execute("UPDATE ite_sheets SET project_id='" + other + "' WHERE id='" + id + "'");
    return id;
  }();
  struct Case {
    const char* name;
    std::string sheet;
    std::int64_t revision;
    std::string refusal;
  };
  const Case cases[] = {
      {"stale revision", verified, revision + 1, "Validation: La fiche a changé. Actualisez avant publication."},
      {"not verified", pending, pending_revision,
       "Validation: Complétez les mesures conformes et confirmez le visa technique avant publication."},
      {"unknown sheet", "nowhere", 1, "Validation: Fiche introuvable."},
      {"closed project", closed, 1, "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
  };
  for (const Case& c : cases) EXPECT_EQ(publish(c.sheet, c.revision).refusal(), c.refusal) << c.name;
  // The reader signs in last, because the cases above need an account that may publish. The same
  // sheet and revision would be accepted from such an account.
  sign_in(reader_);
  EXPECT_EQ(publish(verified, revision).refusal(), "Forbidden: Le compte lecteur ne peut pas publier une fiche.");
  // Counted after all five refusals: none of them may leave a document or an audit event behind.
  EXPECT_EQ(scalar("SELECT count(*) FROM document_artifacts"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='ite_document_published'"), 0);
}

TEST_F(Documents, PublishingChecksAgainWhatChangedWhileDrawing) {
  const auto [sheet, revision] = saved();
  // Each callback makes one change between loading and storing. Publishing has to compare session,
  // role, sheet and project with the database again before it writes, or it would store a document
  // that is already out of date.
  const struct {
    const char* name;
    std::function<void()> during;
    std::string refusal;
  } cases[] = {
      {"another user", [&] { sign_in(technician_); }, "Forbidden: La session a changé. Recommencez la publication."},
      {"now a reader",
       [&] {
         // The user id stays the same and only the role changes. Signing in again puts the new
         // role into the session, and this too must count as a changed session.
         execute("UPDATE users SET role='reader' WHERE id='" + admin_ + "'");
         sign_in(admin_);
       },
       "Forbidden: La session a changé. Recommencez la publication."},
      {"saved meanwhile", [&] { execute("UPDATE ite_sheets SET revision=revision+1"); },
       "Validation: La fiche a changé pendant la génération. Réessayez."},
      {"deleted meanwhile", [&] { execute("UPDATE ite_sheets SET deleted_at='t'"); }, database_failure},
      {"project closed", [&] { execute("UPDATE projects SET status='archived'"); },
       "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(publish_with(sheet, revision, c.during)), c.refusal) << c.name;
    EXPECT_EQ(scalar("SELECT count(*) FROM document_artifacts"), 0) << c.name;
    // Undoes whatever any of the cases may have changed: role, project status, sheet revision and
    // deletion mark. Otherwise the next case would be refused for the previous case's reason.
    execute("UPDATE users SET role='admin' WHERE id='" + admin_ + "';UPDATE projects SET status='active';"
            "UPDATE ite_sheets SET revision=" + std::to_string(revision) + ",deleted_at=NULL");
    sign_in(admin_);
  }
  // With everything restored and a callback that does nothing, the same call succeeds, which shows
  // that the refusals came from the changes alone.
  EXPECT_EQ(refusal(publish_with(sheet, revision, [] {})), "");
}

TEST_F(Documents, ReadingChecksTheStoredHashBeforeAnyByteLeaves) {
  const auto [sheet, revision] = saved();
  const Reply published = publish(sheet, revision);
  ASSERT_FALSE(published.failed) << published.refusal();
  const std::string id = published.value["id"];
  const Reply read = invoke("read_ite_document", {{"id", id}});
  ASSERT_FALSE(read.failed) << read.refusal();
  // The digest is computed again over the bytes received, so it proves that the reply carries
  // exactly what was hashed at publication.
  EXPECT_EQ(documents::digest(std::string(read.bytes.begin(), read.bytes.end())), published.value["sha256"]);
  EXPECT_TRUE(std::string(read.bytes.begin(), read.bytes.end()).starts_with("%PDF-"));
  EXPECT_EQ(invoke("read_ite_document", {{"id", "nowhere"}}).refusal(), database_failure);

  // One byte of the stored PDF changed behind the program's back.
  execute("DROP TRIGGER document_artifacts_no_update;"
          "UPDATE document_artifacts SET pdf=X'255044462D312E370A';"
          "CREATE TRIGGER document_artifacts_no_update BEFORE UPDATE ON document_artifacts BEGIN SELECT "
          "RAISE(ABORT,'Immutable published document'); END;");
  database_testing::LogCapture log(documents::log_target);
  // The pdf column now holds nine other bytes while sha256 keeps its old value. The read must fail
  // without returning any bytes, and the mismatch is named only in the log.
  const Reply tampered = invoke("read_ite_document", {{"id", id}});
  EXPECT_EQ(tampered.refusal(), failure);
  EXPECT_TRUE(tampered.bytes.empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Document: Archive integrity mismatch"});

  bind();  // bound, without a grant for the project
  // The stored PDF still does not match its hash, yet the answer is Forbidden: the access refusal
  // comes before the integrity failure.
  EXPECT_EQ(invoke("read_ite_document", {{"id", id}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

TEST_F(Documents, ListsNewestFirstThenByRevision) {
  // The revision fills two columns, the document's and the sheet's. No sheet is saved in this
  // test, so the listing must work from the published rows alone.
  const auto row = [&](const std::string& id, const std::string& sheet, int revision, const std::string& at) {
    execute("INSERT INTO document_artifacts VALUES('" + id + "','" + sheet + "','" + project_ + "'," +
            std::to_string(revision) + "," + std::to_string(revision) +
            ",'ITE-1','ITE_MAINTENANCE','1.0.5','h','fr-FR','{}','a','v','" + at + "','" + id + "-sha',X'00')");
  };
  row("a", "s-1", 1, "2026-01-01T00:00:00Z");
  row("b", "s-1", 2, "2026-02-01T00:00:00Z");
  row("c", "s-2", 3, "2026-02-01T00:00:00Z");
  row("d", "s-gone", 1, "2025-01-01T00:00:00Z");
  const auto ids = [&](const json& sheet) {
    const Reply reply = invoke("list_ite_documents", {{"projectId", project_}, {"sheetId", sheet}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    std::vector<std::string> listed;
    for (const json& entry : reply.value) listed.push_back(entry["id"]);
    return listed;
  };
  // Rows b and c share a time, so the higher revision comes first: c with 3, then b with 2. The
  // older a and d follow by date. A null sheet id lists the whole project.
  EXPECT_EQ(ids(nullptr), (std::vector<std::string>{"c", "b", "a", "d"}));
  EXPECT_EQ(ids("s-1"), (std::vector<std::string>{"b", "a"}));
  // JSON objects compare by content, so this fixes the exact set of keys in an entry. An
  // additional one, such as the stored data, would fail the test.
  EXPECT_EQ(invoke("list_ite_documents", {{"projectId", project_}, {"sheetId", "s-1"}}).value[0],
            json::parse(R"({"id":"b","revision":2,"sourceRevision":2,"documentNumber":"ITE-1",)"
                        R"("templateVersion":"1.0.5","sha256":"b-sha","createdAt":"2026-02-01T00:00:00Z"})"));
  // The project has no documents. The refusal must therefore be distinct from an empty list, which
  // would hide the missing access.
  const std::string empty = seed_project("active", "P-3");
  bind();
  EXPECT_EQ(invoke("list_ite_documents", {{"projectId", empty}, {"sheetId", nullptr}}).refusal(),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
}

TEST_F(Documents, PreviewsComeFromTheCacheUntilTheSessionLocks) {
  const auto [sheet, revision] = saved();
  const auto preview = [&] {
    const Reply reply = invoke("preview_ite_document", {{"sheetId", sheet}, {"version", nullptr}});
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  };
  const json first = preview();
  const json second = preview();
  EXPECT_FALSE(first["cached"]);
  EXPECT_TRUE(second["cached"]);
  EXPECT_EQ(second["key"], first["key"]);
  EXPECT_EQ(second["bytes"], first["bytes"]);
  EXPECT_EQ(first["bytes"][0], 0x25) << "%PDF-";
  EXPECT_TRUE(first["generatedMs"].is_number_unsigned());

  // The technician's first preview draws and caches an entry under that user. After the lock the
  // same user returns, so a miss then can only mean that the cache was emptied.
  sign_in(technician_);
  EXPECT_FALSE(preview()["cached"]) << "another user, another key";
  ASSERT_FALSE(invoke("lock_session", json::object()).failed);
  sign_in(technician_);
  EXPECT_FALSE(preview()["cached"]) << "the lock emptied the cache";
  // The preview just above is cached with document revision 1. Publishing makes the next one 2,
  // which changes the record's JSON and so its key, although the sheet itself is untouched.
  ASSERT_FALSE(publish(sheet, revision).failed);
  EXPECT_FALSE(preview()["cached"]) << "the next document revision changes the data";
  EXPECT_EQ(invoke("preview_ite_document", {{"sheetId", sheet}, {"version", 9}}).refusal(),
            "Validation: Version introuvable.");
}

TEST_F(Documents, APreviewIsDroppedWhenTheSessionOrTheAccessChanged) {
  const auto [sheet, revision] = saved();
  const auto preview_with = [&](std::function<void()> during) {
    return refusal(error_of([&] { documents::preview_document(*state_, sheet, std::nullopt, RendererWith(during)); }));
  };
  EXPECT_EQ(preview_with([&] { sign_in(technician_); }), "Session: La session a changé.");
  sign_in(admin_);
  // A hit would skip the renderer and with it the callback, so the second attempt needs an empty
  // cache.
  documents::clear_cache();
  EXPECT_EQ(preview_with([&] { bind(); }),
            "Forbidden: Chantier non autorisé ou habilitation locale à synchroniser. Les données et modifications en "
            "attente sont conservées.");
  EXPECT_EQ(documents::cache_usage().entries, 1u) << "the drawn PDF stays cached";
}

// Draws `size` bytes (the zone's input "size"), or fails on "fail"; counts
// its renders and the most that ran at once.
class SizedRenderer final : public documents::DocumentRenderer {
 public:
  std::string render(const documents::IteDocumentData& data) const override {
    const int running = ++running_;
    // Raises most_ to the highest count seen. With running 2 and most_ 1 it tries to store 2; if
    // another thread has stored 3 meanwhile, the failed exchange reloads seen as 3 and the loop
    // ends.
    for (int seen = most_; running > seen && !most_.compare_exchange_weak(seen, running);) {
    }
    ++renders_;
    // The pause keeps a slow render running long enough for overlapping ones to show up in most_.
    std::this_thread::sleep_for(std::chrono::milliseconds(data.inputs.contains("slow") ? 20 : 0));
    // Lowered before the possible throw, so a failed render is not counted as still running.
    --running_;
    if (data.inputs.contains("fail")) throw domain::AppError::storage("Impossible de préparer le PDF de maintenance.");
    return std::string(std::stoul(data.inputs.at("size")), 'x');
  }
  // The counters are mutable because render is const, and atomic because several threads may call
  // it together.
  mutable std::atomic<int> renders_{0};
  mutable std::atomic<int> running_{0};
  mutable std::atomic<int> most_{0};
};

class RenderCache : public testing::Test {
 protected:
  // The cache is shared by the whole process, so it is emptied on both sides of each test;
  // leftovers would upset the entry and byte counts.
  void SetUp() override { documents::clear_cache(); }
  void TearDown() override { documents::clear_cache(); }
  static documents::IteDocumentData sized(const std::string& marker, std::size_t size) {
    documents::IteDocumentData data = record(marker);
    // The size is an input, so it decides both how many bytes are drawn and, through the JSON
    // text, the key. The same marker with two sizes makes two entries.
    data.inputs["size"] = std::to_string(size);
    return data;
  }
  documents::Preview render(const std::string& marker, std::size_t size = 10, const std::string& user = "u") {
    return documents::cached_render(sized(marker, size), user, renderer_);
  }
  SizedRenderer renderer_;
};

TEST_F(RenderCache, KeysTellUsersTemplatesAndEveryField) {
  const documents::Preview first = render("a");
  EXPECT_EQ(first.key, documents::digest("u:" + documents::template_hash() + ":" + documents::json(sized("a", 10))));
  EXPECT_FALSE(first.cached);
  const documents::Preview hit = render("a");
  EXPECT_TRUE(hit.cached);
  EXPECT_EQ(hit.bytes, first.bytes);
  EXPECT_NE(render("a", 10, "v").key, first.key);
  documents::IteDocumentData later = sized("a", 10);
  later.source_revision += 1;  // nothing drawn changes
  EXPECT_FALSE(documents::cached_render(later, "u", renderer_).cached);
  // Three draws: the first for user u, one for user v, and one for the raised source revision. The
  // repeated call was a hit and drew nothing.
  EXPECT_EQ(renderer_.renders_, 3);
}

TEST_F(RenderCache, KeepsEightEntriesAndDropsTheLeastRecentlyUsed) {
  for (int i = 0; i < 8; ++i) render(std::to_string(i));
  // The hit moves "0" to the recent end, which leaves "1" as the oldest of the eight.
  EXPECT_TRUE(render("0").cached) << "now the most recently used";
  render("8");  // evicts "1"
  EXPECT_EQ(documents::cache_usage().entries, 8u);
  EXPECT_TRUE(render("0").cached);
  // Checked last, because this miss draws "1" again and stores it, pushing out another entry.
  EXPECT_FALSE(render("1").cached);
}

// The lookup alone never draws: none on a miss, the entry (made the most
// recently used) on a hit.
TEST_F(RenderCache, ALookUpAloneNeverDraws) {
  EXPECT_FALSE(documents::cache_hit(sized("0", 10), "u"));
  for (int i = 0; i < 8; ++i) render(std::to_string(i));
  // The lookup alone must refresh "0". The order from oldest is then 1, 2 and so on up to 7, then
  // 0.
  const std::optional<documents::Preview> hit = documents::cache_hit(sized("0", 10), "u");
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->cached);
  const documents::Preview through_render = render("0");
  EXPECT_EQ(hit->bytes, through_render.bytes);
  EXPECT_EQ(hit->key, through_render.key);
  EXPECT_FALSE(documents::cache_hit(sized("0", 10), "v")) << "another user";
  // Eight draws filled the cache; the lookups and the one hit through render added none.
  EXPECT_EQ(renderer_.renders_, 8);
  ASSERT_TRUE(documents::cache_hit(sized("1", 10), "u"));
  render("8");  // evicts "2", the least recently used now
  EXPECT_TRUE(documents::cache_hit(sized("1", 10), "u"));
  EXPECT_FALSE(documents::cache_hit(sized("2", 10), "u"));
}

TEST_F(RenderCache, KeepsAtMostSixteenMillionBytes) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    documents::CacheUsage after;
    bool last_cached_again;
  };
  // First case: 10 + 20 + 16,000,000 is over the budget, so both small entries go and the large
  // one fits exactly. Second: the same eviction happens, but 16,000,001 alone is still too much
  // and nothing remains. Third: 18,000,000 is over, so the oldest goes and 12,000,000 stay.
  const Case cases[] = {
      {"exactly the budget evicts every other", {10, 20, 16'000'000}, {1, 16'000'000}, true},
      {"one byte more is not kept, and eviction runs first", {10, 20, 16'000'001}, {0, 0}, false},
      {"three of six million keep two", {6'000'000, 6'000'000, 6'000'000}, {2, 12'000'000}, true},
  };
  for (const Case& c : cases) {
    documents::clear_cache();
    for (std::size_t i = 0; i < c.sizes.size(); ++i) render(c.name + std::to_string(i), c.sizes[i]);
    // Read before the render below, which on a miss could itself change what the cache holds.
    const documents::CacheUsage usage = documents::cache_usage();
    EXPECT_EQ(usage.entries, c.after.entries) << c.name;
    EXPECT_EQ(usage.bytes, c.after.bytes) << c.name;
    const std::size_t last = c.sizes.size() - 1;
    EXPECT_EQ(render(c.name + std::to_string(last), c.sizes[last]).cached, c.last_cached_again) << c.name;
  }
}

// No lock stays held after a failure: the failed render changes nothing
// and the next call, hit or miss, works.
TEST_F(RenderCache, AFailedRenderLeavesTheCacheAsItWas) {
  render("a");
  documents::IteDocumentData failing = sized("b", 10);
  // The extra input is part of the key, so the failing record and the plain "b" rendered at the
  // end are separate entries.
  failing.inputs["fail"] = "1";
  EXPECT_EQ(refusal(error_of([&] { documents::cached_render(failing, "u", renderer_); })),
            "Storage: Impossible de préparer le PDF de maintenance.");
  EXPECT_EQ(documents::cache_usage().entries, 1u);
  // One hit and one miss follow the failure, covering both paths; a lock still held would make the
  // test hang here.
  EXPECT_TRUE(render("a").cached);
  EXPECT_FALSE(render("b").cached);
}

TEST_F(RenderCache, RendersOneAtATimeAndServesHitsMeanwhile) {
  render("hit");
  std::vector<std::thread> threads;
  // Six different markers give six misses. Together with "hit" they make seven entries, under the
  // limit of eight, so "hit" cannot be evicted while the loop below asks for it.
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      documents::IteDocumentData data = sized("slow" + std::to_string(i), 10);
      data.inputs["slow"] = "1";
      documents::cached_render(data, "u", renderer_);
    });
  // These calls must be answered from the cache even while a slow render is under way in another
  // thread.
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(render("hit").cached);
  // Joined before the counter is read, so all six renders are included, and before the locals the
  // threads refer to go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(renderer_.most_, 1);
  documents::clear_cache();
  EXPECT_EQ(documents::cache_usage().entries, 0u);
  EXPECT_FALSE(render("hit").cached);
}

}  // namespace documents_test

namespace documents_outside_test {

using nlohmann::json;

// The database file of outside/check_documents.py, or memory when it does not run.
std::string outside_database() {
  const char* folder = std::getenv("CORVANTILE_ITE_DOCUMENTS_DIR");
  // Without the variable the fixture opens a database in memory, so an ordinary run leaves no
  // file.
  return folder == nullptr ? ":memory:" : (std::filesystem::path(folder) / "documents.sqlite").string();
}

class IteDocumentsOutside : public projects_testing::Workstation {
 protected:
  IteDocumentsOutside() : Workstation(outside_database()) {}
};

// One verified zone published by Claire Dubois, for qpdf, pdftotext and sqlite3.
TEST_F(IteDocumentsOutside, LeavesAPublishedDocument) {
  // The fixture is already built at this point, which is why the database path needs its own
  // fallback as well as this skip.
  if (std::getenv("CORVANTILE_ITE_DOCUMENTS_DIR") == nullptr) GTEST_SKIP() << "run by check_documents.py";
  json zone = ite_testing::verified_zone();
  zone["projectId"] = seed_project();
  const projects_testing::Reply saved =
      invoke("save_ite_sheet", {{"id", nullptr}, {"revision", nullptr}, {"inputs", zone}, {"snapshot", false}});
  ASSERT_FALSE(saved.failed) << saved.refusal();
  // The session's name is what publishing records as the validator, so it has to be set before the
  // publish call.
  state_->with_store("", [&](shell::Store& store) {
    store.session->user.first_name = "Claire";
    store.session->user.last_name = "Dubois";
  });
  const projects_testing::Reply published =
      invoke("publish_ite_document", {{"sheetId", saved.value["id"]}, {"revision", saved.value["revision"]}});
  ASSERT_FALSE(published.failed) << published.refusal();
}

}  // namespace documents_outside_test
