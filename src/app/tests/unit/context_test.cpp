/*
 * Pins the configuration built into the program, so that a changed value fails here. Each
 * configuration test builds a context over a one-page fixture table and compares its fields, or
 * the policy text made from them, with literal values. The default window icon and the version
 * parser are checked on their own, without a context.
 */
#include "app/context.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

namespace context_test {

TEST(Context, HoldsTheBuiltInConfiguration) {
  app::testing::FixtureTable fixture({{"/index.html", "<p></p>"}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);

  EXPECT_EQ(context.identity.product_name, "Corvantile Studio");
  EXPECT_EQ(context.identity.version, "1.0.3");
  EXPECT_EQ(context.identity.identifier, "com.corvantile.studio");
  // The same version as the identity's text above, here in parsed form; the two must change
  // together.
  EXPECT_EQ(context.package.version, (app::SemVer{1, 0, 3, {}, {}}));
  EXPECT_EQ(context.package.package_name, "corvantile-studio");
  EXPECT_EQ(context.package.description, "Plateforme locale de signalisation ferroviaire");

  const app::WindowSettings& window = context.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.content, "index.html");
  EXPECT_EQ(window.title, "Corvantile Studio");
  EXPECT_EQ(std::tie(window.width, window.height, window.min_width, window.min_height), std::tuple(1280, 820, 900, 640));
  EXPECT_TRUE(window.maximized);

  // The placeholders in double braces are still unexpanded at this stage.
  EXPECT_EQ(context.updater.endpoints,
            std::vector<std::string>{"https://updates.corvantile.fr/stable/{{target}}/{{arch}}/{{current_version}}"});
  EXPECT_TRUE(context.updater.require_signed_version);
  EXPECT_FALSE(context.updater.allow_downgrades);
  // The context refers to the caller's table and does not copy it, so the table must outlive the
  // context.
  EXPECT_EQ(&context.assets, &table);
}

TEST(Context, PolicyTextIsTheConfiguredOne) {
  app::testing::FixtureTable fixture({{"/index.html", "<p></p>"}});
  const app::AssetTable table = fixture.table();
  const std::string text = app::policy_text(app::build_context(table).content_security_policy);
  EXPECT_EQ(text,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: http://asset.localhost data: blob: https://data.geopf.fr; "
            "connect-src 'self' ipc: http://ipc.localhost https://data.geopf.fr; worker-src 'self' blob:; "
            "font-src 'self' blob: data:; object-src 'none'; frame-src https://www.google.com/maps/embed/");
  EXPECT_EQ(text.size(), 357u);
}

TEST(Context, WindowIconIsTransparentOutsideItsSoftCorners) {
  const auto& rgba = app::default_window_icon().rgba;
  // Rows of 32 pixels, four bytes each, alpha last: (16, 1) is pixel 48, byte 195, and (31, 31)
  // reads byte 4095.
  const auto alpha = [&](int x, int y) { return rgba[static_cast<std::size_t>(y * 32 + x) * 4 + 3]; };
  for (const auto& [x, y] : {std::pair(0, 0), std::pair(31, 0), std::pair(0, 31), std::pair(31, 31)})
    EXPECT_EQ(alpha(x, y), 0);
  EXPECT_EQ(alpha(16, 1), 255);
  EXPECT_EQ(alpha(16, 16), 255);
}

TEST(SemVer, ParsesTheGrammar) {
  EXPECT_EQ(app::SemVer::parse("1.0.3"), (app::SemVer{1, 0, 3, {}, {}}));
  // Dots separate identifiers, while a hyphen after the first belongs to its identifier: 1-x stays
  // whole.
  EXPECT_EQ(app::SemVer::parse("10.20.30-rc.1-x.0+build.5"),
            (app::SemVer{10, 20, 30, {"rc", "1-x", "0"}, {"build", "5"}}));
  // Leading zeros are kept in build metadata, though the list below refuses them in the numbers
  // and in a numeric pre-release identifier such as 01.
  EXPECT_EQ(app::SemVer::parse("1.0.0+001"), (app::SemVer{1, 0, 0, {}, {"001"}}));
  // The last entry has 20 digits and exceeds the largest 64-bit value, so it must be refused and
  // not wrap around.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0+", "1.0.0-01",
                          "1.0.0-a..b", "a.b.c", "1.0.x", "-1.0.0", "1.0.0-é", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(app::SemVer::parse(bad).has_value()) << bad;
  }
}

}  // namespace context_test
