// The screen driver: every act on the page is a source added to the main
// loop's context (never run on the script's thread, even before the loop
// starts), answered through a promise that the script's thread waits for.
#include "screen_driver.hpp"

#include "app/assets.hpp"
#include "app/entry.hpp"
#include "account/guard.hpp"
#include "cloud/cloud.hpp"
#include "cloud/recovery.hpp"

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace screens {

namespace {

using nlohmann::json;

// Runs the program inside the test process and plays a script against its page.
// CentralScreens::launch() keeps app::run on the calling thread and starts a worker for the
// script; Screen's page and window calls go through on_main(), which queues work for GTK's thread
// and blocks the worker until the promise is answered. evaluate() is the base of wait_until(), on
// which the clicks and text waits are built. `program_running` and `launch_number` tie this work
// to one launch, so that waits end with the program and leftovers do no harm.
constexpr int screen_width = 1280;
constexpr int screen_height = 820;
constexpr const char* main_title = "Corvantile Studio";

// Set while app::run runs; a wait gives up once it is false.
std::atomic<bool> program_running{false};
// Counts the launches: what a launch left queued on the main loop does nothing in a later one.
std::atomic<unsigned> launch_number{0};

// Asks for both the exact title and a web view as child, so another window with that title is
// passed over and main_view() can cast the child. The pointer is borrowed and may be null; the
// callers run on the main loop, where GTK must be used. Freeing the list leaves the windows alone.
GtkWindow* main_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item != nullptr && found == nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* title = gtk_window_get_title(window);
    GtkWidget* child = GTK_IS_BIN(window) ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    if (title != nullptr && std::string_view(title) == main_title && child != nullptr && WEBKIT_IS_WEB_VIEW(child))
      found = window;
  }
  g_list_free(all);
  return found;
}

WebKitWebView* main_view() {
  GtkWindow* window = main_window();
  return window == nullptr ? nullptr : WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

// Runs `act` on the main loop; `act` answers through the promise it is given,
// at once or from a later callback.
template <class T>
T on_main(std::function<void(std::shared_ptr<std::promise<T>>)> act, std::chrono::milliseconds timeout = network_wait) {
  // The promise is shared because the waiter may give up first: a task or WebKit callback that
  // answers late then still has a valid promise, whose result nobody reads.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  // The launch number is taken now, on the script's thread, and compared when the task runs: one
  // queued in launch 1 but run in launch 2 gets an exception instead of touching the new window.
  // GLib carries a bare pointer, so the function lives on the heap until the source's destroy
  // notice deletes it, whether it ran or not.
  auto* task = new std::function<void()>([act = std::move(act), promise, launch = launch_number.load()] {
    if (launch == launch_number)
      act(promise);
    else
      promise->set_exception(std::make_exception_ptr(ScreenFailure("asked of an earlier launch")));
  });
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  const auto until = std::chrono::steady_clock::now() + deadline(timeout);
  // Waiting in slices of 100 ms lets the thread notice that the program has ended instead of
  // sitting out the whole deadline.
  while (future.wait_for(100ms) != std::future_status::ready) {
    if (!program_running) throw ScreenFailure("the program ended before the page answered");
    if (std::chrono::steady_clock::now() > until) throw ScreenFailure("the main loop did not answer in time");
  }
  // An exception stored by the task or its callback is thrown again here, on the script's thread.
  return future.get();
}

struct Evaluation {
  std::shared_ptr<std::promise<json>> promise;
};

// Takes ownership of the Evaluation made in evaluate(), so it is freed on both paths, and answers
// the promise once on either.
void evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    evaluation->promise->set_exception(std::make_exception_ptr(ScreenFailure(fmt::format("script failed: {}", error->message))));
    g_error_free(error);
    return;
  }
  // A script that returns undefined or null leaves this as JSON null, which wait_until() reads as
  // "not yet". Parsing runs with exceptions off, because none may cross the C callback.
  json answer;
  if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    char* text = jsc_value_to_json(value, 0);
    answer = json::parse(text != nullptr ? text : "null", nullptr, false);
    g_free(text);
  }
  g_object_unref(value);
  evaluation->promise->set_value(std::move(answer));
}

struct Snapshot {
  std::shared_ptr<std::promise<std::string>> promise;
  std::string path;
};

