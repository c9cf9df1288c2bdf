// Every request passes the gate on its head first (Host, Origin, then the
// secret; for an invoke the key and the size of its body), before a byte of
// its body is read; then one of three routes: invokes, the event stream, and
// the assets through the same serving function as the window. The thread of
// run() is the reader of the loopback server (app/loopback_server.hpp): an
// invoke is taken and dispatched there, and the thread that answers it
// writes its answer, as far as the socket takes it at once, a worker the
// rest. Only a binary body too long to be read on the reader goes to a
// worker first, which posts the call to the thread of run() and waits for
// its answer; the other requests are served on the workers.
#include "app/browser_host.hpp"

#include "app/asset_serving.hpp"
#include "app/call_wire.hpp"
#include "app/loopback_server.hpp"
#include "app/platform_calls.hpp"
#include "app/secrets.hpp"
#include "domain/log.hpp"
#include "shell/dispatcher.hpp"
#include "shell/printing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace app {

namespace {

constexpr const char* loopback_address = "127.0.0.1";
constexpr std::string_view cookie_name = "corvantile_secret";

// What a request refused at the gate receives.
constexpr std::string_view refusal_page =
    "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Accès refusé</title></head>"
    "<body><h1>Accès refusé</h1><p>Cette adresse ne s’ouvre qu’avec le lien affiché au lancement de Corvantile "
    "Studio.</p></body></html>\n";

using loopback::Head;
using loopback::Response;

Response http_answer(int status, std::string body, std::string_view type) {
  Response response;
  response.status = status;
  response.headers = {{"Content-Type", std::string(type)}, {"X-Content-Type-Options", "nosniff"}};
  response.body = std::move(body);
  return response;
}

Response refusal_response() {
  Response response = http_answer(403, std::string(refusal_page), "text/html; charset=utf-8");
  response.headers.emplace_back("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2").
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    if (pair.starts_with(name) && pair.substr(name.size()).starts_with('='))
      return pair.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The printed address without its secret: the page's own parameters (such as "terrain=1") stay.
std::string without_secret(std::string_view target) {
  const std::size_t question = target.find('?');
  std::string kept(target.substr(0, question));
  if (question == std::string_view::npos) return kept;
  std::string_view rest = target.substr(question + 1);
  char separator = '?';
  while (!rest.empty()) {
    const std::size_t end = rest.find('&');
    const std::string_view pair = rest.substr(0, end);
    if (!pair.empty() && pair.substr(0, pair.find('=')) != "secret") {
      kept += separator;
      kept += pair;
      separator = '&';
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return kept;
}

// "data:" lines of one server-sent event; a line break in the data starts a new line.
std::string event_frame(std::string_view data) {
  std::string frame;
  for (;;) {
    const std::size_t end = data.find('\n');
    frame += "data: ";
    frame += data.substr(0, end);
    frame += '\n';
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return frame + '\n';
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The bridge of the top-level page: the page's one way to call and to open
// the event stream, adding the key. It keeps its own fetch and EventSource,
// so that nothing the page does later can reach the key.
std::string bridge_script(std::string_view key) {
  return fmt::format(R"js((() => {{
  const key = {0};
  const send = window.fetch.bind(window);
  const Source = window.EventSource;
  Object.defineProperty(window, '__CORVANTILE_BRIDGE__', {{
    value: Object.freeze({{
      host: 'browser',
      // Without arguments, neither body (the client would write it apart from the head) nor type.
      invoke: (command, body, type) => send('{2}' + encodeURIComponent(command), body === {3}
        ? {{ method: 'POST', headers: {{ '{1}': key }} }}
        : {{ method: 'POST', headers: {{ 'Content-Type': type, '{1}': key }}, body }}),
      events: () => new Source('/__events?key=' + encodeURIComponent(key)),
    }}),
  }});
}})();)js",
                     json_string(key), key_header, invoke_path, json_string(no_arguments));
}

// The CSP hash source of an inline script: 'sha256-' and the base64 digest.
std::string script_hash_source(std::string_view script) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[2 * EVP_MAX_MD_SIZE];
  const int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return fmt::format("'sha256-{}'", std::string_view(reinterpret_cast<const char*>(base64), written));
}

// `policy` with `source` added to its script-src directive.
ContentSecurityPolicy with_script_source(const ContentSecurityPolicy& policy, const std::string& source) {
  ContentSecurityPolicy amended = policy;
  for (CspDirective& directive : amended)
    if (directive.name == "script-src") directive.sources.push_back(source);
  return amended;
}

// The HTML page with `script` as its first inline script: after the opening
// head tag, or before everything when it has none.
std::string with_bridge(std::string page, std::string_view script) {
  const std::string tag = fmt::format("<script>{}</script>", script);
  std::size_t at = page.find("<head");
  if (at != std::string::npos) at = page.find('>', at);
  page.insert(at == std::string::npos ? 0 : at + 1, tag);
  return page;
}

using Work = std::move_only_function<void()>;
// Where an invoke's answer goes, on the thread that answers it.
using Answered = std::move_only_function<void(Response)>;

// Up to this length a binary call body is read on the server's reader
// thread; a longer one, whose byte strings are copied out, on a worker.
constexpr std::size_t binary_body_on_reader = std::size_t{64} << 10;

// The page's window as the caller of print_ite: the host has no screen, so a
// print request (its bytes checked by the command) is only recorded.
struct RecordingWindow final : shell::Window, shell::PrintingWindow {
  std::atomic<std::size_t> print_requests = 0;
  bool post_print(shell::Bytes bytes) override {
    ++print_requests;
    domain::logger()->info("Print request of {} bytes (browser host: no print dialog)", bytes.size());
    return true;
  }
};

}  // namespace

