// Every WebKit and GTK call happens on the thread of the GTK main loop, which
// is also where calls are dispatched. Asset requests are answered by GLib
// worker threads (decompression is the slow part), then finished back on the
// main loop; replies, events and the application's work from any thread are
// carried there by on_main_thread.
#include "app/window_host.hpp"

#include "app/asset_serving.hpp"
#include "app/platform_calls.hpp"
#include "app/print_dialog.hpp"
#include "app/secrets.hpp"
#include "app/web_extension_dir.hpp"
#include "app/window_calls.hpp"
#include "cloud/native/window.hpp"
#include "domain/log.hpp"
#include "shell/dispatcher.hpp"
#include "shell/printing.hpp"

#include <fmt/core.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace {

// Without the "://", as WebKit wants it when open() registers the scheme; own_pages must begin
// with the same word, or the bridge script's page pattern would match no page of the scheme.
constexpr const char* scheme = "corvantile";
// The pages the shell serves itself: calls from them are local.
constexpr std::string_view own_pages = "corvantile://localhost/";

// `text` as a JS string literal (JSON is one).
std::string json_literal(std::string_view text) {
  // Quotes and backslashes come out escaped, so a"b becomes "a\"b" with its outer quotes. Bytes
  // that are not UTF-8 are replaced rather than throwing, which matters because emit() may be
  // handed text from anywhere.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gives back one reference when the owner goes out of scope. unique_ptr skips its deleter on null,
// so a GLib constructor that failed may be stored as it is.
template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// The first of an environment variable's two spellings that is set.
std::string environment_value(const char* lower, const char* upper) {
  // The lower-case name wins, and a variable set to nothing counts as unset: an empty http_proxy
  // still lets HTTP_PROXY through. The result is empty when neither holds anything.
  for (const char* name : {lower, upper})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
  return {};
}

// A proxy named in the environment serves outside sites only: WebKit would
// otherwise ask it for this machine's own pages (the identity provider's
// sign-in page on loopback among them). Without one, the desktop's settings hold.
void proxy_outside_sites_only(WebKitWebsiteDataManager* manager) {
  const std::string all = environment_value("all_proxy", "ALL_PROXY");
  const std::string http = environment_value("http_proxy", "HTTP_PROXY");
  const std::string https = environment_value("https_proxy", "HTTPS_PROXY");
  // Leaving the manager untouched here is what keeps the desktop's own proxy settings in force.
  if (all.empty() && http.empty() && https.empty()) return;
  const std::string no_proxy = environment_value("no_proxy", "NO_PROXY");
  // A lone "*" exempts every host, so the proxies named are not used at all; it is tested before
  // the list is split, where it would be just another host entry.
  if (no_proxy == "*") {
    webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
    return;
  }
  // Loopback comes first, whatever no_proxy says. With no_proxy set to "intra.example,
  // ,lab.example" the list ends as these three entries, then intra.example and lab.example: blanks
  // are trimmed and the empty piece is skipped.
  std::vector<std::string> direct{"localhost", "127.0.0.0/8", "::1"};
  for (const auto part : std::views::split(std::string_view(no_proxy), ',')) {
    std::string_view host(part.begin(), part.end());
    while (!host.empty() && host.front() == ' ') host.remove_prefix(1);
    while (!host.empty() && host.back() == ' ') host.remove_suffix(1);
    if (!host.empty()) direct.emplace_back(host);
  }
  // These pointers lead into the strings of `direct`, which must not grow or change from here
  // until the settings have been made. The closing null marks the end of the array.
  std::vector<const gchar*> ignored;
  for (const std::string& host : direct) ignored.push_back(host.c_str());
  ignored.push_back(nullptr);
  // all_proxy is the default for schemes without a proxy of their own; null means such schemes go
  // direct. The http and https entries added below take precedence over it for their scheme.
  WebKitNetworkProxySettings* settings =
      webkit_network_proxy_settings_new(all.empty() ? nullptr : all.c_str(), ignored.data());
  if (!http.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", http.c_str());
  if (!https.empty()) webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", https.c_str());
  webkit_website_data_manager_set_network_proxy_settings(manager, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

// The window as a command's calling window. Its print dialog is queued on
// the main loop: print_ite is answered before the dialog shows.
struct MainWindow final : shell::Window, shell::PrintingWindow {
  GtkWidget* widget = nullptr;

  // True means the dialog was queued, not that anything was printed. The bytes move into a heap
  // job that the source owns: its destroy notify deletes the job after the run, or when the source
  // is removed without running.
  bool post_print(shell::Bytes bytes) override {
    struct Job {
      MainWindow* window;
      shell::Bytes bytes;
    };
    auto* job = new Job{this, std::move(bytes)};
    const guint source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* queued = static_cast<Job*>(data);
          // Read when the job runs, not when it was queued: on_destroy clears the widget, so a
          // window closed in between gives a dialog without a parent instead of a dead pointer.
          GtkWindow* parent = queued->window->widget ? GTK_WINDOW(queued->window->widget) : nullptr;
          run_print_dialog(parent, std::move(queued->bytes));
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
    return source != 0;
  }
};

}  // namespace

// What the host, its signal handlers and the platform calls share. Work queued from other threads
// holds it by weak_ptr and does nothing once the host is gone; GTK and WebKit handlers hold a
// plain pointer, which is why the destructor destroys the window and waits for asset requests
// before letting go.
struct WindowHost::State final : Platform {
  State(const Context& context_, shell::Dispatcher& dispatcher_, WindowHostOptions options_)
      : context(context_),
        dispatcher(dispatcher_),
        options(std::move(options_)),
        entry_uri(fmt::format("{}/{}", window_origin, context.window.content)) {}

  void show_file_dialog(FileDialog dialog, DialogDone done) override;
  void set_theme(std::optional<Theme> theme) override;
  void set_fullscreen(bool on) override;
  // Answers from the last window-state event, so just after set_fullscreen(true) it may still say
  // false until the window manager has acted.
  bool is_fullscreen() override { return fullscreen; }
  void request_user_attention(std::optional<Attention> attention) override;
  void set_zoom(double factor) override;

  // Worker threads read the assets and the policy through this reference without a lock: the
  // context must outlive the host and stay unchanged while requests are served.
  const Context& context;
  shell::Dispatcher& dispatcher;
  WindowHostOptions options;
  std::string entry_uri;
  // Must stay declared before `calls`, which keeps only a view of this string. Members are built
  // in order of declaration, and a State that was copied or moved would leave that view pointing
  // at the old one.
  std::string key = random_hex_key();
  // Emptied whenever a new document is committed, and asked by emit() before it builds any script.
  EventListeners listeners;
  MainWindow main_window;
  // Null before open() and again after on_destroy, as is `view`; code that runs later from the
  // queue has to test them each time.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  // Asset requests begun in on_scheme_request and not yet finished. Calls of the page are not
  // counted here.
  std::atomic<int> pending_requests{0};
  // Set serving by run(): calls before it (during a start-up alert) are dropped.
  WindowCalls calls{dispatcher, key, context.window.label, &main_window};
  // Set by on_load_failed and not reset by a later load; it decides the exit status when the host
  // is to exit after loading.
  bool load_failed = false;
  bool fullscreen = false;
  gboolean system_prefers_dark = FALSE;  // the setting before any set_theme
  int exit_status = 0;
  // The application's work for the main loop, in order; refused once run() has ended.
  std::mutex work_mutex;
  // Guarded by work_mutex, like work_refused. Move-only functions let a job own things that cannot
  // be copied.
  std::deque<std::move_only_function<void()>> work;
  bool work_refused = false;
};

namespace {

using State = WindowHost::State;

// One asset request on its way through a worker thread.
struct AssetJob {
  // The task owns the job and frees it with itself. The worker fills in `response`, and the main
  // loop reads it only after the task has returned, so no lock is needed. `uri` is a copy, so the
  // worker never touches the WebKit request.
  State* state;
  std::string uri;
  AssetResponse response;
};

void serve_in_worker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  const Context& context = job->state->context;
  // The response has to be stored before the task returns below, since that return is what queues
  // finish_asset_request on the main loop. The TRUE itself is read by nobody.
  job->response = serve_asset(context.assets, context.content_security_policy, job->uri, window_origin);
  g_task_return_boolean(task, TRUE);
}

void finish_asset_request(GObject*, GAsyncResult* result, gpointer data) {
  // Takes over the reference that on_scheme_request added for the trip through the worker, and
  // drops it when this function ends.
  GObjectPtr<WebKitURISchemeRequest> request(static_cast<WebKitURISchemeRequest*>(data));
  auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  AssetResponse& answer = job->response;

  // Moved to the heap so that the stream can read the body without a copy, for as long as WebKit
  // needs it; the GBytes deletes the string when its last reference goes.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference by now, so the bytes live on with it.
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allow_origin.c_str());
  // With no policy the header is left out altogether rather than sent empty.
  if (!answer.content_security_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request.get(), response.get());
  // Last use of the state: once the count reaches zero the host's destructor may stop waiting and
  // let the state go.
  --job->state->pending_requests;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<State*>(data);
  // Calls of the page share the scheme with the assets and are told apart by path alone. They stay
  // on this thread and never enter the worker path below.
  if (WindowCalls::is_call(webkit_uri_scheme_request_get_path(request))) {
    state->calls.serve(request);
    return;
  }
  // Counted before the worker starts, so that no request is ever in flight without the destructor
  // knowing of it.
  ++state->pending_requests;
  auto* job = new AssetJob{state, webkit_uri_scheme_request_get_uri(request), {}};
  // The callback runs in the main context of the thread that creates the task, here the main
  // loop's, which brings the answer back to where WebKit may be called.
  GTask* task = g_task_new(nullptr, nullptr, finish_asset_request, g_object_ref(request));
  g_task_set_task_data(task, job, [](gpointer owned) { delete static_cast<AssetJob*>(owned); });
  g_task_run_in_thread(task, serve_in_worker);
  // The running task keeps a reference of its own until its callback has returned.
  g_object_unref(task);
}

void end_window(State& state) {
  // Destroying the window runs on_destroy, which clears the pointer and quits the loop; a second
  // call therefore does nothing.
  if (state.window) gtk_widget_destroy(state.window);
}

void print_loaded_page(GObject* view, GAsyncResult* result, gpointer data) {
  auto* state = static_cast<State*>(data);
  GError* error = nullptr;
  // Null when the script failed, which the holder allows; it may be read only in the branch
  // without an error.
  GObjectPtr<JSCValue> title(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  if (error != nullptr) {
    fmt::print(stderr, "Could not read the loaded page: {}\n", error->message);
    g_error_free(error);
    state->exit_status = 1;
  } else {
    char* text = jsc_value_to_string(title.get());
    fmt::print("Loaded {}: {}\n", webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view)), text);
    // Standard output is buffered when it is not a terminal: flushing puts the line out before the
    // window is taken down.
    std::fflush(stdout);
    g_free(text);
  }
  end_window(*state);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* state = static_cast<State*>(data);
  // A new document has none of the old one's listeners.
  if (event == WEBKIT_LOAD_COMMITTED) state->listeners.clear();
  if (event != WEBKIT_LOAD_FINISHED || !state->options.exit_after_load || !state->calls.serving) return;
  // WebKit reports a failed load first and then its finish too, so the flag is already set when a
  // failed page arrives here. Without this test the error page would be taken for a loaded one.
  if (state->load_failed) {
    state->exit_status = 1;
    end_window(*state);
    return;
  }
  // One frame later the page's scripts have run and drawn: their errors are on standard output by then.
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))); return document.title;",
      -1, nullptr, nullptr, nullptr, nullptr, print_loaded_page, state);
}

