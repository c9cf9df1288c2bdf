// Document versions: the declaration, the version check and the sources a
// version cites.
#include "sync_protocol/project_document.hpp"

#include <common/date.hpp>
#include <common/hash.hpp>
#include <common/record_length.hpp>
#include <common/text.hpp>

#include <algorithm>
#include <array>

namespace sync_protocol::project_document {
namespace {

// Checks one version of a document and lists the stored sources it cites. valid() stops at the
// first failing test and takes the preceding versions as an argument, because an id must be unique
// within its document. The pairing rule it enforces between text source and text hash is what
// sources() relies on to cite the extracted text beside the file.
constexpr std::array<std::string_view, 4> file_kinds = {"pdf", "png", "jpg", "jpeg"};
// This is 100 × 1024 × 1024, and the bound is inclusive: a file of 104,857,600 bytes passes, one
// byte more fails.
constexpr std::uint64_t max_file_bytes = 104'857'600;
constexpr std::uint64_t max_extract_bytes = 65'536;

bool file_name_ok(std::string_view name) {
  if (common::is_blank(name) || name.size() > 255) return false;
  // The explicit length 3 keeps the leading NUL in the set. Built from the literal alone, the view
  // would end at that NUL and be empty, and slashes would pass.
  return name.find_first_of(std::string_view("\0/\\", 3)) == std::string_view::npos;
}

// Null stands for no extract. Anything else must be an object, so a list or a bare string is
// refused whatever its size.
bool extract_ok(const nlohmann::json& extract) {
  if (extract.is_null()) return true;
  return extract.is_object() && common::text_length(extract) <= max_extract_bytes;
}

}  // namespace

bool DocumentVersion::valid(std::span<const DocumentVersion> before) const {
  if (id.empty() || !text(id, 64)) return false;
  if (std::ranges::any_of(before, [&](const DocumentVersion& other) { return other.id == id; })) return false;
  if (!common::is_sha256_hex(hash)) return false;
  // The comparison is exact, so "PDF" in capitals is refused.
  if (std::ranges::find(file_kinds, kind) == file_kinds.end()) return false;
  if (size < 1 || size > max_file_bytes) return false;
  if (!file_name_ok(name)) return false;
  if (!text(indice, 40)) return false;
  // An empty date means none was given; any other text must parse as a date.
  if (!date.empty() && !common::parse_date(date)) return false;
  if (!text(uploaded_by, 100) || !text(uploaded_by_name, 300) || !text(uploaded_at, 64)) return false;
  // Both or neither: a hash without its source, or the reverse, fails here.
  if (text_source_id.has_value() != text_hash.has_value()) return false;
  if (text_hash && !common::is_sha256_hex(*text_hash)) return false;
  return extract_ok(extract);  // last: the one test that walks a value
}

std::vector<std::pair<common::Uuid, std::string_view>> DocumentVersion::sources() const {
  // The file comes first, then the text source if there is one. The hashes are returned as views,
  // so this version must outlive the list and stay unchanged meanwhile.
  std::vector<std::pair<common::Uuid, std::string_view>> cited{{source_id, hash}};
  if (text_source_id && text_hash) cited.emplace_back(*text_source_id, *text_hash);
  return cited;
}

const common::Record<DocumentVersion>& DocumentVersion::record() {
  static const common::Record<DocumentVersion> record{"DocumentVersion", {
      common::required("id", &DocumentVersion::id),
      common::required("sourceId", &DocumentVersion::source_id),
      common::required("hash", &DocumentVersion::hash),
      common::required("name", &DocumentVersion::name),
      common::required("kind", &DocumentVersion::kind),
      common::required("size", &DocumentVersion::size),
      common::defaulted("indice", &DocumentVersion::indice),
      common::defaulted("date", &DocumentVersion::date),
      common::required("uploadedBy", &DocumentVersion::uploaded_by),
      common::required("uploadedByName", &DocumentVersion::uploaded_by_name),
      common::required("uploadedAt", &DocumentVersion::uploaded_at),
      common::optional("textSourceId", &DocumentVersion::text_source_id).omit_when_empty(),
      common::optional("textHash", &DocumentVersion::text_hash).omit_when_empty(),
      common::defaulted("extract", &DocumentVersion::extract).omit_when([](const nlohmann::json& value) { return value.is_null(); }),
  }};
  return record;
}

}  // namespace sync_protocol::project_document
