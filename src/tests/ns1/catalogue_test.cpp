// The catalogue versions through ns1::change, from import to publication,
// rollback, cancel and deletion: what each action stores and audits, and
// that each refusal leaves every table as it was.
#include "tests/ns1/library.hpp"

#include "ns1/checks.hpp"

#include "common/json.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ns1_catalogue_test {

using namespace ns1_testing;
using nlohmann::json;

// Drives the catalogue actions through change and refused, then checks what they stored by
// querying the tables and decoding the payloads. A version goes from import to a draft, is
// reviewed or qualified, then published; a rollback makes an earlier publication active again,
// while cancel and delete act on drafts. The revision ties these steps together: a review returns
// the next one, and the following review or publication must send it. Tests therefore carry the
// latest revision along, and some refusals are provoked by sending an old one.
class Catalogue : public Library {
 protected:
  // Counts by action within the entity type 'ns1', so an event of the same action under another
  // type would not be included.
  std::int64_t audits(const std::string& action) {
    return db.query_int("SELECT COUNT(*) FROM audit_events WHERE action=?1 AND entity_type='ns1'", action);
  }
  // Decodes the version's payload as an extraction. The version must exist, because the optional
  // is dereferenced without a check.
  ns1::Extraction stored(const std::string& version) {
    return ns1::decode<ns1::Extraction>(*db.query_optional_text("SELECT payload FROM ns1_versions WHERE id=?1", version));
  }
};

TEST_F(Catalogue, ImportStoresAFreshDraftOfTheLinkedFile) {
  ns1::Extraction sent = extraction();
  // The sent extraction claims a qualified row and a known identity. An import must drop both, so
  // that they can only come from a later step on the stored draft; the loop below checks this for
  // the stored rows.
  sent.rows[0].qualified = true;
  sent.rows[1].identity = "m-earlier";
  // The token is accepted in upper case and within braces; the refusal test below uses the plain
  // lower-case form of the same UUID.
  const json first = change(admin, "import", import_data(sent, "{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}"));
  const std::string id = first["id"];
  // A first import answers with the id alone; "resumed" appears only when the token is found
  // again.
  EXPECT_EQ(first, (json{{"id", id}}));
  for (const ns1::Row& row : stored(id).rows) {
    EXPECT_FALSE(row.qualified) << row.key;
    EXPECT_FALSE(row.identity) << row.key;
  }
  sqlite::Statement version = db.prepare(
      "SELECT edition_id,file_id,source_sha,source_snapshot,extraction_revision,status,revision,policy,created_by "
      "FROM ns1_versions WHERE id=?1");
  version.bind(1, id);
  ASSERT_TRUE(version.step());
  EXPECT_EQ(version.column_text(0), "ed-1");
  EXPECT_EQ(version.column_text(1), "file-1");
  EXPECT_EQ(version.column_text(2), source_sha);
  EXPECT_EQ(json::parse(version.column_text(3)),
            (json{{"document", "doc-1"}, {"number", "MT 02438"}, {"title", "Catalogue NS1"}, {"edition", "3"},
                  {"metadata", {{"annexe", "A"}}}, {"file", "ns1.pdf"}, {"date", "2024-05-02"}}));
  EXPECT_EQ(version.column_int(4), 1);
  EXPECT_EQ(version.column_text(5), "draft");
  EXPECT_EQ(version.column_int(6), 1);
  EXPECT_EQ(json::parse(version.column_text(7)), policy());
  EXPECT_EQ(version.column_text(8), "u-admin");
  EXPECT_EQ(db.query_optional_text("SELECT entity_id FROM audit_events WHERE action='ns1_import'"), std::nullopt)
      << "the data's id member is absent";
  // The count proves that the event was written, so the missing entity_id just above is a null
  // column and not a missing row.
  EXPECT_EQ(audits("ns1_import"), 1);

  // The same token again: the same version, nothing written.
  const auto before = dump(db);
  // A repeated token returns the version made earlier and marks it as resumed. Without this, a
  // client that sends its import again after losing the answer would create a second draft.
  EXPECT_EQ(change(admin, "import", import_data(sent, "{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}")),
            (json{{"id", id}, {"resumed", true}}));
  EXPECT_TRUE(dump(db) == before);

  // Extraction revisions count per file, whoever made the earlier ones; a repair takes the next.
  const std::string second = import();
  // The two imports concern the same file, so the second one takes 2 although it is a separate
  // version, and the repair takes 3.
  EXPECT_EQ(count("SELECT extraction_revision FROM ns1_versions WHERE id='" + second + "'"), 2);
  const std::string repaired =
      change(admin, "repair", {{"id", second}, {"reason", " Scan illisible "}, {"extraction", value_of(sent)}})["id"];
  EXPECT_EQ(count("SELECT extraction_revision FROM ns1_versions WHERE id='" + repaired + "'"), 3);
  const ns1::Extraction manual = stored(repaired);
  // The reason is kept with its outer blanks: "; " followed by " Scan illisible " gives the two
  // spaces in the middle and the one at the end.
  EXPECT_EQ(manual.extractor, "manual-layout-1; parent=" + second + ";  Scan illisible ");
  // A repair clears the qualification like an import, but unlike an import it keeps the identities
  // sent with it.
  EXPECT_FALSE(manual.rows[0].qualified);
  EXPECT_EQ(manual.rows[1].identity, "m-earlier") << "a repair keeps the identities";
  // The repair carries over its parent's source snapshot, so both versions describe the source in
  // the same terms.
  EXPECT_EQ(db.query_optional_text("SELECT source_snapshot FROM ns1_versions WHERE id=?1", repaired),
            db.query_optional_text("SELECT source_snapshot FROM ns1_versions WHERE id=?1", second));

  // Deleting the draft frees its token.
  change(admin, "delete", {{"id", id}});
  // The token led to the first draft until that draft was deleted. The same call now creates a new
  // version with another id instead of resuming.
  const json again = change(admin, "import", import_data(sent, "{1B4E28BA-2FA1-41D2-883F-0016D3CCA427}"));
  EXPECT_NE(again["id"], id);
  EXPECT_FALSE(again.contains("resumed"));
}

