// The browser host under load: 50 clients calling `bootstrap`, with and
// without keep-alive, against the same server answering a static asset (the
// entry page) the same ways, in one run. Starts the program itself with
// --serve on a scratch data directory. Each case reports the requests per
// second and the median (p50) and 99th percentile (p99) latency in
// milliseconds as counters; the repetitions' median is the figure to quote.
// Then one client with the cookie calling `bootstrap` every 250 ms, on a new
// connection each time, alone and while another local process holds 600
// silent connections (more than the host's table of 512) and opens a new
// one as soon as the host closes one: the median and the maximum latency,
// and the calls not answered within 3 s. Last, `bootstrap` every 50 ms on a
// new connection, alone and while another client sends, one after another,
// cloud_recovery_write calls of 999,999 members whose names repeat within
// its cap (values 0, refused once read whole): the probes' median latency is
// the iteration's time, so that the repetitions' medians compare. Then
// `bootstrap` alone, and once the program has read 1, 6 or 64 calls of
// mission_saisie_save of 1.42 MiB sent at once: served in its turn, after
// them; its latency is the iteration's time, beside the large calls' own.
//   build/bench/bench_browser_host_load
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int clients = 50;
constexpr int requests_per_client = 40;

// The program, its port, secret and invocation key.
struct Program {
  pid_t pid = -1;
  int port = 0;
  std::string secret;
  std::string key;
  fs::path scratch;

  ~Program() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
};

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect");
  }
  return fd;
}

// Sends `request` and reads one answer with a Content-Length; its body.
std::string round_trip(int fd, const std::string& request) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    throw std::runtime_error("send failed");
  std::string received;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    const auto got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) throw std::runtime_error("connection ended");
    received.append(buffer, static_cast<std::size_t>(got));
    if (head_end == std::string::npos) {
      head_end = received.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      std::smatch found;
      const std::string head = received.substr(0, head_end);
      if (std::regex_search(head, found, std::regex("Content-Length: (\\d+)", std::regex::icase)))
        length = std::stoul(found[1]);
      head_end += 4;
    }
    if (received.size() >= head_end + length) return received.substr(head_end, length);
  }
}

Program& program() {
  static Program started = [] {
    Program p;
    p.scratch = fs::temp_directory_path() / fmt::format("bench-browser-host-{}", getpid());
    fs::create_directories(p.scratch);
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    p.pid = fork();
    if (p.pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      setenv("XDG_STATE_HOME", (p.scratch / "state").c_str(), 1);
      const std::string data = (p.scratch / "data").string();
      execl(CORVANTILE_PROGRAM, CORVANTILE_PROGRAM, "--serve", "--legacy-migration", "--data-dir", data.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    FILE* output = fdopen(out[0], "r");
    char line[512];
    const std::regex address("http://127\\.0\\.0\\.1:(\\d+)/\\?secret=([0-9a-f]{64})");
    while (fgets(line, sizeof line, output) != nullptr) {
      std::cmatch found;
      if (std::regex_search(line, found, address)) {
        p.port = std::stoi(found[1]);
        p.secret = found[2];
        break;
      }
    }
    std::thread([output] {  // keeps the program's standard output flowing
      char rest[4096];
      while (fgets(rest, sizeof rest, output) != nullptr) {
      }
    }).detach();
    if (p.port == 0) throw std::runtime_error("the program printed no address");
    const int fd = connect_to(p.port);
    const std::string page = round_trip(
        fd, fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: corvantile_secret={}\r\n"
                        "Sec-Fetch-Dest: document\r\nConnection: close\r\n\r\n",
                        p.port, p.secret));
    close(fd);
    std::smatch found;
    if (!std::regex_search(page, found, std::regex("const key = \"([0-9a-f]{64})\"")))
      throw std::runtime_error("no key in the page");
    p.key = found[1];
    return p;
  }();
  return started;
}

enum class Target { bootstrap, asset };

std::string request_text(const Program& p, Target target, bool keep_alive) {
  const char* connection = keep_alive ? "keep-alive" : "close";
  if (target == Target::asset)
    return fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nCookie: corvantile_secret={}\r\nConnection: {}\r\n\r\n",
                       p.port, p.secret, connection);
  return fmt::format(
      "POST /__invoke/bootstrap HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nCookie: corvantile_secret={1}\r\n"
      "X-Corvantile-Key: {2}\r\nOrigin: http://127.0.0.1:{0}\r\nContent-Type: application/json\r\n"
      "Content-Length: 2\r\nConnection: {3}\r\n\r\n{{}}",
      p.port, p.secret, p.key, connection);
}

