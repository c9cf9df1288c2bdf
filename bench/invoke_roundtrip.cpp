// The invoke round trip of both hosts, from the page's call to its answer,
// through the front end's own transport (web/src/api/transport.ts, compiled
// alone): a command with an empty answer (cloud_login_resume, answering
// null), alone and in a burst of 30 started together, and
// maintenance_merge_pdfs carrying 1 MiB and 40 MiB of bytes each way (one
// part, answered as it came), and the notebook PDF of 128 MiB saved through
// cahier_vt_save_pdf (the real command: a signed-in administrator, a stored
// notebook, its dialog answered with a path of this run, the file flushed
// and renamed) against maintenance_merge_pdfs carrying the same 128 MiB each
// way, the host's plain byte round trip of that size. The window host serves its page from its URI
// scheme and carries calls on its byte road (a web-process extension handing
// short bodies over in its messages, long ones in sealed memfds, outside
// WebKit's own messages); the same page also times the road those calls took
// before, a POST of the scheme ("scheme" below). The browser host serves its own page to a WebKitGTK view
// over the loopback. Three baselines in the same run: a bare WebKitGTK
// script-message round trip of the same bytes as the earlier bridge carried
// them (an array of numbers each way, as JSON text back), a bare
// custom-scheme fetch that posts the bytes and gets them back, the floor of
// the binary road, and the same fetch from a page of a bare echo server of
// this benchmark on 127.0.0.1, the browser host's floor (the empty call,
// without a body, the burst, the 1 MiB and 40 MiB calls). Every web view lives in this process, on one GTK main
// loop; each iteration is a batch timed by the page itself, reported per
// round trip; the closing lines quote the median of the repetitions of each
// road and its ratios to the baselines, then, for 40 MiB calls of each
// road (the median of three), the peak resident memory of this process over its memory before the
// call and the page faults of this process and of WebKit's. Two more lines
// show what bounds the roads here: the bare fetch's 40 MiB upload alone and
// download alone, and what a 40 MiB copy costs in this process into fresh
// memory (4 KiB pages, each trapping on its first touch), into memory already
// touched, and into fresh memory in huge pages. Nothing is left in TMPDIR.
//   xvfb-run -a build/bench/bench_invoke_roundtrip
#include "app/browser_host.hpp"
#include "app/context.hpp"
#include "app/window_host.hpp"
#include "fixture.hpp"
#include "median_reporter.hpp"
#include "memory/huge_pages.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/registry.hpp"

#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "startup/database.hpp"
#include "shell/app_state.hpp"
#include "common/record.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace commands {
void register_cahier_vt_files(shell::Registry& registry);  // commands/cahier_vt_files.cpp
}

namespace {

using nlohmann::json;

constexpr std::size_t mebibyte = std::size_t{1} << 20;

// The page's part, shared by every view: `benchRun(send, name, batch)` makes
// `batch` round trips of case `name` through `send` and answers the
// milliseconds; each answer of bytes is checked for its length.
constexpr const char* page_bench = R"js(
const bytes = (size) => Uint8Array.from({ length: size }, (_, i) => (i * 31 + (i >> 11)) & 255);
// Case: command, arguments, length of the answer's bytes, calls started together.
const cases = {
  empty: ['cloud_login_resume', {}, 0, 1],
  burst: ['cloud_login_resume', {}, 0, 30],
  mebibyte: ['maintenance_merge_pdfs', { parts: [bytes(1 << 20)] }, 1 << 20, 1],
  forty: ['maintenance_merge_pdfs', { parts: [bytes(40 << 20)] }, 40 << 20, 1],
};
// The 128 MiB cases, filled without an array of numbers: a PDF header, then the same pattern.
const filled = (size) => {
  const out = new Uint8Array(size);
  for (let i = 0; i < size; i++) out[i] = (i * 31 + (i >> 11)) & 255;
  out.set([0x25, 0x50, 0x44, 0x46, 0x2d]);
  return out;
};
const large = filled(128 << 20);
cases.saved = ['cahier_vt_save_pdf', { cahierId: '6f0b7c1e-3d2a-4c5b-9e8f-0a1b2c3d4e5f', bytes: large, fileName: 'Cahier VT' }, 0, 1];
cases.large = ['maintenance_merge_pdfs', { parts: [large] }, 128 << 20, 1];
window.benchRun = async (send, name, batch) => {
  const [command, args, size, together] = cases[name];
  const check = (answer) => {
    if (size > 0 && answer?.byteLength !== size) throw new Error(`answer of ${answer?.byteLength} bytes, not ${size}`);
  };
  const started = performance.now();
  for (let i = 0; i < batch; i++) {
    if (together === 1) check(await send(command, args));
    else (await Promise.all(Array.from({ length: together }, () => send(command, args)))).forEach(check);
  }
  return performance.now() - started;
};
)js";

