// The window host in this process, over small tables and the test command
// road. The pages report what they saw through calls; a watchdog closes a
// window that never finishes. Runs under xvfb-run.
#include "app/call_message.hpp"
#include "app/entry.hpp"
#include "app/exit_rules.hpp"
#include "app/sealed_memory.hpp"
#include "app/window_calls.hpp"
#include "app/window_host.hpp"
#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "cloud/recovery.hpp"
#include "startup/database.hpp"
#include "decharges_batterie/banc_serie.hpp"
#include "domain/user.hpp"
#include "shell/app_state.hpp"
#include "byte_road.hpp"
#include "deadline.hpp"
#include "fixture.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <fstream>
#include <sstream>
#include <regex>
#include <thread>

namespace commands {
// Declared by hand so that the geo source test can serve the real command. The signature has to
// match the definition, or the link fails.
void register_geo_sources(shell::Registry& registry);
}

namespace {

using nlohmann::json;

// Ends `host` after its deadline (`base` scaled) unless the test finished first.
class Watchdog {
 public:
  // The thread starts here and keeps references to both arguments. Declare the watchdog after the
  // host and the flag: it is then destroyed first, and its thread is joined while both still
  // exist.
  Watchdog(app::WindowHost& host, const std::atomic<bool>& finished, std::chrono::seconds base = std::chrono::seconds(30))
      : thread_([&host, &finished, until = std::chrono::steady_clock::now() + window_tests::deadline(base)](
                    std::stop_token stop) {
          // Looks every 100 ms, so a finished test waits at most about that long for the join.
          while (!stop.stop_requested() && !finished && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // Status 99 is expected by no test, so a run that was cut off also fails on the value
          // run() returns, besides the check on `finished`.
          if (!finished) host.request_exit(99);
        }) {}

 private:
  std::jthread thread_;
};

// Builds the path and creates nothing. The process id keeps two runs on one machine out of each
// other's folders; a test that calls this removes the folder itself if its run may have filled it.
std::filesystem::path scratch(const char* name) {
  return std::filesystem::temp_directory_path() / fmt::format("{}-{}", name, ::getpid());
}

// Every GTK dialog open now, of type `type`.
std::vector<GtkWidget*> open_dialogs(GType type) {
  std::vector<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    // The type check accepts subclasses: asked for GTK_TYPE_WINDOW, this answers the visible
    // toplevels of whatever kind, the main window included. The clipboard test relies on that to
    // reach the web view.
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found.push_back(GTK_WIDGET(item->data));
  }
  g_list_free(windows);
  return found;
}

// The first widget of `type` in the tree under `root`.
GtkWidget* find_widget(GtkWidget* root, GType type) {
  // Depth first, and the root itself counts as a match. A widget that is neither of the type nor a
  // container ends its branch with null.
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  // This list is a fresh copy owned by the caller, so the loop stops at the first match by its
  // condition rather than by a return that would skip the free below.
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next)
    found = find_widget(GTK_WIDGET(item->data), type);
  g_list_free(children);
  return found;
}

// Calls `act` on the main loop every 50 ms until it answers true, or until
// the poll goes out of scope.
class MainLoopPoll {
 public:
  explicit MainLoopPoll(std::function<bool()> act) : act_(std::move(act)) {
    // Attached to the default main context, so it fires in whichever loop runs there: host.run(),
    // the loop of an alert, or the one inside app::run. That is why a poll can be set up before
    // the call that blocks.
    source_ = g_timeout_add(50, [](gpointer data) -> gboolean {
      auto* poll = static_cast<MainLoopPoll*>(data);
      if (!poll->act_()) return G_SOURCE_CONTINUE;
      // The id is forgotten before GLib drops the source, so the destructor does not remove it a
      // second time.
      poll->source_ = 0;
      return G_SOURCE_REMOVE;
    }, this);
  }
  ~MainLoopPoll() {
    if (source_ != 0) g_source_remove(source_);
  }
  // The source holds the address of this very object; a copy would share its id and remove it
  // twice.
  MainLoopPoll(const MainLoopPoll&) = delete;
  MainLoopPoll& operator=(const MainLoopPoll&) = delete;

 private:
  std::function<bool()> act_;
  guint source_ = 0;
};

// Its inline script runs if the policy carries that script's hash, which the report checks through
// window.inlineRan. The module at /main.js does the rest of the work.
constexpr const char* page =
    "<!doctype html><html><head><title>Fixture</title>"
    "<script>window.inlineRan = true</script>"
    "<script type=\"module\" crossorigin src=\"/main.js\"></script>"
    "</head><body></body></html>";

// The page gathers its whole report first, then listens for test:ping and test:done, and sends the
// report last. The host emits its events when the report arrives, so by then both listeners are in
// place. On test:done the page sends the events it heard in a second call, told apart from the
// first by its member `events`.
constexpr const char* script = R"js(
const bridge = window.__CORVANTILE_BRIDGE__;
const call = async (command, args) => {
  const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream'))
    return { ok: response.ok, body: Array.from(new Uint8Array(await response.arrayBuffer())), bytes: true };
  return { ok: response.ok, body: type.startsWith('application/json') ? await response.json() : await response.text() };
};
// A call made without the bridge: its fetch fails when the host drops it.
const post = (headers) => fetch('/__invoke/print_ite', { method: 'POST', headers, body: '{"bytes":[9]}' })
  .then((response) => 'answered ' + response.status, (error) => 'dropped ' + error.name);
const report = { inlineRan: window.inlineRan === true, bridge: bridge?.host, frozen: Object.isFrozen(bridge) };
report.keyVisible = Object.keys(bridge).includes('key') || JSON.stringify(bridge).includes('key');
report.byteRoad = typeof bridge.invokeBytes;
report.bytesFunctionSeen = '__CORVANTILE_BYTES__' in window;
try { eval('1'); report.eval = 'ran'; } catch (e) { report.eval = e.name; }
const injected = document.createElement('script');
injected.textContent = 'window.injected = true';
document.head.append(injected);
report.injected = window.injected === true;
const entry = await fetch('/index.html');
report.policy = entry.headers.get('Content-Security-Policy');
report.pageType = entry.headers.get('Content-Type');
report.allowOrigin = entry.headers.get('Access-Control-Allow-Origin');
report.svgType = (await fetch('/pictures/dot.svg')).headers.get('Content-Type');
report.routeServesPage = (await (await fetch('/projets/42?x=1')).text()).includes('<title>Fixture</title>');

report.unknown = await call('x', {});
report.value = await call('map_kml_load', { source: 'é' });
report.bytes = await call('read_reference_pdf', { id: 'r' });
report.error = await call('management_collection_cancel', { id: 'm' });
report.printed = await call('print_ite', { bytes: [1, 2, 255] });
report.refused = await call('plugin:opener|open_url', {});
// A binary call body over the scheme that declares far more than it holds.
report.schemeDeclaredPast = await bridge.invoke('print_ite', new Uint8Array([0x00, 0x08, 0xaf, 0x2f]),
  'application/vnd.corvantile.call').then(async (r) => 'answered ' + r.status + ' ' + await r.text());
report.keyless = await post({});
report.wrongKey = await post({ 'X-Corvantile-Key': '0'.repeat(64) });
report.get = await fetch('/__invoke/print_ite').then((r) => 'answered ' + r.status, (e) => 'dropped ' + e.name);
// The byte road: what the host drops (a name no command has) and what the
// extension refuses (no bytes) fail as a network error; a body that is no
// call body is refused as on the scheme.
const overBytes = (command, parts) => bridge.invokeBytes(command, parts).then(
  (answer) => `answered ${answer.status} ${new TextDecoder().decode(answer.body)}`, (error) => 'dropped ' + error.name);
report.bytesDropped = await overBytes('x'.repeat(300), [new Uint8Array(8)]);
report.bytesNotBytes = await overBytes('print_ite', ['text']);
report.bytesMalformed = await overBytes('print_ite', [new Uint8Array([1])]);

report.frame = await new Promise((resolve) => {
  window.addEventListener('message', (e) => resolve(JSON.parse(e.data)), { once: true });
  const frame = document.createElement('iframe');
  frame.src = '/frame.html';
  document.body.append(frame);
});

const events = [];
window.addEventListener('corvantile-native-event', (e) => {
  events.push(e.detail);
  if (e.detail.event === 'test:done') call('map_kml_load', { source: JSON.stringify({ events }) });
});
report.listen = await call('plugin:event|listen', { event: 'test:ping' });
await call('plugin:event|listen', { event: 'test:done' });
await call('map_kml_load', { source: JSON.stringify(report) });
)js";

// Loaded by the main page in an iframe. It answers through postMessage, since it has no bridge to
// call with.
constexpr const char* frame_page =
    "<!doctype html><html><head><script type=\"module\" src=\"/frame.js\"></script></head><body></body></html>";

// The sub-frame has no bridge and no byte road, nor can it find its parent's;
// whatever it posts, with whatever key it guesses, is dropped.
constexpr const char* frame_script = R"js(
const out = { bridge: '__CORVANTILE_BRIDGE__' in window, bytes: '__CORVANTILE_BYTES__' in window,
  parentBytes: '__CORVANTILE_BYTES__' in parent };