// A call of the byte road; dropped (unhandled: the page's call fails) unless admitted.
gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  // Null before the view has any page; a string_view cannot be made from null, so an empty page is
  // passed instead.
  const char* page = webkit_web_view_get_uri(view);
  return static_cast<State*>(data)->calls.serve_message(message, page != nullptr ? page : "") ? TRUE : FALSE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->load_failed = true;
  domain::logger()->error("The page {} failed to load: {}", uri, error->message);
  // FALSE lets WebKit go on to show its own error page.
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  const auto& hold = static_cast<State*>(data)->options.hold_exit;
  // TRUE stops the close and keeps the window. Without a hold_exit function, or when it answers
  // false, GTK's default handling destroys the window.
  return hold && hold() ? TRUE : FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<State*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// The one place where the window's life ends, whether by the user, close(), request_exit() or the
// destructor. Clearing the pointers first makes work still queued find no window; quitting the
// loop is what makes run() return.
void on_destroy(GtkWidget*, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->window = nullptr;
  state->view = nullptr;
  state->main_window.widget = nullptr;
  if (state->loop) g_main_loop_quit(state->loop);
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the callback that show_file_dialog put on the heap, so it is freed on every way
  // out.
  std::unique_ptr<DialogDone> done(static_cast<DialogDone*>(data));
  std::vector<std::string> paths;
  // Any other response, such as cancelling, leaves the list empty: the callback is called all the
  // same and must read an empty list as nothing chosen.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* file = files; file != nullptr; file = file->next) paths.emplace_back(static_cast<char*>(file->data));
    g_slist_free_full(files, g_free);
  }
  // Drops the reference show_file_dialog got when it made the dialog; until the response came,
  // that reference alone kept the dialog alive.
  g_object_unref(dialog);
  (*done)(std::move(paths));
}

}  // namespace