// The hosts' page: batches on the event "bench:run", times reported through
// map_kml_load; in the window host, a batch with `scheme` posts its calls
// through the scheme as the transport did before the byte road.
constexpr const char* host_script = R"js(
import { callBody, invoke, listen } from '/transport.js';
const bridge = window.__CORVANTILE_BRIDGE__;
const road = bridge.host;
if (road === 'window' && typeof bridge.invokeBytes !== 'function') throw new Error('no byte road in the window host');
const overScheme = async (command, args) => {
  const { body, type } = callBody(args);
  const response = await bridge.invoke(command, body, type);
  const answer = (response.headers.get('Content-Type') ?? '').startsWith('application/octet-stream')
    ? new Uint8Array(await response.arrayBuffer())
    : await response.json();
  if (!response.ok) throw new Error(String(answer));
  return answer;
};
await listen('bench:run', async ({ name, batch, scheme }) => {
  const milliseconds = await window.benchRun(scheme ? overScheme : invoke, name, batch);
  await invoke('map_kml_load', { source: JSON.stringify({ road, milliseconds }) });
});
await invoke('map_kml_load', { source: JSON.stringify({ road, ready: true }) });
)js";

// The bare message road, as the earlier bridge carried bytes: an array of
// numbers in the message, the answer as the JSON text of one.
constexpr const char* message_send = R"js(
(command, args) => window.webkit.messageHandlers.bare
  .postMessage({ command, args: { parts: (args.parts ?? []).map((part) => Array.from(part)) } })
  .then((reply) => { const answer = JSON.parse(reply); return answer === null ? null : Uint8Array.from(answer); })
)js";

// The bare fetch road: the bytes as the body (none for a call without bytes),
// the answer as an array buffer.
constexpr const char* fetch_send = R"js(
(command, args) => fetch('/echo', { method: 'POST', body: args.parts?.[0] })
  .then((response) => response.arrayBuffer())
)js";

// Its two halves: the bytes posted with an empty answer, and as many bytes
// answered to an empty post (each then answers the bytes it carried).
constexpr const char* upload_send = R"js(
(command, args) => fetch('/up', { method: 'POST', body: args.parts[0] })
  .then((response) => response.arrayBuffer()).then(() => args.parts[0])
)js";
constexpr const char* download_send = R"js(
(command, args) => fetch(`/down/${args.parts[0].length}`, { method: 'POST' }).then((response) => response.arrayBuffer())
)js";

