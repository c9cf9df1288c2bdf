// Argument decoding over real rows of the command table, one command per
// argument type: every refusal text byte for byte, what reaches the serving
// function when decoding succeeds, and that a refused call never reaches it.
#include "invoke_fixture.hpp"
#include "testing/peak_memory.hpp"

#include "sync_protocol/procedure.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace shell {
namespace decoding_test {

using testing::call;
using testing::main_window;
using testing::plain;
using testing::TestState;

// Stands for a record argument: reads {"title": string} and refuses any
// other member, as the strict records do.
struct Sheet {
  std::string title;
};

// Found by nlohmann through the argument's namespace when a Sheet is read. The text of each
// exception becomes the tail of the refusal, after "invalid args ... for command ...:", so
// changing a word here changes the expected texts of the cases.
void from_json(const nlohmann::json& json, Sheet& sheet) {
  // Has to come first: items() also walks arrays, giving their indexes as names, so the list [1]
  // would otherwise be refused as unknown field `0`.
  if (!json.is_object()) throw std::invalid_argument("a sheet is an object");
  // Unknown names are looked for before the title is required. That order decides the answer for
  // {"name":"t"}, which breaks both rules and is expected to say "unknown field `name`".
  for (const auto& [name, value] : json.items()) {
    if (name != "title") throw std::invalid_argument("unknown field `" + name + "`");
  }
  // The contains() check must stay in front: operator[] on a const JSON object may not be used
  // with a name that is absent.
  if (!json.contains("title") || !json["title"].is_string()) throw std::invalid_argument("missing field `title`");
  sheet.title = json["title"].get<std::string>();
}

// Lets the serving functions record a Sheet through seen() and return one as an answer.
void to_json(nlohmann::json& json, const Sheet& sheet) { json = {{"title", sheet.title}}; }

// Stands for the record built from two top-level members.
struct Options {
  nlohmann::json reserves;
  std::optional<bool> takeover;
};

// Expected refusals for an absent reserves or a takeover of 0 use the registry's wording under the
// member's own key, not the exceptions at() and get() would throw here. Both members are thus
// checked before this reader sees them.
void from_json(const nlohmann::json& json, Options& options) {
  options.reserves = json.at("reserves");
  if (json.contains("takeover")) options.takeover = json["takeover"].get<bool>();
}

// Keeps an absent optional apart from every value the cases pass: id "" is recorded as "", the
// value false as false, and an empty optional as the text "not given". Recording null instead
// would blur it with a real JSON null, which battery_test_save does receive.
template <class T>
nlohmann::json given(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json("not given");
}

// One registry with a recording function for each command under test. GoogleTest builds a new
// fixture for each TEST_F, but all rows of one table run against the same one, so the count and
// the last record carry over from row to row.
class Decoding : public ::testing::Test {
 protected:
  void SetUp() override {
    // The functions that take a TestState& need this object when they are called. Without it the
    // call is answered with "never registered", as the last test of the file shows.
    app.states().manage(std::make_shared<TestState>());
    // A serving function takes the row's inputs first (App, TestState, Window), then its arguments
    // in the table's order. Position ties a parameter to its key, not its name, so parameters of
    // the same type that are swapped here would be recorded under the wrong names.
    registry.serve("fa_list", [this](TestState&, std::string project_id) -> nlohmann::json {
      return seen({{"projectId", project_id}});
    });
    // The parameters follow the row of fa_save: projectId, id, expectedRevision, fa. The record is
    // read by the parameter's type, here Sheet, whatever record name the row declares. The
    // revision is recorded as "revision", which is why the expected records do not say
    // expectedRevision.
    registry.serve("fa_save",
                   [this](TestState&, std::string project_id, std::optional<std::string> id, std::int64_t revision,
                          Sheet fa) -> nlohmann::json {
                     return seen({{"projectId", project_id}, {"id", given(id)}, {"revision", revision}, {"fa", fa}});
                   });
    // Parameters without a name are decoded like the others but not recorded, so the expected
    // record of this command holds the page alone.
    registry.serve(
        "geo_local_ocr",
        [this](App&, const std::string&, const std::string&, const std::string&, std::uint32_t page) -> nlohmann::json {
          return seen({{"page", page}});
        });
    registry.serve("cloud_recovery_write",
                   [this](std::string ticket, std::uint64_t sequence, std::optional<std::string> sheet_id,
                          std::optional<std::int64_t> revision, TextMap inputs) {
                     seen({{"ticket", ticket},
                           {"sequence", sequence},
                           {"sheetId", given(sheet_id)},
                           {"revision", given(revision)},
                           {"inputs", inputs}});
                   });
    // Taking the values as double makes the conversion visible: lat 45 is sent as an integer and
    // recorded as 45.0.
    registry.serve("weather_forecast", [this](App&, double lat, double lng) -> nlohmann::json {
      return seen({{"lat", lat}, {"lng", lng}});
    });
    registry.serve("procedure_pin", [this](App&, std::string, bool pinned) -> nlohmann::json {
      return seen({{"pinned", pinned}});
    });
    // Uses a real declared record instead of Sheet, so its refusals come from the protocol's own
    // reader. The state alone is recorded, as proof that the session was read.
    registry.serve("procedure_session_save",
                   [this](TestState&, std::string, std::int64_t, sync_protocol::procedure::ProcedureSession session)
                       -> nlohmann::json { return seen({{"state", session.state}}); });
    // doc is a plain JSON value, for which null is a valid value: {"doc":null} is served and
    // recorded as null. Leaving doc out is refused, because it is not optional.
    registry.serve("battery_test_save",
                   [this](TestState&, std::string, std::optional<std::string>, std::int64_t, nlohmann::json doc,
                          std::optional<bool> local_only) -> nlohmann::json {
                     return seen({{"doc", doc}, {"localOnly", given(local_only)}});
                   });
    // The bytes are recorded as a JSON array of numbers, so a buffer holding 0, 1 and 255 is
    // compared as [0,1,255].
    registry.serve(
        "cahier_vt_photo_add",
        [this](TestState&, std::string, std::string, std::string, std::string, Bytes bytes) -> nlohmann::json {
          return seen({{"bytes", bytes}});
        });
    // One of the commands that answer raw bytes. Its success therefore has another form than a
    // JSON answer, and the tests check that the form is not Failure instead of naming the one they
    // expect.
    registry.serve("maintenance_merge_pdfs", [this](App&, std::vector<Bytes> parts) {
      seen({{"parts", parts}});
      return RawBytes{};
    });
    registry.serve("reference_remote_prepare",
                   [this](App&, std::optional<std::vector<std::string>> ids) -> nlohmann::json {
                     return seen({{"documentIds", given(ids)}});
                   });
    registry.serve("geo_document_ocr",
                   [this](TestState&, std::string, std::string, std::string,
                          std::optional<std::vector<std::uint32_t>> pages) -> nlohmann::json {
                     return seen({{"pages", given(pages)}});
                   });
    registry.serve("maintenance_ite_focus",
                   [this](App&, TextMap identification, std::vector<TextMap> releves, std::string focus) {
                     seen({{"identification", identification}, {"releves", releves}, {"focus", focus}});
                     return std::vector<std::vector<double>>{};
                   });
    // Here the JSON value is optional, which changes the meaning of null: it arrives as an empty
    // optional and is recorded as "not given", while false arrives as a value. Compare
    // battery_test_save, where null reaches the function as it is.
    registry.serve("geo_cache", [this](TestState&, std::string, std::string, std::optional<nlohmann::json> value) {
      seen({{"value", given(value)}});
      return value;
    });
    registry.serve("reference_search_text",
                   [this](TestState&, std::string query, std::optional<Sheet> discussion) -> nlohmann::json {
                     return seen({{"query", query}, {"discussion", given(discussion)}});
                   });
    // Takes two inputs, App and TestState, ahead of its arguments. The files are read as a list of
    // Sheet, so one bad element refuses the whole call before the function runs.
    registry.serve("fa_mail_batch",
                   [this](App&, TestState&, std::string, std::vector<Sheet> files, std::string, std::string) {
                     seen({{"files", files}});
                     return std::vector<std::string>{};
                   });
    registry.serve(
        "mission_saisie_save",
        [this](TestState&, std::string, std::string, std::string, std::optional<std::string>, nlohmann::json fiche,
               Options options) -> nlohmann::json {
          return seen({{"fiche", fiche}, {"reserves", options.reserves}, {"takeover", given(options.takeover)}});
        });
    // Its one argument is optional, so "{}" is enough to call it. A raw byte payload is still
    // refused, as a later test shows.
    registry.serve("open_document_review_admin", [this](App&, std::optional<std::string> operation) {
      seen({{"operationId", given(operation)}});
    });
    registry.serve("login", [this](TestState&, std::string username, std::string) {
      seen({{"username", username}});
      return Sheet{username};
    });
    registry.serve("create_admin", [this](TestState&, Sheet input) {
      seen({{"input", input}});
      return input;
    });
    // Recording an empty object replaces what the previous row left in last, so the expected "{}"
    // proves that this call was the one recorded.
    registry.serve("battery_ports", [this] {
      seen(nlohmann::json::object());
      return std::vector<Sheet>{};
    });
  }

