// The browser host over the page of the bridge's byte tests and the test
// byte road; prints its address, then serves until SIGTERM or SIGINT.
//   browser_bytes_host
#include "app/browser_host.hpp"
#include "app/context.hpp"
#include "app/exit_signals.hpp"
#include "byte_road.hpp"
#include "fixture.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main() {
  app::testing::FixtureTable fixture({
      {"/index.html", "<!doctype html><html><head><title>Octets</title>"
                      "<script type=\"module\" src=\"/main.js\"></script></head><body></body></html>"},
      {"/transport.js", file_text(BRIDGE_TEST_FILES "/transport.js")},
      {"/main.js", file_text(BRIDGE_TEST_PAGE)},
  });
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  app::testing::ByteRoad road;
  app::BrowserHost host(context, road.dispatcher(), {});

  const app::ExitSignals signals([&host] { host.stop(); });
  fmt::print("{}\n", host.address());
  std::fflush(stdout);
  return host.run();
}