TEST_F(Catalogue, ImportRefusalsChangeNothing) {
  ns1::Extraction off_page = extraction();
  off_page.rows[0].page = 11;
  // Each case holds a name, the user, one edit of otherwise valid import data and the expected
  // refusal, so that the refusal can be put down to that edit or, in the first case, to the user.
  const std::vector<std::tuple<std::string, domain::User, std::function<void(json&)>,
                               std::pair<domain::ErrorKind, std::string>>>
      cases{
          {"a technician", technician, [](json&) {}, forbidden("Administration requise")},
          {"a token that is no UUID", admin, [](json& d) { d["token"] = "reprise-1"; },
           validation("Clé de reprise invalide")},
          {"a file of another edition", admin, [](json& d) { d["file"] = "file-2"; }, storage},
          {"another digest", admin, [](json& d) { d["sha"] = std::string(64, 'c'); },
           validation("Empreinte source différente")},
          {"a digest as a number", admin, [](json& d) { d["sha"] = 1; }, validation("Empreinte source différente")},
          {"no extraction", admin, [](json& d) { d.erase("extraction"); }, validation("Extraction invalide")},
          {"an extraction without rows", admin, [](json& d) { d["extraction"].erase("rows"); },
           validation("Extraction invalide")},
          {"a row past the last page", admin, [&](json& d) { d["extraction"] = value_of(off_page); },
           validation("Ligne source ou structure invalide")},
          {"no policy", admin, [](json& d) { d["policy"] = "interne"; }, validation("Politique documentaire requise")},
          {"a blank provenance", admin, [](json& d) { d["policy"]["provenance"] = " \t"; },
           validation("Qualifier le périmètre de la copie")},
          {"an expiry that is no date", admin, [](json& d) { d["policy"]["expires"] = "2027-02-30"; },
           validation("Qualifier le périmètre de la copie")},
          {"a blank organisation", admin, [](json& d) { d["policy"]["organization"] = ""; },
           validation("Qualifier le périmètre de la copie")},
      };
  for (const auto& [name, user, alter, refusal] : cases) {
    // The data is rebuilt for each case so that no edit carries over to the next. The token can
    // stay the same because refused imports store no version that it could resume.
    json data = import_data(extraction(), "1b4e28ba-2fa1-41d2-883f-0016d3cca427");
    alter(data);
    EXPECT_EQ(refused(user, "import", data), refusal) << name;
  }
  json undated = import_data();
  // An empty expiry means none, whereas a date that does not exist, such as 30 February in the
  // cases above, is refused.
  undated["policy"]["expires"] = "";
  EXPECT_NO_THROW(change(admin, "import", undated)) << "no expiry is allowed";
}

