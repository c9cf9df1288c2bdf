#include "app/browser_host.hpp"
#include "fixture.hpp"
#include "domain/app_error.hpp"
#include "shell/invoke.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <regex>
#include <thread>

namespace browser_host_test {

using nlohmann::json;

const std::string index_page = R"(<html><head><title>t</title><script type="module" src="/app.js"></script></head></html>)";

// A browser host on a free port over a small table and the test command
// road, running on its own thread.
class BrowserHostTest : public ::testing::Test {
 protected:
  explicit BrowserHostTest(app::BrowserHostOptions options = {})
      : fixture_({{"/index.html", index_page}, {"/app.js", "console.log(1)"}}),
        table_(fixture_.table()),
        context_(app::build_context(table_)),
        host_(context_, road_.dispatcher(), std::move(options)),
        server_([this] { status_.set_value(host_.run()); }) {
    const std::string address = host_.address();
    secret_ = address.substr(address.find("?secret=") + 8);
    port_ = std::stoi(host_.origin().substr(std::string_view("http://127.0.0.1:").size()));
    const auto page = client().Get("/", with_cookie({{"Sec-Fetch-Dest", "document"}}));
    std::smatch found;
    if (page && std::regex_search(page->body, found, std::regex("const key = \"([0-9a-f]{64})\"")))
      key_ = found[1];
  }
  ~BrowserHostTest() override {
    host_.stop();
    server_.join();
  }

  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(5);
    return client;
  }
  httplib::Headers with_cookie(httplib::Headers headers = {}) const {
    headers.emplace("Cookie", "theme=dark; corvantile_secret=" + secret_);
    return headers;
  }
  // A call as the page's bridge makes it.
  httplib::Result call(const std::string& name, const std::string& arguments = "{}") const {
    std::string path = "/__invoke/";
    for (const char c : name) path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
    return client().Post(path,
                         with_cookie({{"X-Corvantile-Key", key_}, {"Origin", host_.origin()}}), arguments,
                         "application/json");
  }

  app::testing::FixtureTable fixture_;
  app::AssetTable table_;
  app::Context context_;
  app::testing::CommandRoad road_;
  app::BrowserHost host_;
  std::promise<int> status_;
  std::thread server_;
  std::string secret_;
  std::string key_;
  int port_ = 0;
};

TEST_F(BrowserHostTest, TheSecretIsRequiredAndMovesIntoACookie) {
  EXPECT_TRUE(host_.address().starts_with("http://127.0.0.1:"));
  EXPECT_EQ(secret_.size(), 64u);
  auto http = client();

  const std::pair<std::string, httplib::Headers> refused[] = {
      {"/", {}},
      {"/?secret=" + std::string(64, '0'), {}},
      {"/?secret=" + secret_.substr(1), {}},
      {"/", {{"Cookie", "corvantile_secret=" + secret_.substr(0, 63) + "x"}}},
      {"/", {{"Cookie", "other_corvantile_secret=" + secret_}}},
  };
  for (const auto& [path, headers] : refused) {
    const auto response = http.Get(path, headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 403) << path;
    EXPECT_NE(response->body.find("<title>Accès refusé</title>"), std::string::npos) << response->body;
    EXPECT_EQ(response->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }

  const auto redirected = http.Get("/projets?secret=" + secret_);
  ASSERT_TRUE(redirected);
  EXPECT_EQ(redirected->status, 303);
  EXPECT_EQ(redirected->get_header_value("Location"), "/projets");
  EXPECT_EQ(redirected->get_header_value("Set-Cookie"),
            "corvantile_secret=" + secret_ + "; Path=/; HttpOnly; SameSite=Strict");

  // The page's own parameters survive the move, wherever the secret stood.
  const std::pair<std::string, std::string> kept[] = {
      {"/?terrain=1&secret=" + secret_, "/?terrain=1"},
      {"/?secret=" + secret_ + "&terrain=1&vue=2", "/?terrain=1&vue=2"},
      {"/?secret=" + secret_ + "&&secret=old", "/"},
  };
  for (const auto& [target, location] : kept) {
    const auto moved = http.Get(target);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 303) << target;
    EXPECT_EQ(moved->get_header_value("Location"), location) << target;
  }

  const auto page = http.Get("/projets", with_cookie());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, index_page);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->get_header_value("Access-Control-Allow-Origin"), host_.origin());
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self' 'wasm-unsafe-eval' 'sha256-"),
            std::string::npos);

  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("; frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");

  const auto script = http.Get("/app.js", with_cookie());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  EXPECT_FALSE(script->has_header("Content-Security-Policy"));
  EXPECT_EQ(script->get_header_value("Access-Control-Allow-Origin"), host_.origin());
}