  // Counts the call and keeps its arguments under one lock, so that functions running at the same
  // time cannot mix a count with another call's record. The tests read both without the lock,
  // after call() has returned. The arguments are handed back so that a function can also return
  // them as its answer.
  nlohmann::json seen(nlohmann::json arguments) {
    std::lock_guard lock(mutex);
    ++calls;
    last = arguments;
    return arguments;
  }

  // The registry is built from the app, so the app has to be declared first; it is then also
  // destroyed after the registry.
  App app{2, 2};
  Registry registry{app};
  std::mutex mutex;
  int calls = 0;
  nlohmann::json last;
};

// One call and what it must lead to. An empty refusal means the call is served and received is
// compared; otherwise received is not looked at. The received text lists names in byte order, as
// nlohmann dumps an object, not in parameter order: "fa" comes before "projectId".
struct Case {
  std::string command;
  std::string arguments;
  std::string refusal;        // the plain text answered; empty when the call is served
  std::string received = {};  // what the serving function saw, as JSON
};

// A session the protocol's reader accepts. It names nine members, while the refusal expected for
// [] speaks of 12 elements, so a served call does not need all of them to be present. The two
// literals are joined into one text, so the comma ending the first is part of the JSON.
constexpr std::string_view SESSION =
    R"({"document":[null,1,"p","r","","","","",false,"","",null,null,[]],"state":"draft","equipment":"",)"
    R"("location":"","createdAt":"","updatedAt":"","creator":"","results":{},"evidence":[]})";

// The detail texts of one type each; `k` and `c` name the key and command.
const Case cases[] = {
    // text
    {"fa_list", R"({"projectId":"p1"})", "", R"({"projectId":"p1"})"},
    {"fa_list", R"({"projectId":"p1","other":[1,2]})", "", R"({"projectId":"p1"})"},
    {"fa_list", "{}", "invalid args `projectId` for command `fa_list`: command fa_list missing required key projectId"},
    {"fa_list", R"({"projectid":"p1"})",
     "invalid args `projectId` for command `fa_list`: command fa_list missing required key projectId"},
    {"fa_list", "[]", "invalid args `projectId` for command `fa_list`: command fa_list missing required key projectId"},
    {"fa_list", R"("p1")",
     "invalid args `projectId` for command `fa_list`: command fa_list missing required key projectId"},
    {"fa_list", R"({"projectId":null})",
     "invalid args `projectId` for command `fa_list`: expected a string, found null"},
    {"fa_list", R"({"projectId":5})",
     "invalid args `projectId` for command `fa_list`: expected a string, found the integer 5"},
    {"fa_list", R"({"projectId":["p1"]})",
     "invalid args `projectId` for command `fa_list`: expected a string, found an array"},
    // the first failing argument in parameter order, whatever the member order
    {"fa_save", R"({"fa":5,"expectedRevision":1})",
     "invalid args `projectId` for command `fa_save`: command fa_save missing required key projectId"},
    {"fa_save", R"({"projectId":"p","fa":{"title":"t"}})",
     "invalid args `expectedRevision` for command `fa_save`: command fa_save missing required key expectedRevision"},
    // optional text: missing and null alike
    {"fa_save", R"({"projectId":"p","expectedRevision":3,"fa":{"title":"t"}})", "",
     R"({"fa":{"title":"t"},"id":"not given","projectId":"p","revision":3})"},
    {"fa_save", R"({"projectId":"p","id":null,"expectedRevision":3,"fa":{"title":"t"}})", "",
     R"({"fa":{"title":"t"},"id":"not given","projectId":"p","revision":3})"},
    {"fa_save", R"({"projectId":"p","id":"","expectedRevision":-9223372036854775808,"fa":{"title":"t"}})", "",
     R"({"fa":{"title":"t"},"id":"","projectId":"p","revision":-9223372036854775808})"},
    {"fa_save", R"({"projectId":"p","id":7,"expectedRevision":3,"fa":{"title":"t"}})",
     "invalid args `id` for command `fa_save`: expected a string, found the integer 7"},
    // signed 64-bit integer
    {"fa_save", R"({"projectId":"p","expectedRevision":1.5,"fa":{"title":"t"}})",
     "invalid args `expectedRevision` for command `fa_save`: expected a signed 64-bit integer, found the number 1.5"},
    {"fa_save", R"({"projectId":"p","expectedRevision":1e2,"fa":{"title":"t"}})",
     "invalid args `expectedRevision` for command `fa_save`: expected a signed 64-bit integer, found the number 100.0"},
    {"fa_save", R"({"projectId":"p","expectedRevision":9223372036854775808,"fa":{"title":"t"}})",
     "invalid args `expectedRevision` for command `fa_save`: expected a signed 64-bit integer, found the integer "
     "9223372036854775808"},
    {"fa_save", R"({"projectId":"p","expectedRevision":"3","fa":{"title":"t"}})",
     "invalid args `expectedRevision` for command `fa_save`: expected a signed 64-bit integer, found a string"},
    // record: the reader's own description
    {"fa_save", R"({"projectId":"p","expectedRevision":3,"fa":{"title":"t","x":1}})",
     "invalid args `fa` for command `fa_save`: unknown field `x`"},
    {"fa_save", R"({"projectId":"p","expectedRevision":3,"fa":null})",
     "invalid args `fa` for command `fa_save`: a sheet is an object"},
    // a declared record: its reader's refusal, read from the value
    {"procedure_session_save", R"({"id":"s","expectedRevision":1,"session":)" + std::string(SESSION) + "}", "",
     R"({"state":"draft"})"},
    {"procedure_session_save", R"({"id":"s","expectedRevision":1})",
     "invalid args `session` for command `procedure_session_save`: command procedure_session_save missing required "
     "key session"},
    {"procedure_session_save", R"({"id":"s","expectedRevision":1,"session":{"state":"draft"}})",
     "invalid args `session` for command `procedure_session_save`: missing field `document`"},
    {"procedure_session_save", R"({"id":"s","expectedRevision":1,"session":[]})",
     "invalid args `session` for command `procedure_session_save`: invalid length 1, expected struct "
     "ProcedureSession with 12 elements"},
    // unsigned 32-bit
    {"geo_local_ocr", R"({"projectId":"p","id":"i","expectedSha":"s","page":4294967295})", "",
     R"({"page":4294967295})"},
    {"geo_local_ocr", R"({"projectId":"p","id":"i","expectedSha":"s","page":4294967296})",
     "invalid args `page` for command `geo_local_ocr`: expected an unsigned 32-bit integer, found the integer "
     "4294967296"},
    {"geo_local_ocr", R"({"projectId":"p","id":"i","expectedSha":"s","page":-1})",
     "invalid args `page` for command `geo_local_ocr`: expected an unsigned 32-bit integer, found the integer -1"},
    // unsigned 64-bit, optional integer, map of text to text
    {"cloud_recovery_write", R"({"ticket":"t","sequence":18446744073709551615,"revision":null,"inputs":{"a":"1"}})", "",
     R"({"inputs":{"a":"1"},"revision":"not given","sequence":18446744073709551615,"sheetId":"not given","ticket":"t"})"},
    {"cloud_recovery_write", R"({"ticket":"t","sequence":-1,"inputs":{}})",
     "invalid args `sequence` for command `cloud_recovery_write`: expected an unsigned 64-bit integer, found the "
     "integer -1"},
    {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"revision":2.5,"inputs":{}})",
     "invalid args `revision` for command `cloud_recovery_write`: expected a signed 64-bit integer, found the number "
     "2.5"},
    {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":{"a":"1","b":2}})",
     "invalid args `inputs` for command `cloud_recovery_write`: member \"b\": expected a string, found the integer 2"},
    {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":["a"]})",
     "invalid args `inputs` for command `cloud_recovery_write`: expected an object of strings, found an array"},
    // a name given twice: its last value is the one read; the first mismatch in byte order of the names
    {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":{"a":5,"a":"x"}})", "",
     R"({"inputs":{"a":"x"},"revision":"not given","sequence":1,"sheetId":"not given","ticket":"t"})"},
    {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":{"c":4,"b":[2],"a":3,"b":"2"}})",
     "invalid args `inputs` for command `cloud_recovery_write`: member \"a\": expected a string, found the integer 3"},
    // number: integers are numbers too
    {"weather_forecast", R"({"lat":45,"lng":-1.25})", "", R"({"lat":45.0,"lng":-1.25})"},
    {"weather_forecast", R"({"lat":"45","lng":1})",
     "invalid args `lat` for command `weather_forecast`: expected a number, found a string"},
    // boolean
    {"procedure_pin", R"({"revisionId":"r","pinned":false})", "", R"({"pinned":false})"},
    {"procedure_pin", R"({"revisionId":"r","pinned":1})",
     "invalid args `pinned` for command `procedure_pin`: expected a boolean, found the integer 1"},
    {"procedure_pin", R"({"revisionId":"r","pinned":"true"})",
     "invalid args `pinned` for command `procedure_pin`: expected a boolean, found a string"},
    // JSON value: null is a value; optional boolean
    {"battery_test_save", R"({"projectId":"p","expectedRevision":0,"doc":null})", "",
     R"({"doc":null,"localOnly":"not given"})"},
    {"battery_test_save", R"({"projectId":"p","expectedRevision":0,"doc":{"b":[1,{"a":2}]},"localOnly":true})", "",
     R"({"doc":{"b":[1,{"a":2}]},"localOnly":true})"},
    {"battery_test_save", R"({"projectId":"p","expectedRevision":0})",
     "invalid args `doc` for command `battery_test_save`: command battery_test_save missing required key doc"},
    {"battery_test_save", R"({"projectId":"p","expectedRevision":0,"doc":1,"localOnly":"yes"})",
     "invalid args `localOnly` for command `battery_test_save`: expected a boolean, found a string"},
    // bytes: arrays of numbers 0..255
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[0,1,255]})", "",
     R"({"bytes":[0,1,255]})"},
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[]})", "",
     R"({"bytes":[]})"},
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[256]})",
     "invalid args `bytes` for command `cahier_vt_photo_add`: element 0: expected a byte value 0..255, found the "
     "integer 256"},
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[1,-1]})",
     "invalid args `bytes` for command `cahier_vt_photo_add`: element 1: expected a byte value 0..255, found the "
     "integer -1"},
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[1.0]})",
     "invalid args `bytes` for command `cahier_vt_photo_add`: element 0: expected a byte value 0..255, found the "
     "number 1.0"},
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":"AAE="})",
     "invalid args `bytes` for command `cahier_vt_photo_add`: expected an array of byte values, found a string"},
    {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":{"0":1}})",
     "invalid args `bytes` for command `cahier_vt_photo_add`: expected an array of byte values, found an object"},
    // list of bytes
    {"maintenance_merge_pdfs", R"({"parts":[[37,80],[]]})", "", R"({"parts":[[37,80],[]]})"},
    {"maintenance_merge_pdfs", R"({"parts":[[1],[2,300]]})",
     "invalid args `parts` for command `maintenance_merge_pdfs`: element 1: element 1: expected a byte value 0..255, "
     "found the integer 300"},
    // optional list of text, optional list of unsigned 32-bit
    {"reference_remote_prepare", R"({"documentIds":["a","b"]})", "", R"({"documentIds":["a","b"]})"},
    {"reference_remote_prepare", R"({})", "", R"({"documentIds":"not given"})"},
    {"reference_remote_prepare", R"({"documentIds":["a",null]})",
     "invalid args `documentIds` for command `reference_remote_prepare`: element 1: expected a string, found null"},
    {"geo_document_ocr", R"({"projectId":"p","documentId":"d","versionId":"v","pages":null})", "",
     R"({"pages":"not given"})"},
    {"geo_document_ocr", R"({"projectId":"p","documentId":"d","versionId":"v","pages":[0,1]})", "",
     R"({"pages":[0,1]})"},
    {"geo_document_ocr", R"({"projectId":"p","documentId":"d","versionId":"v","pages":[1,-1]})",
     "invalid args `pages` for command `geo_document_ocr`: element 1: expected an unsigned 32-bit integer, found the "
     "integer -1"},
    // list of maps of text to text
    {"maintenance_ite_focus", R"({"identification":{},"releves":[{"a":"b"}],"focus":"f"})", "",
     R"({"focus":"f","identification":{},"releves":[{"a":"b"}]})"},
    {"maintenance_ite_focus", R"({"identification":{},"releves":[{"a":"b"},{"c":2}],"focus":"f"})",
     "invalid args `releves` for command `maintenance_ite_focus`: element 1: member \"c\": expected a string, found "
     "the "
     "integer 2"},
    // optional JSON value: null is "not given"
    {"geo_cache", R"({"projectId":"p","key":"k","value":null})", "", R"({"value":"not given"})"},
    {"geo_cache", R"({"projectId":"p","key":"k","value":false})", "", R"({"value":false})"},
    // optional record, list of records
    {"reference_search_text", R"({"query":"q"})", "", R"({"discussion":"not given","query":"q"})"},
    {"reference_search_text", R"({"query":"q","discussion":{"title":"t"}})", "",
     R"({"discussion":{"title":"t"},"query":"q"})"},
    {"reference_search_text", R"({"query":"q","discussion":{"name":"t"}})",
     "invalid args `discussion` for command `reference_search_text`: unknown field `name`"},
    {"fa_mail_batch", R"({"projectId":"p","files":[{"title":"a"}],"subject":"s","body":"b"})", "",
     R"({"files":[{"title":"a"}]})"},
    {"fa_mail_batch", R"({"projectId":"p","files":[{"title":"a"},5],"subject":"s","body":"b"})",
     "invalid args `files` for command `fa_mail_batch`: a sheet is an object"},
    {"fa_mail_batch", R"({"projectId":"p","files":{"title":"a"},"subject":"s","body":"b"})",
     "invalid args `files` for command `fa_mail_batch`: expected an array, found an object"},
    // a record built from two top-level members, refused under the member's key
    {"mission_saisie_save",
     R"({"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"reserves":[1],"takeover":true})", "",
     R"({"fiche":{},"reserves":[1],"takeover":true})"},
    {"mission_saisie_save", R"({"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"reserves":null})", "",
     R"({"fiche":{},"reserves":null,"takeover":"not given"})"},
    {"mission_saisie_save", R"({"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"takeover":true})",
     "invalid args `reserves` for command `mission_saisie_save`: command mission_saisie_save missing required key "
     "reserves"},
    {"mission_saisie_save", R"({"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"reserves":[],"takeover":0})",
     "invalid args `takeover` for command `mission_saisie_save`: expected a boolean, found the integer 0"},
    {"mission_saisie_save", R"({"projectId":"p","missionId":"m","cahierId":"c","reserves":[]})",
     "invalid args `fiche` for command `mission_saisie_save`: command mission_saisie_save missing required key fiche"},
    // only optional arguments, or none: an empty object is enough
    {"open_document_review_admin", "{}", "", R"({"operationId":"not given"})"},
    {"battery_ports", "{}", "", "{}"},
    {"battery_ports", "not even JSON", "", "{}"},
};

