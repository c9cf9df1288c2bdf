// Accepted states of the kinds that rest on other stored rows: geo plans
// bound to the local files of their digests, files assembled from their
// chunks, notebook photos and acts, and management documents whose deletion
// purges their local data. Every refusal leaves the tables as they were.
#include "tests/business_sync/accepted_fixture.hpp"

#include "common/base64.hpp"
#include "geo/received_chunks.hpp"

#include <string>
#include <vector>

namespace accepted_kinds_test {

using namespace business_sync_testing;
using nlohmann::json;
namespace geo = sync_protocol::geo;
namespace cv = sync_protocol::cahier_vt;
namespace collaboration = sync_protocol::cahier_collaboration;
namespace pd = sync_protocol::project_document;

class AcceptedKinds : public Accepted {
 protected:
  /// Applies `states` as one page; the refusal's error, or none.
  std::optional<domain::AppError> refusal_of(std::vector<State> states) {
    return error_of([&] { apply(page_of(std::move(states))); });
  }
  std::vector<std::uint8_t> blob(const std::string& sql, const std::string& key) {
    sqlite::Statement row = db_.prepare(sql);
    row.bind(1, key);
    return row.step() ? row.column_blob(0) : std::vector<std::uint8_t>{};
  }
  std::optional<std::string> text(const std::string& sql, const std::string& key) {
    return db_.query_optional_text(sql, key);
  }
};

// ---- Geo plans

class AcceptedGeoPlans : public AcceptedKinds {
 protected:
  /// A shared plan citing `sources` (sender's id, digest), its one object
  /// citing the first as evidence.
  json plan(const std::vector<std::pair<std::string, std::string>>& sources,
            std::optional<std::string> evidence = std::nullopt) {
    json plan = json::parse(R"({"schema":1,"siteId":null,"centre":"","name":"Situation","revision":7,
        "archived":false,"coverage":[],"warnings":[],"layers":["track"],"locked":[],"shared":true})");
    plan["id"] = plan_id;
    plan["projectId"] = project_;
    plan["sources"] = json::array();
    for (const auto& [id, hash] : sources)
      plan["sources"].push_back({{"id", id}, {"name", "plan.pdf"}, {"kind", "pdf"}, {"size", 64}, {"hash", hash}});
    json object = json::parse(R"({"id":"o1","kind":"zone","decision":"pending","label":"Zone","warnings":[],
        "axis":"","pk":"","hidden":false,"x":0,"y":0,"x2":1,"y2":1,"dx":0,"dy":0,"pkMetres":null})");
    object["evidence"] = json::array({{{"sourceId", evidence.value_or(sources.front().first)}}});
    plan["objects"] = json::array({object});
    return plan;
  }
  State plan_state(json document, std::int64_t revision) {
    return state_of(geo::GeoPlan{std::move(document)}, plan_id, revision);
  }
  json stored_plan() {
    return json::parse(*text("SELECT document_json FROM geo_plans WHERE id=?1", plan_id));
  }

  const std::string plan_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string sender_source = "9b2c1d0e-3f4a-4b5c-8d6e-7f8091a2b3c4";
};

TEST_F(AcceptedGeoPlans, SourcesAndEvidenceNameTheLocalFilesAndTheRevisionIsLocal) {
  const auto bytes = file_bytes(64);
  const std::string local = add_source(bytes);
  apply(page_of({plan_state(plan({{sender_source, sha256_of(bytes)}}), 1)}));
  json stored = stored_plan();
  EXPECT_EQ(stored["sources"][0]["id"], local);
  EXPECT_EQ(stored["objects"][0]["evidence"][0]["sourceId"], local);
  EXPECT_EQ(stored["revision"], 1);
  EXPECT_EQ(scalar("SELECT revision FROM geo_plans"), 1);

  const State second = plan_state(plan({{sender_source, sha256_of(bytes)}}), 2);
  apply(page_of({second}));
  EXPECT_EQ(stored_plan()["revision"], 2);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_plan_history"), 2);
  EXPECT_EQ(text("SELECT document_json FROM geo_plan_history WHERE revision=2 AND plan_id=?1", plan_id),
            stored_plan().dump());

  // The same operation written again (a conflict resolved to it) is recorded once.
  sqlite::Transaction transaction(db_);
  business_sync::materialize(db_, second);
  transaction.commit();
  EXPECT_EQ(scalar("SELECT revision FROM geo_plans"), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_plan_history"), 2);
}

TEST_F(AcceptedGeoPlans, RefusedPlansLeaveNothing) {
  const auto bytes = file_bytes(64);
  add_source(bytes);
  const std::string hash = sha256_of(bytes);
  json other_id = plan({{sender_source, hash}});
  other_id["id"] = common::Uuid::v4().to_string();
  json other_project = plan({{sender_source, hash}});
  other_project["projectId"] = add_project();
  json no_hash = plan({{sender_source, hash}});
  no_hash["sources"][0].erase("hash");
  struct Case {
    const char* what;
    json document;
    domain::AppError error;
  };
  const Case cases[] = {
      {"evidence citing an unlisted source", plan({{sender_source, hash}}, common::Uuid::v4().to_string()),
       invalid_error()},
      {"another plan's id", other_id, invalid_error()},
      {"another project", other_project, invalid_error()},
      {"a file not stored here", plan({{sender_source, sha256_of(file_bytes(64, 9))}}), storage_error()},
      {"a source without its digest", no_hash, invalid_error()},
  };
  const auto before = dump();
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_of({plan_state(c.document, 1)}), c.error) << c.what;
    EXPECT_EQ(dump(), before) << c.what;
  }
}

