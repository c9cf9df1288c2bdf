// Project documents and their versions: the forms on every road and inside a
// payload, the file plan, the document's check in its live and deleted
// forms, the version check, the sources a version cites, the change rule
// with each of its codes, and the tombstone.
#include "sync_protocol/payload.hpp"
#include "sync_protocol/project_document.hpp"

#include "roads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace project_document_test {

using roads::Road;
using namespace sync_protocol::project_document;

// Serves both as the author in the built documents and versions and as the person asking in the
// change tests. Because the two agree, a built document passes the authorship rules until a case
// alters a name.
constexpr std::string_view MANAGER = "u-manager";
// Has to be a well-formed UUID: `version()` dereferences the parse result without testing it.
constexpr std::string_view SOURCE = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Sixty-four lower-case digits, the form the version check accepts. It must stay above the strings
// built from it, because objects in one source file are initialised in the order they are defined.
const std::string HASH(64, 'a');

// Leaves out every member a version may omit. `version_with` cuts off the final character, so the
// text has to end in the closing brace.
const std::string VERSION_BARE =
    R"({"id":"v1","sourceId":"0f8fad5b-d9cb-469f-a165-70867728950e","hash":")" + HASH +
    R"(","name":"plan.pdf","kind":"pdf","size":10,"uploadedBy":"u","uploadedByName":"U","uploadedAt":"t"})";
// What the bare version becomes once read and written. The absent `indice` and `date` come out as
// empty strings, while the unset text fields and extract are left out altogether.
const std::string VERSION_WRITTEN =
    R"({"id":"v1","sourceId":"0f8fad5b-d9cb-469f-a165-70867728950e","hash":")" + HASH +
    R"(","name":"plan.pdf","kind":"pdf","size":10,"indice":"","date":"","uploadedBy":"u","uploadedByName":"U",)"
    R"("uploadedAt":"t"})";
// The tail of the unknown-field error, naming the accepted fields in the order in which they are
// written. A field added to the document changes this text too.
const std::string DOCUMENT_KEYS =
    "expected one of `section`, `title`, `person`, `archived`, `group`, `centre`, `createdBy`, `createdAt`, "
    "`versions`, `deleted`";
const std::string VERSION_KEYS =
    "expected one of `id`, `sourceId`, `hash`, `name`, `kind`, `size`, `indice`, `date`, `uploadedBy`, "
    "`uploadedByName`, `uploadedAt`, `textSourceId`, `textHash`, `extract`";

// A document of section 101 holding the bare version, with `members` first.
std::string document_text(std::string_view members = "") {
  // The extra members go in front, so each fragment needs a trailing comma. A fragment that
  // repeats a fixed key such as `title` comes first, which makes the fixed one the duplicate.
  return "{" + std::string(members) + R"("section":"101","title":"Offre","createdBy":"u","createdAt":"t","versions":[)" +
         VERSION_BARE + "]}";
}
// The bare version with `members` in place of its closing brace.
std::string version_with(std::string_view members) {
  // Here the members follow existing ones, so a fragment starts with a comma, the reverse of what
  // `document_text` needs.
  return VERSION_BARE.substr(0, VERSION_BARE.size() - 1) + std::string(members) + "}";
}
// Puts the given version text unchanged into an otherwise correct document, so an error in a case
// comes from the version alone.
std::string document_of_version(const std::string& version) {
  return R"({"section":"101","title":"Offre","createdBy":"u","createdAt":"t","versions":[)" + version + "]}";
}

// An unset person is written as null and a false `archived` is written out, but an unset group or
// centre and a false `deleted` do not appear.
const std::string DOCUMENT_WRITTEN =
    R"({"section":"101","title":"Offre","person":null,"archived":false,"createdBy":"u","createdAt":"t","versions":[)" +
    VERSION_WRITTEN + "]}";