for (const [name, headers] of [['keyless', {}], ['guessed', { 'X-Corvantile-Key': '0'.repeat(64) }]]) {
  out[name] = await fetch('/__invoke/print_ite', { method: 'POST', headers, body: '{"bytes":[9]}' })
    .then((response) => 'answered ' + response.status, (error) => 'dropped ' + error.name);
}
parent.postMessage(JSON.stringify(out), '*');
)js";

// Two messages from the page drive this test. The report makes the host emit three events; the
// list of events heard then closes the window. The expectations run after the loop has ended,
// against what those two messages left behind.
TEST(WindowHost, OnlyTheTopFrameCallsAndEveryAnswerAndListenedEventReachesIt) {
  app::testing::FixtureTable fixture({
      {"/index.html", page},
      {"/main.js", script},
      {"/frame.html", frame_page},
      {"/frame.js", frame_script},
      {"/pictures/dot.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
  });
  const app::AssetTable table = fixture.table();
  app::Context context = app::build_context(table);
  // Without this the policy would keep the iframe from loading, and the main script would wait for
  // its message until the watchdog ended the window.
  for (app::CspDirective& directive : context.content_security_policy)
    if (directive.name == "frame-src") directive.sources = {"'self'"};  // room for a sub-frame of our own
  const auto data_dir = scratch("window-host");

  app::testing::CommandRoad road;
  json report, events;
  std::atomic<bool> finished{false};
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
  road.on_source = [&](const std::string& source) {
    // Parsing without exceptions: text that is no JSON gives a discarded value that contains
    // neither member, so it is passed over and the watchdog ends the test.
    const json seen = json::parse(source, nullptr, false);
    if (seen.contains("inlineRan")) {
      report = seen;
      // The page never listens for this one. It goes out first, so if it were delivered it would
      // head the list compared below.
      host.emit("test:unheard", "0");
      // The text holds the end of a script tag, both kinds of quote and an escaped line separator,
      // which an event could lose or be cut short by on its way into the page.
      host.emit("test:ping", R"({"n":1,"text":"</script>'\"\u2028"})");
      host.emit("test:done", "null");
    } else if (seen.contains("events")) {
      events = seen["events"];
      // Set before the close, so that the watchdog sees a finished test and leaves the exit status
      // alone.
      finished = true;
      host.close();
    }
  };
  ASSERT_TRUE(host.open());
  Watchdog watchdog(host, finished);
  EXPECT_EQ(host.run(), 0);
  // Removed before the ASSERT below, which would otherwise return from the test and leave the
  // folder behind.
  std::filesystem::remove_all(data_dir);
  ASSERT_TRUE(finished) << "the page never reported";

  EXPECT_EQ(report["inlineRan"], true);  // its hash is in the policy
  EXPECT_EQ(report["bridge"], "window");
  EXPECT_EQ(report["frozen"], true);
  EXPECT_EQ(report["keyVisible"], false);
  EXPECT_EQ(report["byteRoad"], "function") << "the byte road's extension was not loaded";
  EXPECT_EQ(report["bytesFunctionSeen"], false);
  EXPECT_EQ(report["eval"], "EvalError");
  EXPECT_EQ(report["injected"], false);  // an inline script without a hash is blocked
  EXPECT_EQ(report["pageType"], "text/html");
  EXPECT_EQ(report["allowOrigin"], "corvantile://localhost");
  EXPECT_EQ(report["svgType"], "image/svg+xml");
  EXPECT_EQ(report["routeServesPage"], true);
  const std::string policy = report["policy"];
  // The fixture packs the table and lists the hashes it computed; the policy the page received has
  // to name them all, those of the shared scripts and those of the page itself.
  for (const auto& hash : fixture.packed().script_hashes) EXPECT_NE(policy.find(hash.source), std::string::npos);
  for (const auto& hash : fixture.packed().pages.at(0).hashes) EXPECT_NE(policy.find(hash.source), std::string::npos);

  EXPECT_EQ(report["unknown"], json({{"ok", false}, {"body", "Command x not found"}}));
  EXPECT_EQ(report["value"], json::parse(R"({"ok":true,"body":{"source":"é"}})"));
  // An answer of type application/octet-stream comes back as an array of byte values with `bytes`
  // set, which tells it from a JSON list of the same numbers.
  EXPECT_EQ(report["bytes"], json::parse(R"({"ok":true,"body":[0,1,255],"bytes":true})"));
  EXPECT_EQ(report["error"], json::parse(R"({"ok":false,"body":{"code":"Validation","message":"Nom invalide."}})"));
  EXPECT_EQ(report["printed"], json::parse(R"({"ok":true,"body":null})"));
  EXPECT_EQ(road.printed(), (shell::Bytes{1, 2, 255})) << "the window is the caller of print_ite";
  EXPECT_EQ(report["refused"], json({{"ok", false}, {"body", "Command plugin:opener|open_url not allowed by ACL"}}));
  EXPECT_EQ(report["schemeDeclaredPast"],
            "answered 400 Command print_ite refused: its body is malformed: the body declares more than the 4 bytes it "
            "holds");
  // fetch rejects with a TypeError on a network error. An HTTP refusal would read "answered" and a
  // status, so these lines show that the page got no response at all.
  EXPECT_EQ(report["keyless"], "dropped TypeError");
  EXPECT_EQ(report["wrongKey"], "dropped TypeError");
  EXPECT_EQ(report["get"], "dropped TypeError");
  EXPECT_EQ(report["bytesDropped"], "dropped TypeError");
  EXPECT_EQ(report["bytesNotBytes"], "dropped TypeError");
  // A one-byte body does reach the host, which answers 400. The two calls before it fail without
  // an answer.
  EXPECT_EQ(report["bytesMalformed"], "answered 400 Command print_ite refused: its body is malformed: the body ends early");
  EXPECT_EQ(report["frame"]["bridge"], false);
  EXPECT_EQ(report["frame"]["bytes"], false);
  EXPECT_EQ(report["frame"]["parentBytes"], false);
  EXPECT_EQ(report["frame"]["keyless"], "dropped TypeError");
  EXPECT_EQ(report["frame"]["guessed"], "dropped TypeError");
  EXPECT_TRUE(report["listen"]["ok"]);

  // Exactly two events in the order they were emitted, their payloads intact. test:unheard is
  // absent because the page did not listen for it.
  EXPECT_EQ(events, json::parse(R"([{"event":"test:ping","payload":{"n":1,"text":"</script>'\"\u2028"}},)"
                                R"({"event":"test:done","payload":null}])"));
}

// Binary mode keeps the bytes as they are. A path that cannot be opened gives an empty string
// rather than an error; the page served from it would then never report, and the test would fail
// on its deadline.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The byte test page (../bridge/bytes_page.js) through the front end's own
// transport: bytes of 0, 1, 65,536 and 40 MiB go and come back bit for bit
// on the host's byte road, the protocol's refusals stand, and a call
// without the key, binary or not, is dropped.
TEST(WindowHost, BytesCrossTheBridgeAsBytes) {
  // The transport and the test page are read from disk at run time, through paths the build
  // defines, so the page imports the very file under /transport.js.
  app::testing::FixtureTable fixture({
      {"/index.html", "<!doctype html><html><head><title>Octets</title>"
                      "<script type=\"module\" src=\"/main.js\"></script></head><body></body></html>"},
      {"/transport.js", file_text(BRIDGE_TEST_FILES "/transport.js")},
      {"/main.js", file_text(BRIDGE_TEST_PAGE)},
  });
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-bytes");

  app::testing::ByteRoad road;
  json report;
  std::atomic<bool> finished{false};
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
  road.on_source = [&](const std::string& source) {
    // The report is stored before `finished` is set, and read below after `finished` was found
    // true. That order is what makes a plain json enough here.
    report = json::parse(source, nullptr, false);
    finished = true;
    host.close();
  };
  ASSERT_TRUE(host.open());
  // 200 s rather than the default 30: bodies of up to 40 MiB are sent, returned and hashed.
  Watchdog watchdog(host, finished, std::chrono::seconds(200));
  EXPECT_EQ(host.run(), 0);
  std::filesystem::remove_all(data_dir);
  ASSERT_TRUE(finished) << "the page never reported";

  // The page puts an error of its own under `failed`. Stopping here shows that message instead of
  // a row of missing members.
  ASSERT_FALSE(report.contains("failed")) << report["failed"];
  EXPECT_EQ(report["host"], "window");
  EXPECT_EQ(report["road"], "bytes") << "the byte road's extension was not loaded";
  EXPECT_EQ(report["bytesFunctionSeen"], false);
  const json whole = {{"hash", true}, {"back", true}, {"merged", true}, {"answerIsBytes", true}};
  // Keyed by byte count: 41943040 is 40 × 1024 × 1024. A size passes when its four checks all
  // hold.
  EXPECT_EQ(report["sizes"], json({{"0", whole}, {"1", whole}, {"65536", whole}, {"41943040", whole}}));
  EXPECT_EQ(report["parts"], true);
  EXPECT_EQ(report["nested"], json({{"many", true}, {"large", true}}));
  EXPECT_EQ(report["numbers"], true);
  // Three numbers, 1, 2 and 255, have to arrive as exactly three bytes; the digest is computed
  // here over the same three and compared.
  EXPECT_EQ(report["shortNumbers"], common::sha256_hex(std::string("\x01\x02\xff")));
  // Refusals name the argument, the command and the element at fault. The first comes from a list
  // holding 256, one more than a byte can be.
  EXPECT_EQ(report["refusals"],
            json({"invalid args `pdf` for command `fa_save_pdf`: element 2: expected a byte value 0..255, found the "
                  "integer 256",
                  "invalid args `parts` for command `maintenance_merge_pdfs`: element 0: expected an array of byte "
                  "values, found the integer 1",
                  "invalid args `id` for command `fa_save_pdf`: expected a string, found an array",
                  "invalid args `pdf` for command `fa_save_pdf`: command fa_save_pdf missing required key pdf"}));
  // Three ways of calling without the key, all of which end as a network error; `keptNothing` then
  // tells that none of them left a trace.
  EXPECT_EQ(report["keyless"], json({"dropped TypeError", "dropped TypeError", "dropped TypeError"}));
  EXPECT_EQ(report["keptNothing"], true);
}

// The order page: two writes sent one after the other without waiting, each
// large (1 MiB, read on a worker) or small, with and without a revision
// check; then the answers.
constexpr const char* order_script = R"js(
import { invoke } from '/transport.js';

const padding = 'p'.repeat(1 << 20);
const write = (revisioned, label, large, at) => revisioned
  ? invoke('map_feature_save', { projectId: 'p', expectedRevision: at, event: { label, padding: large ? padding : '' } })
  : invoke('save_project_record', { input: { label, padding: large ? padding : '' } });
const report = { road: typeof window.__CORVANTILE_BRIDGE__?.invokeBytes === 'function' ? 'bytes' : 'scheme', answers: [] };
let revision = 0;
for (const revisioned of [false, true]) {
  for (const [first, second] of [[true, false], [false, true], [true, true]]) {
    const sent = [write(revisioned, 'first', first, revision), write(revisioned, 'second', second, revision + 1)];
    const settled = await Promise.allSettled(sent);
    report.answers.push(settled.map((answer) => answer.status === 'fulfilled' ? answer.value : String(answer.reason?.message ?? answer.reason)));
    if (revisioned) revision += 2;
  }
}
await invoke('map_kml_load', { source: JSON.stringify(report) });
)js";

// The window's bridge shares the registry: two writes the page sends one
// after the other are served in that order whatever their sizes, so the
// value kept is the last one sent and a revisioned save passes at the
// revision the first left.
TEST(WindowHost, WritesFromThePageAreServedInTheOrderTheyCame) {
  // The page sends six pairs of writes, three without a revision check and three with one,
  // covering large then small, small then large, and both large. A large first write followed by a
  // small one is the telling case: read on a worker, the first could be overtaken if order were
  // not kept.
  app::testing::FixtureTable fixture({
      {"/index.html", "<!doctype html><html><head><title>Ordre</title>"
                      "<script type=\"module\" src=\"/main.js\"></script></head><body></body></html>"},
      {"/transport.js", file_text(BRIDGE_TEST_FILES "/transport.js")},
      {"/main.js", order_script},
  });
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-order");
  app::testing::CommandRoad road;
  auto kept = std::make_shared<app::testing::KeptWrites>();
  // Registers the two write commands the page calls, both recording into `kept`, before the host
  // can serve a call.
  app::testing::serve_ordered_writes(road.app(), road.registry(), kept);
  json report;
  std::atomic<bool> finished{false};
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
  // Work that the application wants done on the main thread now goes to this window's loop, for as
  // long as the window is there.
  road.app().route_main([&host](std::move_only_function<void()> work) { return host.run_on_main(std::move(work)); });
  road.on_source = [&](const std::string& source) {
    report = json::parse(source, nullptr, false);
    finished = true;
    host.close();
  };
  ASSERT_TRUE(host.open());
  Watchdog watchdog(host, finished, std::chrono::seconds(200));
  EXPECT_EQ(host.run(), 0);
  // The route holds a reference to the host, and the host, declared after the road, is destroyed
  // before it. Clearing the route leaves the application nothing dangling to call.
  road.app().route_main({});
  std::filesystem::remove_all(data_dir);
  ASSERT_TRUE(finished) << "the page never reported";

  EXPECT_EQ(report["road"], "bytes") << "the byte road's extension was not loaded";
  // The first three pairs answer their labels, the last three the new revision. The first
  // revisioned pair is sent with 0 and 1 expected and answers 1 and 2; the next, with 2 and 3,
  // answers 3 and 4; the last answers 5 and 6. Served out of order, the second write would expect
  // a revision not yet reached and be refused.
  EXPECT_EQ(report["answers"], json::parse(R"([["first","second"],["first","second"],["first","second"],
                                                [1,2],[3,4],[5,6]])"));
  // Three pairs without a revision check make six values, in the order sent.
  EXPECT_EQ(kept->values, (std::vector<std::string>{"first", "second", "first", "second", "first", "second"}));
  EXPECT_EQ(kept->document, "second");
  // Three pairs of revisioned saves, one step each, starting from 0.
  EXPECT_EQ(kept->revision, 6);
}

// The geo source page: each read of the real geo_source command through the
// front end's transport, reported as its digest and size, or its refusal.
constexpr const char* geo_source_script = R"js(
import { invoke } from '/transport.js';

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
async function read(id, expectedSha) {
  try {
    const bytes = await invoke('geo_source', { projectId: '@PROJECT@', id, expectedSha });
    if (!(bytes instanceof Uint8Array)) return { notBytes: typeof bytes };
    return { size: bytes.length, sha256: await sha256(bytes) };
  } catch (error) {
    return { refused: String(error?.message ?? error) };
  }
}
const report = { road: typeof window.__CORVANTILE_BRIDGE__?.invokeBytes === 'function' ? 'bytes' : 'scheme' };
for (const [name, id, sha] of JSON.parse('@READS@')) report[name] = await read(id, sha);
await invoke('map_kml_load', { source: JSON.stringify(report) });
)js";

