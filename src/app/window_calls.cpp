// serve() checks a call's head, reads its body into the call's arguments and
// dispatches it, all on the main loop; the answer, from any thread, finishes
// the request back there. WebKit's body stream is read on the main loop alone:
// it is no object to share with another thread, and its bytes are in memory
// already, so reading it is a copy into the buffers the command takes.
#include "app/window_calls.hpp"

#include "app/call_message.hpp"
#include "app/call_wire.hpp"
#include "app/sealed_memory.hpp"
#include "app/secrets.hpp"
#include "app/window_host.hpp"
#include "shell/dispatcher.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace app {

namespace {

constexpr std::size_t read_chunk = std::size_t{1} << 20;

struct RequestUnref {
  void operator()(WebKitURISchemeRequest* request) const { g_object_unref(request); }
};

// Dropped: the page's fetch fails as a network error.
void drop(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// `owned` as a GBytes that frees it.
template <typename Buffer>
GBytes* bytes_of(Buffer owned) {
  auto* heap = new Buffer(std::move(owned));
  return g_bytes_new_with_free_func(heap->data(), heap->size(),
                                    [](gpointer data) { delete static_cast<Buffer*>(data); }, heap);
}

void finish(WebKitURISchemeRequest* request, HttpAnswer answer) {
  const std::string type(answer.content_type);
  GBytes* body = answer.bytes.empty() ? bytes_of(std::move(answer.text)) : bytes_of(std::move(answer.bytes));
  const auto length = static_cast<gint64>(g_bytes_get_size(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

HttpAnswer refusal(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text), {}}; }

}  // namespace

void on_main_thread(std::function<void()> work) {
  // g_main_context_invoke would run it on a calling thread that can acquire
  // the context, which any thread can while no loop runs.
  if (g_main_context_is_owner(g_main_context_default())) return work();
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

// The call's arguments, or its refusal.
struct Read {
  std::optional<shell::JsonText> arguments;
  std::optional<HttpAnswer> refused;
};

// The whole body, within the bound: past it, the rest is only counted for
// the refusal.
Read read_whole(GInputStream* body, const std::string& name, std::string& text) {
  std::size_t total = 0;
  // Made once: zeroing a fresh one took longer than a small call's whole read.
  static thread_local std::vector<char> chunk(read_chunk);
  for (;;) {
    GError* error = nullptr;
    const gssize got = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, &error);
    if (got < 0) {
      Read refused{{}, refusal(400, fmt::format("Command {} refused: its body could not be read: {}", name,
                                                error->message))};
      g_error_free(error);
      return refused;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total <= shell::max_call_payload) text.append(chunk.data(), static_cast<std::size_t>(got));
    // The chunk outlives the call: what it holds (a password, say) goes.
    explicit_bzero(chunk.data(), static_cast<std::size_t>(got));
  }
  if (total > shell::max_call_payload)
    return {{}, refusal(413, shell::payload_refusal(name, total, shell::max_call_payload))};
  return {};
}

Read read_json(GInputStream* body, const std::string& name) {
  std::string text;
  Read read = read_whole(body, name, text);
  if (!read.refused) read.arguments.emplace(std::move(text));
  return read;
}

Read body_refusal(const CallBodyError& error, const std::string& name) {
  if (const auto declared = error.declared())
    return {{}, refusal(413, shell::payload_refusal(name, *declared, shell::max_call_payload))};
  return {{}, refusal(400, fmt::format("Command {} refused: its body is malformed: {}", name, error.what()))};
}

// A whole binary call body, its size known.
Read read_known(std::span<const std::uint8_t> body, const std::string& name) {
  try {
    return {read_call_body(body, shell::max_call_payload), {}};
  } catch (const CallBodyError& error) {
    return body_refusal(error, name);
  }
}

// A binary call body over the scheme. WebKit's body stream cannot tell its
// size, so the body is taken whole first, within the bound, then read with
// its size known: a length declared past what it holds is refused before
// room is made for it. (The page's transport sends binary bodies on the
// byte road below; this is the scheme's own.)
Read read_binary(GInputStream* body, const std::string& name) {
  std::string whole;
  Read read = read_whole(body, name, whole);
  if (read.refused) return read;
  return read_known({reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()}, name);
}

// A sealed memfd of `size` bytes, read at its offsets (never mapped: nothing
// can fault under the reader), each byte string straight into its buffer.
Read read_sealed(int fd, std::size_t size, const std::string& name) {
  try {
    CallBodyReader reader(shell::max_call_payload, size);
    for (std::size_t at = 0; at < size;) {
      const std::span<std::uint8_t> room = reader.room();
      if (room.empty()) throw CallBodyError("bytes after the end of the body");
      const std::size_t wanted = std::min(room.size(), size - at);
      const std::ptrdiff_t got = read_at(fd, room.first(wanted), at);
      if (got < 0) throw CallBodyError(std::strerror(errno));
      if (static_cast<std::size_t>(got) < wanted) throw CallBodyError("the body ends early");
      reader.advance(wanted);
      at += wanted;
    }
    return {reader.take(), {}};
  } catch (const CallBodyError& error) {
    return body_refusal(error, name);
  }
}

struct MessageUnref {
  void operator()(WebKitUserMessage* message) const { g_object_unref(message); }
};

// The reply to a call message: short answers in its head, longer ones in a
// sealed memfd, the answer's own bytes dropped as soon as they are copied.
void reply(WebKitUserMessage* message, HttpAnswer answer, const std::string& name) {
  std::string text = std::move(answer.text);
  shell::Bytes bytes = std::move(answer.bytes);
  const std::span<const std::uint8_t> body =
      bytes.empty() ? std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())
                    : std::span<const std::uint8_t>(bytes);
  GUnixFDList* fds = nullptr;
  GVariant* inline_bytes = nullptr;
  if (body.size() <= inline_answer_bytes) {
    inline_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.data(), body.size(), 1);
  } else {
    const std::span<const std::uint8_t> parts[] = {body};
    const SealedMemory memory = seal_bytes(parts);
    shell::Bytes().swap(bytes);
    std::string().swap(text);
    if (memory.fd < 0) {
      reply(message, refusal(500, fmt::format("Command {} failed: its answer could not be handed over: {}", name,
                                              memory.error)),
            name);
      return;
    }
    fds = g_unix_fd_list_new_from_array(&memory.fd, 1);  // takes the fd
    inline_bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, nullptr, 0, 1);
  }
  const std::string type(answer.content_type);
  GVariant* head = g_variant_new("(us@ay)", static_cast<guint32>(answer.status), type.c_str(), inline_bytes);
  webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(answer_message_name, head, fds));
  if (fds != nullptr) g_object_unref(fds);
}