// The answer is a string in which empty means success and anything else is the reason; the message
// is copied into it before the error is freed.
void snapshot_taken(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Snapshot> snapshot(static_cast<Snapshot*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    snapshot->promise->set_value(error->message);
    g_error_free(error);
    return;
  }
  const cairo_status_t status = cairo_surface_write_to_png(surface, snapshot->path.c_str());
  cairo_surface_destroy(surface);
  snapshot->promise->set_value(status == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(status));
}

// A JSON string is also a JavaScript literal, so quotes and backslashes in a label cannot end it
// early: a"b becomes "a\"b". The text must be valid UTF-8, or dump() throws.
std::string quoted(std::string_view text) { return json(std::string(text)).dump(); }

// The visible text of the page, white space folded.
constexpr const char* visible_text = "return document.body ? document.body.innerText.replace(/\\s+/g, ' ') : '';";

}  // namespace

// The body is copied because the task may outlive the caller's string after a timeout. Scripts are
// function bodies: they need a `return` to give an answer, and a returned promise or an `await` is
// settled before it comes back.
json Screen::evaluate(std::string_view body) {
  return on_main<json>([source = std::string(body)](std::shared_ptr<std::promise<json>> promise) {
    WebKitWebView* view = main_view();
    if (view == nullptr) {
      promise->set_exception(std::make_exception_ptr(ScreenFailure("no main window")));
      return;
    }
    webkit_web_view_call_async_javascript_function(view, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   evaluated, new Evaluation{promise});
  });
}

// Runs the body again about every 150 ms until its answer is something other than null, false, 0
// or "". A body that acts on the page should therefore answer true in the round where it acted, or
// it will act again.
void Screen::wait_until(std::string_view body, std::string_view what, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + deadline(timeout);
  std::string last_error;
  for (;;) {
    try {
      const json answer = evaluate(body);
      if (!answer.is_null() && answer != false && answer != 0 && answer != "") return;
    } catch (const ScreenFailure& failure) {
      if (!program_running) throw;
      last_error = failure.what();  // no window yet, or a page between two documents
    }
    // The clock is read after an evaluation, so the body is tried at least once even with a very
    // short timeout.
    if (std::chrono::steady_clock::now() > until) {
      std::string shown;
      // Reading the page for the message may fail too; the wait's own failure is then reported
      // with an empty page text.
      try {
        shown = text();
      } catch (const ScreenFailure&) {
      }
      throw ScreenFailure(fmt::format("waited in vain for {} ({}); the page shows: {}", what, last_error, shown));
    }
    std::this_thread::sleep_for(150ms);
  }
}

// Checks the effect first and acts when it is absent, then leaves the verdict to the next round.
// The act may thus run several times and must bear repetition. Both parts get their own async
// function, so a `return` in one does not end the whole script.
void Screen::act_until(std::string_view act, std::string_view effect, std::string_view what,
                       std::chrono::milliseconds timeout) {
  wait_until(fmt::format("if (await (async () => {{ {} }})()) return true;\n"
                         "await (async () => {{ {} }})();\n"
                         "return false;",
                         effect, act),
             what, timeout);
}

// The condition runs on the calling thread, not on the main loop, so it must not touch GTK itself.
void Screen::wait_for(const std::function<bool()>& condition, std::string_view what, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + deadline(timeout);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) throw ScreenFailure(fmt::format("waited in vain for {}", what));
    std::this_thread::sleep_for(100ms);
  }
}

std::string Screen::text() { return evaluate(visible_text).get<std::string>(); }

// White space is folded on the page but not in `text`, which must therefore use single spaces.
// innerText follows the styling, so words shown in capitals by CSS must be given in capitals.
void Screen::wait_for_text(std::string_view text, std::chrono::milliseconds timeout) {
  wait_until(fmt::format("return document.body && document.body.innerText.replace(/\\s+/g, ' ').includes({});",
                         quoted(text)),
             fmt::format("the text \"{}\"", text), timeout);
}

// A page without a body does not count as the text being gone, so a change of document cannot end
// the wait early.
void Screen::wait_for_no_text(std::string_view text, std::chrono::milliseconds timeout) {
  wait_until(fmt::format("return document.body && !document.body.innerText.replace(/\\s+/g, ' ').includes({});",
                         quoted(text)),
             fmt::format("the text \"{}\" to go", text), timeout);
}