TEST(ProjectDocumentRecord, ReadsOnEveryRoadAndWritesItsFieldsInOrder) {
  // Every optional member is given a value, in written order, so that the row using this text as
  // both input and expectation shows that nothing is lost or moved.
  const std::string full_version =
      VERSION_WRITTEN.substr(0, VERSION_WRITTEN.size() - 1) + R"(,"textSourceId":")" + std::string(SOURCE) +
      R"(","textHash":")" + HASH + R"(","extract":{"a":[1]}})";
  const std::string full =
      R"({"section":"200.DEX","title":"DEX","person":{"accountId":null,"name":"Léa"},"archived":true,"group":"G",)"
      R"("centre":"C","createdBy":"u","createdAt":"t","versions":[)" + full_version + R"(],"deleted":true})";
  // A row with a third string has two outcomes for a repeated key: either the duplicate is
  // refused, or the last one wins. With `title` given as `x` and then `Offre`, the second outcome
  // is `Offre`; with `size` given as 10 and then 1.5, it is a type error. Reading checks shape and
  // not the document's rules, so the hash `h` is read here though the version check wants 64
  // digits. The size 18446744073709551615 is 2^64 - 1, the largest u64, and must come back exact.
  const Road cases[] = {
      {document_text(), DOCUMENT_WRITTEN},
      {full, full},
      {document_text(R"("person":null,"group":null,"centre":null,"archived":false,"deleted":false,)"), DOCUMENT_WRITTEN},
      {document_text(R"("person":{"name":"Léa"},)"),
       R"({"section":"101","title":"Offre","person":{"accountId":null,"name":"Léa"},"archived":false,)"
       R"("createdBy":"u","createdAt":"t","versions":[)" + VERSION_WRITTEN + "]}"},
      {document_text(R"("archived":null,)"), "error: invalid type: null, expected a boolean"},
      {document_text(R"("deleted":null,)"), "error: invalid type: null, expected a boolean"},
      {document_text(R"("Title":"x",)"), "error: unknown field `Title`, " + DOCUMENT_KEYS},
      {document_text(R"("title":"x",)"), "error: duplicate field `title`",
       R"({"section":"101","title":"Offre","person":null,"archived":false,"createdBy":"u","createdAt":"t","versions":[)" +
           VERSION_WRITTEN + "]}"},
      {R"({"section":"101","createdBy":"u","createdAt":"t","versions":[]})", "error: missing field `title`"},
      {R"({"section":"101","title":"T","createdBy":"u","createdAt":"t"})", "error: missing field `versions`"},
      {document_text(R"("person":{"name":"L","role":1},)"), "error: unknown field `role`, expected `accountId` or `name`"},
      {document_text(R"("person":{"accountId":null},)"), "error: missing field `name`"},
      {document_text(R"("group":5,)"), "error: invalid type: integer `5`, expected a string"},
      // Versions, read only inside their document.
      {document_of_version(version_with(R"(,"textHash":null,"textSourceId":null,"extract":null)")), DOCUMENT_WRITTEN},
      {document_of_version(version_with(R"(,"indice":null)")), "error: invalid type: null, expected a string"},
      {document_of_version(version_with(R"(,"date":null)")), "error: invalid type: null, expected a string"},
      {document_of_version(version_with(R"(,"Id":"x")")), "error: unknown field `Id`, " + VERSION_KEYS},
      {document_of_version(version_with(R"(,"source_id":"x")")), "error: unknown field `source_id`, " + VERSION_KEYS},
      {document_of_version(version_with(R"(,"textSourceId":"x")")),
       "error: UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `x` at 1"},
      {document_of_version(version_with(R"(,"size":1.5)")), "error: duplicate field `size`",
       "error: invalid type: floating point `1.5`, expected u64"},
      {document_of_version(R"({"id":"v1","sourceId":")" + std::string(SOURCE) + R"(","hash":"h","name":"n","kind":"pdf",)"
                           R"("size":-1,"uploadedBy":"u","uploadedByName":"U","uploadedAt":"t"})"),
       "error: invalid value: integer `-1`, expected u64"},
      {document_of_version(R"({"id":"v1","sourceId":")" + std::string(SOURCE) + R"(","hash":"h","name":"n","kind":"pdf",)"
                           R"("size":18446744073709551615,"uploadedBy":"u","uploadedByName":"U","uploadedAt":"t"})"),
       R"({"section":"101","title":"Offre","person":null,"archived":false,"createdBy":"u","createdAt":"t","versions":[)"
       R"({"id":"v1","sourceId":")" + std::string(SOURCE) + R"(","hash":"h","name":"n","kind":"pdf",)"
       R"("size":18446744073709551615,"indice":"","date":"","uploadedBy":"u","uploadedByName":"U","uploadedAt":"t"}]})"},
      {document_of_version(R"({"id":"v1","hash":"h"})"), "error: missing field `sourceId`"},
      {document_of_version(version_with(R"(,"extract":"texte")")),
       R"({"section":"101","title":"Offre","person":null,"archived":false,"createdBy":"u","createdAt":"t","versions":[)" +
           VERSION_WRITTEN.substr(0, VERSION_WRITTEN.size() - 1) + R"(,"extract":"texte"}]})"},
  };
  EXPECT_ROADS(ProjectDocument, cases);
}

