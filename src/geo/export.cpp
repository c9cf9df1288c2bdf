/*
 * Matches the path's extension with the first bytes of the content, and hands both to the file
 * replacement once they agree, so a refused export leaves the disk untouched.
 */
#include "geo/export.hpp"

#include "domain/app_error.hpp"
#include "local_storage/replace_file.hpp"

#include "common/text.hpp"

#include <string>
#include <string_view>

namespace geo {
namespace {

bool export_fits(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (bytes.size() > max_export_bytes) return false;
  // The last suffix decides, dot included: "plan.svg.pdf" must open with "%PDF-". A file named
  // just ".pdf" has an empty extension and is refused.
  const std::string extension = path.extension().string();
  if (!common::is_utf8(extension)) return false;
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (extension == ".pdf") return content.size() > 4 && content.starts_with("%PDF-");
  if (extension == ".svg") return content.size() > 3 && content.starts_with("<svg");
  return false;
}

}  // namespace

void write_export(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (!export_fits(path, bytes)) throw domain::AppError::validation("Export PDF ou SVG invalide.");
  if (local_storage::replace_file(path, bytes) != local_storage::Replaced::done)
    throw domain::AppError::validation("Impossible d’écrire l’export.");
}

}  // namespace geo