// Against DNS rebinding: a page of another name that resolves to the loopback
// address is no page of this host, secret or not.
TEST_F(BrowserHostTest, TheHostHeaderMustNameThisHost) {
  auto http = client();
  const std::string port = std::to_string(port_);
  for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1", "localhost:1", "127.0.0.2:" + port, ""}) {
    const auto response = http.Get("/projets", with_cookie({{"Host", host}}));
    ASSERT_TRUE(response) << host;
    EXPECT_EQ(response->status, 403) << host;
  }
  for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port}) {
    const auto response = http.Get("/projets", with_cookie({{"Host", host}}));
    ASSERT_TRUE(response) << host;
    EXPECT_EQ(response->status, 200) << host;
  }
}

TEST_F(BrowserHostTest, OnlyATopLevelPageGetsTheBridgeWithTheKey) {
  ASSERT_EQ(key_.size(), 64u);
  auto http = client();
  const auto top = http.Get("/projets", with_cookie({{"Sec-Fetch-Dest", "document"}}));
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->body.starts_with("<html><head><script>(() => {")) << top->body;
  EXPECT_EQ(top->get_header_value("Cache-Control"), "no-store") << "the page holds the key";
  EXPECT_TRUE(top->body.ends_with(index_page.substr(std::string("<html><head>").size())));
  const std::string script = top->body.substr(20, top->body.find("</script>") - 20);
  const std::string top_policy = top->get_header_value("Content-Security-Policy");

  // The bridge is allowed by its hash, in this page's policy only.
  const auto plain = http.Get("/projets", with_cookie());
  ASSERT_TRUE(plain);
  const std::string plain_policy = plain->get_header_value("Content-Security-Policy");
  EXPECT_GT(top_policy.size(), plain_policy.size());
  EXPECT_EQ(top_policy.find("'sha256-"), plain_policy.find("'sha256-"));

  for (const char* destination : {"iframe", "frame", "empty", "script", ""}) {
    const auto framed = http.Get("/projets", with_cookie({{"Sec-Fetch-Dest", destination}}));
    ASSERT_TRUE(framed);
    EXPECT_FALSE(framed->has_header("Cache-Control")) << destination;
    EXPECT_EQ(framed->body, index_page) << destination;
    EXPECT_EQ(framed->body.find(key_), std::string::npos) << destination;
  }
  const auto script_file = http.Get("/app.js", with_cookie({{"Sec-Fetch-Dest", "document"}}));
  ASSERT_TRUE(script_file);
  EXPECT_EQ(script_file->body, "console.log(1)");
}

