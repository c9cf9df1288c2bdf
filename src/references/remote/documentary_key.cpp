/*
 * Holds one process-wide key setting, created on first use and reached only under the mutex.
 */
#include "references/remote/documentary_key.hpp"

#include <reference_protocol/builtin_keys.hpp>

#include <mutex>

namespace references::remote {
namespace {

std::mutex setting_mutex;

reference_protocol::KeySettings& settings() {
  static reference_protocol::KeySettings held;
  return held;
}

}  // namespace

void use_documentary_key(std::string pem) {
  const std::lock_guard lock(setting_mutex);
  settings().documentary_service = std::move(pem);
}

std::string documentary_key_text() {
  const std::lock_guard lock(setting_mutex);
  // Copied while the lock is held, so a later replacement cannot change the caller's text.
  return settings().documentary_service;
}

}  // namespace references::remote