// Runs `work` on the main loop.
void on_main_loop(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One batch's time in milliseconds, handed from the main loop to the benchmark thread.
class Batch {
 public:
  void start() {
    std::lock_guard lock(mutex_);
    promise_ = std::promise<double>();
    result_ = promise_.get_future();
  }
  void finish(double milliseconds) {
    std::lock_guard lock(mutex_);
    promise_.set_value(milliseconds);
  }
  double wait() { return result_.get(); }

 private:
  std::mutex mutex_;
  std::promise<double> promise_;
  std::future<double> result_;
};

struct Bench {
  app::WindowHost* window_host = nullptr;
  app::BrowserHost* browser_host = nullptr;
  WebKitWebView* message_view = nullptr;
  WebKitWebView* fetch_view = nullptr;
  WebKitWebView* loopback_view = nullptr;
  Batch batch;
  std::map<std::string, std::promise<void>> ready;  // by road
} bench;

// The host roads: the window host ("window", its scheme alone: "scheme") and the browser host.
void run_on_host(std::string_view road, const char* name, int batch) {
  const std::string payload = json{{"name", name}, {"batch", batch}, {"scheme", road == "scheme"}}.dump();
  if (road == "browser") {
    bench.browser_host->emit("bench:run", payload);
  } else {
    bench.window_host->emit("bench:run", payload);
  }
}

void through_host(benchmark::State& state, const char* road, const char* name, int batch) {
  for (auto _ : state) {
    bench.batch.start();
    run_on_host(road, name, batch);
    state.SetIterationTime(bench.batch.wait() / 1000.0 / batch);
  }
}

// Ends a batch of the bare road named by `road`.
void finish_bare_batch(GObject* view, GAsyncResult* result, gpointer road) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    fmt::print(stderr, "bare batch of the {} road failed: {}\n", static_cast<const char*>(road), error->message);
    std::abort();
  }
  bench.batch.finish(jsc_value_to_double(value));
  g_object_unref(value);
}

// The page's send function of a bare road.
const char* bare_send(std::string_view road) {
  if (road == "message") return message_send;
  if (road == "upload") return upload_send;
  if (road == "download") return download_send;
  return fetch_send;
}

void through_bare(benchmark::State& state, const char* road, const char* name, int batch) {
  const std::string_view bare = road;
  WebKitWebView* view = bare == "message"    ? bench.message_view
                        : bare == "loopback" ? bench.loopback_view
                                             : bench.fetch_view;
  const std::string script = fmt::format("return await window.benchRun({}, '{}', {});", bare_send(road), name, batch);
  for (auto _ : state) {
    bench.batch.start();
    on_main_loop([view, script, road] {
      webkit_web_view_call_async_javascript_function(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                     finish_bare_batch, const_cast<char*>(road));
    });
    state.SetIterationTime(bench.batch.wait() / 1000.0 / batch);
  }
}

// Road and case of each benchmark, as its function name says them.
void register_benchmarks() {
  struct Case {
    const char* name;
    int batch;
    int iterations;
  };
  const Case cases[] = {{"empty", 200, 20}, {"burst", 10, 10}, {"mebibyte", 2, 3}, {"forty", 1, 2}};
  // The saved notebook and its baseline: one trip each, through both hosts' byte roads.
  for (const char* name : {"saved", "large"})
    for (const char* road : {"window", "browser"})
      benchmark::RegisterBenchmark(fmt::format("{}/{}", road, name).c_str(), through_host, road, name, 1)
          ->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
  for (const Case& c : cases) {
    for (const char* road : {"window", "scheme", "browser"}) {
      benchmark::RegisterBenchmark(fmt::format("{}/{}", road, c.name).c_str(), through_host, road, c.name, c.batch)
          ->UseManualTime()->Iterations(c.iterations)->Unit(benchmark::kMicrosecond);
    }
    for (const char* road : {"message", "fetch", "loopback", "upload", "download"}) {
      const std::string_view bare = road;
      // The message road at 40 MiB takes about a minute a trip: its 1 MiB figure tells the same.
      if (bare == "message" && std::string_view(c.name) == "forty") continue;
      if ((bare == "upload" || bare == "download") && std::string_view(c.name) != "forty") continue;
      benchmark::RegisterBenchmark(fmt::format("{}/{}", road, c.name).c_str(), through_bare, road, c.name, c.batch)
          ->UseManualTime()->Iterations(c.iterations)->Unit(benchmark::kMicrosecond);
    }
  }
}

