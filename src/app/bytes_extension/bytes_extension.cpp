// The window host's extension of WebKit's web process: the byte road of
// app/call_message.hpp. Into the main world of each main frame whose
// document is of the host's origin (its initialisation data), before any
// script of the page runs, it puts the one function of that road; the host's
// bridge script takes it and removes it from the window. The function copies
// the call body straight from the page's byte arrays into a sealed memfd,
// sends it to the host with the call's command and key, and hands the answer
// to `done`: short answers from the reply's head, long ones read from the
// reply's memfd straight into the array buffer the page gets. A short body
// goes in the message's head instead of a memfd.
#include "app/call_message.hpp"
#include "memory/huge_pages.hpp"
#include "app/sealed_memory.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

WebKitWebExtension* extension = nullptr;
std::string own_pages;  // the origin and "/"

void answer(JSCValue* done, guint status, const char* type, JSCValue* body) {
  JSCValue* result = status == 0 ? jsc_value_function_call(done, G_TYPE_UINT, 0U, G_TYPE_NONE)
                                 : jsc_value_function_call(done, G_TYPE_UINT, status, G_TYPE_STRING, type,
                                                           JSC_TYPE_VALUE, body, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

// A new array buffer of the page holding `size` bytes, filled by `fill` at
// its address. WebKit's web process keeps array buffers inside its own cage,
// so the bytes are copied in, not mapped: into pages asked as huge pages
// first, as few fresh pages trap then.
template <typename Fill>
JSCValue* new_buffer(JSCContext* context, std::size_t size, Fill fill) {
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gsize length = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
  JSCValue* buffer = nullptr;
  if (length == size && (size == 0 || data != nullptr)) {
    memory::advise_huge_pages(data, size);
    if (fill(data)) buffer = jsc_value_typed_array_get_buffer(array);
  }
  g_object_unref(array);
  return buffer;
}

// The bytes of the reply's memfd, read at their offsets.
JSCValue* buffer_of(JSCContext* context, int fd) {
  const app::SealedSize sealed = app::sealed_size(fd, static_cast<std::size_t>(-1));
  if (!sealed.sealed) return nullptr;
  return new_buffer(context, sealed.size, [fd, size = sealed.size](std::uint8_t* data) {
    return app::read_at(fd, {data, size}, 0) == static_cast<std::ptrdiff_t>(size);
  });
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* done = static_cast<JSCValue*>(data);  // the page's, held for the reply
  WebKitUserMessage* reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
  GVariant* head = reply == nullptr ? nullptr : webkit_user_message_get_parameters(reply);
  if (reply == nullptr || std::string_view(webkit_user_message_get_name(reply)) != app::answer_message_name ||
      head == nullptr || !g_variant_is_of_type(head, G_VARIANT_TYPE(app::answer_head_type))) {
    answer(done, 0, nullptr, nullptr);
    if (reply != nullptr) g_object_unref(reply);
    g_object_unref(done);
    return;
  }
  guint32 status = 0;
  const char* type = nullptr;
  GVariant* bytes = nullptr;
  g_variant_get(head, "(u&s@ay)", &status, &type, &bytes);
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* body = nullptr;
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (fds != nullptr && g_unix_fd_list_get_length(fds) == 1) {
    gint count = 0;
    gint* taken = g_unix_fd_list_steal_fds(fds, &count);
    body = buffer_of(context, taken[0]);
    ::close(taken[0]);
    g_free(taken);
  } else {
    gsize size = 0;
    const void* inline_bytes = g_variant_get_fixed_array(bytes, &size, 1);
    body = new_buffer(context, size, [inline_bytes, size](std::uint8_t* into) {
      if (size > 0) std::memcpy(into, inline_bytes, size);
      return true;
    });
  }
  if (body == nullptr) {
    answer(done, 0, nullptr, nullptr);
  } else {
    answer(done, status, type, body);
    g_object_unref(body);
  }
  g_variant_unref(bytes);
  g_object_unref(reply);
  g_object_unref(done);
}

// __CORVANTILE_BYTES__(command, key, parts, done) of the page whose id is `data`.
void call(JSCValue* command, JSCValue* key, JSCValue* parts, JSCValue* done, gpointer data) {
  if (!jsc_value_is_function(done)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(extension, GPOINTER_TO_SIZE(data));
  if (page == nullptr || !jsc_value_is_string(command) || !jsc_value_is_string(key) || !jsc_value_is_array(parts)) {
    answer(done, 0, nullptr, nullptr);
    return;
  }
  // The body's size first, then each part written in while its bytes are at
  // hand: a pointer into a typed array holds only until the next call of JSC.
  const auto part_at = [parts](guint index) -> JSCValue* {
    JSCValue* part = jsc_value_object_get_property_at_index(parts, index);
    if (jsc_value_is_typed_array(part) && jsc_value_typed_array_get_type(part) == JSC_TYPED_ARRAY_UINT8) return part;
    g_object_unref(part);
    return nullptr;
  };
  JSCValue* length_value = jsc_value_object_get_property(parts, "length");
  const auto count = static_cast<guint>(std::max(0, jsc_value_to_int32(length_value)));
  g_object_unref(length_value);
  std::size_t total = 0;
  for (guint i = 0; i < count; ++i) {
    JSCValue* part = part_at(i);
    if (part == nullptr) {
      answer(done, 0, nullptr, nullptr);
      return;
    }
    total += jsc_value_typed_array_get_length(part);
    g_object_unref(part);
  }
  // Each part's bytes go where `write` puts them, while they are at hand.
  const auto write_parts = [&](auto write) {
    for (guint i = 0; i < count; ++i) {
      JSCValue* part = part_at(i);
      gsize length = 0;
      const auto* bytes =
          part == nullptr ? nullptr : static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(part, &length));
      const bool wrote = part != nullptr && write(std::span<const std::uint8_t>(bytes, length));
      if (part != nullptr) g_object_unref(part);
      if (!wrote) return false;
    }
    return true;
  };

  char* command_text = jsc_value_to_string(command);
  char* key_text = jsc_value_to_string(key);
  const bool texts = command_text != nullptr && key_text != nullptr && g_utf8_validate(command_text, -1, nullptr) &&
                     g_utf8_validate(key_text, -1, nullptr);
  const std::string command_name = texts ? command_text : "";
  const std::string key_value = texts ? key_text : "";
  g_free(command_text);
  g_free(key_text);
  if (!texts) {
    answer(done, 0, nullptr, nullptr);
    return;
  }

  WebKitUserMessage* message = nullptr;
  if (total <= app::inline_call_bytes) {
    // A short body travels in the head: no memfd to make, seal and pass.
    auto* body = new std::vector<std::uint8_t>();
    body->reserve(total);
    const bool whole = write_parts([body](std::span<const std::uint8_t> bytes) {
      body->insert(body->end(), bytes.begin(), bytes.end());
      return true;
    });
    if (!whole) {
      delete body;
      answer(done, 0, nullptr, nullptr);
      return;
    }
    GVariant* bytes = g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, body->data(), body->size(), TRUE,
                                              [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
                                              body);
    message = webkit_user_message_new(
        app::call_message_name, g_variant_new("(ss@ay)", command_name.c_str(), key_value.c_str(), bytes));
  } else {
    app::SealedWriter writer(total);
    write_parts([&writer](std::span<const std::uint8_t> bytes) { return writer.write(bytes); });
    const app::SealedMemory memory = writer.seal();
    if (memory.fd < 0) {
      answer(done, 0, nullptr, nullptr);
      return;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&memory.fd, 1);  // takes the fd
    message = webkit_user_message_new_with_fd_list(
        app::call_message_name, g_variant_new("(ss)", command_name.c_str(), key_value.c_str()), fds);
    g_object_unref(fds);
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || !std::string_view(uri).starts_with(own_pages)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* function = jsc_value_new_function(
      context, app::bytes_function, G_CALLBACK(call), GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
      G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  jsc_context_set_value(context, app::bytes_function, function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* web_extension,
                                                                               const GVariant* data) {
  auto* origin = const_cast<GVariant*>(data);
  if (origin == nullptr || !g_variant_is_of_type(origin, G_VARIANT_TYPE_STRING)) return;
  extension = web_extension;
  own_pages = std::string(g_variant_get_string(origin, nullptr)) + "/";
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
