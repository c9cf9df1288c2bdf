// Companies and logos through the registry: the normalised name, who may
// change a company, soft deletion, and the logo store with its PNG check and
// its reading of the chosen file.
#include "projects/companies.hpp"
#include "shell/paths.hpp"
#include "tests/projects/fixture.hpp"
#include "tests/projects/png_writer.hpp"

#include "common/hash.hpp"
#include "common/uuid.hpp"

#include <sys/stat.h>

#include <fstream>

namespace companies_test {

using nlohmann::json;
using projects_testing::error_of;
using projects_testing::png;
using projects_testing::Reply;
using projects_testing::Workstation;

// Each test gets its own randomly named data directory, handed to the app as its AppPaths, so
// stored logos never carry over from one test to the next. The base supplies the database, the
// registry and the signed-in administrator.
class Companies : public Workstation {
 protected:
  // The base constructor has finished by the time this body runs, so app_ exists and can take the
  // paths. They must be managed before a test invokes a logo command.
  Companies() : data_(std::filesystem::temp_directory_path() / ("corvantile-companies-" + common::Uuid::v4().to_string())) {
    std::filesystem::create_directories(data_);
    app_.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{data_, std::nullopt}));
  }
  ~Companies() override { std::filesystem::remove_all(data_); }

  // A null id with a null revision creates a company; an id with its current revision edits one.
  // The first two parameters are json rather than string and integer so that a test can pass null
  // for either.
  Reply save(json id, json revision, const std::string& name, json logo = nullptr) {
    return invoke("save_company", {{"id", id}, {"revision", revision}, {"name", name}, {"logoHash", logo}});
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
  // the caller therefore receives the error object instead of a company.
  json created(const std::string& name) {
    const Reply reply = save(nullptr, nullptr, name);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
  std::filesystem::path file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const auto path = data_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path logos() const { return data_ / "company-logos"; }

  std::filesystem::path data_;
};

TEST_F(Companies, NamesAreTrimmedBoundedAndUniqueOnceFullyLowerCased) {
  const std::string name_rule = "Validation: Renseignez le nom de l’entreprise (200 caractères maximum).";
  std::string accented;
  // "é" takes two bytes in UTF-8, so 100 of them make exactly 200 bytes. One more "e" gives 201
  // bytes in only 101 characters, which shows that the limit counts bytes.
  for (int i = 0; i < 100; ++i) accented += "é";
  // The no-break space is trimmed like the ordinary ones, which leaves an empty name.
  EXPECT_EQ(save(nullptr, nullptr, " \u00a0 ").refusal(), name_rule);
  EXPECT_EQ(save(nullptr, nullptr, accented + "e").refusal(), name_rule) << "201 bytes";
  // With its four spaces the input is 204 bytes long, so it passes only if trimming comes before
  // measuring.
  EXPECT_EQ(created("  " + accented + "  ")["name"], accented) << "200 bytes once trimmed";

  const std::string duplicate = "Validation: Cette entreprise existe déjà. Sélectionnez-la dans la liste.";
  created("ΟΔΟΣ Signalisation");
  struct Case {
    std::string name;
    bool clashes;
  };
  // The order matters: a name that does not clash is really created and stays for the cases after
  // it. "ÉTUDE" clashes only because "Étude" was saved just before, while "Etude" passes because
  // accents are kept in the comparison.
  const Case cases[] = {
      {"οδος signalisation", true},   // final sigma, as the full lower-casing writes it
      {"οδοσ signalisation", false},  // a medial sigma at the end is another text
      {"ΟΔΟΣ  Signalisation", false},  // doubled inner space
      {"Étude", false},
      {"ÉTUDE", true},
      {"Etude", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = save(nullptr, nullptr, c.name);
    EXPECT_EQ(reply.refusal(), c.clashes ? duplicate : "");
  }
}

TEST_F(Companies, OnlyTheCreatorOrAnAdministratorChangesACompany) {
  sign_in(technician_);
  const json own = created("Voies Ouest");
  const std::string id = own["id"];
  EXPECT_EQ(own["createdBy"], technician_);
  EXPECT_EQ(save(id, 1, "Voies Ouest SA").value["revision"], 2);
  add_user("tech2", "technician");
  sign_in("id-tech2");
  const std::string refused = "Forbidden: Seul l’administrateur ou le créateur peut gérer cette entreprise.";
  // Revision 2 is the current one here, so this refusal can only come from the ownership rule and
  // not from a stale revision.
  EXPECT_EQ(save(id, 2, "Autre").refusal(), refused);
  EXPECT_EQ(invoke("delete_company", {{"id", id}, {"revision", 2}}).refusal(), refused);
  sign_in(reader_);
  EXPECT_EQ(save(nullptr, nullptr, "Lecteur SA").refusal(), "Forbidden: Le compte lecteur est en consultation seule.");
  sign_in(admin_);
  EXPECT_EQ(save(id, 2, "Voies Ouest").value["revision"], 3);
  // A row without created_by has no creator to match, so a technician is refused and an
  // administrator is still let through.
  execute("INSERT INTO companies(id,name,name_key,revision,created_at,updated_at) VALUES('orphan','Sans créateur',"
          "'sans créateur',1,'t','t')");
  // Saving a company under its own unchanged name does not count as a duplicate of itself.
  EXPECT_FALSE(save("orphan", 1, "Sans créateur").failed);
  sign_in(technician_);
  EXPECT_EQ(save("orphan", 2, "X").refusal(), refused);
  sign_in(admin_);
  // The company is at revision 3 by now. A missing revision is refused just like an outdated one,
  // so an edit cannot skip the check by leaving it out.
  EXPECT_EQ(save(id, nullptr, "Voies").refusal(), "Validation: L’entreprise a changé. Actualisez la liste.");
  EXPECT_EQ(save(id, 1, "Voies").refusal(), "Validation: L’entreprise a changé. Actualisez la liste.");
  EXPECT_EQ(save("none", 1, "Voies").refusal(), "Validation: Entreprise introuvable.");
  // The four are the creation, the technician's edit, the administrator's edit and the save of the
  // orphan. Refused calls record no such event.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='company_saved'"), 4);
}

TEST_F(Companies, DeletionFreesTheNameAndKeepsTheRowForItsProjects) {
  const json company = created("Caténaires");
  const std::string id = company["id"];
  execute("UPDATE projects SET company_id=NULL");
  const std::string project = seed_project();
  // The update needs no WHERE clause because the seeded project is the only row in this fresh
  // database.
  execute("UPDATE projects SET company_id='" + id + "'");
  // The company is still at revision 1: a number ahead of the stored one is refused as well as one
  // behind it.
  EXPECT_EQ(invoke("delete_company", {{"id", id}, {"revision", 2}}).refusal(),
            "Validation: L’entreprise a changé. Actualisez la liste avant de la supprimer.");
  ASSERT_FALSE(invoke("delete_company", {{"id", id}, {"revision", 1}}).failed);
  const std::string gone = "Validation: Cette entreprise a été supprimée de la liste.";
  // Deleting raised the revision to 2, so both calls carry the current number and are refused for
  // the deletion itself.
  EXPECT_EQ(invoke("delete_company", {{"id", id}, {"revision", 2}}).refusal(), gone);
  EXPECT_EQ(save(id, 2, "Caténaires").refusal(), gone);
  // This lower-cases to the same key as the deleted company, so it can only be created if deletion
  // released that key.
  const json again = created("caténaires");
  const json list = invoke("list_companies", json::object()).value;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], id) << "byte order: 'C' before 'c'";
  EXPECT_EQ(list[0]["name"], "Caténaires");
  EXPECT_FALSE(list[0]["deletedAt"].is_null());
  EXPECT_EQ(list[0]["projectCount"], 1);
  EXPECT_EQ(list[0]["revision"], 2);
  EXPECT_EQ(list[1]["id"], again["id"]);
  // The released key is replaced by one built from the id, so deleted companies that shared a name
  // still have distinct keys.
  EXPECT_EQ(scalar("SELECT count(*) FROM companies WHERE name_key='deleted:" + id + "'"), 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_events WHERE action='company_deleted' AND entity_id='" + id + "'"), 1);
}

TEST_F(Companies, ThePngCheck) {
  std::vector<std::uint8_t> truncated = png(64, 64, 2, 8, 7);
  truncated.resize(truncated.size() - 30);  // into the image data
  // These zeros are no PNG either, so getting the size message shows that the length is tested
  // before the content.
  std::vector<std::uint8_t> oversize(5'000'001, 0);
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string refusal;
  };
  const std::string sides = "Le logo doit mesurer au maximum 2048 × 2048 pixels.";
  // The side limit and the decoded size are separate rules. 2048 × 2048 pixels at 4 bytes make
  // 16,777,216 bytes and pass; at 8 bytes per pixel the same sides make 33,554,432 and are
  // refused.
  const std::vector<Case> cases = {
      {"1 × 1 RGBA", png(1, 1), ""},
      {"2048 × 2048 gray", png(2048, 2048, 0), ""},
      {"2048 × 2048 RGBA, 16 MiB decoded", png(2048, 2048, 6, 8), ""},
      {"palette, expanded to its colours", png(300, 200, 3, 1), ""},
      {"2049 wide", png(2049, 1, 0), sides},
      {"2049 high", png(1, 2049, 0), sides},
      {"2048 × 2048 RGBA with 16-bit components: 33,554,432 bytes decoded", png(2048, 2048, 6, 16),
       "Image trop grande."},
      {"truncated image data", truncated, "Le fichier PNG est endommagé."},
      {"no PNG", std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0, 0}, "Choisissez une image PNG valide."},
      {"zero width", png(0, 5, 0), "Choisissez une image PNG valide."},
      {"over 5,000,000 bytes", oversize, "Le logo doit faire moins de 5 Mo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The check is called directly, not through the registry, so the expected messages carry no
    // "Validation: " prefix.
    const auto error = error_of([&] { projects::validate_png(c.bytes); });
    EXPECT_EQ(error ? error->message() : "", c.refusal);
  }
}