// ---- Geo source chunks

class GeoChunks : public AcceptedKinds {
 protected:
  std::vector<geo::GeoSource> chunks_of(const std::vector<std::uint8_t>& bytes, const std::string& source_id) {
    return geo::cut_source({*common::Uuid::parse(source_id), "plan.pdf", sha256_of(bytes), "pdf"}, bytes);
  }
  State chunk_state(const geo::GeoSource& chunk, std::int64_t revision = 1) {
    return state_of(chunk, chunk.entity().to_string(), revision);
  }
  const std::string source = "3d2c1b0a-9f8e-4d7c-a6b5-c4d3e2f1a0b9";
};

TEST_F(GeoChunks, TheLastChunkAssemblesTheFileAndClearsTheChunks) {
  const auto bytes = file_bytes(262'145);
  const auto chunks = chunks_of(bytes, source);
  ASSERT_EQ(chunks.size(), 2u);
  apply(page_of({chunk_state(chunks[1])}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_source_chunks WHERE chunk_index=1"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_sources"), 0);

  apply(page_of({chunk_state(chunks[0])}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_source_chunks"), 0);
  const auto file = received_chunks::File::load(db_, project_, source);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->bytes, bytes);
  EXPECT_EQ(file->name, "plan.pdf");
}

TEST_F(GeoChunks, RefusedChunksLeaveNothing) {
  const auto bytes = file_bytes(262'145);
  const auto chunks = chunks_of(bytes, source);
  apply(page_of({chunk_state(chunks[0])}));
  geo::GeoSource differing = chunks[0];
  differing.name = "autre.pdf";
  geo::GeoSource unreadable = chunks[1];
  unreadable.data.back() = '*';
  // A one-chunk file whose source id is already a verified local file of other bytes.
  const auto local = file_bytes(10, 3);
  db_.execute("INSERT INTO geo_sources(id,project_id,name,sha256,kind,bytes) VALUES(?1,?2,'plan.pdf',?3,'pdf',?4)",
              "6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d", project_, sha256_of(local), local);
  const auto contradicting = chunks_of(file_bytes(10, 4), "6a5b4c3d-2e1f-4a0b-9c8d-7e6f5a4b3c2d").front();
  State other_entity = chunk_state(chunks[1]);
  other_entity.entity_id = common::Uuid::v4();
  struct Case {
    const char* what;
    State state;
    domain::AppError error;
  };
  const Case cases[] = {
      {"differs from the stored chunk", chunk_state(differing, 2), invalid_error()},
      {"not strict base64", chunk_state(unreadable), invalid_error()},
      {"another entity", other_entity, invalid_error()},
      {"contradicts a verified file", chunk_state(contradicting),
       domain::AppError::validation(std::string(received_chunks::differs_from_local))},
  };
  const auto before = dump();
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_of({c.state}), c.error) << c.what;
    EXPECT_EQ(dump(), before) << c.what;
  }
}

// ---- Notebook photos and acts

class NotebookStates : public AcceptedKinds {
 protected:
  cv::CahierVtPhoto photo(const std::string& data) {
    cv::CahierVtPhoto photo;
    photo.cahier_id = *common::Uuid::parse(notebook_id);
    photo.reserve_id = "r1";
    photo.name = "../../photo.jpg";
    photo.mime = "image/jpeg";
    photo.sha256 = "ab";
    photo.data = data;
    return photo;
  }
  cv::Reserve reserve(const std::vector<std::string>& photos) {
    cv::Reserve reserve;
    reserve.id = "r1";
    reserve.number = 1;
    reserve.identification = "Câble";
    for (const auto& id : photos) reserve.photos.push_back({id, id + ".jpg"});
    return reserve;
  }
  /// The stored notebook with reserve r1 showing `photos`, each stored.
  void store_notebook(const std::vector<std::string>& photos) {
    cv::CahierVt notebook;
    notebook.state = "execution";
    notebook.reserves = {reserve(photos)};
    db_.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                notebook_id, project_, common::to_text(notebook));
    for (const auto& id : photos)
      db_.execute(
          "INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
          "VALUES(?1,?2,?3,'r1','p.jpg','image/jpeg','ab',x'00','t')",
          id, project_, notebook_id);
  }
  collaboration::Received change_act(const std::vector<std::string>& photos) {
    collaboration::Received act;
    act.event.id = common::Uuid::v4();
    act.event.cahier_id = *common::Uuid::parse(notebook_id);
    act.event.actor = business_sync_testing::account;
    act.event.at = "2026-03-01T08:00:00Z";
    act.event.action.content = collaboration::ReserveChange{reserve(photos), {}, false, ""};
    act.received_at = "2026-03-01T08:00:01Z";
    return act;
  }
  State act_state(const collaboration::Received& act, std::int64_t revision = 1) {
    return state_of(act, act.event.id.to_string(), revision);
  }

  const std::string notebook_id = "1e2d3c4b-5a69-4788-97a6-b5c4d3e2f1a0";
};

