/*
 * Passes an address to the installed opener or, when there is none, to xdg-open, waiting until
 * that program exits. The opener is copied under the mutex and called outside it, so it may itself
 * call install.
 */
#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>

extern char** environ;

namespace platform::opener {

namespace {

std::mutex mutex;
std::function<void(const std::string&)> installed;

// xdg-open with the address as its one argument; its exit status is whether it could.
void xdg_open(const std::string& address) {
  // The argument array takes non-const pointers, hence the local copies.
  std::string program = "xdg-open";
  std::string argument = address;
  char* arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, arguments, environ) != 0)
    throw Failure("xdg-open cannot be started");
  int status = 0;
  // Waiting also reaps the child, which would otherwise remain a zombie; death by a signal counts
  // as failure.
  if (::waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Failure("xdg-open could not open the address");
}

}  // namespace

void open(const std::string& address) {
  std::function<void(const std::string&)> opener;
  {
    std::lock_guard lock(mutex);
    opener = installed;
  }
  if (opener) return opener(address);
  xdg_open(address);
}

void install(std::function<void(const std::string&)> opener) {
  std::lock_guard lock(mutex);
  installed = std::move(opener);
}

}  // namespace platform::opener
