#include "geo/sources.hpp"

#include "geo/plans.hpp"
#include "doors/project_access.hpp"
#include "sqlite/blob_view.hpp"

#include "common/hash.hpp"
#include "common/text.hpp"
#include "common/uuid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace geo {

const common::Record<SourceDocument>& SourceDocument::record() {
  static const common::Record<SourceDocument> record{"SourceDocument", {
      common::required("date", &SourceDocument::date),
      common::required("id", &SourceDocument::id),
      common::required("indice", &SourceDocument::indice),
      common::optional("poste", &SourceDocument::poste),
      common::required("section", &SourceDocument::section),
      common::required("title", &SourceDocument::title),
      common::required("versionId", &SourceDocument::version_id),
  }};
  return record;
}

const common::Record<Source>& Source::record() {
  static const common::Record<Source> record{"Source", {
      common::required("id", &Source::id),
      common::required("name", &Source::name),
      common::required("hash", &Source::hash),
      common::required("kind", &Source::kind),
      common::required("size", &Source::size),
      common::optional("document", &Source::document).omit_when_empty(),
  }};
  return record;
}

namespace {

constexpr std::string_view source_integrity_refused = "L’intégrité de la source ne peut pas être confirmée.";
constexpr std::string_view source_too_large = "La source dépasse 100 Mo.";

std::string_view source_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string lower_ascii_kind(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Closes the descriptor it holds.
struct SourceFileDescriptor {
  int fd;
  ~SourceFileDescriptor() { ::close(fd); }
};

// At most max_source_bytes + 1 bytes of the file: a file that grows while
// it is read is judged on what was read. Never blocks on a pipe.
std::vector<std::uint8_t> read_source_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw invalid("Fichier inaccessible.");
  const SourceFileDescriptor file{fd};
  constexpr std::size_t cap = max_source_bytes + 1;
  std::vector<std::uint8_t> bytes;
  struct stat facts {};
  if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0)
    bytes.reserve(std::min<std::size_t>(static_cast<std::size_t>(facts.st_size) + 1, cap));
  constexpr std::size_t read_chunk = 1 << 20;
  while (bytes.size() < cap) {
    const std::size_t at = bytes.size();
    // Within what was reserved (the size and one byte to see the end), unless the file grew.
    const std::size_t room = bytes.capacity() > at ? bytes.capacity() - at : read_chunk;
    const std::size_t wanted = std::min({read_chunk, room, cap - at});
    bytes.resize(at + wanted);
    const ssize_t got = ::read(fd, bytes.data() + at, wanted);
    if (got < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (got < 0) throw invalid("Lecture impossible.");
    bytes.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

std::string source_name_of(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  return name.empty() || !common::is_utf8(name) ? "Source" : name;
}

// The first `count` characters of UTF-8 `text`.
std::string first_characters_of(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0u) == 0x80u) ++at;
  }
  return std::string(text.substr(0, at));
}

}  // namespace

bool has_signature(std::span<const std::uint8_t> bytes, std::string_view kind) {
  static constexpr std::string_view pdf = "%PDF-";
  static constexpr std::string_view png = "\x89PNG\r\n\x1a\n";
  static constexpr std::string_view jpeg = "\xFF\xD8\xFF";
  static constexpr std::string_view xlsx = "PK";
  const std::string_view text = source_text(bytes);
  if (kind == "pdf") return text.starts_with(pdf);
  if (kind == "png") return text.starts_with(png);
  if (kind == "jpg" || kind == "jpeg") return text.starts_with(jpeg);
  if (kind == "xlsx") return text.starts_with(xlsx);
  return false;
}

std::string stored_source(sqlite::Connection& db, std::string_view project_id, std::string_view name,
                          std::string_view digest, std::string_view kind, std::span<const std::uint8_t> bytes) {
  if (std::optional<std::string> existing = db.query_optional_text(
          "SELECT id FROM geo_sources WHERE project_id=?1 AND sha256=?2 AND kind=?3 ORDER BY id LIMIT 1", project_id,
          digest, kind))
    return *existing;
  std::string id = common::Uuid::v4().to_string();
  insert_source(db, id, project_id, name, digest, kind, bytes);
  return id;
}

void lend_source(const sqlite::Connection& db, std::string_view project_id, std::string_view source_id,
                 const std::optional<std::string>& expected, std::int64_t now,
                 const std::function<void(std::span<const std::uint8_t>)>& use) {
  if (!project_access::allowed(db, project_id, now)) throw project_access::denied();
  std::optional<sqlite::Statement> row;
  try {
    row.emplace(db.prepare("SELECT bytes,sha256 FROM geo_sources WHERE id=?1 AND project_id=?2"));
    row->bind_all(source_id, project_id);
    if (!row->step()) row.reset();
  } catch (const sqlite::Error&) {
    row.reset();
  }
  if (!row) throw invalid("Source inaccessible dans ce chantier.");
  const std::string stored_digest = row->column_text(1);
  if (expected && *expected != stored_digest) throw invalid(source_integrity_refused);
  const std::span<const std::uint8_t> bytes = sqlite::column_blob_view(*row, 0);
  if (common::sha256_hex(source_text(bytes)) != stored_digest) throw invalid(source_integrity_refused);
  use(bytes);
}

