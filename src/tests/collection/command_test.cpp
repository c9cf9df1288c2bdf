// management_collection against the documentary double: the checks before
// any request, the stages on a three-page collection, what the result writes
// back into the version, the page cache that spares a second reading every
// request, a fatal refusal that ends the page stage, the cancellation, and
// the batches and title-block pages read four at a time: stops, stopping
// failures and an early end with requests in flight, then the resumption.
#include "collection/reading/reading.hpp"
#include "tests/cahier_vt/documentary_desk.hpp"
#include "tests/collection/pdfs.hpp"
#include "tests/management/folder.hpp"
#include "local_storage/write_gate.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace collection_command_test {

using documentary_testing::project;
using nlohmann::json;

// Runs collection readings through the application's own commands while a double answers the OCR
// requests, then compares three traces: the requests the double logged, the pages cached in
// document_ocr_pages and the text of the answer. A PDF is written to a temporary folder, imported,
// and read by document and version id. Rules set on the double fail, hold or delay chosen
// requests, and the pace object shared with the application sets how many may be in flight. Since
// some readings run on a second thread, progress events are collected under a lock and polled by
// the test.
class CollectionCommand : public documentary_testing::DocumentaryDesk {
 protected:
  CollectionCommand()
      : folder_(std::filesystem::temp_directory_path() / ("collection-" + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(folder_);
    // The import of a section starting with "200." names poste-1 as its group, so that
    // installation has to exist in the project first.
    state().with_store("", [](shell::Store& store) {
      store.connection.execute(
          "INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) "
          "VALUES('poste-1',?1,'{\"name\":\"Poste 1\"}','t','t')",
          project);
    });
    doubles_->control({{"op", "set"}, {"collection_rules", json::array()}, {"collection_faults", json::array()}});
    pace_->waits = {};
    // The application receives the same shared object that the fixture keeps, so a test can change
    // in_flight later through pace_ and the next reading sees it.
    app().states().manage(pace_);
    app().route(
        [this](std::string_view event, std::string_view payload) {
          if (event != "management-collection") return;
          // A reading may run on another thread than the test, which looks through events_ at the
          // same time; both sides take this lock.
          const std::lock_guard held(events_lock_);
          events_.push_back(json::parse(payload));
        },
        [](int) {});
  }
  ~CollectionCommand() override {
    // The route's callback captures `this`, so it is detached before the folder and the members it
    // writes to go away.
    app().route({}, {});
    std::filesystem::remove_all(folder_);
  }

  // Returns the view as an object, or the refusal as a JSON string when the answer does not start
  // with a brace. Callers check for an object or for "id" before they index into it, so that a
  // refused import fails with its message.
  json imported(const std::string& section, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = folder_ / name;
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // import opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    json arguments = {{"projectId", project}, {"sectionCode", section}, {"path", path.string()}, {"indice", "?"}};
    if (section.starts_with("200.")) arguments["group"] = "poste-1";
    const std::string answer = answer_text("management_import", arguments);
    return answer.starts_with("{") ? json::parse(answer) : json(answer);
  }
  // Reads the last version in the view it is given and blocks until the reading is over. The
  // answer is raw text because a refusal is not JSON.
  std::string read(const json& view) {
    return answer_text("management_collection",
                       {{"id", view["id"]}, {"versionId", view["document"]["versions"].back()["id"]}});
  }
  std::size_t requests() { return doubles_->requests("/v1/management/ocr").size(); }

  /// "<kind> <name>" of each collection request since the last clear, with its count.
  std::map<std::string, int> posted() {
    std::map<std::string, int> out;
    for (const json& request : doubles_->requests("/v1/management/ocr")) {
      const json& asked = request["collection"];
      // operator[] starts a new name at zero, so a request that was posted again shows up as a
      // count above one.
      ++out[asked["kind"].get<std::string>() + " " + asked["name"].get<std::string>()];
    }
    return out;
  }
  /// The cached pages of the document, by step.
  std::map<std::string, std::set<std::int64_t>> kept(const std::string& document) {
    std::map<std::string, std::set<std::int64_t>> out;
    state().with_store("", [&](shell::Store& store) {
      sqlite::Statement rows = store.connection.prepare("SELECT step,page FROM document_ocr_pages WHERE document_id=?1");
      rows.bind(1, document);
      while (rows.step()) out[rows.column_text(0)].insert(rows.column_int(1));
    });
    return out;
  }
  /// Whether the document's reading has sent the event (phase, done).
  bool seen(const std::string& document, const std::string& phase, std::size_t done) {
    const std::lock_guard held(events_lock_);
    // Searches every event so far, so an event that came before the call still counts. `done` must
    // match exactly, and the document id keeps apart the readings of several documents in one
    // test.
    return std::ranges::any_of(
        events_, [&](const json& e) { return e["id"] == document && e["phase"] == phase && e["done"] == done; });
  }
  /// Polls `done` for at most 30 s.
  template <class Done>
  static bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      // The condition is tried before the deadline, so it gets at least one chance, and a failure
      // comes back as false instead of hanging the test.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::filesystem::path folder_;
  std::shared_ptr<collection::Pace> pace_ = std::make_shared<collection::Pace>();
  std::mutex events_lock_;
  std::vector<json> events_;
};

const std::vector<std::string> a4_pages = {"/MediaBox [0 0 595 842]", "/MediaBox [0 0 595 842]",
                                           "/MediaBox [0 0 595 842]"};

TEST_F(CollectionCommand, ReadsTheStagesAndWritesTheResultBack) {
  const json view = imported("200.PT", "collection.pdf", collection_testing::make_pdf(a4_pages));
  ASSERT_TRUE(view.contains("id")) << view;
  // The double's texts are keyed by file name and page range, one text per page of the batch, and
  // its annotations by single page. Page 2 carries the folio list, so it gets a title-block
  // request along with page 1; page 3 has only the mark "E12 FOLIO 1" and gets none.
  doubles_->control({{"op", "set"},
                     {"collection_markdown",
                      {{"collection.pdf p1-3",
                        {"Couverture", "Liste des folios insérés\n| Folio 1 | 1 | + |\n| Folio 2 | 2 | + |",
                         "E12 FOLIO 1"}}}},
                     {"collection_annotations",
                      {{"collection.pdf p1", {{"nature", "couverture"}, {"indice", "B"}, {"date", "2024-05-06"}}},
                       {"collection.pdf p2",
                        {{"nature", "document"}, {"code", "E12"}, {"titre", "Schémas"}}}}}});
  const json written = json::parse(read(view));
  ASSERT_TRUE(written.contains("document")) << written;
  // One batch of three pages, then the two title-block pages one by one.
  EXPECT_EQ(requests(), 3u);
  const json& version = written["document"]["versions"][0];
  // The import gave "?" as indice; "B" and the date come from the annotation of the cover on page
  // 1.
  EXPECT_EQ(version["indice"], "B");
  EXPECT_EQ(version["date"], "2024-05-06");
  const json& collection = version["extract"]["collection"];
  EXPECT_EQ(collection["couverture"], 1);
  // The pair is folio and page: folio 1 of E12 was found on page 3. Folio 2 is marked present in
  // the list, but no page bears its mark, which yields the anomaly below.
  EXPECT_EQ(collection["folios"], json::parse(R"([{"code":"E12","pages":[[1,3]]}])"));
  EXPECT_EQ(collection["anomalies"],
            json({"E12 : folio(s) 2 marqué(s) présent(s) mais introuvable(s) dans le PDF."}));
  EXPECT_EQ(collection["gardes"][0]["lignes"][0]["page"], 3);
  EXPECT_EQ(collection["zones"], false);
  EXPECT_TRUE(version.contains("textHash"));

  // Everything is cached now: a second reading sends nothing.
  const json again = json::parse(read(written));
  ASSERT_TRUE(again.contains("document")) << again;
  // The log was not cleared, so a total that stays at three means the second reading posted
  // nothing.
  EXPECT_EQ(requests(), 3u);
  EXPECT_EQ(again["document"]["versions"][0]["extract"], version["extract"]);
}

TEST_F(CollectionCommand, AFatalRefusalEndsThePageStage) {
  const json view = imported("200.DEX", "dossier.pdf", collection_testing::make_pdf(a4_pages));
  doubles_->control({{"op", "set"}, {"collection_faults", {{{"status", 401}}}}});
  EXPECT_EQ(read(view),
            "Validation: Lecture interrompue : OCR (HTTP 401) : session expirée : reconnectez votre compte. "
            "Les 0 pages déjà lues sont gardées pour la reprise.");
  // All three pages fit in one batch, and a 401 is not tried again, so a single request is posted.
  EXPECT_EQ(requests(), 1u);
  // The reading is over: a new one may start, and a cancel changes nothing.
  EXPECT_EQ(answer_text("management_collection_cancel", {{"id", view["id"]}}), "null");
}

TEST_F(CollectionCommand, ChecksComeBeforeAnyRequest) {
  const json report = imported("110", "rapport.pdf", collection_testing::make_pdf(a4_pages));
  ASSERT_TRUE(report.is_object()) << report;
  EXPECT_EQ(read(report), "Validation: La lecture de collection concerne les PT, DEX et PVI des Données d'entrée.");
  const json image = imported("200.PT", "plan.png", management_testing::png_bytes());
  ASSERT_TRUE(image.is_object()) << image;
  EXPECT_EQ(read(image), "Validation: La lecture de collection concerne un PDF.");
  const json broken = imported("200.PT", "faux.pdf", management_testing::pdf_bytes());
  ASSERT_TRUE(broken.is_object()) << broken;
  // The import accepts these bytes as a PDF; only the reading finds that it cannot open them.
  EXPECT_EQ(read(broken), "Validation: PDF illisible : la lecture de la collection est impossible.");
  // The document is the unreadable one, yet the answer is about the version, so the version is
  // looked up before the PDF is opened.
  EXPECT_EQ(answer_text("management_collection", {{"id", broken["id"]}, {"versionId", "autre"}}),
            "Validation: Version introuvable.");
  // The role changes only now because the imports above need an account that may write. The reader
  // is refused before the broken PDF is noticed.
  state().with_store("", [](shell::Store& store) { store.session->user.role = domain::Role::reader; });
  EXPECT_EQ(read(broken), "Forbidden: Le compte lecteur est en consultation seule.");
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(answer_text("management_collection_cancel", {{"id", "jamais lu"}}), "null");
}

// Eight pages 4,200 points wide: five tiles each, so each page is a batch of
// its own and its request is named after it.
std::vector<std::string> wide_pages(int mark) {
  // The mark changes the bytes, so that PDFs imported under the same name, lot.pdf, are still
  // different files.
  return std::vector<std::string>(8, "/MediaBox [0 0 4200 842] /Mark " + std::to_string(mark));
}

// Builds the expected counterpart of posted() with the same key format: kind "pages" and page 3
// give "pages lot.pdf p3" with the count 1.
std::map<std::string, int> each_once(const std::string& kind, const std::set<std::int64_t>& pages) {
  std::map<std::string, int> out;
  for (const std::int64_t page : pages) out[kind + " lot.pdf p" + std::to_string(page)] = 1;
  return out;
}

std::map<std::string, int> joined(std::initializer_list<std::map<std::string, int>> parts) {
  std::map<std::string, int> out;
  // insert keeps the value already there, so the parts must not share a key; a request expected
  // four times must not also be listed in an each_once part.
  for (const auto& part : parts) out.insert(part.begin(), part.end());
  return out;
}

// With an empty name the rule has no "name" member and covers the requests of that kind that no
// named rule singles out. `what` is copied, so one fault can serve several rules.
json rule(const std::string& kind, const std::string& name, const json& what) {
  json out = what;
  out["kind"] = kind;
  if (!name.empty()) out["name"] = "lot.pdf " + name;
  return out;
}

TEST_F(CollectionCommand, BatchesInFlightEndTheStageAsTheyEndAndTheReadingResumes) {
  // What the test does while the reading runs: waits for the event (phase,
  // done), or with no phase until the double holds `done` requests at once;
  // then asks for the stop or pauses writes as an update does, and lets the
  // requests held under `release` go on.
  struct Step {
    std::string phase;
    std::size_t done = 0;
    bool cancel = false;
    bool pause = false;
    std::string release;
  };
  struct Case {
    std::string name;
    std::size_t in_flight;
    json rules;
    bool title_blocks;  // pages 2 to 6 name a folio list
    std::optional<Step> step;
    std::string answer;  // empty: the result is written
    std::set<std::int64_t> pages_kept, gardes_kept;
    std::map<std::string, int> posted;
  };
  // A 500 is worth another try: a batch that keeps failing is posted four times before it counts
  // as one without a page, hence the 4 in the expected requests. The 401 and 403 cases expect a
  // single post.
  const json fault = {{"status", 500}};
  const std::set<std::int64_t> all = {1, 2, 3, 4, 5, 6, 7, 8};
  // The second case depends on the order in which batches end. Pages 1, 3 and 4 fail while page 2
  // is held, and each free place is taken by the next page, so 5 and 6 start and are held too. The
  // third failure in a row ends the stage; 2, 5 and 6 are then released and kept, and 7 and 8 are
  // never posted. Counted in page order, page 2 would have stood between the failures and the
  // limit of three would not have been reached.
  const std::vector<Case> cases = {
      {"a stop while four batches are in flight: their answers come after it and are kept", 4,
       {rule("pages", "", {{"hold", "stop"}})}, false, Step{"", 4, true, false, "stop"},
       "Validation: Lecture arrêtée : 4 pages sur 8 lues et gardées pour la reprise.", {1, 2, 3, 4}, {},
       each_once("pages", {1, 2, 3, 4})},
      {"three batches without a page in the order they end, not in batch order", 4,
       {rule("pages", "p1", fault), rule("pages", "p3", fault), rule("pages", "p4", fault),
        rule("pages", "", {{"hold", "failures"}})},
       false, Step{"pages", 3, false, false, "failures"},
       "Validation: Lecture interrompue : OCR (HTTP 500) : la lecture a échoué. Les 3 pages déjà lues sont gardées "
       "pour la reprise.",
       {2, 5, 6}, {},
       joined({each_once("pages", {2, 5, 6}),
               {{"pages lot.pdf p1", 4}, {"pages lot.pdf p3", 4}, {"pages lot.pdf p4", 4}}})},
      {"a fatal refusal: the batches in flight end and are kept, none starts after it", 4,
       {rule("pages", "p2", {{"status", 401}}), rule("pages", "", {{"hold", "fatal"}})}, false,
       Step{"pages", 1, false, false, "fatal"},
       "Validation: Lecture interrompue : OCR (HTTP 401) : session expirée : reconnectez votre compte. Les 3 pages "
       "déjà lues sont gardées pour la reprise.",
       {1, 3, 4}, {}, each_once("pages", {1, 2, 3, 4})},
      {"one at a time, a batch read resets the failure counter", 1,
       {rule("pages", "p1", fault), rule("pages", "p2", fault), rule("pages", "p4", fault), rule("pages", "p5", fault)},
       false, std::nullopt, "", {3, 6, 7, 8}, {1},
       joined({each_once("pages", {3, 6, 7, 8}), each_once("garde", {1}),
               {{"pages lot.pdf p1", 4}, {"pages lot.pdf p2", 4}, {"pages lot.pdf p4", 4}, {"pages lot.pdf p5", 4}}})},
      {"a stop while four title-block pages are in flight", 4, {rule("garde", "", {{"hold", "stop-gardes"}})}, true,
       Step{"", 4, true, false, "stop-gardes"},
       "Validation: Lecture arrêtée : les pages déjà lues sont gardées pour la reprise.", all, {1, 2, 3, 4},
       joined({each_once("pages", all), each_once("garde", {1, 2, 3, 4})})},
      {"a fatal refusal of a title-block page", 4,
       {rule("garde", "p2", {{"status", 403}}), rule("garde", "", {{"hold", "fatal-gardes"}})}, true,
       Step{"gardes", 1, false, false, "fatal-gardes"},
       "Validation: Lecture interrompue : OCR (HTTP 403) : réservé au responsable VT du chantier, une fois le chantier "
       "synchronisé. Les pages déjà lues sont gardées pour la reprise.",
       all, {1, 3, 4}, joined({each_once("pages", all), each_once("garde", {1, 2, 3, 4})})},
      {"writes paused while four batches are in flight: the first refused keep ends the reading, nothing is written",
       4, {rule("pages", "", {{"hold", "paused"}})}, false, Step{"", 4, false, true, "paused"},
       "UpdatePaused: Mise à jour en préparation. Les écritures sont temporairement suspendues.", {}, {},
       each_once("pages", {1, 2, 3, 4})},
  };
  int mark = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json markdown = json::object();
    // The flag is part of the loop condition, so without title blocks the object stays empty and,
    // once set, replaces the markdown of the previous case. Each page is its own batch, so each
    // entry is a list of one text.
    for (int page = 2; c.title_blocks && page <= 6; ++page) {
      markdown["lot.pdf p" + std::to_string(page)] = {"Liste des folios insérés"};
    }
    doubles_->control({{"op", "set"}, {"collection_rules", c.rules}, {"collection_markdown", markdown}});
    doubles_->control({{"op", "clear"}});
    // With one place, the batches end in page order: 1 and 2 fail, 3 is read and resets the count,
    // 4 and 5 fail, 6 is read. Three failures in a row never occur, so the result is written
    // although four pages are missing.
    pace_->in_flight = c.in_flight;
    const json view = imported("200.PT", "lot.pdf", collection_testing::make_pdf(wide_pages(++mark)));
    ASSERT_TRUE(view.contains("id")) << view;
    const std::string document = view["id"];
    // The reading blocks until it ends, and it cannot end while its requests are held, so it runs
    // on its own thread while this one issues the stop and the release. The lambda refers to
    // `view`, which outlives it because get() is called in the same iteration.
    std::future<std::string> reading = std::async(std::launch::async, [&] { return read(view); });
    if (c.step) {
      const Step& step = *c.step;
      // Expected, not asserted: if the wait times out, the release below still runs and the
      // reading can finish.
      EXPECT_TRUE(eventually([&] {
        return step.phase.empty() ? doubles_->control({{"op", "collection"}})["now"] == step.done
                                  : seen(document, step.phase, step.done);
      }));
      if (step.cancel) {
        // The cancel answers at once, while the requests are still held. The stop or the pause has
        // to come before the release, or the batches could end first and the case would test
        // nothing.
        EXPECT_EQ(answer_text("management_collection_cancel", {{"id", document}}), "null");
      }
      if (step.pause) local_storage::write_gate::PAUSED = true;
      doubles_->control({{"op", "release"}, {"name", step.release}});
    }
    const std::string answer = reading.get();
    // The pause is a global switch. It is lifted once the first reading has ended, because the
    // second reading and the later cases have to write again.
    local_storage::write_gate::PAUSED = false;
    if (c.answer.empty()) {
      EXPECT_TRUE(answer.starts_with("{\"document\"")) << answer;
    } else {
      EXPECT_EQ(answer, c.answer);
    }
    // The case with one place follows cases with four, so the peak has to start again for each
    // case.
    EXPECT_LE(doubles_->control({{"op", "collection"}})["peak"].get<std::size_t>(), c.in_flight);
    EXPECT_EQ(posted(), c.posted);
    const auto cached = kept(document);
    EXPECT_EQ(cached.contains("page") ? cached.at("page") : std::set<std::int64_t>{}, c.pages_kept);
    EXPECT_EQ(cached.contains("garde") ? cached.at("garde") : std::set<std::int64_t>{}, c.gardes_kept);

    // Read again without faults: only what the cache lacks is posted, once.
    doubles_->control({{"op", "set"}, {"collection_rules", json::array()}});
    doubles_->control({{"op", "clear"}});
    std::set<std::int64_t> pages_left, gardes_left;
    // Needs both ranges sorted, which std::set guarantees. With pages 2, 5 and 6 kept, the second
    // reading must post 1, 3, 4, 7 and 8, once each.
    std::ranges::set_difference(all, c.pages_kept, std::inserter(pages_left, pages_left.end()));
    // Page 1 always gets a title-block request, the other pages only when their text names a folio
    // list, so the sets are 1 to 6 or 1 alone.
    const std::set<std::int64_t> gardes = c.title_blocks ? std::set<std::int64_t>{1, 2, 3, 4, 5, 6} : std::set<std::int64_t>{1};
    std::ranges::set_difference(gardes, c.gardes_kept, std::inserter(gardes_left, gardes_left.end()));
    const std::string again = read(view);
    EXPECT_TRUE(again.starts_with("{\"document\"")) << again;
    EXPECT_EQ(posted(), joined({each_once("pages", pages_left), each_once("garde", gardes_left)}));
  }
}

