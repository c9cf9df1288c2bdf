// The installation seen by outside tools: a catalogue signed by the openssl
// command (genpkey, pkeyutl -sign -rawin) verifies and installs into a
// database file, which the sqlite3 command then reads: official rows without
// author, the journal, pins, no broken key, and the very same dump after an
// installation refused by "NS1 source file retained".
#include "startup/database.hpp"
#include "reference_protocol/fields.hpp"
#include "reference_protocol/library.hpp"
#include "references/remote/store.hpp"
#include "tests/references/fixture.hpp"
#include "tests/references/installation_fixture.hpp"

#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace installation_outside_test {

using namespace references_testing;
namespace store = references::remote::store;

// Returns what the command writes to standard output. A non-zero exit fails the test but still
// returns the output, and a failed popen returns a text that none of the comparisons below
// expects.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::array<char, 4096> chunk{};
  while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), read);
  // pclose waits for the command to end, so the files it writes are complete when run returns.
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

// Binary, because the signature read here is raw bytes.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(InstallationOutside, AnOpensslSignedCatalogueInstallsAndSqliteReadsItBack) {
  if (std::system("command -v openssl >/dev/null && command -v sqlite3 >/dev/null") != 0)
    GTEST_SKIP() << "openssl and sqlite3 commands needed";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "installation-outside";
  // The folder name is fixed, so a database left by an earlier run would otherwise be opened with
  // its version 3 already installed.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string key = (folder / "key.pem").string();
  run("openssl genpkey -algorithm ed25519 -out " + key);
  const std::string public_pem = run("openssl pkey -in " + key + " -pubout");

  reference_protocol::Catalog catalog = installable(3);
  catalog.ns1 = reference_protocol::Ns1Library{"n-1", {ns1_version("n-1")}};
  for (auto& document : catalog.documents)
    for (auto& edition : document.editions) edition.metadata.clear();  // metadata of the kind validation allows
  // Serialised once: the signature covers these exact bytes, so the signed file, the envelope and
  // the installation all use this one text.
  const std::string payload = payload_of(catalog);
  std::ofstream(folder / "payload.json", std::ios::binary) << payload;
  run("openssl pkeyutl -sign -rawin -inkey " + key + " -in " + (folder / "payload.json").string() + " -out " +
      (folder / "signature").string());
  const std::string envelope = R"({"payloadBase64":")" + common::base64_encode(payload) + R"(","signatureBase64":")" +
                               common::base64_encode(file_text(folder / "signature")) + "\"}";
  const auto verifying = common::public_key(public_pem);
  ASSERT_TRUE(verifying);
  const auto library = reference_protocol::verify(envelope, *verifying);
  ASSERT_TRUE(library) << library.error().message;
  ASSERT_TRUE(library->catalog);
  EXPECT_EQ(library->payload, payload);

  const std::string database = (folder / "corvantile.sqlite").string();
  sqlite::Connection db = startup::open_database(database);  // kept open: sqlite3 reads beside it
  store::authenticated(db, *library->catalog, library->payload);
  store::activate_scoped(db, *library->catalog, library->payload, false);
  const std::string sqlite = "sqlite3 -batch " + database + " ";
  EXPECT_EQ(run(sqlite + "\"SELECT count(*) FROM reference_documents WHERE created_by IS NULL AND id LIKE 'official-%'\""),
            "2\n");
  EXPECT_EQ(run(sqlite + "\"SELECT count(*) FROM reference_files WHERE created_by IS NOT NULL\""), "0\n");
  // The digest is the hash of the payload text, computed here from the local copy and not from
  // what the database holds.
  EXPECT_EQ(run(sqlite + "\"SELECT version, state, digest FROM reference_sync_journal_packed\""),
            "3|installed|" + reference_protocol::hash(payload) + "\n");
  // One pin per file: f-1, f-2 and f-3 have different digests.
  EXPECT_EQ(run(sqlite + "\"SELECT count(*) FROM reference_object_pins\""), "3\n");
  EXPECT_EQ(run(sqlite + "\"SELECT id, status FROM ns1_versions\""), "official-n-1|published\n");
  EXPECT_EQ(run(sqlite + "\"PRAGMA foreign_key_check\""), "");

  const std::string before = run(sqlite + ".dump");
  reference_protocol::Catalog purging = catalog;
  // Version 4 drops d-1 and orders its files purged, while NS1 version n-1 still draws on f-1. The
  // relation r-1 points at d-1, so it is cleared too.
  purging.library_version = 4;
  purging.documents.erase(purging.documents.begin());
  purging.relations.clear();
  purging.purges = {{"d-1", {{"f-1", std::string(64, 'a')}, {"f-2", std::string(64, 'b')}}, "2024-04-01T00:00:00Z"}};
  // activate_scoped is called without authenticated, which raises the recorded maximum version
  // even when the catalogue is then refused and would so change the dump.
  EXPECT_EQ(refusal_of([&] { store::activate_scoped(db, purging, payload_of(purging), false); }).first,
            domain::ErrorKind::Storage);
  // A .dump writes out schema and rows of the whole database, so a trace in any table shows, not
  // just in the reference ones.
  EXPECT_EQ(run(sqlite + ".dump"), before);
}

}  // namespace installation_outside_test