struct BrowserHost::State final : Platform {
  State(const Context& context_, shell::Dispatcher& dispatcher_, BrowserHostOptions options_)
      : context(context_),
        dispatcher(dispatcher_),
        options(std::move(options_)),
        bridge(bridge_script(key)),
        page_policy(framed_by_nobody(context.content_security_policy)),
        bridge_policy(with_script_source(page_policy, script_hash_source(bridge))) {}

  // No page of this host may be framed: its own policy frames no page of its own origin.
  static ContentSecurityPolicy framed_by_nobody(ContentSecurityPolicy policy) {
    policy.push_back({"frame-ancestors", {"'none'"}});
    return policy;
  }

  // The window calls only keep what they were told: the page is shown by a
  // browser that the host does not own.
  void show_file_dialog(FileDialog, DialogDone done) override {
    std::vector<std::string> answer;
    if (!options.dialog_answers.empty()) {
      answer = std::move(options.dialog_answers.front());
      options.dialog_answers.pop_front();
    }
    done(std::move(answer));
  }
  void set_theme(std::optional<Theme> chosen) override { theme = chosen; }
  void set_fullscreen(bool on) override { fullscreen = on; }
  bool is_fullscreen() override { return fullscreen; }
  void request_user_attention(std::optional<Attention> requested) override { attention = requested; }
  void set_zoom(double factor) override { zoom = factor; }

  const Context& context;
  shell::Dispatcher& dispatcher;
  BrowserHostOptions options;
  std::string secret = random_hex_key();
  std::string key = random_hex_key();
  std::string bridge;
  ContentSecurityPolicy page_policy;
  ContentSecurityPolicy bridge_policy;
  int port = 0;
  std::string origin;
  std::vector<std::string> admitted_hosts;  // the Host values: "127.0.0.1:PORT", "localhost:PORT"
  EventListeners listeners;
  std::optional<Theme> theme;
  bool fullscreen = false;
  std::optional<Attention> attention;
  double zoom = 1.0;
  RecordingWindow window;

  // Work for the thread of run(), which is the server's reader: the calls
  // of a worker, the exit requests.
  std::mutex work_mutex;
  std::deque<Work> work;
  bool ending = false;  // under work_mutex
  int exit_status = 0;
  std::atomic<std::thread::id> run_thread;