bool own_page(std::string_view page) {
  return page.starts_with(window_origin) && page.substr(window_origin.size()).starts_with('/');
}

}  // namespace

bool WindowCalls::is_call(std::string_view path) { return path.starts_with(invoke_path); }

std::string WindowCalls::bridge_script() const {
  const std::string key = nlohmann::json(std::string(key_)).dump();
  // It keeps its own fetch, so that nothing the page does later can reach the
  // key, and takes the byte road's function off the window before any script
  // of the page runs.
  return fmt::format(R"js((() => {{
  const key = {0};
  const send = window.fetch.bind(window);
  const bytes = window.{3};
  delete window.{3};
  const bridge = {{
    host: 'window',
    invoke: (command, body, type) => send('{1}' + encodeURIComponent(command), {{
      method: 'POST',
      headers: {{ 'Content-Type': type, '{2}': key }},
      body,
    }}),
  }};
  if (typeof bytes === 'function') {{
    bridge.invokeBytes = (command, parts) => new Promise((resolve, reject) => {{
      bytes(command, key, parts, (status, type, body) => {{
        if (status > 0) resolve({{ status, type, body }});
        else reject(new TypeError('Load failed'));
      }});
    }});
  }}
  Object.defineProperty(window, '__CORVANTILE_BRIDGE__', {{ value: Object.freeze(bridge) }});
}})();)js",
                     key, invoke_path, key_header, bytes_function);
}