// The label must equal the whole folded text or aria-label; a part is not enough. The first match
// in the document decides: while it is disabled the wait goes on, even if a later one is enabled.
void Screen::click(std::string_view label, std::chrono::milliseconds timeout) {
  const std::string script = fmt::format(R"js(
const label = {};
const fold = (text) => (text ?? '').replace(/\s+/g, ' ').trim();
const found = [...document.querySelectorAll('button, a, [role="button"]')]
  .find((element) => fold(element.textContent) === label || fold(element.getAttribute('aria-label')) === label);
if (!found || found.disabled || found.getAttribute('aria-disabled') === 'true') return false;
found.click();
return true;)js",
                                         quoted(label));
  wait_until(script, fmt::format("an enabled button \"{}\"", label), timeout);
}

// The label is matched by its beginning because the text of a label wrapped around its select also
// contains the options' texts. When the select is not inside, the label's `for` id leads to it.
void Screen::select(std::string_view label, std::string_view option, std::chrono::milliseconds timeout) {
  // React follows the value through the element's own setter and a change event.
  const std::string script = fmt::format(R"js(
const [label, option] = [{}, {}];
const fold = (text) => (text ?? '').replace(/\s+/g, ' ').trim();
const field = [...document.querySelectorAll('label')].find((element) => fold(element.textContent).startsWith(label));
const select = field?.querySelector('select') ?? document.getElementById(field?.htmlFor ?? '');
const choice = select && [...select.options].find((entry) => fold(entry.textContent) === option);
if (!choice || select.disabled) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, choice.value);
select.dispatchEvent(new Event('change', {{ bubbles: true }}));
return true;)js",
                                         quoted(label), quoted(option));
  wait_until(script, fmt::format("the option \"{}\" of \"{}\"", option, label), timeout);
}

void Screen::screenshot(std::string_view name) {
  // Lets the fonts load, two frames pass so that pending changes are painted, and 400 ms go by for
  // transitions before the picture is taken.
  evaluate(
      "await document.fonts.ready;"
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
      "await new Promise((done) => setTimeout(done, 400));");
  const std::string path = fmt::format("{}/{}.png", SCREENSHOT_DIR, name);
  std::filesystem::create_directories(SCREENSHOT_DIR);
  const std::string problem = on_main<std::string>([path](std::shared_ptr<std::promise<std::string>> promise) {
    WebKitWebView* view = main_view();
    if (view == nullptr) {
      promise->set_value("no main window");
      return;
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 snapshot_taken, new Snapshot{promise, path});
  });
  if (!problem.empty()) throw ScreenFailure(fmt::format("screenshot {}: {}", name, problem));
}

std::vector<std::string> Screen::window_titles() {
  return on_main<std::vector<std::string>>([](std::shared_ptr<std::promise<std::vector<std::string>>> promise) {
    std::vector<std::string> titles;
    GList* all = gtk_window_list_toplevels();
    for (GList* item = all; item != nullptr; item = item->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
      if (title != nullptr && gtk_widget_get_visible(GTK_WIDGET(item->data))) titles.emplace_back(title);
    }
    g_list_free(all);
    promise->set_value(std::move(titles));
  });
}

// Returns once the close has been asked for, not once the window is gone; launch() waits for the
// end separately. Without a main window it does nothing.
void Screen::close() {
  on_main<bool>([](std::shared_ptr<std::promise<bool>> promise) {
    if (GtkWindow* window = main_window()) gtk_window_close(window);
    promise->set_value(true);
  });
}

CentralScreens::CentralScreens()
    : root_(std::filesystem::temp_directory_path() / fmt::format("central-screens-{}", ::getpid())),
      data_dir_(root_ / "data") {
  platform::keychain::install(keychain_);
  std::filesystem::create_directories(root_);
  const auto permit_key = root_ / "permit-key.pem";
  // The temporary stream closes at the end of this statement, so the key is on disk before its
  // path is put in the environment.
  std::ofstream(permit_key) << doubles_.permit_key();
  setenv("CORVANTILE_TEST_CENTRAL_API", doubles_.api().c_str(), 1);
  setenv("CORVANTILE_TEST_CENTRAL_ISSUER", doubles_.issuer().c_str(), 1);
  setenv("CORVANTILE_TEST_AUTHORITY", doubles_.authority().c_str(), 1);
  setenv("CORVANTILE_TEST_PERMIT_KEY", permit_key.c_str(), 1);
  setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
}

