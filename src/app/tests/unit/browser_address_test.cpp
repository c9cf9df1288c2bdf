// The browser host's address kept per data folder: the port read back as it
// was kept, whatever else the file holds ignored, and the host coming back on
// that port while it is free.
#include "app/browser_address.hpp"
#include "app/browser_host.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace browser_address_test {

namespace fs = std::filesystem;

TEST(BrowserAddress, ThePortKeptIsReadBackAndAnythingElseIsNone) {
  const fs::path folder = fs::temp_directory_path() / fmt::format("browser-address-{}", ::getpid());
  fs::remove_all(folder);
  fs::create_directories(folder);
  EXPECT_EQ(app::remembered_port(folder), std::nullopt) << "nothing kept yet";
  app::remember_port(folder, 41234);
  EXPECT_EQ(app::remembered_port(folder), 41234);
  app::remember_port(folder, 8080);
  EXPECT_EQ(app::remembered_port(folder), 8080) << "the last one kept";
  for (const char* written : {"", "0", "65536", "80 ", "-80", "port", "12345678901234567890"}) {
    std::ofstream(folder / "browser-host-port", std::ios::trunc) << written;
    EXPECT_EQ(app::remembered_port(folder), std::nullopt) << '"' << written << '"';
  }
  // A folder that cannot take the file: nothing kept, nothing thrown.
  app::remember_port(folder / "absent", 8080);
  EXPECT_EQ(app::remembered_port(folder / "absent"), std::nullopt);
  fs::remove_all(folder);
}

TEST(BrowserAddress, TheHostTakesThePreferredPortWhenItIsFreeElseAFreeOne) {
  app::testing::FixtureTable fixture({{"/index.html", "<html></html>"}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  app::testing::CommandRoad first_road;
  app::testing::CommandRoad second_road;
  const app::BrowserHost first(context, first_road.dispatcher(), {});

  app::BrowserHostOptions preferred;
  preferred.preferred_port = first.port();
  std::optional<app::BrowserHost> second(std::in_place, context, second_road.dispatcher(), preferred);
  EXPECT_NE(second->port(), first.port()) << "the preferred port is the first host's";
  EXPECT_EQ(second->origin(), fmt::format("http://127.0.0.1:{}", second->port()));

  const std::uint16_t freed = second->port();
  second.reset();
  app::testing::CommandRoad third_road;
  preferred.preferred_port = freed;
  EXPECT_EQ(app::BrowserHost(context, third_road.dispatcher(), preferred).port(), freed);

  // A port asked for is that port or none.
  app::testing::CommandRoad fourth_road;
  app::BrowserHostOptions asked;
  asked.port = first.port();
  EXPECT_THROW(app::BrowserHost(context, fourth_road.dispatcher(), asked), std::runtime_error);
}

}  // namespace browser_address_test
