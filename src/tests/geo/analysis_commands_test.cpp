// The plan reading's native helpers through the registry: the project's
// analysis cache, the library index of a source, the documentary readings
// of an input document and a page read on the device by poppler and
// Tesseract, cached by digest and page.
#include "tests/geo/hand_pdf.hpp"
#include "tests/projects/fixture.hpp"

#include "geo/analysis.hpp"

#include "common/hash.hpp"
#include "common/json.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"
#include "sync_protocol/project_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace geo_analysis_commands_test {

using nlohmann::json;
using projects_testing::Reply;

// Exercises four registry commands by putting rows straight into the store or sending JSON
// arguments, then comparing the reply, the refusal and the rows left behind. A common fixture
// seeds one project per test and can reach the analysis cache both through its command and by SQL,
// so what is stored can be told from what is answered. Derived fixtures add the rows and the call
// of one further command. Where the bytes of an answer matter, tests call the geo functions inside
// with_store instead, since a reply's value is already parsed JSON.
constexpr const char* storage_refusal = "Storage: Impossible d’effectuer cette opération. Réessayez.";

// A one-page PDF of `width` × `height` points showing `text` in 28-point
// Helvetica at (30, 80) from the bottom-left.
std::string pdf_showing(const std::string& text, int width = 320, int height = 160) {
  // The text lands between the parentheses of a PDF string as it is, so it must hold no backslash
  // and no unbalanced parenthesis. /F1 is the font name one_page_pdf declares.
  return geo_testing::one_page_pdf(width, height, "BT /F1 28 Tf 30 80 Td (" + text + ") Tj ET");
}

// Reaches geo_analysis_cache from two sides: cache() goes through the command and its checks,
// while stored() and put_cached() use SQL and bypass them.
class GeoAnalysis : public projects_testing::Workstation {
 protected:
  // GoogleTest builds a new fixture for each test, and the Workstation base is complete before
  // this member is initialised, so seed_project() can already use it.
  GeoAnalysis() : project_(seed_project()) {}

  // A null value leaves "value" out of the arguments, which makes the call a read; this helper
  // therefore cannot write a JSON null. An empty project stands for the seeded one.
  Reply cache(const std::string& key, const json& value = nullptr, const std::string& project = "") {
    json arguments{{"projectId", project.empty() ? project_ : project}, {"key", key}};
    if (!value.is_null()) arguments["value"] = value;
    return invoke("geo_cache", arguments);
  }
  std::string stored(const std::string& key) {
    return state_->with_store("", [&](shell::Store& s) {
      return s.connection
          .query_optional_text("SELECT result_json FROM geo_analysis_cache WHERE project_id=?1 AND cache_key=?2",
                               project_, key)
          .value_or("<none>");
    });
  }
  // Plants a text without the command's checks, so a test can store what geo_cache would refuse.
  // The values are positional: project, key, text.
  void put_cached(const std::string& key, const std::string& text) {
    state_->with_store("", [&](shell::Store& s) {
      s.connection.execute("INSERT OR REPLACE INTO geo_analysis_cache VALUES(?1,?2,?3)", project_, key, text);
    });
  }
  // A source row as an import leaves it.
  std::string source(std::string_view bytes, const std::string& kind) {
    // A fresh id per call lets one test store several sources; callers keep the returned id to
    // name the row later.
    const std::string id = common::Uuid::v4().to_string();
    state_->with_store("", [&](shell::Store& s) {
      // The digest is computed from the same bytes that are stored, so the row agrees with itself.
      // The kind is taken on the caller's word and is not compared with the content.
      s.connection.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan',?3,?4,?5)", id, project_,
                           common::sha256_hex(bytes), kind,
                           std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    });
    return id;
  }

  std::string project_;
};