TEST_F(NotebookStates, APhotoIsStoredOnceAndAPurgedOneErasedAgain) {
  const std::string first = common::Uuid::v4().to_string();
  const std::vector<std::uint8_t> picture{0xFF, 0xD8, 0xFF, 0x01};
  apply(page_of({state_of(photo(common::base64_encode(std::span<const std::uint8_t>(picture))), first, 1)}));
  EXPECT_EQ(blob("SELECT bytes FROM cahier_vt_photos WHERE id=?1", first), picture);
  EXPECT_EQ(text("SELECT name FROM cahier_vt_photos WHERE id=?1", first), "../../photo.jpg");
  apply(page_of({state_of(photo(common::base64_encode(std::span<const std::uint8_t>(file_bytes(8)))), first, 2)}));
  EXPECT_EQ(blob("SELECT bytes FROM cahier_vt_photos WHERE id=?1", first), picture);

  db_.execute("INSERT INTO cahier_vt_photo_purges(id,purged_at) VALUES(?1,'t')", first);
  apply(page_of({state_of(photo(common::base64_encode(std::span<const std::uint8_t>(picture))), first, 3)}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM cahier_vt_photos"), 0);

  const auto before = dump();
  EXPECT_EQ(refusal_of({state_of(photo("not base64!"), common::Uuid::v4().to_string(), 1)}), invalid_error());
  EXPECT_EQ(dump(), before);
}

TEST_F(NotebookStates, AReceivedReserveChangeDropsThePhotosItsMergedReserveNoLongerShows) {
  store_notebook({"p1", "p2"});
  const auto act = change_act({"p1"});
  apply(page_of({act_state(act)}));
  EXPECT_EQ(text("SELECT payload FROM cahier_vt_acts WHERE received=1 AND id=?1", act.event.id.to_string()),
            common::to_text(act));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM cahier_vt_photos WHERE id='p1'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM cahier_vt_photos WHERE id='p2'"), 0);

  // A second head of the same reserve (concurrent changes) drops nothing.
  db_.execute(
      "INSERT INTO cahier_vt_photos(id,project_id,cahier_id,reserve_id,name,mime,sha256,bytes,created_at) "
      "VALUES('p3',?1,?2,'r1','p.jpg','image/jpeg','ab',x'00','t')",
      project_, notebook_id);
  apply(page_of({act_state(change_act({}))}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM cahier_vt_photos"), 2);
}

TEST_F(NotebookStates, AnActOfAnUnreadableNotebookIsRefused) {
  store_notebook({});
  db_.execute("UPDATE cahiers_vt SET payload='{' WHERE id=?1", notebook_id);
  const auto before = dump();
  EXPECT_EQ(refusal_of({act_state(change_act({}))}), invalid_error());
  EXPECT_EQ(dump(), before);
}

TEST_F(NotebookStates, AnAcceptedReceiptMarksTheLocalActReceived) {
  store_notebook({});
  const auto act = change_act({});
  db_.execute("INSERT INTO cahier_vt_acts(id,project_id,cahier_id,payload,received) VALUES(?1,?2,?3,?4,0)",
              act.event.id.to_string(), project_, notebook_id, common::to_text(act));
  const auto operation = append_raw(operation_of(Payload{act}, act.event.id));
  auto received = act;
  received.reserve_number = 4;
  accept(receipt_of(operation, "accepted", act_state(received)));
  EXPECT_EQ(text("SELECT payload FROM cahier_vt_acts WHERE received=1 AND id=?1", act.event.id.to_string()),
            common::to_text(received));
}

// ---- Management documents

class ReceivedDocuments : public AcceptedKinds {
 protected:
  void index(const std::string& document) {
    db_.execute(
        "INSERT INTO project_document_passages(id,project_id,document_id,version_id,text_hash,page,text) "
        "VALUES(?1,?2,?3,'v1','h',1,'texte')",
        document + "-p", project_, document);
    db_.execute("INSERT INTO project_document_fts(id,project_id,text) VALUES(?1,?2,'texte')", document + "-p",
                project_);
    db_.execute(
        "INSERT INTO document_ocr_pages(project_id,document_id,source_hash,page,step,engine,payload,created_at) "
        "VALUES(?1,?2,'h',1,'page','e','{}','t')",
        project_, document);
  }
  std::int64_t derived_rows(const std::string& document) {
    return db_.query_int(
        "SELECT (SELECT COUNT(*) FROM project_document_passages WHERE document_id=?1)+"
        "(SELECT COUNT(*) FROM project_document_fts WHERE id=?1||'-p')+"
        "(SELECT COUNT(*) FROM document_ocr_pages WHERE document_id=?1)",
        document);
  }
  const std::string document_id = "5c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
};

TEST_F(ReceivedDocuments, ADeletedDocumentPurgesItsLocalDataAndTheFilesNothingElseCites) {
  const auto own_bytes = file_bytes(32, 1);
  const auto shared_bytes = file_bytes(32, 2);
  const std::string own = add_source(own_bytes);
  const std::string shared = add_source(shared_bytes);
  db_.execute("INSERT INTO geo_source_chunks(project_id,source_id,chunk_index,payload) VALUES(?1,?2,0,'{}')",
              project_, own);
  const auto live = document_of({version_of("v1", own, own_bytes), version_of("v2", shared, shared_bytes)});
  apply(page_of({state_of(live, document_id, 1)}));
  apply(page_of({state_of(live, document_id, 2)}));
  EXPECT_EQ(scalar("SELECT revision FROM project_documents"), 2);
  // Another document of the project cites the second file.
  const std::string other = common::Uuid::v4().to_string();
  apply(page_of({state_of(document_of({version_of("v9", shared, shared_bytes)}), other, 1)}));
  index(document_id);
  index(other);

  pd::ProjectDocument tombstone = document_of({});
  tombstone.deleted = true;
  apply(page_of({state_of(tombstone, document_id, 3)}));
  EXPECT_EQ(text("SELECT payload FROM project_documents WHERE id=?1", document_id), common::to_text(tombstone));
  EXPECT_EQ(derived_rows(document_id), 0);
  EXPECT_EQ(derived_rows(other), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_sources WHERE id='" + own + "'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_source_chunks"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_sources WHERE id='" + shared + "'"), 1);
}

TEST_F(ReceivedDocuments, AFileCitedByAGeoPlanOrAnUnreadableStoredDocumentIsKept) {
  const auto bytes = file_bytes(32, 1);
  const std::string source = add_source(bytes);
  pd::ProjectDocument tombstone = document_of({});
  tombstone.deleted = true;
  for (const bool unreadable : {false, true}) {
    const std::string id = common::Uuid::v4().to_string();
    apply(page_of({state_of(document_of({version_of("v1", source, bytes)}), id, 1)}));
    if (unreadable) {
      db_.execute("DELETE FROM geo_plans");
      db_.execute("UPDATE project_documents SET payload='{' WHERE id=?1", id);
    } else {
      db_.execute("INSERT INTO geo_plans(id,project_id,revision,document_json,updated_at) VALUES('g',?1,1,?2,'t')",
                  project_, json{{"sources", json::array({{{"id", source}}})}}.dump());
    }
    index(id);
    apply(page_of({state_of(tombstone, id, 2)}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM geo_sources"), 1) << unreadable;
    EXPECT_EQ(derived_rows(id), unreadable ? 3 : 0) << unreadable;
    db_.execute("DELETE FROM project_documents WHERE id=?1", id);
  }
}

}  // namespace accepted_kinds_test