TEST_F(BrowserHostTest, ACallWithoutTheKeyOrFromAForeignOriginIsRefusedBeforeAdmission) {
  auto http = client();
  const std::pair<const char*, httplib::Headers> refused[] = {
      {"no key", with_cookie({{"Origin", host_.origin()}})},
      {"wrong key", with_cookie({{"X-Corvantile-Key", std::string(64, 'a')}})},
      {"short key", with_cookie({{"X-Corvantile-Key", key_.substr(1)}})},
      {"foreign origin", with_cookie({{"X-Corvantile-Key", key_}, {"Origin", "http://localhost:" + std::to_string(port_)}})},
      {"null origin", with_cookie({{"X-Corvantile-Key", key_}, {"Origin", "null"}})},
      {"no secret", {{"X-Corvantile-Key", key_}}},
  };
  for (const auto& [what, headers] : refused) {
    const auto response = http.Post("/__invoke/print_ite", headers, R"({"bytes":[1]})", "application/json");
    ASSERT_TRUE(response) << what;
    EXPECT_EQ(response->status, 403) << what;
    EXPECT_NE(response->body.find("Accès refusé"), std::string::npos) << what;
  }
  EXPECT_TRUE(road_.printed().empty()) << "no refused call may run";

  const auto unknown = call("x");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 400);
  EXPECT_EQ(unknown->body, "Command x not found");
  EXPECT_EQ(unknown->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(BrowserHostTest, EveryKindOfAnswerHasItsStatusAndType) {
  struct Case {
    const char* name;
    const char* arguments;
    int status;
    const char* type;
    std::string body;
  };
  const Case cases[] = {
      {"map_kml_load", R"({"source":"é"})", 200, "application/json", R"({"source":"é"})"},
      {"read_reference_pdf", R"({"id":"r"})", 200, "application/octet-stream", std::string("\x00\x01\xFF", 3)},
      {"management_collection_cancel", R"({"id":"m"})", 400, "application/json",
       R"({"code":"Validation","message":"Nom invalide."})"},
      {"map_kml_load", "{}", 400, "text/plain; charset=utf-8",
       "invalid args `source` for command `map_kml_load`: command map_kml_load missing required key source"},
      // No body, as the bridge posts a call without arguments: read as {}.
      {"map_kml_load", "", 400, "text/plain; charset=utf-8",
       "invalid args `source` for command `map_kml_load`: command map_kml_load missing required key source"},
      {"print_ite", R"({"bytes":[1]})", 200, "application/json", "null"},
      {"plugin:window|title", "{}", 400, "text/plain; charset=utf-8", "Command title not found"},
      {"plugin:opener|open_url", "{}", 400, "text/plain; charset=utf-8",
       "Command plugin:opener|open_url not allowed by ACL"},
      {"plugin:window|is_fullscreen", "{}", 200, "application/json", "false"},
  };
  for (const Case& c : cases) {
    const auto response = call(c.name, c.arguments);
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->get_header_value("Content-Type"), c.type) << c.name;
    EXPECT_EQ(response->body, c.body) << c.name;
  }
}

// A binary call body: the JSON text, then members each of one byte string.
std::string binary_body(std::string_view json_text, const std::vector<std::pair<std::string, std::string>>& members,
                        std::optional<std::uint32_t> declared_length = std::nullopt) {
  std::string body;
  const auto number = [&body](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) body += static_cast<char>(value >> (8 * i));
  };
  number(static_cast<std::uint32_t>(json_text.size()));
  body += json_text;
  number(static_cast<std::uint32_t>(members.size()));
  for (const auto& [key, value] : members) {
    number(static_cast<std::uint32_t>(key.size()));
    body += key;
    number(1);
    number(declared_length.value_or(static_cast<std::uint32_t>(value.size())));
  }
  for (const auto& member : members) body += member.second;
  return body;
}