// Runs each key through a write, a look at the row and a read back, with refused keys checked on
// both the write and the read.
TEST_F(GeoAnalysis, TheCacheKeepsAnyValueUnderKeysOfAtMost500Bytes) {
  const json tile{{"lines", json::array()}, {"tokens", {{{"text", "C12"}, {"box", {1, 2, 3, 4.5}}}}}};
  // The limit is counted in bytes: 249 "é" of two bytes make 498, and "ab" brings the key to 500
  // bytes but just 251 characters. With "x" added it has 501 bytes and is refused, although it
  // still has far fewer than 500 characters.
  std::string five_hundred;
  while (five_hundred.size() < 498) five_hundred += "é";  // two bytes each
  five_hundred += "ab";
  struct Case {
    std::string key;
    json value;
    const char* refusal;  // "" when stored
  };
  // An empty key and the value false are here to show that neither is mistaken for something
  // absent.
  const std::vector<Case> cases{
      {R"(["geo-5","abc",1,"",[0,0,368,368],10])", tile, ""},
      {"", json::array({1, 2}), ""},
      {five_hundred, "mot", ""},
      {five_hundred + "x", "mot", "Validation: Clé d’analyse invalide."},
      {"nombre", 12.5, ""},
      {"faux", false, ""},
  };
  for (const Case& c : cases) {
    const Reply written = cache(c.key, c.value);
    EXPECT_EQ(written.refusal(), std::string_view(c.refusal).empty() ? "" : c.refusal) << c.key.size();
    if (written.failed) {
      EXPECT_EQ(stored(c.key), "<none>");
      EXPECT_EQ(cache(c.key).refusal(), c.refusal) << "a read checks the key too";
      // The remaining checks expect a stored row, which a refused key does not have.
      continue;
    }
    // A write answers null, so the value has to be read back with a second call.
    EXPECT_TRUE(written.value.is_null());
    EXPECT_EQ(stored(c.key), common::write_json(c.value)) << "kept compact";
    EXPECT_EQ(cache(c.key).value, c.value);
  }
  // A key never written is answered with null and no refusal. Both lines are needed, because a
  // null value alone would not show that the call succeeded.
  EXPECT_TRUE(cache("jamais écrit").value.is_null());
  EXPECT_FALSE(cache("jamais écrit").failed);

  // A second write replaces the value whole.
  ASSERT_FALSE(cache("", json{{"b", 1}}).failed);
  // The empty key held [1,2] from the table of cases, and nothing of it remains. The extra
  // parentheses keep the macro from splitting its arguments at the commas inside the braces.
  EXPECT_EQ(cache("").value, (json{{"b", 1}}));
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_analysis_cache WHERE cache_key=''"), 1);
}

TEST_F(GeoAnalysis, AValueOfMoreThan8000000BytesIsRefusedAndAStoredTextIsReadAgain) {
  // A JSON string of n characters is n + 2 bytes long.
  const std::string exact(8'000'000 - 2, 'a');
  // The request is put together as text so that the value's length is known to the byte: 7,999,998
  // letters and two quotes make exactly 8,000,000, which is still accepted.
  EXPECT_FALSE(invoke_text("geo_cache", R"({"projectId":")" + project_ + R"(","key":"k","value":")" + exact + "\"}")
                   .failed);
  // SQLite's length() counts characters of a text; the value is ASCII, so here this equals its
  // bytes.
  EXPECT_EQ(scalar("SELECT length(result_json) FROM geo_analysis_cache WHERE cache_key='k'"), 8'000'000);
  // One more letter gives 8,000,001 bytes and crosses the limit.
  EXPECT_EQ(invoke_text("geo_cache", R"({"projectId":")" + project_ + R"(","key":"k","value":")" + exact + "a\"}")
                .refusal(),
            "Validation: Analyse trop volumineuse.");
  EXPECT_EQ(scalar("SELECT length(result_json) FROM geo_analysis_cache WHERE cache_key='k'"), 8'000'000)
      << "the refused write changed nothing";

  // A truncated object, a repeated name, an empty text and two values in a row. The repeated name
  // matters because nlohmann's parser by itself accepts it and keeps the last value.
  for (const std::string text : {"{\"a\":", "{\"a\":1,\"a\":2}", "", "[1] [2]"}) {
    put_cached("abîmé", text);
    // A damaged entry is refused here and not treated as a miss, unlike in geo_local_ocr, which
    // reads the page again.
    EXPECT_EQ(cache("abîmé").refusal(), "Validation: Cache invalide.") << text;
  }
}