TEST_F(Catalogue, ReviewKeepsTheFrameAndTheEvidence) {
  const std::string version = import();
  using Alter = std::function<void(ns1::Extraction&)>;
  // The message names the board and marker of the row at index 1. The cases that expect it all
  // alter that row, which is why one fixed text serves them.
  const std::string unjustified =
      "Planche 2, repère 2 : justifiez la correction ou l’exclusion dans la note de contrôle avant d’enregistrer.";
  // The frame is what surrounds the rows: their number, the notes, the board counts, the expected
  // boards and the errors. A review may not change it, even with a note.
  const std::string frame = "La couverture et la légende ne peuvent pas être contournées";
  // The evidence is what was read from the source for a row: raw cells, box, key and anomalies.
  // The corrected value belongs in cells, with a note; raw stays as it was read.
  const std::string evidence = "Les preuves brutes doivent être conservées";
  const std::vector<std::tuple<std::string, Alter, std::string>> cases{
      {"a corrected cell without a note", [](ns1::Extraction& e) { e.rows[1].cells[5] = "4"; }, unjustified},
      {"a new mark without a note", [](ns1::Extraction& e) { e.rows[1].marks = {"npa"}; }, unjustified},
      {"an exclusion without a note", [](ns1::Extraction& e) { e.rows[1].kind = "excluded_incomplete"; }, unjustified},
      {"a blank note", [](ns1::Extraction& e) { e.rows[1].cells[5] = "4"; e.rows[1].review_note = "  "; }, unjustified},
      {"a corrected raw cell", [](ns1::Extraction& e) { e.rows[1].raw[5] = "4"; }, evidence},
      {"a moved box", [](ns1::Extraction& e) { (*e.rows[1].box)[0] = 11; }, evidence},
      {"a box removed", [](ns1::Extraction& e) { e.rows[1].box.reset(); }, evidence},
      {"a new key", [](ns1::Extraction& e) { e.rows[1].key = "k-9"; }, evidence},
      {"an anomaly dropped", [](ns1::Extraction& e) { e.rows[1].anomalies = {"Cellule lue deux fois"}; }, evidence},
      {"a row added", [](ns1::Extraction& e) { e.rows.push_back(catalogue_row(9)); }, frame},
      {"a row removed", [](ns1::Extraction& e) { e.rows.pop_back(); }, frame},
      {"the notes edited", [](ns1::Extraction& e) { e.notes += "."; }, frame},
      {"a board count edited", [](ns1::Extraction& e) { e.boards[1].materials = 3; }, frame},
      {"the expected boards", [](ns1::Extraction& e) { e.expected = 3; }, frame},
      {"an error", [](ns1::Extraction& e) { e.errors = {"Planche 3 absente"}; }, frame},
  };
  for (const auto& [name, alter, message] : cases) {
    // Every case starts from a fresh copy of the imported extraction and sends revision 1, which
    // stays current because a refused review does not raise it.
    ns1::Extraction reviewed = extraction();
    alter(reviewed);
    EXPECT_EQ(refused(admin, "review", {{"id", version}, {"revision", 1}, {"extraction", value_of(reviewed)}}),
              validation(message))
        << name;
  }

  // What a qualifier may change freely, then a justified correction.
  ns1::Extraction reviewed = extraction();
  // Row 0 changes its qualification, family and identity without a note. Rows 1 and 2 change their
  // kind and a cell, which were refused above without a note and pass here with one.
  reviewed.rows[0].qualified = true;
  reviewed.rows[0].family = "alimentation";
  reviewed.rows[0].identity = "m-1";
  reviewed.rows[1].kind = "excluded_incomplete";
  reviewed.rows[1].review_note = "Ligne coupée au pliage";
  reviewed.rows[2].cells[5] = "4";
  reviewed.rows[2].review_note = "Lu 4 sur l’original";
  const json data{{"id", version}, {"revision", 1}, {"extraction", value_of(reviewed)}};
  EXPECT_EQ(change(admin, "review", data), (json{{"revision", 2}}));
  // The review is stored as sent, including the qualification and the identity that an import
  // would have dropped.
  EXPECT_EQ(ns1::encode(stored(version)), ns1::encode(reviewed));
  EXPECT_EQ(db.query_optional_text("SELECT entity_id FROM audit_events WHERE action='ns1_review'"), version);
  // The same data still carries revision 1 while the version is now at 2, so a second sending is
  // refused instead of overwriting the first.
  EXPECT_EQ(refused(admin, "review", data), validation("Conflit de révision : rechargez l’import"));

  // other_admin has the administrator role but not the separate right to qualify; the technician
  // is stopped earlier, by the role itself. Both send an outdated revision, yet the answer is
  // about rights, so rights are checked first.
  EXPECT_EQ(refused(other_admin, "review", data),
            forbidden("Habilitation de qualification documentaire requise, distincte du rôle administrateur"));
  EXPECT_EQ(refused(technician, "review", data), forbidden("Administration requise"));
  EXPECT_EQ(refused(admin, "review", {{"id", "v-none"}, {"revision", 1}, {"extraction", value_of(reviewed)}}), storage);
  json unreadable = data;
  // A page cannot be negative, so this extraction fails on reading, before the frame or the
  // evidence could be compared.
  unreadable["extraction"]["rows"][0]["page"] = -1;
  EXPECT_EQ(refused(admin, "review", unreadable), validation("Extraction invalide"));
  change(admin, "cancel", {{"id", version}});
  // The data also has an outdated revision, but the cancelled status is reported: the status is
  // checked before the revision.
  EXPECT_EQ(refused(admin, "review", data), validation("Import non modifiable"));
}