// The message baseline's handler: answers the bytes of the message as the
// JSON text of an array of numbers, null for a message without any.
gboolean reply_bytes(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* args = jsc_value_object_get_property(message, "args");
  JSCValue* parts = jsc_value_object_get_property(args, "parts");
  JSCValue* first = jsc_value_object_get_property_at_index(parts, 0);
  char* text = jsc_value_is_undefined(first) ? nullptr : jsc_value_to_json(first, 0);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), text ? text : "null");
  webkit_script_message_reply_return_value(reply, answer);
  g_free(text);
  for (JSCValue* value : {answer, first, parts, args}) g_object_unref(value);
  return TRUE;
}

// The fetch baseline's scheme: the page on GET, the posted bytes sent back on POST.
void serve_bare_scheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  GBytes* answer = nullptr;
  const char* type = "application/octet-stream";
  if (method == "POST") {
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    auto* bytes = new std::vector<std::uint8_t>();
    if (body != nullptr) {
      std::uint8_t chunk[1 << 16];
      for (gssize got; (got = g_input_stream_read(body, chunk, sizeof chunk, nullptr, nullptr)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + got);
      g_object_unref(body);
    }
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path == "/up") bytes->clear();
    if (path.starts_with("/down/")) bytes->assign(std::stoul(std::string(path.substr(6))), 7);
    answer = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
                                        bytes);
  } else {
    static const std::string page = fmt::format("<!doctype html><script>{}</script>", page_bench);
    answer = g_bytes_new_static(page.data(), page.size());
    type = "text/html";
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(answer);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(answer)), type);
  g_object_unref(stream);
  g_bytes_unref(answer);
}

void on_bare_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer road) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  bench.ready[static_cast<const char*>(road)].set_value();
}

WebKitWebView* show(WebKitWebView* view, const char* road) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_bare_loaded), const_cast<char*>(road));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  return view;
}

// The message baseline: a plain web view whose page posts to a handler with reply.
WebKitWebView* message_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(reply_bytes), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();  // nothing stored on disk
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  bench.message_view = view;
  show(view, "message");
  webkit_web_view_load_html(view, fmt::format("<!doctype html><script>{}</script>", page_bench).c_str(),
                            "http://localhost/");
  return view;
}

// The fetch baseline: a plain web view on a scheme of its own.
WebKitWebView* fetch_view() {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", serve_bare_scheme, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bare");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  bench.fetch_view = view;
  show(view, "fetch");
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  return view;
}

