/*
 * Holds the process's one keychain backend and a backend that keeps its items in memory. The first
 * use picks the secret service unless another backend was installed before, and one mutex guards
 * that choice. The memory backend has its own mutex over its items and its failure switch.
 */
#include "platform/keychain.hpp"

namespace platform::keychain {
namespace {

std::mutex installed_mutex;
std::shared_ptr<Backend> installed;

}  // namespace

std::shared_ptr<Backend> secret_service_backend();  // secret_service.cpp

Backend& current() {
  std::lock_guard lock(installed_mutex);
  if (!installed) installed = secret_service_backend();
  return *installed;
}

void install(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(installed_mutex);
  // Installing a null pointer makes the next current() go back to the secret service.
  installed = std::move(backend);
}

// Called with mutex_ held, since fail() changes the flag under it, and before the items are
// touched, so a failing write or removal changes nothing.
void MemoryBackend::check() const {
  if (failing_) throw Failure("the keychain is locked");
}

std::optional<Secret> MemoryBackend::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  check();
  const auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return Secret(found->second.bytes());
}

void MemoryBackend::write(const std::string& service, const std::string& account, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  check();
  // An existing item under the same service and account is replaced.
  items_.insert_or_assign({service, account}, Secret(bytes));
}

bool MemoryBackend::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  check();
  // erase counts 0 or 1 here, so a missing item gives false, not a failure.
  return items_.erase({service, account}) > 0;
}

void MemoryBackend::fail(bool failing) {
  std::lock_guard lock(mutex_);
  failing_ = failing;
}

// Does not call check(), so the count can be read while failures are switched on.
std::size_t MemoryBackend::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace platform::keychain
