// The program's side of outside/check_documentary.py, skipped unless the
// script names a folder in CORVANTILE_DOCUMENTARY_OUTSIDE_DIR: a three-page
// object downloaded from the documentary double into "library" after a
// first body that broke off (entry.json, the double's log requests.json);
// the clean-up run over the partial files the script aged in
// "app/reference-staging" (removed.txt); the read credential stored in the
// session's Secret Service and the publish credential the script put there
// read back (publish.txt).
#include "common/hash.hpp"
#include "account/central.hpp"
#include "references/remote/operation.hpp"
#include "references/remote/staging.hpp"
#include "tests/references/pdf_fixture.hpp"
#include "tests/references/remote_fixture.hpp"

#include "testing/central_doubles.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace documentary_outside_test {

namespace fs = std::filesystem;
namespace transfer = references::remote::transfer;
using nlohmann::json;

fs::path outside_folder() {
  const char* folder = std::getenv("CORVANTILE_DOCUMENTARY_OUTSIDE_DIR");
  return folder == nullptr ? fs::path() : fs::path(folder);
}

TEST(DocumentaryOutside, StoresAnObjectResumedAfterABrokenBody) {
  const fs::path folder = outside_folder();
  if (folder.empty()) GTEST_SKIP() << "run by check_documentary.py";
  doubles::CentralDoubles doubles;
  const std::string body = references_testing::pdf(3, 400'000);
  const reference_protocol::File entry{.id = "f", .sha256 = common::sha256_hex(body), .size = body.size(), .pages = 3};
  fs::create_directories(folder / "served");
  std::ofstream(folder / "served" / (entry.sha256 + ".pdf"), std::ios::binary) << body;
  doubles.control({{"op", "set"}, {"objects", (folder / "served").string()}});
  doubles.control({{"op", "rule"}, {"path", "/objects/"}, {"times", 1}, {"object", {{"cut_at", 150'000}}}});
  account::Service config;
  config.documentary = doubles.documentary();
  config.authority = doubles.authority();
  const transfer::Client client = transfer::client_with_policy(config, std::nullopt, false);
  transfer::download(client, folder / "library", entry, std::nullopt, [] {});
  std::ofstream(folder / "entry.json") << json{{"sha256", entry.sha256}, {"size", entry.size}, {"pages", entry.pages}};
  doubles.control({{"op", "log"}, {"file", (folder / "requests.json").string()}});
}

class DocumentaryOutsideCommands : public references_testing::RemoteCommandsFixture {
 protected:
  DocumentaryOutsideCommands()
      : RemoteCommandsFixture(outside_folder().empty() ? fs::path() : outside_folder() / "app") {}
};

TEST_F(DocumentaryOutsideCommands, CleansTheAgedPartialFiles) {
  if (outside_folder().empty()) GTEST_SKIP() << "run by check_documentary.py";
  sign_in(domain::Role::admin);
  std::ofstream(outside_folder() / "removed.txt") << invoke("reference_remote_cleanup").dump();
}

TEST_F(DocumentaryOutsideCommands, KeepsTheCredentialsInTheSecretService) {
  if (outside_folder().empty()) GTEST_SKIP() << "run by check_documentary.py";
  const char* read_token = std::getenv("CORVANTILE_DOCUMENTARY_READ_TOKEN");
  ASSERT_NE(read_token, nullptr);
  sign_in(domain::Role::reader);
  EXPECT_EQ(invoke("reference_remote_credentials", {{"right", "read"}, {"value", read_token}}), nullptr);
  std::ofstream(outside_folder() / "publish.txt") << references::remote::token("u", "publish").value_or("(none)");
}

}  // namespace documentary_outside_test