// Replaces the first occurrence, in a copy. The marker has to be in the text: when it is not, find
// answers npos and replace throws std::out_of_range.
std::string replaced(std::string text, std::string_view marker, std::string_view value) {
  return text.replace(text.find(marker), marker.size(), value);
}

// geo_source served by its own command over a store: the stored bytes reach
// the page as bytes on the byte road, in the reply's head when short and in
// a sealed memfd when long (a PDF of 3 MiB), bit for bit; a wrong expected
// digest and bytes altered in the row are refused with their French message
// and no bytes.
TEST(WindowHost, GeoSourceAnswersTheStoredBytesOnTheByteRoad) {
  constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
  std::string large = "%PDF-1.7\n";
  // A linear congruential sequence from a fixed seed, so the bytes vary along the file but are the
  // same on every run. The loop stops at 3 × 1024 × 1024 = 3145728 bytes, header included; the
  // cast keeps bits 16 to 23 of the state.
  for (std::uint32_t x = 1; large.size() < (3u << 20);) large.push_back(static_cast<char>((x = x * 1103515245 + 12345) >> 16));
  // Twelve bytes in all, the PNG signature and four letters, so this answer is of the short kind.
  const std::string small = std::string("\x89PNG\r\n\x1a\n", 8) + "plan";
  const std::string wrong(64, '0');

  auto state = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
  state->with_store("", [&](shell::Store& store) {
    // The user comes before the project, and the project before the sources, because each row
    // names the one before it.
    store.connection.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                             "VALUES('u','Anne','Martin','lecteur','x','reader','2024-01-01T00:00:00+00:00')");
    store.connection.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                             "VALUES(?1,'Chantier','P-1','active','{}','u','t','t')",
                             project);
    // The digest is a parameter of its own instead of being computed from the bytes, so that a row
    // can be stored whose digest belongs to other content.
    const auto put = [&](const char* id, const std::string& bytes, const std::string& digest) {
      store.connection.execute("INSERT INTO geo_sources VALUES(?1,?2,'plan',?3,'pdf',?4)", id, project, digest,
                               std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    put("large", large, common::sha256_hex(large));
    put("small", small, common::sha256_hex(small));
    // The large file without its first byte, under the digest of the whole file: what a row looks
    // like when its bytes changed and its digest did not.
    put("altered", large.substr(1), common::sha256_hex(large));
    domain::User reader;
    reader.id = "u";
    reader.username = "lecteur";
    reader.role = domain::Role::reader;
    // The command runs for whoever is signed in to the store. Setting the session directly signs
    // in a user of the reader role without going through a password.
    store.session = shell::Session{reader, store.clock().monotonic()};
  });
  // One entry per read: the name in the report, the source's id and the digest the caller expects.
  // A null digest means the caller states none.
  const json reads = json::array({{"large", "large", common::sha256_hex(large)},
                                  {"small", "small", common::sha256_hex(small)},
                                  {"unchecked", "small", nullptr},
                                  {"wrongDigest", "small", wrong},
                                  {"altered", "altered", common::sha256_hex(large)}});
  // The list of reads is placed between single quotes inside the script. Its names, ids and
  // hexadecimal digests contain no quote or backslash, so the JSON can go in as it is.
  app::testing::FixtureTable fixture({
      {"/index.html", "<script type=\"module\" src=\"/main.js\"></script>"},
      {"/transport.js", file_text(BRIDGE_TEST_FILES "/transport.js")},
      {"/main.js", replaced(replaced(geo_source_script, "@PROJECT@", project), "@READS@", reads.dump())},
  });
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-geo-source");

  shell::App application(2, 1);
  application.states().manage(state);
  shell::Registry registry(application);
  commands::register_geo_sources(registry);
  json report;
  std::atomic<bool> finished{false};
  // Filled in further down: the handler has to exist before the dispatcher and the host are made,
  // yet it has to close that host. It is set before open(), hence before a page can call.
  std::function<void()> close;
  registry.serve("map_kml_load", [&](std::string source) {
    report = json::parse(source, nullptr, false);
    finished = true;
    close();
    // The page awaits this call too, and a handler has to answer something: null, as a command
    // without a result does.
    return json(nullptr);
  });
  shell::Dispatcher dispatcher(shell::AccessTable::standard(), registry);
  app::WindowHost host(context, dispatcher, app::WindowHostOptions{data_dir, false, {}});
  close = [&host] { host.close(); };
  ASSERT_TRUE(host.open());
  // Twice the default base, for reads that include a file of 3 MiB and its hashing in the page.
  Watchdog watchdog(host, finished, std::chrono::seconds(60));
  EXPECT_EQ(host.run(), 0);
  std::filesystem::remove_all(data_dir);
  ASSERT_TRUE(finished) << "the page never reported";

  const std::string refused = "L’intégrité de la source ne peut pas être confirmée.";
  EXPECT_EQ(report["road"], "bytes");
  EXPECT_EQ(report["large"], json({{"size", large.size()}, {"sha256", common::sha256_hex(large)}}));
  EXPECT_EQ(report["small"], json({{"size", small.size()}, {"sha256", common::sha256_hex(small)}}));
  // With no digest stated, the same source gives the same bytes as when the right one is.
  EXPECT_EQ(report["unchecked"], report["small"]);
  EXPECT_EQ(report["wrongDigest"], json({{"refused", refused}}));
  // Here the digest the caller expects equals the one in the row, so comparing those two would let
  // the read pass. The refusal can come only from hashing the stored bytes.
  EXPECT_EQ(report["altered"], json({{"refused", refused}}));
}