TEST_F(GeoAnalysis, ReadersReadTheCacheAndOtherProjectsAreRefused) {
  ASSERT_FALSE(cache("k", 1).failed);
  // The entry was written before the switch to the reader account, which may read it but not
  // replace it.
  sign_in(reader_);
  EXPECT_EQ(cache("k").value, 1);
  EXPECT_EQ(cache("k", 2).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  // Still the first value: the refusal came before anything was written.
  EXPECT_EQ(stored("k"), "1");
  // Back to an account that may write, so the next refusal is about the project and not the role.
  sign_in(admin_);
  EXPECT_EQ(cache("k", 1, "inconnu").refusal(), "Validation: Chantier inaccessible dans ce profil.");
  EXPECT_EQ(invoke("geo_index", {{"projectId", "inconnu"}, {"id", "x"}}).refusal(),
            "Validation: Chantier inaccessible dans ce profil.");
  bind();  // bound without a grant for the project
  // Compares only the start of the message, and prints the whole of it on failure.
  EXPECT_TRUE(cache("k").refusal().starts_with("Forbidden: Chantier non autorisé")) << cache("k").refusal();
}

// An active search index of the library whose descriptor names `source_sha`.
struct LibraryIndex {
  // The exact bytes the descriptor's digest and size are taken from. Changing them without the
  // descriptor makes the pair disagree.
  std::string blob;
  json descriptor;
};

// Builds an index of one page and one block together with a descriptor that agrees with it in
// every field they share. Tests spoil one side afterwards.
LibraryIndex library_index(const std::string& source_sha, const std::string& file_id, const std::string& text) {
  const json index{{"schema", 1},
                   {"fileId", file_id},
                   {"sourceSha", source_sha},
                   {"pipeline", "search-1"},
                   {"pages", {1}},
                   {"totalPages", 1},
                   {"blocks",
                    {{{"page", 1}, {"text", text}, {"bounds", {10, 20, 100, 40}}, {"width", 595}, {"height", 842},
                      {"method", "native"}, {"confidence", 98.5}}}}};
  // Written once and then hashed, measured and returned, so digest and size belong to precisely
  // the text that gets stored.
  const std::string blob = index.dump();
  return {blob,
          {{"fileId", file_id}, {"sourceSha", source_sha}, {"sha256", common::sha256_hex(blob)}, {"size", blob.size()},
           {"pipeline", "search-1"}, {"pages", {1}}, {"totalPages", 1}}};
}

class GeoIndex : public GeoAnalysis {
 protected:
  // Stores the blob and makes it the active index of `file_id`. An empty `descriptor_text` means
  // the index's own descriptor; another text lets a test store one that contradicts the blob.
  void install(const std::string& file_id, const LibraryIndex& index, std::string descriptor_text = "") {
    if (descriptor_text.empty()) descriptor_text = index.descriptor.dump();
    // The blob is filed under the digest of its real bytes, not the one its descriptor claims. An
    // altered blob is thus still found through the active row, and the disagreement must be
    // noticed by comparing.
    const std::string blob_sha = common::sha256_hex(index.blob);
    state_->with_store("", [&](shell::Store& s) {
      s.connection.execute("INSERT OR REPLACE INTO reference_search_blobs VALUES(?1,?2)", blob_sha,
                           std::span(reinterpret_cast<const std::uint8_t*>(index.blob.data()), index.blob.size()));
      s.connection.execute("INSERT OR REPLACE INTO reference_search_active VALUES(?1,?2,?3)", file_id, blob_sha,
                           descriptor_text);
    });
  }
  Reply index_of(const std::string& id) { return invoke("geo_index", {{"projectId", project_}, {"id", id}}); }
};

// The link between a source and an index is the digest of the source's bytes. The first half
// covers sources without an index, the second a valid index and then three that must be refused.
TEST_F(GeoIndex, TheActiveIndexBuiltFromTheSameBytesIsAnsweredChecked) {
  const std::string pdf = pdf_showing("Plan");
  const std::string plan = source(pdf, "pdf");
  const std::string picture = source("\x89PNG\r\n\x1a\n image", "png");
  install("official-other", library_index(std::string(64, 'b'), "other", "Autre"));
  EXPECT_TRUE(index_of(picture).value.is_null()) << "no index names the picture's digest";
  EXPECT_FALSE(index_of(picture).failed);
  // An unknown source is refused, whereas a known source without an index is answered with null.
  EXPECT_EQ(index_of("inconnue").refusal(), storage_refusal);

  // The index is installed under "official-f-plan" but names its file "f-plan"; the answer carries
  // the latter, from the index itself.
  const LibraryIndex own = library_index(common::sha256_hex(pdf), "f-plan", "Signal C12");
  install("official-f-plan", own);
  const Reply reply = index_of(plan);
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["sourceSha"], common::sha256_hex(pdf));
  EXPECT_EQ(reply.value["fileId"], "f-plan");
  EXPECT_EQ(reply.value["blocks"][0]["text"], "Signal C12");
  EXPECT_EQ(reply.value["blocks"][0]["bounds"], json({10, 20, 100, 40}));

  struct Case {
    const char* what;
    LibraryIndex index;
    std::string descriptor;
    const char* refusal;
  };
  LibraryIndex altered = own;
  // Changes one letter in place, so the length stays the same and the size cannot give the
  // alteration away; only the digest can.
  altered.blob[altered.blob.find("Signal")] = 's';
  json wrong_size = own.descriptor;
  // The digest stays right and the size is one too large, so this case depends on the size being
  // compared as well.
  wrong_size["size"] = own.blob.size() + 1;
  // The three descriptors all name the plan's digest, so the index is found and then refused. A
  // descriptor holding nothing but that digest is an error, not a missing index.
  for (const Case& c : std::vector<Case>{
           {"a descriptor that does not read", own, "{\"sourceSha\":\"" + common::sha256_hex(pdf) + "\"}",
            "Validation: Descripteur d’index invalide"},
           {"a blob whose digest differs from the descriptor's", altered, own.descriptor.dump(),
            "Validation: Index documentaire invalide"},
           {"a size that differs", own, wrong_size.dump(), "Validation: Index documentaire invalide"},
       }) {
    // Replaces the active index of the same file, so each case is judged without the one before
    // it.
    install("official-f-plan", c.index, c.descriptor);
    EXPECT_EQ(index_of(plan).refusal(), c.refusal) << c.what;
  }
}