// Runs the whole table against one fixture, in order. Each row checks the answer as well as
// whether the serving function ran, since a correct refusal text alone would not show that the
// function was left alone.
TEST_F(Decoding, EachArgumentTypeAndItsRefusals) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.arguments);
    // The count runs on through the table, so each row compares it with its own starting value.
    const int calls_before = calls;
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    if (c.refusal.empty()) {
      EXPECT_NE(outcome->answer.form, Answer::Form::Failure) << outcome->answer.json;
      // Without the count, a call that never reached its function could pass on an old record: the
      // first two rows both expect {"projectId":"p1"}, and last would still hold it from the
      // first.
      EXPECT_EQ(calls, calls_before + 1);
      EXPECT_EQ(last.dump(), c.received);
    } else {
      EXPECT_EQ(outcome->answer.form, Answer::Form::Failure);
      // A refusal is answered as a JSON string, so plain() puts the expected words into that form
      // before the exact comparison.
      EXPECT_EQ(outcome->answer.json, plain(c.refusal));
      EXPECT_EQ(calls, calls_before) << "the serving function ran";
    }
  }
}

// Byte arguments are read from their text straight into their buffers.
TEST_F(Decoding, ByteArgumentsReadAsTheirTreeWouldBe) {
  // Covers what a direct reader of digits could get wrong: blanks, a tab and a line break between
  // numbers, 1000 with its four digits, and 1e0, which is a whole number in value but is refused
  // as "the number 1.0". Nested lists name both positions: [[1],[-1]] fails at "element 1: element
  // 0".
  const Case byte_cases[] = {
      {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[]})", "",
       R"({"bytes":[]})"},
      {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[ 0 ,255,	7
]})",
       "", R"({"bytes":[0,255,7]})"},
      {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[1,1000]})",
       "invalid args `bytes` for command `cahier_vt_photo_add`: element 1: expected a byte value 0..255, found the "
       "integer 1000"},
      {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[1e0]})",
       "invalid args `bytes` for command `cahier_vt_photo_add`: element 0: expected a byte value 0..255, found the "
       "number 1.0"},
      {"maintenance_merge_pdfs", R"({"parts":[[1,2], [] ,[3]]})", "", R"({"parts":[[1,2],[],[3]]})"},
      {"maintenance_merge_pdfs", R"({"parts":[]})", "", R"({"parts":[]})"},
      {"maintenance_merge_pdfs", R"({"parts":[[1],[-1]]})",
       "invalid args `parts` for command `maintenance_merge_pdfs`: element 1: element 0: expected a byte value 0..255, "
       "found the integer -1"},
      {"maintenance_merge_pdfs", R"({"parts":[[1],"x"]})",
       "invalid args `parts` for command `maintenance_merge_pdfs`: element 1: expected an array of byte values, found "
       "a string"},
  };
  for (const Case& c : byte_cases) {
    SCOPED_TRACE(c.arguments);
    const int calls_before = calls;
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    // Served rows compare the recorded bytes, refused rows the exact text, so the direct reading
    // has to match the wording used for the same faults in the main table.
    if (c.refusal.empty()) {
      EXPECT_NE(outcome->answer.form, Answer::Form::Failure) << outcome->answer.json;
      EXPECT_EQ(last.dump(), c.received);
    } else {
      EXPECT_EQ(outcome->answer.json, plain(c.refusal));
      EXPECT_EQ(calls, calls_before);
    }
  }
}