// The extraction a call sends is read straight from its text; each verdict
// is the one the value parsed from that text gives, a repeated name keeping
// its last value as the command door reads it.
TEST_F(Catalogue, TheSentExtractionReadsAsItsParsedValueReads) {
  // The edits below search for exact pieces of this text, so they depend on how encode writes it:
  // no spaces, and box numbers with a decimal part.
  const std::string sent = ns1::encode(extraction());
  // Replaces the first occurrence only, which is enough to spoil one member. If the text is not
  // found, the expectation names it and replace then throws out_of_range, so a case cannot run
  // unedited by mistake.
  const auto edited = [&](std::string_view from, std::string_view to) {
    std::string text = sent;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    std::string name;
    std::string extraction;  // the member's text, or the members themselves after "!"
    // The expected verdict, checked both against the parsed value and against the two actions.
    bool reads;
  };
  // The cases pin the limits of the reading. Numbers of a box may be integers, but there must be
  // four of them. A page must be a plain integer within u32: 3.0, -0 and 4294967296, one more than
  // the largest u32, are refused. Unknown members are skipped whatever they hold, and for a
  // repeated name the last value decides, good or bad.
  const Case cases[] = {
      {"as written", sent, true},
      {"a row's member repeated, the last one good", edited(R"("family":"relais")", R"("family":3,"family":"relais")"),
       true},
      {"a row's member repeated, the last one bad", edited(R"("family":"relais")", R"("family":"relais","family":3)"),
       false},
      {"a board's member repeated", edited(R"("columns":13)", R"("columns":[],"columns":13)"), true},
      {"the extraction repeated", "!\"extraction\":5,\"extraction\":" + sent, true},
      {"the extraction repeated, the last one bad", "!\"extraction\":" + sent + ",\"extraction\":5", false},
      {"an unknown member holding anything", edited(R"("page":3)", R"("seen":{"a":[1,{"b":null}]},"page":3)"), true},
      {"white space and escapes", edited(R"("family":"relais")", "\"family\" :\t\"rel\\u0061is\" "), true},
      {"integers for the box", edited("[10.0,20.0,300.0,32.0]", "[10,20,300,32]"), true},
      {"a box of three", edited("[10.0,20.0,300.0,32.0]", "[10.0,20.0,300.0]"), false},
      {"a box of five", edited("[10.0,20.0,300.0,32.0]", "[10.0,20.0,300.0,32.0,1]"), false},
      {"a page as text", edited(R"("page":3)", R"("page":"3")"), false},
      {"a page with a fraction", edited(R"("page":3)", R"("page":3.0)"), false},
      {"a page of minus zero", edited(R"("page":3)", R"("page":-0)"), false},
      {"a page past u32", edited(R"("page":3)", R"("page":4294967296)"), false},
      {"a negative expectation", edited(R"("expected":2)", R"("expected":-1)"), false},
      {"marks null", edited(R"("marks":[])", R"("marks":null)"), false},
      {"a row without its key", edited(R"("key":"k-1",)", ""), false},
      {"an array of the fields", "[]", false},
      {"null", "null", false},
      {"a text", R"("{}")", false},
      {"absent", "!\"other\":1", false},
  };
  // One version takes all the accepted reviews, so its revision is counted along the loop.
  const std::string version = import();
  std::int64_t revision = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A leading "!" gives the members themselves, which allows "extraction" to be repeated or
    // absent. For example "!\"other\":1" becomes {"other":1}, which has no extraction and so does
    // not read; without the mark, the text is the value of one extraction member.
    const bool bare = c.extraction.starts_with('!');
    const std::string members = bare ? c.extraction.substr(1) : "\"extraction\":" + c.extraction;
    const std::string member_text = bare ? "{" + members + "}" : c.extraction;
    // The verdict of the value parsed from the text.
    bool value_reads = false;
    try {
      const json value = common::parse_json(member_text, common::Duplicates::keep_last);
      value_reads = !bare || value.contains("extraction");
      // from_value throws when a member is missing or has the wrong type, and the catch turns that
      // into a negative verdict, as it does for text that does not parse.
      if (value_reads) common::from_value<ns1::Extraction>(bare ? value["extraction"] : value);
    } catch (const std::exception&) {
      value_reads = false;
    }
    // Checks the table itself first, so that a wrong entry shows up here and is not taken for a
    // fault of the actions.
    EXPECT_EQ(value_reads, c.reads) << "the table against the parsed value";

    // The request is put together as text because a json object holds one value per name: building
    // it with json would lose the repeated members before they are sent.
    const std::string imported = R"({"token":"","edition":"ed-1","file":"file-1","sha":")" + source_sha +
                                 R"(","policy":)" + policy().dump() + "," + members + "}";
    const std::string reviewed =
        R"({"id":")" + version + R"(","revision":)" + std::to_string(revision) + "," + members + "}";
    if (!c.reads) {
      // Import and review must give the same refusal. The loop then goes on without raising the
      // revision, since the version did not change.
      EXPECT_EQ(refused_text(admin, "import", imported), validation("Extraction invalide"));
      EXPECT_EQ(refused_text(admin, "review", reviewed), validation("Extraction invalide"));
      continue;
    }
    const std::string id = change_text(admin, "import", imported)["id"];
    // Repeated names, unknown members, escapes and integer boxes leave no trace: the stored
    // reading encodes to the same text as the unedited one.
    EXPECT_EQ(ns1::encode(stored(id)), sent);
    // The text of the review was built with the current revision; the increment here gives the
    // expected answer and prepares the next accepted case.
    EXPECT_EQ(change_text(admin, "review", reviewed), (json{{"revision", ++revision}}));
    EXPECT_EQ(ns1::encode(stored(version)), sent);
  }
}

