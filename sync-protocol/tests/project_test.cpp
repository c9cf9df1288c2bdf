// The project payload, its company and records: forms and refusals, the
// named-entry rule and the record tree check.
#include "sync_protocol/project.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <string>

namespace project_test {

using sync_protocol::Project;
using sync_protocol::ProjectRecord;
using sync_protocol::TextMap;

// An object may list its members in any order and leave out `company` and `records`, which are
// then written as null and []. An array is read by position: `records`, the last, may be left out,
// but four elements are refused because `company` needs its place, if only as null. Keys of
// `details` come back in byte order, so "B" precedes "a" and "é" follows "z".
TEST(Project, ReadsOnEveryRoadAndWritesEveryMember) {
  // A name repeated inside `details` isn't a fault: "a":"0" then "a":"4" reads as "4". A repeated
  // member of the record is one on text and content; the parsed value has already dropped the
  // first, so that row's third string expects the next fault, the absent `number`.
  const roads::Case cases[] = {
      {R"({"name":"N","number":"1","status":"active","details":{}})",
       R"({"name":"N","number":"1","status":"active","details":{},"company":null,"records":[]})"},
      {R"({"records":[],"company":null,"details":{"z":"1","B":"2","é":"3","a":"0","a":"4"},"status":"s","number":"n","name":"N"})",
       R"({"name":"N","number":"n","status":"s","details":{"B":"2","a":"4","z":"1","é":"3"},"company":null,"records":[]})"},
      {R"({"name":"N","number":"1","status":"active","details":{},"company":{"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","name":"C"}})",
       R"({"name":"N","number":"1","status":"active","details":{},"company":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"C"},"records":[]})"},
      {R"(["N","1","s",{},null])", R"({"name":"N","number":"1","status":"s","details":{},"company":null,"records":[]})"},
      {R"(["N","1","s",{},["0f8fad5b-d9cb-469f-a165-70867728950e","C"],[]])",
       R"({"name":"N","number":"1","status":"s","details":{},"company":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"C"},"records":[]})"},
      {R"(["N","1","s",{}])", "error: invalid length 4, expected struct Project with 6 elements"},
      {R"({"name":"N","number":"1","status":"active"})", "error: missing field `details`"},
      {R"({"name":"N"})", "error: missing field `number`"},
      {R"({"name":"N","number":"1","status":"a","details":{},"id":"x"})",
       "error: unknown field `id`, expected one of `name`, `number`, `status`, `details`, `company`, `records`"},
      {R"({"name":"N","number":"1","status":"a","details":{"k":1}})",
       "error: invalid type: integer `1`, expected a string"},
      {R"({"name":"N","number":"1","status":"a","details":{"k":null}})",
       "error: invalid type: null, expected a string"},
      {R"({"name":"N","number":"1","status":"a","details":{},"company":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e"}})",
       "error: missing field `name`"},
      {R"({"name":"N","number":"1","status":"a","details":{},"company":{"id":"0f8fad5b-d9cb-469f-a165-70867728950e","name":"C","x":1}})",
       "error: unknown field `x`, expected `id` or `name`"},
      {R"({"name":"N","name":"N"})", "error: duplicate field `name`",
       "error: missing field `number`"},
      {"null", "error: invalid type: null, expected struct Project"},
  };
  EXPECT_ROADS(Project, cases);
}

// Reading checks form only. The kind "Site" is accepted here, while valid_records() refuses it in
// the tree test below. The two links may be absent from an object, yet an array must hold a null
// in their places to reach its five elements.
TEST(ProjectRecord, ReadsItsFiveMembersAndWritesAbsentLinksAsNull) {
  // UUID groups are counted from 0 in the message, so the last one is group 4; "7086772895" has 10
  // digits of its 12. A bad `id` is reported before the members missing after it, as {"id":5}
  // shows.
  const roads::Case cases[] = {
      {R"({"fields":{"name":"S"},"kind":"site","id":"0F8FAD5BD9CB469FA16570867728950E","parentId":null})",
       R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"site","parentId":null,"equipmentId":null,"fields":{"name":"S"}})"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","Site",null,null,{"b":"2","a":"1"}])",
       R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"Site","parentId":null,"equipmentId":null,"fields":{"a":"1","b":"2"}})"},
      {R"(["0f8fad5b-d9cb-469f-a165-70867728950e","site",null,null])",
       "error: invalid length 4, expected struct ProjectRecord with 5 elements"},
      {R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"site"})", "error: missing field `fields`"},
      {R"({"id":"0f8fad5b-d9cb-469f-a165-7086772895","kind":"site","fields":{}})",
       "error: UUID parsing failed: invalid group length in group 4: expected 12, found 10"},
      {R"({"id":5})", "error: invalid type: integer `5`, expected a formatted UUID string"},
  };
  EXPECT_ROADS(ProjectRecord, cases);
}