// Members that travelled as binary stand for the arrays of byte values they
// replace: the byte arguments take their buffers as they are, any other
// type reads the text they stand for and meets the same refusals.
TEST_F(Decoding, ByteMembersThatTravelledAsBinaryStandForTheirArrays) {
  // The text and the binary members together form the arguments of one call. A ByteMember holds a
  // key, a flag saying whether it stands for a list of byte strings, and the byte strings
  // themselves.
  struct BinaryCase {
    std::string command;
    std::string text;
    std::vector<ByteMember> members;
    std::string refusal;
    std::string received = {};
  };
  // Leaves bytes out, so that what the function receives under that key can come from the binary
  // member alone.
  const std::string photo = R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m"})";
  // The flag decides the JSON a member stands for. parts with false and {1,2} stands for [1,2],
  // whose element 0 is the integer 1 and not a list. bytes with true and {1},{2} stands for
  // [[1],[2]], whose element 0 is an array. With true and no byte strings the member is an empty
  // list. The cut text is 16 characters long, hence column 16, and is reported under cahierId, the
  // first argument, although the binary member is bytes.
  const BinaryCase binary_cases[] = {
      {"cahier_vt_photo_add", photo, {{"bytes", false, {{0, 255, 7}}}}, "", R"({"bytes":[0,255,7]})"},
      {"cahier_vt_photo_add", photo, {{"bytes", false, {{}}}}, "", R"({"bytes":[]})"},
      // the binary member wins over a member of the text of the same name
      {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[9]})",
       {{"bytes", false, {{1}}}}, "", R"({"bytes":[1]})"},
      {"maintenance_merge_pdfs", "{}", {{"parts", true, {{1, 2}, {}, {3}}}}, "", R"({"parts":[[1,2],[],[3]]})"},
      {"maintenance_merge_pdfs", "{}", {{"parts", true, {}}}, "", R"({"parts":[]})"},
      // members that are not bytes; members no input asks for are ignored
      {"cahier_vt_photo_add", R"({"reserveId":"r","name":"n","mime":"m","bytes":[5]})", {{"cahierId", false, {{65}}}},
       "invalid args `cahierId` for command `cahier_vt_photo_add`: expected a string, found an array"},
      {"cahier_vt_photo_add", photo, {{"bytes", false, {{5}}}, {"other", true, {{1}}}}, "", R"({"bytes":[5]})"},
      // the wrong shape of bytes
      {"maintenance_merge_pdfs", "{}", {{"parts", false, {{1, 2}}}},
       "invalid args `parts` for command `maintenance_merge_pdfs`: element 0: expected an array of byte values, found "
       "the integer 1"},
      {"cahier_vt_photo_add", photo, {{"bytes", true, {{1}, {2}}}},
       "invalid args `bytes` for command `cahier_vt_photo_add`: element 0: expected a byte value 0..255, found an "
       "array"},
      // the text is still checked first, and whole
      {"cahier_vt_photo_add", R"({"cahierId":"c",)", {{"bytes", false, {{1}}}},
       "invalid args `cahierId` for command `cahier_vt_photo_add`: the arguments are not valid JSON: EOF while "
       "parsing a value at line 1 column 16"},
  };
  for (const BinaryCase& c : binary_cases) {
    SCOPED_TRACE(c.command + " " + c.text);
    const int calls_before = calls;
    // The members are copied out of the const case here, which does not matter because this test
    // compares values. The next one compares addresses and has to move them.
    const auto outcome = call(registry, c.command, JsonText(c.text, c.members));
    ASSERT_TRUE(outcome.has_value());
    if (c.refusal.empty()) {
      EXPECT_NE(outcome->answer.form, Answer::Form::Failure) << outcome->answer.json;
      EXPECT_EQ(last.dump(), c.received);
    } else {
      EXPECT_EQ(outcome->answer.json, plain(c.refusal));
      EXPECT_EQ(calls, calls_before);
    }
  }
}