// Returns as soon as the dialog is shown; the answer comes later through on_dialog_response. A
// save dialog ignores both `directory` and `multiple`.
void State::show_file_dialog(FileDialog dialog, DialogDone done) {
  const bool save = dialog.mode == FileDialog::Mode::Save;
  const GtkFileChooserAction action = save               ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = dialog.title.value_or(save ? "Enregistrer" : "Ouvrir");
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title.c_str(), window ? GTK_WINDOW(window) : nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, dialog.multiple && !save);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
  for (const FileFilter& wanted : dialog.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, wanted.name.c_str());
    for (const std::string& extension : wanted.extensions) {
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
      // Patterns are matched by case, so "pdf" is added as *.pdf and *.PDF; a mixed spelling such
      // as .Pdf matches neither. An extension without lower-case letters, such as "7", gives a
      // single pattern.
      std::string upper = extension;
      for (char& c : upper) c = static_cast<char>(g_ascii_toupper(c));
      if (upper != extension) gtk_file_filter_add_pattern(filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the filter
  }
  if (dialog.default_path) {
    // A directory is simply opened. Otherwise, for "docs/report.pdf", the dialog starts in docs;
    // saving puts report.pdf in the name field, while opening selects the file only if it exists.
    // A bare "report.pdf" has no parent and leaves the starting folder to GTK. The error_code
    // forms keep an unreadable path from throwing.
    const std::filesystem::path path(*dialog.default_path);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      gtk_file_chooser_set_current_folder(chooser, path.c_str());
    } else {
      if (path.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
      if (save) {
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      } else if (std::filesystem::exists(path, error)) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
      }
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  g_signal_connect(native, "response", G_CALLBACK(on_dialog_response), new DialogDone(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void State::set_theme(std::optional<Theme> theme) {
  // No theme means the desktop's own preference, which open() read before anything here could
  // overwrite it.
  const gboolean dark = theme ? (*theme == Theme::Dark) : system_prefers_dark;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void State::set_fullscreen(bool on) {
  if (!window) return;
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window));
  }
}

void State::request_user_attention(std::optional<Attention> attention) {
  // GTK has a single urgency hint: every kind of attention turns it on, and none turns it off.
  if (window) gtk_window_set_urgency_hint(GTK_WINDOW(window), attention.has_value());
}

void State::set_zoom(double factor) {
  if (view) webkit_web_view_set_zoom_level(view, factor);
}

WindowHost::WindowHost(const Context& context, shell::Dispatcher& dispatcher, WindowHostOptions options)
    : state_(std::make_shared<State>(context, dispatcher, std::move(options))) {
  // Done before open(), when there is no window yet; the overrides of State that touch the window
  // or the view allow for null.
  serve_platform_calls(dispatcher, *state_, state_->listeners);
}

WindowHost::~WindowHost() {
  State& state = *state_;
  if (state.window) gtk_widget_destroy(state.window);
  // Only open() makes the loop, so without one no asset request was ever started. The waiting loop
  // turns the main context by hand, because finish_asset_request is delivered there and lowers the
  // count, and run() no longer does it.
  if (state.loop) {
    // Requests still in a worker refer to this state: let them finish.
    while (state.pending_requests > 0) g_main_context_iteration(nullptr, TRUE);
    g_main_loop_unref(state.loop);
  }
}

bool WindowHost::open() {
  State& state = *state_;
  // Fails without a usable display, before anything has been made.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &state.system_prefers_dark, nullptr);

  const std::filesystem::path storage = state.options.data_dir / "webview";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", storage.c_str(), "base-cache-directory",
                   (storage / "cache").c_str(), nullptr)));
  proxy_outside_sites_only(data_manager.get());
  GObjectPtr<WebKitWebContext> web_context(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // Everything is embedded: nothing is worth a disk cache.
  webkit_web_context_set_cache_model(web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Without an extension directory the window still opens; the extension is just not loaded. When
  // there is one, it is given the window's origin as its start-up data.
  if (const auto extensions = web_extension_dir()) {
    webkit_web_context_set_web_extensions_directory(web_context.get(), extensions->c_str());
    const std::string origin(window_origin);
    webkit_web_context_set_web_extensions_initialization_user_data(web_context.get(),
                                                                   g_variant_new_string(origin.c_str()));
  }
  webkit_web_context_register_uri_scheme(web_context.get(), scheme, on_scheme_request, &state, nullptr);
  // Marked secure, the scheme's pages count as a secure context like https ones; marked
  // CORS-enabled, the scheme can be the target of cross-origin requests under the usual header
  // checks.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string bridge = state.calls.bridge_script();
  const std::string own_page_pattern = std::string(own_pages) + "*";
  const char* const allowed_pages[] = {own_page_pattern.c_str(), nullptr};
  // Injected at document start, so the bridge is in place before any script of the page runs. The
  // address pattern and the top-frame limit keep the key it holds out of other sites' pages and
  // out of frames.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed_pages, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);

  // The view takes its own references to the context and the content manager, so the local holders
  // may drop theirs when open() returns.
  state.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                            "user-content-manager", content.get(), nullptr));
  g_signal_connect(state.view, "load-changed", G_CALLBACK(on_load_changed), &state);
  if (state.options.exit_after_load)
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(state.view), TRUE);
  g_signal_connect(state.view, "load-failed", G_CALLBACK(on_load_failed), &state);
  g_signal_connect(state.view, "user-message-received", G_CALLBACK(on_user_message), &state);

  const WindowSettings& settings = state.context.window;
  state.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state.main_window.widget = state.window;
  GtkWindow* window = GTK_WINDOW(state.window);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  GdkGeometry limits{};
  limits.min_width = settings.min_width;
  limits.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  const WindowIcon& icon = state.context.window_icon;
  // The pixbuf points into the icon's pixels without copying them, and has no function to free
  // them: the context's icon must outlive it. Rows are packed, four bytes a pixel, so a width of
  // 64 would make a stride of 256.
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                        WindowIcon::width, WindowIcon::height,
                                                        WindowIcon::width * 4, nullptr, nullptr));
  gtk_window_set_icon(window, pixbuf.get());
  if (settings.maximized) gtk_window_maximize(window);
  // The container takes over the view, which from now on dies with the window; that is why
  // on_destroy clears both pointers.
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(state.view));

  state.loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(state.window, "delete-event", G_CALLBACK(on_delete), &state);
  g_signal_connect(state.window, "window-state-event", G_CALLBACK(on_window_state), &state);
  g_signal_connect(state.window, "destroy", G_CALLBACK(on_destroy), &state);
  gtk_widget_show_all(state.window);
  // The page starts loading while the caller sets the application up; its
  // calls wait for run().
  webkit_web_view_load_uri(state.view, state.entry_uri.c_str());
  return true;
}

