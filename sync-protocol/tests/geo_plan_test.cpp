// Geo plans: the kilometre-point reader, the record's form on every road and
// inside a payload, and the twelve steps of the plan rule.
#include "sync_protocol/geo.hpp"
#include "sync_protocol/payload.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace geo_plan_test {

using nlohmann::json;
using sync_protocol::geo::GeoPlan;
using sync_protocol::geo::normalized_pk;

// The rows set the separators apart. After a plus exactly three digits must follow, so "12+5" and
// "12+0345" are refused, while a dot or comma takes one to three digits that are filled up on the
// right: "12.5" gives 12,500 metres and "12,05" gives 12,050. The whole part is mandatory, so
// "+345" is refused, and so is a separator with nothing after it.
TEST(GeoPlanKilometrePoint, ReadsTheNativeForms) {
  const struct {
    // The marks "PK" and "km" may repeat, but only in that letter case and with no space between
    // two of them: "PKPK26+657kmkm" reads as 26,657, "PK PK 12" and "12 km km" are refused. Outer
    // white space is dropped even when it is a no-break or ideographic space, yet "12 + 345" fails
    // because its spaces lie inside the number.
    std::string_view text;
    // An empty value means the text was refused and must stay distinct from 0, which is a real
    // point. The upper edge is the whole 64-bit range: 18446744073709551 kilometres and 615 metres
    // make exactly UINT64_MAX, and one metre more is refused instead of wrapping round. Leading
    // zeros don't count towards that limit, so a long run of them before "12+345" still gives
    // 12,345.
    std::optional<std::uint64_t> metres;
  } cases[] = {
      {"PK 26+657", 26'657},
      {"26+657 km", 26'657},
      {"PKPK26+657kmkm", 26'657},
      {"  26  ", 26'000},
      {"\u00a0\u300026\u2028", 26'000},
      {"0", 0},
      {"007+001", 7'001},
      {"12.5", 12'500},
      {"12,05", 12'050},
      {"12.005", 12'005},
      {"12+005", 12'005},
      {"0+050", 50},
      {"12+5", std::nullopt},
      {"12+0345", std::nullopt},
      {"12.5000", std::nullopt},
      {"", std::nullopt},
      {"PK", std::nullopt},
      {"km", std::nullopt},
      {"PKkm", std::nullopt},
      {"+345", std::nullopt},
      {"12+", std::nullopt},
      {"12.", std::nullopt},
      {"1+2+3", std::nullopt},
      {"12,3.4", std::nullopt},
      {"pk 12+345", std::nullopt},
      {"12+345 KM", std::nullopt},
      {"12 + 345", std::nullopt},
      {"PK PK 12", std::nullopt},
      {"12 km km", std::nullopt},
      {"-12", std::nullopt},
      {"\uff11\uff12", std::nullopt},  // full-width digits
      {"18446744073709551+615", UINT64_MAX},
      {"18446744073709551+616", std::nullopt},
      {"18446744073709552", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"000000000000000000000000012+345", 12'345},
  };
  // EXPECT lets the remaining rows run after a failure, and the streamed text tells which row it
  // was.
  for (const auto& c : cases) EXPECT_EQ(normalized_pk(c.text), c.metres) << c.text;
}

// The smallest plan that passes: one track with its evidence and one source.
json plan() {
  // The text is parsed anew on every call, so a caller may change its copy freely. Several members
  // depend on each other: "pkMetres" 26657 is what "pk" 26+657 reads as, the evidence of t1 names
  // the id of the one source, and c1 is accepted, which obliges it to have both "from" and "to".
  // Changing one of them alone makes the plan fail, and many rows below rely on that.
  return json::parse(R"({
    "schema":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","projectId":"9a4e2f6c-0000-4000-8000-000000000001",
    "siteId":null,"centre":"","name":"Nouvelle situation géographique","revision":0,"archived":false,"shared":true,
    "objects":[
      {"id":"t1","kind":"track","label":"V1","trackId":null,"axis":"","pk":"26+657","pkMetres":26657,
       "x":100,"y":180,"x2":1200,"y2":180,"dx":0,"dy":0,"hidden":false,"decision":"pending",
       "evidence":[{"sourceId":"11111111-1111-4111-8111-111111111111","page":1}],"warnings":[],
       "from":null,"to":null,"installationId":null},
      {"id":"c1","kind":"connection","label":"A1","trackId":null,"axis":"","pk":"","pkMetres":null,
       "x":100,"y":180,"x2":1200,"y2":180,"dx":0,"dy":0,"hidden":false,"decision":"accepted",
       "evidence":[],"warnings":["à revoir"],"from":"t1","to":"t1","installationId":null}
    ],
    "sources":[{"id":"11111111-1111-4111-8111-111111111111","name":"plan.pdf","kind":"pdf","size":10,
                "hash":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}],
    "coverage":[],"warnings":[],"layers":["track"],"locked":[],"author":"A B","updatedAt":"2024-01-01T00:00:00Z"})");
}

// An object of the plan like the track, with `changes` applied.
json object(std::string id, std::string kind, const json& changes = json::object()) {
  // The copy keeps the track's coordinates, its "pk" with the matching metres and its null
  // "trackId", so a new object passes the plan rule unless `changes` spoils it.
  json o = plan()["objects"][0];
  o["id"] = std::move(id);
  o["kind"] = std::move(kind);
  // Without evidence the new object refers to no source, so it doesn't depend on what the plan
  // lists under "sources".
  o["evidence"] = json::array();
  // Applied last, so `changes` can add members the track lacks, such as "shape", and would win
  // over the id and kind set above. A member is replaced whole; nested objects are not merged.
  o.update(changes);
  return o;
}

// Reading puts no condition on the document itself: a number, a null and an array's single element
// are all taken. Whether it is a proper plan is left to the check tested further down. Members of
// a free document come out in sorted order, so "b" before "a" is written back as "a" before "b".
TEST(GeoPlanRecord, WrapsAnyDocumentAndRefusesOtherMembers) {
  // The repeated "document" row carries a third text, the result {"document":2} in which the last
  // value won, beside the error for the duplicate. A repeated member inside the free document is
  // no error at all and simply keeps its last value.
  const roads::Case cases[] = {
      {R"({"document":{"b":[1,2.5],"a":null}})", R"({"document":{"a":null,"b":[1,2.5]}})"},
      {R"({"document":7})", R"({"document":7})"},
      {R"({"document":null})", R"({"document":null})"},
      {R"(["x"])", R"({"document":"x"})"},
      {R"({})", "error: missing field `document`"},
      {R"({"document":1,"plan":2})", "error: unknown field `plan`, expected `document`"},
      {R"({"document":1,"document":2})", "error: duplicate field `document`", R"({"document":2})"},
      {R"({"document":{"a":1,"a":2}})", R"({"document":{"a":2}})"},  // a free value keeps the last
      {"[]", "error: invalid length 0, expected struct GeoPlan with 1 elements"},
  };
  EXPECT_ROADS(GeoPlan, cases);
}

// Reading and checking are two steps: the payload must first be read back to the expected text,
// and only then does validate() apply the plan rule.
TEST(GeoPlanRecord, TravelsAsAPayloadWhoseCheckIsThePlanRule) {
  const std::string document = plan().dump();
  // The input uses the JSON library's own dump, the expected text common::write_json, so the test
  // pins the record's output to the project's writer and not to the form the input had.
  const std::string written = R"({"kind":"geo_plan","data":{"document":)" + common::write_json(plan()) + "}}";
  // The second input gives "data" before "kind", so the reader meets the document before it knows
  // what type it belongs to. Both orders must end in the same text, with "kind" first.
  for (const std::string& input : {R"({"kind":"geo_plan","data":{"document":)" + document + "}}",
                                   R"({"data":{"document":)" + document + R"(},"kind":"geo_plan"})"}) {
    EXPECT_EQ(roads::from_text<sync_protocol::Payload>(input), written);
    EXPECT_EQ(roads::from_content<sync_protocol::Payload>(input), written);
    EXPECT_TRUE(common::from_text<sync_protocol::Payload>(input).validate());
  }
  // An empty array is a readable document, so from_text succeeds here and the refusal comes from
  // validate() alone.
  EXPECT_FALSE(common::from_text<sync_protocol::Payload>(R"({"data":{"document":[]},"kind":"geo_plan"})").validate());
}

// Most limits are tested on both sides, and lengths count bytes with their blanks: 199 letters and
// two spaces make 201 bytes and fail, 200 letters pass. The way a number is written matters for
// whole-number members, so schema 1.0 and pkMetres 26657.0 fail although their values are right. A
// deleted plan must also be archived and carry a time and a non-blank "deletedBy".
TEST(GeoPlanCheck, FollowsItsStepsOverThePlan) {
  const struct {
    // Each function edits the document in place, and all edits of one row act together. A row that
    // expects a refusal should therefore break just one rule, or it no longer shows which one
    // refused.
    std::function<void(json&)> change;
    bool valid;
    const char* what;
  } cases[] = {
      {[](json&) {}, true, "as built"},
      {[](json& p) { p.erase("shared"); }, false, "not shared"},
      {[](json& p) { p["shared"] = false; }, false, "shared false"},
      {[](json& p) { p["deleted"] = false; }, true, "deleted false"},
      {[](json& p) { p["deleted"] = nullptr; }, false, "deleted null"},
      {[](json& p) { p.update({{"deleted", true}, {"archived", true}, {"deletedAt", "t"}, {"deletedBy", "u"}}); },
       true, "deleted and archived"},
      {[](json& p) { p.update({{"deleted", true}, {"deletedAt", "t"}, {"deletedBy", "u"}}); }, false,
       "deleted, not archived"},
      {[](json& p) { p.update({{"deleted", true}, {"archived", true}, {"deletedAt", "t"}, {"deletedBy", "  "}}); },
       false, "deleted by a blank"},
      {[](json& p) { p.update({{"deleted", true}, {"archived", true}, {"deletedBy", "u"}}); }, false,
       "deleted without a time"},
      {[](json& p) { p["schema"] = 1.0; }, false, "schema 1.0"},
      {[](json& p) { p["schema"] = 2; }, false, "schema 2"},
      {[](json& p) { p["revision"] = -1; }, false, "revision -1"},
      {[](json& p) { p["revision"] = 2.5; }, false, "revision 2.5"},
      {[](json& p) { p["revision"] = 7; }, true, "revision 7"},
      {[](json& p) { p["name"] = std::string(199, 'n') + "  "; }, false, "name of 201 bytes"},
      {[](json& p) { p["name"] = std::string(200, 'n'); }, true, "name of 200 bytes"},
      {[](json& p) { p["name"] = "   "; }, false, "blank name"},
      {[](json& p) { p["id"] = "0F8FAD5BD9CB469FA16570867728950E"; }, true, "simple upper-case id"},
      {[](json& p) { p["id"] = "{0f8fad5b-d9cb-469f-a165-70867728950e}"; }, true, "braced id"},
      {[](json& p) { p["projectId"] = "urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"; }, true, "URN project"},
      {[](json& p) { p["projectId"] = "chantier"; }, false, "project no UUID"},
      {[](json& p) { p["layers"] = json::object(); }, false, "layers no array"},
      {[](json& p) { p["coverage"] = nullptr; }, false, "coverage null"},
      {[](json& p) { p["locked"] = json::array({1, nullptr}); }, true, "locked holding anything"},
      {[](json& p) { p["centre"] = nullptr; }, false, "centre null"},
      {[](json& p) { p["archived"] = "false"; }, false, "archived text"},
      {[](json& p) { p["siteId"] = 5; p["author"] = json::array(); }, true, "unnamed members hold anything"},
      {[](json& p) { p["objects"] = json::object(); }, false, "objects no array"},
      {[](json& p) { p["objects"][1]["id"] = "t1"; }, false, "two objects of one identity"},
      {[](json& p) { p["objects"][1]["id"] = ""; }, false, "empty id"},
      {[](json& p) { p["objects"][1]["id"] = std::string(101, 'i'); }, false, "id of 101 bytes"},
      {[](json& p) { p["objects"][1]["id"] = std::string(100, 'i'); }, true, "id of 100 bytes"},
      {[](json& p) { p["objects"][0]["kind"] = "Track"; }, false, "kind Track"},
      {[](json& p) { p["objects"][0]["kind"] = "signals"; }, false, "kind signals"},
      {[](json& p) { p["objects"][0]["decision"] = "Accepted"; }, false, "decision Accepted"},
      {[](json& p) { p["objects"][0]["decision"] = "deferred"; }, true, "decision deferred"},
      {[](json& p) { p["objects"][0]["label"] = std::string(300, 'l'); }, true, "label of 300 bytes"},
      {[](json& p) { p["objects"][0]["label"] = std::string(301, 'l'); }, false, "label of 301 bytes"},
      {[](json& p) { p["objects"][0]["label"] = ""; }, true, "empty label"},
      {[](json& p) { p["objects"][1]["warnings"] = json::array({"a", 1}); }, false, "a warning no text"},
      {[](json& p) { p["objects"][0]["axis"] = nullptr; }, false, "axis null"},
      {[](json& p) { p["objects"][0]["hidden"] = 0; }, false, "hidden 0"},
      {[](json& p) { p["objects"][0]["x"] = 100000; }, true, "x 100000"},
      {[](json& p) { p["objects"][0]["dy"] = -100000; }, true, "dy -100000"},
      {[](json& p) { p["objects"][0]["x"] = 100000.5; }, false, "x 100000.5"},
      {[](json& p) { p["objects"][0]["y2"] = 1e6; }, false, "y2 1e6"},
      {[](json& p) { p["objects"][0]["dx"] = "0"; }, false, "dx text"},
      {[](json& p) { p["objects"][0].erase("x2"); }, false, "x2 missing"},
      {[](json& p) { p["objects"][0]["pkMetres"] = 26658; }, false, "pkMetres off by one"},
      {[](json& p) { p["objects"][0]["pk"] = "PK 26,657 km"; }, true, "pk in a native form"},
      {[](json& p) { p["objects"][0].update({{"pk", "26+6"}, {"pkMetres", nullptr}}); }, true,
       "a refused pk without metres"},
      {[](json& p) { p["objects"][0].erase("pkMetres"); }, true, "pkMetres missing"},
      {[](json& p) { p["objects"][0].update({{"pk", "26+6"}, {"pkMetres", 26600}}); }, false,
       "a refused pk with metres"},
      {[](json& p) { p["objects"][0].update({{"pk", "1000000+000"}, {"pkMetres", 1000000000}}); }, false,
       "above 999,999,999"},
      {[](json& p) { p["objects"][0].update({{"pk", "999999+999"}, {"pkMetres", 999999999}}); }, true,
       "999,999,999"},
      {[](json& p) { p["objects"][0]["pkMetres"] = 26657.0; }, false, "pkMetres written 26657.0"},
      {[](json& p) { p["objects"].push_back(object("j1", "joint", {{"trackId", "c1"}})); }, true,
       "a joint on a connection"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "c1"}, {"shape", "balise-fixe"}})); },
       true, "a beacon on a connection"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "c1"}, {"shape", "epi-k65"}})); },
       true, "an epi shape on a connection"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "c1"}, {"shape", "signal"}})); },
       false, "a signal shape on a connection"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "c1"}})); }, false,
       "a signal without shape on a connection"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "t1"}})); }, true,
       "a signal on a track"},
      {[](json& p) {
         // The zone is added first so that "z1" does exist. The refusal then comes from the zone's
         // kind and not from an unknown identity, which the row with "s9" covers.
         p["objects"].push_back(object("z1", "zone"));
         p["objects"].push_back(object("s1", "signal", {{"trackId", "z1"}}));
       },
       false, "an object on a zone"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "s9"}})); }, false,
       "an unknown track"},
      {[](json& p) { p["objects"].push_back(object("s1", "signal", {{"trackId", "s1"}})); }, false,
       "an object on itself"},
      {[](json& p) { p["objects"][0]["trackId"] = ""; }, false, "trackId empty"},
      {[](json& p) { p["objects"][0]["trackId"] = 5; }, true, "trackId no text"},
      {[](json& p) { p["objects"][0]["from"] = "nowhere"; }, false, "from an unknown object"},
      {[](json& p) { p["objects"][1]["to"] = nullptr; }, false, "an accepted connection without its end"},
      {[](json& p) { p["objects"][1].erase("from"); }, false, "an accepted connection without its start"},
      {[](json& p) {
         p["objects"][1]["to"] = nullptr;
         // Only the decision differs from the refused row above: an accepted connection needs both
         // ends, a pending one may lack its end.
         p["objects"][1]["decision"] = "pending";
       },
       true, "a pending connection without its end"},
      {[](json& p) { p["objects"][0]["evidence"][0]["sourceId"] = "22222222-2222-4222-8222-222222222222"; }, false,
       "evidence of another source"},
      {[](json& p) { p["objects"][0]["evidence"][0]["sourceId"] = "11111111-1111-4111-8111-111111111111 "; }, false,
       "evidence of a source with a space"},
      {[](json& p) { p["objects"][0]["evidence"][0].erase("sourceId"); }, false, "evidence without source"},
      {[](json& p) { p["sources"] = json::array(); }, false, "evidence without sources"},
      {[](json& p) {
         // Emptying the sources alone fails, as an earlier row shows, because t1 would still cite
         // one. Its evidence has to go as well; c1 has none to begin with.
         p["sources"] = json::array();
         p["objects"][0]["evidence"] = json::array();
       },
       true, "no evidence and no sources"},
      {[](json& p) { p["objects"][0]["evidence"] = nullptr; }, false, "evidence null"},
      {[](json& p) { p["sources"][0]["hash"] = std::string(64, 'A'); }, true, "upper-case source hash"},
      {[](json& p) { p["sources"][0]["hash"] = std::string(63, 'a'); }, false, "source hash of 63"},
      {[](json& p) { p["sources"][0]["size"] = 0; }, false, "source size 0"},
      {[](json& p) { p["sources"][0]["size"] = 104857600; }, true, "source size 104,857,600"},
      {[](json& p) { p["sources"][0]["size"] = 104857601; }, false, "source size 104,857,601"},
      {[](json& p) { p["sources"][0]["kind"] = "md"; }, false, "source kind md"},
      {[](json& p) { p["sources"][0]["kind"] = "xlsx"; }, true, "source kind xlsx"},
      {[](json& p) { p["sources"][0]["name"] = std::string(256, 'n'); }, false, "source name of 256 bytes"},
      {[](json& p) { p["sources"][0]["name"] = ""; }, true, "empty source name"},
      {[](json& p) { p["sources"][0]["id"] = "plan"; }, false, "source id no UUID"},
      {[](json& p) { p["sources"][0]["extra"] = {1, 2}; }, true, "a source with more members"},
  };
  for (const auto& c : cases) {
    // A fresh plan for each row keeps one row's change from reaching the next.
    GeoPlan record{plan()};
    // The change goes straight into the record's document, past the reader, so the rows test
    // valid() alone.
    c.change(record.document);
    EXPECT_EQ(record.valid(), c.valid) << c.what;
  }
}

