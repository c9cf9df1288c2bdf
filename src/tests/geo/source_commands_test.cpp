// Geo sources through the registry: files of the workstation and input
// document versions imported once per (project, digest, kind), bytes read
// back verified, reference PDFs added, workbooks opened as hostile archives
// and drawn plans exported; every refusal leaves geo_sources as it was.
#include "geo/export.hpp"
#include "geo/sources.hpp"
#include "geo/workbook.hpp"

#include "ite/zip_package.hpp"
#include "doors/project_access.hpp"
#include "references/object_store.hpp"
#include "shell/paths.hpp"
#include "tests/local_storage/fixtures.hpp"
#include "tests/projects/fixture.hpp"

#include "common/base64.hpp"
#include "common/hash.hpp"
#include "common/record.hpp"
#include "common/uuid.hpp"
#include "sync_protocol/project_document.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace geo_source_commands_test {

using nlohmann::json;
using projects_testing::Reply;
namespace fs = std::filesystem;

// Calls the geo commands by name and checks three things: the reply, the exact refusal text and
// the rows of geo_sources. Files go through put() and import() to become rows, and read() and
// parts() take rows back out. store() writes a row directly, which lets a test plant bytes or
// digests that an import would not accept. rows() gives a snapshot to compare before and after a
// refusal. GeoDocumentSources adds project documents, whose versions find their file among the
// stored rows by digest. The tests change the signed-in user or the binding late, because both
// affect every call that follows.
const std::string pdf = "%PDF-1.4 plan de voies";
// The eight bytes are the complete PNG signature. A case below cuts the string to seven of them to
// show that a partial signature is refused.
const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "image";
const std::string jpeg = "\xFF\xD8\xFF\xE0 photo";

std::string hex_of(std::string_view bytes) { return common::sha256_hex(bytes); }