// The loopback baseline: an HTTP/1.1 server on 127.0.0.1 of one thread that
// polls its connections, the least a round trip over the loopback takes (the
// page's client opens a connection for each POST): the page on GET, and
// every POST answered with its body.
class EchoServer {
 public:
  EchoServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || wake_ < 0) {
      fmt::print(stderr, "echo server: {}\n", std::strerror(errno));
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~EchoServer() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(listener_);
    ::close(wake_);
  }
  std::string address() const { return fmt::format("http://127.0.0.1:{}/", port_); }

 private:
  // Past these a request ends its connection: the largest body of the run is 40 MiB.
  static constexpr std::size_t max_head = 16 << 10;
  static constexpr std::size_t max_body = 64 << 20;

  struct Peer {
    explicit Peer(int socket) : fd(socket) {}
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
      if (fd >= 0) ::close(fd);
    }
    int fd;
    std::string received;
    std::deque<std::string> unsent;  // answers' heads and bodies, in order
  };

  void run() {
    std::vector<std::unique_ptr<Peer>> peers;
    std::vector<pollfd> polled;
    while (!stopping_) {
      polled = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& peer : peers)
        polled.push_back({peer->fd, static_cast<short>(POLLIN | (peer->unsent.empty() ? 0 : POLLOUT)), 0});
      if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return;
      for (std::size_t i = 0; i < peers.size(); ++i)
        if (polled[i + 2].revents != 0 && !serve(*peers[i])) peers[i].reset();
      std::erase(peers, nullptr);
      if (polled[1].revents & POLLIN) {
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          const int on = 1;
          ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          // The request usually comes with the connection.
          auto peer = std::make_unique<Peer>(fd);
          if (serve(*peer)) peers.push_back(std::move(peer));
        }
      }
    }
  }

  // Reads what has come, answers every whole request, sends what the socket
  // takes; false once the connection has ended or broken a bound.
  static bool serve(Peer& peer) {
    static thread_local std::vector<char> chunk(std::size_t{1} << 20);
    for (;;) {
      const auto got = ::recv(peer.fd, chunk.data(), chunk.size(), 0);
      if (got > 0) peer.received.append(chunk.data(), static_cast<std::size_t>(got));
      if (got == 0) return false;
      if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        break;
      }
    }
    for (;;) {
      const std::size_t end = peer.received.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (peer.received.size() > max_head) return false;
        break;
      }
      std::string head = peer.received.substr(0, end);
      std::ranges::transform(head, head.begin(), [](unsigned char c) { return std::tolower(c); });
      const std::size_t field = head.find("\r\ncontent-length:");
      std::size_t length = 0;
      if (field != std::string::npos) {
        const char* digits = head.c_str() + field + 17;
        while (*digits == ' ') ++digits;
        const auto [past, error] = std::from_chars(digits, head.c_str() + head.size(), length);
        if (error != std::errc() || past == digits || length > max_body) return false;
      }
      if (peer.received.size() < end + 4 + length) break;
      const bool post = head.starts_with("post ");
      static const std::string page = fmt::format("<!doctype html><script>{}</script>", page_bench);
      std::string body = post ? peer.received.substr(end + 4, length) : page;
      peer.received.erase(0, end + 4 + length);
      peer.unsent.push_back(fmt::format("HTTP/1.1 200 OK\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n",
                                        post ? "application/octet-stream" : "text/html", body.size()));
      if (!body.empty()) peer.unsent.push_back(std::move(body));
    }
    while (!peer.unsent.empty()) {
      std::string& next = peer.unsent.front();
      const auto sent = ::send(peer.fd, next.data(), next.size(), MSG_NOSIGNAL);
      if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      next.erase(0, static_cast<std::size_t>(sent));
      if (next.empty()) peer.unsent.pop_front();
    }
    return true;
  }

  int listener_ = -1;
  int wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// A plain web view on the echo server's page.
void loopback_view(const std::string& address) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  bench.loopback_view = view;
  show(view, "loopback");
  webkit_web_view_load_uri(view, address.c_str());
}

// The browser host's page in a plain web view, over the loopback.
void browser_view(const std::string& address) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  g_object_unref(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, address.c_str());
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Kilobytes of a line "Name:   N kB" of /proc/self/status.
std::size_t status_kilobytes(std::string_view name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(name)) return std::stoul(line.substr(name.size() + 1));
  return 0;
}

// Minor page faults so far of this process, and of the processes it started (WebKit's).
struct Faults {
  std::size_t own = 0;
  std::size_t started = 0;
};

Faults page_faults() {
  std::map<long, std::pair<long, std::size_t>> processes;  // pid: parent, minor faults
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = file_text(entry.path() / "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // After the name: state, parent, group, session, terminal, terminal group, flags, minor faults.
    std::istringstream fields(stat.substr(name_end + 1));
    std::string state;
    long parent = 0;
    long skipped = 0;
    std::size_t minor = 0;
    fields >> state >> parent;
    for (int i = 0; i < 5; ++i) fields >> skipped;
    fields >> minor;
    processes[std::stol(pid)] = {parent, minor};
  }
  const long self = ::getpid();
  Faults faults{processes[self].second, 0};
  std::vector<long> parents{self};
  while (!parents.empty()) {
    const long parent = parents.back();
    parents.pop_back();
    for (const auto& [pid, process] : processes) {
      if (process.first != parent) continue;
      faults.started += process.second;
      parents.push_back(pid);
    }
  }
  return faults;
}

struct Trip {
  double peak = 0;    // over the payload
  double shared = 0;  // the machine's shared memory at its highest, over its level before, over the payload
  Faults faults;      // during the call
};