TEST_F(Catalogue, PublicationWritesTheMaterialRowsAndMakesTheVersionActive) {
  ns1::Extraction read = extraction(4);
  // A reserved row must be qualified like the others but is not published, so this version yields
  // three rows from four.
  read.rows[3].kind = "reserved";
  // Cell and raw cell get the same text, so the reading still agrees with its evidence. The dots,
  // capitals and accents are there to show the normalised search text further down.
  read.rows[0].cells[0] = read.rows[0].raw[0] = "Relais N.S.1 Éclairé";
  const std::string first = import(read);
  EXPECT_EQ(refused(admin, "publish", {{"id", first}, {"revision", 1}}),
            validation("Chaque ligne, exclusion et signalement doit être qualifié"));
  // Qualifying goes through a new revision, which the publication must name.
  const std::int64_t revision = qualify(first);
  // The first value is the revision before the qualification. The others have the wrong type: a
  // text, a floating-point number and a null, none of which is taken for an integer.
  for (const json& stale : {json(1), json("2"), json(2.0), json()})
    EXPECT_EQ(refused(admin, "publish", {{"id", first}, {"revision", stale}}),
              validation("Version ou révision non publiable"))
        << stale.dump();
  EXPECT_EQ(refused(other_admin, "publish", {{"id", first}, {"revision", revision}}),
            forbidden("Habilitation de qualification documentaire requise, distincte du rôle administrateur"));
  EXPECT_EQ(change(admin, "publish", {{"id", first}, {"revision", revision}}), (json{{"id", first}}))
      << "no active version: no comparison asked";
  EXPECT_EQ(db.query_optional_text("SELECT active_version FROM ns1_catalogs"), first);
  EXPECT_EQ(db.query_optional_text("SELECT status FROM ns1_versions WHERE id=?1", first), "published");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_rows"), 3) << "the reserved row is not published";
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_materials"), 3);
  sqlite::Statement row = db.prepare(
      "SELECT designation,ns1,marker,code,family,search_text,payload FROM ns1_rows WHERE source_key='k-1'");
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.column_text(0), "Relais N.S.1 Éclairé");
  EXPECT_EQ(row.column_text(1), "c1");
  EXPECT_EQ(row.column_text(2), "1");
  EXPECT_EQ(row.column_text(3), "C1");
  EXPECT_EQ(row.column_text(4), "relais");
  // The thirteen cells are joined by spaces and normalised: "Relais N.S.1 Éclairé" becomes "relais
  // ns1 eclaire", and the code "C1" becomes "c1" although its own column keeps the capital.
  EXPECT_EQ(row.column_text(5), "relais ns1 eclaire c1 1 c3 c1 c5 c6 c7 c8 c9 c10 c11 c12");
  EXPECT_TRUE(ns1::decode<ns1::Row>(row.column_view(6)).qualified);
  // The revision is still the right one, but the version is no longer a draft, so it cannot be
  // published twice.
  EXPECT_EQ(refused(admin, "publish", {{"id", first}, {"revision", revision}}),
            validation("Version ou révision non publiable"));

  // A second reading of the same catalogue, against the active one.
  const std::string second = import(extraction(4));
  std::int64_t second_revision = qualify(second);
  // second_revision is captured by reference, so the calls after review_identities send the
  // revision it has just obtained.
  const auto publish_second = [&](const json& compared) {
    return refused(admin, "publish", {{"id", second}, {"revision", second_revision}, {"comparisonReviewed", compared}});
  };
  EXPECT_EQ(publish_second(json()), validation("Contrôle du comparatif requis"));
  // The confirmation must be the boolean true; neither a null nor the text "true" counts.
  EXPECT_EQ(publish_second("true"), validation("Contrôle du comparatif requis"));
  // With the comparison confirmed, the check moves on to the rows: markers 1 to 3 exist already,
  // yet no row has an identity or a note.
  EXPECT_EQ(publish_second(true),
            validation("Repère déjà connu : confirmez son identité ou justifiez explicitement une nouvelle identité"));

  const auto material_of = [&](const std::string& marker) {
    return *db.query_optional_text("SELECT material_id FROM ns1_rows WHERE version_id=?1 AND marker=?2", first, marker);
  };
  // Sets the identities in row order, saves them by a review and keeps the new revision. Row 1
  // always gets its note, which is what justifies leaving its identity empty although marker 2 is
  // already known.
  const auto review_identities = [&](std::vector<std::optional<std::string>> identities) {
    ns1::Extraction reviewed = stored(second);
    for (std::size_t i = 0; i < identities.size(); ++i) reviewed.rows[i].identity = identities[i];
    reviewed.rows[1].review_note = "Relais nouveau, même repère";
    second_revision =
        change(admin, "review", {{"id", second}, {"revision", second_revision}, {"extraction", value_of(reviewed)}})
            ["revision"];
  };
  const std::string ambiguous = "Rapprochement ambigu ou identité inconnue";
  // Rows 0 and 2 claim the same material, which would merge two rows of one version into one
  // identity.
  review_identities({material_of("1"), std::nullopt, material_of("1"), material_of("3")});
  EXPECT_EQ(publish_second(true), validation(ambiguous)) << "one identity twice";
  review_identities({material_of("1"), std::nullopt, std::string("m-none"), material_of("3")});
  EXPECT_EQ(publish_second(true), validation(ambiguous)) << "no such material";
  // Rows 0 and 2 keep their materials, row 1 gets a new one through its note, and row 3 needs no
  // note because marker 4 was never published.
  review_identities({material_of("1"), std::nullopt, material_of("3"), std::nullopt});
  EXPECT_EQ(change(admin, "publish", {{"id", second}, {"revision", second_revision}, {"comparisonReviewed", true}}),
            (json{{"id", second}}));
  EXPECT_EQ(db.query_optional_text("SELECT material_id FROM ns1_rows WHERE version_id=?1 AND marker='1'", second),
            material_of("1"));
  EXPECT_EQ(db.query_optional_text("SELECT material_id FROM ns1_rows WHERE version_id=?1 AND marker='3'", second),
            material_of("3"));
  EXPECT_NE(db.query_optional_text("SELECT material_id FROM ns1_rows WHERE version_id=?1 AND marker='2'", second),
            material_of("2"))
      << "a justified new identity";
  EXPECT_EQ(ns1::decode<ns1::Row>(*db.query_optional_text(
                                     "SELECT payload FROM ns1_rows WHERE version_id=?1 AND marker='1'", second))
                .identity,
            material_of("1"))
      << "the row's payload keeps its confirmed identity";
  // Three materials from the first publication and two new ones, for markers 2 and 4; the
  // confirmed identities are reused and add none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_materials"), 5);
  EXPECT_EQ(db.query_optional_text("SELECT active_version FROM ns1_catalogs"), second);

  // Rolling back to the first publication, twice; never to a draft.
  EXPECT_EQ(change(admin, "rollback", {{"id", first}}), json::object());
  // Rolling back to the version that is already active succeeds and is audited again, which
  // accounts for the count of 2 at the end; the refused rollbacks add nothing.
  EXPECT_EQ(change(admin, "rollback", {{"id", first}}), json::object());
  EXPECT_EQ(db.query_optional_text("SELECT active_version FROM ns1_catalogs"), first);
  const std::string draft = import();
  EXPECT_EQ(refused(admin, "rollback", {{"id", draft}}), validation("Publication inconnue"));
  EXPECT_EQ(refused(technician, "rollback", {{"id", second}}), forbidden("Administration requise"));
  EXPECT_EQ(refused(other_admin, "rollback", {{"id", second}}),
            forbidden("Habilitation de qualification documentaire requise, distincte du rôle administrateur"));
  EXPECT_EQ(audits("ns1_rollback"), 2);
}