// With `data` ahead of `kind`, the content arrives before the member that says what it is, and the
// reader has to cope with that order. Writing puts `kind` first again.
TEST(ProjectDocumentRecord, TravelsAsAPayloadWhoseCheckIsTheDocumentRule) {
  const std::string written = R"({"kind":"project_document","data":)" + DOCUMENT_WRITTEN + "}";
  const std::string data_first = R"({"data":)" + document_text() + R"(,"kind":"project_document"})";
  // The same text is read by three routes, and all three must give the same written form.
  EXPECT_EQ(roads::from_text<sync_protocol::Payload>(data_first), written);
  EXPECT_EQ(roads::from_content<sync_protocol::Payload>(data_first), written);
  EXPECT_EQ(roads::from_value<sync_protocol::Payload>(data_first), written);
  EXPECT_TRUE(common::from_text<sync_protocol::Payload>(data_first).validate());
  // `document_text` already carries a title, so the blank one repeats the key and reading stops
  // there, before any check of the document.
  const std::string untitled = R"({"data":)" + document_text(R"("title":" ",)") + R"(,"kind":"project_document"})";
  EXPECT_EQ(roads::without_place(roads::from_text<sync_protocol::Payload>(untitled)), "error: duplicate field `title`");
  // An empty list of versions is well formed and reads without error. It is `validate()` that
  // refuses it, through the document's own rule that a live document has at least one version.
  const auto no_versions = common::from_text<sync_protocol::Payload>(
      R"({"data":{"section":"101","title":"T","createdBy":"u","createdAt":"t","versions":[]},"kind":"project_document"})");
  EXPECT_FALSE(no_versions.validate());
}

TEST(ProjectDocumentFilePlan, KnowsItsSectionsAndTheOpenOnes) {
  EXPECT_EQ(section("101")->label, "Offre");
  EXPECT_EQ(section("101")->kind, "document");
  // `section` finds 101, but `open_section` answers only for the open ones and gives nothing here.
  EXPECT_FALSE(open_section("101"));
  EXPECT_EQ(open_section("105.00")->kind, "habilitation");
  EXPECT_EQ(open_section("105.01")->kind, "outillage");
  EXPECT_EQ(open_section("105.05")->label, "Accueil sécurité");
  EXPECT_EQ(open_section("106.02")->label, "SECUFER - particularités locales");
  EXPECT_EQ(section("200.PVI")->label, "PVI");
  // Codes match exactly: letter case and surrounding spaces count, and `105` is only the common
  // start of several codes, not a section.
  for (const std::string_view code : {"200.pt", " 101", "101 ", "105", ""}) EXPECT_FALSE(section(code)) << code;
  int fixed = 0;
  int open = 0;
  for (const std::string_view code :
       {"101", "102", "103", "104", "105.00", "105.01", "105.02", "105.03", "105.04", "105.05", "106.00", "106.01",
        "106.02", "106.03", "106.04", "107", "108", "109", "110", "111", "200.PT", "200.DEX", "200.PVI"}) {
    // Stops the test at the first code the plan does not know, before that code is counted in
    // either tally. The list has 23 codes, which the totals below split into 7 and 16.
    ASSERT_TRUE(section(code)) << code;
    (open_section(code) ? open : fixed) += 1;
  }
  EXPECT_EQ(fixed, 7);
  EXPECT_EQ(open, 16);
  ProjectDocument document;
  // An unknown section has no entry to take a kind from, and `kind()` then falls back to
  // `document` instead of failing. That is also the kind of 101, so the answer does not show that
  // a section exists.
  document.section = "200.pt";
  EXPECT_EQ(document.kind(), "document");
  document.section = "105.05";
  EXPECT_EQ(document.kind(), "accueil");
  // The second argument is a limit in bytes that may be reached but not passed, so empty text fits
  // a limit of 0 and three bytes do not fit 2. A NUL is refused even when the length fits. The
  // string holding it is built with an explicit length, as it would otherwise end at the NUL.
  EXPECT_TRUE(text("", 0));
  EXPECT_FALSE(text(std::string("a\0", 2), 10));
  EXPECT_FALSE(text("abc", 2));
}

// A version that passes the check as it stands, so a case changes only what it is about. Callers
// that put several versions in one document must pass different ids, since a repeated id is
// refused.
DocumentVersion version(std::string id = "v1") {
  DocumentVersion v;
  v.id = std::move(id);
  v.source_id = *common::Uuid::parse(SOURCE);
  v.hash = HASH;
  v.name = "plan.pdf";
  v.kind = "pdf";
  v.size = 10;
  v.uploaded_by = MANAGER;
  v.uploaded_by_name = "M";
  v.uploaded_at = "2024-01-01T00:00:00Z";
  return v;
}