// Seeds a project document with one version. The command is given document and version ids, while
// the stored readings carry the file's hash, so hash_ is what ties the two together.
class GeoDocumentOcr : public GeoAnalysis {
 protected:
  // hash_ is declared further down but has its value before this body runs, as members are
  // initialised first.
  GeoDocumentOcr() {
    sync_protocol::project_document::DocumentVersion version;
    version.id = "v1";
    version.source_id = common::Uuid::v4();
    version.hash = hash_;
    version.name = "plan.pdf";
    version.kind = "pdf";
    version.size = 10;
    version.indice = "A";
    version.date = "2025-03-04";
    sync_protocol::project_document::ProjectDocument document;
    document.section = "200.PT";
    document.title = "Plan de voies";
    document.created_by = "id-admin";
    document.created_at = "2025-01-01T00:00:00+00:00";
    document.versions.push_back(version);
    // The document's JSON is placed between single quotes in the SQL, so none of the fields set
    // above may contain an apostrophe.
    execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('d-pt','" + project_ +
            "',1,'" + common::to_text(document) + "','t')");
  }
  // Adds one stored reading of a page. The payload is not checked and may be unreadable; the
  // defaults for step and hash are those the command looks for, and other values give rows it must
  // ignore.
  void reading(std::int64_t page, const std::string& engine, const std::string& payload,
               const std::string& step = "page", const std::string& hash = "") {
    state_->with_store("", [&](shell::Store& s) {
      s.connection.execute("INSERT INTO document_ocr_pages VALUES(?1,'d-pt',?2,?3,?4,?5,?6,'t')", project_,
                           hash.empty() ? hash_ : hash, page, step, engine, payload);
    });
  }
  // `asked` is an array of page numbers, or null to get the list of read pages without their
  // content.
  Reply pages(const json& asked, const std::string& version = "v1") {
    return invoke("geo_document_ocr",
                  {{"projectId", project_}, {"documentId", "d-pt"}, {"versionId", version}, {"pages", asked}});
  }
  std::string hash_ = std::string(64, 'c');
};