class GeoSources : public projects_testing::Workstation {
 protected:
  GeoSources() : project_(seed_project()) {
    // The application paths point at the scratch folder, which is why the reference test can put
    // its kept PDF under reference-objects there.
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{folder_.path(), std::nullopt}));
  }

  // Binary mode keeps the bytes exactly as given. The stream is a temporary, so it is closed, and
  // its data flushed, before the path is returned. A file already there under that name is
  // overwritten.
  fs::path put(const std::string& name, std::string_view bytes) {
    const fs::path path = folder_.path() / name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  Reply import(const fs::path& path, const std::string& project = "") {
    return invoke("geo_import", {{"projectId", project.empty() ? project_ : project}, {"path", path.string()}});
  }
  // The expected digest is passed as JSON so that a test can send null, meaning the caller has no
  // digest to compare.
  Reply read(const std::string& id, const json& expected, const std::string& project = "") {
    return invoke("geo_source",
                  {{"projectId", project.empty() ? project_ : project}, {"id", id}, {"expectedSha", expected}});
  }
  Reply parts(const std::string& id, const json& expected = nullptr) {
    return invoke("geo_xlsx", {{"projectId", project_}, {"id", id}, {"expectedSha", expected}});
  }
  // A stored source row, as the management folder or synchronisation leaves one.
  std::string store(std::string_view bytes, const std::string& kind, const std::string& digest = "") {
    // The row is written without any signature or digest check. A digest given by the caller
    // replaces the real one, which makes a row whose bytes do not match what it records.
    const std::string id = common::Uuid::v4().to_string();
    state_->with_store("", [&](shell::Store& s) {
      // The values are bound by position, so they must follow the column order of the table: id,
      // project, name, digest, kind, bytes.
      s.connection.execute("INSERT INTO geo_sources VALUES(?1,?2,'x',?3,?4,?5)", id, project_,
                           digest.empty() ? hex_of(bytes) : digest, kind,
                           std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    });
    return id;
  }
  // Every row of geo_sources, bytes as their digest.
  std::string rows() {
    return state_->with_store("", [](shell::Store& s) {
      std::string text;
      sqlite::Statement all =
          s.connection.prepare("SELECT id,project_id,name,sha256,kind,hex(bytes) FROM geo_sources ORDER BY id");
      while (all.step())
        for (int column = 0; column < 6; ++column) text += all.column_text(column) + (column == 5 ? "\n" : "|");
      return text;
    });
  }

  // Holds the files to import and the exports, and serves as the application folder as well.
  storage_test::ScratchDir folder_;
  std::string project_;
};

TEST_F(GeoSources, FilesBecomeSourcesOfTheirLowerCasedKind) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* kind;  // or the refusal
  };
  // A PDF named plan.tif is refused for its extension, while a wrong signature under an accepted
  // extension gets the other message. The xlsx case holds four bytes only and is still imported,
  // because the archive is not opened until its parts are asked for.
  const std::vector<Case> cases{
      {"PLAN.PDF", pdf, "pdf"},
      {"vue.Png", png, "png"},
      {"photo.jpg", jpeg, "jpg"},
      {"photo.jpeg", jpeg, "jpeg"},
      {"voies.xlsx", "PK\x03\x04", "xlsx"},
      {"plan.tif", pdf, "Validation: Choisissez un PDF, PNG, JPEG ou XLSX."},
      {"plan", pdf, "Validation: Choisissez un PDF, PNG, JPEG ou XLSX."},
      {"x.pdf", "PK\x03\x04", "Validation: Le contenu ne correspond pas au format annoncé."},
      {"vide.pdf", "", "Validation: Le contenu ne correspond pas au format annoncé."},
      {"court.png", png.substr(0, 7), "Validation: Le contenu ne correspond pas au format annoncé."},
      {"faux.jpeg", png, "Validation: Le contenu ne correspond pas au format annoncé."},
  };
  for (const Case& c : cases) {
    const std::string before = rows();
    const Reply reply = import(put(c.name, c.bytes));
    // The kind column doubles as the expected refusal, and its prefix tells which of the two a
    // case holds.
    if (std::string_view(c.kind).starts_with("Validation")) {
      EXPECT_EQ(reply.refusal(), c.kind) << c.name;
      EXPECT_EQ(rows(), before) << c.name;
      continue;
    }
    ASSERT_FALSE(reply.failed) << c.name << " " << reply.refusal();
    // The new id cannot be known beforehand, so it is copied from the reply. Comparing the whole
    // object then proves that no other member is present.
    EXPECT_EQ(reply.value, (json{{"id", reply.value["id"]}, {"name", c.name}, {"hash", hex_of(c.bytes)},
                                 {"kind", c.kind}, {"size", c.bytes.size()}}))
        << "no document member";
    // The row is looked up by all its expected values at once, content included, so a count of 1
    // confirms every column in one query.
    EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE id='" + reply.value["id"].get<std::string>() +
                     "' AND kind='" + c.kind + "' AND name='" + c.name + "' AND sha256='" + hex_of(c.bytes) +
                     "' AND bytes=x'" + [&] {
                       std::string hex;
                       // Going through unsigned char keeps bytes above 0x7f from turning negative,
                       // and two digits are always written, so 0x0d becomes "0d". Dropping the
                       // zero would shift the rest of the SQL literal.
                       for (unsigned char b : c.bytes) hex += fmt::format("{:02x}", b);
                       return hex;
                     }() + "'"),
              1)
        << c.name;
  }
  // The same bytes under another name answer the first row, kept as it was;
  // the same bytes under another kind get a row of their own.
  const Reply again = import(put("copie.pdf", pdf));
  ASSERT_FALSE(again.failed) << again.refusal();
  // The reply carries the name just given, although the row it points to still holds PLAN.PDF.
  EXPECT_EQ(again.value["name"], "copie.pdf");
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE sha256='" + hex_of(pdf) + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE name='PLAN.PDF' AND id='" +
                   again.value["id"].get<std::string>() + "'"),
            1);
  // photo.jpg and photo.jpeg have the same bytes but the kinds jpg and jpeg, hence two rows.
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE sha256='" + hex_of(jpeg) + "'"), 2);
}