  // Last: it stops, and stops calling this state, before the rest goes.
  std::unique_ptr<loopback::Server> server;

  ~State() {
    OPENSSL_cleanse(secret.data(), secret.size());
    OPENSSL_cleanse(key.data(), key.size());
  }

  // Runs `job` on the thread of run(); dropped, with what it holds, once
  // that thread has ended.
  bool post(Work job) {
    {
      std::lock_guard lock(work_mutex);
      if (ending) return false;
      work.push_back(std::move(job));
    }
    // On that thread already (a call taken by the reader), it runs once the reader has read what came.
    if (std::this_thread::get_id() != run_thread) server->wake_reader();
    return true;
  }

  void end(int status) {
    {
      std::lock_guard lock(work_mutex);
      if (ending) return;
      ending = true;
      exit_status = status;
    }
    server->wake_reader();
  }

  // Runs the work posted so far; false once the host is ending.
  bool run_work() {
    std::unique_lock lock(work_mutex);
    while (!ending && !work.empty()) {
      Work job = std::move(work.front());
      work.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
    return !ending;
  }

  // On the server's reader thread, before the body: the refusals of the gate.
  std::optional<Response> admit(const Head& head) const {
    const auto host = head.header("host");
    if (!host || std::ranges::find(admitted_hosts, *host) == admitted_hosts.end())
      return refusal_response();  // DNS rebinding
    if (const auto page_origin = head.header("origin"); page_origin && *page_origin != origin) return refusal_response();
    if (head.method != "GET" && head.method != "POST") return refusal_response();

    const auto cookie = cookie_value(head.header("cookie").value_or(""), cookie_name);
    if (!cookie || !same_key(*cookie, secret)) {
      // The printed address: the secret moves into the cookie, and out of the address bar.
      if (head.method == "GET" && same_key(head.parameter("secret"), secret)) {
        Response moved = http_answer(303, {}, "text/plain; charset=utf-8");
        moved.headers.emplace_back("Location", without_secret(head.target));
        moved.headers.emplace_back("Set-Cookie",
                                   fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict", cookie_name, secret));
        return moved;
      }
      return refusal_response();
    }
    if (head.method == "GET") {
      if (head.content_length > 0) return http_answer(400, "Bad Request", "text/plain; charset=utf-8");
      return std::nullopt;
    }
    // A call: the key, and a body within the bound, before the body is read.
    if (!head.path.starts_with(invoke_path) || head.path.size() == invoke_path.size()) return refusal_response();
    if (!same_key(head.header("x-corvantile-key").value_or(""), key)) return refusal_response();
    if (head.content_length > shell::max_call_payload)
      return http_answer(413,
                         shell::payload_refusal(head.path.substr(invoke_path.size()), head.content_length,
                                                shell::max_call_payload),
                         "text/plain; charset=utf-8");
    return std::nullopt;
  }

  // On a worker of the server: an admitted request with its body.
  Response serve(const Head& head, std::string body) {
    if (head.method == "POST") return serve_invoke(head, std::move(body));
    if (head.path == "/__events") return serve_events(head);
    return serve_asset_request(head);
  }

  // On the reader thread: an invoke, unless its binary body is too long to
  // be read here.
  bool take(const Head& head, std::string& body, loopback::Reply& reply) {
    if (head.method != "POST" || (binary_call(head) && body.size() > binary_body_on_reader)) return false;
    std::function<bool()> gone = reply.peer_gone();
    start_invoke(
        head, std::move(body), [reply = std::move(reply)](Response response) mutable { reply(std::move(response)); },
        std::move(gone));
    return true;
  }

  // On a worker: an invoke with a long binary body, read here.
  Response serve_invoke(const Head& head, std::string body) {
    std::promise<Response> promise;
    auto answered = promise.get_future();
    start_invoke(head, std::move(body), [promise = std::move(promise)](Response response) mutable {
      promise.set_value(std::move(response));
    });
    try {
      return answered.get();
    } catch (const std::future_error&) {
      // The host ended before the call was answered.
      return http_answer(503, "Service Unavailable", "text/plain; charset=utf-8");
    }
  }

  static bool binary_call(const Head& head) {
    return head.header("content-type").value_or("").starts_with(binary_call_type);
  }

  // Reads the call's arguments from `body` and dispatches it on the thread
  // of run(); `answered` gets its answer, or the refusal of its body. A
  // call without a body has no arguments: {}. `gone`: whether its client
  // has gone, empty when unknown.
  void start_invoke(const Head& head, std::string body, Answered answered, std::function<bool()> gone = {}) {
    std::string name = head.path.substr(invoke_path.size());
    std::optional<shell::JsonText> arguments;
    if (binary_call(head)) {
      try {
        // The byte strings are copied out once, and the body let go before the call.
        arguments = read_call_body(
            {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}, shell::max_call_payload);
      } catch (const CallBodyError& error) {
        if (const auto declared = error.declared())
          return answered(http_answer(413, shell::payload_refusal(name, *declared, shell::max_call_payload),
                                      "text/plain; charset=utf-8"));
        return answered(http_answer(
            400, fmt::format("Command {} refused: its body is malformed: {}", name, error.what()),
            "text/plain; charset=utf-8"));
      }
      body = std::string();
    } else {
      arguments.emplace(body.empty() ? std::string(no_arguments) : std::move(body));
    }

    shell::InvokeRequest call{std::move(name), std::move(*arguments),
                              shell::Caller{context.window.label, context.window.label, shell::Origin::Local, &window,
                                            std::move(gone)}};
    arguments.reset();
    // Dropped with the job when the host ends first: the call is answered 503.
    post([this, call = std::move(call), answered = std::move(answered)]() mutable {
      dispatcher.dispatch(std::move(call), [answered = std::move(answered)](shell::Answer given) mutable {
        HttpAnswer wire = app::http_answer(std::move(given));
        Response response = http_answer(wire.status, std::move(wire.text), wire.content_type);
        response.bytes = std::move(wire.bytes);
        response.headers.emplace_back("Cache-Control", "no-store");
        answered(std::move(response));
      });
    });
  }

  Response serve_events(const Head& head) const {
    if (!same_key(head.parameter("key"), key)) return refusal_response();
    Response stream = http_answer(200, ": connected\n\n", "text/event-stream");
    stream.headers.emplace_back("Cache-Control", "no-store");
    stream.stream = true;
    return stream;
  }

  Response serve_asset_request(const Head& head) const {
    // Only a top-level page gets the bridge: a sub-frame's request says
    // "iframe", a script's "empty", and no page script can set this header.
    const bool top_level = head.header("sec-fetch-dest") == "document";
    AssetResponse asset = serve_asset(context.assets, top_level ? bridge_policy : page_policy, head.target, origin);
    const bool carries_key = top_level && asset.content_type == "text/html";
    if (carries_key) asset.body = with_bridge(std::move(asset.body), bridge);
    Response response = http_answer(asset.status, std::move(asset.body), asset.content_type);
    response.headers.emplace_back("Access-Control-Allow-Origin", asset.allow_origin);
    if (!asset.content_security_policy.empty())
      response.headers.emplace_back("Content-Security-Policy", asset.content_security_policy);
    if (carries_key) response.headers.emplace_back("Cache-Control", "no-store");
    return response;
  }
};

namespace {

// The Host values a browser sends for the page on `port`: with the port,
// and without it for 80, the default port of http.
std::vector<std::string> admitted_hosts(int port) {
  std::vector<std::string> hosts{fmt::format("{}:{}", loopback_address, port), fmt::format("localhost:{}", port)};
  if (port == 80) hosts.insert(hosts.end(), {loopback_address, "localhost"});
  return hosts;
}

// The port asked for; else the preferred one, unless another listens there; else a free one.
int bind_port(loopback::Server& server, const BrowserHostOptions& options) {
  if (options.port) return server.bind(*options.port);
  if (options.preferred_port) {
    try {
      return server.bind(*options.preferred_port);
    } catch (const std::runtime_error&) {
      // Taken: a free port below.
    }
  }
  return server.bind(0);
}

}  // namespace

BrowserHost::BrowserHost(const Context& context, shell::Dispatcher& dispatcher, BrowserHostOptions options)
    : state_(std::make_unique<State>(context, dispatcher, std::move(options))) {
  State& state = *state_;
  loopback::Limits limits;
  limits.body = shell::max_call_payload;
  state.server = std::make_unique<loopback::Server>(
      limits, loopback::Server::Handler{
                  [&state](const Head& head) { return state.admit(head); },
                  [&state](const Head& head, std::string body) { return state.serve(head, std::move(body)); },
                  [&state](const Head& head, std::string& body, loopback::Reply& reply) {
                    return state.take(head, body, reply);
                  }});
  state.port = bind_port(*state.server, state.options);
  // As a browser writes it: without the default port.
  state.origin = state.port == 80 ? fmt::format("http://{}", loopback_address)
                                  : fmt::format("http://{}:{}", loopback_address, state.port);
  state.admitted_hosts = admitted_hosts(state.port);
  serve_platform_calls(dispatcher, state, state.listeners);
}

BrowserHost::~BrowserHost() = default;

std::string BrowserHost::address() const { return fmt::format("{}/?secret={}", state_->origin, state_->secret); }

std::string BrowserHost::origin() const { return state_->origin; }

std::uint16_t BrowserHost::port() const { return static_cast<std::uint16_t>(state_->port); }

int BrowserHost::run() {
  State& state = *state_;
  state.run_thread = std::this_thread::get_id();
  // This thread reads the requests, so that a call taken is dispatched
  // without a hop to another thread.
  state.server->start_without_reader();
  state.server->read([&state] { return state.run_work(); });

  // Calls not yet dispatched are dropped: they are answered 503.
  std::deque<Work> dropped;
  {
    std::lock_guard lock(state.work_mutex);
    dropped = std::move(state.work);
  }
  dropped.clear();

  state.server->close_streams();
  state.server->stop();
  return state.exit_status;
}

void BrowserHost::stop() { state_->end(0); }

void BrowserHost::request_exit(int code) {
  State* state = state_.get();
  state->post([state, code] {
    if (state->options.hold_exit && state->options.hold_exit()) return;
    state->end(code);
  });
}

bool BrowserHost::run_on_main(std::move_only_function<void()> work) { return state_->post(std::move(work)); }

void BrowserHost::emit(std::string_view event, std::string_view payload_json) {
  if (!state_->listeners.wanted(event)) return;
  state_->server->broadcast(
      event_frame(fmt::format("{{\"event\":{},\"payload\":{}}}", json_string(event), payload_json)));
}

void BrowserHost::show_file_dialog(FileDialog dialog, DialogDone done) {
  State* state = state_.get();
  state->post([state, dialog = std::move(dialog), done = std::move(done)]() mutable {
    state->show_file_dialog(std::move(dialog), std::move(done));
  });
}

std::expected<std::deque<std::vector<std::string>>, std::string> read_dialog_script(std::string_view text) {
  std::deque<std::vector<std::string>> answers;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    const auto value = nlohmann::json::parse(line, nullptr, false);
    std::vector<std::string> paths;
    if (value.is_string()) {
      paths.push_back(value.get<std::string>());
    } else if (value.is_array() && !value.empty() &&
               std::ranges::all_of(value, [](const nlohmann::json& path) { return path.is_string(); })) {
      paths = value.get<std::vector<std::string>>();
    } else if (!value.is_null()) {
      return std::unexpected(
          fmt::format("dialog script, line {}: expected null, a path or an array of paths", line_number));
    }
    answers.push_back(std::move(paths));
  }
  return answers;
}

}  // namespace app