// The same answers and refusals for a binary call body; a body that is none
// is refused, and one declaring more than the bound meets the door's refusal.
TEST_F(BrowserHostTest, BinaryCallBodiesAreReadAsTheirArguments) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"read_reference_pdf", binary_body(R"({"id":"r"})", {{"extra", std::string("\0\xff", 2)}}), 200,
       std::string("\x00\x01\xFF", 3)},
      {"map_kml_load", binary_body("{}", {{"source", "AB"}}), 400,
       "invalid args `source` for command `map_kml_load`: expected a string, found an array"},
      {"map_kml_load", binary_body("{}", {{"source", "AB"}}).substr(0, 20), 400,
       "Command map_kml_load refused: its body is malformed: the body declares more than the 20 bytes it holds"},
      {"map_kml_load", binary_body("{}", {{"source", ""}}, 0xFFFF'FFF0U), 413,
       fmt::format("Command map_kml_load refused: its arguments take {} bytes, more than the {} allowed",
                   4 + 2 + 4 + 4 + 6 + 4 + 4 + std::size_t{0xFFFF'FFF0U}, shell::max_call_payload)},
  };
  for (const Case& c : cases) {
    const auto response = client().Post("/__invoke/" + std::string(c.name),
                                        with_cookie({{"X-Corvantile-Key", key_}, {"Origin", host_.origin()}}), c.body,
                                        "application/vnd.corvantile.call");
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, c.answer) << c.name;
  }
}

// Listens on the event stream until `frames` data frames have come.
std::future<std::string> read_events(httplib::Client http, httplib::Headers headers,
                                     std::string path, int frames, std::promise<void>& connected) {
  return std::async(std::launch::async, [http = std::move(http), headers, path, frames, &connected]() mutable {
    std::string stream;
    bool told = false;
    http.Get(path, headers, [&](const char* data, std::size_t length) {
      stream.append(data, length);
      if (!told && stream.find(": connected") != std::string::npos) {
        told = true;
        connected.set_value();
      }
      std::size_t count = 0;
      for (std::size_t at = stream.find("data: "); at != std::string::npos; at = stream.find("\n\ndata: ", at + 1))
        ++count;
      return !(static_cast<int>(count) >= frames && stream.ends_with("\n\n"));
    });
    return stream;
  });
}

TEST_F(BrowserHostTest, EventsReachTheStreamsWhileThePageListens) {
  const auto refused = client().Get("/__events", with_cookie());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403) << "the stream needs the key";

  std::promise<void> connected;
  auto frames = read_events(client(), with_cookie(), "/__events?key=" + key_, 2, connected);
  connected.get_future().wait();

  host_.emit("projects:changed", "1");  // nobody listens yet
  const auto listened = call("plugin:event|listen", R"({"event":"projects:changed"})");
  ASSERT_TRUE(listened);
  ASSERT_EQ(listened->status, 200);
  const auto other = call("plugin:event|listen", R"({"event":"other"})");
  ASSERT_TRUE(other);
  host_.emit("projects:changed", "{\"id\":\n\"p1\"}");
  ASSERT_EQ(call("plugin:event|unlisten",
                 json{{"event", "projects:changed"}, {"eventId", json::parse(listened->body)}}.dump())
                ->status,
            200);
  host_.emit("projects:changed", "2");  // no longer listened
  host_.emit("other", "3");

  ASSERT_EQ(frames.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(frames.get(),
            ": connected\n\n"
            "data: {\"event\":\"projects:changed\",\"payload\":{\"id\":\ndata: \"p1\"}}\n\n"
            "data: {\"event\":\"other\",\"payload\":3}\n\n");
}

TEST_F(BrowserHostTest, CallsAreDispatchedOnTheThreadOfRun) {
  std::vector<std::future<int>> statuses;
  for (int i = 0; i < 4; ++i)
    statuses.push_back(std::async(std::launch::async, [this] {
      return call("management_collection_cancel", R"({"id":"m"})")->status;
    }));
  for (auto& status : statuses) EXPECT_EQ(status.get(), 400);
  EXPECT_EQ(road_.ran_on(), server_.get_id());
}

TEST_F(BrowserHostTest, StopEndsTheOpenStreams) {
  std::promise<void> connected;
  auto frames = read_events(client(), with_cookie(), "/__events?key=" + key_, 1, connected);
  connected.get_future().wait();
  const auto started = std::chrono::steady_clock::now();
  host_.stop();
  EXPECT_EQ(frames.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  server_.join();
  server_ = std::thread([] {});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(status_.get_future().get(), 0);
}

TEST(BrowserHost, StopEndsRunWhenEverItComes) {
  app::testing::FixtureTable fixture({{"/index.html", "<p></p>"}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  app::testing::CommandRoad road;
  {
    app::BrowserHost host(context, road.dispatcher(), {});
    host.stop();
    EXPECT_EQ(host.run(), 0);  // returns at once
  }
  for (int i = 0; i < 30; ++i) {
    app::testing::CommandRoad fresh;
    app::BrowserHost host(context, fresh.dispatcher(), {});
    std::thread server([&] { host.run(); });
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50 * i));
    host.stop();
    server.join();
  }
}

// The browser host with its application's main thread routed to it, as the
// program runs it, and two writes: save_project_record keeps the last value
// given, map_feature_save checks the revision.
class BrowserHostOrder : public BrowserHostTest {
 protected:
  BrowserHostOrder() {
    app::testing::serve_ordered_writes(road_.app(), road_.registry(), kept_);
    road_.app().route_main([this](std::move_only_function<void()> work) { return host_.run_on_main(std::move(work)); });
  }
  ~BrowserHostOrder() override { road_.app().route_main({}); }

  // A call written whole on a connection of its own; its answer read later.
  int send_call(const std::string& name, const std::string& body) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string request = fmt::format(
        "POST /__invoke/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: corvantile_secret={}\r\nX-Corvantile-Key: {}\r\n"
        "Origin: {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        name, port_, secret_, key_, host_.origin(), body.size(), body);
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t wrote = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) break;
      sent += static_cast<std::size_t>(wrote);
    }
    return fd;
  }
  // The status and body of the answer on `fd`, which is then closed.
  static std::pair<int, std::string> answer_of(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    const std::size_t body = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || body == std::string::npos) return {0, text};
    return {std::stoi(text.substr(9, 3)), text.substr(body + 4)};
  }
  // Returns once the host's thread has taken what came before: each turn
  // of its reader handles the connections' events, then the work posted.
  void let_the_host_take_what_came() {
    for (int turn = 0; turn < 3; ++turn) {
      std::promise<void> ran;
      ASSERT_TRUE(host_.run_on_main([&ran] { ran.set_value(); }));
      ran.get_future().wait();
    }
  }
  app::testing::KeptWrites kept() {
    std::promise<app::testing::KeptWrites> now;
    host_.run_on_main([&] { now.set_value(*kept_); });
    return now.get_future().get();
  }

  std::shared_ptr<app::testing::KeptWrites> kept_ = std::make_shared<app::testing::KeptWrites>();
};