// The program's side of outside/check_reading.py, skipped unless the script
// names a folder in CORVANTILE_COLLECTION_OUTSIDE_DIR. Sixteen batches with
// the double answering each after 200 ms: a whole reading ("whole.json", the
// double's requests, and "whole-peak.json"), then a reading of another copy
// stopped once five batches have ended ("stopped.json", "stopped-peak.json",
// its answer in "stopped-answer.txt", its document in "document.txt" and the
// database copied to "stopped.sqlite"), then the same copy read again
// ("resumed.json").
class CollectionOutside : public CollectionCommand {};

TEST_F(CollectionOutside, WritesAWholeAStoppedAndAResumedReading) {
  const char* folder_text = std::getenv("CORVANTILE_COLLECTION_OUTSIDE_DIR");
  if (folder_text == nullptr) GTEST_SKIP() << "run by check_reading.py";
  const std::filesystem::path folder = folder_text;
  const auto pdf = [](int mark) {
    return collection_testing::make_pdf(std::vector<std::string>(16, "/MediaBox [0 0 4200 842] /Mark " + std::to_string(mark)));
  };
  const auto log = [&](const std::string& name) {
    // The double writes its own request log to the path it is given; the peak is fetched and
    // written here.
    doubles_->control({{"op", "log"}, {"file", (folder / (name + ".json")).string()}});
    std::ofstream(folder / (name + "-peak.json")) << doubles_->control({{"op", "collection"}}).dump();
  };
  // A fresh request log, every answer 200 ms late.
  const auto delayed = [&] {
    doubles_->control({{"op", "clear"}});
    doubles_->control({{"op", "rule"}, {"path", "/v1/management/ocr"}, {"delay_ms", 200}});
  };
  const json whole = imported("200.PT", "lot.pdf", pdf(1));
  ASSERT_TRUE(whole.contains("id")) << whole;
  delayed();
  EXPECT_TRUE(read(whole).starts_with("{\"document\""));
  log("whole");

  const json view = imported("200.PT", "lot.pdf", pdf(2));
  ASSERT_TRUE(view.contains("id")) << view;
  const std::string document = view["id"];
  delayed();
  std::future<std::string> reading = std::async(std::launch::async, [&] { return read(view); });
  EXPECT_TRUE(eventually([&] { return seen(document, "pages", 5); }));
  answer_text("management_collection_cancel", {{"id", document}});
  // get() waits for the stopped reading to end, so the log and the database copy that follow
  // include the batches that were still in flight at the stop.
  std::ofstream(folder / "stopped-answer.txt") << reading.get();
  log("stopped");
  state().with_store("", [&](shell::Store& store) {
    // VACUUM INTO writes a consistent copy while the database stays open, and fails if the target
    // already has content, so the folder must not hold an earlier run. It has to come before the
    // resumed reading, which adds pages.
    store.connection.execute("VACUUM INTO ?1", (folder / "stopped.sqlite").string());
  });
  std::ofstream(folder / "document.txt") << document;

  // Clears the log again, so resumed.json lists only what the resumption asked for.
  delayed();
  EXPECT_TRUE(read(view).starts_with("{\"document\""));
  log("resumed");
}

}  // namespace collection_command_test