TEST_F(Companies, LogosAreStoredOnceByHashAndServedAsDataUrls) {
  const auto bytes = png(16, 16, 2, 8, 200);
  const auto path = file("logo.png", bytes);
  const Reply imported = invoke("import_company_logo", {{"path", path.string()}});
  ASSERT_FALSE(imported.failed) << imported.refusal();
  const std::string hash = imported.value;
  EXPECT_EQ(hash, common::sha256_hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  const auto stored = logos() / (hash + ".png");
  const auto written = std::filesystem::last_write_time(stored);
  EXPECT_EQ(invoke("import_company_logo", {{"path", path.string()}}).value, hash);
  EXPECT_EQ(std::filesystem::last_write_time(stored), written) << "written once";
  // A single entry also means that neither import left a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logos()), {}), 1);

  const json company = save(nullptr, nullptr, "Logo SA", hash).value;
  EXPECT_EQ(company["logoHash"], hash);
  const std::string url = invoke("company_logo", {{"hash", hash}}).value;
  EXPECT_EQ(url.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);
  // The three are upper-case digits, a hash one character short, and a path. "../" replaces three
  // characters, so the last keeps the full length of 64 and has to be refused for its characters.
  for (const std::string& bad : {std::string(64, 'A'), hash.substr(0, 63), std::string("../") + hash.substr(3)}) {
    EXPECT_EQ(invoke("company_logo", {{"hash", bad}}).refusal(), "Validation: Logo invalide.");
  }
  // A stored logo changed on disk is no longer trusted, anywhere.
  std::ofstream(stored, std::ios::binary | std::ios::app) << "x";
  const std::string tampered = "Validation: L’intégrité du logo ne peut pas être confirmée.";
  EXPECT_EQ(invoke("company_logo", {{"hash", hash}}).refusal(), tampered);
  EXPECT_EQ(save(nullptr, nullptr, "Autre SA", hash).refusal(), tampered);
  // The source file is intact and still has the same hash, so the import meets the altered copy.
  // It refuses instead of accepting or replacing it.
  EXPECT_EQ(invoke("import_company_logo", {{"path", path.string()}}).refusal(), tampered);
  EXPECT_TRUE(save(nullptr, nullptr, "Sans SA", std::string(64, 'a')).failed) << "no such logo";
}

TEST_F(Companies, TheChosenFileIsReadWithoutFollowingLinksAndBoundedAndNamedWhole) {
  const auto real = file("real.png", png(4, 4));
  std::filesystem::create_symlink(real, data_ / "link.png");
  std::filesystem::create_directory(data_ / "folder.png");
  // An ordinary blocking open of a pipe that has no writer waits forever, so this case would hang
  // the test if the file were opened that way.
  ASSERT_EQ(::mkfifo((data_ / "pipe.png").c_str(), 0600), 0);
  file("big.png", std::vector<std::uint8_t>(6'000'000, 1));
  file("text.png", {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    std::string name;
    std::string refusal;
  };
  const Case cases[] = {
      {"link.png", "Validation: Impossible de lire le logo."},
      {"folder.png", "Validation: Impossible de lire le logo."},
      {"pipe.png", "Validation: Impossible de lire le logo."},
      {"missing.png", "Validation: Impossible de lire le logo."},
      {"big.png", "Validation: Le logo doit faire moins de 5 Mo."},
      {"text.png", "Validation: Choisissez une image PNG valide."},
      // a NUL inside the path: the file named up to it is not the one asked for
      {std::string("real.png\0junk", 13), "Validation: Impossible de lire le logo."},
      {std::string("real.png\0", 9), "Validation: Impossible de lire le logo."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(invoke("import_company_logo", {{"path", (data_ / c.name).string()}}).refusal(), c.refusal);
  }
  // Reading stops at the given bound although the file holds 6,000,000 bytes. One byte beyond
  // 5,000,000 is enough to tell that a file is too large.
  EXPECT_EQ(projects::read_chosen_file((data_ / "big.png").string(), 5'000'001).size(), 5'000'001u);
  // Holds whether the directory was never created or is empty: no refused import may leave a logo
  // behind.
  EXPECT_FALSE(std::filesystem::exists(logos()) && !std::filesystem::is_empty(logos()));
  sign_in(reader_);
  EXPECT_EQ(invoke("import_company_logo", {{"path", real.string()}}).refusal(),
            "Forbidden: Le compte lecteur est en consultation seule.");
}

}  // namespace companies_test
