/*
 * Requests are answered from a table packed in memory, and the status, body, type and security
 * policy of each response are compared. A request is reduced to a key, looked up, and replaced by
 * the entry page when nothing usable is found. HTML responses also get a policy built from the
 * configured one plus nonces and hashes, so the policy checks depend on the exact text of the
 * fixture pages. The last cases damage packed data to reach the failure paths.
 */
#include "app/asset_serving.hpp"
#include "domain/log.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <regex>
#include <set>
#include <sstream>

namespace serving_test {

using app::testing::FixtureTable;
using namespace std::string_literals;

const std::string index_page =
    R"(<!doctype html><html><head><title>t</title><script type="module" src="/assets/app.js"></script></head></html>)";
// Holds one style without a nonce and three elements with a placeholder: an inline script, an
// empty style and an external script. The nonce checks below rely on this order.
const std::string guide_page =
    R"(<html><head><style>p{color:red}</style><script nonce="__CORVANTILE_SCRIPT_NONCE__">alert(1)</script>)"
    R"(<style nonce="__CORVANTILE_STYLE_NONCE__"></style><script nonce="__CORVANTILE_SCRIPT_NONCE__" src="/x.js"></script></head></html>)";
// The s suffix keeps the zero bytes; a plain literal turned into a string would stop at the first
// one. The same holds for the gzip bytes and the font entry.
const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
const std::string gzip = "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x4B\x4C\x4A\x06\x00\xC2\x41\x24\x35\x03\x00\x00\x00"s;

// Some entries exist for one case each: the .svg that holds PNG bytes sets signature against
// extension, and the last key contains U+FFFD, the character that an undecodable byte in a request
// turns into.
std::vector<app::packer::SourceFile> fixture_files() {
  return {
      {"/index.html", index_page},
      {"/docs/guide.html", guide_page},
      {"/about.html", "<p>about</p>"},
      {"/help/index.html", "<p>help</p>"},
      {"/assets/app.js", "console.log(1)"},
      {"/assets/worker.mjs", "self.onmessage=()=>{}"},
      {"/assets/style.css", "body{}"},
      {"/assets/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/img/photo.png", png},
      {"/img/disguised.svg", png},
      {"/fonts/a.ttf", "\x00\x01\x00\x00\x00\x10"s},
      {"/pdfjs/ocr/fra.traineddata.gz", gzip},
      {"/notes.txt", "notes"},
      {"/model.bin", "plain bytes"},
      {"/caf\xC3\xA9.json", "{}"},
      {"/bad\xEF\xBF\xBD.txt", "replaced"},
  };
}

const app::ContentSecurityPolicy policy{
    {"default-src", {"'self'"}},
    {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
    {"style-src", {"'self'", "'unsafe-inline'"}},
};

// The hash sources of the two script files, from the openssl command line.
const std::string app_js_hash = "'sha256-CihokcEcBW4atb/CW/XWsvWwbTjqwQlE9nj9ii5ww5M='";
const std::string worker_hash = "'sha256-l9Xby1ANkU6jMz/vXLiCfFw7T+hE7Mdz0Gdz4gRdS+c='";

constexpr std::string_view origin = "corvantile://localhost";

// The name must stand at the start or right after "; ", so it cannot match in the middle of
// another directive. For "default-src 'self'; script-src 'self' x" and script-src, this returns
// "'self' x".
std::string directive(const std::string& policy_text, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(policy_text, match, std::regex("(^|; )" + name + " ([^;]*)"))) return "<absent>";
  return match[2];
}

TEST(AssetServing, CleansThePathThenFallsBackToTheEntryPage) {
  FixtureTable fixture(fixture_files());
  const app::AssetTable table = fixture.table();
  struct Case {
    const char* uri;
    std::string body;
    const char* type;
  };
  // Scheme, host, query and fragment are dropped, then percent escapes are decoded: %61ssets
  // becomes assets, and %FF becomes U+FFFD, which matches the key ending the fixture list. /about
  // finds /about.html, and /help/ finds /help/index.html. An unknown path still answers 200 with
  // the entry page, so that client routes load.
  const Case cases[] = {
      {"/", index_page, "text/html"},
      {"corvantile://localhost", index_page, "text/html"},
      {"corvantile://localhost/", index_page, "text/html"},
      {"http://127.0.0.1:4000/assets/app.js?v=2#top", "console.log(1)", "text/javascript"},
      {"/assets/app.js#x?y", "console.log(1)", "text/javascript"},
      {"/?secret=1", index_page, "text/html"},
      // a client route names no file
      {"/projets/42", index_page, "text/html"},
      {"/projets/", index_page, "text/html"},
      // the type follows the requested path, not the page finally served
      {"/projets/plan.png", index_page, "text/html"},
      // ".." is a plain part of the key, never a way out of the table
      {"/img/../assets/app.js", index_page, "text/javascript"},
      {"/about", "<p>about</p>", "text/html"},
      {"/help/", "<p>help</p>", "text/html"},
      {"/caf%C3%A9.json", "{}", "application/json"},
      {"/bad%FF.txt", "replaced", "text/plain"},
      {"/%61ssets/style.css", "body{}", "text/css"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const app::AssetResponse response = app::serve_asset(table, policy, c.uri, origin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.content_type, c.type);
    EXPECT_EQ(response.allow_origin, origin);
    // In this table exactly the HTML pages start with "<". The policy follows the page served, not
    // the type: the ".." case is typed text/javascript yet carries one. An SVG also starts with
    // "<" but gets no policy, so this shortcut would not hold if one were added here.
    EXPECT_EQ(response.content_security_policy.empty(), !c.body.starts_with('<'));
  }
}

TEST(AssetServing, TypesBySignatureThenByExtension) {
  FixtureTable fixture(fixture_files());
  const app::AssetTable table = fixture.table();
  const std::pair<const char*, const char*> cases[] = {
      {"/pdfjs/ocr/fra.traineddata.gz", "application/gzip"},
      {"/img/photo.png", "image/png"},
      {"/img/disguised.svg", "image/svg+xml"},  // ".svg" goes by its extension whatever it holds
      {"/assets/logo.svg", "image/svg+xml"},
      {"/fonts/a.ttf", "font/ttf"},
      {"/assets/worker.mjs", "text/javascript"},
      {"/model.bin", "application/octet-stream"},
      {"/notes.txt", "text/plain"},
  };
  for (const auto& [uri, type] : cases) {
    SCOPED_TRACE(uri);
    const app::AssetResponse response = app::serve_asset(table, policy, uri, origin);
    EXPECT_EQ(response.content_type, type);
    EXPECT_EQ(response.content_security_policy, "");
  }
  // Only the brotli layer comes off: the gzip file is served as it was built.
  EXPECT_EQ(app::serve_asset(table, policy, "/pdfjs/ocr/fra.traineddata.gz", origin).body, gzip);
}

TEST(AssetServing, EntryPagePolicyGainsEveryScriptHashAndKeepsStyles) {
  FixtureTable fixture(fixture_files());
  const app::AssetResponse response = app::serve_asset(fixture.table(), policy, "/", origin);
  // File hashes are joined in text order, so min and max give the expected order without relying
  // on which hash is smaller.
  const std::string sorted_hashes = std::min(app_js_hash, worker_hash) + " " + std::max(app_js_hash, worker_hash);
  // No hash may be added to style-src here: browsers ignore 'unsafe-inline' as soon as a directive
  // holds a nonce or a hash, which would block the inline styles it is meant to allow.
  EXPECT_EQ(response.content_security_policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' " + sorted_hashes +
                "; style-src 'self' 'unsafe-inline'");
}

TEST(AssetServing, PageNoncesAndInlineHashesJoinTheirDirectives) {
  FixtureTable fixture(fixture_files());
  const app::AssetResponse response = app::serve_asset(fixture.table(), policy, "/docs/guide.html", origin);

  std::vector<std::string> numbers;
  // The custom delimiter is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end an ordinary raw string early.
  const std::regex nonce(R"re(nonce="(\d+)")re");
  for (auto it = std::sregex_iterator(response.body.begin(), response.body.end(), nonce);
       it != std::sregex_iterator(); ++it)
    numbers.push_back((*it)[1]);
  // An ASSERT, because the indexes 0 to 2 are read below. In page order they are the inline
  // script, the empty style and the external script.
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(response.body.find("__CORVANTILE"), std::string::npos);
  EXPECT_NE(numbers[0], numbers[2]);  // each placeholder gets its own number

  const std::string scripts = directive(response.content_security_policy, "script-src");
  const std::string styles = directive(response.content_security_policy, "style-src");
  // Sources come in a fixed order: the configured ones, the nonces in page order, the sorted
  // script file hashes, then the page's own inline hashes. The external script adds a nonce but no
  // inline hash.
  EXPECT_EQ(scripts, "'self' 'wasm-unsafe-eval' 'nonce-" + numbers[0] + "' 'nonce-" + numbers[2] + "' " +
                         std::min(app_js_hash, worker_hash) + " " + std::max(app_js_hash, worker_hash) +
                         " 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='");
  // Both style elements add a hash, including the one that already has a nonce. Script file hashes
  // stay out of this directive.
  EXPECT_EQ(styles, "'self' 'unsafe-inline' 'nonce-" + numbers[1] +
                        "' 'sha256-p0bF+un5yUb9MBO6xRb8kPHlY2BdpHVtLiFkDrZPF64=' "
                        "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetServing, MissingDirectiveIsCreatedWithSelf) {
  FixtureTable fixture({{"/index.html", "<p></p>"}, {"/a.js", "console.log(1)"}});
  // Once script-src exists, browsers no longer apply default-src to scripts, so the new directive
  // has to name 'self' itself. No style-src appears, as the page has no inline style.
  const app::ContentSecurityPolicy bare{{"default-src", {"'none'"}}};
  EXPECT_EQ(app::serve_asset(fixture.table(), bare, "/", origin).content_security_policy,
            "default-src 'none'; script-src 'self' " + app_js_hash);
}

TEST(AssetServing, InvalidUtf8OfAPageIsReplacedByMaximalSubparts) {
  const std::string r = "\xEF\xBF\xBD";
  // One replacement stands for the longest run that could still have begun a valid character. E2
  // 82 is such a run, so it gives one. After ED the byte A0 is not allowed, so ED, A0 and 80 give
  // one each. C0 can never start a character, so C0 AF gives two. The last literal is split so
  // that "a" is not read as another hex digit.
  const std::pair<std::string, std::string> cases[] = {
      {"ok \xF0\x9F\x98\x80 \xC3\xA9", "ok \xF0\x9F\x98\x80 \xC3\xA9"},
      {"\xC3(", r + "("},
      {"\xE2\x82(", r + "("},
      {"\xF0\x9F\x98", r},            // cut short at the end
      {"\xED\xA0\x80", r + r + r},    // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xC0\xAF", r + r},             // overlong
      {"\xFF\x80" "a", r + r + "a"},
  };
  for (const auto& [page, served] : cases) {
    FixtureTable fixture({{"/index.html", page}});
    EXPECT_EQ(app::serve_asset(fixture.table(), policy, "/", origin).body, served);
  }
}

// Corrupts the compressed data of `key` in place.
void corrupt(FixtureTable& fixture, const std::string& key) {
  // Only the bytes are overwritten. Offset and size stay as they were, so the entry is still found
  // and it is the decompression that fails.
  for (const auto& entry : fixture.packed().entries)
    if (entry.key == key)
      for (std::size_t i = 0; i < entry.size; ++i) fixture.packed().blob[entry.offset + i] = '\xFF';
}

TEST(AssetServing, DataThatDoesNotDecompressCountsAsAbsent) {
  FixtureTable fixture(fixture_files());
  corrupt(fixture, "/assets/app.js");
  const app::AssetTable table = fixture.table();
  EXPECT_EQ(table.get("/assets/app.js"), std::nullopt);
  // A damaged file is handled like an unknown path: the entry page with status 200, not an error.
  const app::AssetResponse response = app::serve_asset(table, policy, "/assets/app.js", origin);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, index_page);
}

TEST(AssetServing, WithoutAnEntryPageTheAnswerIs500AndAnErrorIsLogged) {
  std::ostringstream captured;
  auto log = domain::logger();
  // The sinks are replaced before the pattern is set, because spdlog applies a pattern to the
  // sinks a logger holds at that moment.
  log->sinks().assign({std::make_shared<spdlog::sinks::ostream_sink_mt>(captured)});
  log->set_pattern("%l %v");

  FixtureTable fixture(fixture_files());
  corrupt(fixture, "/index.html");
  // Both requests end at the damaged entry page, one directly and one by falling back, and no
  // further fallback is left.
  for (const char* uri : {"/", "/nowhere"}) {
    const app::AssetResponse response = app::serve_asset(fixture.table(), policy, uri, origin);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(response.body, "asset /index.html is missing or does not decompress");
    EXPECT_EQ(response.allow_origin, origin);
    EXPECT_EQ(response.content_security_policy, "");
  }
  // The pattern puts the level first, so this one search checks the severity, the requested path
  // and the reason together.
  EXPECT_NE(captured.str().find("error Failed to serve /nowhere: asset /index.html"), std::string::npos);
  // The sink refers to the local stream above, and the shared logger outlives this test. The
  // checks before it are EXPECTs, so a failed one cannot return early and skip this step.
  log->sinks().clear();
}

}  // namespace serving_test
