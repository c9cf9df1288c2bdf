/*
 * Runs a child process in a process group of its own and exchanges JSON with it, one value per
 * line, over its standard input and output. control() writes a command and waits for its reply
 * under one lock, send() writes without waiting, and read() takes the next line, keeping surplus
 * bytes in pending_. The destructor ends the whole group and reaps the child last.
 */
#include "testing/line_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace doubles {

namespace {

using std::chrono::steady_clock;

// Bounds two waits in the destructor, one for the child and one for its group.
constexpr auto ending_time = std::chrono::seconds(10);

// Whether `pid`, a child, ends within `limit`; it is left unreaped.
bool ends_within(pid_t pid, steady_clock::duration limit) {
  const auto deadline = steady_clock::now() + limit;
  for (;;) {
    // Zeroed because waitid with WNOHANG also returns 0 when nothing has ended; si_pid then stays
    // 0 and the loop goes on.
    siginfo_t info{};
    const int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // An error such as ECHILD means there is no child left to wait for, so it counts as ended.
    if (waited != 0 && errno != EINTR) return true;
    if (waited == 0 && info.si_pid == pid) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Whether a process of the group `group` still runs. A zombie does not
// count: its files, the test's output among them, are closed.
bool group_runs(pid_t group) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->path().filename().string()[0]))) continue;
    std::ifstream stat(entry->path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // gone meanwhile
    // "pid (name) state parent group ...", the name free to hold spaces and parentheses.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    // For "12 (a) b) S 1 12" the last parenthesis is the one before S, so the fields read state S,
    // parent 1, group 12.
    std::istringstream fields(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0, process_group = 0;
    if (fields >> state >> parent >> process_group && process_group == group && state != 'Z' && state != 'X')
      return true;
  }
  return false;
}

}  // namespace

LineProcess::LineProcess(const std::vector<std::string>& command) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of other helpers started later. One that inherited the
  // writing end would hold this child's input open after close_input(). The copies made by dup2
  // for the child lose the flag.
  if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for " + command[0]);
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw std::runtime_error("no pipe for " + command[0]);
  }
  std::vector<char*> arguments;
  for (const auto& argument : command) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // A group of its own, which its end kills.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  // The error comes back as the result, not in errno, and is acted on only once the child's pipe
  // ends are closed here.
  const int failed = ::posix_spawn(&pid_, arguments[0], &actions, &attributes, arguments.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);

  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (failed != 0) {
    ::close(to_child_);
    ::close(from_child_);
    throw std::runtime_error("cannot start " + command[0]);
  }
}

LineProcess::~LineProcess() {
  // The child first gets end of file, then SIGTERM, and has ending_time to leave by itself before
  // its group is killed.
  close_input();
  ::close(from_child_);
  ::kill(pid_, SIGTERM);
  ends_within(pid_, ending_time);
  // Unreaped, the helper keeps its group's id taken: this reaches what it
  // left behind (and itself, when it has not ended), nothing else.
  ::kill(-pid_, SIGKILL);
  const auto deadline = steady_clock::now() + ending_time;
  while (group_runs(pid_)) {
    if (steady_clock::now() >= deadline) {
      std::fprintf(stderr, "processes of the test helper %d still run after SIGKILL\n", pid_);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reaping frees the process id, so it waits until nothing more is asked of the group.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

nlohmann::json LineProcess::read() {
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      // One read may bring more than a line: from "{}\n[1" this returns {} and leaves "[1" for the
      // next call.
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return nlohmann::json::parse(line);
    }
    char buffer[65536];
    const ssize_t got = ::read(from_child_, buffer, sizeof buffer);
    if (got <= 0) throw std::runtime_error("a helper process of the test ended");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void LineProcess::write_line(const nlohmann::json& command) {
  const std::string line = command.dump() + "\n";
  if (::write(to_child_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("cannot reach a helper process of the test");
}

void LineProcess::send(const nlohmann::json& command) {
  std::lock_guard lock(mutex_);
  write_line(command);
}

nlohmann::json LineProcess::control(const nlohmann::json& command) {
  std::lock_guard lock(mutex_);
  write_line(command);
  auto reply = read();
  // A refusal by the helper becomes an exception, so callers only handle successful replies.
  if (reply.contains("error")) throw std::runtime_error("helper: " + reply["error"].get<std::string>());
  return reply;
}

void LineProcess::close_input() {
  if (to_child_ < 0) return;
  ::close(to_child_);
  // Marks the input as closed, so that the destructor does not close a descriptor number reused
  // since.
  to_child_ = -1;
}

}  // namespace doubles
