// The documentary key setting of the procedure cache.
#include "procedure_cache/key.hpp"

#include <reference_protocol/builtin_keys.hpp>

#include <mutex>

namespace procedure_cache {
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
  return settings().documentary_service;
}

reference_protocol::VerifyingKey key() {
  auto parsed = reference_protocol::public_key(documentary_key_text());
  if (!parsed) throw invalid_copy();
  return *parsed;
}

}  // namespace procedure_cache