TEST_F(GeoDocumentOcr, EachPageAnswersItsGreatestEngineAndReadListsEveryPage) {
  reading(1, "mistral-ocr-4-1", R"({"width":595,"height":842,"blocks":[]})");
  reading(3, "mistral-ocr-4-1", R"({"width":1,"height":1,"blocks":[{"bounds":[0,0,1,1],"text":"ancien"}]})");
  // Page 3 now has two engines. The longer name extends the shorter one and so sorts after it,
  // which makes it the one answered. Its payload names another engine, which the row's engine must
  // replace.
  reading(3, "mistral-ocr-4-1/tuiles-1", R"({"engine":"autre","height":2,"tiles":[],"width":2})");
  // A page with two digits tells the two orders apart: "read" sorts numbers, giving 3 before 12,
  // while the members of "pages" sort as text, giving "12" before "3".
  reading(12, "mistral-ocr-4-1", R"({"width":3,"height":3,"blocks":[]})");
  reading(2, "mistral-ocr-4-1", "{}", "garde");                   // another step
  reading(4, "mistral-ocr-4-1", "{}", "page", std::string(64, 'd'));  // another file
  // The unreadable page 5 is listed as read all the same, and is refused once its content is asked
  // for.
  reading(5, "mistral-ocr-4-1", "illisible");

  const Reply all = pages(nullptr);
  ASSERT_FALSE(all.failed) << all.refusal();
  EXPECT_EQ(all.value, (json{{"pages", json::object()}, {"read", {1, 3, 5, 12}}}))
      << "an unreadable payload of a page not asked for is not read";

  // Page 3 is asked twice and appears once; page 9 has no reading and is left out without a
  // refusal. The list of read pages does not depend on what is asked.
  const Reply some = pages({3, 9, 12, 3});
  ASSERT_FALSE(some.failed) << some.refusal();
  EXPECT_EQ(some.value["read"], json({1, 3, 5, 12}));
  EXPECT_EQ(some.value["pages"], (json{{"3", {{"engine", "mistral-ocr-4-1/tuiles-1"}, {"height", 2},
                                               {"tiles", json::array()}, {"width", 2}}},
                                       {"12", {{"blocks", json::array()}, {"engine", "mistral-ocr-4-1"},
                                               {"height", 3}, {"width", 3}}}}));
  EXPECT_EQ(common::write_json(some.value).substr(0, 15), R"({"pages":{"12":)") << "keys in byte order";
  EXPECT_EQ(pages({5}).refusal(), "Validation: Lecture OCR illisible.");
  reading(6, "mistral-ocr-4-1", "[1,2]");
  EXPECT_EQ(pages({6}).refusal(), "Validation: Lecture OCR illisible.") << "a reading that is not an object";
}