TEST_F(Catalogue, AStoredReadingThatNoLongerReadsIsNotPublished) {
  const std::string version = import();
  const std::int64_t revision = qualify(version);
  const json good = json::parse(*db.query_optional_text("SELECT payload FROM ns1_versions WHERE id=?1", version));
  // Spoils a copy of the good payload, so the faults do not add up from one case to the next.
  const auto spoiled = [&](const std::function<void(json&)>& spoil) {
    json text = good;
    spoil(text);
    return text.dump();
  };
  // Faults after rows already read, in a row, after the rows and after the text.
  for (const std::string& payload :
       {spoiled([](json& text) { text["rows"][2]["page"] = "3"; }),
        spoiled([](json& text) { text["rows"][1].erase("kind"); }),
        spoiled([](json& text) { text.erase("extractor"); }),
        spoiled([](json& text) { text["rows"] = json::object(); }), good.dump() + " x",
        good.dump().insert(1, R"("expected":2,)")}) {
    // The last payload repeats "expected" with the same value and is still refused: a stored text
    // may not repeat a name, while the extraction sent by a client keeps the last value.
    SCOPED_TRACE(payload.substr(0, 80));
    // Only the payload column is replaced. The version remains a qualified draft at the right
    // revision, so the refusal can come from nothing but the reading of the payload.
    db.execute("UPDATE ns1_versions SET payload=?1 WHERE id=?2", payload, version);
    EXPECT_EQ(refused(admin, "publish", {{"id", version}, {"revision", revision}}),
              validation("Données enregistrées illisibles"));
  }
  db.execute("UPDATE ns1_versions SET payload=?1 WHERE id=?2", good.dump(), version);
  // Once the good text is back, the same revision publishes, which shows that the failed attempts
  // left no status or revision change behind.
  EXPECT_EQ(change(admin, "publish", {{"id", version}, {"revision", revision}}), (json{{"id", version}}));
}