// Two writes sent one after the other, the first taken by the host before
// the second is sent: whatever their sizes (1 MiB, read on a worker, or a
// few bytes), the second is served after the first, so the value kept is
// the last one sent and a revisioned save passes at the revision the first
// left. The first's reading is held until the second has come.
TEST_F(BrowserHostOrder, WritesAreServedInTheOrderTheyCame) {
  const std::string padding(1 << 20, 'p');
  const auto body = [&](bool revisioned, const std::string& label, bool large, std::int64_t at) {
    json written = {{"label", label}, {"padding", large ? padding : ""}};
    if (!revisioned) return json{{"input", std::move(written)}}.dump();
    return json{{"projectId", "p"}, {"expectedRevision", at}, {"event", std::move(written)}}.dump();
  };
  struct Order {
    const char* what;
    bool first_large;
    bool second_large;
  };
  const Order orders[] = {{"large then small", true, false}, {"small then large", false, true}, {"two large", true, true}};
  for (const bool revisioned : {false, true}) {
    for (const Order& order : orders) {
      SCOPED_TRACE(std::string(order.what) + (revisioned ? ", revisioned" : ""));
      const std::string command = revisioned ? "map_feature_save" : "save_project_record";
      const std::int64_t at = kept().revision;
      app::testing::ReadingHold held;
      std::promise<void> release;
      held.released = release.get_future().share();
      if (order.first_large) app::testing::reading_hold = &held;
      const int first = send_call(command, body(revisioned, order.first_large ? "held" : "first", order.first_large, at));
      if (order.first_large) {
        held.started.get_future().wait();
      } else {
        let_the_host_take_what_came();
      }
      const int second = send_call(command, body(revisioned, "second", order.second_large, at + 1));
      let_the_host_take_what_came();
      release.set_value();
      const auto [first_status, first_body] = answer_of(first);
      const auto [second_status, second_body] = answer_of(second);
      app::testing::reading_hold = nullptr;
      EXPECT_EQ(first_status, 200) << first_body;
      EXPECT_EQ(second_status, 200) << second_body;
      const app::testing::KeptWrites now = kept();
      EXPECT_EQ(revisioned ? now.document : now.values.back(), "second");
      if (revisioned) {
        EXPECT_EQ(now.revision, at + 2);
      }
    }
  }
}

