/*
 * Turns a file on disk into a document version in two steps. read_import checks extension, size
 * and content without touching the database; import_file then stores the bytes and either builds a
 * new document around the version or appends it to an existing one, leaving the final checks and
 * the write to commit. Refusals can come after the bytes are stored, so the caller's transaction
 * must be rolled back when import_file throws.
 */
#include "management/import.hpp"

#include "management/readings.hpp"

#include "common/date.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"
#include "database/stamps.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

namespace management {
namespace {

using domain::AppError;
using sync_protocol::project_document::Section;

constexpr std::array<std::string_view, 4> kinds = {"pdf", "png", "jpg", "jpeg"};

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unaltered.
std::string lower_ascii(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

std::vector<std::uint8_t> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AppError::validation("Fichier illisible.");
  // One byte more than allowed tells a file that grew since its size was read.
  std::vector<std::uint8_t> bytes(max_file_bytes + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Only bad() is tested: a file shorter than the buffer ends the read with eofbit and failbit
  // set, which is the normal case. gcount() then gives the real length.
  if (in.bad()) throw AppError::validation("Fichier illisible.");
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > max_file_bytes) throw AppError::validation("Le fichier dépasse 45 Mo.");
  return bytes;
}

std::string version_indice(const ImportRequest& request, std::string_view stored_name) {
  if (request.indice) {
    // Text that is blank after trimming counts as not given and falls through to the indice read
    // from the file name.
    std::string given = first_characters(common::trim_unicode_whitespace(*request.indice), 40);
    if (!given.empty()) return given;
  }
  return indice_from_name(stored_name);
}

std::string document_title(const sqlite::Connection& db, const ImportRequest& request, const Section& section,
                           std::string_view stored_name) {
  std::optional<std::string> poste;
  if (request.group) {
    // Looked up before the title is considered, so an unknown group is refused even when the
    // request brings its own title.
    poste = poste_name(db, request.project_id, *request.group);
    if (!poste) throw AppError::validation("Poste introuvable dans ce chantier.");
  }
  if (request.title) {
    const std::string_view given = common::trim_unicode_whitespace(*request.title);
    if (!given.empty()) return std::string(given);
  }
  if (poste) return std::string(section.label) + " — " + *poste;
  if (request.person) return std::string(section.label) + " — " + request.person->name;
  // Drops the last extension: "plan.v2.pdf" gives "plan.v2". Without a dot rfind returns npos, and
  // min keeps the whole name.
  return std::string(stored_name.substr(0, std::min(stored_name.rfind('.'), stored_name.size())));
}

}  // namespace

ImportedFile read_import(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  // The extension includes its dot, so ".PDF" becomes "pdf". A missing extension, a lone dot or
  // invalid UTF-8 gives "", which is not in kinds and is refused next.
  std::string kind = common::is_utf8(extension) && extension.size() > 1 ? lower_ascii(extension.substr(1)) : "";
  if (std::ranges::find(kinds, kind) == kinds.end()) throw AppError::validation("Importez un PDF, un PNG ou un JPEG.");
  std::error_code error;
  // Checked before reading, so an oversized file is refused without allocating the buffer;
  // read_whole checks the length again on what it actually read.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) throw AppError::validation("Fichier illisible.");
  if (size > max_file_bytes) throw AppError::validation("Le fichier dépasse 45 Mo.");
  std::vector<std::uint8_t> bytes = read_whole(path);
  if (!signature_matches(kind, bytes))
    throw AppError::validation("Le contenu ne correspond pas au format du fichier.");
  return ImportedFile{stored_name(path.filename().string()), std::move(kind), std::move(bytes)};
}

DocumentView import_file(sqlite::Connection& db, const Writer& writer, const ImportRequest& request,
                         const ImportedFile& file) {
  // Adding to an existing document and creating one use different lookups, so a code may be
  // accepted for one and refused for the other.
  const std::optional<Section> section =
      request.document_id ? sync_protocol::project_document::section(request.section_code)
                          : sync_protocol::project_document::open_section(request.section_code);
  if (!section) throw AppError::validation("Rubrique inconnue.");
  // Stored first because the version needs the new id and digest.
  const auto [source_id, hash] = store_file(db, request.project_id, file.name, file.kind, file.bytes);
  const std::string stamp = database::rfc3339_utc_now();
  const std::string by = actor(db, writer.user);

  DocumentVersion version;
  version.id = common::Uuid::v4().to_string();
  version.source_id = source_id;
  version.hash = hash;
  version.name = file.name;
  version.kind = file.kind;
  version.size = file.bytes.size();
  version.indice = version_indice(request, file.name);
  // An unreadable date is dropped rather than refused: "2024-13-40" is stored as "".
  version.date = request.date && common::parse_date(*request.date) ? *request.date : "";
  version.uploaded_by = by;
  version.uploaded_by_name = display_name(writer.user);
  version.uploaded_at = stamp;

  if (!request.document_id) {
    ProjectDocument document;
    document.section = request.section_code;
    document.title = document_title(db, request, *section, file.name);
    document.person = request.person;
    document.group = request.group;
    document.centre = request.centre;
    document.created_by = by;
    document.created_at = stamp;
    document.versions.push_back(std::move(version));
    // Revision 0 with a null stored document makes commit insert a new row at revision 1.
    return commit(db, writer, request.project_id, common::Uuid::v4().to_string(), 0, nullptr, document);
  }
  const StoredDocument stored = load(db, *request.document_id, writer.now);
  // The file was stored under request.project_id, so a document of another project must not
  // receive a version citing it.
  if (stored.project_id != request.project_id || stored.document.section != request.section_code)
    throw AppError::validation("Ce document appartient à une autre rubrique.");
  // Works on a copy, since commit compares the untouched stored state with the proposed one.
  ProjectDocument changed = stored.document;
  changed.versions.push_back(std::move(version));
  return commit(db, writer, stored.project_id, *request.document_id, stored.revision, &stored.document, changed);
}

}  // namespace management