// The answer is written from the stored texts: each must come out as the
// stored reading parsed, given its engine and written by nlohmann's dump,
// whether its text is already in that form (the engine spliced in among the
// names) or not (read and written again).
TEST_F(GeoDocumentOcr, AnswersEachReadingAsItsTreeWithTheEngineWouldBeWritten) {
  struct Case {
    std::string payload;
    std::string engine;
    const char* why;
  };
  // The engine's place follows the byte order of the names. "engin" begins "engine" and sorts
  // before it, "engineer" extends it and sorts after, so that case must give
  // {"engin":1,"engine":"m","engineer":2}. Further down, spaces, names out of order, needless
  // escapes and numbers such as 1E2, which dump writes as 100.0, rule out using the stored text as
  // it is.
  const std::vector<Case> cases{
      {R"({"blocks":[{"bounds":[0,0,1,1],"text":"Repère"}],"height":842,"width":595})", "mistral-ocr-4-1",
       "the engine between two names"},
      {R"({"a":1})", "mistral-ocr-4-1", "the engine last"},
      {R"({"z":1})", "mistral-ocr-4-1", "the engine first"},
      {"{}", "mistral-ocr-4-1", "an empty reading"},
      {R"({"engin":1,"engineer":2})", "m", "between names that begin or extend it"},
      {R"({"engine":"autre","height":2})", "mistral-ocr-4-1/tuiles-1", "a stored engine replaced, first"},
      {R"({"a":0,"engine":{"x":[1]}})", "m", "a stored engine replaced, last, with its whole value"},
      {R"({"a":{"engine":"dedans"},"b":2})", "m", "an inner engine kept"},
      {R"({"":1})", "m", "an empty name"},
      {"{\"a\":1,\"\xC3\xA9\":2}", "m", "a name in UTF-8 after the engine"},
      {R"({"":1,"a\"b":2})", "m", "an empty name, a name with an escape"},
      {R"({"width": 595, "blocks": []})", "m", "spaces and names out of order"},
      {R"({"bounds":[1.5,2e3],"text":"\u00e9\/"})", "m", "doubles and escapes the writer does not write"},
      {R"({"a":1})", "moteur \"é\"\n", "an engine that needs escapes"},
      {R"({"blocks":[{"text":"a","bounds":[0,0,1,1]}],"height":2})", "m", "inner names out of order"},
      {R"({"a":-0,"b":1E2,"c":12345678901234567890,"d":0.10})", "m", "numbers dump spells otherwise"},
      {R"({"a":"\u0041\u00e9\ud83d\ude00","engine":"x"})", "m", "escapes of letters and a surrogate pair"},
  };
  for (const Case& c : cases) {
    // Clears the readings of the previous case, since pages 7 and 2 are used again each time.
    execute("DELETE FROM document_ocr_pages");
    reading(7, c.engine, c.payload);
    // A page that is not asked for: it must appear in "read" and not in "pages".
    reading(2, "m", "{}");
    // The expected text takes the long way round: parse the payload, set the engine, write the
    // tree. The assignment adds the name or replaces a stored one of any type.
    json reading_tree = common::parse_json(c.payload);
    reading_tree["engine"] = c.engine;
    const std::string expected = json{{"pages", {{"7", reading_tree}}}, {"read", {2, 7}}}.dump();
    // Calls the function behind the command, because the comparison is of bytes and a parsed reply
    // would hide differences in order, spacing or number spelling.
    const std::string answered = state_->with_store("", [&](shell::Store& s) {
      return geo::document_pages(s.connection, project_, "d-pt", hash_, std::vector<std::uint32_t>{7});
    });
    EXPECT_EQ(answered, expected) << c.why;
  }
  execute("DELETE FROM document_ocr_pages");
  // True marks a payload that can be answered. A repeated name, a missing brace and an array are
  // refused; a space after the object is not.
  const std::vector<std::pair<const char*, bool>> stored{
      {R"({"a":1,"a":2})", false}, {R"({"a":1)", false}, {R"([{"a":1}])", false}, {R"({"a":1} )", true}};
  for (std::uint32_t page = 1; page <= stored.size(); ++page) {
    reading(page, "m", stored[page - 1].first);
    EXPECT_EQ(pages({page}).refusal(), stored[page - 1].second ? "" : "Validation: Lecture OCR illisible.")
        << stored[page - 1].first;
  }
  // The CAST stores the same characters with SQLite's blob type, and the names are out of order,
  // so the reading also has to be written again.
  execute("INSERT INTO document_ocr_pages VALUES('" + project_ + "','d-pt','" + hash_ +
          R"(',9,'page','m',CAST('{"b":1,"a":2}' AS BLOB),'t'))");
  EXPECT_EQ(pages({9}).value["pages"]["9"], (json{{"a", 2}, {"b", 1}, {"engine", "m"}}))
      << "a reading stored as a blob";
  reading(8, "\xff", "{}");
  EXPECT_EQ(pages({8}).refusal(), "Validation: Lecture OCR illisible.") << "an engine that is not UTF-8";
  // Page 4 is the readable payload of the loop above; it must still be answered after the
  // refusals.
  EXPECT_EQ(pages({4}).refusal(), "") << "the store is still usable";
}