TEST(GeoPlanCheck, HoldsItsCountsAndAnyDocumentThatIsNoObject) {
  GeoPlan record{plan()};
  // A reference into the record, so objects pushed through it are the ones valid() sees. It ends
  // with the document it points into.
  json& objects = record.document["objects"];
  while (objects.size() < 10'000) objects.push_back(object("o" + std::to_string(objects.size()), "annotation"));
  EXPECT_TRUE(record.valid());
  // The loop named its objects by the count so far, "o2" up to "o9999", and "last" differs from
  // all of them. The 10,001st object is therefore refused for the count and not for a repeated
  // identity.
  objects.push_back(object("last", "annotation"));
  EXPECT_FALSE(record.valid());

  // The assignment replaces the whole document, so `objects` must not be used from here on; the
  // sources need a new reference.
  record.document = plan();
  json& sources = record.document["sources"];
  while (sources.size() < 100) sources.push_back(sources[0]);
  EXPECT_TRUE(record.valid());
  // All the copies share one id and a hundred of them passed just above, so the 101st is refused
  // for the number of sources, not for the repetition.
  sources.push_back(sources[0]);
  EXPECT_FALSE(record.valid());

  // A valid plan wrapped in an array is refused like the plain values. The empty object has the
  // right type and fails for want of its members.
  for (const json& other : {json(), json(1), json("plan"), json::array({plan()}), json::object()})
    EXPECT_FALSE(GeoPlan{other}.valid()) << other.dump();
}

}  // namespace geo_plan_test
