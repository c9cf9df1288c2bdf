// The program started as a process, on data directories made to fail one
// setup step each, and as two instances on one directory. Without a display
// the failure alert goes to standard error, whole, and the log holds one
// error line. In central mode a signal's exit waits a few seconds for the
// page to confirm it, then goes ahead without it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* already_running =
    "Corvantile Studio est déjà ouvert, ou une mise à jour est en cours d’installation.";

std::string alert(std::string_view detail) {
  return fmt::format(
      "Corvantile Studio n’a pas pu démarrer.\n\n{}\n\nSi une mise à jour vient d’être lancée, attendez la fin de "
      "l’installation, puis essayez de rouvrir Corvantile Studio. Si le problème persiste, transmettez le journal de "
      "l’application à l’assistance.\n",
      detail);
}

// The program running with its standard output and error read into strings.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const fs::path& state_home) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> environment{"XDG_STATE_HOME=" + state_home.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view variable(*entry);
      if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY=") &&
          !variable.starts_with("XDG_STATE_HOME="))
        environment.emplace_back(variable);
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(CORVANTILE_PROGRAM)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& variable : environment) envp.push_back(variable.data());
      envp.push_back(nullptr);
      execve(CORVANTILE_PROGRAM, argv.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    readers_.emplace_back([this, fd = out[0]] { drain(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { drain(fd, err_); });
  }
  ~Program() {
    if (!status_) {
      kill(pid_, SIGKILL);
      wait_exit(10s);
    }
    for (auto& reader : readers_) reader.join();
  }

  // The first line of standard output that matches `pattern`, within `limit`.
  std::optional<std::string> line_matching(const std::regex& pattern, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, limit, [&] {
      std::istringstream lines(out_);
      for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, pattern)) found = line;
      return found.has_value() || closed_ == 2;
    });
    return found;
  }

  // The exit status, once the process has ended within `limit`.
  std::optional<int> wait_exit(std::chrono::seconds limit) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  void signal(int number) const { kill(pid_, number); }

  // What the process wrote, once both streams are closed.
  std::string out() { return finished(out_); }
  std::string err() { return finished(err_); }

 private:
  void drain(int fd, std::string& into) {
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      into.append(buffer, static_cast<std::size_t>(got));
      changed_.notify_all();
    }
    close(fd);
    std::lock_guard lock(mutex_);
    ++closed_;
    changed_.notify_all();
  }
  std::string finished(const std::string& stream) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return closed_ == 2; });
    return stream;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_, err_;
  int closed_ = 0;
  std::vector<std::thread> readers_;
};

// A scratch root: the data directory "data" and the state home "state".
class Startup : public ::testing::Test {
 protected:
  Startup() : root_(fs::temp_directory_path() / fmt::format("startup-{}-{}", ::getpid(), counter_++)) {
    fs::create_directories(root_);
  }
  ~Startup() override { fs::remove_all(root_); }

  fs::path data() const { return root_ / "data"; }
  fs::path state() const { return root_ / "state"; }

  // The error lines of the log.
  std::vector<std::string> logged_errors() const {
    std::ifstream log(state() / "com.corvantile.studio" / "corvantile-studio.log");
    std::vector<std::string> errors;
    for (std::string line; std::getline(log, line);)
      if (line.find("][error] ") != std::string::npos) errors.push_back(line.substr(line.find("][error] ") + 9));
    return errors;
  }

  static inline int counter_ = 0;
  fs::path root_;
};

void write_database_of_version(const fs::path& path, int version) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const std::string sql = fmt::format(
      "CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);"
      "INSERT INTO schema_migrations VALUES ({}, '2030-01-01T00:00:00+00:00');",
      version);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