// A byte string that travelled as binary reaches the serving function in the
// very buffer the host read it into.
TEST(DecodingBytes, ABinaryByteStringIsTakenNotCopied) {
  // Compares buffer addresses instead of contents, since a copy would hold equal bytes. It relies
  // on moving a vector handing over its heap buffer unchanged, so each step from the test to the
  // serving function has to be a move.
  App app(1, 1);
  Registry registry(app);
  // These pointers are compared and never read through: the buffers belong to the arguments of the
  // call and may be gone once it is over.
  const std::uint8_t* seen = nullptr;
  std::vector<const std::uint8_t*> seen_parts;
  registry.serve("print_ite", [&](Window&, Bytes bytes) { seen = bytes.data(); });
  registry.serve("maintenance_merge_pdfs", [&](App&, std::vector<Bytes> parts) {
    for (const Bytes& part : parts) seen_parts.push_back(part.data());
    return RawBytes{};
  });
  // Built by moves alone, as the hosts' reader builds them (an initializer list would copy).
  const auto binary = [](std::string key, bool list, std::vector<Bytes> values) {
    std::vector<ByteMember> members(1);
    members[0].key = std::move(key);
    members[0].list = list;
    // Moving the outer vector hands over its storage as a whole, so the inner byte strings keep
    // their buffers too.
    members[0].values = std::move(values);
    return JsonText("{}", std::move(members));
  };
  Window window;
  std::vector<Bytes> sent(1);
  // Fills 1,048,576 bytes, so the data lies on the heap and has an address that can be followed.
  sent[0].assign(1 << 20, 7);
  // Taken before the move below, after which sent no longer owns the buffer.
  const std::uint8_t* buffer = sent[0].data();
  ASSERT_TRUE(call(registry, "print_ite", binary("bytes", false, std::move(sent)), main_window(&window)));
  // Also proves that the function ran: the pointer starts as null, and the assertion above checks
  // only that there was an answer.
  EXPECT_EQ(seen, buffer);

  std::vector<Bytes> parts(2);
  parts[0].assign(100, 1);
  parts[1].assign(200, 2);
  const std::vector<const std::uint8_t*> buffers{parts[0].data(), parts[1].data()};
  ASSERT_TRUE(call(registry, "maintenance_merge_pdfs", binary("parts", true, std::move(parts))));
  // Compares number, order and addresses at once: two parts, the one of 100 bytes first and the
  // one of 200 second.
  EXPECT_EQ(seen_parts, buffers);
}