TEST_F(GeoDocumentOcr, ThirtyPagesAreAskedAtMostRepeatsCountedAndTheVersionMustExist) {
  reading(1, "mistral-ocr-4-1", R"({"blocks":[]})");
  // Page 1 thirty times over is accepted, and one more number is refused although the list then
  // names just two different pages: the limit counts what is asked.
  const json thirty = std::vector<int>(30, 1);
  json thirty_one = thirty;
  thirty_one.push_back(2);
  EXPECT_FALSE(pages(thirty).failed);
  EXPECT_EQ(pages(thirty_one).refusal(), "Validation: 30 pages maximum par analyse.");
  // Null asks for no page, yet the version is still looked up and refused.
  EXPECT_EQ(pages(nullptr, "v9").refusal(), "Validation: Version introuvable.");
  EXPECT_EQ(invoke("geo_document_ocr", {{"projectId", project_}, {"documentId", "absent"}, {"versionId", "v1"},
                                        {"pages", nullptr}})
                .refusal(),
            "Validation: Document introuvable.");
  sign_in(reader_);
  EXPECT_EQ(pages({1}).value["read"], json({1})) << "readers may read";
}

class GeoLocalOcr : public GeoAnalysis {
 protected:
  // `expected` is the digest the caller believes the source has; the command compares it with the
  // source before answering.
  Reply read(const std::string& id, const std::string& expected, std::uint32_t page = 1) {
    return invoke("geo_local_ocr", {{"projectId", project_}, {"id", id}, {"expectedSha", expected}, {"page", page}});
  }
};

// Follows one page through a first recognition, a cached answer, a refused digest and a damaged
// entry that is replaced.
TEST_F(GeoLocalOcr, APageIsRecognisedOnceAndItsWordsServedFromTheCacheAfterwards) {
  const std::string pdf = pdf_showing("CARRE 12");
  const std::string digest = common::sha256_hex(pdf);
  const std::string id = source(pdf, "pdf");
  const Reply first = read(id, digest);
  ASSERT_FALSE(first.failed) << first.refusal();
  EXPECT_EQ(first.value["engine"], "vision");
  // Stops the test here if the count differs, because the lines below index both words.
  ASSERT_EQ(first.value["words"].size(), 2u) << first.value.dump();
  EXPECT_EQ(first.value["words"][0]["text"], "CARRE");
  EXPECT_EQ(first.value["words"][1]["text"], "12");
  // 28-point capitals on a baseline 80 points above the bottom of a page 160 high: their top near 60.
  const json& box = first.value["words"][0]["box"];
  // The box is left, top, right, bottom in points from the top-left corner, while the PDF places
  // text from the bottom-left. The left edge is the 30 of the text position.
  EXPECT_NEAR(box[0].get<double>(), 30, 3);
  EXPECT_NEAR(box[1].get<double>(), 160 - 80 - 20, 3);
  // The baseline is 80 points above the bottom of a page 160 high, so the bottom edge is 160 - 80
  // = 80 from the top.
  EXPECT_NEAR(box[3].get<double>(), 80, 3);
  // Has to match the command's own key byte for byte, as it is used both to look at the entry and
  // to replace it.
  const std::string key = "[\"geo-vision-1\",\"" + digest + "\",1]";
  EXPECT_EQ(stored(key), common::write_json(first.value));

  // Words the page does not show: getting them back proves that it was not recognised again.
  put_cached(key, R"({"engine":"vision","words":[{"box":[0,0,1,1],"text":"en cache"}]})");
  EXPECT_EQ(read(id, digest).value["words"][0]["text"], "en cache") << "the second call is the cache's";
  EXPECT_EQ(read(id, std::string(64, '0')).refusal(),
            "Validation: L’intégrité de la source ne peut pas être confirmée.")
      << "the source is checked before the cache is served";

  put_cached(key, "{illisible");
  const Reply again = read(id, digest);
  EXPECT_EQ(again.value, first.value) << "an unreadable cached text is read again";
  // The damaged entry has been overwritten with the new reading.
  EXPECT_EQ(stored(key), common::write_json(first.value));
}