TextMap with(std::initializer_list<std::pair<const std::string, std::string>> entries) { return TextMap(entries); }

// A map holds at most 40 entries, a key 1 to 64 bytes and a value at most 4000; a NUL in either is
// refused. The date rules go by exact key, so "StartDate" and "start_date" may hold any such text.
TEST(ProjectFields, BoundsCountsBytesAndReadsTheDateKeys) {
  TextMap forty;
  for (int i = 0; i < 40; ++i) forty["k" + std::to_string(i)] = "v";
  TextMap forty_one = forty;
  // The key has to be new, since the loop made k0 to k39; reusing one of those would leave the
  // count at 40.
  forty_one["k40"] = "v";
  std::string accented_32, accented_33;
  // "é" takes two bytes in UTF-8: 32 of them make 64 bytes, just allowed, and 33 make 66, refused
  // although that is only 33 characters.
  for (int i = 0; i < 32; ++i) accented_32 += "é";
  accented_33 = accented_32 + "é";
  // The start and end dates are compared as texts, and only when both are filled. "2024-3-5"
  // against "2024-03-10" differs first at the sixth character, where '3' sorts after '0', so the
  // start counts as later than the end. An empty end date would sort before any start, hence the
  // row showing that it is left out of the comparison. The NUL rows give a length of 2 because a
  // plain literal would end at the NUL.
  const struct {
    TextMap fields;
    bool valid;
  } cases[] = {
      {{}, true},
      {forty, true},
      {forty_one, false},
      {with({{std::string(64, 'k'), "v"}}), true},
      {with({{std::string(65, 'k'), "v"}}), false},
      {with({{"", "v"}}), false},
      {with({{accented_32, "v"}}), true},
      {with({{accented_33, "v"}}), false},
      {with({{"k", std::string(4000, 'v')}}), true},
      {with({{"k", std::string(4001, 'v')}}), false},
      {with({{std::string("k\0", 2), "v"}}), false},
      {with({{"k", std::string("v\0", 2)}}), false},
      {with({{"startDate", ""}}), true},
      {with({{"startDate", "2024-02-29"}}), true},
      {with({{"startDate", "2023-02-29"}}), false},
      {with({{"date", "2024-13-01"}}), false},
      {with({{"installedAt", "2024-05-01 08:00"}}), false},
      {with({{"date", "2024-3-5"}}), true},
      {with({{"date", " 2024-03-05"}}), true},
      {with({{"date", "05/03/2024"}}), false},
      {with({{"date", "2024-03-05 "}}), false},
      {with({{"startDate", "2024-03-01"}, {"endDate", "2024-02-28"}}), false},
      {with({{"startDate", "2024-03-01"}, {"endDate", "2024-03-01"}}), true},
      {with({{"endDate", "2024-03-01"}}), true},
      {with({{"startDate", "2024-03-01"}, {"endDate", ""}}), true},
      {with({{"startDate", "2024-3-5"}, {"endDate", "2024-03-10"}}), false},  // the texts' order
      {with({{"StartDate", "soon"}, {"start_date", "later"}}), true},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Cutting at 12 bytes keeps the 4000-byte values out of a failure message; the entry count
    // printed after it tells the large maps apart.
    for (const auto& [key, value] : c.fields) shown += key.substr(0, 12) + "=" + value.substr(0, 12) + " ";
    EXPECT_EQ(sync_protocol::project_fields_valid(c.fields), c.valid) << shown << c.fields.size();
  }
}

// A tree written compactly: one letter per record, its kind, parent and
// equipment item by letter ('-' for none).
struct Node {
  // The letter becomes the record's UUID, so using one letter twice makes a duplicate id.
  char id;
  const char* kind;
  char parent = '-';
  char equipment = '-';
  // A null pointer leaves the `name` entry out altogether, which differs from a name that is
  // present but blank.
  const char* name = "Nom";
};

// Records keep the order of the list, on which the parents-first rule depends. A link may use a
// letter that no node has, such as 'z', to point at a record outside the list.
Project tree(std::initializer_list<Node> nodes) {
  const auto uuid = [](char letter) {
    // The braces zero the fifteen bytes that the letter doesn't set; without them, two calls with
    // one letter could give different ids and links would miss their records.
    common::Uuid::Bytes bytes{};
    // For 's', 0x73 in ASCII, the id is 00000000-0000-0000-0000-000000000073.
    bytes[15] = static_cast<std::uint8_t>(letter);
    return common::Uuid(bytes);
  };
  Project project;
  for (const Node& node : nodes) {
    ProjectRecord record;
    record.id = uuid(node.id);
    record.kind = node.kind;
    if (node.parent != '-') record.parent_id = uuid(node.parent);
    if (node.equipment != '-') record.equipment_id = uuid(node.equipment);
    // The null test must come first, as assigning a null pointer to a std::string is undefined.
    if (node.name != nullptr) record.fields["name"] = node.name;
    project.records.push_back(std::move(record));
  }
  return project;
}