TEST_F(GeoSources, AnImportIsRefusedBeforeAnythingIsStored) {
  const fs::path plan = put("plan.pdf", pdf);
  const std::string before = rows();
  EXPECT_EQ(import(folder_.path() / "absent.pdf").refusal(), "Validation: Fichier inaccessible.");
  // The directory has an accepted extension, so the refusal comes from reading it and not from its
  // name.
  fs::create_directory(folder_.path() / "dossier.pdf");
  EXPECT_EQ(import(folder_.path() / "dossier.pdf").refusal(), "Validation: Lecture impossible.");
  // Opening a pipe for reading normally waits for a writer. If the import did that, this test
  // would hang rather than fail.
  ASSERT_EQ(::mkfifo((folder_.path() / "tube.pdf").c_str(), 0600), 0);
  EXPECT_EQ(import(folder_.path() / "tube.pdf").refusal(), "Validation: Le contenu ne correspond pas au format annoncé.")
      << "a pipe without writer is read as empty, never waited on";
  EXPECT_EQ(import(plan, "inconnu").refusal(), "Validation: Sélectionnez un chantier existant.");
  const std::string archived = seed_project("archived", "P-9");
  EXPECT_EQ(import(plan, archived).refusal(), "Validation: Ce chantier est terminé ou archivé. Rouvrez-le pour le modifier.");
  sign_in(reader_);
  EXPECT_EQ(import(plan).refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  // Neither the document nor the version exists, so this answer shows that the role is checked
  // before they are looked up.
  EXPECT_EQ(invoke("geo_import_document", {{"projectId", project_}, {"documentId", "d"}, {"versionId", "v"}}).refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
  // The administrator is signed in again so that the next refusal can come only from the binding
  // and not from the reader role.
  sign_in(admin_);
  bind();  // bound without a grant: the project is no longer allowed
  EXPECT_EQ(import(plan).refusal(), "Forbidden: " + std::string(project_access::refusal_message));
  // One snapshot covers the whole series: had any of the refused calls stored something, the text
  // would differ.
  EXPECT_EQ(rows(), before);
}

TEST_F(GeoSources, TheReadStopsOneBytePastOneHundredMillion) {
  const fs::path path = put("grand.pdf", "%PDF-");
  // Growing the file keeps the five signature bytes at its start, so the import accepts its format
  // and the size alone is under test.
  fs::resize_file(path, geo::max_source_bytes);  // sparse: zeros after the signature
  const Reply whole = import(path);
  ASSERT_FALSE(whole.failed) << whole.refusal();
  EXPECT_EQ(whole.value["size"], 100'000'000);
  EXPECT_EQ(scalar("SELECT length(bytes) FROM geo_sources"), 100'000'000);
  // At 100,000,001 bytes the file is one past the limit. The row count below stays at 1, the row
  // of the accepted import.
  fs::resize_file(path, geo::max_source_bytes + 1);
  EXPECT_EQ(import(path).refusal(), "Validation: La source dépasse 100 Mo.");
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources"), 1);
}

TEST_F(GeoSources, StoredBytesAreReadBackOnlyWhenTheirDigestHolds) {
  const Reply imported = import(put("plan.pdf", pdf));
  ASSERT_FALSE(imported.failed) << imported.refusal();
  const std::string id = imported.value["id"];
  const std::string hash = imported.value["hash"];
  const Reply bytes = read(id, hash);
  ASSERT_FALSE(bytes.failed) << bytes.refusal();
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), pdf);
  // With null there is no digest from the caller to compare, and the source is still returned.
  EXPECT_FALSE(read(id, nullptr).failed);

  std::string upper = hash;
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string integrity = "Validation: L’intégrité de la source ne peut pas être confirmée.";
  // The expected digest is compared as text with its case, so the same digest in capitals is
  // refused.
  EXPECT_EQ(read(id, upper).refusal(), integrity);
  EXPECT_EQ(read("inconnue", nullptr).refusal(), "Validation: Source inaccessible dans ce chantier.");
  const std::string other = seed_project("active", "P-2");
  // A source of another project gets the same answer as an id that does not exist, even with the
  // right digest.
  EXPECT_EQ(read(id, hash, other).refusal(), "Validation: Source inaccessible dans ce chantier.");

  sign_in(reader_);
  EXPECT_FALSE(read(id, hash).failed) << "readers read sources";
  // Only the bytes change and the recorded digest stays, so the caller's digest still equals the
  // one in the row. The refusal must therefore come from hashing the content again, and the null
  // call below shows that this happens without an expected digest too.
  execute("UPDATE geo_sources SET bytes=x'255044462d312e35' WHERE id='" + id + "'");
  EXPECT_EQ(read(id, hash).refusal(), integrity) << "the stored bytes are hashed again";
  EXPECT_EQ(read(id, nullptr).refusal(), integrity);
  // Binding without a grant takes the project out of reach, and reading is refused as well as
  // importing.
  bind();
  EXPECT_EQ(read(id, hash).refusal(), "Forbidden: " + std::string(project_access::refusal_message));
}