TEST_F(Catalogue, APublicationOfManyRowsStoresEachRowWithItsOwnMaterial) {
  // Enough rows to span several insert statements and a shorter last one.
  const std::string version = published(150);
  const ns1::Extraction draft = stored(version);
  // The left join keeps a row whose material is missing, with a null in column 8, so the test can
  // name it instead of losing it. Ordering by rowid follows the insertion, which must match the
  // order of the draft's rows.
  sqlite::Statement row = db.prepare(
      "SELECT r.source_key,r.designation,r.ns1,r.marker,r.code,r.family,r.search_text,r.payload,m.id,r.id "
      "FROM ns1_rows r LEFT JOIN ns1_materials m ON m.id=r.material_id WHERE r.version_id=?1 ORDER BY r.rowid");
  row.bind(1, version);
  std::set<std::string> materials;
  std::set<std::string> ids;  // rows' and materials' alike
  for (const ns1::Row& expected : draft.rows) {
    ASSERT_TRUE(row.step()) << expected.key;
    // Rebuilds the search text independently from the cells: joined by single spaces, then
    // normalised.
    std::string joined;
    for (const std::string& cell : expected.cells) joined += (joined.empty() ? "" : " ") + cell;
    EXPECT_EQ(row.column_text(0), expected.key);
    EXPECT_EQ(row.column_text(1), expected.cells[0]) << expected.key;
    EXPECT_EQ(row.column_text(2), expected.cells[1]) << expected.key;
    EXPECT_EQ(row.column_text(3), expected.cells[2]) << expected.key;
    EXPECT_EQ(row.column_text(4), expected.cells[4]) << expected.key;
    EXPECT_EQ(row.column_text(5), expected.family) << expected.key;
    EXPECT_EQ(row.column_text(6), ns1::normalized(joined)) << expected.key;
    EXPECT_EQ(row.column_text(7), ns1::encode(expected)) << expected.key;
    ASSERT_FALSE(row.is_null(8)) << expected.key << ": its material exists";
    // insert reports false for a value already in the set, so two rows sharing a material fail
    // here, at the second one.
    EXPECT_TRUE(materials.insert(row.column_text(8)).second) << expected.key << ": a material of its own";
    // Columns 8 and 9 are the ids of the material and of the row. Both go into one set, so 150
    // rows must give 300 different UUIDs.
    for (const int column : {8, 9}) {
      EXPECT_TRUE(common::Uuid::parse(row.column_text(column))) << expected.key;
      EXPECT_TRUE(ids.insert(row.column_text(column)).second) << expected.key << ": a new id for each row and material";
    }
  }
  // No row is left over, so a batch inserted twice would be noticed here.
  EXPECT_FALSE(row.step());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_materials"), 150);
}

