// Scopes, access, entities and record locators: their JSON forms and checks.
#include "knowledge/entity.hpp"
#include "knowledge/error.hpp"
#include "knowledge/scope.hpp"

#include "common/json.hpp"
#include "common/record.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace scope_entity_test {

using knowledge::Access;
using knowledge::Entity;
using knowledge::RecordLocator;
using knowledge::Scope;

// Checks how scopes, entities and record locators are read from JSON and written back, and how
// access and validation decide on them. Reading and validating are separate steps: the reader
// checks shape and types, and an entity with a wrong kind is read without complaint, then refused
// by its own check. Access decides which scopes may be seen, and the last entity test chains that
// filter with the selection by identifier.
TEST(ScopeJson, ReadsEitherVariantWithKindAnywhere) {
  struct Case {
    const char* json;
    Scope expected;
  };
  // The library variant ignores whatever else the object holds, even an organization of the wrong
  // type. An empty organization is accepted for a project. The array form gives the kind first,
  // then the organization and project in that order.
  const Case cases[] = {
      {R"({"kind":"library"})", Scope::library()},
      {R"({"kind":"library","organization":"o","project":"p"})", Scope::library()},
      {R"({"organization":7,"extra":[1,{"x":2}],"kind":"library","project":null})", Scope::library()},
      {R"({"project":"p1","organization":"o1","kind":"project"})", Scope::of_project("o1", "p1")},
      {R"({"kind":"project","organization":"","project":"é/\n"})", Scope::of_project("", "é/\n")},
      {R"(["library"])", Scope::library()},
      {R"(["project","o1","p1"])", Scope::of_project("o1", "p1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const Scope read = common::from_text<Scope>(c.json);
    EXPECT_EQ(read, c.expected);
    // The same text is read again through a parsed value, since both ways must agree.
    EXPECT_EQ(common::from_value<Scope>(nlohmann::json::parse(c.json)), c.expected);
  }
}

TEST(ScopeJson, RefusesWhatIsNotExactlyOneVariant) {
  // The project variant is strict where the library one is lenient: an unknown member is refused
  // whether it comes before or after the kind. A repeated member is refused too, including a
  // repeated kind with the same value. Kinds are compared exactly, so a capital or a trailing
  // space fails, and an array must have exactly the length of its variant.
  for (const char* json : {
           R"("library")", "null", "1", R"({})", R"({"kind":"Library"})", R"({"kind":"library ","x":1})",
           R"({"kind":"project","organization":"o"})", R"({"kind":"project","organization":"o","project":"p","x":1})",
           R"({"x":1,"kind":"project","organization":"o","project":"p"})",
           R"({"kind":"project","organization":"o","project":"p","organization":"o"})",
           R"({"organization":"o","organization":"o","project":"p","kind":"project"})",
           R"({"organization":1,"project":"p","kind":"project"})", R"({"kind":"project","organization":1,"project":"p"})",
           R"({"kind":"library","kind":"library"})", R"({"kind":3})", R"(["library","x"])", R"(["project","o"])", "[]"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(common::from_text<Scope>(json), common::ReadError);
  }
}

TEST(ScopeJson, WritesKindFirstAndLibraryAlone) {
  // The ignored project member is not kept: reading then writing a library scope leaves the kind
  // alone.
  EXPECT_EQ(common::to_text(common::from_text<Scope>(R"({"project":"x","kind":"library"})")), R"({"kind":"library"})");
  EXPECT_EQ(common::to_text(common::from_text<Scope>(R"({"project":"p","organization":"o","kind":"project"})")),
            R"({"kind":"project","organization":"o","project":"p"})");
}

TEST(Access, PermitsOnlyWhatItNamesByteForByte) {
  Access access;
  // Only one pair is granted and the library flag is left unset, so the library is refused along
  // with the other organization spelling and the other project. Being granted a project does not
  // open the library.
  access.projects = {{"Org", "p1"}};
  EXPECT_FALSE(access.permits(Scope::library()));
  EXPECT_TRUE(access.permits(Scope::of_project("Org", "p1")));
  EXPECT_FALSE(access.permits(Scope::of_project("org", "p1")));
  EXPECT_FALSE(access.permits(Scope::of_project("Org", "p2")));
  EXPECT_NE(Scope::of_project("Org", "p1"), Scope::of_project("org", "p1"));
  // A project with empty names is still a project and must not be taken for the library.
  EXPECT_NE(Scope::library(), Scope::of_project("", ""));

  Access library_only;
  // The converse: the library flag opens no project.
  library_only.library = true;
  EXPECT_TRUE(library_only.permits(Scope::library()));
  EXPECT_FALSE(library_only.permits(Scope::of_project("Org", "p1")));
  // Access as first built grants nothing, so each right has to be given explicitly.
  EXPECT_FALSE(Access{}.permits(Scope::library()));
}

TEST(EntityValidate, EachLimitAtAndPastItsEdge) {
  // The base entity is valid, so each case below fails or passes by its one change alone.
  const Entity base{"e1", "Poste 1", "Signal C123", "equipment", Scope::library()};
  struct Case {
    const char* what;
    void (*change)(Entity&);
    bool valid;
  };
  // Lengths are in bytes: 101 é make 202 and pass the limit of 200. They are measured before
  // trimming, so 199 letters and two spaces make 201 and are refused. A label may not be blank,
  // and the no-break space and U+3000 count as blank, but an identifier made of spaces is
  // accepted. The kind must match exactly, capitals and spaces included.
  const Case cases[] = {
      {"unchanged", [](Entity&) {}, true},
      {"id of 128 bytes", [](Entity& e) { e.id = std::string(128, 'i'); }, true},
      {"id of 129 bytes", [](Entity& e) { e.id = std::string(129, 'i'); }, false},
      {"empty id", [](Entity& e) { e.id.clear(); }, false},
      {"id of spaces", [](Entity& e) { e.id = "   "; }, true},
      {"label of 200 bytes", [](Entity& e) { e.label = std::string(200, 'l'); }, true},
      {"label of 101 é (202 bytes)", [](Entity& e) {
         e.label.clear();
         for (int i = 0; i < 101; ++i) e.label += "é";
       }, false},
      {"label of spaces and tabs", [](Entity& e) { e.label = " \t "; }, false},
      {"label of no-break spaces", [](Entity& e) { e.label = "\u00A0\u3000"; }, false},
      {"199 letters and two spaces", [](Entity& e) { e.label = std::string(199, 'l') + "  "; }, false},
      {"blank installation", [](Entity& e) { e.installation = "\n"; }, false},
      {"installation of 201 bytes", [](Entity& e) { e.installation = std::string(201, 'i'); }, false},
      {"each kind", [](Entity& e) { e.kind = "pedagogicalExample"; }, true},
      {"kind Instance", [](Entity& e) { e.kind = "Instance"; }, false},
      {"kind with a trailing space", [](Entity& e) { e.kind = "equipment "; }, false},
      {"project scope", [](Entity& e) { e.scope = Scope::of_project("o", "p"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Work on a copy, so that one case's change does not leak into the next.
    Entity entity = base;
    c.change(entity);
    const knowledge::Checked checked = entity.validate();
    EXPECT_EQ(checked.has_value(), c.valid);
    if (!checked) {
      // Every refusal gives the same text, so a caller can't tell from it which member was wrong.
      EXPECT_EQ(checked.error().text(), "identité ou nature d’entité invalide");
    }
  }
}

TEST(EntityJson, ReadsTheFiveMembersAndRefusesAnyOther) {
  // The kind "Instance" is one that validation refuses. It is used here to show that the reader
  // accepts any text in that place and writes it back unchanged.
  const std::string json =
      R"({"id":"e1","installation":"Poste 1","label":"Signal","kind":"Instance","scope":{"kind":"library"}})";
  const Entity entity = common::from_text<Entity>(json);
  EXPECT_EQ(entity.kind, "Instance");  // left to the check
  EXPECT_EQ(common::to_text(entity), json);
  // One fault each: a missing scope, an unknown member, a repeated identifier, a number in place
  // of text, and a scope given as a bare word instead of an object.
  for (const char* bad : {
           R"({"id":"e1","installation":"i","label":"l","kind":"instance"})",
           R"({"id":"e1","installation":"i","label":"l","kind":"instance","scope":{"kind":"library"},"x":1})",
           R"({"id":"e1","id":"e1","installation":"i","label":"l","kind":"instance","scope":{"kind":"library"}})",
           R"({"id":1,"installation":"i","label":"l","kind":"instance","scope":{"kind":"library"}})",
           R"({"id":"e1","installation":"i","label":"l","kind":"instance","scope":"library"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(common::from_text<Entity>(bad), common::ReadError);
  }
}

TEST(RecordLocatorJson, RefusesIntegersOutsideTheirFields) {
  // 4294967295 is the largest value of an unsigned 32-bit part. The archive time is signed, so -1
  // is read, and the field is taken without a leading slash.
  const RecordLocator read = common::from_text<RecordLocator>(
      R"({"archivedAt":-1,"part":4294967295,"field":"x","versionId":"v"})");
  EXPECT_EQ(read, (RecordLocator{"v", "x", 4294967295U, -1}));
  EXPECT_EQ(common::to_text(read), R"({"versionId":"v","field":"x","part":4294967295,"archivedAt":-1})");
  // 4294967296 is one past the limit and must be refused rather than wrap to 0. The form 1e2 is
  // refused although it is worth 100.
  for (const char* part : {"-1", "1.5", "4294967296", "1e2", "\"1\""}) {
    SCOPED_TRACE(part);
    const std::string json = std::string(R"({"versionId":"v","field":"/f","part":)") + part + R"(,"archivedAt":0})";
    EXPECT_THROW(common::from_text<RecordLocator>(json), common::ReadError);
  }
  // The archive time stops at the signed 64-bit maximum, and this value is one past it.
  EXPECT_THROW(common::from_text<RecordLocator>(R"({"versionId":"v","field":"/f","part":0,"archivedAt":9223372036854775808})"),
               common::ReadError);
  EXPECT_THROW(common::from_text<RecordLocator>(R"({"versionId":"v","field":"/f","part":0})"), common::ReadError);
}

TEST(EntityOrders, VisibleByAccessThenDrawnBySetOfIdentifiers) {
  knowledge::EntityMap entities;
  entities.emplace("b", Entity{"b", "i", "l", "instance", Scope::library()});
  entities.emplace("a", Entity{"a", "i", "l", "instance", Scope::of_project("o", "p")});
  // Entity c belongs to project q, which the access below does not grant, so it must drop out.
  entities.emplace("c", Entity{"c", "i", "l", "instance", Scope::of_project("o", "q")});
  Access access;
  access.library = true;
  access.projects = {{"o", "p"}};
  const knowledge::EntityMap visible = knowledge::visible_entities(entities, access);
  ASSERT_EQ(visible.size(), 2U);
  EXPECT_EQ(visible.begin()->first, "a");
  // Four identifiers are asked for and two come back: c was filtered out and z never existed, and
  // neither is an error. The result follows identifier order, not the order of the request.
  const std::vector<Entity> drawn = knowledge::entities_of({"c", "b", "a", "z"}, visible);
  // The size is asserted first because the next lines index into the list.
  ASSERT_EQ(drawn.size(), 2U);
  EXPECT_EQ(drawn[0].id, "a");
  EXPECT_EQ(drawn[1].id, "b");
}

TEST(Error, ShowsItsTextAlone) {
  // The text carries no prefix or kind name, so other tests can compare it directly; the kind is
  // read separately.
  EXPECT_EQ(knowledge::Error::budget().text(), "Budget dépassé");
  EXPECT_EQ(knowledge::Error::budget().kind(), knowledge::Error::Kind::budget);
  EXPECT_EQ(knowledge::Error::invalid("preuve invalide").text(), "preuve invalide");
}

}  // namespace scope_entity_test
