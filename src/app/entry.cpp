// app::run, step by step: the command line; logging, the first plug-in; the
// application context, built on a thread of its own with an 8 MiB stack; the
// application (its states and runtime, the command registry behind the
// dispatcher) and one host routed to it; the host's window, then the setup
// step; then the host serves until the application ends. A failure from
// logging on is reported by the start-up failure alert and ends the process
// with status 1.
#include "app/entry.hpp"

#include "app/browser_address.hpp"
#include "app/browser_host.hpp"
#include "app/browser_sign_in.hpp"
#include "app/context.hpp"
#include "app/exit_rules.hpp"
#include "app/exit_signals.hpp"
#include "app/logging.hpp"
#include "app/options.hpp"
#include "app/setup.hpp"
#include "app/startup_failure.hpp"
#include "app/window_host.hpp"
#include "cloud/native/window.hpp"
#include "commands/all.hpp"
#include "domain/app_error.hpp"
#include "shell/app.hpp"
#include "shell/dispatcher.hpp"
#include "shell/registry.hpp"

#include <fmt/core.h>

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace app {

namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;
constexpr int context_failure_status = 101;
constexpr int startup_failure_status = 1;

// The outcome of the context thread.
struct ContextBuild {
  const AssetTable* assets;
  std::optional<Context> context;
  std::string error;
};

// Builds the context on a thread with an 8 MiB stack and waits for it; the
// error line for standard error when it cannot.
std::expected<Context, std::string> build_context_aside(const AssetTable& assets) {
  ContextBuild build{&assets, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_thread_stack);
  pthread_t thread;
  const int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* outcome = static_cast<ContextBuild*>(data);
        try {
          outcome->context.emplace(build_context(*outcome->assets));
        } catch (const std::exception& error) {
          outcome->error = error.what();
        }
        return nullptr;
      },
      &build);
  pthread_attr_destroy(&attributes);
  if (started != 0) return std::unexpected("Cannot start the thread that builds the application context");
  pthread_join(thread, nullptr);
  if (!build.context) return std::unexpected("The application context failed during its creation: " + build.error);
  return std::move(*build.context);
}

// Reports a failed start-up: the log line, then the alert through `show`,
// which answers false when it cannot show it; standard error then.
template <class Show>
int report_failure(std::string_view error_text, Show show) {
  log_startup_failure(error_text);
  const std::string message = startup_alert_message(error_text);
  if (!show(message)) fmt::print(stderr, "{}\n", message);
  std::fflush(stderr);
  return startup_failure_status;
}

int report_failure(std::string_view error_text) {
  return report_failure(error_text, [](const std::string&) { return false; });
}

std::string setup_failure(std::string_view text) { return fmt::format("{} {}", setup_failure_prefix, text); }

// What the browser host says at start-up when no script answers its file dialogs.
constexpr std::string_view unscripted_dialogs_notice =
    "Hôte navigateur : il n’ouvre pas de fenêtre de choix de fichier, chaque enregistrement de fichier (PDF, "
    "classeur, export) est donc refusé. Enregistrez depuis la fenêtre du programme (lancé sans --serve), ou "
    "relancez l’hôte navigateur avec CORVANTILE_DIALOG_SCRIPT=FICHIER : une réponse JSON par ligne, dans l’ordre "
    "des fenêtres (un chemin, une liste de chemins, ou null pour annuler).";

// What the page shows for a save asked of that host.
constexpr std::string_view unscripted_save_refusal =
    "Fichier non enregistré : l’hôte navigateur n’a pas de fenêtre de choix de fichier. Enregistrez depuis la "
    "fenêtre du programme (lancé sans --serve), ou relancez l’hôte navigateur avec un script de dialogue "
    "(CORVANTILE_DIALOG_SCRIPT, voir le README).";

// The dialog answers of the browser host, from the file that
// CORVANTILE_DIALOG_SCRIPT names; none without it.
std::expected<std::deque<std::vector<std::string>>, std::string> dialog_answers() {
  const auto path = process_environment("CORVANTILE_DIALOG_SCRIPT");
  if (!path) return {};
  std::ifstream file(*path, std::ios::binary);
  if (!file) return std::unexpected("cannot read the dialog script " + *path);
  std::ostringstream text;
  text << file.rdbuf();
  return read_dialog_script(text.str());
}