// A site takes no links, an installation at most a site as parent, and equipment must sit under an
// installation. An intervention that names equipment must also name that equipment's own
// installation: with e under i, v under j naming e is refused because i is not j. A parent has to
// come earlier in the list, which also rules out a record being its own parent. Tabs and no-break
// spaces count as blank in a name.
TEST(ProjectTree, AcceptsParentsFirstOfTheRightKinds) {
  const struct {
    Project project;
    bool valid;
    const char* what;
  } cases[] = {
      {tree({}), true, "no records"},
      {tree({{'s', "site", 'x'}}), false, "site with a parent"},
      {tree({{'e', "equipment"}, {'s', "site", '-', 'e'}}), false, "site with an equipment item"},
      {tree({{'i', "installation"}}), true, "installation without parent"},
      {tree({{'s', "site"}, {'i', "installation", 's'}}), true, "installation under its site"},
      {tree({{'i', "installation", 's'}, {'s', "site"}}), false, "site listed after its installation"},
      {tree({{'a', "installation"}, {'i', "installation", 'a'}}), false, "installation under an installation"},
      {tree({{'i', "installation", 'z'}}), false, "parent not in the list"},
      {tree({{'e', "equipment"}}), false, "equipment without parent"},
      {tree({{'s', "site"}, {'e', "equipment", 's'}}), false, "equipment under a site"},
      {tree({{'i', "installation"}, {'e', "equipment", 'i'}}), true, "equipment under an installation"},
      {tree({{'v', "intervention"}}), true, "intervention alone"},
      {tree({{'i', "installation"}, {'j', "installation"}, {'e', "equipment", 'i'}, {'v', "intervention", 'j', 'e'}}),
       false, "equipment of another installation"},
      {tree({{'i', "installation"}, {'e', "equipment", 'i'}, {'v', "intervention", '-', 'e'}}), false,
       "equipment without the intervention's parent"},
      {tree({{'i', "installation"}, {'e', "equipment", 'i'}, {'v', "intervention", 'i', 'e'}}), true,
       "intervention under the equipment's installation"},
      {tree({{'i', "installation"}, {'e', "equipment", 'i'}, {'f', "equipment", 'i', 'e'}}), false,
       "equipment naming an equipment item"},
      {tree({{'i', "installation", 'i'}}), false, "its own parent"},
      {tree({{'s', "site"}, {'s', "site"}}), false, "the same id twice"},
      {tree({{'s', "site", '-', '-', nullptr}}), false, "no name"},
      {tree({{'s', "site", '-', '-', " \t\u00a0"}}), false, "a blank name"},
      {tree({{'s', "site", '-', '-', " a "}}), true, "one letter between spaces"},
      {tree({{'s', "Site"}}), false, "a kind with a capital"},
      {tree({{'s', "poste"}}), false, "another kind"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.project.valid_records(), c.valid) << c.what;

  // A lone named site passes by itself, so the refusals below can come only from the entries added
  // to it: the tree check applies the field rules to its records too.
  Project dated = tree({{'s', "site"}});
  dated.records[0].fields["date"] = "hier";
  EXPECT_FALSE(dated.valid_records());
  Project crowded = tree({{'s', "site"}});
  for (int i = 0; i < 40; ++i) crowded.records[0].fields["k" + std::to_string(i)] = "v";
  EXPECT_FALSE(crowded.valid_records());  // 41 entries with the name
}

// The first record is a site and the other 999 are installations directly under it, so the tree
// rules hold and the list's length alone decides.
TEST(ProjectTree, TakesAThousandRecordsAndNoMore) {
  Project project;
  for (int i = 0; i < 1000; ++i) {
    ProjectRecord record;
    record.id = common::Uuid::v4();
    record.kind = i == 0 ? "site" : "installation";
    // front() may be called only once the first record is in the list, hence the test on i.
    if (i > 0) record.parent_id = project.records.front().id;
    record.fields["name"] = "P" + std::to_string(i);
    project.records.push_back(std::move(record));
  }
  EXPECT_TRUE(project.valid_records());
  project.records.push_back(project.records.back());
  // The copied record needs an id of its own; otherwise the list would be refused for a duplicate
  // id and the limit of 1000 would go untested.
  project.records.back().id = common::Uuid::v4();
  EXPECT_FALSE(project.valid_records());
}

}  // namespace project_test