// A large call whose connection resets while it is read leaves nothing
// stored, and the write after it is served.
TEST_F(BrowserHostOrder, ACallWhoseConnectionResetsLeavesNothingStored) {
  app::testing::ReadingHold held;
  std::promise<void> release;
  held.released = release.get_future().share();
  app::testing::reading_hold = &held;
  const int reset = send_call("save_project_record",
                              json{{"input", {{"label", "held"}, {"padding", std::string(1 << 20, 'p')}}}}.dump());
  held.started.get_future().wait();
  const linger at_once{1, 0};
  ::setsockopt(reset, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  ::close(reset);
  const int after = send_call("save_project_record", json{{"input", {{"label", "after"}}}}.dump());
  let_the_host_take_what_came();
  release.set_value();
  EXPECT_EQ(answer_of(after), std::pair(200, std::string(R"("after")")));
  app::testing::reading_hold = nullptr;
  EXPECT_EQ(kept().values, std::vector<std::string>{"after"});
}

// Holds back the first two exit requests.
class BrowserHostExit : public BrowserHostTest {
 protected:
  BrowserHostExit()
      : BrowserHostTest(app::BrowserHostOptions{
            std::nullopt, {}, [this] { return ++asked_ <= 2; }}) {}
  std::atomic<int> asked_{0};
};

TEST_F(BrowserHostExit, AnExitRequestGoesAheadOnlyWhenNothingHoldsItBack) {
  auto status = status_.get_future();
  host_.request_exit(3);
  host_.request_exit(4);
  EXPECT_EQ(status.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  const auto still_serving = call("plugin:window|is_fullscreen");
  ASSERT_TRUE(still_serving);
  EXPECT_EQ(still_serving->status, 200);
  road_.app().route({}, [this](int code) { host_.request_exit(code); });
  road_.app().request_exit(5);
  ASSERT_EQ(status.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(status.get(), 5);
  EXPECT_EQ(asked_, 3);
}

// Three scripted dialogs: a choice of two paths, a cancelled one, a save path.
class BrowserHostDialogs : public BrowserHostTest {
 protected:
  BrowserHostDialogs()
      : BrowserHostTest(app::BrowserHostOptions{
            std::nullopt, {{"/tmp/a.pdf", "/tmp/b.pdf"}, {}, {"/tmp/export.xlsx"}}, {}}) {}
};

TEST_F(BrowserHostDialogs, TheDialogsAnswerFromTheScriptThenCancel) {
  const std::pair<std::string, std::string> calls[] = {
      {R"({"options":{"multiple":true,"filters":[{"name":"PDF","extensions":["pdf"]}]}})", R"(["/tmp/a.pdf","/tmp/b.pdf"])"},
      {R"({"options":{"title":"Importer"}})", "null"},
      {R"({"options":{"defaultPath":"suivi.xlsx"}})", R"("/tmp/export.xlsx")"},
      {"{}", "null"},
  };
  const char* commands[] = {"plugin:dialog|open", "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|save"};
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    const auto response = call(commands[i], calls[i].first);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200) << i;
    EXPECT_EQ(response->body, calls[i].second) << i;
  }
  const auto bad = call("plugin:dialog|open", R"({"options":{"multiple":"yes"}})");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->body, "invalid args `options` for command `open`: `multiple` expects a boolean");
}

TEST(DialogScript, ReadsOneAnswerPerLine) {
  const auto answers = app::read_dialog_script("\"/a\"\n\nnull\n[\"/b\",\"/c\"]\r\n");
  ASSERT_TRUE(answers);
  EXPECT_EQ(*answers, (std::deque<std::vector<std::string>>{{"/a"}, {}, {"/b", "/c"}}));
  for (const char* bad : {"1", "[]", "[\"/a\",2]", "{\"path\":\"/a\"}", "\"/a"}) {
    const auto refused = app::read_dialog_script(std::string("null\n") + bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), "dialog script, line 2: expected null, a path or an array of paths");
  }
}

}  // namespace browser_host_test