TEST_F(Catalogue, CancelAndDeleteOnlyTouchDrafts) {
  const std::string version = published(2);
  const std::string draft = import();
  // A cancel that changes nothing still succeeds and is recorded.
  for (const std::string& id : {version, std::string("v-none")}) {
    // The publication and the unknown id both get an empty object as answer, though no status
    // changes. Delete is stricter and refuses both below.
    EXPECT_EQ(change(admin, "cancel", {{"id", id}}), json::object());
    // The newest event comes first, so this reads the one written by the cancel just made.
    EXPECT_EQ(db.query_optional_text("SELECT entity_id FROM audit_events WHERE action='ns1_cancel' ORDER BY rowid DESC"),
              id);
  }
  EXPECT_EQ(db.query_optional_text("SELECT status FROM ns1_versions WHERE id=?1", version), "published");
  EXPECT_EQ(refused(technician, "cancel", {{"id", draft}}), forbidden("Administration requise"));
  EXPECT_EQ(refused(admin, "delete", {{"id", version}}), validation("Une publication ne peut pas être supprimée"));
  EXPECT_EQ(refused(admin, "delete", {{"id", "v-none"}}), storage);
  EXPECT_EQ(refused(technician, "delete", {{"id", draft}}), forbidden("Administration requise"));
  change(admin, "cancel", {{"id", draft}});
  // A cancelled draft remains stored with its status and can still be deleted, which the next call
  // does; the publication is then the only version left.
  EXPECT_EQ(db.query_optional_text("SELECT status FROM ns1_versions WHERE id=?1", draft), "cancelled");
  EXPECT_EQ(change(admin, "delete", {{"id", draft}}), json::object());
  EXPECT_EQ(count("SELECT COUNT(*) FROM ns1_versions"), 1);
}

TEST_F(Catalogue, UnknownActionsAreRefusedBeforeAnyRight) {
  // The reader lacks the rights for these actions, yet the answer is about the name, so names are
  // checked first. They must match exactly: a capital, a trailing space or the audit prefix makes
  // a name unknown.
  for (const char* action : {"Import", "publish ", "", "ns1_import", "archive_request"})
    EXPECT_EQ(refused(reader, action, {{"id", "x"}}), validation("Action inconnue")) << action;
}

}  // namespace ns1_catalogue_test
