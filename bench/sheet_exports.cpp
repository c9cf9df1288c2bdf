// The sheet file exports through the browser host against writing the same
// bytes directly, medians of 7 repetitions, interleaved, in one process:
//   folder_export: maintenance_export_pdfs of 2,000 PDFs of 40 KiB, posted
//     as one binary call (each file's bytes inside its object) to the
//     browser host over the loopback, against write_2000: the same files
//     written into the same folder under the same names (goal: at most 2x).
//   mail_batch: fa_mail_batch of 8 PDFs of 30 MiB (three drafts of 18 MiB
//     each at most), against encode_and_write: the same drafts built and
//     written directly (goal: at most 2x). The door would take 26 such
//     files; 8 keep the run within the memory a shared machine can spare.
#include "app/browser_host.hpp"
#include "app/context.hpp"
#include "commands/all.hpp"
#include "fiches_anomalie/fa_mail.hpp"
#include "doors/sheet_files.hpp"
#include "startup/database.hpp"
#include "fixture.hpp"
#include "median_reporter.hpp"
#include "platform/opener.hpp"
#include "shell/app_state.hpp"
#include "shell/dispatcher.hpp"
#include "shell/paths.hpp"
#include "shell/registry.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace sheet_files = doors::sheet_files;
namespace fa_mail = fiches_anomalie::fa_mail;
using doors::sheet_files::NamedFile;

// 2,000 files of 40,960 bytes make 81,920,000 bytes per export.
constexpr std::size_t folder_files = 2000;
constexpr std::size_t folder_file_bytes = 40 * 1024;
// 8 files of 31,457,280 bytes make 251,658,240 bytes before any mail encoding.
constexpr std::size_t batch_files = 8;
constexpr std::size_t batch_file_bytes = 30 * 1024 * 1024;

// The index in each name keeps the names distinct; with equal names the files would overwrite one
// another in the folder.
std::vector<NamedFile> pdfs(std::size_t count, std::size_t size, const std::string& prefix) {
  std::vector<NamedFile> files(count);
  for (std::size_t i = 0; i < count; ++i) {
    files[i].name = fmt::format("{} {}", prefix, i);
    files[i].bytes.assign(size, static_cast<std::uint8_t>('a' + i % 26));
    // Only the opening marker is that of a PDF, the rest is one repeated letter. The copy needs a
    // size of at least 5.
    std::memcpy(files[i].bytes.data(), "%PDF-", 5);
  }
  return files;
}

// A binary call body: the JSON text of `text` and the files' bytes as the
// list member "files[].bytes".
std::string call_body(nlohmann::json text, const std::vector<NamedFile>& files) {
  // The JSON carries only the names. Their order must be that of the bytes appended below, since
  // position alone links a name to its content.
  text["files"] = nlohmann::json::array();
  for (const NamedFile& file : files) text["files"].push_back({{"name", file.name}});
  std::string body;
  // Writes 32 bits, lowest byte first, whatever the machine's own order: 40,960 (0xa000) becomes
  // 00 a0 00 00.
  const auto number = [&body](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>(value >> (8 * i) & 0xff));
  };
  const std::string json = text.dump();
  const std::string name = "files[].bytes";
  number(static_cast<std::uint32_t>(json.size()));
  body += json;
  number(1);
  number(static_cast<std::uint32_t>(name.size()));
  body += name;
  // The top bit is set over the file count, so 2,000 (0x7d0) is written as 0x800007d0; the count
  // must stay below 2^31 to leave that bit free.
  number(0x8000'0000U | static_cast<std::uint32_t>(files.size()));
  // All the lengths come first, then all the contents end to end. Nothing separates the files, so
  // the lengths are the only way to split them again.
  for (const NamedFile& file : files) number(static_cast<std::uint32_t>(file.bytes.size()));
  for (const NamedFile& file : files) body.append(file.bytes.begin(), file.bytes.end());
  return body;
}