// A call message of the byte road as the web-process extension would send
// it, with whatever head and fds a compromised one could.
struct CallMessage {
  // The default makes a message of the expected name, so a case sets this field just when the name
  // is what it varies.
  const char* name = app::call_message_name;
  GVariant* head = nullptr;  // floating; by default (fa_save_pdf, the key)
  std::vector<int> fds;      // sent, then closed here
};

WebKitUserMessage* message_of(CallMessage call, std::string_view key) {
  GUnixFDList* list = g_unix_fd_list_new();
  // g_unix_fd_list_append stores a duplicate, so the original is closed here and the list is left
  // as the one holder. A case can therefore hand over a descriptor it has just opened and forget
  // it.
  for (const int fd : call.fds) {
    g_unix_fd_list_append(list, fd, nullptr);
    ::close(fd);
  }
  // A head given by the case wins. Otherwise the head is the command and the key passed in, so a
  // case that leaves it out carries the right key.
  GVariant* head = call.head ? call.head : g_variant_new("(ss)", "fa_save_pdf", std::string(key).c_str());
  // A new WebKitUserMessage has a floating reference. Sinking it gives the caller a reference of
  // its own, to be dropped with g_object_unref.
  auto* message = WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new_with_fd_list(call.name, head, list)));
  // The message keeps its own reference to the list, so this one can go.
  g_object_unref(list);
  return message;
}

// Makes the memfd with the program's own sealing, so the accepted cases test the same seals the
// sender applies. The descriptor belongs to the caller, here a CallMessage, and message_of closes
// it.
int sealed(const std::vector<std::uint8_t>& bytes) {
  const std::span<const std::uint8_t> parts[] = {bytes};
  return app::seal_bytes(parts).fd;
}