TEST_F(Startup, EachFailingStepEndsWithItsAlertAndOneLogLine) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::vector<std::string> arguments;  // after --serve --data-dir DATA
    std::string detail;
    bool storage_line = false;  // the central layer's own error line comes first
  };
  int held_lock = -1;
  const Case cases[] = {
      {"a data directory below a file",
       [this] { std::ofstream(root_ / "file") << "x"; },
       {"--data-dir", (root_ / "file" / "data").string(), "--legacy-migration"},
       fmt::format("filesystem error: cannot create the data directory: Not a directory [{}]",
                   (root_ / "file" / "data").string())},
      {"a profiles folder that is a file",
       [this] {
         fs::create_directories(data());
         std::ofstream(data() / "cloud-profiles") << "x";
       },
       {"--data-dir", data().string()},
       "Coffre natif indisponible ou accès refusé. Déverrouillez le trousseau de clés de la session puis "
       "reconnectez-vous. Aucune donnée effacée.",
       true},
      {"a held instance lock",
       [this, &held_lock] {
         fs::create_directories(data() / "cloud-profiles");
         held_lock = ::open((data() / "cloud-profiles" / "client.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         flock(held_lock, LOCK_EX);
       },
       {"--data-dir", data().string(), "--legacy-migration"},
       already_running},
      {"a database newer than the program",
       [this] { write_database_of_version(data() / "corvantile.sqlite", 61); },
       {"--data-dir", data().string(), "--legacy-migration"},
       "Le service local est momentanément indisponible."},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.prepare();
    std::vector<std::string> arguments{"--serve"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Program program(arguments, state());
    EXPECT_EQ(program.wait_exit(60s), 1) << c.what << ": a failed start is no success";
    EXPECT_EQ(program.err(), alert(c.detail)) << c.what;
    EXPECT_EQ(program.out().find("http://"), std::string::npos) << c.what << ": nothing else starts";
    std::vector<std::string> errors = logged_errors();
    if (c.storage_line && !errors.empty()) {
      EXPECT_TRUE(errors.front().starts_with("Stockage local refusé (")) << c.what << ": " << errors.front();
      errors.erase(errors.begin());
    }
    EXPECT_EQ(errors,
              std::vector<std::string>{"Application startup failed: error encountered during setup hook: " + c.detail})
        << c.what;
    if (held_lock >= 0) ::close(std::exchange(held_lock, -1));
  }
}

TEST_F(Startup, WithoutADisplayTheWindowReportsOnStandardError) {
  Program program({"--legacy-migration", "--data-dir", data().string()}, state());
  EXPECT_EQ(program.wait_exit(60s), 1);
  EXPECT_EQ(program.err(), alert("no display for the window: start with --serve for the browser host"));
  EXPECT_FALSE(fs::exists(data())) << "the setup step never ran";
}

TEST_F(Startup, ASecondInstanceStopsAndTheFirstGoesOn) {
  fs::create_directories(data() / "updates");
  std::ofstream(data() / "updates" / "state.json") << "not a journal";  // does not stop start-up
  Program first({"--serve", "--data-dir", data().string(), "--legacy-migration"}, state());
  const std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?secret=[0-9a-f]{64})");
  const auto line = first.line_matching(address, 60s);
  ASSERT_TRUE(line) << first.err();
  EXPECT_TRUE(fs::exists(data() / "corvantile.sqlite")) << "working alone: the file database";

  Program second({"--serve", "--data-dir", data().string(), "--legacy-migration"}, state());
  EXPECT_EQ(second.wait_exit(60s), 1) << "a refused start is no success";
  EXPECT_EQ(second.err(), alert(already_running));
  EXPECT_EQ(logged_errors(),
            std::vector<std::string>{std::string("Application startup failed: error encountered during setup hook: ") +
                                     already_running});

  std::smatch port;
  std::regex_match(*line, port, address);
  httplib::Client client("127.0.0.1", std::stoi(port[1]));
  const auto alive = client.Get("/");
  ASSERT_TRUE(alive) << "the first instance still serves";
  EXPECT_EQ(alive->status, 403);
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait_exit(30s), 0) << "working alone, an exit request goes ahead";
}

// The page's side of the browser host: the cookie, the bridge's key, calls
// and the event stream.
class Page {
 public:
  explicit Page(const std::string& address) {
    const std::smatch found = match(address, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?secret=([0-9a-f]{64}))"));
    port_ = std::stoi(found[1]);
    cookie_ = "corvantile_secret=" + found[2].str();
    const auto page = client().Get("/", {{"Cookie", cookie_}, {"Sec-Fetch-Dest", "document"}});
    if (!page) throw std::runtime_error("no page");
    key_ = match(page->body, std::regex("const key = \"([0-9a-f]{64})\""))[1];
  }

