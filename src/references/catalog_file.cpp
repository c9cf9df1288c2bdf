#include "references/catalog_file.hpp"

#include "common/date.hpp"
#include "common/text.hpp"
#include "domain/app_error.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace references {

using domain::AppError;

const common::Record<Entry>& Entry::record() {
  static const common::Record<Entry> record{"Entry",
                                            {
                                                common::required("number", &Entry::number),
                                                common::required("title", &Entry::title),
                                                common::required("version", &Entry::version),
                                                common::required("versionDate", &Entry::version_date),
                                                common::required("kind", &Entry::kind),
                                                common::required("category", &Entry::category),
                                                common::required("pages", &Entry::pages),
                                                common::required("sha256", &Entry::sha256),
                                                common::required("path", &Entry::path),
                                                common::required("notes", &Entry::notes),
                                            },
                                            common::UnknownFields::refused,
                                            common::Forms::object_only};
  return record;
}

const common::Record<Catalog>& Catalog::record() {
  static const common::Record<Catalog> record{"Catalog",
                                              {
                                                  common::required("schemaVersion", &Catalog::schema_version),
                                                  common::required("entries", &Catalog::entries),
                                              },
                                              common::UnknownFields::refused,
                                              common::Forms::object_only};
  return record;
}

const common::Record<ImportReport>& ImportReport::record() {
  static const common::Record<ImportReport> record{"ImportReport",
                                                   {
                                                       common::required("imported", &ImportReport::imported),
                                                       common::required("existing", &ImportReport::existing),
                                                   }};
  return record;
}

namespace {

// Not blank, at most 500 bytes, no control character (C0, DEL, C1).
bool plain_text(std::string_view text) {
  if (text.size() > 500 || common::is_blank(text)) return false;
  const std::u32string code_points = common::to_code_points(text);
  return std::none_of(code_points.begin(), code_points.end(),
                      [](char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); });
}

bool lowercase_hex(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Catalog decode_catalog(std::string_view bytes) {
  try {
    return common::decode_strict<Catalog>(bytes, max_catalog_bytes);
  } catch (const common::StrictJsonError&) {
    throw AppError::validation("Catalogue JSON invalide ou format non pris en charge.");
  }
}

void check_catalog(const Catalog& catalog) {
  if (catalog.schema_version != 1 || catalog.entries.empty() || catalog.entries.size() > 100)
    throw AppError::validation("Le catalogue doit contenir de 1 à 100 documents, au format 1.");
}

void check_entry(const Entry& entry) {
  const std::array<const std::string*, 6> texts = {&entry.number,   &entry.title,    &entry.version,
                                                   &entry.version_date, &entry.category, &entry.path};
  if (!std::all_of(texts.begin(), texts.end(), [](const std::string* text) { return plain_text(*text); }))
    throw AppError::validation("Métadonnées manquantes ou invalides.");
  if (entry.notes.size() > 4000 || (entry.kind != "document" && entry.kind != "rectificatif") || entry.pages < 1 ||
      entry.pages > 10'000 || !lowercase_hex(entry.sha256))
    throw AppError::validation("Version, type ou empreinte du document invalide.");
  if (!common::parse_date(entry.version_date))
    throw AppError::validation("La date de version doit être au format AAAA-MM-JJ.");
  if (!relative_pdf_path(entry.path))
    throw AppError::validation("Chaque PDF doit être situé dans le dossier du catalogue ou un sous-dossier.");
}

bool relative_pdf_path(std::string_view path) {
  if (path.find_first_of("\\:") != std::string_view::npos || path.size() < 4) return false;
  std::string extension(path.substr(path.size() - 4));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".pdf") return false;
  const std::filesystem::path relative(path);
  if (relative.has_root_path()) return false;
  return std::none_of(relative.begin(), relative.end(), [](const std::filesystem::path& part) {
    return part.native() == ".." || part.native() == "." || part.empty();
  });
}

}  // namespace references
