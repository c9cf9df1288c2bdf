#include "geo/received_chunks.hpp"

#include "journal/guard.hpp"
#include "domain/app_error.hpp"
#include "domain/log.hpp"

#include "common/log_event.hpp"
#include "common/record.hpp"
#include "reference_protocol/fields.hpp"

#include <nlohmann/json.hpp>

#include <new>
#include <span>
#include <utility>
#include <vector>

namespace received_chunks {
namespace {

using sync_protocol::geo::GeoSource;

std::optional<GeoSource> stored_chunk(std::string_view payload) {
  try {
    return common::from_text<GeoSource>(payload);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A verified file in place: its texts and bytes stay in the row that holds
// them, so that a 100 MiB file is not copied to be compared.
struct FileView {
  std::string_view name;
  std::string_view sha256;
  std::string_view kind;
  std::span<const std::uint8_t> bytes;

  bool matches(const GeoSource& chunk) const {
    return chunk.name == name && chunk.hash == sha256 && chunk.kind == kind && chunk.is_slice_of(bytes);
  }
};

// `work(file)` while the row of the project's verified file `source_id` is
// held; none without a row, or when its bytes no longer hash to its sha256.
template <class Work>
auto with_verified_file(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id,
                        Work&& work) -> std::optional<decltype(work(std::declval<const FileView&>()))> {
  return journal::storage_guard([&]() -> std::optional<decltype(work(std::declval<const FileView&>()))> {
    sqlite::Statement row = db.prepare("SELECT name,sha256,kind,bytes FROM geo_sources WHERE project_id=?1 AND id=?2");
    row.bind_all(project_id, source_id);
    if (!row.step()) return std::nullopt;
    const FileView file{row.column_view(0), row.column_view(1), row.column_view(2), row.column_blob_view(3)};
    const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    if (reference_protocol::hash(bytes) != file.sha256) return std::nullopt;
    return work(file);
  });
}

}  // namespace

std::optional<File> File::load(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  return with_verified_file(db, project_id, source_id, [](const FileView& file) {
    return File{std::string(file.name), std::string(file.sha256), std::string(file.kind),
                sqlite::Blob(file.bytes.begin(), file.bytes.end())};
  });
}

bool File::matches(const GeoSource& chunk) const { return FileView{name, sha256, kind, bytes}.matches(chunk); }

bool already_received(const sqlite::Connection& db, std::string_view project_id, const GeoSource& chunk) {
  const auto matched = with_verified_file(db, project_id, chunk.source_id.to_string(),
                                          [&](const FileView& file) { return file.matches(chunk); });
  if (!matched) return false;
  if (!*matched) throw domain::AppError::validation(std::string(differs_from_local));
  return true;
}

std::int64_t clean_source(sqlite::Connection& db, std::string_view project_id, std::string_view source_id) {
  const auto freed = with_verified_file(db, project_id, source_id, [&](const FileView& file) -> std::int64_t {
    sqlite::Statement rows =
        db.prepare("SELECT chunk_index,payload FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2");
    rows.bind_all(project_id, source_id);
    std::int64_t total = 0;
    while (rows.step()) {
      const std::int64_t row_index = rows.column_int(0);
      const std::string_view payload = rows.column_view(1);
      const auto chunk = stored_chunk(payload);
      if (!chunk || chunk->source_id.to_string() != source_id || row_index < 0 ||
          chunk->index != static_cast<std::uint64_t>(row_index) || !file.matches(*chunk))
        return 0;
      total += static_cast<std::int64_t>(payload.size());
    }
    if (total > 0)
      db.execute("DELETE FROM geo_source_chunks WHERE project_id=?1 AND source_id=?2", project_id, source_id);
    return total;
  });
  return freed.value_or(0);
}

std::int64_t clean(sqlite::Connection& db) {
  std::vector<std::pair<std::string, std::string>> sources;
  journal::storage_guard([&] {
    sqlite::Statement rows = db.prepare(
        "SELECT DISTINCT c.project_id,c.source_id FROM geo_source_chunks c "
        "JOIN geo_sources s ON s.id=c.source_id AND s.project_id=c.project_id");
    while (rows.step()) sources.emplace_back(rows.column_text(0), rows.column_text(1));
  });
  std::int64_t total = 0;
  for (const auto& [project_id, source_id] : sources) total += clean_source(db, project_id, source_id);
  if (total > 0) domain::logger(log_target)->info(common::log_event("geo_received_chunks_cleaned", {{"bytes", total}}));
  return total;
}

}  // namespace received_chunks