  httplib::Client client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(20);
    return client;
  }

  // [status, body]
  std::pair<int, std::string> call(const std::string& name, const std::string& arguments = "{}") const {
    std::string path = "/__invoke/";
    for (const char c : name) path += c == ':' ? "%3A" : c == '|' ? "%7C" : std::string(1, c);
    const auto response = client().Post(path, {{"Cookie", cookie_}, {"X-Corvantile-Key", key_}}, arguments,
                                         "application/json");
    if (!response) return {0, ""};
    return {response->status, response->body};
  }

  // Reads the event stream on a thread of its own until it ends.
  void open_events() {
    events_ = std::thread([this] {
      auto http = client();
      http.set_read_timeout(60);
      http.Get("/__events?key=" + key_, {{"Cookie", cookie_}}, [this](const char* data, std::size_t length) {
        std::lock_guard lock(mutex_);
        stream_.append(data, length);
        changed_.notify_all();
        return true;
      });
    });
    wait_for(": connected", 1);
  }
  bool wait_for(const std::string& text, int times) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] {
      int seen = 0;
      for (auto at = stream_.find(text); at != std::string::npos; at = stream_.find(text, at + 1)) ++seen;
      return seen >= times;
    });
  }
  ~Page() {
    if (events_.joinable()) events_.join();
  }

 private:
  static std::smatch match(const std::string& text, const std::regex& pattern) {
    std::smatch found;
    if (!std::regex_search(text, found, pattern)) throw std::runtime_error("no match in " + text.substr(0, 200));
    return found;
  }

  int port_ = 0;
  std::string cookie_, key_;
  std::thread events_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stream_;
};

TEST_F(Startup, InCentralModeAnExitWaitsForThePageToConfirmIt) {
  Program program({"--serve", "--data-dir", data().string()}, state());
  const auto line = program.line_matching(std::regex(R"(http://127\.0\.0\.1:\d+/\?secret=[0-9a-f]{64})"), 60s);
  ASSERT_TRUE(line) << program.err();
  EXPECT_FALSE(fs::exists(data() / "corvantile.sqlite")) << "central mode: the database is held in memory";

  Page page(*line);
  EXPECT_EQ(page.call("cloud_recovery_confirm_exit"),
            std::pair(400, std::string(R"({"code":"Session","message":"Aucune fermeture demandée"})")));
  page.open_events();
  ASSERT_EQ(page.call("plugin:event|listen", R"({"event":"cloud-recovery-before-exit"})").first, 200);

  const std::string event = "data: {\"event\":\"cloud-recovery-before-exit\",\"payload\":null}";
  program.signal(SIGTERM);
  EXPECT_TRUE(page.wait_for(event, 1));
  program.signal(SIGINT);
  EXPECT_TRUE(page.wait_for(event, 2)) << "every request asks again";
  EXPECT_FALSE(program.wait_exit(1s)) << "held back";
  EXPECT_EQ(page.call("plugin:window|is_fullscreen").first, 200) << "still serving";

  EXPECT_EQ(page.call("cloud_recovery_confirm_exit"), std::pair(200, std::string("null")));
  EXPECT_EQ(program.wait_exit(30s), 0);
}

// Nobody may be there to confirm (a logout, a shutdown, a service manager, a
// page that hung): the exit goes ahead a few seconds after the signal.
TEST_F(Startup, InCentralModeASignalWithNoPageToConfirmEndsTheProgramAfterAFewSeconds) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Program program({"--serve", "--data-dir", data().string()}, state());
    const auto line = program.line_matching(std::regex(R"(http://127\.0\.0\.1:\d+/\?secret=[0-9a-f]{64})"), 60s);
    ASSERT_TRUE(line) << program.err();
    const auto sent = std::chrono::steady_clock::now();
    program.signal(signal);
    EXPECT_FALSE(program.wait_exit(1s)) << "the page is given its time";
    EXPECT_EQ(program.wait_exit(30s), 0);
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_GE(waited, 4s);
    EXPECT_LT(waited, 15s);
  }
}

}  // namespace