// A memfd of `size` bytes (sparse) with `seals`.
int memfd(std::size_t size, int seals) {
  // MFD_ALLOW_SEALING is needed for the seals below: without it the kernel creates the memfd
  // already sealed against further seals, and F_ADD_SEALS fails.
  const int fd = ::memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  // Grows the file without writing to it, so even a size past the payload bound takes hardly any
  // memory. It has to come before the seals, which may forbid growing.
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  if (seals != 0) {
    EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

// {} with the byte member pdf: [9]; and the same with a byte too many.
const std::vector<std::uint8_t> call_body = {2, 0, 0, 0, '{', '}', 1, 0, 0, 0, 3, 0, 0, 0, 'p', 'd', 'f', 1, 0, 0, 0, 1, 0, 0, 0, 9};

// The host's side of the byte road, before anything reaches a command: a
// message is taken only with the key, from the host's own page, with one
// memfd sealed against any change; anything else is dropped unread. A taken
// body over the bound or malformed gets the refusals of the scheme's road.
TEST(WindowHost, TheByteRoadTakesOnlyASealedBodyWithTheKeyFromTheHostsOwnPage) {
  app::testing::CommandRoad road;
  // The host's key for this test. "Guessed" keys below have the same length, so it is the content
  // that sets them apart.
  const std::string key(64, 'a');
  app::WindowCalls calls(road.dispatcher(), key, "main", nullptr);
  // While this is false the host drops whatever comes, and the cases expecting "dropped" would
  // pass for the wrong reason.
  calls.serving = true;
  const std::string own = "corvantile://localhost/index.html";
  const int all_seals = app::required_seals();
  std::vector<std::uint8_t> trailing = call_body;
  // A sound body followed by one more byte. The reader has to end exactly at the end of the memfd,
  // so this is refused and not cut to size.
  trailing.push_back(0);
  std::vector<std::uint8_t> malformed = call_body;
  // Index 17 is the byte right after the name pdf in call_body; the rest of the body stays as it
  // was.
  malformed[17] = 2;  // two byte strings for a member that is no list

  // The message is built by a function, so its descriptors are opened when the case runs and not
  // all at once when the table is made.
  struct Case {
    const char* name;
    std::function<CallMessage()> message;
    std::string page;
    const char* outcome;  // "dropped", "taken" or the refusal's status and start
  };
  // The first case is sound, and the others are meant to differ from it in one respect: the name,
  // the head, the page, the descriptors, the seals or the body. The comparison further down is on
  // the beginning of the outcome, so a refusal may be given here in part.
  const Case cases[] = {
      {"a sealed body", [&] { return CallMessage{.fds = {sealed(call_body)}}; }, own, "taken"},
      {"another message", [&] { return CallMessage{.name = "corvantile:other", .fds = {sealed(call_body)}}; }, own,
       "dropped"},
      {"a head of another type",
       [&] { return CallMessage{.head = g_variant_new("(sss)", "fa_save_pdf", key.c_str(), "x"), .fds = {sealed(call_body)}}; },
       own, "dropped"},
      {"no key", [&] { return CallMessage{.head = g_variant_new("(ss)", "fa_save_pdf", ""), .fds = {sealed(call_body)}}; },
       own, "dropped"},
      {"a guessed key",
       [&] { return CallMessage{.head = g_variant_new("(ss)", "fa_save_pdf", std::string(64, '0').c_str()), .fds = {sealed(call_body)}}; },
       own, "dropped"},
      {"no command", [&] { return CallMessage{.head = g_variant_new("(ss)", "", key.c_str()), .fds = {sealed(call_body)}}; },
       own, "dropped"},
      {"a remote page", [&] { return CallMessage{.fds = {sealed(call_body)}}; }, "https://example.org/", "dropped"},
      {"a look-alike origin", [&] { return CallMessage{.fds = {sealed(call_body)}}; }, "corvantile://localhost.example/",
       "dropped"},
      {"no page", [&] { return CallMessage{.fds = {sealed(call_body)}}; }, "", "dropped"},
      {"no fd", [&] { return CallMessage{}; }, own, "dropped"},
      {"two fds", [&] { return CallMessage{.fds = {sealed(call_body), sealed(call_body)}}; }, own, "dropped"},
      {"a pipe",
       [&] {
         // Keeps the reading end and closes the other: a valid descriptor, but one that can be
         // neither sealed nor mapped.
         int ends[2];
         EXPECT_EQ(::pipe(ends), 0);
         ::close(ends[1]);
         return CallMessage{.fds = {ends[0]}};
       },
       own, "dropped"},
      {"a file", [&] { return CallMessage{.fds = {::open("/proc/self/exe", O_RDONLY | O_CLOEXEC)}}; }, own, "dropped"},
      {"an unsealed memfd", [&] { return CallMessage{.fds = {memfd(call_body.size(), 0)}}; }, own, "dropped"},
      {"a memfd that may still be written",
       [&] { return CallMessage{.fds = {memfd(call_body.size(), F_SEAL_SHRINK | F_SEAL_GROW)}}; }, own, "dropped"},
      {"a memfd that may still shrink",
       [&] { return CallMessage{.fds = {memfd(call_body.size(), F_SEAL_GROW | F_SEAL_WRITE)}}; }, own, "dropped"},
      {"a memfd over the bound", [&] { return CallMessage{.fds = {memfd(shell::max_call_payload + 1, all_seals)}}; },
       own, "413 Command fa_save_pdf refused: its arguments take 839909377 bytes"},
      {"a body with a byte after its end", [&] { return CallMessage{.fds = {sealed(trailing)}}; }, own,
       "400 Command fa_save_pdf refused: its body is malformed: bytes after the end of the body"},
      {"a malformed body", [&] { return CallMessage{.fds = {sealed(malformed)}}; }, own,
       "400 Command fa_save_pdf refused: its body is malformed"},
      {"a body that ends early",
       [&] { return CallMessage{.fds = {sealed({call_body.begin(), call_body.end() - 1})}}; }, own,
       "400 Command fa_save_pdf refused: its body is malformed: the body declares more than the"},
      {"a text declared far past the memfd", [&] { return CallMessage{.fds = {sealed({0x00, 0x08, 0xaf, 0x2f})}}; },
       own, "400 Command fa_save_pdf refused: its body is malformed: the body declares more than the 4 bytes it holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitUserMessage* message = message_of(c.message(), key);
    // Three results are possible: nothing for a message that was dropped, a refusal with its
    // status and text, or the command with its arguments.
    const auto taken = calls.take_message(message, c.page);
    const std::string outcome = !taken              ? "dropped"
                                : taken->refused ? fmt::format("{} {}", taken->refused->status, taken->refused->text)
                                                 : "taken";
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    // Taking a message moves the memfd out of its list, for a refusal as well as for a sound body.
    // Left there, it would stay open as long as the message does.
    if (taken) {
      EXPECT_EQ(g_unix_fd_list_get_length(webkit_user_message_get_fd_list(message)), 0) << "the memfd is kept open";
    }
    // A refused body has no arguments, so these checks are for the sound case: the JSON text and
    // the bytes of the member pdf arrive apart from each other.
    if (taken && taken->arguments) {
      EXPECT_EQ(taken->command, "fa_save_pdf");
      EXPECT_EQ(taken->arguments->text, "{}");
      ASSERT_EQ(taken->arguments->byte_members.size(), 1U);
      // A member that is no list has one byte string, here the single byte 9.
      EXPECT_EQ(taken->arguments->byte_members[0].values, std::vector<shell::Bytes>{shell::Bytes{9}});
    }
    // Drops the reference taken in message_of. For a dropped message this also closes the
    // descriptors still in its list.
    g_object_unref(message);
  }

  // Before the host serves, even a sound message is dropped.
  calls.serving = false;
  WebKitUserMessage* early = message_of(CallMessage{.fds = {sealed(call_body)}}, key);
  EXPECT_FALSE(calls.take_message(early, own).has_value());
  g_object_unref(early);
}

// A short call carries its body in the head, with no fd: the same key, page
// and reader decide, and a head that also brings an fd, or a body past the
// inline bound, is dropped unread.
TEST(WindowHost, TheByteRoadTakesAShortBodyInTheHeadOnlyWithTheKeyFromTheHostsOwnPage) {
  app::testing::CommandRoad road;
  const std::string key(64, 'a');
  app::WindowCalls calls(road.dispatcher(), key, "main", nullptr);
  calls.serving = true;
  const std::string own = "corvantile://localhost/index.html";
  // Builds the three-part head of a short call. The @ in the format takes a ready-made array of
  // bytes, copied from `body` with an element size of 1. The result is floating, for the message
  // to take over.
  const auto head = [](const std::string& command, const std::string& with_key, const std::vector<std::uint8_t>& body) {
    return g_variant_new("(ss@ay)", command.c_str(), with_key.c_str(),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1));
  };
  std::vector<std::uint8_t> trailing = call_body;
  trailing.push_back(0);
  // One byte more than a head may carry. Its content does not matter, since it has to be dropped
  // before it is read.
  const std::vector<std::uint8_t> too_long(app::inline_call_bytes + 1, 0);

  struct Case {
    const char* name;
    std::function<CallMessage()> message;
    std::string page;
    const char* outcome;  // "dropped", "taken" or the refusal's status and start
  };
  // These cases set their own head, so the key that message_of is given plays no part in them. The
  // case with an fd beside the body joins two forms that are each accepted alone, and is dropped
  // for mixing them.
  const Case cases[] = {
      {"a short body", [&] { return CallMessage{.head = head("fa_save_pdf", key, call_body)}; }, own, "taken"},
      {"a guessed key", [&] { return CallMessage{.head = head("fa_save_pdf", std::string(64, '0'), call_body)}; }, own,
       "dropped"},
      {"no key", [&] { return CallMessage{.head = head("fa_save_pdf", "", call_body)}; }, own, "dropped"},
      {"no command", [&] { return CallMessage{.head = head("", key, call_body)}; }, own, "dropped"},
      {"a remote page", [&] { return CallMessage{.head = head("fa_save_pdf", key, call_body)}; }, "https://example.org/",
       "dropped"},
      {"an fd beside it", [&] { return CallMessage{.head = head("fa_save_pdf", key, call_body), .fds = {sealed(call_body)}}; },
       own, "dropped"},
      {"a body past the inline bound", [&] { return CallMessage{.head = head("fa_save_pdf", key, too_long)}; }, own,
       "dropped"},
      {"a body with a byte after its end", [&] { return CallMessage{.head = head("fa_save_pdf", key, trailing)}; }, own,
       "400 Command fa_save_pdf refused: its body is malformed: bytes after the end of the body"},
      {"a text declared far past the body", [&] { return CallMessage{.head = head("fa_save_pdf", key, {0x00, 0x08, 0xaf, 0x2f})}; },
       own, "400 Command fa_save_pdf refused: its body is malformed: the body declares more than the 4 bytes it holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebKitUserMessage* message = message_of(c.message(), key);
    // The same call as for a body in a memfd; the form of the head decides where the body is read
    // from.
    const auto taken = calls.take_message(message, c.page);
    const std::string outcome = !taken              ? "dropped"
                                : taken->refused ? fmt::format("{} {}", taken->refused->status, taken->refused->text)
                                                 : "taken";
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome;
    if (taken && taken->arguments) {
      // The short form gives the very command and arguments that the memfd form gives for the same
      // call_body.
      EXPECT_EQ(taken->command, "fa_save_pdf");
      EXPECT_EQ(taken->arguments->text, "{}");
      ASSERT_EQ(taken->arguments->byte_members.size(), 1U);
      EXPECT_EQ(taken->arguments->byte_members[0].values, std::vector<shell::Bytes>{shell::Bytes{9}});
    }
    g_object_unref(message);
  }

  // Checked for this form as well, with the head that was taken in the first case.
  calls.serving = false;
  WebKitUserMessage* early = message_of(CallMessage{.head = head("fa_save_pdf", key, call_body)}, key);
  EXPECT_FALSE(calls.take_message(early, own).has_value());
  g_object_unref(early);
}

// The page checks what it can by itself, then lays one button over its whole surface and says
// "ready". The report is sent from the button's click handler, because the clipboard may be
// written from a user's gesture. The 23 characters cut from the data URL are exactly the prefix
// "data:image/jpeg;base64,", so a canvas that fell back to PNG would show.
constexpr const char* secure_script = R"js(
const call = async (command, args) => {
  const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream'))
    return { ok: response.ok, body: Array.from(new Uint8Array(await response.arrayBuffer())), bytes: true };
  return { ok: response.ok, body: type.startsWith('application/json') ? await response.json() : await response.text() };
};
const report = { secure: window.isSecureContext, uuid: crypto.randomUUID(), clipboard: typeof navigator.clipboard?.writeText };
// The profile photo: its hash, the French names of session places, and a JPEG avatar on white.
const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc'));
report.sha256 = Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
const regions = new Intl.DisplayNames('fr', { type: 'region', fallback: 'none' });
report.regions = [regions.of('FR'), regions.of('DE'), regions.of('CI')];
const canvas = document.createElement('canvas');
canvas.width = 384;
canvas.height = 384;
const context = canvas.getContext('2d');
context.fillStyle = '#fff';
context.fillRect(0, 0, 384, 384);
const jpeg = canvas.toDataURL('image/jpeg', 0.9);
report.jpeg = jpeg.slice(0, 23);
const image = new Image();
await new Promise((resolve, reject) => {
  image.onload = resolve;
  image.onerror = reject;
  image.src = jpeg;
});
report.decoded = [image.naturalWidth, image.naturalHeight];
const button = document.createElement('button');
button.textContent = 'Copier';
Object.assign(button.style, { position: 'fixed', inset: '0', width: '100vw', height: '100vh' });
button.addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText('Verdict : Isolement bon · 26,09 kΩ');
    report.copied = true;
  } catch (error) {
    report.copied = error.name;
  }
  await call('map_kml_load', { source: JSON.stringify(report) });
});
document.body.append(button);
await call('map_kml_load', { source: '"ready"' });
)js";