void load(benchmark::State& state, Target target, bool keep_alive) {
  Program& p = program();
  const std::string request = request_text(p, target, keep_alive);
  for (auto _ : state) {
    std::vector<std::vector<double>> latencies(clients);
    const auto started = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        int fd = keep_alive ? connect_to(p.port) : -1;
        for (int i = 0; i < requests_per_client; ++i) {
          const auto sent = Clock::now();
          if (!keep_alive) fd = connect_to(p.port);
          round_trip(fd, request);
          if (!keep_alive) close(fd);
          latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        if (keep_alive) close(fd);
      });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(seconds);
    std::vector<double> all;
    for (const auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
    std::ranges::sort(all);
    state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_ms"] = all[all.size() / 2];
    state.counters["p99_ms"] = all[all.size() * 99 / 100];
  }
}

// Holds `count` silent connections to `port` until `stop`, each closed one
// replaced at once, as a hostile local process without the secret would.
void hold_silent_connections(int port, int count, const std::atomic<bool>& stop) {
  const auto open_one = [port] {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return pollfd{fd, POLLIN, 0};
  };
  std::vector<pollfd> held;
  for (int i = 0; i < count; ++i) held.push_back(open_one());
  while (!stop) {
    if (poll(held.data(), held.size(), 100) <= 0) continue;
    for (pollfd& each : held) {
      if (each.revents == 0) continue;
      char byte = 0;
      if (recv(each.fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
      close(each.fd);
      each = open_one();
    }
  }
  for (const pollfd& each : held) close(each.fd);
}

constexpr int paced_calls = 40;
constexpr auto pace = std::chrono::milliseconds(250);

void paced_calls_beside(benchmark::State& state, int hostile) {
  Program& p = program();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4 * hostile + 256));
  setrlimit(RLIMIT_NOFILE, &files);
  const std::string request = request_text(p, Target::bootstrap, false);
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::thread holder;
    if (hostile > 0) {
      holder = std::thread([&] { hold_silent_connections(p.port, hostile, stop); });
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<double> latencies;
    int failed = 0;
    const auto started = Clock::now();
    for (int i = 0; i < paced_calls; ++i) {
      const auto sent = Clock::now();
      try {
        const int fd = connect_to(p.port);
        // A call not answered within 3 s counts as not answered.
        timeval patience{3, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        try {
          round_trip(fd, request);
        } catch (const std::runtime_error&) {
          close(fd);
          throw;
        }
        close(fd);
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      } catch (const std::runtime_error&) {
        ++failed;
      }
      std::this_thread::sleep_until(sent + pace);
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    stop = true;
    if (holder.joinable()) holder.join();
    std::ranges::sort(latencies);
    state.counters["p50_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["failed"] = failed;
  }
}

// The call of 999,999 members whose names repeat within 2,048.
std::string capped_map_call(const Program& p) {
  std::string body = R"({"ticket":"t","sequence":1,"inputs":{)";
  for (std::size_t i = 0; i < 999'999; ++i) fmt::format_to(std::back_inserter(body), R"("{}":0,)", i % 2'048);
  body.back() = '}';
  body += '}';
  return fmt::format(
      "POST /__invoke/cloud_recovery_write HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nCookie: corvantile_secret={1}\r\n"
      "X-Corvantile-Key: {2}\r\nOrigin: http://127.0.0.1:{0}\r\nContent-Type: application/json\r\n"
      "Content-Length: {3}\r\nConnection: close\r\n\r\n{4}",
      p.port, p.secret, p.key, body.size(), body);
}

void probe_beside_capped_map(benchmark::State& state, bool loaded) {
  Program& p = program();
  const std::string probe = request_text(p, Target::bootstrap, false);
  static const std::string map_call = capped_map_call(p);
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> read{0};
    std::thread sender;
    if (loaded) {
      sender = std::thread([&] {
        while (!stop) {
          const int fd = connect_to(p.port);
          round_trip(fd, map_call);
          close(fd);
          ++read;
        }
      });
    }
    std::vector<double> latencies;
    for (int i = 0; i < 40; ++i) {
      const auto sent = Clock::now();
      const int fd = connect_to(p.port);
      round_trip(fd, probe);
      close(fd);
      latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      std::this_thread::sleep_until(sent + std::chrono::milliseconds(50));
    }
    stop = true;
    if (sender.joinable()) sender.join();
    std::ranges::sort(latencies);
    state.SetIterationTime(latencies[latencies.size() / 2] / 1000);
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
    state.counters["maps_read"] = read.load();
  }
}

// A mission_saisie_save call of 1.43 MiB: 55,000 reserves of a number and a
// short text (read whole, then refused by the command: no session).
std::string large_saisie_call(const Program& p) {
  std::string body = R"({"projectId":"p","missionId":"m","cahierId":"c","fiche":{},"takeover":true,"reserves":[)";
  for (int i = 0; i < 55'000; ++i) fmt::format_to(std::back_inserter(body), R"({{"n":{},"t":"abcdefgh"}},)", 10'000 + i);
  body.back() = ']';
  body += '}';
  return fmt::format(
      "POST /__invoke/mission_saisie_save HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\nCookie: corvantile_secret={1}\r\n"
      "X-Corvantile-Key: {2}\r\nOrigin: http://127.0.0.1:{0}\r\nContent-Type: application/json\r\n"
      "Content-Length: {3}\r\nConnection: close\r\n\r\n{4}",
      p.port, p.secret, p.key, body.size(), body);
}

// Returns once the program has read all that was sent on `fds`: for each,
// nothing left to send on its end and nothing left to read on the
// program's, as /proc/net/tcp shows their queues (sent:received).
void wait_read_whole(int port, const std::vector<int>& fds) {
  std::map<std::string, bool> ends;  // the connection's two ends: whether its received queue is the one to watch
  for (const int fd : fds) {
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length);
    const int own = ntohs(mine.sin_port);
    ends[fmt::format("0100007F:{:04X} 0100007F:{:04X}", own, port)] = false;
    ends[fmt::format("0100007F:{:04X} 0100007F:{:04X}", port, own)] = true;
  }
  for (;;) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::size_t found = 0;
    std::size_t empty = 0;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      const auto end = ends.find(local + " " + remote);
      if (end == ends.end()) continue;
      ++found;
      const std::string queue = end->second ? queues.substr(queues.find(':') + 1) : queues.substr(0, queues.find(':'));
      if (std::stoul(queue, nullptr, 16) == 0) ++empty;
    }
    if (found == ends.size() && empty == found) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// `bootstrap` sent once the program has read `count` large calls sent at
// once: its latency is the iteration's time (it is served in its turn,
// after them); the large calls' median time from then to their answer.
void probe_beside_large_calls(benchmark::State& state, int count) {
  Program& p = program();
  const std::string probe = request_text(p, Target::bootstrap, false);
  static const std::string large_call = large_saisie_call(p);
  for (auto _ : state) {
    std::vector<int> connections;
    for (int i = 0; i < count; ++i) connections.push_back(connect_to(p.port));
    std::vector<std::thread> senders;
    std::atomic<int> sent{0};
    for (const int fd : connections)
      senders.emplace_back([&, fd] {
        std::size_t at = 0;
        while (at < large_call.size()) {
          const auto wrote = send(fd, large_call.data() + at, large_call.size() - at, MSG_NOSIGNAL);
          if (wrote <= 0) throw std::runtime_error("send failed");
          at += static_cast<std::size_t>(wrote);
        }
        sent.fetch_add(1);
        sent.notify_all();
      });
    for (int done = sent.load(); done < count; done = sent.load()) sent.wait(done);
    for (std::thread& sender : senders) sender.join();
    wait_read_whole(p.port, connections);
    const auto all_sent = Clock::now();
    std::vector<double> large_ms(static_cast<std::size_t>(count));
    std::vector<std::thread> readers;
    for (int i = 0; i < count; ++i)
      readers.emplace_back([&, i] {
        round_trip(connections[static_cast<std::size_t>(i)], "");
        large_ms[static_cast<std::size_t>(i)] = std::chrono::duration<double, std::milli>(Clock::now() - all_sent).count();
      });
    const int fd = connect_to(p.port);
    round_trip(fd, probe);
    close(fd);
    const double probe_ms = std::chrono::duration<double, std::milli>(Clock::now() - all_sent).count();
    for (std::thread& reader : readers) reader.join();
    for (const int connection : connections) close(connection);
    std::ranges::sort(large_ms);
    state.SetIterationTime(probe_ms / 1000);
    state.counters["probe_ms"] = probe_ms;
    state.counters["large_p50_ms"] = large_ms.empty() ? 0 : large_ms[large_ms.size() / 2];
    state.counters["large_max_ms"] = large_ms.empty() ? 0 : large_ms.back();
  }
}

void configure(benchmark::internal::Benchmark* bench) {
  bench->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(load, bootstrap_keep_alive, Target::bootstrap, true)->Apply(configure);
BENCHMARK_CAPTURE(load, asset_keep_alive, Target::asset, true)->Apply(configure);
BENCHMARK_CAPTURE(load, bootstrap_new_connection, Target::bootstrap, false)->Apply(configure);
BENCHMARK_CAPTURE(load, asset_new_connection, Target::asset, false)->Apply(configure);
BENCHMARK_CAPTURE(paced_calls_beside, alone, 0)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(paced_calls_beside, with_600_silent_connections, 600)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(probe_beside_capped_map, alone, false)->Apply(configure);
BENCHMARK_CAPTURE(probe_beside_capped_map, while_a_map_is_read, true)->Apply(configure);
BENCHMARK_CAPTURE(probe_beside_large_calls, alone, 0)->Apply(configure);
BENCHMARK_CAPTURE(probe_beside_large_calls, beside_1, 1)->Apply(configure);
BENCHMARK_CAPTURE(probe_beside_large_calls, beside_6, 6)->Apply(configure);
BENCHMARK_CAPTURE(probe_beside_large_calls, beside_64, 64)->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