// The cached reading is answered as its stored text when that text is what
// the answer's writer writes of it, and written again otherwise: the answer's
// bytes are nlohmann's dump of the stored value either way.
TEST_F(GeoLocalOcr, ACachedReadingIsAnsweredAsTheWriterWritesItsValue) {
  const std::string key = "k";
  // Some of these must be rewritten: the second has names out of order, the third a space, and in
  // the fourth 1.50 becomes 1.5, 1E2 becomes 100.0 and 0.00001 becomes 1e-05. The last is an
  // array, so the text need not have the shape of a reading.
  const std::vector<std::string> readable{
      R"({"engine":"vision","words":[{"box":[12.5,30.000001907348633,-0.25,80.0],"text":"VOIE"}]})",
      R"({"words":[{"text":"VOIE","box":[1,2,3,4]}],"engine":"vision"})",
      R"({"engine":"vision", "words":[]})",
      R"({"engine":"vision","words":[{"box":[1e-05,1.50,1E2,0.00001],"text":"\u0041"}]})",
      R"([1000000000000000.0,-0.0,0.30000000000000004])",
  };
  for (const std::string& text : readable) {
    put_cached(key, text);
    const std::optional<std::string> answered = state_->with_store("", [&](shell::Store& s) {
      return geo::usable_cached_text(s.connection, project_, key);
    });
    ASSERT_TRUE(answered) << text;
    EXPECT_EQ(*answered, common::parse_json(text).dump()) << text;
  }
  // An unreadable entry gives no text, just as an absent one does below, so the caller treats both
  // as a page still to be read.
  for (const std::string& unreadable : {std::string("{illisible"), std::string("{\"a\":1,\"a\":2}"), std::string("")}) {
    put_cached(key, unreadable);
    EXPECT_FALSE(state_->with_store("", [&](shell::Store& s) {
      return geo::usable_cached_text(s.connection, project_, key);
    })) << unreadable;
  }
  EXPECT_FALSE(state_->with_store("", [&](shell::Store& s) {
    return geo::usable_cached_text(s.connection, project_, "absent");
  }));
}

TEST_F(GeoLocalOcr, PageErrorsAreRefusalsAndReadersStoreNothing) {
  const std::string pdf = pdf_showing("VOIE");
  const std::string id = source(pdf, "pdf");
  // Starts with the PNG signature. Its true digest is passed below, so the source check succeeds
  // and the refusal comes from opening it as a PDF.
  const std::string picture = "\x89PNG\r\n\x1a\n image";
  const std::string picture_id = source(picture, "png");
  // Pages count from 1, so on a one-page document both 2 and 0 are outside.
  EXPECT_EQ(read(id, common::sha256_hex(pdf), 2).refusal(), "Validation: Page hors du document.");
  EXPECT_EQ(read(id, common::sha256_hex(pdf), 0).refusal(), "Validation: Page hors du document.");
  EXPECT_EQ(read(picture_id, common::sha256_hex(picture)).refusal(), "Validation: PDF illisible par le système.");
  EXPECT_EQ(read("inconnue", common::sha256_hex(pdf)).refusal(), "Validation: Source inaccessible dans ce chantier.");
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_analysis_cache"), 0) << "a failed reading leaves no entry";

  sign_in(reader_);
  // A reader still gets the words: the page is recognised for them, and the result is simply not
  // kept.
  const Reply words = read(id, common::sha256_hex(pdf));
  ASSERT_FALSE(words.failed) << words.refusal();
  EXPECT_EQ(words.value["words"][0]["text"], "VOIE");
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_analysis_cache"), 0) << "a reader's reading is not stored";
}

}  // namespace geo_analysis_commands_test