// An input document of the project with one version of the given kind and file.
class GeoDocumentSources : public GeoSources {
 protected:
  // Records the digest and size of the file but does not store its bytes. A test that needs the
  // file present must also call store() with the same bytes.
  void add_document(const std::string& id, const std::string& section, const std::string& kind,
                    const std::string& file, const std::string& name = "plan.pdf") {
    sync_protocol::project_document::DocumentVersion version;
    version.id = "v1";
    version.source_id = common::Uuid::v4();
    version.hash = hex_of(file);
    version.name = name;
    version.kind = kind;
    version.size = file.size();
    version.indice = "B";
    version.date = "2025-03-04";
    sync_protocol::project_document::ProjectDocument document;
    document.section = section;
    document.title = "Plan de voies";
    document.group = "Poste 2";
    document.created_by = "id-admin";
    document.created_at = "2025-01-01T00:00:00+00:00";
    document.versions.push_back(version);
    // The payload is placed between single quotes in the SQL text, so no title, name or other
    // value passed here may contain one.
    execute("INSERT INTO project_documents(id,project_id,revision,payload,updated_at) VALUES('" + id + "','" +
            project_ + "',1,'" + common::to_text(document) + "','t')");
  }
  Reply import_version(const std::string& document, const std::string& version = "v1") {
    return invoke("geo_import_document", {{"projectId", project_}, {"documentId", document}, {"versionId", version}});
  }
};

