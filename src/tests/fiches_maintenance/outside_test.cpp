// The program's side of outside/check_stores.py, skipped unless the script
// names a folder in CORVANTILE_SHEET_STORES_OUTSIDE_DIR: a bound workstation
// saves a maintenance sheet twice, its project's settings, deletes a second
// sheet once the server settled it, and saves a cable life sheet; then its
// database is copied into stores.sqlcipher, keyed with SQLCipher 3's
// parameters for Debian's sqlcipher command.
#include "local_storage/cipher/vfs.hpp"
#include "doors/project_access.hpp"
#include "tests/projects/fixture.hpp"

#include <cstdlib>
#include <filesystem>

namespace fiches_maintenance_outside_test {

using nlohmann::json;

// An unset variable and an empty one both give an empty path, which the test takes as its cue to
// skip.
std::filesystem::path outside_folder() {
  const char* folder = std::getenv("CORVANTILE_SHEET_STORES_OUTSIDE_DIR");
  return folder == nullptr ? std::filesystem::path() : std::filesystem::path(folder);
}

// The fixture is built before the test body can skip, so a run without a folder still needs a
// database: it gets one in memory and leaves no file.
std::string outside_database() {
  const std::filesystem::path folder = outside_folder();
  return folder.empty() ? ":memory:" : (folder / "plain.sqlite").string();
}

class SheetStoresOutside : public projects_testing::Workstation {
 protected:
  SheetStoresOutside() : Workstation(outside_database()) {}
  // A refusal is recorded with its command and text but does not stop the test, so later steps may
  // then run on a reply without the expected fields.
  json done(const std::string& command, const json& arguments) {
    const projects_testing::Reply reply = invoke(command, arguments);
    EXPECT_FALSE(reply.failed) << command << ": " << reply.refusal();
    return reply.value;
  }
};

TEST_F(SheetStoresOutside, WritesAKeyedProfile) {
  const std::filesystem::path folder = outside_folder();
  if (folder.empty()) GTEST_SKIP() << "run by check_stores.py";
  const std::string p = seed_project();
  bind();
  grant(p, true, "responsable", now() - 10, project_access::now() + 3600);
  // Both sheets and the cable below name this row as their posteId.
  execute("INSERT INTO installations(id,project_id,fields_json,created_at,updated_at) VALUES('in-1','" + p +
          "','{\"name\":\"PRS 12\"}','t','t')");
  const json sheet = {{"typeId", "bsp"}, {"posteId", "in-1"}, {"repere", "A12"}};
  const json first = done("maintenance_save", {{"projectId", p}, {"id", nullptr}, {"expectedRevision", 0}, {"sheet", sheet}});
  // The second save sends back the sheet as the first one returned it, with one field changed, and
  // expects the revision 1 that the creation left.
  json changed = first["sheet"];
  changed["repere"] = "A13";
  done("maintenance_save", {{"projectId", p}, {"id", first["id"]}, {"expectedRevision", 1}, {"sheet", changed}});
  done("maintenance_settings_save", {{"projectId", p}, {"settings", {{"footers", {{"bsp", " Lot  3 "}}}}}});
  json second_sheet = sheet;
  second_sheet["repere"] = "B1";
  const json second =
      done("maintenance_save", {{"projectId", p}, {"id", nullptr}, {"expectedRevision", 0}, {"sheet", second_sheet}});
  // No server runs here, so the status is set by hand, before the deletion is asked for.
  execute("UPDATE sync_outbox SET status='accepted' WHERE entity_id='" + second["id"].get<std::string>() + "'");
  done("maintenance_delete", {{"projectId", p}, {"id", second["id"]}, {"expectedRevision", 1}});
  const json cable = {{"name", "C12"}, {"posteId", "in-1"}, {"state", "neuf"}, {"lengthM", 250},
                      {"createdBy", ""}, {"createdAt", ""}, {"updatedBy", ""}, {"updatedAt", ""}};
  const json saved_cable = done("cable_save", {{"projectId", p}, {"id", nullptr}, {"expectedRevision", 0}, {"cable", cable}});
  json renamed = saved_cable["cable"];
  renamed["track"] = "V1";
  done("cable_save", {{"projectId", p}, {"id", saved_cable["id"]}, {"expectedRevision", 1}, {"cable", renamed}});

  local_storage::cipher::install();
  // The VFS has to be registered under this name before the ATTACH below asks for it in its URI.
  local_storage::cipher::register_vfs("stores-outside-v3", local_storage::cipher::CipherParameters::sqlcipher3(), false);
  // This is a second connection to the file the fixture writes. An in-memory database would not
  // do, as another connection would not see its tables.
  sqlite::Connection copy = sqlite::Connection::open((folder / "plain.sqlite").string());
  copy.execute("ATTACH DATABASE ?1 AS keyed",
               "file:" + (folder / "stores.sqlcipher").string() +
                   "?vfs=stores-outside-v3&key=x'000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f'");
  // The export copies the main database into the attached one; the detach then closes the keyed
  // file before the script opens it.
  copy.execute_batch("SELECT sqlcipher_export('keyed'); DETACH DATABASE keyed;");
}

}  // namespace fiches_maintenance_outside_test