CentralScreens::~CentralScreens() {
  for (const char* name : {"CORVANTILE_TEST_CENTRAL_API", "CORVANTILE_TEST_CENTRAL_ISSUER", "CORVANTILE_TEST_AUTHORITY",
                           "CORVANTILE_TEST_PERMIT_KEY", "XDG_STATE_HOME"})
    unsetenv(name);
  platform::keychain::install(nullptr);
  cloud::set_up_guard(false);
  // WebKit's network process may still be writing below the folder.
  std::error_code error;
  // Tries for about 2 seconds, 40 times 50 ms, and then leaves the folder behind without failing
  // the test.
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::filesystem::remove_all(root_, error);
    if (!error) break;
    std::this_thread::sleep_for(50ms);
  }
}

// Blocks until the program has ended. Several launches share one process, so the state a fresh
// process would have is put back first.
void CentralScreens::launch(const std::function<void(Screen&)>& script) {
  // What a new process would start with.
  cloud::set_up_guard(false);
  cloud::recovery::EXIT_CONFIRMED = false;
  const auto logger = spdlog::default_logger();
  // The number and the running flag are set before the worker starts: its first task must carry
  // this launch's number, and its first wait would give up if the flag were still false.
  const unsigned launch = ++launch_number;
  program_running = true;
  std::atomic<bool> ended{false};
  std::string failure;

  std::thread worker([&] {
    Screen screen;
    try {
      screen.wait_until("return document.readyState === 'complete';", "the page to load", load_wait);
      on_main<bool>([](std::shared_ptr<std::promise<bool>> promise) {
        if (GtkWindow* window = main_window()) gtk_window_resize(window, screen_width, screen_height);
        // The pointer outside the page: no hover state in the pictures.
        GdkDisplay* display = gdk_display_get_default();
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        gdk_device_warp(pointer, gdk_display_get_default_screen(display), 1279, 1023);
        promise->set_value(true);
      });
      // A resize is a request that takes effect later, so the script starts once the page itself
      // reports the new size.
      screen.wait_until(fmt::format("return window.innerWidth === {} && window.innerHeight === {};", screen_width,
                                    screen_height),
                        "the window at 1280 × 820");
      script(screen);
    } catch (const std::exception& error) {
      // An exception leaving the thread would end the whole process; its message is kept and
      // reported after the join. The window is still closed after a failure, so that app::run can
      // return.
      failure = error.what();
    }
    // The close button's road: the front end settles its drafts, then lets go.
    try {
      if (program_running) screen.close();
    } catch (const ScreenFailure&) {
    }
    for (const auto until = std::chrono::steady_clock::now() + deadline(step_wait);
         !ended && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
    if (ended) return;
    if (failure.empty()) failure = "the window did not close";
    // Every window goes, a start-up failure's alert with them: this launch's, if it has not ended meanwhile.
    g_idle_add(
        [](gpointer asked_by) -> gboolean {
          // The number travels inside the pointer itself, so there is nothing to free. If another
          // launch has begun meanwhile, its windows are left alone.
          if (GPOINTER_TO_UINT(asked_by) != launch_number) return G_SOURCE_REMOVE;
          GList* all = gtk_window_list_toplevels();
          // References are taken on the whole list first, because destroying one window may
          // destroy another that is still to come.
          for (GList* item = all; item != nullptr; item = item->next) g_object_ref(item->data);
          for (GList* item = all; item != nullptr; item = item->next) gtk_widget_destroy(GTK_WIDGET(item->data));
          g_list_free_full(all, g_object_unref);
          return G_SOURCE_REMOVE;
        },
        GUINT_TO_POINTER(launch));
  });

  const std::string data_dir = data_dir_.string();
  const char* argv[] = {"corvantile-studio", "--data-dir", data_dir.c_str(), "--legacy-migration"};
  // The argument count decides the mode: 4 includes "--legacy-migration", 3 stops before it.
  const int status = app::run(local_mode_ ? 4 : 3, const_cast<char**>(argv), app::embedded_assets());
  // Cleared before the join, so a worker still waiting for the main loop gives up within a slice
  // instead of holding the join for its full deadline.
  program_running = false;
  ended = true;
  worker.join();
  // The registry is emptied so the next launch can register its loggers afresh; the logger saved
  // at the start becomes the default again.
  spdlog::drop_all();
  spdlog::set_default_logger(logger);
  EXPECT_EQ(status, 0);
  if (!failure.empty()) ADD_FAILURE() << failure;
}

}  // namespace screens
