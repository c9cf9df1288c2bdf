// The process-wide preview cache: a queue of (key, PDF) from least to most
// recently used, under its own lock, and the gate that lets one preview
// render at a time.
#include "documents/cache.hpp"

#include "documents/failure.hpp"
#include "documents/published.hpp"
#include "domain/log.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace documents {

const common::Record<Preview>& Preview::record() {
  static const common::Record<Preview> record{"Preview",
                                              {
                                                  common::required("bytes", &Preview::bytes),
                                                  common::required("key", &Preview::key),
                                                  common::required("generatedMs", &Preview::generated_ms),
                                                  common::required("cached", &Preview::cached),
                                              },
                                              common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

namespace {

// The PDF is shared, so that a hit copies it out after the lock.
struct CacheEntry {
  std::string key;
  std::shared_ptr<const std::string> bytes;
};

struct Cache {
  std::mutex lock;
  std::deque<CacheEntry> entries;  // front: least recently used
  std::size_t bytes = 0;
};

Cache& cache() {
  static Cache instance;
  return instance;
}

std::mutex& render_gate() {
  static std::mutex gate;
  return gate;
}

std::uint64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

Preview reply(std::string_view bytes, std::string key, std::chrono::steady_clock::time_point start, bool cached) {
  // Through byte pointers, so that the copy is one memmove.
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return {std::vector<std::uint8_t>(first, first + bytes.size()), std::move(key), milliseconds_since(start), cached};
}

std::string key_of(const IteDocumentData& data, std::string_view user_id) {
  return digest(std::string(user_id) + ":" + template_hash() + ":" + json(data));
}

// The PDF of `key`, made the most recently used under the lock.
std::shared_ptr<const std::string> kept_pdf(const std::string& key) {
  Cache& shared = cache();
  std::lock_guard held(shared.lock);
  const auto entry = std::ranges::find(shared.entries, key, &CacheEntry::key);
  if (entry == shared.entries.end()) return nullptr;
  std::rotate(entry, entry + 1, shared.entries.end());
  return shared.entries.back().bytes;
}

// The PDF copied out of the cache after its lock.
std::optional<Preview> hit(const std::string& key, std::chrono::steady_clock::time_point start) {
  const std::shared_ptr<const std::string> pdf = kept_pdf(key);
  if (!pdf) return std::nullopt;
  return reply(*pdf, key, start, true);
}

}  // namespace

std::optional<Preview> cache_hit(const IteDocumentData& data, std::string_view user_id) {
  const auto start = std::chrono::steady_clock::now();
  return hit(key_of(data, user_id), start);
}

Preview cached_render(const IteDocumentData& data, std::string_view user_id, const DocumentRenderer& renderer) {
  const auto start = std::chrono::steady_clock::now();
  std::string key = key_of(data, user_id);
  if (std::optional<Preview> found = hit(key, start)) return std::move(*found);
  Cache& shared = cache();
  std::lock_guard gate(render_gate());
  std::string pdf = renderer.render(data);
  Preview drawn = reply(pdf, key, start, false);
  {
    std::lock_guard held(shared.lock);
    while (shared.entries.size() > max_entries - 1 ||
           (!shared.entries.empty() && shared.bytes + pdf.size() > max_bytes)) {
      shared.bytes -= shared.entries.front().bytes->size();
      shared.entries.pop_front();
    }
    if (pdf.size() <= max_bytes) {
      shared.bytes += pdf.size();
      shared.entries.push_back({std::move(key), std::make_shared<const std::string>(std::move(pdf))});
    }
  }
  domain::logger(log_target)->info("ITE preview: {} ms, {} bytes", drawn.generated_ms, drawn.bytes.size());
  return drawn;
}

void clear_cache() {
  Cache& shared = cache();
  std::lock_guard held(shared.lock);
  shared.entries.clear();
  shared.bytes = 0;
}

CacheUsage cache_usage() {
  Cache& shared = cache();
  std::lock_guard held(shared.lock);
  return {shared.entries.size(), shared.bytes};
}

}  // namespace documents