// Valid as built for section 101 only. Other sections ask for more: 105.00 needs a person, and
// 200.PT needs a group and an indice, which the caller has to add.
ProjectDocument live(std::string section = "101") {
  ProjectDocument document;
  document.section = std::move(section);
  document.title = "Offre";
  document.created_by = MANAGER;
  document.created_at = "2024-01-01T00:00:00Z";
  document.versions = {version()};
  return document;
}

TEST(ProjectDocumentCheck, HoldsTheLiveForm) {
  // Each row changes a fresh valid document, so the verdict rests on that change alone. Limits are
  // tried on both sides where possible, such as a title of 300 bytes that passes and one of 301
  // that fails. `what` is printed on failure, since the lambdas cannot describe themselves.
  const struct {
    std::function<void(ProjectDocument&)> change;
    bool valid;
    const char* what;
  } cases[] = {
      {[](ProjectDocument&) {}, true, "as built"},
      {[](ProjectDocument& d) { d.versions.clear(); }, false, "no version"},
      {[](ProjectDocument& d) {
         // `live()` already holds `v1`, so the loop adds `v2` to `v200` and the total is exactly
         // 200. The ids differ to keep the duplicate rule out of this case.
         for (int i = 1; i < 200; ++i) d.versions.push_back(version("v" + std::to_string(i + 1)));
       },
       true, "200 versions"},
      {[](ProjectDocument& d) {
         // One round more adds `v2` to `v201`, and the 201st version takes the document over the
         // limit.
         for (int i = 1; i < 201; ++i) d.versions.push_back(version("v" + std::to_string(i + 1)));
       },
       false, "201 versions"},
      {[](ProjectDocument& d) { d.section = "200.pt"; }, false, "a section written in lower case"},
      {[](ProjectDocument& d) { d.section = "101 "; }, false, "a section with a trailing space"},
      {[](ProjectDocument& d) { d.section = "105.00"; }, false, "qualifications without a person"},
      {[](ProjectDocument& d) { d.section = "105.01"; }, false, "tools without a person"},
      {[](ProjectDocument& d) { d.section = "105.05"; }, false, "induction without a person"},
      {[](ProjectDocument& d) {
         // The section that was refused two cases earlier for want of a person is accepted once
         // one is named.
         d.section = "105.00";
         d.person = Person{std::nullopt, "Léa"};
       },
       true, "qualifications with a person"},
      {[](ProjectDocument& d) { d.person = Person{std::nullopt, "Léa"}; }, true, "a person in 101"},
      {[](ProjectDocument& d) { d.person = Person{std::nullopt, " \u00a0"}; }, false, "a person with a blank name"},
      {[](ProjectDocument& d) { d.person = Person{std::nullopt, std::string(200, 'p')}; }, true, "name of 200 bytes"},
      {[](ProjectDocument& d) { d.person = Person{std::nullopt, std::string(201, 'p')}; }, false, "name of 201 bytes"},
      {[](ProjectDocument& d) { d.person = Person{std::string(), "Léa"}; }, true, "an empty account"},
      {[](ProjectDocument& d) { d.person = Person{std::string(101, 'a'), "Léa"}; }, false, "account of 101 bytes"},
      {[](ProjectDocument& d) { d.person = Person{std::string("a\0", 2), "Léa"}; }, false, "account with NUL"},
      {[](ProjectDocument& d) { d.group = "G"; }, false, "a group in 101"},
      {[](ProjectDocument& d) {
         // The indice is set so that the missing group is the only reason for refusal.
         d.section = "200.PT";
         d.versions[0].indice = "A";
       },
       false, "200.PT without a group"},
      {[](ProjectDocument& d) {
         d.section = "200.PT";
         d.group = "G";
         d.versions[0].indice = "A";
       },
       true, "200.PT with a group"},
      {[](ProjectDocument& d) {
         // The centre is the one difference from the accepted 200.PT case before it, so having a
         // group does not make a centre acceptable there.
         d.section = "200.PT";
         d.group = "G";
         d.centre = "C";
         d.versions[0].indice = "A";
       },
       false, "a centre in 200.PT"},
      {[](ProjectDocument& d) {
         // The same group and centre pass in 200.DEX: whether a centre is allowed depends on the
         // section.
         d.section = "200.DEX";
         d.group = "G";
         d.centre = "C";
         d.versions[0].indice = "A";
       },
       true, "a centre in 200.DEX"},
      {[](ProjectDocument& d) {
         d.section = "200.PVI";
         d.group = std::string(65, 'g');
         d.versions[0].indice = "A";
       },
       false, "a group of 65 bytes"},
      {[](ProjectDocument& d) {
         d.section = "200.PVI";
         // A group that is present but empty is refused too, so setting the field is not enough.
         d.group = "";
         d.versions[0].indice = "A";
       },
       false, "an empty group"},
      {[](ProjectDocument& d) {
         // The group is in place, which leaves the blank indice as the reason. The next case has
         // the same indice in 101, where it passes.
         d.section = "200.DEX";
         d.group = "G";
         d.versions[0].indice = "   ";
       },
       false, "a blank indice in a 200. section"},
      {[](ProjectDocument& d) { d.versions[0].indice = "   "; }, true, "a blank indice in 101"},
      {[](ProjectDocument& d) { d.title = std::string(300, 't'); }, true, "title of 300 bytes"},
      {[](ProjectDocument& d) { d.title = std::string(301, 't'); }, false, "title of 301 bytes"},
      {[](ProjectDocument& d) { d.title = "   "; }, false, "blank title"},
      {[](ProjectDocument& d) {
         // The creator and creation time are bounded in length but may be empty. Whether they name
         // the right person is a matter for the change rule, not for this check.
         d.created_by = "";
         d.created_at = "";
       },
       true, "empty authorship"},
      {[](ProjectDocument& d) { d.created_by = std::string(101, 'u'); }, false, "creator of 101 bytes"},
      {[](ProjectDocument& d) { d.created_at = std::string(65, 't'); }, false, "creation time of 65 bytes"},
      {[](ProjectDocument& d) { d.archived = true; }, true, "archived"},
      {[](ProjectDocument& d) { d.versions.push_back(version("v1")); }, false, "two versions of one id"},
      {[](ProjectDocument& d) { d.versions.push_back(version("v2")); }, true, "two versions of one source"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so that no change carries over into the next one.
    ProjectDocument document = live();
    c.change(document);
    EXPECT_EQ(document.valid(), c.valid) << c.what;
  }
}

TEST(ProjectDocumentCheck, HoldsTheTombstoneForm) {
  // `tombstone()` keeps the section and authorship, replaces the title with a fixed one, empties
  // the versions and sets `deleted`. The result passes `valid()` although a live document without
  // versions fails it, so the check takes a separate path for deleted documents.
  const ProjectDocument stone = live().tombstone();
  EXPECT_TRUE(stone.valid());
  EXPECT_EQ(common::to_text(stone),
            R"({"section":"101","title":"Document supprimé","person":null,"archived":false,"createdBy":"u-manager",)"
            R"("createdAt":"2024-01-01T00:00:00Z","versions":[],"deleted":true})");
  // Fills in everything a tombstone might carry over. The version's indice is left unset, which
  // does not matter afterwards because the tombstone keeps no version.
  ProjectDocument centred = live("200.DEX");
  centred.group = "G";
  centred.centre = "C";
  centred.person = Person{std::nullopt, "Léa"};
  centred.archived = true;
  const ProjectDocument centred_stone = centred.tombstone();
  // Group and centre survive because they place the document in the file plan, and a changed
  // centre is refused as a change of identity. The person and the archived flag are dropped, and a
  // tombstone that still has either is not valid.
  EXPECT_EQ(centred_stone.group, "G");
  EXPECT_EQ(centred_stone.centre, "C");
  EXPECT_FALSE(centred_stone.person);
  EXPECT_FALSE(centred_stone.archived);
  EXPECT_TRUE(centred_stone.valid());
  // There is no `valid` column because each change must be refused. The title has to match the
  // fixed one exactly, down to the capital and the absence of a trailing space.
  const struct {
    std::function<void(ProjectDocument&)> change;
    const char* what;
  } cases[] = {
      {[](ProjectDocument& d) { d.title = "document supprimé"; }, "a lower-case d"},
      {[](ProjectDocument& d) { d.title = "Document supprimé "; }, "a trailing space"},
      {[](ProjectDocument& d) { d.versions = {version()}; }, "a version kept"},
      {[](ProjectDocument& d) { d.archived = true; }, "archived"},
      {[](ProjectDocument& d) { d.person = Person{std::nullopt, "Léa"}; }, "a person kept"},
      {[](ProjectDocument& d) { d.section = "999"; }, "outside the file plan"},
      {[](ProjectDocument& d) { d.centre = "C"; }, "a centre without a group"},
      {[](ProjectDocument& d) { d.group = ""; }, "an empty group"},
      {[](ProjectDocument& d) { d.created_by = std::string(101, 'u'); }, "creator of 101 bytes"},
  };
  for (const auto& c : cases) {
    // Starts from a copy of the valid tombstone, so each change is the only thing wrong with it.
    ProjectDocument document = stone;
    c.change(document);
    EXPECT_FALSE(document.valid()) << c.what;
  }
}

TEST(ProjectDocumentVersion, ChecksEachVersionAgainstThoseBefore) {
  // The size limit of 104,857,600 is 100 times 1,048,576 and is itself accepted, while 0 is
  // refused. A date, when given, must be a real day in year-month-day form: 2024-02-29 exists and
  // 2023-02-29 does not. The upload time is only bounded in length, so any wording passes.
  const struct {
    std::function<void(DocumentVersion&)> change;
    bool valid;
    const char* what;
  } cases[] = {
      {[](DocumentVersion&) {}, true, "as built"},
      {[](DocumentVersion& v) { v.id = ""; }, false, "empty id"},
      {[](DocumentVersion& v) { v.id = std::string(64, 'i'); }, true, "id of 64 bytes"},
      {[](DocumentVersion& v) { v.id = std::string(65, 'i'); }, false, "id of 65 bytes"},
      {[](DocumentVersion& v) { v.id = "v0"; }, false, "the id of an earlier version"},
      {[](DocumentVersion& v) { v.hash[3] = 'F'; }, false, "upper-case hash"},
      {[](DocumentVersion& v) { v.hash.pop_back(); }, false, "hash of 63"},
      {[](DocumentVersion& v) { v.hash.push_back('a'); }, false, "hash of 65"},
      {[](DocumentVersion& v) { v.kind = "PDF"; }, false, "PDF"},
      {[](DocumentVersion& v) { v.kind = "jpeg"; }, true, "jpeg"},
      {[](DocumentVersion& v) { v.kind = "md"; }, false, "md"},
      {[](DocumentVersion& v) { v.kind = "xlsx"; }, false, "xlsx"},
      {[](DocumentVersion& v) { v.size = 0; }, false, "size 0"},
      {[](DocumentVersion& v) { v.size = 104'857'600; }, true, "size 104,857,600"},
      {[](DocumentVersion& v) { v.size = 104'857'601; }, false, "size 104,857,601"},
      {[](DocumentVersion& v) { v.name = "a/b.pdf"; }, false, "slash"},
      {[](DocumentVersion& v) { v.name = "a\\b.pdf"; }, false, "backslash"},
      {[](DocumentVersion& v) { v.name = "   "; }, false, "blank name"},
      {[](DocumentVersion& v) { v.name = std::string(255, 'n'); }, true, "name of 255 bytes"},
      {[](DocumentVersion& v) { v.name = std::string(256, 'n'); }, false, "name of 256 bytes"},
      {[](DocumentVersion& v) { v.name = "  plan.pdf"; }, true, "leading spaces"},
      {[](DocumentVersion& v) { v.indice = std::string(40, 'i'); }, true, "indice of 40 bytes"},
      {[](DocumentVersion& v) { v.indice = std::string(41, 'i'); }, false, "indice of 41 bytes"},
      {[](DocumentVersion& v) { v.date = "2024-02-29"; }, true, "a leap day"},
      {[](DocumentVersion& v) { v.date = "2023-02-29"; }, false, "no such day"},
      {[](DocumentVersion& v) { v.date = "29/02/2024"; }, false, "another form"},
      {[](DocumentVersion& v) { v.uploaded_by = std::string(101, 'u'); }, false, "uploader of 101 bytes"},
      {[](DocumentVersion& v) { v.uploaded_by_name = std::string(300, 'u'); }, true, "uploader name of 300 bytes"},
      {[](DocumentVersion& v) { v.uploaded_by_name = std::string(301, 'u'); }, false, "uploader name of 301 bytes"},
      {[](DocumentVersion& v) { v.uploaded_at = "hier soir"; }, true, "any upload time"},
      {[](DocumentVersion& v) { v.uploaded_at = std::string(65, 't'); }, false, "upload time of 65 bytes"},
      {[](DocumentVersion& v) {
         // None of the three upload fields has to be filled in for the version to be valid. Who
         // uploaded it is compared only when a change is judged.
         v.uploaded_by = "";
         v.uploaded_by_name = "";
         v.uploaded_at = "";
       },
       true, "empty upload fields"},
      {[](DocumentVersion& v) { v.text_hash = HASH; }, false, "a text hash alone"},
      {[](DocumentVersion& v) { v.text_source_id = common::Uuid(); }, false, "a text source alone"},
      {[](DocumentVersion& v) {
         // Text source and text hash are accepted only as a pair, as the two cases before this one
         // show by setting one each.
         v.text_source_id = common::Uuid();
         v.text_hash = HASH;
       },
       true, "both text fields"},
      {[](DocumentVersion& v) {
         v.text_source_id = common::Uuid();
         // The pair is complete here, so the refusal comes from the capitals: the text hash
         // follows the same lower-case rule as the file's hash.
         v.text_hash = std::string(64, 'A');
       },
       false, "an upper-case text hash"},
      {[](DocumentVersion& v) { v.extract = nlohmann::json::object(); }, true, "an empty extract"},
      {[](DocumentVersion& v) { v.extract = nlohmann::json::array(); }, false, "an array"},
      {[](DocumentVersion& v) { v.extract = "texte"; }, false, "a string"},
      {[](DocumentVersion& v) { v.extract = 3; }, false, "a number"},
      // {"k":"…"} is 8 bytes around the text.
      {[](DocumentVersion& v) { v.extract = {{"k", std::string(65'536 - 8, 'x')}}; }, true, "65,536 bytes"},
      {[](DocumentVersion& v) { v.extract = {{"k", std::string(65'536 - 7, 'x')}}; }, false, "65,537 bytes"},
      {[](DocumentVersion& v) { v.extract = {{"k", std::string(10'922, '\x01')}}; }, false,
       "escapes counted as written"},
  };
  // Its id `v0` differs from the `v1` of the version under test, so only the case that takes over
  // `v0` runs into the duplicate rule.
  const DocumentVersion earlier = version("v0");
  for (const auto& c : cases) {
    DocumentVersion v = version();
    c.change(v);
    // `valid` receives the versions that come before this one and compares ids with them. The span
    // treats the single object as an array of length one and does not own it.
    EXPECT_EQ(v.valid(std::span(&earlier, 1)), c.valid) << c.what;
  }
}

TEST(ProjectDocumentVersion, CitesTheFileFirstAndItsTextWhenBothFieldsAreSet) {
  DocumentVersion v = version();
  ASSERT_EQ(v.sources().size(), 1u);
  EXPECT_EQ(v.sources()[0].first, *common::Uuid::parse(SOURCE));
  EXPECT_EQ(v.sources()[0].second, HASH);
  // A text source without its hash adds nothing to the list. The hash set next completes the pair,
  // and only then does the second entry appear.
  v.text_source_id = v.source_id;
  EXPECT_EQ(v.sources().size(), 1u);
  v.text_hash = std::string(64, 'b');
  const auto cited = v.sources();
  ASSERT_EQ(cited.size(), 2u);
  // Both entries name the same source here and still appear separately, so `sources()` does not
  // merge them. A caller that needs distinct sources has to do that itself.
  EXPECT_EQ(cited[1].first, v.source_id);
  EXPECT_EQ(cited[1].second, std::string(64, 'b'));
}

TEST(ProjectDocumentChange, AnswersEachCode) {
  const ProjectDocument stored = live();
  const ProjectDocument stone = stored.tombstone();
  // Takes the document by value, so the version is added to a copy and `stored` stays as it was.
  // The new id `v2` keeps the result valid, which leaves the uploader's name as the point in
  // question.
  const auto added = [](ProjectDocument d, std::string uploader) {
    DocumentVersion v = version("v2");
    v.uploaded_by = std::move(uploader);
    d.versions.push_back(v);
    return d;
  };
  const ProjectDocument two = added(stored, std::string(MANAGER));
  // A null `stored` means the proposal creates the document; otherwise it points to the document
  // being replaced. An empty `code` means the change is allowed. The rows keep addresses and
  // references to the locals above, which therefore have to outlive the table.
  const struct {
    std::function<ProjectDocument()> proposal;
    const ProjectDocument* stored;
    bool manager;
    std::optional<std::string_view> code;
    const char* what;
  } cases[] = {
      {[&] { return stored; }, nullptr, true, std::nullopt, "a creation by a manager"},
      {[&] { return stored; }, nullptr, false, "document_manager_required", "a creation by an agent"},
      {[&] {
         // Both faults are present, an empty title and a person who is not a manager, and the
         // answer is the invalid document. Validity is therefore judged before the manager's
         // right.
         ProjectDocument d = stored;
         d.title = "";
         return d;
       },
       nullptr, false, "document_invalid", "an invalid creation by an agent"},
      {[&] {
         ProjectDocument d = stored;
         d.versions.clear();
         return d;
       },
       nullptr, true, "document_invalid", "a creation without version"},
      {[&] {
         ProjectDocument d = stored;
         // The document is valid in form, but at creation its author has to be the person asking.
         // The same holds for the uploader of its versions, as the last creation case shows.
         d.created_by = "u-other";
         return d;
       },
       nullptr, true, "document_invalid_creation", "created in another's name"},
      {[&] {
         ProjectDocument d = stored;
         // An archived document passes `valid()`, so this refusal belongs to creation alone.
         // Archiving is possible afterwards, as the first update case shows.
         d.archived = true;
         return d;
       },
       nullptr, true, "document_invalid_creation", "created archived"},
      {[&] { return stone; }, nullptr, true, "document_invalid_creation", "created as a tombstone"},
      {[&] { return added(stored, "u-other"); }, nullptr, true, "document_invalid_creation",
       "created with another's version"},
      {[&] {
         // Title, archived flag and person are the parts that may change after creation, here all
         // in one step.
         ProjectDocument d = stored;
         d.title = "Nouvelle offre";
         d.archived = true;
         d.person = Person{std::nullopt, "Léa"};
         return d;
       },
       &stored, true, std::nullopt, "title, archive and person changed"},
      {[&] {
         ProjectDocument d = stored;
         // 102 is a known section and the document stays valid in it, so the refusal is about
         // moving the document and not about its form.
         d.section = "102";
         return d;
       },
       &stored, true, "document_identity_immutable", "section changed"},
      {[&] {
         ProjectDocument d = stored;
         d.created_at = "2024-01-02T00:00:00Z";
         return d;
       },
       &stored, true, "document_identity_immutable", "creation time changed"},
      {[&] {
         // The stored document is a tombstone, which alone would give `document_deleted`. The
         // changed creator is reported instead, so identity is compared before deletion.
         ProjectDocument d = stored;
         d.created_by = "u-other";
         return d;
       },
       &stone, true, "document_identity_immutable", "creator changed over a tombstone"},
      {[&] { return stone; }, &stone, true, "document_deleted", "a tombstone over a tombstone"},
      {[&] { return stored; }, &stone, true, "document_deleted", "revived"},
      {[&] { return stone; }, &stored, true, std::nullopt, "deleted by a manager"},
      {[&] { return stone; }, &stored, false, "document_manager_required", "deleted by an agent"},
      {[&] { return stored; }, &two, true, "document_version_immutable",
       "the last version dropped"},
      {[&] {
         ProjectDocument d = stored;
         // Sixty-four times `b` is a well-formed hash, so the validity check lets it through and
         // it is the comparison with the stored version that refuses it.
         d.versions[0].hash = std::string(64, 'b');
         return d;
       },
       &stored, true, "document_version_immutable", "a stored hash changed"},
      {[&] {
         ProjectDocument d = stored;
         d.versions[0].name = "autre.pdf";
         return d;
       },
       &stored, true, "document_version_immutable", "a stored name changed"},
      {[&] {
         ProjectDocument d = stored;
         // What is learned by reading the file, namely indice, date, text fields and extract, may
         // be filled in on a stored version. Its hash and name stay fixed, as the two cases before
         // this one show.
         d.versions[0].indice = "B";
         d.versions[0].date = "2024-03-01";
         d.versions[0].text_source_id = common::Uuid();
         d.versions[0].text_hash = HASH;
         d.versions[0].extract = {{"appareils", nlohmann::json::array()}};
         return d;
       },
       &stored, true, std::nullopt, "a stored version read"},
      {[&] { return added(stored, std::string(MANAGER)); }, &stored, true, std::nullopt, "a version added"},
      {[&] { return added(stored, "u-other"); }, &stored, true, "document_signature_forged",
       "a version added in another's name"},
  };
  for (const auto& c : cases) {
    const ProjectDocument proposal = c.proposal();
    // The person asking is `MANAGER` in every row, even where the manager flag is false. A refusal
    // for want of that right therefore depends on the flag and not on the name.
    EXPECT_EQ(proposal.change_allowed(c.stored, MANAGER, c.manager), c.code) << c.what;
  }
  // Swapping two stored versions.
  ProjectDocument swapped = two;
  // Both versions are still there and unaltered, yet the change is refused: stored versions keep
  // their positions, and a new one can only follow them.
  std::swap(swapped.versions[0], swapped.versions[1]);
  EXPECT_EQ(swapped.change_allowed(&two, MANAGER, true), "document_version_immutable");
  // A centre added to a stored document of a centred section.
  ProjectDocument dex = live("200.DEX");
  dex.group = "G";
  // A 200. section needs a group and a filled-in indice. With both set the two documents are
  // valid, so the answers below come from the comparison of identity.
  dex.versions[0].indice = "A";
  ProjectDocument centred = dex;
  centred.centre = "C";
  EXPECT_EQ(centred.change_allowed(&dex, MANAGER, true), "document_identity_immutable");
  // The comparison works in both directions: a centre can be neither added to a stored document
  // nor taken away from it.
  EXPECT_EQ(dex.change_allowed(&centred, MANAGER, true), "document_identity_immutable");
  // Deleting stays possible in a section with a group, because the tombstone keeps the group and
  // so the identity matches. Dropping all versions does not count as altering them when the
  // proposal is a tombstone.
  EXPECT_EQ(dex.tombstone().change_allowed(&dex, MANAGER, true), std::nullopt);
}

}  // namespace project_document_test