// A member of every object of a list that travelled as binary
// ("files[].bytes") is put back into its object: a list of records reads it
// as a binary value, any other value as the
// array of byte values it stands for; a count or an element that does not
// fit is refused under the list's key before the function is called.
struct Attachment {
  std::string name;
  Bytes bytes;
};

// Accepts bytes in binary form and nothing else. An array of numbers in its place would throw, so
// a served fa_mail_batch call proves that the list of records was given binary values.
void from_json(const nlohmann::json& json, Attachment& file) {
  if (!json.at("bytes").is_binary()) throw std::invalid_argument("bytes: not binary");
  file.name = json.at("name").get<std::string>();
  file.bytes = json.at("bytes").get_binary();
}

// Two commands read the same kind of member in two ways: fa_mail_batch as records, which must see
// binary values, and geo_cache as a plain JSON value, which must see arrays of numbers.
TEST(DecodingBytes, MembersOfTheObjectsOfAListTravelAsBinary) {
  App app(1, 1);
  app.states().manage(std::make_shared<TestState>());
  Registry registry(app);
  std::vector<Attachment> received;
  nlohmann::json value;
  int calls = 0;
  registry.serve("fa_mail_batch",
                 [&](App&, TestState&, std::string, std::vector<Attachment> files, std::string, std::string) {
                   ++calls;
                   received = std::move(files);
                   return std::vector<std::string>{};
                 });
  registry.serve("geo_cache", [&](TestState&, std::string, std::string, std::optional<nlohmann::json> given) {
    ++calls;
    // An argument that was not given is stored as JSON null, so value is set on each call.
    value = given.value_or(nullptr);
    return given;
  });
  const auto nested = [](std::string key, bool list, std::vector<Bytes> values) {
    std::vector<ByteMember> members(1);
    members[0].key = std::move(key);
    members[0].list = list;
    members[0].values = std::move(values);
    return members;
  };
  // Two files without a bytes member. The binary member has to bring one byte string for each of
  // them.
  const std::string batch_text = R"({"projectId":"p","subject":"s","body":"b","files":[{"name":"a.pdf"},{"name":"b.pdf"}]})";

  // Byte strings are matched to objects by index: {1, 2, 255} goes to a.pdf and the empty one to
  // b.pdf. The empty one still has to arrive as a binary value, because the reader of Attachment
  // refuses anything else.
  ASSERT_TRUE(call(registry, "fa_mail_batch", JsonText(batch_text, nested("files[].bytes", true, {{1, 2, 255}, {}}))));
  ASSERT_EQ(received.size(), 2U);
  EXPECT_EQ(received[0].name, "a.pdf");
  EXPECT_EQ(received[0].bytes, (Bytes{1, 2, 255}));
  EXPECT_EQ(received[1].name, "b.pdf");
  EXPECT_TRUE(received[1].bytes.empty());

  ASSERT_TRUE(call(registry, "geo_cache",
                   JsonText(R"({"projectId":"p","key":"k","value":[{"a":1},{"a":2}]})", nested("value[].b", true, {{7}, {8, 9}}))));
  // Each byte string has become an array of numbers inside its own object: {7} in the first, {8,
  // 9} in the second.
  EXPECT_EQ(value.dump(), R"([{"a":1,"b":[7]},{"a":2,"b":[8,9]}])");

  struct Refused {
    std::string text;
    std::vector<ByteMember> members;
    std::string refusal;
  };
  // Left open on purpose: each case that uses it adds the list and the closing brace.
  const std::string files_text = R"({"projectId":"p","subject":"s","body":"b","files":)";
  // The first two cases bring one byte string for two files, once marked as a list and once not,
  // and get the same answer. In the third the object already has a bytes member. This differs from
  // a top-level member, where the binary one replaces the one in the text. In the fourth the
  // element is an array, which has no place for a named member.
  const Refused refused[] = {
      {batch_text, nested("files[].bytes", true, {{1}}),
       "invalid args `files` for command `fa_mail_batch`: byte member files[].bytes holds 1 byte strings for 2 elements"},
      {batch_text, nested("files[].bytes", false, {{1}}),
       "invalid args `files` for command `fa_mail_batch`: byte member files[].bytes holds 1 byte strings for 2 elements"},
      {files_text + R"([{"name":"a","bytes":[1]}]})", nested("files[].bytes", true, {{1}}),
       "invalid args `files` for command `fa_mail_batch`: element 0: expected an object without the member bytes"},
      {files_text + R"([["a",[1]]]})", nested("files[].bytes", true, {{1}}),
       "invalid args `files` for command `fa_mail_batch`: element 0: expected an object without the member bytes"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.text);
    const int calls_before = calls;
    const auto outcome = call(registry, "fa_mail_batch", JsonText(c.text, c.members));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, plain(c.refusal));
    EXPECT_EQ(calls, calls_before);
  }
}

// A JSON value taken unread reaches the function as the text of its last
// member of that name, nothing built, refused as a JSON value is.
TEST(DecodingUnreadJson, TheValueIsHandedOnAsItsText) {
  App app(1, 1);
  app.states().manage(std::make_shared<TestState>());
  Registry registry(app);
  std::string received;
  int calls = 0;
  // Takes data as UnreadJson, which gives access to the text of the value instead of a tree.
  registry.serve("ns1_change", [&](TestState&, std::string, UnreadJson data) -> nlohmann::json {
    ++calls;
    // Copied into a string of the test's own, so it can be compared after the call has ended.
    received = std::string(data.text);
    return nullptr;
  });
  const testing::ArgumentCase unread_cases[] = {
      {"ns1_change", R"({"action":"review","data":{"id":"v","extraction":{"a":1,"a":[2, 3]}}})", "null", true},
      {"ns1_change", R"({"data": [1, "\u00e9"] ,"action":"a"})", "null", true},
      {"ns1_change", R"({"action":"a","data":1,"data":"x"})", "null", true},
      {"ns1_change", R"({"action":"a","data":null})", "null", true},
      {"ns1_change", R"({"action":"a"})",
       plain("invalid args `data` for command `ns1_change`: command ns1_change missing required key data"), false},
      {"ns1_change", R"({"action":"a","data":{"id":})",
       plain("invalid args `data` for command `ns1_change`: the arguments are not valid JSON: expected value at line 1 "
             "column 28"),
       false},
  };
  // Matched to the cases by index, so the four served cases must come first and in this order. The
  // two refused ones have no entry here.
  const std::string texts[] = {R"({"id":"v","extraction":{"a":1,"a":[2, 3]}})", R"([1, "\u00e9"])", R"("x")", "null"};
  for (std::size_t i = 0; i < std::size(unread_cases); ++i) {
    const testing::ArgumentCase& c = unread_cases[i];
    SCOPED_TRACE(c.arguments);
    const int calls_before = calls;
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, c.answer);
    EXPECT_EQ(calls, calls_before + (c.served ? 1 : 0));
    // Guards the index as well: the cases after the fourth have no expected text to read.
    if (c.served) {
      EXPECT_EQ(received, texts[i]);
    }
  }
}