// Kilobytes of shared memory of the whole machine (memfds among them, which
// no process counts as resident while none maps them).
std::size_t shared_kilobytes() {
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);)
    if (line.starts_with("Shmem:")) return std::stoul(line.substr(6));
  return 0;
}

// Above the resident memory before it, the peak during one 40 MiB call of
// `road`, and the page faults of the call.
Trip forty_mebibyte_trip(const char* road) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // the peak starts again from now
  const std::size_t before = status_kilobytes("VmRSS:");
  const Faults faults_before = page_faults();
  const std::size_t shared_before = shared_kilobytes();
  std::atomic<std::size_t> shared_peak = shared_before;
  std::jthread sampler([&shared_peak](std::stop_token stop) {
    while (!stop.stop_requested()) {
      shared_peak = std::max<std::size_t>(shared_peak, shared_kilobytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  bench.batch.start();
  if (std::string_view(road) != "fetch") {
    run_on_host(road, "forty", 1);
  } else {
    const std::string script = fmt::format("return await window.benchRun({}, 'forty', 1);", fetch_send);
    on_main_loop([script] {
      webkit_web_view_call_async_javascript_function(bench.fetch_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                                     nullptr, finish_bare_batch, const_cast<char*>("fetch"));
    });
  }
  bench.batch.wait();
  sampler.request_stop();
  sampler.join();
  const std::size_t peak = status_kilobytes("VmHWM:");
  const Faults faults_after = page_faults();
  const auto over_payload = [](std::size_t kilobytes) {
    return static_cast<double>(kilobytes) * 1024.0 / static_cast<double>(40 * mebibyte);
  };
  return {over_payload(peak > before ? peak - before : 0),
          over_payload(shared_peak > shared_before ? shared_peak - shared_before : 0),
          {faults_after.own - faults_before.own, faults_after.started - faults_before.started}};
}

// Milliseconds of one copy of `source`, the median of five: into fresh memory
// (`huge`: advised huge pages first), or into one buffer touched before.
double copy_milliseconds(const std::vector<std::uint8_t>& source, bool fresh, bool huge) {
  std::vector<double> times;
  std::vector<std::uint8_t> touched(source.size(), 1);
  for (int i = 0; i < 5; ++i) {
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<std::uint8_t[]> buffer;  // left as the allocator gives it
    std::uint8_t* into = touched.data();
    if (fresh) {
      buffer.reset(new std::uint8_t[source.size()]);
      if (huge) memory::advise_huge_pages(buffer.get(), source.size());
      into = buffer.get();
    }
    std::memcpy(into, source.data(), source.size());
    benchmark::DoNotOptimize(into);
    benchmark::ClobberMemory();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  std::ranges::sort(times);
  return times[times.size() / 2];
}

}  // namespace

constexpr const char* saved_notebook = "6f0b7c1e-3d2a-4c5b-9e8f-0a1b2c3d4e5f";

// The state the save command reads: an administrator signed in and one stored notebook of its project.
std::shared_ptr<shell::AppState> signed_in_desk(const std::filesystem::path& database_file) {
  cloud::set_up_guard(false);
  auto state = std::make_shared<shell::AppState>(startup::open_database(database_file.string()));
  state->with_store("", [](shell::Store& store) {
    domain::User user;
    user.id = "0c9a5a52-7f3e-4b8a-9d2e-5f1c3b7a9e11";
    user.first_name = "Jean";
    user.last_name = "DUPONT";
    user.username = "jdupont";
    user.role = domain::Role::admin;
    store.connection.execute("INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
                             "VALUES(?1,'Jean','DUPONT','jdupont','x','admin','t')",
                             user.id);
    constexpr const char* project = "32cc2b5b-1a03-4616-b0d0-b7aad976d6ed";
    store.connection.execute("INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
                             "VALUES(?1,'Chantier','P-1','active','{}',?2,'t','t')",
                             project, user.id);
    sync_protocol::cahier_vt::CahierVt notebook;
    notebook.header.number = "VT-128";
    store.connection.execute("INSERT INTO cahiers_vt(id,project_id,revision,payload,updated_at) VALUES(?1,?2,1,?3,'t')",
                             saved_notebook, project, common::to_text(notebook));
    store.session = shell::Session{user, store.clock().monotonic()};
  });
  return state;
}

int main(int argc, char** argv) {
  // Each case is repeated, the repetitions of all cases interleaved, so that
  // a busy moment of the machine does not fall on one road only; flags on
  // the command line come after these and win.
  std::vector<char*> arguments{argv[0], const_cast<char*>("--benchmark_repetitions=5"),
                               const_cast<char*>("--benchmark_enable_random_interleaving=true"),
                               const_cast<char*>("--benchmark_report_aggregates_only=true")};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  int argument_count = static_cast<int>(arguments.size());
  benchmark::Initialize(&argument_count, arguments.data());
  if (!gtk_init_check(nullptr, nullptr)) {
    fmt::print(stderr, "No display: run under xvfb-run -a\n");
    return 1;
  }
  register_benchmarks();
  app::testing::FixtureTable fixture({
      {"/index.html", "<!doctype html><html><head><script type=\"module\" src=\"/bench.js\"></script>"
                      "<script type=\"module\" src=\"/main.js\"></script></head><body></body></html>"},
      {"/bench.js", page_bench},
      {"/main.js", host_script},
      {"/transport.js", file_text(BRIDGE_TEST_FILES "/transport.js")},
  });
  const app::AssetTable table = fixture.table();
  const app::Context context = app::build_context(table);

  const auto data_dir = std::filesystem::temp_directory_path() / fmt::format("bench-invoke-{}", ::getpid());
  std::filesystem::create_directories(data_dir);
  shell::App application;
  application.states().manage(signed_in_desk(data_dir / "bench.sqlite"));
  // Every save dialog answers the same path: each saved notebook replaces the last.
  application.route_dialogs([target = (data_dir / "cahier.pdf").string()](shell::SaveDialog, auto done) { done(target); });
  shell::Registry registry(application);
  commands::register_cahier_vt_files(registry);
  registry.serve("cloud_login_resume", [](shell::App&) {});
  registry.serve("maintenance_merge_pdfs", [](shell::App&, std::vector<shell::Bytes> parts) {
    return shell::RawBytes{parts.empty() ? shell::Bytes() : std::move(parts.front())};
  });
  registry.serve("map_kml_load", [](std::string source) {
    const json seen = json::parse(source);
    if (seen.contains("ready")) {
      bench.ready[seen["road"].get<std::string>()].set_value();
    } else {
      bench.batch.finish(seen["milliseconds"].get<double>());
    }
    return json(nullptr);
  });
  for (const char* road : {"window", "browser", "message", "fetch", "loopback"}) bench.ready[road];
  shell::Dispatcher window_dispatcher(context.access_table, registry);
  shell::Dispatcher browser_dispatcher(context.access_table, registry);

  app::WindowHost host(context, window_dispatcher, app::WindowHostOptions{data_dir, false, {}});
  app::BrowserHost browser(context, browser_dispatcher, {});
  if (!host.open()) return 1;
  bench.window_host = &host;
  bench.browser_host = &browser;
  std::thread browser_runner([&] { browser.run(); });
  browser_view(browser.address());
  message_view();
  fetch_view();
  EchoServer echo;
  loopback_view(echo.address());

  std::thread runner([&] {
    for (auto& [road, ready] : bench.ready) ready.get_future().wait();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The median per round trip, in milliseconds, of `road` on case `name` (reported in microseconds).
    const auto median = [&](const char* road, const char* name) {
      const auto found = reporter.median.find(fmt::format("{}/{}", road, name));
      return found == reporter.median.end() ? 0.0 : found->second / 1e3;
    };
    fmt::print("\nMedian of the repetitions, per round trip:\n");
    for (const char* name : {"empty", "burst", "mebibyte", "forty"}) {
      const double message = median("message", name);
      const double fetch = median("fetch", name);
      for (const char* road : {"window", "scheme", "browser"}) {
        const double through = median(road, name);
        const std::string_view which = road == std::string_view("scheme") ? "window host's scheme alone"
                                      : road == std::string_view("window") ? "window host"
                                                                          : "browser host";
        std::string line = fmt::format("{:>8} through the {}: {:.3f} ms", name, which, through);
        if (message > 0) line += fmt::format(", {:.3f}x the bare message ({:.3f} ms)", through / message, message);
        if (fetch > 0) line += fmt::format(", {:.3f}x the bare fetch ({:.3f} ms)", through / fetch, fetch);
        const double loopback = road == std::string_view("browser") ? median("loopback", name) : 0;
        if (loopback > 0)
          line += fmt::format(", {:.3f}x the bare loopback fetch ({:.3f} ms)", through / loopback, loopback);
        fmt::print("{}\n", line);
      }
    }
    for (const char* road : {"window", "browser"}) {
      const double saved = median(road, "saved");
      const double large = median(road, "large");
      if (large > 0)
        fmt::print("   saved through the {} host: {:.1f} ms for a 128 MiB notebook PDF, {:.3f}x its plain 128 MiB round "
                   "trip ({:.1f} ms)\n",
                   road, saved, saved / large, large);
    }
    for (const char* road : {"upload", "download"}) {
      const double half = median(road, "forty");
      if (half > 0) fmt::print("{:>8} alone through the bare fetch: {:.3f} ms\n", road, half);
    }
    // The peak depends on how WebKit's copies and ours overlap in time: three calls of each road, interleaved.
    constexpr int trips = 3;
    std::map<std::string, std::vector<Trip>> measured;
    for (int i = 0; i < trips; ++i)
      for (const char* road : {"window", "scheme", "browser", "fetch"}) measured[road].push_back(forty_mebibyte_trip(road));
    fmt::print("\nOne 40 MiB call each way, median of {} calls [lowest, highest]: peak resident memory of this\n"
               "process over its memory before the call; the machine's shared memory at its highest during the\n"
               "call over its level before (sampled each millisecond; memfds are counted there, not in any\n"
               "process while unmapped; other programs move it too); page faults of this process and of\n"
               "WebKit's processes (the payload is {} pages of 4 KiB):\n",
               trips, 40 * mebibyte / 4096);
    for (const char* road : {"window", "scheme", "browser", "fetch"}) {
      std::vector<Trip>& calls = measured[road];
      const auto middle = [&](auto field) {
        std::ranges::sort(calls, {}, field);
        return std::pair{calls[trips / 2], std::pair{field(calls.front()), field(calls.back())}};
      };
      const auto [by_faults, fault_range] = middle([](const Trip& trip) { return trip.faults.own + trip.faults.started; });
      const auto [by_peak, peak_range] = middle([](const Trip& trip) { return trip.peak; });
      const auto [by_shared, shared_range] = middle([](const Trip& trip) { return trip.shared; });
      fmt::print("{:>8}: {:.2f}x the payload [{:.2f}, {:.2f}]; shared memory {:.2f}x [{:.2f}, {:.2f}]; {} faults here, "
                 "{} in WebKit's processes\n",
                 road, by_peak.peak, peak_range.first, peak_range.second, by_shared.shared, shared_range.first,
                 shared_range.second, by_faults.faults.own, by_faults.faults.started);
    }
    const std::vector<std::uint8_t> source(40 * mebibyte, 3);
    fmt::print("\nOne 40 MiB copy in this process (median of 5): {:.1f} ms into fresh memory, {:.1f} ms into memory "
               "touched before, {:.1f} ms into fresh memory in huge pages\n",
               copy_milliseconds(source, true, false), copy_milliseconds(source, false, false),
               copy_milliseconds(source, true, true));
    std::fflush(stdout);
    browser.stop();
    host.request_exit(0);
  });
  const int status = host.run();
  runner.join();
  browser_runner.join();
  std::filesystem::remove_all(data_dir);
  return status;
}