// The real commands behind the browser host, a signed-in user, one project,
// a dialog that answers the export folder, and an opener that opens nothing.
struct Served {
  // Holds the export folder, the direct drafts and the application's paths, so removing it clears
  // them together.
  fs::path scratch = fs::temp_directory_path() / fmt::format("bench-sheet-exports-{}", ::getpid());
  // The members from here on are initialised in declaration order, and later ones use earlier
  // ones: registry needs app, context needs table, and dispatcher needs both context and registry.
  // Moving one above what it uses would hand over an unconstructed object.
  shell::App app{2, 2};
  std::shared_ptr<shell::AppState> state = std::make_shared<shell::AppState>(startup::open_database(":memory:"));
  shell::Registry registry{app};
  app::testing::FixtureTable assets{{"/index.html", "<!doctype html><title>Exports</title>"}};
  app::AssetTable table = assets.table();
  app::Context context = app::build_context(table);
  shell::Dispatcher dispatcher{context.access_table, registry};
  std::unique_ptr<app::BrowserHost> host;
  // Runs the host's loop; it has to be joined before it is destroyed, or the program terminates.
  std::thread runner;
  int port = 0;
  std::string secret, key;

  // State, paths, dialogs and commands are in place before the host starts on its thread, so no
  // request can arrive at a half-prepared application. The secret is then read from the address,
  // and the key from a page fetched with that secret.
  Served() {
    fs::create_directories(scratch / "out");
    app.states().manage(state);
    app.states().manage(std::make_shared<shell::AppPaths>(shell::AppPaths{scratch, scratch / "cache"}));
    // Answers at once with the out folder, so an export never waits for a person and lands where
    // write_2000 writes.
    app.route_dialogs([this](shell::SaveDialog, std::move_only_function<void(std::optional<std::string>)> done) {
      done((scratch / "out").string());
    });
    platform::opener::install([](const std::string&) {});
    commands::register_all(registry);
    state->with_store("", [](shell::Store& store) {
      // Project p is the one named in both call bodies, and its recipient is the one
      // encode_and_write passes, so the drafts can be compared.
      store.connection.execute_batch(
          "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
          "VALUES('u','A','B','u','x','technician','2024-01-01T00:00:00Z');"
          "INSERT INTO projects(id,name,number,status,details_json,created_by,created_at,updated_at) "
          "VALUES('p','Chantier','P-1','active','{\"faRecipients\":\"moe@moe.fr\"}','u','t','t')");
      // The session's user has the id and role of the row inserted above.
      domain::User user;
      user.id = "u";
      user.role = domain::Role::technician;
      store.session = shell::Session{user, store.clock().monotonic()};
    });
    host = std::make_unique<app::BrowserHost>(context, dispatcher, app::BrowserHostOptions{});
    // The host needs its own thread because this one goes on to send it requests and wait for the
    // answers.
    runner = std::thread([this] { host->run(); });
    std::smatch found;
    const std::string address = host->address();
    // Captures the port and the 64 hexadecimal digits of the secret.
    if (!std::regex_search(address, found, std::regex(":(\\d+)/\\?secret=([0-9a-f]{64})")))
      throw std::runtime_error("no address");
    port = std::stoi(found[1]);
    secret = found[2];
    const std::string page = exchange(fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: corvantile_secret={}\r\n"
                                                  "Sec-Fetch-Dest: document\r\nConnection: close\r\n\r\n",
                                                  port, secret));
    // The key is found only in the served page, so this request has to succeed before call can be
    // used.
    if (!std::regex_search(page, found, std::regex("const key = \"([0-9a-f]{64})\"")))
      throw std::runtime_error("no key in the page");
    key = found[1];
  }
  // Stopping comes first so that run can return and the join can finish; the folder goes last,
  // once the host's thread has ended.
  ~Served() {
    host->stop();
    runner.join();
    platform::opener::install({});
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }

  // One request on a new connection; the answer's status line and body.
  std::string exchange(const std::string& request) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) throw std::runtime_error("connect");
    // send may accept only part of a request of many megabytes, so the loop resumes from the first
    // unsent byte.
    for (std::size_t sent = 0; sent < request.size();) {
      // MSG_NOSIGNAL turns a connection closed by the other side into an error return instead of a
      // signal that would end the process.
      const ssize_t wrote = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(wrote);
    }
    std::string answer;
    char buffer[65536];
    // Reads until the connection closes instead of parsing a length, which is why the requests ask
    // for Connection: close.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return answer;
  }

  // Posts a binary call; throws unless the answer is 200.
  void call(const std::string& command, const std::string& body) const {
    // Joining the headers and the body copies the body, and each call opens a connection; both
    // fall within the measured time.
    const std::string answer = exchange(
        fmt::format("POST /__invoke/{0} HTTP/1.1\r\nHost: 127.0.0.1:{1}\r\nCookie: corvantile_secret={2}\r\n"
                    "X-Corvantile-Key: {3}\r\nOrigin: http://127.0.0.1:{1}\r\n"
                    "Content-Type: application/vnd.corvantile.call\r\nContent-Length: {4}\r\nConnection: close\r\n\r\n",
                    command, port, secret, key, body.size()) +
        body);
    // The first 400 characters of the answer are enough to show the status and the start of the
    // error.
    if (!answer.starts_with("HTTP/1.1 200")) throw std::runtime_error(command + ": " + answer.substr(0, 400));
  }
};

