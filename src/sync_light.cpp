// Putting lightened file bytes back: the chunk of a stored geo source or a
// stored notebook photo, checked against its SHA-256.
#include "sync_light.hpp"

#include "business_sync/guard.hpp"

#include "reference_protocol/fields.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace sync_light {
namespace {

std::string_view bytes_text(const sqlite::Blob& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<sqlite::Blob> checked_file(const sqlite::Connection& db, std::string_view sql,
                                         std::string_view sha256, auto... arguments) {
  sqlite::Statement row = db.prepare(sql);
  row.bind_all(arguments...);
  if (!row.step()) return std::nullopt;
  sqlite::Blob bytes = row.column_blob(0);
  if (reference_protocol::hash(bytes_text(bytes)) != sha256) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<sqlite::Blob> Files::chunk(const sqlite::Connection& db, std::string_view project_id,
                                         std::string_view entity_id, const sync_protocol::Payload& payload) {
  return business_sync::storage_guard([&]() -> std::optional<sqlite::Blob> {
    if (const auto* photo = payload.get_if<sync_protocol::cahier_vt::CahierVtPhoto>())
      return checked_file(db, "SELECT bytes FROM cahier_vt_photos WHERE id=?1 AND project_id=?2 AND sha256=?3",
                          photo->sha256, entity_id, project_id, std::string_view(photo->sha256));
    const auto* source = payload.get_if<sync_protocol::geo::GeoSource>();
    if (source == nullptr) return std::nullopt;
    Key key{std::string(project_id), source->hash, source->kind};
    auto found = files_.find(key);
    if (found == files_.end()) {
      if (held_ >= cache_bytes) {
        files_.clear();
        held_ = 0;
      }
      auto file = checked_file(
          db, "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 AND length(bytes)=?4 LIMIT 1",
          source->hash, project_id, std::string_view(source->hash), std::string_view(source->kind),
          static_cast<std::int64_t>(std::min<std::uint64_t>(source->size, INT64_MAX)));
      if (file) held_ += file->size();
      found = files_.emplace(std::move(key), std::move(file)).first;
    }
    if (!found->second) return std::nullopt;
    const sqlite::Blob& file = *found->second;
    const auto range = sync_protocol::geo::chunk_range(file.size(), source->index);
    if (!range) return std::nullopt;
    const auto start = file.begin() + static_cast<std::ptrdiff_t>(range->offset);
    return sqlite::Blob(start, start + static_cast<std::ptrdiff_t>(range->length));
  });
}

bool local_source_complete(const sqlite::Connection& db, std::string_view project_id, std::string_view sha256,
                           std::uint64_t size) {
  return business_sync::storage_guard([&] {
    return checked_file(db, "SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND length(bytes)=?3 LIMIT 1",
                        sha256, project_id, sha256, static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX)))
        .has_value();
  });
}

}  // namespace sync_light