void WindowCalls::serve(WebKitURISchemeRequest* request) {
  // The head decides, before a byte of the body is read.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* key = headers ? soup_message_headers_get_one(headers, key_header) : nullptr;
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (!serving || method == nullptr || std::string_view(method) != "POST" || key == nullptr ||
      !same_key(key, key_) || (origin != nullptr && std::string_view(origin) != window_origin)) {
    drop(request);
    return;
  }
  const std::string_view path = webkit_uri_scheme_request_get_path(request);
  char* name = g_uri_unescape_string(std::string(path.substr(invoke_path.size())).c_str(), nullptr);
  if (name == nullptr || *name == '\0') {
    g_free(name);
    drop(request);
    return;
  }

  const std::string command = name;
  g_free(name);
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  const bool binary = type != nullptr && std::string_view(type) == binary_call_type;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  Read read;
  if (body == nullptr) {
    read.arguments.emplace(std::string());
  } else {
    read = binary ? read_binary(body, command) : read_json(body, command);
    g_object_unref(body);
  }
  if (read.refused) {
    finish(request, std::move(*read.refused));
    return;
  }

  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
  shell::Caller caller{window_label_, window_label_,
                      page != nullptr && own_page(page) ? shell::Origin::Local : shell::Origin::Remote, window_};
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), RequestUnref{});
  dispatcher_.dispatch(shell::InvokeRequest{command, std::move(*read.arguments), std::move(caller)},
                       [held](shell::Answer answer) {
                         auto wire = std::make_shared<HttpAnswer>(http_answer(std::move(answer)));
                         on_main_thread([held, wire] { finish(held.get(), std::move(*wire)); });
                       });
}

std::optional<WindowCalls::Taken> WindowCalls::take_message(WebKitUserMessage* message, std::string_view page) const {
  // Everything but the body's bytes decides: the key, the page, then one
  // sealed memfd, or a short body in the head and no fd at all.
  if (!serving || std::string_view(webkit_user_message_get_name(message)) != call_message_name) return std::nullopt;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (const std::optional<InlineCall> call = read_inline_call(parameters)) {
    if (!same_key(call->head.key, key_) || !own_page(page)) return std::nullopt;
    if (fds != nullptr && g_unix_fd_list_get_length(fds) != 0) return std::nullopt;
    Read read = read_known(call->body, call->head.command);
    return Taken{call->head.command, std::move(read.arguments), std::move(read.refused)};
  }
  const std::optional<CallHead> head = read_call_head(parameters);
  if (!head || !same_key(head->key, key_) || !own_page(page)) return std::nullopt;
  if (fds == nullptr || g_unix_fd_list_get_length(fds) != 1) return std::nullopt;
  gint count = 0;
  gint* taken = g_unix_fd_list_steal_fds(fds, &count);
  const int fd = taken[0];
  g_free(taken);
  const SealedSize sealed = sealed_size(fd, shell::max_call_payload);
  std::optional<Taken> call;
  if (sealed.sealed) {
    call.emplace(Taken{head->command, {}, {}});
    Read read = sealed.within
                    ? read_sealed(fd, sealed.size, head->command)
                    : Read{{}, refusal(413, shell::payload_refusal(head->command, sealed.size, shell::max_call_payload))};
    call->arguments = std::move(read.arguments);
    call->refused = std::move(read.refused);
  }
  ::close(fd);
  return call;
}

bool WindowCalls::serve_message(WebKitUserMessage* message, std::string_view page) {
  std::optional<Taken> call = take_message(message, page);
  if (!call) return false;
  if (call->refused) {
    reply(message, std::move(*call->refused), call->command);
    return true;
  }
  shell::Caller caller{window_label_, window_label_, shell::Origin::Local, window_};
  std::shared_ptr<WebKitUserMessage> held(WEBKIT_USER_MESSAGE(g_object_ref(message)), MessageUnref{});
  const std::string command = call->command;
  dispatcher_.dispatch(shell::InvokeRequest{call->command, std::move(*call->arguments), std::move(caller)},
                       [held, command](shell::Answer answer) {
                         auto wire = std::make_shared<HttpAnswer>(http_answer(std::move(answer)));
                         on_main_thread([held, wire, command] { reply(held.get(), std::move(*wire), command); });
                       });
  return true;
}

}  // namespace app
