// The system keychain, as the central account uses it: items named by a
// service and an account, each holding raw bytes. The program's backend is
// the Secret Service (libsecret); unit tests install the in-memory backend
// in its place. A backend never asks the user anything: a locked store is a
// failure, not a prompt.
//
//   auto secret = platform::keychain::current().read(service, account);  // none: no such item
//   platform::keychain::current().write(service, account, bytes);
//   platform::keychain::install(std::make_shared<platform::keychain::MemoryBackend>());  // tests
#pragma once

#include "memory/secret.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace platform::keychain {

using Secret = memory::SecretBytes;

/// A keychain failure other than a missing item (store locked or
/// unreachable, access refused). Its text never holds a secret.
class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Backend {
 public:
  virtual ~Backend() = default;
  /// The item's bytes, or none when there is no such item.
  virtual std::optional<Secret> read(const std::string& service, const std::string& account) = 0;
  /// Creates or replaces the item.
  virtual void write(const std::string& service, const std::string& account, std::span<const std::uint8_t> bytes) = 0;
  /// Removes the item; false when there was none.
  virtual bool remove(const std::string& service, const std::string& account) = 0;
};

/// The installed backend: the Secret Service unless a test installed another.
Backend& current();
void install(std::shared_ptr<Backend> backend);

/// Items kept in this process's memory; `fail` makes every call throw
/// Failure, as a locked or absent keychain does.
class MemoryBackend final : public Backend {
 public:
  std::optional<Secret> read(const std::string& service, const std::string& account) override;
  void write(const std::string& service, const std::string& account, std::span<const std::uint8_t> bytes) override;
  bool remove(const std::string& service, const std::string& account) override;

  void fail(bool failing);
  std::size_t size() const;

 private:
  void check() const;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Secret> items_;
  bool failing_ = false;
};

}  // namespace platform::keychain