std::vector<std::uint8_t> source(const sqlite::Connection& db, std::string_view project_id,
                                 std::string_view source_id, const std::optional<std::string>& expected,
                                 std::int64_t now) {
  std::vector<std::uint8_t> copied;
  lend_source(db, project_id, source_id, expected, now,
              [&copied](std::span<const std::uint8_t> bytes) { copied.assign(bytes.begin(), bytes.end()); });
  return copied;
}

Source import_file(sqlite::Connection& db, std::string_view project_id, const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  const std::string kind = lower_ascii_kind(extension.empty() || !common::is_utf8(extension) ? "" : extension.substr(1));
  constexpr std::array<std::string_view, 5> kinds{"pdf", "png", "jpg", "jpeg", "xlsx"};
  if (std::ranges::find(kinds, kind) == kinds.end()) throw invalid("Choisissez un PDF, PNG, JPEG ou XLSX.");
  const std::vector<std::uint8_t> bytes = read_source_file(path);
  if (bytes.size() > max_source_bytes) throw invalid(source_too_large);
  if (!has_signature(bytes, kind)) throw invalid("Le contenu ne correspond pas au format annoncé.");
  Source imported{.name = source_name_of(path), .hash = common::sha256_hex(source_text(bytes)), .kind = kind,
                  .size = bytes.size()};
  imported.id = stored_source(db, project_id, imported.name, imported.hash, kind, bytes);
  return imported;
}

Source import_document(sqlite::Connection& db, std::string_view project_id, std::string_view document_id,
                       std::string_view version_id, std::int64_t now) {
  const projects::management::StoredDocument stored = input_document(db, project_id, document_id, now);
  const auto version = std::ranges::find(stored.document.versions, version_id,
                                         &sync_protocol::project_document::DocumentVersion::id);
  if (version == stored.document.versions.end()) throw invalid("Version introuvable.");
  const std::string kind = lower_ascii_kind(version->kind);
  if (kind != "pdf" && kind != "png" && kind != "jpg" && kind != "jpeg")
    throw invalid("Choisissez un PDF, PNG ou JPEG.");
  sqlite::Statement row = db.prepare("SELECT bytes FROM geo_sources WHERE project_id=?1 AND sha256=?2 LIMIT 1");
  row.bind_all(project_id, version->hash);
  if (!row.step()) throw invalid("Fichier pas encore reçu sur ce poste : synchronisez puis réessayez.");
  const std::span<const std::uint8_t> bytes = sqlite::column_blob_view(row, 0);
  if (bytes.size() > max_source_bytes) throw invalid(source_too_large);
  const std::string digest = common::sha256_hex(source_text(bytes));
  if (!has_signature(bytes, kind) || digest != version->hash)
    throw invalid("L’intégrité du document déposé ne peut pas être confirmée.");
  const std::vector<std::uint8_t> file(bytes.begin(), bytes.end());
  row.reset();
  Source imported{.name = first_characters_of(version->name, 255), .hash = digest, .kind = kind, .size = file.size()};
  imported.id = stored_source(db, project_id, imported.name, digest, kind, file);
  imported.document = SourceDocument{.date = version->date,
                                     .id = std::string(document_id),
                                     .indice = version->indice,
                                     .poste = stored.document.group,
                                     .section = stored.document.section,
                                     .title = stored.document.title,
                                     .version_id = version->id};
  return imported;
}

Source add_reference(sqlite::Connection& db, std::string_view project_id, std::string_view id,
                     std::span<const std::uint8_t> pdf) {
  Source added{.id = common::Uuid::v4().to_string(), .name = "Référentiel " + std::string(id) + ".pdf",
               .hash = common::sha256_hex(source_text(pdf)), .kind = "pdf", .size = pdf.size()};
  db.execute("INSERT OR IGNORE INTO geo_sources VALUES(?1,?2,?3,?4,'pdf',?5)", added.id, project_id, added.name,
             added.hash, pdf);
  return added;
}

void erase_project(sqlite::Connection& db, std::string_view project_id) {
  db.execute("DELETE FROM geo_source_chunks WHERE project_id=?1", project_id);
  db.execute("DELETE FROM geo_analysis_cache WHERE project_id=?1", project_id);
  db.execute("DELETE FROM geo_plan_history WHERE plan_id IN(SELECT id FROM geo_plans WHERE project_id=?1)", project_id);
  db.execute("DELETE FROM geo_plans WHERE project_id=?1", project_id);
  db.execute("DELETE FROM geo_sources WHERE project_id=?1", project_id);
}

}  // namespace geo