TEST_F(GeoDocumentSources, AVersionFileGetsARowOfItsKindAndTheDocumentMember) {
  // The first 300 characters are the same letter, so the expected name is simply 255 of them. The
  // cut also removes the extension, yet the kind is still pdf, taken from the version's "PDF" in
  // lower case.
  const std::string long_name = std::string(300, 'e') + "é.pdf";
  add_document("d-plan", "200.PT", "PDF", pdf, long_name);
  // The bytes are found by digest whatever kind their row has. This row is left alone and a second
  // one is made for pdf, which gives the total of two rows below.
  store(pdf, "md");  // the management folder's row of the file, under another kind
  const Reply reply = import_version("d-plan");
  ASSERT_FALSE(reply.failed) << reply.refusal();
  EXPECT_EQ(reply.value["name"], std::string(255, 'e'));
  EXPECT_EQ(reply.value["kind"], "pdf");
  EXPECT_EQ(reply.value["hash"], hex_of(pdf));
  EXPECT_EQ(reply.value["size"], pdf.size());
  // The group of the document comes back under the name poste.
  EXPECT_EQ(reply.value["document"], (json{{"date", "2025-03-04"}, {"id", "d-plan"}, {"indice", "B"},
                                           {"poste", "Poste 2"}, {"section", "200.PT"}, {"title", "Plan de voies"},
                                           {"versionId", "v1"}}));
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE kind='pdf' AND sha256='" + hex_of(pdf) + "'"), 1);
  // Importing the same version again answers the existing pdf row instead of adding one.
  const Reply again = import_version("d-plan");
  EXPECT_EQ(again.value["id"], reply.value["id"]);
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources"), 2);

  // The reply's text: members in declared order, the document's sorted.
  geo::Source source = common::from_value<geo::Source>(reply.value);
  const std::string text = common::to_text(source);
  EXPECT_TRUE(text.starts_with(R"({"id":")")) << text;
  // The two closing braces at the end show that document is the last member of the reply.
  EXPECT_NE(text.find(R"(,"document":{"date":"2025-03-04","id":"d-plan","indice":"B","poste":"Poste 2","section":)"
                      R"("200.PT","title":"Plan de voies","versionId":"v1"}})"),
            std::string::npos)
      << text;
  // An empty poste is written as null, whereas an empty document is left out of the text
  // altogether.
  source.document->poste.reset();
  EXPECT_NE(common::to_text(source).find(R"("poste":null)"), std::string::npos);
  source.document.reset();
  EXPECT_EQ(common::to_text(source).find("document"), std::string::npos);
}

TEST_F(GeoDocumentSources, VersionsThatCannotBeSourcesAreRefused) {
  // The file of this version is never stored, but the refusal names the section: that check comes
  // before the search for the bytes.
  add_document("d-dossier", "105.00", "pdf", pdf);
  add_document("d-classeur", "200.PT", "xlsx", "PK\x03\x04");
  // No row holds these PNG bytes, so this version stands for a file that has not arrived on the
  // workstation.
  add_document("d-absent", "200.DEX", "png", png);
  add_document("d-altere", "200.PVI", "jpeg", jpeg);
  store("\xFF\xD8\xFF autre", "jpeg", hex_of(jpeg));  // bytes that no longer match their recorded digest
  // The digest is right, since the row stored below holds these very bytes, but they are a PDF
  // declared as png. A signature that does not fit the declared kind gets the same message as a
  // wrong digest.
  add_document("d-signature", "200.PT", "png", pdf);
  store(pdf, "md");
  // Taken after the setup rows are stored, so the final comparison measures the imports alone.
  const std::string before = rows();
  struct Case {
    const char* document;
    const char* version;
    const char* refusal;
  };
  for (const Case& c : std::vector<Case>{
           {"d-dossier", "v1", "Validation: Document absent des Données d’entrée de ce chantier."},
           {"d-inconnu", "v1", "Validation: Document introuvable."},
           {"d-classeur", "v2", "Validation: Version introuvable."},
           {"d-classeur", "v1", "Validation: Choisissez un PDF, PNG ou JPEG."},
           {"d-absent", "v1", "Validation: Fichier pas encore reçu sur ce poste : synchronisez puis réessayez."},
           {"d-altere", "v1", "Validation: L’intégrité du document déposé ne peut pas être confirmée."},
           {"d-signature", "v1", "Validation: L’intégrité du document déposé ne peut pas être confirmée."},
       })
    EXPECT_EQ(import_version(c.document, c.version).refusal(), c.refusal) << c.document << " " << c.version;
  EXPECT_EQ(rows(), before);
}

TEST_F(GeoSources, AKeptReferencePdfIsAddedAsANewRowAtEachCall) {
  // Kept as a lambda because the same call is made in four situations: without a copy, twice with
  // one, and as a reader.
  const auto add = [&] { return invoke("geo_reference", {{"projectId", project_}, {"id", "official-f"}}); };
  EXPECT_EQ(add().refusal(), "Validation: Mettez à jour le catalogue avant de télécharger ce PDF.")
      << "no copy here and no catalogue: the lookup's own refusal";
  const std::vector<std::uint8_t> kept(pdf.begin(), pdf.end());
  // The kept file is filed under its checksum, and the catalogue row inserted next carries the
  // same digest. That is how the id official-f leads to these bytes.
  references::store_object(folder_.path() / "reference-objects", references::checksum(kept), kept);
  execute("INSERT INTO reference_files (id,number,title,version,version_date,kind,category,pages,sha256,"
          "original_name,notes,created_at) VALUES ('official-f','MT 1','Plan','1','','document','',1,'" +
          hex_of(pdf) + "','plan.pdf','','t')");
  const Reply first = add();
  const Reply second = add();
  ASSERT_FALSE(first.failed) << first.refusal();
  ASSERT_FALSE(second.failed) << second.refusal();
  // Unlike a file import, this command does not reuse a row with the same digest and kind, so two
  // calls leave two rows.
  EXPECT_NE(first.value["id"], second.value["id"]);
  EXPECT_EQ(first.value, (json{{"id", first.value["id"]}, {"name", "Référentiel official-f.pdf"},
                               {"hash", hex_of(pdf)}, {"kind", "pdf"}, {"size", pdf.size()}}));
  EXPECT_EQ(scalar("SELECT count(*) FROM geo_sources WHERE kind='pdf' AND sha256='" + hex_of(pdf) + "'"), 2);
  const Reply bytes = read(second.value["id"], hex_of(pdf));
  EXPECT_EQ(std::string(bytes.bytes.begin(), bytes.bytes.end()), pdf);
  sign_in(reader_);
  EXPECT_EQ(add().refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
}

// A workbook built entry by entry, each entry deflated.
std::string workbook(const std::vector<std::pair<std::string, std::string>>& entries) {
  ite::zip::Writer out;
  for (const auto& [name, data] : entries) out.add(name, data);
  // finish() is called on the moved writer, so the writer is spent once the package has been
  // built.
  return std::move(out).finish();
}

// The package with the declared unpacked size of entry `index` set to
// `size` in its central directory record.
std::string with_declared_size(std::string package, std::size_t index, std::uint32_t size) {
  // Finds the first central directory record by its signature. The search runs from the start of
  // the package, so the entries' own data must not contain these four bytes.
  std::size_t at = package.find("PK\x01\x02");
  // A record has 46 fixed bytes before its name, so the next search can start after them. Index 0
  // skips the loop and stays on the first record.
  for (std::size_t seen = 0; seen < index; ++seen) at = package.find("PK\x01\x02", at + 46);
  // The unpacked size sits at offset 24 of the record, lowest byte first: 20,000,001 is written as
  // 01 2D 31 01. The local header and the data stay as they were, so only the declaration changes.
  for (int k = 0; k < 4; ++k) package[at + 24 + k] = static_cast<char>((size >> (8 * k)) & 0xff);
  return package;
}

TEST_F(GeoSources, AWorkbookAnswersItsKeptPartsOnly) {
  // The three zero bytes at the end check that a picture is carried by its length and not cut at
  // the first zero.
  const std::string picture = png + std::string(3, '\0');
  const std::string book = workbook({
      {"[Content_Types].xml", "<Types/>"},
      {"_rels/.rels", "<Relationships/>"},
      {"docProps/core.xml", "<cp/>"},
      {"xl/workbook.xml", "<workbook>Voie 1 — PK 12+300</workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships/>"},
      {"xl/worksheets/sheet1.xml", "<worksheet/>"},
      {"xl/media/image1.png", picture},
      {"xl/media/image2.jpeg", jpeg},
      {"xl/media/image3.PNG", png},
      {"xl/media/image4.emf", "emf"},
      {"xl/", ""},
  });
  const std::string id = store(book, "xlsx");
  const Reply reply = parts(id, hex_of(book));
  ASSERT_FALSE(reply.failed) << reply.refusal();
  // XML parts and relationships come back as text, pictures as base64. Left out are the entries
  // outside xl/, the emf picture, the folder entry and image3.PNG, because the extension is
  // matched with its case.
  EXPECT_EQ(reply.value, (json{{"xl/_rels/workbook.xml.rels", "<Relationships/>"},
                               {"xl/media/image1.png", common::base64_encode(picture)},
                               {"xl/media/image2.jpeg", common::base64_encode(jpeg)},
                               {"xl/workbook.xml", "<workbook>Voie 1 — PK 12+300</workbook>"},
                               {"xl/worksheets/sheet1.xml", "<worksheet/>"}}));
  EXPECT_EQ(parts(id, std::string(64, '0')).refusal(),
            "Validation: L’intégrité de la source ne peut pas être confirmée.");
  sign_in(reader_);
  EXPECT_FALSE(parts(id).failed) << "readers open workbooks";
}

TEST_F(GeoSources, HostileWorkbooksEndAtTheirFirstFailingEntry) {
  const std::string sheet = "<worksheet/>";
  std::vector<std::pair<std::string, std::string>> many;
  // The entries are empty and of a type that is not returned, so the limit applies to all entries
  // of the archive and not just to the kept ones.
  for (int i = 0; i < 5'000; ++i) many.emplace_back("xl/m" + std::to_string(i) + ".bin", "");
  const std::string five_thousand = workbook(many);
  many.emplace_back("xl/last.bin", "");
  const std::string five_thousand_one = workbook(many);
  // Four real parts of 20,000,000 bytes reach the sum's bound; one byte more is refused before it is read.
  const std::string full_part(geo::max_part_bytes, 'a');
  std::vector<std::pair<std::string, std::string>> four{
      {"xl/a.xml", full_part}, {"xl/b.xml", full_part}, {"xl/c.xml", full_part}, {"xl/d.xml", full_part}};
  const std::string at_the_sum = workbook(four);
  // The list is extended after at_the_sum was built, so that package is unaffected. The one kept
  // byte of xl/e.xml takes the total from 4 × 20,000,000 to 80,000,001.
  four.emplace_back("docProps/e.xml", sheet);
  four.emplace_back("xl/e.xml", "b");
  const std::string past_the_sum = workbook(four);
  std::string bad_header = workbook({{"docProps/app.xml", sheet}, {"xl/workbook.xml", sheet}});
  // The central directory still lists the entry correctly, so the damage shows only if the local
  // header is read, even for an entry that is not returned.
  bad_header[0] = 'X';  // the first, skipped entry's local header
  std::string bad_data = workbook({{"xl/workbook.xml", std::string(4'000, 'a')}});
  // The local header has 30 fixed bytes and the name xl/workbook.xml has 15, so this hits the
  // third byte of the compressed data.
  bad_data[30 + 15 + 2] ^= 0x55;  // inside the deflated stream
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // "" for an answer
  };
  // A part of 12 bytes declared as 4 is refused as incomplete, so the declared size must match
  // what comes out. In the sheet that is not UTF-8, C3 opens a two-byte character and 28 cannot
  // continue it. The entity checks look for the exact capital keywords after "<!": a lower-case
  // doctype, a comment or the exclamation mark in Feuil1!A1 passes, but these marks must not end
  // the search before a real <!ENTITY that follows.
  const std::vector<Case> cases{
      {"5,000 entries", five_thousand, ""},
      {"5,001 entries", five_thousand_one, "Validation: Trop d’entrées dans ce classeur."},
      {"not an archive", "PK plus rien", "Validation: Classeur illisible."},
      {"a skipped entry's header", bad_header, "Validation: Archive endommagée."},
      {"a part declared past 20,000,000",
       with_declared_size(workbook({{"xl/workbook.xml", sheet}}), 0, 20'000'001),
       "Validation: Classeur décompressé trop volumineux."},
      {"four parts of 20,000,000", at_the_sum, ""},
      {"one kept byte past 80,000,000", past_the_sum, "Validation: Classeur décompressé trop volumineux."},
      {"a part declared shorter than it inflates", with_declared_size(workbook({{"xl/workbook.xml", sheet}}), 0, 4),
       "Validation: Classeur incomplet."},
      {"a damaged stream", bad_data, "Validation: Classeur incomplet."},
      {"a sheet that is no UTF-8", workbook({{"xl/worksheets/sheet1.xml", "<t>\xC3\x28</t>"}}),
       "Validation: XML invalide."},
      {"a document type", workbook({{"xl/workbook.xml", sheet}, {"xl/worksheets/sheet1.xml", "<!DOCTYPE w><w/>"}}),
       "Validation: Entités XML non autorisées."},
      {"an entity in relationships", workbook({{"xl/_rels/workbook.xml.rels", "<!ENTITY x 'y'>"}}),
       "Validation: Entités XML non autorisées."},
      {"a lower-case declaration", workbook({{"xl/workbook.xml", "<!doctype w><w/>"}}), ""},
      {"a formula naming a sheet, then a comment", workbook({{"xl/worksheets/sheet1.xml", "<f>Feuil1!A1</f><!-- x -->"}}),
       ""},
      {"an entity after other marks", workbook({{"xl/worksheets/sheet1.xml", "<f>A!B</f><!-- ! --><!ENTITY e 'y'>"}}),
       "Validation: Entités XML non autorisées."},
  };
  for (const Case& c : cases) {
    // The packages are stored directly because some of them, such as the plain text, are not meant
    // to be stopped at import. An answered call has an empty refusal, so one comparison serves
    // both outcomes.
    const Reply reply = parts(store(c.bytes, "xlsx"));
    EXPECT_EQ(reply.refusal(), c.refusal) << c.what;
  }
}

TEST_F(GeoSources, ADrawnPlanIsWrittenWholeWhereTheUserChose) {
  const auto send = [&](const fs::path& path, std::string_view bytes, const std::string& project = "") {
    return invoke("geo_export", {{"projectId", project.empty() ? project_ : project},
                                 {"path", path.string()},
                                 {"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
  };
  // The signature takes five bytes, so the total is exactly the export limit. One more byte in
  // trop.pdf is refused.
  const std::string large = "%PDF-" + std::string(geo::max_export_bytes - 5, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    bool written;
  };
  // The extension must be in lower case here, so PLAN.PDF is refused although an import accepts
  // it. The content must also fit the extension: "<svg" is enough for an SVG, while "%PDF" without
  // its dash is not enough for a PDF.
  const std::vector<Case> cases{
      {"plan.pdf", large, true},           {"plan.svg", "<svg/>", true},
      {"court.svg", "<svg", true},         {"plan2.svg", large, false},
      {"PLAN.PDF", pdf, false},            {"court.pdf", "%PDF", false},
      {"trop.pdf", large + "x", false},    {"plan.png", png, false},
      {"sans", pdf, false},                {"faux.pdf", "<svg/>", false},
  };
  for (const Case& c : cases) {
    const fs::path path = folder_.path() / c.name;
    const Reply reply = send(path, c.bytes);
    if (!c.written) {
      EXPECT_EQ(reply.refusal(), "Validation: Export PDF ou SVG invalide.") << c.name;
      EXPECT_FALSE(fs::exists(path)) << c.name;
      continue;
    }
    EXPECT_TRUE(reply.value.is_null() && !reply.failed) << c.name << " " << reply.refusal();
    EXPECT_EQ(storage_test::file_bytes(path), std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())) << c.name;
  }
  // The folder "absent" does not exist, and the export fails instead of creating it.
  EXPECT_EQ(send(folder_.path() / "absent" / "plan.pdf", pdf).refusal(), "Validation: Impossible d’écrire l’export.");
  EXPECT_EQ(send(folder_.path() / "x.pdf", pdf, "inconnu").refusal(),
            "Validation: Chantier inaccessible dans ce profil.");

  // A write that fails leaves the earlier export whole, and no temporary file.
  const fs::path locked_folder = folder_.path() / "verrou";
  fs::create_directory(locked_folder);
  ASSERT_FALSE(send(locked_folder / "plan.pdf", pdf).failed);
  // The folder can still be listed and its file read, but nothing can be created, renamed or
  // removed in it.
  fs::permissions(locked_folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Permission bits do not hold back a privileged user such as root, so these checks run only when
  // the folder really refuses writing.
  if (::access(locked_folder.c_str(), W_OK) != 0) {
    EXPECT_EQ(send(locked_folder / "plan.pdf", large).refusal(), "Validation: Impossible d’écrire l’export.");
    EXPECT_EQ(storage_test::file_bytes(locked_folder / "plan.pdf"), std::vector<std::uint8_t>(pdf.begin(), pdf.end()));
    // The single entry is the earlier plan.pdf, so nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(locked_folder), fs::directory_iterator()), 1);
  }
  // Write permission is given back because the next steps create entries in this same folder.
  fs::permissions(locked_folder, fs::perms::owner_all);
  // A rename that cannot replace what stands at the path removes its temporary file.
  fs::create_directories(locked_folder / "dossier.pdf" / "plein");
  // A file cannot be renamed over a directory, so this write fails at its last step, after the
  // temporary file exists.
  EXPECT_EQ(send(locked_folder / "dossier.pdf", pdf).refusal(), "Validation: Impossible d’écrire l’export.");
  // The two entries are plan.pdf and the directory dossier.pdf. The count does not go into
  // subfolders, so "plein" is not part of it.
  EXPECT_EQ(std::distance(fs::directory_iterator(locked_folder), fs::directory_iterator()), 2);

  sign_in(reader_);
  EXPECT_FALSE(send(folder_.path() / "lecteur.svg", "<svg/>").failed) << "readers export";
  // Reading rights are enough to export, but the project must still be allowed: once bound without
  // a grant, the same call is refused.
  bind();
  EXPECT_EQ(send(folder_.path() / "refus.svg", "<svg/>").refusal(),
            "Forbidden: " + std::string(project_access::refusal_message));
}

}  // namespace geo_source_commands_test