// Nesting beyond the strict reader's depth is refused before anything
// recurses, in the door's form, under the key of the argument that holds it;
// so is every other fault of the text.
TEST_F(Decoding, DeepNestingAndBadNumbersAreRefusedInTheDoorsForm) {
  // Builds an object with one key whose value is that many empty lists inside each other; a depth
  // of 2 gives {"input":[[]]}.
  const auto nested = [](const std::string& key, int depth) {
    return "{\"" + key + "\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  struct Deep {
    std::string command, key, arguments, detail;
  };
  // The object is the first level, so the 127th bracket opens the 128th level and is the one
  // refused. After {"input": the brackets start at column 10, and 10 + 126 = 136; after the longer
  // start of battery_test_save they begin at column 45, giving 171. The result is the same for
  // 40,000 and 1,000,000 levels. The number 1e999 is too large for a double and is reported at its
  // last digit, column 17. Text after the closing brace belongs to no argument and is reported
  // under the first one.
  const Deep deep_cases[] = {
      {"create_admin", "input", nested("input", 40'000), "recursion limit exceeded at line 1 column 136"},
      {"battery_test_save", "doc", R"({"projectId":"p","expectedRevision":0,"doc":)" + std::string(200, '[') + "}",
       "recursion limit exceeded at line 1 column 171"},
      {"cahier_vt_photo_add", "bytes", nested("bytes", 1'000'000), "recursion limit exceeded at line 1 column 136"},
      {"login", "username", R"({"username":1e999,"password":"x"})", "number out of range at line 1 column 17"},
      {"login", "password", R"({"username":"u","password":"\ud800"})",
       "unexpected end of hex escape at line 1 column 35"},
      {"login", "username", R"({"username":"u","password":"x"} x)", "trailing characters at line 1 column 33"},
  };
  for (const Deep& c : deep_cases) {
    // Keeps the trace readable: the longest of these texts has more than two million characters.
    SCOPED_TRACE(c.arguments.substr(0, 80));
    const auto outcome = call(registry, c.command, c.arguments);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, plain(fmt::format("invalid args `{}` for command `{}`: the arguments are not "
                                                      "valid JSON: {}",
                                                      c.key, c.command, c.detail)));
  }
  // None of the calls above reached a serving function; the count is still at its starting value.
  EXPECT_EQ(calls, 0);
  // Within the door's depth, a record argument reaches its reader; past it,
  // within the reader's, it is refused by the door.
  const auto outcome = call(registry, "create_admin", nested("input", static_cast<int>(most_depth)));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, plain("invalid args `input` for command `create_admin`: a sheet is an object"));
  // Together with the object, 126 lists make 127 levels, one fewer than the strict reader refuses
  // above. The answer must therefore come from the door's own, lower bound.
  const auto deeper = call(registry, "create_admin", nested("input", 126));
  ASSERT_TRUE(deeper.has_value());
  EXPECT_EQ(deeper->answer.json, Answer::failure(bound_refusal()).json);
}

// A value of the wrong form is refused at its first wrong part, on its text:
// nothing is built from it, and the call's peak memory stays near its size.
TEST_F(Decoding, AValueOfTheWrongFormIsRefusedWithoutBeingBuilt) {
  // 32 MiB, large enough for a tree built from the text to stand out clearly against the allowance
  // checked below.
  constexpr std::size_t size = std::size_t{32} << 20;
  std::string zeros;
  zeros.reserve(size + 2);
  // Gives a list of 16,777,217 zeros, two characters each. As a nlohmann tree on a 64-bit
  // platform, at 16 bytes a value, it would take about 256 MiB.
  zeros += '[';
  while (zeros.size() < size) zeros += "0,";
  zeros += "0]";
  std::string members = "{";
  // Names the members m0, m1 and so on, so that no two are the same and the object really has that
  // many. The comma after the last one is then turned into the closing brace.
  for (std::size_t i = 0; members.size() < size; ++i) members += fmt::format("\"m{}\":[0],", i);
  members.back() = '}';
  // An inner value of the wrong form past the door's count of one list's
  // items: refused by that bound, before the form check reaches it.
  const std::string past_bound = Answer::failure(bound_refusal()).json;
  struct Large {
    std::string command;
    std::string text;
    std::vector<ByteMember> binary;
    std::string answer;
  };
  // Cuts one member out of the text, from its opening quote through the comma after its value. For
  // cahierId that is 15 characters from index 1, leaving {"reserveId":"r",... behind. The key must
  // not be the last one and its value must hold no comma, because the cut ends at the first comma
  // found.
  const auto photo_without = [](const std::string& key) {
    std::string text = R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":[]})";
    const std::size_t at = text.find("\"" + key + "\"");
    return text.erase(at, text.find(',', at) + 1 - at);
  };
  // Where the argument itself has the wrong form, the refusal names that form, however many items
  // it holds. Where the large list lies inside a value of the right form, as under "b" or after
  // "a", the bound answers instead. The last two rows bring the size as binary members, which must
  // not be turned into text or a tree to be refused.
  const Large large_cases[] = {
      {"fa_list", R"({"projectId":)" + zeros + "}", {},
       plain("invalid args `projectId` for command `fa_list`: expected a string, found an array")},
      {"fa_list", R"({"projectId":)" + members + "}", {},
       plain("invalid args `projectId` for command `fa_list`: expected a string, found an object")},
      {"weather_forecast", R"({"lat":)" + zeros + R"(,"lng":1})", {},
       plain("invalid args `lat` for command `weather_forecast`: expected a number, found an array")},
      {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":)" + zeros + "}", {},
       plain("invalid args `inputs` for command `cloud_recovery_write`: expected an object of strings, found an "
             "array")},
      {"cloud_recovery_write", R"({"ticket":"t","sequence":1,"inputs":{"a":"1","b":)" + zeros + "}}", {}, past_bound},
      {"reference_remote_prepare", R"({"documentIds":["a",)" + zeros + "]}", {}, past_bound},
      {"cahier_vt_photo_add", R"({"cahierId":"c","reserveId":"r","name":"n","mime":"m","bytes":)" + members + "}", {},
       plain("invalid args `bytes` for command `cahier_vt_photo_add`: expected an array of byte values, found an "
             "object")},
      {"cahier_vt_photo_add", photo_without("cahierId"), {{"cahierId", false, {Bytes(size, 'x')}}},
       plain("invalid args `cahierId` for command `cahier_vt_photo_add`: expected a string, found an array")},
      {"maintenance_merge_pdfs", "{}", {{"parts", false, {Bytes(size, 7)}}},
       plain("invalid args `parts` for command `maintenance_merge_pdfs`: element 0: expected an array of byte values, "
             "found the integer 7")},
  };
  for (const Large& c : large_cases) {
    SCOPED_TRACE(c.command + " " + c.text.substr(0, 60));
    JsonText payload(c.text, c.binary);
    // Read before the payload is moved into the call.
    const std::size_t payload_size = payload.size();
    // Clears the peak left by earlier rows and by building the payload. The payload itself is
    // already in memory, so it is part of the starting level read next.
    ASSERT_TRUE(peak::reset());
    const std::size_t before = peak::resident();
    const auto outcome = call(registry, c.command, std::move(payload));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->answer.json, c.answer);
    // Allows twice the payload plus 16 MiB over the starting level: about 80 MiB for a payload of
    // 32 MiB, far below what a tree of the zeros would take.
    EXPECT_LT(peak::memory(), before + 2 * payload_size + (std::size_t{16} << 20))
        << "peak " << (peak::memory() - before) / (1 << 20) << " MiB over a payload of " << payload_size / (1 << 20)
        << " MiB";
  }
  // All rows were refused before their functions, so nothing was counted.
  EXPECT_EQ(calls, 0);
}

