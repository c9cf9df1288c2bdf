// The render cache of document previews: PDFs drawn from a document's data,
// kept in memory by who asked, which template drew and exactly what data:
//
//   const documents::Preview preview = documents::cached_render(data, user.id);   // no store held
//   std::optional<documents::Preview> hit = documents::cache_hit(data, user.id);  // never draws
//   documents::clear_cache();   // session lock, revocation, profile activation
//
// At most max_entries PDFs and max_bytes bytes of PDF, the least recently
// used dropped first; a PDF larger than max_bytes empties the cache and is
// not kept. One preview renders at a time in the process (the render gate,
// then the cache lock; a hit takes only the cache lock). A failed render
// leaves the cache as it was: both locks are scoped, so no failure leaves
// one held.
#pragma once

#include "common/record.hpp"
#include "documents/document_data.hpp"
#include "documents/renderer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace documents {

inline constexpr std::size_t max_entries = 8;
inline constexpr std::size_t max_bytes = 16'000'000;

/// The reply of preview_ite_document; `bytes` is written as an array of numbers.
struct Preview {
  std::vector<std::uint8_t> bytes;
  std::string key;  // SHA-256 of "<user>:<template hash>:<data JSON>"
  std::uint64_t generated_ms = 0;
  bool cached = false;
  static const common::Record<Preview>& record();
  friend bool operator==(const Preview& a, const Preview& b) { return common::record_equal(a, b); }
};

/// The cache's PDF for (user, template, data), made the most recently used;
/// none when the cache does not hold it.
std::optional<Preview> cache_hit(const IteDocumentData& data, std::string_view user_id);

/// The cache's PDF for (user, template, data), or one drawn by `renderer`
/// and kept; the renderer's error unchanged.
Preview cached_render(const IteDocumentData& data, std::string_view user_id,
                      const DocumentRenderer& renderer = IteRenderer());

/// Empties the cache; never fails. A render under way keeps its entry.
void clear_cache();

/// What the cache holds now.
struct CacheUsage {
  std::size_t entries = 0;
  std::size_t bytes = 0;
};
CacheUsage cache_usage();

}  // namespace documents
