// The program's side of outside/check_sheets.py, skipped unless the script
// names a folder in CORVANTILE_FA_OUTSIDE_DIR: a bound workstation saves,
// changes and lists anomaly sheets (taking over two lifted reserves of a
// notebook) and stores the MOE mail settings, then its database is copied
// into sheets.sqlcipher, keyed and written with SQLCipher 3's parameters for
// Debian's sqlcipher command.
#include "local_storage/cipher/vfs.hpp"
#include "tests/cahier_vt/fixture.hpp"

#include "common/uuid.hpp"

#include <cstdlib>
#include <filesystem>

namespace fiches_anomalie_outside_test {

using nlohmann::json;
namespace cv = sync_protocol::cahier_vt;

// An unset variable gives an empty path, and so does one set to an empty string. Both the choice
// of database and the skip at the head of the test read that empty path as "not asked for".
std::filesystem::path outside_folder() {
  const char* folder = std::getenv("CORVANTILE_FA_OUTSIDE_DIR");
  return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

// Called while the fixture is being constructed, before the test body can skip, so it has to name
// a usable database even without a folder. With the folder /tmp/x it gives /tmp/x/plain.sqlite,
// the file the test reopens at its end.
std::string outside_database() {
  const std::filesystem::path folder = outside_folder();
  return folder.empty() ? ":memory:" : (folder / "plain.sqlite").string();
}

class AnomalySheetsOutside : public projects_testing::Workstation {
 protected:
  AnomalySheetsOutside() : Workstation(outside_database()) {}
  // Uses EXPECT because gtest's fatal ASSERT macros cannot be used in a function that returns a
  // value; after a refusal the test therefore goes on with whatever value the reply holds.
  json saved(const json& arguments) {
    const projects_testing::Reply reply = invoke("fa_save", arguments);
    EXPECT_FALSE(reply.failed) << reply.refusal();
    return reply.value;
  }
};

TEST_F(AnomalySheetsOutside, WritesAKeyedProfile) {
  const std::filesystem::path folder = outside_folder();
  if (folder.empty()) GTEST_SKIP() << "run by check_sheets.py";
  const std::string project_ = seed_project();
  bind();
  grant(project_, true, "responsable", now() - 10, now() + 3600);
  cv::CahierVt notebook = cahier_vt_testing::notebook("id-admin");
  notebook.header.title = "4 PRCI 12";
  // One remark has spaces around it and the other is empty, so both forms go through the taking
  // over.
  notebook.reserves[0].lift = cv::Lift{"2024-10-01", "Paul Durand", "Chef de chantier", "PD", " câble remplacé "};
  notebook.reserves[1].lift = cv::Lift{"2024-02-01", "Paul Durand", "Chef de chantier", "PD", ""};
  // The notebook goes straight into the table, with both lifts already in its payload; its
  // reserves become sheets when fa_list runs.
  state_->with_store("", [&](shell::Store& store) {
    store.connection.execute(
        "INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'2025-06-01T08:00:00Z')",
        common::Uuid::v4().to_string(), project_, common::to_text(notebook));
  });

  const json sheet = {{"number", 0},          {"status", "a_envoyer"}, {"origin", "VT"},
                      {"poste", "PRS 3"},      {"subject", "Signal éteint"}, {"blocking", true},
                      {"createdBy", "ignoré"}, {"createdAt", "ignoré"}};
  json controls = sheet;
  controls["origin"] = "Contrôles";
  const json first = saved({{"projectId", project_}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", sheet}});
  saved({{"projectId", project_}, {"id", nullptr}, {"expectedRevision", 0}, {"fa", controls}});
  // The change starts from the sheet the first save returned, not from the one sent, and names
  // revision 1, which that save produced. A null id with revision 0 creates a sheet; an id with
  // its current revision changes it.
  json changed = first["fa"];
  changed["description"] = "Lampe grillée\ndeux fois";
  saved({{"projectId", project_}, {"id", first["id"]}, {"expectedRevision", 1}, {"fa", changed}});
  ASSERT_FALSE(invoke("fa_settings_save", {{"projectId", project_},
                                           {"recipients", "Jean.Dupont@MOE.fr, anne@moe.fr\n"},
                                           {"orderNumber", "  LC-2024-17  "}})
                   .failed);
  // This call must come before the copy, since listing is what records the two reserves. The four
  // items are the two saved sheets plus those two; the change adds none.
  const projects_testing::Reply listing = invoke("fa_list", {{"projectId", project_}});
  ASSERT_FALSE(listing.failed) << listing.refusal();
  ASSERT_EQ(listing.value["items"].size(), 4U);

  // Both calls precede the ATTACH, whose URI names the VFS registered here.
  local_storage::cipher::install();
  local_storage::cipher::register_vfs("fa-outside-v3", local_storage::cipher::CipherParameters::sqlcipher3(), false);
  sqlite::Connection copy = sqlite::Connection::open((folder / "plain.sqlite").string());
  // Only the attached file goes through the keyed VFS; the main one stays plain. The key is given
  // as 64 hex digits, that is 32 raw bytes.
  copy.execute("ATTACH DATABASE ?1 AS keyed",
               "file:" + (folder / "sheets.sqlcipher").string() +
                   "?vfs=fa-outside-v3&key=x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
  // The export copies the main database's schema and rows into the attached one, and the detach
  // then closes the keyed file.
  copy.execute_batch("SELECT sqlcipher_export('keyed'); DETACH DATABASE keyed;");
}

}  // namespace fiches_anomalie_outside_test