// A command's save, open or folder dialog as the host's plugin:dialog
// shows it: the chosen path, none when cancelled.
template <class Host>
shell::App::DialogRoute save_dialogs(Host& host) {
  return [&host](shell::SaveDialog asked, std::move_only_function<void(std::optional<std::string>)> done) {
    FileDialog dialog;
    dialog.title = std::move(asked.title);
    if (asked.folder) {
      dialog.directory = true;
    } else if (asked.open) {
      dialog.filters.push_back({std::move(asked.filter_name), std::move(asked.extensions)});
    } else {
      dialog.mode = FileDialog::Mode::Save;
      dialog.filters.push_back({std::move(asked.filter_name), std::move(asked.extensions)});
      dialog.default_path = std::move(asked.file_name);
    }
    host.show_file_dialog(std::move(dialog), [done = std::move(done)](std::vector<std::string> paths) mutable {
      done(paths.empty() ? std::nullopt : std::optional(std::move(paths.front())));
    });
  };
}

// The save dialogs of a browser host that no script answers: each is refused,
// so that the page says why nothing was saved.
shell::App::DialogRoute refused_save_dialogs() {
  return [](shell::SaveDialog, std::move_only_function<void(std::optional<std::string>)>) {
    throw domain::AppError::validation(std::string(unscripted_save_refusal));
  };
}

int serve_in_browser(const Context& context, shell::App& app, shell::Dispatcher& dispatcher,
                     const LaunchOptions& options) {
  const bool scripted = process_environment("CORVANTILE_DIALOG_SCRIPT").has_value();
  auto answers = dialog_answers();
  if (!answers) return report_failure(answers.error());
  std::optional<BrowserHost> host;
  try {
    host.emplace(context, dispatcher,
                 BrowserHostOptions{options.port, std::move(*answers), [&app] { return hold_exit(app); },
                                    remembered_port(options.data_dir)});
  } catch (const std::exception& error) {
    return report_failure(error.what());
  }
  app.states().manage(std::shared_ptr<cloud::native::SignInWindows>(std::make_shared<BrowserSignIn>()));
  if (auto ready = setup(app, options); !ready)
    return report_failure(setup_failure(ready.error()));
  // The data folder exists from here on.
  remember_port(options.data_dir, host->port());
  app.route([&host](std::string_view event, std::string_view payload) { host->emit(event, payload); },
            [&host](int code) { host->request_exit(code); });
  app.route_dialogs(scripted ? save_dialogs(*host) : refused_save_dialogs());
  app.route_main([&host](std::move_only_function<void()> work) { return host->run_on_main(std::move(work)); });

  SignalledExit signalled(app, [&host](int code) { host->request_exit(code); });
  const ExitSignals signals([&signalled] { signalled(); });
  fmt::print("{}\n", host->address());
  std::fflush(stdout);
  if (!scripted) {
    fmt::print(stderr, "{}\n", unscripted_dialogs_notice);
    std::fflush(stderr);
  }
  const int status = host->run();
  app.route({}, {});
  app.route_dialogs({});
  app.route_main({});
  return status;
}

int show_in_window(const Context& context, shell::App& app, shell::Dispatcher& dispatcher,
                   const LaunchOptions& options) {
  WindowHost host(context, dispatcher,
                  WindowHostOptions{options.data_dir, process_environment("CORVANTILE_EXIT_AFTER_LOAD") == "1",
                                    [&app] { return hold_exit(app); }});
  const auto alert = [&host](const std::string& message) { return host.alert(alert_title, message); };
  if (!host.open()) return report_failure("no display for the window: start with --serve for the browser host");
  app.states().manage(host.sign_in_windows());
  if (auto ready = setup(app, options); !ready)
    return report_failure(setup_failure(ready.error()), alert);
  app.route([&host](std::string_view event, std::string_view payload) { host.emit(event, payload); },
            [&host](int code) { host.request_exit(code); });
  app.route_dialogs(save_dialogs(host));
  app.route_main([&host](std::move_only_function<void()> work) { return host.run_on_main(std::move(work)); });
  SignalledExit signalled(app, [&host](int code) { host.request_exit(code); });
  const ExitSignals signals([&signalled] { signalled(); });
  const int status = host.run();
  app.route({}, {});
  app.route_dialogs({});
  app.route_main({});
  return status;
}

}  // namespace

int run(int argc, char** argv, const AssetTable& assets) {
  auto options = parse_command_line(std::span<const char* const>(argv + 1, argc - 1), process_environment);
  if (!options) {
    fmt::print(stderr, "{}\n", options.error());
    return 2;
  }
  if (auto logging = start_logging(process_environment); !logging) return report_failure(logging.error());

  auto context = build_context_aside(assets);
  if (!context) {
    fmt::print(stderr, "{}\n", context.error());
    return context_failure_status;
  }
  try {
    shell::App app;
    shell::Registry registry(app);
    commands::register_all(registry);
    shell::Dispatcher dispatcher(context->access_table, registry);
    if (options->serve) return serve_in_browser(*context, app, dispatcher, *options);
    return show_in_window(*context, app, dispatcher, *options);
  } catch (const std::exception& error) {
    return report_failure(error.what());
  }
}

}  // namespace app