// Built on the first call and then shared by the benchmarks, so there is one host per process; it
// is torn down at exit.
Served& served() {
  static Served instance;
  return instance;
}

// Made once and used by both the export and its baseline, so the two write identical bytes.
const std::vector<NamedFile>& folder_pdfs() {
  static const std::vector<NamedFile> files = pdfs(folder_files, folder_file_bytes, "Fiche de maintenance");
  return files;
}
const std::vector<NamedFile>& batch_pdfs() {
  static const std::vector<NamedFile> files = pdfs(batch_files, batch_file_bytes, "FA");
  return files;
}

void folder_export(benchmark::State& state) {
  // Static, so the body is encoded once however often the library enters this function, and
  // outside the timed loop.
  static const std::string body = call_body({{"projectId", "p"}}, folder_pdfs());
  for (auto _ : state) served().call("maintenance_export_pdfs", body);
}

void write_2000(benchmark::State& state) {
  // The same folder the dialog answers, with names passed through pdf_name, so either benchmark
  // may replace files left by the other.
  const fs::path folder = served().scratch / "out";
  for (auto _ : state)
    for (const NamedFile& file : folder_pdfs())
      if (!doors::sheet_files::write_replacing(folder / doors::sheet_files::pdf_name(file.name, doors::sheet_files::maintenance_fallback),
                                       file.bytes))
        state.SkipWithError("write failed");
}

void mail_batch(benchmark::State& state) {
  static const std::string body = call_body({{"projectId", "p"}, {"subject", "Envoi"}, {"body", "Bonjour"}}, batch_pdfs());
  for (auto _ : state) served().call("fa_mail_batch", body);
}

// Does the mail work without the host: batches groups the files by size, then each group is
// encoded as one draft and written. The recipients are parsed before timing starts.
void encode_and_write(benchmark::State& state) {
  const fs::path folder = served().scratch / "direct";
  fs::create_directories(folder);
  const std::vector<std::string> to = fa_mail::recipients("moe@moe.fr");
  for (auto _ : state) {
    std::vector<std::size_t> sizes;
    for (const NamedFile& file : batch_pdfs()) sizes.push_back(file.bytes.size());
    std::size_t k = 0;
    // Each message is a list of positions in batch_pdfs, not of sizes, hence the lookups below.
    for (const std::vector<std::size_t>& message : fa_mail::batches(sizes)) {
      std::vector<fa_mail::Attachment> attachments;
      for (const std::size_t file : message)
        attachments.push_back({batch_pdfs()[file].name, "application/pdf", batch_pdfs()[file].bytes});
      const std::string eml = fa_mail::eml(to, "Envoi", "Bonjour", attachments);
      // Numbering restarts at 1.eml in every iteration, so later iterations replace the drafts
      // instead of piling them up.
      doors::sheet_files::write_replacing(folder / fmt::format("{}.eml", ++k),
                                  {reinterpret_cast<const std::uint8_t*>(eml.data()), eml.size()});
    }
  }
}

// With repetitions, only aggregates such as the median are reported, not each run.
BENCHMARK(write_2000)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(folder_export)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(encode_and_write)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);
BENCHMARK(mail_batch)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  // Each pair names a measured benchmark and then its baseline; the names must match those
  // registered above.
  run_against_baselines(
      argc, argv,
      [] {
        std::printf("%zu PDFs of %zu bytes into a folder, and %zu PDFs of %zu bytes in mail drafts, through the "
                    "browser host against the same writes done directly (goal: at most 2x)\n",
                    folder_files, folder_file_bytes, batch_files, batch_file_bytes);
      },
      {{"folder_export", "write_2000"}, {"mail_batch", "encode_and_write"}});
}