// Works before open() too, then without a parent window. Blocks until dismissed, but
// gtk_dialog_run turns the main loop meanwhile, so a page already loading goes on loading.
bool WindowHost::alert(std::string_view title, std::string_view message) {
  State& state = *state_;
  if (!gtk_init_check(nullptr, nullptr)) return false;
  const std::string title_text(title);
  const std::string message_text(message);
  // The texts go through "%s" so that a percent sign in them is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(state.window ? GTK_WINDOW(state.window) : nullptr,
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", title_text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message_text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title_text.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return true;
}

int WindowHost::run() {
  State& state = *state_;
  // The window may have been closed already, for instance during a start-up alert. Quitting a loop
  // that is not yet running has no effect, so without this test the run below would wait with no
  // window left to end it.
  if (!state.view) return state.exit_status;
  state.calls.serving = true;
  g_main_loop_run(state.loop);
  // Declared outside the locked block so that the leftover jobs are destroyed after the mutex is
  // released: one whose destructor calls run_on_main would otherwise lock it twice.
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(state.work_mutex);
    state.work_refused = true;
    dropped.swap(state.work);
  }
  return state.exit_status;
}

void WindowHost::emit(std::string_view event, std::string_view payload_json) {
  // Asked on the caller's thread: an event without a listener costs neither a script nor a trip to
  // the main loop.
  if (!state_->listeners.wanted(event)) return;
  // The payload reaches the page through JSON.parse, so it can only ever be data.
  const std::string script = fmt::format(
      "window.dispatchEvent(new CustomEvent('corvantile-native-event', {{detail: {{event: {}, payload: "
      "JSON.parse({})}}}}));",
      json_literal(event), json_literal(payload_json));
  std::weak_ptr<State> weak = state_;
  on_main_thread([weak, script] {
    const auto state = weak.lock();
    // The window may have closed between the call and this moment; the event is then dropped.
    if (!state || !state->view) return;
    webkit_web_view_evaluate_javascript(state->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void WindowHost::show_file_dialog(FileDialog dialog, DialogDone done) {
  std::weak_ptr<State> weak = state_;
  // std::function needs a target that can be copied, which the callback may not be: the shared
  // holder is copied in its place, and its content moved out when the work runs.
  auto held = std::make_shared<std::pair<FileDialog, DialogDone>>(std::move(dialog), std::move(done));
  on_main_thread([weak, held] {
    const auto state = weak.lock();
    // Without a window the dialog is not shown and the callback is not called.
    if (!state || !state->window) return;
    state->show_file_dialog(std::move(held->first), std::move(held->second));
  });
}

void WindowHost::close() {
  std::weak_ptr<State> weak = state_;
  on_main_thread([weak] {
    const auto state = weak.lock();
    // Goes through the delete-event, as a click on the close button does, so on_delete still asks
    // hold_exit.
    if (state && state->window) gtk_window_close(GTK_WINDOW(state->window));
  });
}

void WindowHost::request_exit(int code) {
  std::weak_ptr<State> weak = state_;
  on_main_thread([weak, code] {
    const auto state = weak.lock();
    if (!state || !state->window) return;
    // gtk_widget_destroy sends no delete-event, so the hold has to be asked here; when it holds,
    // the code is discarded and the window stays.
    if (state->options.hold_exit && state->options.hold_exit()) return;
    // Set before the window is destroyed, since that quits the loop and run() then returns this
    // value.
    state->exit_status = code;
    gtk_widget_destroy(state->window);
  });
}

// True means the work was queued, not that it has run: what is left when run() ends is destroyed
// unrun. False means it was refused and will not run.
bool WindowHost::run_on_main(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(state_->work_mutex);
    if (state_->work_refused) return false;
    state_->work.push_back(std::move(work));
  }
  // One job per source, taken when it runs: the order stays the order given.
  std::weak_ptr<State> weak = state_;
  // If job A waits from another thread and the main thread now gives B, this callback runs at
  // once, but takes A from the front; the source queued for A later takes B. A callback that finds
  // the queue emptied by run() does nothing.
  on_main_thread([weak] {
    const auto state = weak.lock();
    if (!state) return;
    std::move_only_function<void()> job;
    {
      std::lock_guard lock(state->work_mutex);
      if (state->work.empty()) return;
      job = std::move(state->work.front());
      state->work.pop_front();
    }
    // Run outside the lock, so a job may itself call run_on_main.
    job();
  });
  return true;
}

namespace {

// One sign-in window and what its handlers need.
struct SignInWindow {
  // Kept for the window's whole life: the handlers read the issuer, the redirect and the authority
  // from it at each navigation or certificate error.
  cloud::native::WindowRequest request;
  // Shared with whoever asked for the window; on_decide sets it when a navigation amounts to
  // giving up.
  std::shared_ptr<std::atomic<bool>> cancel;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Each window has its own context, so a certificate allowed for one sign-in is not allowed in
  // the main window.
  GObjectPtr<WebKitWebContext> context;
  // The page to load again and the idle source that loads it; how many
  // times the engine's own cancellation has had it loaded again.
  std::string reload_uri;
  // Zero when no reload is waiting.
  guint reload = 0;
  int reloads_after_cancel = 0;

  SignInWindow() = default;
  SignInWindow(const SignInWindow&) = delete;
  SignInWindow& operator=(const SignInWindow&) = delete;
  ~SignInWindow() {
    // The idle source holds a plain pointer to this object and would otherwise fire after it is
    // gone.
    if (reload != 0) g_source_remove(reload);
  }
};

// May be called from any thread: the GTK work is carried to the main loop, and the mutex guards
// only the map of windows by label. A window enters the map in create() and leaves it in
// on_destroy, so exists() turns false however the window was closed.
class SignInHost final : public cloud::native::SignInWindows, public std::enable_shared_from_this<SignInHost> {
 public:
  explicit SignInHost(std::filesystem::path storage) : storage_(std::move(storage)) {}

  bool open(const cloud::native::WindowRequest& request, std::shared_ptr<std::atomic<bool>> cancel) override {
    // Shared with the queued work, which fulfils it in every case, with false if this host has
    // gone by then.
    auto made = std::make_shared<std::promise<bool>>();
    auto done = made->get_future();
    std::weak_ptr<SignInHost> weak = weak_from_this();
    on_main_thread([weak, request, cancel, made] {
      const auto self = weak.lock();
      made->set_value(self && self->create(request, cancel));
    });
    // Waits without a limit, so the main loop must be running or about to run. On the loop's own
    // thread the work has already been done by on_main_thread, and nothing is left to wait for.
    return done.get();
  }

  bool exists(const std::string& label) override {
    std::lock_guard lock(mutex_);
    return windows_.contains(label);
  }

  // Waits (at most 2 s, in case the main loop has ended) until the window is gone.
  void close(const std::string& label) override {
    // Shared, because the wait below may give up first; the work would then fulfil a promise whose
    // caller has returned.
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    std::weak_ptr<SignInHost> weak = weak_from_this();
    on_main_thread([weak, label, closed] {
      if (const auto self = weak.lock()) {
        // The pointer is taken under the lock but used after it: gtk_widget_destroy runs
        // on_destroy at once on this thread, and that locks the same mutex, which would deadlock.
        GtkWidget* widget = nullptr;
        {
          std::lock_guard lock(self->mutex_);
          const auto found = self->windows_.find(label);
          if (found != self->windows_.end()) widget = found->second->window;
        }
        if (widget != nullptr) gtk_widget_destroy(widget);
      }
      // Set also when no such window exists, so closing an unknown label returns without the full
      // wait.
      closed->set_value();
    });
    done.wait_for(std::chrono::seconds(2));
  }

 private:
  static gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data) {
    auto* window = static_cast<SignInWindow*>(data);
    // Links and scripts that ask for a second window are refused, which keeps the whole sign-in in
    // the one window that is watched here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Content WebKit cannot display is dropped, as it would otherwise become a download; for the
      // rest FALSE leaves the decision to WebKit.
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing address is judged as an empty one. Only an allowed navigation goes ahead: a
    // cancelling one raises the flag and is also ignored, so its page is never loaded.
    const auto verdict = cloud::native::navigation_decision(uri ? uri : "", window->request.issuer,
                                                            window->request.redirect);
    if (verdict == cloud::native::Navigation::cancel) window->cancel->store(true);
    if (verdict == cloud::native::Navigation::allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  // Returning no widget refuses the new view, whatever way the page asked for it.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A new window's network side may cancel its first load by itself (a
  // GIO cancellation, which no navigation of the page gives): the page is
  // loaded again, a few times at most, instead of leaving the window blank.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
    auto* window = static_cast<SignInWindow*>(data);
    domain::logger()->warn("The sign-in page {} failed to load: {}", uri, error->message);
    constexpr int most_reloads_after_cancel = 3;
    // The count goes from 0 to 3, so three cancelled loads are tried again and the fourth failure
    // is left to WebKit's error page. Other errors are not tried again.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
        window->reloads_after_cancel == most_reloads_after_cancel)
      return FALSE;
    ++window->reloads_after_cancel;
    reload_when_idle(window, uri);
    return TRUE;
  }

  static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) { webkit_download_cancel(download); }

  // A certificate the configured authority vouches for, for the host it was
  // presented by: allowed for that host, and the page loaded again.
  static gboolean on_tls_errors(WebKitWebView*, char* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                gpointer data) {
    auto* window = static_cast<SignInWindow*>(data);
    // Without a configured authority, or when any step below fails, FALSE leaves the certificate
    // error standing and the page unloaded.
    if (window->request.authority.empty()) return FALSE;
    GError* failure = nullptr;
    GObjectPtr<GTlsCertificate> authority(g_tls_certificate_new_from_file(window->request.authority.c_str(), &failure));
    if (!authority) {
      g_clear_error(&failure);
      return FALSE;
    }
    // The host from the address, with port 443 when it names none, is the identity the certificate
    // must match.
    GObjectPtr<GSocketConnectable> identity(g_network_address_parse_uri(uri, 443, &failure));
    if (!identity) {
      g_clear_error(&failure);
      return FALSE;
    }
    // Any flag at all, such as a wrong host, an expired date or an unknown issuer, refuses the
    // certificate; only a result of zero passes.
    if (g_tls_certificate_verify(certificate, identity.get(), authority.get()) != 0) return FALSE;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return FALSE;
    // The exception covers this certificate for this host, in this window's context only. It has
    // to be in place before the reload, or the same error would come back.
    webkit_web_context_allow_tls_certificate_for_host(window->context.get(), certificate, g_uri_get_host(parsed));
    g_uri_unref(parsed);
    reload_when_idle(window, uri);
    return TRUE;
  }

  // Loads `uri` again once the failed load's handlers have returned.
  static void reload_when_idle(SignInWindow* window, const char* uri) {
    // Copied, since the handler's string belongs to WebKit. A second request before the source has
    // run only replaces the address: at most one reload is waiting at a time.
    window->reload_uri = uri;
    if (window->reload == 0) window->reload = g_idle_add(on_reload, window);
  }

  static gboolean on_reload(gpointer data) {
    auto* window = static_cast<SignInWindow*>(data);
    // Cleared before the load, so that a new failure can queue another reload and the destructor
    // does not remove a source that is already ending.
    window->reload = 0;
    webkit_web_view_load_uri(window->view, window->reload_uri.c_str());
    return G_SOURCE_REMOVE;
  }

  using Owner = std::pair<std::weak_ptr<SignInHost>, std::string>;

  // Finds its window by host and label rather than by pointer, since the SignInWindow is what it
  // frees; the weak reference covers a host that went first.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* owner = static_cast<Owner*>(data);
    const auto self = owner->first.lock();
    if (!self) return;
    // Declared before the lock and so destroyed after it: the web context and any waiting reload
    // are let go with the mutex already released.
    std::unique_ptr<SignInWindow> gone;
    std::lock_guard lock(self->mutex_);
    const auto found = self->windows_.find(owner->second);
    if (found == self->windows_.end()) return;
    gone = std::move(found->second);
    self->windows_.erase(found);
  }

  // Runs on the main loop only, called from open(). False means there is no display and nothing
  // was made.
  bool create(const cloud::native::WindowRequest& request, std::shared_ptr<std::atomic<bool>> cancel) {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    auto window = std::make_unique<SignInWindow>();
    window->request = request;
    window->cancel = std::move(cancel);
    // All sign-in windows use the same directory, so what their pages store is kept from one
    // sign-in to the next.
    GObjectPtr<WebKitWebsiteDataManager> data_manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", storage_.c_str(),
                     "base-cache-directory", (storage_ / "cache").c_str(), nullptr)));
    proxy_outside_sites_only(data_manager.get());
    window->context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    g_signal_connect(window->context.get(), "download-started", G_CALLBACK(on_download), nullptr);
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", window->context.get(), nullptr));
    // The handlers keep this plain pointer; it stays good when the unique_ptr moves into the map,
    // because the object itself does not move.
    g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide), window.get());
    g_signal_connect(window->view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(window->view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), window.get());
    g_signal_connect(window->view, "load-failed", G_CALLBACK(on_load_failed), window.get());
    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk, std::string(cloud::native::window_title).c_str());
    gtk_window_set_default_size(gtk, cloud::native::window_width, cloud::native::window_height);
    GdkGeometry limits{};
    limits.min_width = cloud::native::window_min_width;
    limits.min_height = cloud::native::window_min_height;
    gtk_window_set_geometry_hints(gtk, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(gtk), GTK_WIDGET(window->view));
    // Freed by the signal's closure notify once the handler is disconnected, which happens after
    // on_destroy has used it.
    auto* owner = new Owner(weak_from_this(), request.label);
    g_signal_connect_data(window->window, "destroy", G_CALLBACK(on_destroy), owner,
                          [](gpointer data, GClosure*) { delete static_cast<Owner*>(data); }, GConnectFlags(0));
    // Needed because the unique_ptr is emptied by the move into the map, while showing and loading
    // happen outside the lock.
    SignInWindow* kept = window.get();
    {
      std::lock_guard lock(mutex_);
      // A later sign-in's window replaces an earlier one of the same label.
      windows_[request.label] = std::move(window);
    }
    gtk_widget_show_all(kept->window);
    webkit_web_view_load_uri(kept->view, request.address.c_str());
    return true;
  }

  std::filesystem::path storage_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<SignInWindow>> windows_;
};

}  // namespace

std::shared_ptr<cloud::native::SignInWindows> WindowHost::sign_in_windows() {
  // Made on first use and then shared by later callers. Its directory lies beside the main
  // window's "webview" one, so cookies and storage of the sign-in pages stay apart from the
  // application's.
  if (!sign_in_) sign_in_ = std::make_shared<SignInHost>(state_->options.data_dir / "sign-in");
  return sign_in_;
}

}  // namespace app