// A declared record is answered by its own writer: members in declared
// order, not in the byte order of a tree.
struct Ordered {
  // Declared as zeta, alpha, middle, whereas byte order would be alpha, middle, zeta. An answer
  // that went through a sorted tree would therefore show it.
  std::string zeta;
  std::int64_t alpha = 0;
  std::optional<std::string> middle;
  static const common::Record<Ordered>& record() {
    // Built once, at the first call, and returned by reference from then on. The order of this
    // list is the order the test expects in the answer.
    static const common::Record<Ordered> declared{"Ordered", {
        common::required("zeta", &Ordered::zeta),
        common::required("alpha", &Ordered::alpha),
        common::optional("middle", &Ordered::middle),
    }};
    return declared;
  }
};

// Exact text is compared, because parsing the answers would lose the order under test. An empty
// middle is written as null and not left out, the quote is escaped, and é stays as it is. The
// second command checks that the elements of a list are written in the same way.
TEST(DecodingAnswers, RecordsAreWrittenInDeclaredOrder) {
  App app(1, 1);
  app.states().manage(std::make_shared<TestState>());
  Registry registry(app);
  registry.serve("bootstrap", [](TestState&) { return Ordered{"z\"é", -3, std::nullopt}; });
  registry.serve("list_users", [](TestState&) { return std::vector<Ordered>{{"a", 1, "m"}, {"b", 2, {}}}; });
  auto outcome = call(registry, "bootstrap", "{}");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, R"({"zeta":"z\"é","alpha":-3,"middle":null})");
  outcome = call(registry, "list_users", "{}");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, R"([{"zeta":"a","alpha":1,"middle":"m"},{"zeta":"b","alpha":2,"middle":null}])");
}

TEST_F(Decoding, ArgumentsThatAreNotJsonAreRefusedAtTheFirstArgument) {
  // The text ends where the value of projectId should begin.
  const auto outcome = call(registry, "fa_list", R"({"projectId":)");
  ASSERT_TRUE(outcome.has_value());
  const std::string prefix = "invalid args `projectId` for command `fa_list`: the arguments are not valid JSON: ";
  // The answer is parsed to get the plain words out of the JSON string. The comparison stops at
  // the prefix, so this test does not depend on how the syntax error is worded.
  EXPECT_EQ(nlohmann::json::parse(outcome->answer.json).get<std::string>().substr(0, prefix.size()), prefix);
  EXPECT_EQ(calls, 0);
}

TEST_F(Decoding, ARawBytePayloadServesOnlyCommandsWithoutArguments) {
  auto outcome = call(registry, "fa_list", RawBytes{{1, 2, 3}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, plain("invalid args `projectId` for command `fa_list`: command fa_list expected a "
                                        "value for key projectId but the IPC call used a bytes payload"));
  // This command's one argument is optional and "{}" would serve it, yet a byte payload is refused
  // all the same: it cannot be searched for a key, and that is not treated as the key being
  // absent.
  outcome = call(registry, "open_document_review_admin", RawBytes{{1}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, plain("invalid args `operationId` for command `open_document_review_admin`: command "
                                        "open_document_review_admin expected a value for key operationId but the IPC "
                                        "call used a bytes payload"));
  EXPECT_EQ(calls, 0);
  // No arguments means that no key is looked up, so the payload plays no part. The empty list of
  // sheets is answered as "[]", and the count of 1 confirms that the two refused calls did not add
  // to it.
  outcome = call(registry, "battery_ports", RawBytes{{1}});
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, "[]");
  EXPECT_EQ(calls, 1);
}

// Uses an app without any managed state instead of the fixture. The arguments of these calls are
// valid, so a refusal can come from the inputs alone.
TEST(DecodingInputs, StateNeverRegisteredAndCallerNotAWindow) {
  App app(1, 1);
  Registry registry(app);
  int calls = 0;
  registry.serve("fa_list", [&](TestState&, std::string) {
    ++calls;
    return nlohmann::json();
  });
  registry.serve("print_ite", [&](Window&, Bytes) { ++calls; });

  auto outcome = call(registry, "fa_list", R"({"projectId":"p"})");
  ASSERT_TRUE(outcome.has_value());
  // Registering the function was accepted without the state; its absence shows when the command is
  // called, and the text names the input, not an argument.
  EXPECT_EQ(outcome->answer.json, plain("state `state` of command `fa_list` was never registered"));

  // Made without a caller argument, so the caller is not a window and there is nothing to pass as
  // Window&.
  outcome = call(registry, "print_ite", R"({"bytes":[1]})");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, plain("command print_ite needs the calling window, but the caller is not a window"));
  EXPECT_EQ(calls, 0);

  Window window;
  // The same command and arguments as before, now called from a window, so the caller is the one
  // difference between refusal and success. A function that returns nothing is answered with
  // "null".
  outcome = call(registry, "print_ite", JsonText{R"({"bytes":[1]})"}, main_window(&window));
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->answer.json, "null");
  EXPECT_EQ(calls, 1);
}

}  // namespace decoding_test
}  // namespace shell