// The field tools and the profile photo need a secure context: the page's
// scheme is registered secure, so it has crypto.randomUUID, crypto.subtle
// and, on a click, the clipboard; the engine also names regions in French
// and encodes canvases as JPEG.
TEST(WindowHost, ThePageIsASecureContextWithUuidsAndTheClipboard) {
  app::testing::FixtureTable fixture({{"/index.html", "<script type=\"module\" src=\"/main.js\"></script>"},
                                      {"/main.js", secure_script}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-secure");

  app::testing::CommandRoad road;
  // `ready` lets the clicks begin, `reported` ends them and opens the reading of the clipboard,
  // and `finished` tells the watchdog that the whole exchange is over.
  std::atomic<bool> ready{false};
  std::atomic<bool> reported{false};
  std::atomic<bool> finished{false};
  json report;
  std::string copied;
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
  road.on_source = [&](const std::string& source) {
    // The page sends the word with its quotes, so the text compared here includes them.
    if (source == "\"ready\"") {
      ready = true;
    } else {
      report = json::parse(source, nullptr, false);
      reported = true;
    }
  };
  ASSERT_TRUE(host.open());
  // A click handed to the web view as GTK delivers one is the user gesture the clipboard asks for;
  // one that comes before the view has laid the button out is lost: click every half second until
  // the page reports.
  int ticks = 0;
  MainLoopPoll click([&] {
    if (reported) return true;
    // `ready` is asked first, so ticks starts counting once the button exists: a click at 0, then
    // at every tenth tick, 10 × 50 ms = half a second apart.
    if (!ready || ticks++ % 10 != 0) return false;
    for (GtkWidget* window : open_dialogs(GTK_TYPE_WINDOW)) {
      GtkWidget* view = find_widget(window, WEBKIT_TYPE_WEB_VIEW);
      GdkWindow* surface = view == nullptr ? nullptr : gtk_widget_get_window(view);
      // The view has no GDK window until it is realised; an event needs one to be delivered to.
      if (surface == nullptr) continue;
      // The button covers the viewport, so the middle of the view is on it whatever size the
      // window was given.
      const int x = gtk_widget_get_allocated_width(view) / 2;
      const int y = gtk_widget_get_allocated_height(view) / 2;
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
      // A press and a release at the same point, which the page sees as one click.
      for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // The event owns a reference to its window and gdk_event_free drops it, hence the extra
        // one taken here.
        event->button.window = GDK_WINDOW(g_object_ref(surface));
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        gdk_event_set_device(event, pointer);
        // Dispatches the event straight to the widget, without going through the display server,
        // so where the real pointer is has no influence.
        gtk_main_do_event(event);
        gdk_event_free(event);
      }
    }
    return false;
  });
  MainLoopPoll read_clipboard([&] {
    if (!reported) return false;
    // Waits by running the main loop, which lets the page's process hand over the text. GLib does
    // not dispatch a source again from within its own callback, so this poll is not entered twice
    // meanwhile.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (text != nullptr) copied = text;
    g_free(text);
    finished = true;
    // Closed after the reading: the text is provided by the web view that copied it, and might go
    // with its window.
    host.close();
    return true;
  });
  Watchdog watchdog(host, finished);
  EXPECT_EQ(host.run(), 0);
  std::filesystem::remove_all(data_dir);
  ASSERT_TRUE(finished) << "the page never reported";

  EXPECT_EQ(report["secure"], true);
  // The pattern is that of a random UUID: the third group starts with 4, the version, and the
  // fourth with 8, 9, a or b, the variant.
  EXPECT_TRUE(std::regex_match(report.value("uuid", std::string()),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(report["clipboard"], "function");
  // The well-known SHA-256 test value for the input "abc".
  EXPECT_EQ(report["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(report["regions"], json({"France", "Allemagne", "Côte d’Ivoire"}));
  EXPECT_EQ(report["jpeg"], "data:image/jpeg;base64,");
  // The JPEG was decoded again by the page, at the size of the canvas it came from.
  EXPECT_EQ(report["decoded"], json({384, 384}));
  EXPECT_EQ(report["copied"], true);
  // Read through GTK and not from the page, so the text really reached the desktop's clipboard,
  // its accent, middle dot and Greek letter included.
  EXPECT_EQ(copied, "Verdict : Isolement bon · 26,09 kΩ");
}

// The PDF reader's recognition cache: its database, store and key as the
// reader names them, opened on the page's scheme.
constexpr const char* recognition_cache_script = R"js(
const request = (action) => new Promise((resolve, reject) => {
  action.onsuccess = () => resolve(action.result);
  action.onerror = () => reject(action.error);
});
const report = { origin: location.origin };
try {
  const opening = indexedDB.open('corvantile-pdf-ocr', 1);
  report.created = false;
  opening.onupgradeneeded = () => {
    report.created = true;
    opening.result.createObjectStore('pages');
  };
  const database = await request(opening);
  const key = 'fra-v1:3f2a9c:1';
  const store = (mode) => database.transaction('pages', mode).objectStore('pages');
  report.found = (await request(store('readonly').get(key))) ?? null;
  if (report.found === null) {
    const writing = database.transaction('pages', 'readwrite');
    writing.objectStore('pages').put({ items: [{ str: 'Consignation du poste' }], styles: {} }, key);
    await new Promise((resolve, reject) => {
      writing.oncomplete = resolve;
      writing.onerror = () => reject(writing.error);
    });
  }
  database.close();
} catch (error) {
  report.error = `${error.name}: ${error.message}`;
}
await window.__CORVANTILE_BRIDGE__.invoke('map_kml_load', JSON.stringify({ source: JSON.stringify(report) }), 'application/json');
)js";

// IndexedDB opens on the desktop window's scheme and keeps what a page put
// there in the window's own storage (<data dir>/webview): a second window over
// the same data folder reads it back.
TEST(WindowHost, TheRecognitionCacheOpensOnThePagesSchemeAndOutlivesItsWindow) {
  app::testing::FixtureTable fixture({{"/index.html", "<script type=\"module\" src=\"/main.js\"></script>"},
                                      {"/main.js", recognition_cache_script}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-recognition-cache");
  // One whole life of a window. Road and host are local, so the first window is gone before the
  // second opens, and what the second finds has come from the data folder the two share.
  const auto visit = [&] {
    app::testing::CommandRoad road;
    std::atomic<bool> finished{false};
    json report;
    app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
    road.on_source = [&](const std::string& source) {
      report = json::parse(source, nullptr, false);
      finished = true;
      host.close();
    };
    // EXPECT and not ASSERT in here: a fatal assertion returns without a value, which a lambda
    // that answers the report cannot do.
    EXPECT_TRUE(host.open());
    Watchdog watchdog(host, finished);
    EXPECT_EQ(host.run(), 0);
    EXPECT_TRUE(finished) << "the page never reported";
    return report;
  };
  const json first = visit();
  const json second = visit();
  // Asked before the folder is removed on the next line, and checked with the other expectations
  // below.
  const bool stored_under_webview = std::filesystem::exists(data_dir / "webview");
  std::filesystem::remove_all(data_dir);

  EXPECT_EQ(first["origin"], "corvantile://localhost");
  EXPECT_FALSE(first.contains("error")) << first.dump();
  // The page's upgrade handler runs when no database of version 1 exists yet, so `created` tells a
  // new store from one found on disk.
  EXPECT_EQ(first["created"], true);
  EXPECT_EQ(first["found"], nullptr);
  EXPECT_FALSE(second.contains("error")) << second.dump();
  EXPECT_EQ(second["created"], false) << "the database outlived the first window";
  // The first visit wrote this value because it had found none; the second visit reads it and
  // writes nothing.
  EXPECT_EQ(second["found"], json({{"items", {{{"str", "Consignation du poste"}}}}, {"styles", json::object()}}));
  EXPECT_TRUE(stored_under_webview);
}

// The page awaits the save dialog before it asks for the open dialog, so there is at most one to
// answer at a time.
constexpr const char* dialog_script = R"js(
const call = async (command, args) => {
  const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream'))
    return { ok: response.ok, body: Array.from(new Uint8Array(await response.arrayBuffer())), bytes: true };
  return { ok: response.ok, body: type.startsWith('application/json') ? await response.json() : await response.text() };
};
const saved = (await call('plugin:dialog|save', { options: { title: 'Exporter', defaultPath: '/tmp/suivi.xlsx' } })).body;
const opened = (await call('plugin:dialog|open', { options: { multiple: true } })).body;
await call('map_kml_load', { source: JSON.stringify({ saved, opened }) });
)js";

// The page's two calls stay pending while their dialogs are open. A poll on the main loop plays
// the user, and the answers come back in one report that closes the window.
TEST(WindowHost, FileDialogsAreGtkFileChoosersOverTheWindow) {
  app::testing::FixtureTable fixture({{"/index.html", "<script type=\"module\" src=\"/main.js\"></script>"},
                                      {"/main.js", dialog_script}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-dialogs");

  app::testing::CommandRoad road;
  json answers;
  std::atomic<bool> finished{false};
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
  road.on_source = [&](const std::string& source) {
    answers = json::parse(source);
    finished = true;
    host.close();
  };
  ASSERT_TRUE(host.open());
  std::vector<std::string> titles;
  // The save dialog is accepted with the proposed name, the open dialog
  // cancelled. A file chooser ignores an acceptance that comes before it
  // has taken in its proposed name: the poll answers until it is gone.
  MainLoopPoll answer_dialogs([&] {
    const auto dialogs = open_dialogs(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (dialogs.empty()) return false;
    GtkWidget* dialog = dialogs.front();
    // The save dialog may be answered on several ticks. The mark on the widget keeps its title
    // from being recorded more than once, and it disappears with the dialog.
    if (!g_object_get_data(G_OBJECT(dialog), "seen")) {
      g_object_set_data(G_OBJECT(dialog), "seen", dialog);
      titles.emplace_back(gtk_window_get_title(GTK_WINDOW(dialog)));
    }
    const bool save = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)) == GTK_FILE_CHOOSER_ACTION_SAVE;
    gtk_dialog_response(GTK_DIALOG(dialog), save ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    // False after answering the save dialog: the poll goes on, repeating the answer if needed,
    // until the open dialog has come and been cancelled.
    return !save;
  });
  Watchdog watchdog(host, finished);
  EXPECT_EQ(host.run(), 0);
  std::filesystem::remove_all(data_dir);
  ASSERT_TRUE(finished);
  // An accepted save answers the proposed path; a cancelled dialog answers null, also when several
  // files could have been chosen.
  EXPECT_EQ(answers, json::parse(R"({"saved":"/tmp/suivi.xlsx","opened":null})"));
  // "Exporter" is the title the page sent. The page gave the open dialog none, so "Ouvrir" comes
  // from the host.
  EXPECT_EQ(titles, (std::vector<std::string>{"Exporter", "Ouvrir"}));
}

// Every native event the page hears is sent back as its bare name. The page listens before it says
// "listening", so none of the announcements that follow is missed.
constexpr const char* closing_script = R"js(
const call = async (command, args) => {
  const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream'))
    return { ok: response.ok, body: Array.from(new Uint8Array(await response.arrayBuffer())), bytes: true };
  return { ok: response.ok, body: type.startsWith('application/json') ? await response.json() : await response.text() };
};
window.addEventListener('corvantile-native-event', (e) => call('map_kml_load', { source: e.detail.event }));
await call('plugin:event|listen', { event: 'test:held' });
await call('map_kml_load', { source: 'listening' });
)js";

// Three requests are made and held, one after the other, and each makes the page report once. The
// fourth message in all is the sign that the three were announced, and a last request then goes
// through.
TEST(WindowHost, CloseAndExitRequestsPassTheHoldBackRule) {
  app::testing::FixtureTable fixture({{"/index.html", "<script type=\"module\" src=\"/main.js\"></script>"},
                                      {"/main.js", closing_script}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-closing");

  app::testing::CommandRoad road;
  std::atomic<int> held{0};
  std::atomic<bool> finished{false};
  std::vector<std::string> seen;
  // Held for the whole callback, so recording a message and deciding by the number recorded are
  // one step.
  std::mutex seen_mutex;
  app::WindowHost* window = nullptr;
  // Holds back three requests, announcing each to the page.
  const auto hold = [&] {
    // True holds a request back, false lets it go ahead. After three the count no longer moves,
    // which is why it is exactly 3 at the end.
    if (held >= 3) return false;
    ++held;
    road.app().emit("test:held", "null");
    return true;
  };
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, hold});
  window = &host;
  // Connects the application to the window in both directions used here: its events go to the
  // page, and its exit requests pass through the host, hence through the hold-back rule.
  road.app().route([&](std::string_view event, std::string_view payload) { window->emit(event, payload); },
                   [&](int code) { window->request_exit(code); });
  road.on_source = [&](const std::string& source) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(source);
    if (source == "listening") {
      host.close();                    // held: the close button
      road.app().request_exit(4);      // held: an exit asked by the program
      host.close();                    // held
    } else if (seen.size() == 4) {
      finished = true;
      road.app().request_exit(5);      // goes ahead
    }
  };
  ASSERT_TRUE(host.open());
  Watchdog watchdog(host, finished);
  // The status of the request that went ahead. The 4 of the held one is not remembered.
  EXPECT_EQ(host.run(), 5);
  // The routes refer to this test's host, which is destroyed before the road; they are cleared
  // before that.
  road.app().route({}, {});
  std::filesystem::remove_all(data_dir);
  EXPECT_EQ(held, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"listening", "test:held", "test:held", "test:held"}));
}

// The name of the event is reported first, and that call awaited, before the page confirms the
// exit. The test has therefore recorded the last event by the time the window goes.
constexpr const char* guarded_script = R"js(
const call = async (command, args) => {
  const response = await window.__CORVANTILE_BRIDGE__.invoke(command, JSON.stringify(args), 'application/json');
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/octet-stream'))
    return { ok: response.ok, body: Array.from(new Uint8Array(await response.arrayBuffer())), bytes: true };
  return { ok: response.ok, body: type.startsWith('application/json') ? await response.json() : await response.text() };
};
window.addEventListener('corvantile-native-event', async (e) => {
  await call('map_kml_load', { source: e.detail.event });
  // The drafts are written: the exit goes ahead, and the window with it.
  if (e.detail.event === 'cloud-recovery-before-exit') await call('cloud_recovery_confirm_exit', {});
});
for (const event of ['battery-live:close-requested', 'cloud-recovery-before-exit'])
  await call('plugin:event|listen', { event });
await call('map_kml_load', { source: 'listening' });
)js";

// Stands in for a real bench session, which the close rule would otherwise ask about; no device
// takes part.
void set_bench(bool running) {
  decharges_batterie::banc_serie::testing::pretend_running(running);
}

// The program's own rule on the window: a running bench session holds the
// close back, then the central account until the page has confirmed.
TEST(WindowHost, TheCloseButtonWaitsForTheBenchThenForTheRecoveryDrafts) {
  app::testing::FixtureTable fixture({{"/index.html", "<script type=\"module\" src=\"/main.js\"></script>"},
                                      {"/main.js", guarded_script}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-guarded");
  // These flags and the guard belong to the process and may have been left in another state by an
  // earlier test, so all are set before the window opens and put back at the end.
  cloud::recovery::EXIT_REQUESTED = false;
  cloud::recovery::EXIT_CONFIRMED = false;
  cloud::set_up_guard(true);
  set_bench(true);

  app::testing::CommandRoad road;
  // The program's own command, not a double, so the exit that ends this test is the one the real
  // confirmation asks for.
  road.registry().serve("cloud_recovery_confirm_exit", &cloud::recovery::confirm_exit);
  std::atomic<bool> finished{false};
  std::vector<std::string> seen;
  std::mutex seen_mutex;
  app::WindowHost host(context, road.dispatcher(),
                       app::WindowHostOptions{data_dir, false, [&road] { return app::hold_exit(road.app()); }});
  road.app().route([&](std::string_view event, std::string_view payload) { host.emit(event, payload); },
                   [&](int code) { host.request_exit(code); });
  // The chain: the first close is held by the bench, whose event makes the test end the bench and
  // close again. That close is held for the recovery drafts, whose event makes the page confirm,
  // and the confirmation ends the program without a third close from here.
  road.on_source = [&](const std::string& source) {
    std::lock_guard lock(seen_mutex);
    seen.push_back(source);
    if (source == "listening") {
      host.close();
    } else if (source == "battery-live:close-requested") {
      set_bench(false);  // the bench is quit
      host.close();
    } else if (source == "cloud-recovery-before-exit") {
      // The window is still open now. The page confirms after this call returns, and that is what
      // makes run() end with 0.
      finished = true;
    }
  };
  ASSERT_TRUE(host.open());
  Watchdog watchdog(host, finished);
  EXPECT_EQ(host.run(), 0);
  road.app().route({}, {});
  std::filesystem::remove_all(data_dir);
  EXPECT_TRUE(cloud::recovery::EXIT_CONFIRMED);
  // The order matters here: the drafts are asked for after the bench no longer holds the close.
  EXPECT_EQ(seen, (std::vector<std::string>{"listening", "battery-live:close-requested", "cloud-recovery-before-exit"}));
  cloud::set_up_guard(false);
  cloud::recovery::EXIT_REQUESTED = false;
  cloud::recovery::EXIT_CONFIRMED = false;
}

// The program's entry on a data directory that cannot be made: the alert
// shows over the window, and the program ends once it is dismissed, with
// the status of a failure.
TEST(WindowStartup, AFailedSetupShowsTheAlertThenEnds) {
  app::testing::FixtureTable fixture({{"/index.html", "<p></p>"}});
  const app::AssetTable table = fixture.table();
  const auto root = scratch("window-startup");
  std::filesystem::create_directories(root);
  // A regular file where a parent folder would have to be. Making root/file/data below it fails
  // with "Not a directory", even for a user whom permissions would not stop.
  std::ofstream(root / "file") << "not a folder";
  const std::string data_dir = (root / "file" / "data").string();
  // Moves the program's state folder under the test's own root, so that what the run writes there
  // is removed with it.
  setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
  // Kept to be put back: the run is the program's whole entry, and the later tests in this process
  // log through the default logger too.
  const auto logger = spdlog::default_logger();

  std::string text, secondary, title;
  // Set up before app::run, which does not return until the alert is dismissed. The poll fires in
  // the loop that shows the alert.
  MainLoopPoll read_alert([&] {
    const auto dialogs = open_dialogs(GTK_TYPE_MESSAGE_DIALOG);
    if (dialogs.empty()) return false;
    gchar* primary = nullptr;
    gchar* detail = nullptr;
    // Strings read this way are copies for the caller, so they are put into the std::strings and
    // freed.
    g_object_get(dialogs.front(), "text", &primary, "secondary-text", &detail, nullptr);
    text = primary;
    secondary = detail;
    g_free(primary);
    g_free(detail);
    title = gtk_window_get_title(GTK_WINDOW(dialogs.front()));
    // Dismisses the alert, which is what lets app::run go on to its end.
    gtk_dialog_response(GTK_DIALOG(dialogs.front()), GTK_RESPONSE_OK);
    return true;
  });
  const char* argv[] = {"corvantile-studio", "--legacy-migration", "--data-dir", data_dir.c_str()};
  EXPECT_EQ(app::run(4, const_cast<char**>(argv), table), 1);
  // spdlog::drop_all also lets go of the default logger, so the one saved above is put back after
  // it and not before.
  spdlog::drop_all();
  spdlog::set_default_logger(logger);
  unsetenv("XDG_STATE_HOME");
  std::filesystem::remove_all(root);

  EXPECT_EQ(title, "Corvantile Studio");
  EXPECT_EQ(text, "Corvantile Studio");
  // The alert names the cause with the path it concerns, and the accents and curly apostrophes of
  // the French text have to arrive whole.
  EXPECT_EQ(secondary,
            fmt::format("Corvantile Studio n’a pas pu démarrer.\n\nfilesystem error: cannot create the data directory: "
                        "Not a directory [{}]\n\nSi une mise à jour vient d’être lancée, attendez la fin de "
                        "l’installation, puis essayez de rouvrir Corvantile Studio. Si le problème persiste, "
                        "transmettez le journal de l’application à l’assistance.",
                        data_dir));
}

TEST(WindowHost, TheAlertIsAWarningDialogShowingItsTextsAsTheyAre) {
  app::testing::FixtureTable fixture({{"/index.html", "<p></p>"}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  app::testing::CommandRoad road;
  // The host is opened but never run: alert() has to turn a loop of its own until it is answered.
  app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{scratch("window-alert"), false, {}});
  ASSERT_TRUE(host.open());

  // Tags, quotes, a backslash and a percent sign followed by s: read as markup or as a printf
  // format, this text would come out changed.
  const std::string message = "Corvantile Studio n’a pas pu démarrer.\n\n<b>\"C:\\x\" 100 %s</b>\n\nFin.";
  std::string text, secondary, title;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  MainLoopPoll read_alert([&] {
    const auto dialogs = open_dialogs(GTK_TYPE_MESSAGE_DIALOG);
    if (dialogs.empty()) return false;
    GtkWidget* dialog = dialogs.front();
    gchar* primary = nullptr;
    gchar* detail = nullptr;
    // Starts at the opposite of what is expected, as `type` does above, so that a property that
    // was never read fails the test.
    gboolean markup = TRUE;
    g_object_get(dialog, "text", &primary, "secondary-text", &detail, "message-type", &type, "secondary-use-markup",
                 &markup, nullptr);
    text = primary;
    secondary = detail;
    g_free(primary);
    g_free(detail);
    EXPECT_FALSE(markup);
    title = gtk_window_get_title(GTK_WINDOW(dialog));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return true;
  });
  // Blocks until the poll has answered the dialog; the expectations below can then use what the
  // poll copied.
  EXPECT_TRUE(host.alert("Corvantile Studio", message));
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_EQ(title, "Corvantile Studio");
  EXPECT_EQ(text, "Corvantile Studio");
  EXPECT_EQ(secondary, message);
}

}  // namespace

// Work handed to the main loop from another thread while no loop runs waits
// for one, and runs on the loop's thread: any thread may acquire an idle
// context, and WebKit and GTK are only ever called from the main one.
TEST(WindowHost, WorkForTheMainThreadWaitsForTheLoopWhenNoneRuns) {
  // A default-made id stands for no thread, which is how "not run yet" is told below.
  std::thread::id ran_on;
  // The temporary thread is joined on the same line. The hand-over must thus return without
  // waiting for the work, since the loop that would run it is not turning.
  std::jthread([&] { app::on_main_thread([&] { ran_on = std::this_thread::get_id(); }); }).join();
  EXPECT_EQ(ran_on, std::thread::id()) << "run at once on the calling thread";
  // Turns the default context without blocking until nothing is ready, here on the test's own
  // thread, which is the main one.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

// Work whose completion is noted: called, or destroyed uncalled.
struct NotedWork {
  // The record has to outlive the work made from it: the note keeps a plain pointer back here,
  // used when the work is called and when it is destroyed.
  std::atomic<int> called{0};
  std::atomic<int> dropped{0};
  std::thread::id ran_on;

  std::move_only_function<void()> make() {
    struct Note {
      NotedWork* work;
      bool called = false;
      ~Note() {
        // Counts a destruction that no call came before. Work that was called and then destroyed
        // adds nothing.
        if (!called) ++work->dropped;
      }
    };
    // The note is held by a unique_ptr, so the work can be moved but not copied. A moved-from
    // callable holds no note, and the destructor counts once however often the work changes hands.
    return [note = std::unique_ptr<Note>(new Note{this})] {
      note->called = true;
      note->work->ran_on = std::this_thread::get_id();
      ++note->work->called;
    };
  }
};

// The application's work for the window's main loop (run_on_main): handed
// from a task's thread it runs on the loop's thread; still queued when the
// loop ends, it is destroyed uncalled before run() returns, while the
// application it refers to is there, and no later window's loop in the same
// process runs it; handed after that, it is refused.
TEST(WindowHost, TheApplicationsWorkRunsOnTheMainLoopUntilItEndsThenIsDroppedUncalled) {
  app::testing::FixtureTable fixture({{"/index.html", "<p>main</p>"}});
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);
  const auto data_dir = scratch("window-main-work");
  app::testing::CommandRoad road;
  std::atomic<bool> finished{false};
  // Declared outside the block below, so they are still there when the host is destroyed and while
  // the second window runs.
  NotedWork early, queued, late;
  {
    // The block ends the first host before the second one is made, as when one window follows
    // another in the same process.
    app::WindowHost host(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
    ASSERT_TRUE(host.open());
    const auto hand_over = [&host](NotedWork& work) {
      bool taken = false;
      // Joined at once, so `taken` can be read without a lock. The main thread waits here, so
      // run_on_main must queue the work and return; waiting for it to run would never end.
      std::jthread([&] { taken = host.run_on_main(work.make()); }).join();
      return taken;
    };
    // The first from a task's thread; once it has run, the second, and the
    // window gone before the loop comes back to it.
    bool handed = false;
    MainLoopPoll steps([&] {
      if (!handed) {
        handed = true;
        EXPECT_TRUE(hand_over(early));
        return false;
      }
      // Nothing is queued behind the first work until that has run, so the second cannot slip into
      // the same turn of the loop.
      if (early.called == 0) return false;
      EXPECT_TRUE(hand_over(queued));
      // Handed over and ended in one callback: the loop does not get back to its queue in between,
      // which leaves the second work still queued when run() ends.
      host.request_exit(0);
      return true;
    });
    Watchdog watchdog(host, finished);
    EXPECT_EQ(host.run(), 0);
    finished = true;
    EXPECT_EQ(early.called, 1);
    // The test's own thread, which runs the loop, and not the thread that handed the work over.
    EXPECT_EQ(early.ran_on, std::this_thread::get_id());
    EXPECT_EQ(queued.called, 0);
    // Dropped before run() returned: the host is still alive here, so its destructor cannot be
    // what did it.
    EXPECT_EQ(queued.dropped, 1) << "still queued after run()";
    // Refused work is not kept either. It is destroyed by the time the call returns, which the
    // next line counts.
    EXPECT_FALSE(hand_over(late));
    EXPECT_EQ(late.dropped, 1);
  }
  app::WindowHost next(context, road.dispatcher(), app::WindowHostOptions{data_dir, false, {}});
  ASSERT_TRUE(next.open());
  MainLoopPoll close_next([&] {
    next.request_exit(0);
    return true;
  });
  // Back to false for the second window; left true, the new watchdog would stop at once and guard
  // nothing.
  finished = false;
  Watchdog watchdog(next, finished);
  EXPECT_EQ(next.run(), 0);
  finished = true;
  // This loop has turned at least until close_next fired, time enough for work left over in the
  // context to be run by it.
  EXPECT_EQ(queued.called, 0) << "run by the next window's loop";
  std::filesystem::remove_all(data_dir);
}
